// The value rules between the dock's configuration block and the controls, without widgets.
#include "DockConfigRules.h"
#include "DockRecords.h"
#include "EthernetSetup.h"

#include <gtest/gtest.h>

namespace R = DockConfigRules;

namespace {

// Checks the conversions between numbers stored in the dock and what the controls show, by passing
// plain values to free functions and comparing exact results. ShowCase pairs a rule's function
// pointer with one input and its expected output, so a single loop can run many rules and name the
// failing one by its text. The first test goes from stored value to control; the second reuses the
// same struct the other way round. Rules that take or return texts, bytes or optionals have tables
// of their own further down. The tests share no state and can run in any order.
struct ShowCase {
    const char *what;
    int (*rule)(int);
    int stored;
    int shown;
};

TEST(DockConfigRules, StoredValuesPickTheirItemOrPosition)
{
    // The interval item is the day count less 1 (180 gives 179) and the low flow item is the
    // stored value less 11 (31 gives 20). Out-of-range values differ by rule: interval, audio
    // minimum, contrast and span fall back to a fixed choice, while low flow returns -1 and leaves
    // nothing selected.
    const ShowCase cases[] = {
        {"interval 1 day", R::CalIntervalItem, 1, 0},
        {"interval 180 days", R::CalIntervalItem, 180, 179},
        {"interval 0 shows 30 days", R::CalIntervalItem, 0, 29},
        {"interval 200 shows 30 days", R::CalIntervalItem, 200, 29},
        {"low flow 31 shows \"30\"", R::PumpLowFlowItem, 31, 20},
        {"low flow 11 is the first item", R::PumpLowFlowItem, 11, 0},
        {"low flow 51 is the last item", R::PumpLowFlowItem, 51, 40},
        {"low flow 10 selects nothing", R::PumpLowFlowItem, 10, -1},
        {"low flow 52 selects nothing", R::PumpLowFlowItem, 52, -1},
        {"audio min 85", R::AudioMinPosition, 85, 85},
        {"audio min 80", R::AudioMinPosition, 80, 80},
        {"audio min 100", R::AudioMinPosition, 100, 100},
        {"audio min 120 shows 90", R::AudioMinPosition, 120, 90},
        {"audio min 79 shows 90", R::AudioMinPosition, 79, 90},
        {"contrast 100", R::LcdContrastPosition, 100, 100},
        {"contrast 150 shows 0", R::LcdContrastPosition, 150, 0},
        {"span 3", R::AudioSensitivityItem, 3, 0},
        {"span 5", R::AudioSensitivityItem, 5, 1},
        {"span 7", R::AudioSensitivityItem, 7, 2},
        {"span 9", R::AudioSensitivityItem, 9, 3},
        {"span 4 shows the first item", R::AudioSensitivityItem, 4, 0},
        {"span 30 shows the first item", R::AudioSensitivityItem, 30, 0},
    };
    for (const ShowCase &c : cases)
        EXPECT_EQ(c.rule(c.stored), c.shown) << c.what;
}

TEST(DockConfigRules, ControlsWriteTheirValues)
{
    // Here stored holds the control's item and shown the value to write. Days are item + 1, low
    // flow is item + 11 and the span is 2 * item + 3, so item 3 gives 9; no selection (-1) writes
    // the same span as item 0.
    const ShowCase cases[] = {
        {"interval item 29 stores 30", R::CalIntervalDays, 29, 30},
        {"low flow item 10 stores 21", R::PumpLowFlowFromItem, 10, 21},
        {"low flow item 20 stores 31", R::PumpLowFlowFromItem, 20, 31},
        {"sensitivity item 0", R::AudioSpanFromItem, 0, 3},
        {"sensitivity item 3", R::AudioSpanFromItem, 3, 9},
        {"no sensitivity selected", R::AudioSpanFromItem, -1, 3},
        {"pump flow 12 is raised", R::PumpFlowToStore, 12, 30},
        {"pump flow 30", R::PumpFlowToStore, 30, 30},
        {"pump flow 75", R::PumpFlowToStore, 75, 75},
    };
    for (const ShowCase &c : cases)
        EXPECT_EQ(c.rule(c.stored), c.shown) << c.what;
}

TEST(DockConfigRules, TextsOfTheBlock)
{
    // The number is hundredths: 605 splits into 6 and 5, and the remainder needs its leading zero
    // or 6.05 would read as 6.5.
    EXPECT_EQ(R::VersionText(678), "6.78");
    EXPECT_EQ(R::VersionText(605), "6.05");
    EXPECT_EQ(R::VersionText(1200), "12.00");
    EXPECT_EQ(R::BatteryText(305), "3.05 volts");
    EXPECT_EQ(R::BatteryText(199), "1.99 volts");
    // The limit is exclusive: 199 is low, 200 is not.
    EXPECT_TRUE(R::BatteryLow(199));
    EXPECT_FALSE(R::BatteryLow(200));
    // With both flags set the first one decides the text.
    EXPECT_EQ(R::PinStatusText(true, true), "PIN Lock Enabled");
    EXPECT_EQ(R::PinStatusText(false, true), "PIN Lock Writing Enabled");
    EXPECT_EQ(R::PinStatusText(false, false), "");
    // Item 2 stands for a span of 2 * 2 + 3 = 7; -1 is worded like item 0.
    EXPECT_EQ(R::AudioSensitivityHint(2), "Audio Peak dBAs must be 7 dBAs > Audio Min");
    EXPECT_EQ(R::AudioSensitivityHint(-1), "Audio Peak dBAs must be 3 dBAs > Audio Min");
    // The message names the value the reset really sets.
    EXPECT_TRUE(R::AudioSpanOutOfRangeText(800).contains("out of range(800)"));
    EXPECT_TRUE(R::AudioSpanOutOfRangeText(800).contains("set to the default of 9."));
    // Ties the 9 in the message to the constant, and the next line to a selectable item, so
    // changing the default means changing all three.
    EXPECT_EQ(R::AudioSpanDefault, 9);
    EXPECT_EQ(R::AudioSensitivityItem(R::AudioSpanDefault), 3);
}

TEST(DockConfigRules, AliasIsTrimmedCutAndNulFilled)
{
    struct Case {
        QString typed;
        QByteArray stored;
    } cases[] = {
        {"  Bay 4  ", "Bay 4"},
        {"", ""},
        {QString(30, 'x'), QByteArray(24, 'x')},
    };
    for (const Case &c : cases) {
        std::array<char, 25> bytes;
        // The filler makes a byte that AliasToBytes leaves untouched show up as '?' instead of
        // passing for a NUL.
        bytes.fill('?');
        R::AliasToBytes(c.typed, bytes);
        // The explicit length keeps the bytes after the first NUL in the comparison. "Bay 4" must
        // be followed by 20 NULs, and 30 typed characters are cut to 24 so that the last byte
        // stays NUL.
        const QByteArray all(bytes.data(), 25);
        EXPECT_EQ(all.left(c.stored.size()), c.stored) << c.typed.toStdString();
        EXPECT_EQ(all.mid(c.stored.size()), QByteArray(25 - c.stored.size(), '\0')) << c.typed.toStdString();
    }
}

TEST(DockConfigRules, TypedNumbersMustFitTheirField)
{
    // The maximum is inclusive: 255 fits 255, but 65536 does not fit 65535. An empty optional
    // means refused, which keeps a bad text apart from a typed 0.
    struct Case {
        const char *text;
        std::int64_t max;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"12", 255, 12},        {" 75 ", 255, 75}, {"255", 255, 255},
        {"300", 255, {}},       {"-1", 255, {}},   {"abc", 255, {}},
        {"", 255, {}},          {"1.5", 255, {}},  {"65535", 65535, 65535},
        {"65536", 65535, {}},   {"99999", 0xFFFFFFFFLL, 99999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::ParseFieldNumber(c.text, c.max), c.value) << c.text << " max " << c.max;
    // A number too large gives no value, not one wrapped to a byte (300 would become 44).
    EXPECT_EQ(R::ProtocolVersionFromText("300"), std::nullopt);
    EXPECT_EQ(R::ProtocolVersionFromText("2"), 2);
    const QString message = R::FieldNumberError("Pump Flow", "300", 255);
    EXPECT_TRUE(message.startsWith("Pump Flow: \"300\""));
    EXPECT_TRUE(message.contains("0 to 255"));
}

TEST(DockConfigRules, GasBoxesAndPresets)
{
    const auto &boxes = R::SupportBoxes();
    // Bits follow the order of the boxes, not their own: the fourth box uses bit 11. The loop runs
    // to boxes.size(), so a new box needs its entry here too.
    const int bits[12] = {0, 1, 4, 11, 2, 3, 8, 5, 6, 7, 10, 9};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(boxes[i].Bit, bits[i]) << boxes[i].Caption;
    EXPECT_STREQ(boxes.front().Name, "chkDockO2Supported");
    EXPECT_STREQ(boxes.back().Name, "chkDockPH3Supported");
    // Captions are collected in box order, so the expected lists also fix that order.
    QStringList standard, enhanced;
    for (const auto &box : boxes) {
        if (R::PresetChecks(0, box.Bit))
            standard << box.Caption;
        if (R::PresetChecks(1, box.Bit))
            enhanced << box.Caption;
    }
    EXPECT_EQ(standard, QStringList({"O2", "CO", "CO-", "CO+", "H2S", "SO2"}));
    EXPECT_EQ(enhanced, QStringList({"O2", "CO", "CO-", "CO+", "H2S", "SO2", "NO2", "Cl2", "NH3", "HCN", "PH3"}));
}

TEST(DockConfigRules, DhcpDelayItems)
{
    // Steps of 5 from 0 to 90 make 19 items; 100, 110 and 120 bring them to 22.
    const QStringList items = R::DhcpDelayItems();
    ASSERT_EQ(items.size(), 22);
    EXPECT_EQ(items.first(), "0");
    EXPECT_EQ(items[18], "90");
    EXPECT_EQ(items.last(), "120");
    const struct {
        int seconds, item;
    } cases[] = {{0, 0}, {5, 1}, {60, 12}, {90, 18}, {100, 19}, {110, 20}, {120, 21},
                 {7, 0}, {95, 0}, {130, 0}, {255, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(R::DhcpDelayItem(c.seconds), c.item) << c.seconds;
        // Item 0 is left out of the way back because unlisted delays such as 7 or 95 also land on
        // it and cannot be recovered.
        if (c.item > 0) {
            EXPECT_EQ(R::DhcpDelaySeconds(c.item), c.seconds);
        }
    }
    EXPECT_EQ(R::DhcpDelaySeconds(-1), 0);
}

TEST(DockConfigRules, AddressBytes)
{
    EXPECT_EQ(R::AddressByte("0"), 0);
    EXPECT_EQ(R::AddressByte("255"), 255);
    EXPECT_EQ(R::AddressByte("256"), std::nullopt);
    EXPECT_EQ(R::AddressByte("300"), std::nullopt);
    EXPECT_EQ(R::AddressByte("1A"), std::nullopt);
    EXPECT_EQ(R::AddressByte(""), std::nullopt);
    // The input is decimal text: 26 is 1 * 16 + 10, hence "1A", and small values are padded to two
    // digits.
    EXPECT_EQ(ByteTextToHex("26"), "1A");
    EXPECT_EQ(ByteTextToHex("0"), "00");
    EXPECT_EQ(ByteTextToHex("255"), "FF");
}

} // namespace
