/*
 * Checks the routines that turn stored integers into the texts, font colours and indicator lights
 * of the windows, along with character buffer copies and interval conversion. Most cases are
 * tables of inputs and expected texts, run in a loop that names the failing entry. Tests of
 * locale-dependent texts share a fixture that swaps the default locale and puts it back. Several
 * tests reuse one edit or light on purpose, to show what a later call resets and what it leaves
 * alone.
 */
#include "DisplayRoutines.h"
#include "LedIndicator.h"

#include <QLineEdit>
#include <QLocale>
#include <gtest/gtest.h>

#include <array>
#include <climits>

namespace {

QColor fontColour(const QLineEdit &edit) { return edit.palette().color(QPalette::Text); }

// Runs each case with the C locale, so that the decimal point is a point unless a case says else.
class DisplayRoutines : public ::testing::Test {
protected:
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // the default is replaced.
    void SetUp() override
    {
        m_old = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    // Also undoes the German locale that one case sets, so the order of the tests does not matter.
    void TearDown() override { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

// A stored value per code and the texts the three gas-value routines make of it.
struct ValueRow {
    int code;
    int value;
    const char *gasValue;   // ShowGasValue with unit
    const char *alarmLevel; // ShowAlarmLevel / AlarmLevelText with unit
    const char *bare;       // ShowAlarmLevel without unit
};

// The stored integer is scaled by gas code. Codes 6 and 9 hold hundredths: 150 is 1.5, which
// ShowGasValue writes as "1.5" and the alarm routines as "1.50". The other rows hold tenths, so
// 355 gives "35.5". Codes 14 and 255 show that codes without a gas still give tenths and ppm.
const ValueRow kValues[] = {
    {0, 209, "20.9 %", "20.9 %", "20.9"},
    {1, 355, "35.5 ppm", "35.5 ppm", "35.5"},
    {2, 100, "10.0 ppm", "10.0 ppm", "10.0"},
    {3, 20, "2.0 ppm", "2.0 ppm", "2.0"},
    {4, 5, "0.5 ppm", "0.5 ppm", "0.5"},
    {5, 5, "0.5 ppm", "0.5 ppm", "0.5"},
    {6, 150, "1.5 ppm", "1.50 ppm", "1.50"},
    {7, 250, "25.0 ppm", "25.0 ppm", "25.0"},
    {8, 30, "3.0 ppm", "3.0 ppm", "3.0"},
    {9, 30, "0.3 ppm", "0.30 ppm", "0.30"},
    {10, 47, "4.7 ppm", "4.7 ppm", "4.7"},
    {11, 2000, "200.0 ppm", "200.0 ppm", "200.0"},
    {12, 1500, "150.0 ppm", "150.0 ppm", "150.0"},
    {13, 100, "10.0 ppm", "10.0 ppm", "10.0"},
    {14, 7, "0.7 ppm", "0.7 ppm", "0.7"},
    {255, 7, "0.7 ppm", "0.7 ppm", "0.7"},
};

} // namespace

TEST_F(DisplayRoutines, ShowGasValueOverEveryCode)
{
    for (const ValueRow &row : kValues) {
        SCOPED_TRACE(row.code);
        QLineEdit edit;
        QString text;
        ShowGasValue(&edit, row.value, std::uint8_t(row.code), text, true);
        EXPECT_EQ(text, QString(row.gasValue));
        EXPECT_EQ(edit.text(), text);
        // The edit may be null; the text then comes back only through the reference. Adding the
        // unit by hand must give the text of the first call, so the flag changes nothing but the
        // unit.
        ShowGasValue(nullptr, row.value, std::uint8_t(row.code), text, false);
        EXPECT_EQ(text + (row.code == 0 ? " %" : " ppm"), QString(row.gasValue));
    }
}

TEST_F(DisplayRoutines, ShowAlarmLevelOverEveryCode)
{
    for (const ValueRow &row : kValues) {
        SCOPED_TRACE(row.code);
        QLineEdit edit;
        QString text;
        // A level of 0 means no alarm and reads "Disabled" in green, whatever the gas code.
        ShowAlarmLevel(&edit, 0, std::uint8_t(row.code), text, false);
        EXPECT_EQ(text, "Disabled");
        EXPECT_EQ(fontColour(edit), DisplayColour::Green);

        ShowAlarmLevel(&edit, row.value, std::uint8_t(row.code), text, true);
        EXPECT_EQ(text, QString(row.alarmLevel));
        EXPECT_EQ(edit.text(), text);
        // The same edit was green a moment ago, so this shows that a real level sets the colour
        // back to black.
        EXPECT_EQ(fontColour(edit), DisplayColour::Black);

        ShowAlarmLevel(&edit, row.value, std::uint8_t(row.code), text, false);
        EXPECT_EQ(text, QString(row.bare));
    }
}

TEST_F(DisplayRoutines, AlarmLevelTextOverEveryCode)
{
    for (const ValueRow &row : kValues) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(AlarmLevelText(row.value, std::uint8_t(row.code)), QString(row.alarmLevel));
        EXPECT_EQ(AlarmLevelText(0, std::uint8_t(row.code)), "Disabled");
    }
}

// Values that would get a thousands separator must not have one: 123456 tenths reads "12345,6",
// not "12.345,6". The firmware version follows the locale's decimal separator too.
TEST_F(DisplayRoutines, NumbersUseTheLocaleDecimalSeparatorWithoutGrouping)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QString text;
    ShowGasValue(nullptr, 209, gcO2, text, true);
    EXPECT_EQ(text, "20,9 %");
    ShowGasValue(nullptr, 123456, gcCO, text, false);
    EXPECT_EQ(text, "12345,6");
    EXPECT_EQ(AlarmLevelText(150, gcClO2), "1,50 ppm");
    EXPECT_EQ(FormatFirmwareVersion(912, "", true), "9,12");
}

// Minutes are padded with a blank to two places and are not turned into hours: 3600 seconds is
// "60:00" and 6001 is 100 minutes and 1 second, "100:01". Zero reads "Disabled" instead of a time.
TEST_F(DisplayRoutines, TimesDaysAndTones)
{
    const struct {
        int seconds;
        const char *text;
    } minSec[] = {{59, " 0:59"}, {125, " 2:05"}, {3600, "60:00"}, {6001, "100:01"}, {0, "Disabled"}};
    for (const auto &c : minSec) {
        QLineEdit edit;
        QString text;
        ShowMinSec(&edit, c.seconds, text);
        EXPECT_EQ(text, QString(c.text)) << c.seconds;
        EXPECT_EQ(edit.text(), text);
        if (c.seconds == 0) {
            EXPECT_EQ(fontColour(edit), DisplayColour::Green);
        }
    }

    // Day counts are padded to two places as well and simply grow wider from 100 on.
    const struct {
        int days;
        const char *text;
    } days[] = {{1, " 1 day(s)"}, {30, "30 day(s)"}, {365, "365 day(s)"}, {0, "Disabled"}};
    for (const auto &c : days) {
        QLineEdit edit;
        QString text;
        ShowDays(&edit, c.days, text);
        EXPECT_EQ(text, QString(c.text)) << c.days;
        EXPECT_EQ(edit.text(), text);
    }

    QString tone;
    // Of the values tried, 1 and the negative one both give "Trill", and 0 gives "Two Tone": the
    // choice is between zero and non-zero.
    ShowAlarmTone(nullptr, 1, tone);
    EXPECT_EQ(tone, "Trill");
    ShowAlarmTone(nullptr, -3, tone);
    EXPECT_EQ(tone, "Trill");
    ShowAlarmTone(nullptr, 0, tone);
    EXPECT_EQ(tone, "Two Tone");
}

// With the flag false the seconds are ignored and the text is "BlackBox", bold and blue, even for
// 0 seconds. Going back to an interval must undo both the weight and the colour, since the edit is
// reused.
TEST_F(DisplayRoutines, MinSecOrBlackBoxResetsTheFontFirst)
{
    QLineEdit edit;
    QString text;
    ShowMinSecOrBlackBox(&edit, 125, false, text);
    EXPECT_EQ(text, "BlackBox");
    EXPECT_TRUE(edit.font().bold());
    EXPECT_EQ(fontColour(edit), DisplayColour::Blue);

    // The same edit back to a datalogger interval: regular black again.
    ShowMinSecOrBlackBox(&edit, 125, true, text);
    EXPECT_EQ(text, " 2:05");
    EXPECT_EQ(edit.text(), text);
    EXPECT_FALSE(edit.font().bold());
    EXPECT_EQ(fontColour(edit), DisplayColour::Black);

    ShowMinSecOrBlackBox(&edit, 0, true, text);
    EXPECT_EQ(text, "Disabled");
    EXPECT_EQ(fontColour(edit), DisplayColour::Green);
    ShowMinSecOrBlackBox(&edit, 0, false, text);
    EXPECT_EQ(text, "BlackBox");
}

// The flag picks the scale of a firmware number: true divides by 100, so 1005 is "10.05", and
// false by 10, so 63 is "6.3". The suffix is appended as given, with its own leading blank if it
// has one.
TEST_F(DisplayRoutines, VersionAndNumberTexts)
{
    EXPECT_EQ(FormatFirmwareVersion(912, "", true), "9.12");
    EXPECT_EQ(FormatFirmwareVersion(1005, "b", true), "10.05b");
    EXPECT_EQ(FormatFirmwareVersion(63, "", false), "6.3");
    EXPECT_EQ(FormatFirmwareVersion(5, " beta", false), "0.5 beta");

    // Five digits is a minimum width: 7 is filled up with zeros, and 123456 is kept whole.
    const struct {
        int number;
        const char *text;
    } five[] = {{7, "00007"}, {0, "00000"}, {99999, "99999"}, {123456, "123456"}};
    for (const auto &c : five)
        EXPECT_EQ(FormatFiveDigits(c.number), QString(c.text));

    // The width depends on the range: 1 to 99999 gets five digits, larger numbers get nine, and 0
    // stands apart with nine zeros. The largest 32-bit value has ten digits and is not cut, which
    // also shows that the number is treated as unsigned.
    const struct {
        std::uint32_t number;
        const char *text;
    } serial[] = {{0, "000000000"},          {1, "00001"},           {99999, "99999"},
                  {100000, "000100000"},      {123456, "000123456"},  {999999999, "999999999"},
                  {4294967295u, "4294967295"}};
    for (const auto &c : serial)
        EXPECT_EQ(FormatSerialNumber(c.number), QString(c.text)) << c.number;
}

// One light goes through the routines in turn, so each step starts from what the last one left.
// SetLedOk and SetLedColorBlinking keep the hint, while the other two replace it, even with an
// empty text.
TEST_F(DisplayRoutines, LightRoutines)
{
    TLedIndicator led;
    led.setHint("old hint");
    SetLedOk(&led);
    EXPECT_EQ(led.hint(), "old hint");
    EXPECT_EQ(led.onColor(), DisplayColour::Lime);
    EXPECT_TRUE(led.isOn());
    EXPECT_FALSE(led.blinking());

    SetLedFault(&led, "QC Test Failed");
    EXPECT_EQ(led.hint(), "QC Test Failed");
    EXPECT_EQ(led.onColor(), DisplayColour::Red);
    EXPECT_TRUE(led.isOn());
    EXPECT_TRUE(led.blinking());

    SetLedColorOff(&led, QColor(Qt::yellow), "");
    EXPECT_EQ(led.hint(), "");
    EXPECT_EQ(led.onColor(), QColor(Qt::yellow));
    EXPECT_FALSE(led.isOn());
    EXPECT_FALSE(led.blinking());
    // The on colour is stored even while the light is off, but the colour shown then must differ
    // from it.
    EXPECT_NE(led.shownColor(), QColor(Qt::yellow));

    led.setHint("kept");
    SetLedColorBlinking(&led, QColor(Qt::yellow));
    EXPECT_EQ(led.hint(), "kept");
    EXPECT_EQ(led.onColor(), QColor(Qt::yellow));
    EXPECT_TRUE(led.isOn());
    EXPECT_TRUE(led.blinking());
}

// A 7-byte field holds at most 6 characters and the closing NUL, so "ABCDEFGHI" is cut to
// "ABCDEF".
TEST(CharBuffers, StrToCharBufferCutsSoTheNulAlwaysFits)
{
    const struct {
        const char *text;
        const char *stored;
    } cases[] = {{"ABCDEFGHI", "ABCDEF"}, {"ABCDEF", "ABCDEF"}, {"H2S", "H2S"}, {"", ""}};
    for (const auto &c : cases) {
        std::array<char, 8> raw{};
        // The filler is not NUL, so the comparison below passes only if the routine writes the
        // terminator itself.
        raw.fill('#');
        // The gas type name field: 7 bytes, with a guard byte behind it that must stay untouched.
        StrToCharBuffer(std::span<char>(raw.data(), 7), QString(c.text));
        EXPECT_STREQ(raw.data(), c.stored);
        EXPECT_EQ(raw[7], '#');
    }
    // With room for one byte, only the NUL fits. An empty span must be left without a write.
    std::array<char, 1> one{'#'};
    StrToCharBuffer(one, "ABC");
    EXPECT_EQ(one[0], '\0');
    StrToCharBuffer(std::span<char>(), "ABC"); // nothing to write into
}

// The last index is inclusive: 1 takes two characters and -1 takes none. Reading also stops at a
// NUL, so the 'X' behind it is not seen, and at the end of the data. INT_MAX is there because
// adding 1 to it as an int would overflow.
TEST(CharBuffers, ByteArrayToStrStopsAtNulLastIndexOrTheEnd)
{
    const std::array<std::uint8_t, 6> bytes{'C', 'L', 'O', '2', 0, 'X'};
    const std::array<std::uint8_t, 3> noNul{'A', 'B', 'C'};
    const struct {
        std::span<const std::uint8_t> data;
        int lastIndex;
        const char *text;
    } cases[] = {
        {bytes, 5, "CLO2"}, {bytes, 1, "CL"}, {bytes, 0, "C"},   {bytes, -1, ""},
        {noNul, 2, "ABC"},  {noNul, 100, "ABC"}, {noNul, INT_MAX, "ABC"}, {{}, 3, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ByteArrayToStr(c.data, c.lastIndex), QString(c.text)) << c.lastIndex;
}

// Units 1, 2 and 3 are minutes, hours and days. The limit is the largest int, 2147483647: 24 days
// is 2073600000 and fits, 25 days would be 2160000000. Units 0 and 7 give 600000, ten minutes,
// whatever the count, so even INT_MAX passes there.
TEST(Interval, IntervalToMillisecondsRefusesWhatDoesNotFit)
{
    const struct {
        int count;
        int units;
        int ms;
    } ok[] = {{10, 1, 600000},      {1, 2, 3600000},     {24, 3, 2073600000}, {0, 3, 0},
              {35791, 1, 2147460000}, {596, 2, 2145600000}, {5, 7, 600000},     {INT_MAX, 0, 600000}};
    for (const auto &c : ok)
        EXPECT_EQ(IntervalToMilliseconds(c.count, c.units), c.ms) << c.count << " x unit " << c.units;

    // Each positive count with units 1 to 3 is over the limit, four of them well known by the
    // neighbour that fits: 35792 minutes would be 2147520000. The negative entry falls below the
    // smallest int, so both ends are tested.
    const struct {
        int count;
        int units;
    } overflow[] = {{25, 3}, {35792, 1}, {597, 2}, {INT_MAX, 1}, {-25, 3}};
    for (const auto &c : overflow) {
        // The exception is caught by hand because its message is checked as well; reaching the
        // line after the call counts as a failure.
        try {
            IntervalToMilliseconds(c.count, c.units);
            ADD_FAILURE() << c.count << " x unit " << c.units << " gave a value";
        } catch (const EIntOverflow &e) {
            EXPECT_TRUE(e.Message().startsWith("Integer overflow")) << e.what();
        }
    }
}
