/*
 * Checks the dock's binary codecs and formulas on plain values, with no dock or simulator behind
 * them. The tests build a settings block, a test record or a time from known numbers, convert it,
 * and compare the result with literal bytes or values written out in the test. Most conversions
 * are then run backwards, so encoder and decoder are held to the same layout. Inputs at and just
 * past the limits show where a conversion refuses, clamps or falls back. No state passes from one
 * test to the next.
 */
#include "DockRecords.h"
#include "Dialogs.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The seed fixes the sequence, so a failing block can be made again from its seed alone.
// bounded(256) gives 0 to 255, which covers all byte values.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, '\0');
    for (auto &c : b)
        c = char(gen.bounded(256));
    return b;
}

// fromHex skips characters that are not hex digits, so the spaces in the literals only group the
// fields and add no bytes.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

} // namespace

TEST(DockEnumerations, NamesAndNumbersForValuesOutsideTheEnumeration)
{
    struct Case {
        QString text;
        QString expected;
    };
    // The two text functions differ on values without a name: the debug text is empty, while the
    // name function gives the number, so 255 becomes "255". The trailing space after Cmd_Enq
    // belongs to the expected text; the other rows have none.
    const Case cases[] = {
        {DockStateDebugText(TDockState::Cmd_Enq), "Dock State : Cmd_Enq "},
        {DockStateDebugText(TDockState::Cmd_Who), "Dock State : Cmd_Who"},
        {DockStateDebugText(TDockState::Cmd_SensorEE_2), "Dock State : Cmd_SensorEE_2"},
        {DockStateDebugText(TDockState::Cmd_GetSecCounter), "Dock State : Cmd_GetSecCounter"},
        {DockStateDebugText(TDockState::Cmd_WSensorEE), "Dock State : Cmd_WSensorEE"},
        {DockStateDebugText(TDockState(26)), ""},
        {DockStateDebugText(TDockState(255)), ""},
        {DockStateName(TDockState(255)), "255"},
        {TestResultName(TTestResult::NO_ERROR), "NO_ERROR"},
        {TestResultName(TTestResult::BAD_INST_SERIAL), "BAD_INST_SERIAL"},
        {TestResultName(TTestResult::DEAD_BAT), "DEAD_BAT"},
        {TestResultName(TTestResult(14)), "14"},
        {SpanCalDueToName(TSpanCalDueTo::Span_CalFlag), "Span_CalFlag"},
        {SpanCalDueToName(TSpanCalDueTo::Span_DockCalDue), "Span_DockCalDue"},
        {SpanCalDueToName(TSpanCalDueTo(4)), "4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected);

    // These numbers are the last named value of each enumeration, which makes 26, 14 and 4 the
    // first values outside. A new enumerator at the end moves these limits and the rows above with
    // them.
    EXPECT_EQ(int(TDockState::Cmd_WSensorEE), 25);
    EXPECT_EQ(int(TTestResult::DEAD_BAT), 13);
    EXPECT_EQ(int(TSpanCalDueTo::Span_DockCalDue), 3);
    EXPECT_TRUE(IsNamedValue(TDockState(25)));
    EXPECT_FALSE(IsNamedValue(TDockState(26)));
    EXPECT_FALSE(IsNamedValue(TTestResult(14)));
    EXPECT_FALSE(IsNamedValue(TSpanCalDueTo(4)));
    // An unnamed byte is kept as its number.
    EXPECT_EQ(quint8(TDockState(200)), 200);
}

// Nearly all fields get a value of their own, so two swapped fields or a reversed byte order show
// up as a mismatch at a definite offset.
TEST(DockSettings, FieldsSitAtTheirWireOffsets)
{
    TDockSettings s;
    s.DockSerialNumber = 0x01020304;
    s.SettingBits = 0x05060708;
    s.SensorSupportedBits = 0x090A0B0C;
    s.FirmwareVersion = 678;
    // Six characters are kept from the eleven, which leaves the seventh byte of the field as the
    // closing zero: ISOBUT and 00 fill offsets 14 to 20.
    SetFixedText(s.GasTypeName, "ISOBUTYLENE", 6);
    s.PumpFlow = 0x15;
    s.RecordCounter = 0x1617;
    s.FirstRecord = 0x1819;
    s.NextRecord = 0x1A1B;
    s.VisualSpan = 0x1C1D;
    s.AudioSpan = 7;
    // The elements differ from one another because the order within the array is being tested, not
    // only its place. Element 5, 0xFFFF, must come out first at offset 32 and element 0, 0x0100,
    // last at offset 42.
    s.GasValue = {0x0100, 0x0101, 0x0102, 0x0103, 0x0104, 0xFFFF};
    s.GasCode = {0, 1, 2, 3, 4, 255};
    s.T63 = {10, 11, 12, 13, 14, 15};
    s.BumpDuration = {20, 21, 22, 23, 24, 25};
    s.BumpLow = 0x3E;
    s.BumpHigh = 0x3F;
    s.LCDContrast = 0x40;
    s.PumpLowFlow = 0x41;
    // Unlike the six-element gas arrays, the address arrays go out in index order, so this one
    // starts with 00 08 DC at offset 66.
    s.MACAddress = {0x00, 0x08, 0xDC, 0x01, 0x02, 0x03};
    s.IPAddress = {192, 168, 1, 20};
    s.GatewayIP = {192, 168, 1, 1};
    s.SubnetMask = {255, 255, 255, 0};
    s.PIN = 1234;
    s.CalIntervalDays = 30;
    SetFixedText(s.DockAlias, "A dock alias that is far too long", 24);
    SetFixedText(s.TextField2, "two");
    SetFixedText(s.TextField1, "one");
    s.SmtpServerIP = {10, 0, 0, 5};
    s.AudioMin = 0x0055;
    s.MicGain = 0xDA;
    s.ProtocolVersion = 0xDB;
    s.DHCPDelay = 0xDC;
    s.Reserved.fill(0xEE);

    const QByteArray w = s.toWire();
    // A block of the wrong size ends the test here, because mid() past the end returns fewer bytes
    // and each later row would fail with a misleading message.
    ASSERT_EQ(w.size(), 248);
    struct Case {
        int offset;
        QByteArray bytes;
    };
    // Multi-byte numbers are big-endian: firmware 678 is 02 A6 and PIN 1234 is 04 D2. The row at
    // 22 covers five 16-bit fields at once, and AudioSpan 7 takes two bytes there as 00 07.
    // TextField2 lies before TextField1, at 112 and 162.
    const Case cases[] = {
        {0, hex("01020304")},
        {4, hex("05060708")},
        {8, hex("090A0B0C")},
        {12, hex("02A6")},
        {14, QByteArray("ISOBUT\0", 7)},
        {21, hex("15")},
        {22, hex("1617181 91A1B1C1D0007")},
        // six-element arrays: the dock stores element 0 last
        {32, hex("FFFF0104010301020101 0100")},
        {44, hex("FF0403020100")},
        {50, hex("0F0E0D0C0B0A")},
        {56, hex("191817161514")},
        {62, hex("3E3F4041")},
        {66, hex("0008DC010203")},
        {72, hex("C0A80114C0A80101FFFFFF00")},
        {84, hex("04D2")},
        {86, hex("1E")},
        {87, QByteArray("A dock alias that is far\0", 25)},
        {112, QByteArray("two\0", 4)},
        {162, QByteArray("one\0", 4)},
        {212, hex("0A000005")},
        {216, hex("0055DADBDC")},
        {221, QByteArray(27, char(0xEE))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(w.mid(c.offset, c.bytes.size()).toHex(), c.bytes.toHex()) << "offset " << c.offset;

    EXPECT_EQ(FixedText(s.GasTypeName), "ISOBUT");
    EXPECT_EQ(FixedText(s.DockAlias), "A dock alias that is far");
    // The comparison of whole structures also covers the decoder's reversal of the gas arrays and
    // the reserved tail, which the byte table cannot check.
    EXPECT_EQ(TDockSettings::fromWire(w), s);
}

// Random bytes also put data behind a zero in the text fields and set bits that have no name.
// Decoding must keep all of it, or reading a block and writing it back would alter settings that
// nobody touched.
TEST(DockSettings, AnyBlockDecodesAndEncodesByteIdentically)
{
    for (quint32 seed = 1; seed <= 20; ++seed) {
        const QByteArray block = randomBytes(248, seed);
        EXPECT_EQ(TDockSettings::fromWire(block).toWire().toHex(), block.toHex()) << "seed " << seed;
    }
}

TEST(DockSettings, ShortBlockReplacesOnlyItsBytesAndWriteLengthFollowsFirmware)
{
    // Two different seeds make old and new bytes distinguishable, so the joined expectation shows
    // exactly where the replacement stopped.
    const QByteArray before = randomBytes(248, 7);
    const QByteArray incoming = randomBytes(248, 8);
    for (int n : {124, 237}) {
        TDockSettings s = TDockSettings::fromWire(before);
        s.assignWire(incoming.left(n));
        EXPECT_EQ(s.toWire().toHex(), (incoming.left(n) + before.mid(n)).toHex()) << n;
    }

    struct Case {
        int length;
        bool usb;
        bool accepted;
    };
    // The length 237 is accepted with the USB flag and refused without it. The neighbours 125, 247
    // and 249 show that lengths are matched exactly and not as a range.
    const Case lengths[] = {{248, false, true}, {124, false, true}, {237, true, true}, {237, false, false},
                            {125, true, false}, {247, true, false}, {0, true, false},  {249, false, false}};
    for (const auto &c : lengths)
        EXPECT_EQ(TDockSettings::isAcceptedLength(c.length, c.usb), c.accepted) << c.length << " usb " << c.usb;

    TDockSettings s = TDockSettings::fromWire(before);
    // The firmware number inside the block decides how much is written: 599 gives the first 124
    // bytes, 600 the full 248.
    s.FirmwareVersion = 599;
    EXPECT_EQ(s.toWireForFirmware().size(), 124);
    EXPECT_EQ(s.toWireForFirmware(), s.toWire().left(124));
    s.FirmwareVersion = 600;
    EXPECT_EQ(s.toWireForFirmware().size(), 248);
}

// The two bit fields are numbered from opposite ends. Ethernet lands on 0x20000000, weight 2^29,
// which is index 2 counted down from bit 31, while O2 lands on weight 1 and SO2_High on 0x1000,
// weight 2^12.
TEST(DockSettings, BitPropertiesCountSettingsFromTheTopAndSensorsFromTheBottom)
{
    TDockSettings s;
    s.setDockSetting(dsEthernetInstalled, true);
    EXPECT_EQ(s.SettingBits, 0x20000000u);
    s.setDockSetting(dsVerboseMode, true);
    EXPECT_EQ(s.SettingBits, 0x20100000u);
    EXPECT_TRUE(s.dockSetting(dsVerboseMode));
    EXPECT_FALSE(s.dockSetting(dsUseDHCP));
    // Clearing one bit must leave its neighbour set, so the verbose bit 0x00100000 remains.
    s.setDockSetting(dsEthernetInstalled, false);
    EXPECT_EQ(s.SettingBits, 0x00100000u);

    s.setSensorSupported(ssO2, true);
    s.setSensorSupported(ssSO2_High, true);
    EXPECT_EQ(s.SensorSupportedBits, 0x1001u);
    EXPECT_TRUE(s.sensorSupported(ssSO2_High));
    EXPECT_FALSE(s.sensorSupported(ssCO));
    s.setSensorSupported(ssO2, false);
    EXPECT_EQ(s.SensorSupportedBits, 0x1000u);

    // An index outside the 32 bits reads false and changes nothing.
    s.setDockSetting(40, true);
    s.setSensorSupported(-1, true);
    EXPECT_EQ(s.SettingBits, 0x00100000u);
    EXPECT_EQ(s.SensorSupportedBits, 0x1000u);
    // 32 is the first index past the end. Shifting a 32-bit value by 32 or more, or by a negative
    // count, is undefined in C++, so the range has to be checked before the shift.
    EXPECT_FALSE(s.dockSetting(32));
}

TEST(DockTestRecord, WireLayoutSerialAndSignedFields)
{
    // Adjacent literals join into one string, one piece per field or group of fields, in wire
    // order. The lengths add up to 34 bytes, and numbers are big-endian: 00 01 E2 40 is 123456.
    const QByteArray wire = hex("0001E240"            // instrument serial 123456
                                "D5A6A4E6"            // packed time
                                "0385"                // firmware 901
                                "0064" "0032" "00C8" "0019"  // STEL, TWA, danger, warning
                                "09" "01"             // Solvane, CO
                                "001E"                // disposable life
                                "81" "80"             // pass/fail, flags
                                "FF9C"                // old span -100
                                "01F4"                // gas value 500
                                "FFFE"                // span reserve -2
                                "8000"                // bump response -32768
                                "2A" "3C");
    ASSERT_EQ(wire.size(), 34);
    const auto r = TDockTestRecord::fromWire(wire);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->InstrumentSerialNumber, 123456u);
    EXPECT_EQ(r->TestDateTime, 0xD5A6A4E6u);
    EXPECT_EQ(r->InstrumentFirmware, 901);
    EXPECT_EQ(r->STELAlarm, 100);
    EXPECT_EQ(r->TWAAlarm, 50);
    EXPECT_EQ(r->DangerAlarm, 200);
    EXPECT_EQ(r->WarningAlarm, 25);
    EXPECT_EQ(r->InstrumentType, 9);
    EXPECT_EQ(r->SensorId, 1);
    EXPECT_EQ(r->DisposableLife, 30);
    // The span and response fields are two's complement: FF9C is 65436 - 65536 = -100. Read as
    // unsigned, it would turn a small negative span into a huge one.
    EXPECT_EQ(r->OldSpan, -100);
    EXPECT_EQ(r->GasValue, 500);
    EXPECT_EQ(r->SpanReserve, -2);
    EXPECT_EQ(r->BumpResponse, -32768);
    EXPECT_EQ(r->BumpTime, 42);
    EXPECT_EQ(r->T63, 60);
    // The pass/fail byte 0x81 has only its highest and lowest bits set, and the flags byte 0x80
    // only its highest. That flagValue(0) is false shows that flags are counted from the low end.
    EXPECT_TRUE(r->testPassFail(pfSpannedAndPassed));
    EXPECT_TRUE(r->testPassFail(pfGlobal));
    EXPECT_FALSE(r->testPassFail(pfBump));
    EXPECT_TRUE(r->flagValue(flVibratorInstalled));
    EXPECT_FALSE(r->flagValue(0));
    EXPECT_EQ(r->toWire().toHex(), wire.toHex());

    // One byte short of a record gives an empty optional, not a partly filled record.
    EXPECT_FALSE(TDockTestRecord::fromWire(wire.left(33)));
    // Bytes beyond the 34th are not part of the record.
    EXPECT_EQ(TDockTestRecord::fromWire(wire + "XYZ"), r);
}

TEST(DockTime, PackedTestTimeTable)
{
    // Six bits hold the years since 1990, four the month, five the day and seventeen the seconds
    // of the day. The lambda does not clamp, so the table can build fields that no calendar date
    // has.
    auto pack = [](quint32 year, quint32 month, quint32 day, quint32 seconds) {
        return ((year - 1990) << 26) | (month << 22) | (day << 17) | seconds;
    };
    struct Case {
        quint32 packed;
        QDateTime expected;
    };
    // Months above 12 become December, and a zero month or day becomes 1. Seventeen bits reach
    // 131071 seconds, more than a day holds: less 86400 that leaves 44671, or 12:24:31, on the
    // same date.
    const Case cases[] = {
        {0, QDateTime(QDate(1990, 1, 1), QTime(0, 0, 0))},
        {pack(2024, 13, 5, 3661), QDateTime(QDate(2024, 12, 5), QTime(1, 1, 1))},  // month 13: December
        {pack(2024, 15, 31, 0), QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))},
        {pack(2024, 0, 0, 86399), QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59))},  // day 0, month 0: 1
        {pack(2024, 2, 29, 45296), QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56))},
        {pack(2053, 6, 15, 0x1FFFF), QDateTime(QDate(2053, 6, 15), QTime(12, 24, 31))},  // 36 h wraps
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DecodeVantrelixTime(c.packed), c.expected) << std::hex << c.packed;
        EXPECT_EQ(FromVantrelixTime(c.packed), c.expected) << std::hex << c.packed;
    }

    // The inverse gives back the packed value of every valid time.
    const QDateTime round[] = {QDateTime(QDate(1990, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 16), QTime(13, 5, 9)),
                               QDateTime(QDate(2053, 12, 31), QTime(23, 59, 59))};
    for (const auto &t : round) {
        const auto packed = ToVantrelixTime(t);
        ASSERT_TRUE(packed) << t.toString().toStdString();
        EXPECT_EQ(DecodeVantrelixTime(*packed), t);
    }
    // The decoder turns month 13 into December as well, so a round trip alone would not notice an
    // encoder that wrote 13. Comparing the packed number does.
    EXPECT_EQ(*ToVantrelixTime(QDateTime(QDate(2024, 12, 5), QTime(1, 1, 1))), pack(2024, 12, 5, 3661));
    // The six year bits end at 1990 + 63 = 2053. For 2054 the offset 64 would be shifted out of
    // the 32 bits and read back as 1990, so both neighbours of the range give nothing.
    EXPECT_FALSE(ToVantrelixTime(QDateTime(QDate(1989, 12, 31), QTime(0, 0))));
    EXPECT_FALSE(ToVantrelixTime(QDateTime(QDate(2054, 1, 1), QTime(0, 0))));
}

TEST(DockTime, ImpossibleTestDateShowsTheMessageAndGivesTheFallback)
{
    ScriptedDialogs dialogs;
    // Each field is within its own range, so clamping cannot repair the value; only the
    // combination is impossible. The 3723 seconds are 1:02:03, which the message prints without
    // leading zeros.
    const quint32 feb31 = (quint32(2021 - 1990) << 26) | (2u << 22) | (31u << 17) | 3723u;
    // The two decoders differ on failure: this one returns an empty optional and stays silent,
    // while FromVantrelixTime shows one message and returns 1900-01-01 01:00.
    EXPECT_FALSE(DecodeVantrelixTime(feb31));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(FromVantrelixTime(feb31), QDateTime(QDate(1900, 1, 1), QTime(1, 0, 0)));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Error converting date time in FromVantrelixTime Date= 2/31/2021 1:2:3");
}

TEST(DockTime, ClockBytesTable)
{
    struct Case {
        QDateTime value;
        QByteArray bytes;  // empty: not representable
    };
    // The order is second, minute, hour, day, month, day of week, year since 2000. Sunday is 0,
    // whereas Qt's dayOfWeek() gives 7. The single year byte limits the range to 2000 through
    // 2255.
    const Case cases[] = {
        // 2026-12-16 is a Wednesday (3); 2026-12-20 a Sunday (0); 2026-12-19 a Saturday (6)
        {QDateTime(QDate(2026, 12, 16), QTime(13, 5, 9)), hex("0905 0D 10 0C 03 1A")},
        {QDateTime(QDate(2026, 12, 20), QTime(0, 0, 0)), hex("000000140C001A")},
        {QDateTime(QDate(2026, 12, 19), QTime(23, 59, 59)), hex("3B3B17130C061A")},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)), hex("00000001010600")},
        {QDateTime(QDate(2255, 12, 31), QTime(0, 0, 0)), hex("000000 1F0C 01FF")},
        {QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0)), {}},
        {QDateTime(QDate(2256, 1, 1), QTime(0, 0, 0)), {}},
    };
    for (const auto &c : cases) {
        const auto bytes = DockClockBytes(c.value);
        if (c.bytes.isEmpty()) {
            EXPECT_FALSE(bytes) << c.value.toString().toStdString();
            continue;
        }
        ASSERT_TRUE(bytes) << c.value.toString().toStdString();
        EXPECT_EQ(bytes->toHex(), c.bytes.toHex());
        // Reached only for values that have bytes; the refused rows left the loop above, before
        // the empty optional could be dereferenced.
        EXPECT_EQ(DockClockFromBytes(*bytes), c.value);
    }

    // The day-of-week byte is not read; impossible dates and short payloads give nothing.
    EXPECT_EQ(DockClockFromBytes(hex("0102030405FF18")), QDateTime(QDate(2024, 5, 4), QTime(3, 2, 1)));
    EXPECT_FALSE(DockClockFromBytes(hex("000000 1F 02 00 18")));  // 31 February
    EXPECT_FALSE(DockClockFromBytes(hex("000000000D0018")));                        // day 0, month 13
    EXPECT_FALSE(DockClockFromBytes(hex("003C0001010018")));                        // minute 60
    EXPECT_FALSE(DockClockFromBytes(hex("000000010100")));                          // six bytes
}

TEST(DockFormulas, BatteryVoltageTable)
{
    // The result is count * 200 / 512, rounded down: 511 gives 199.6 and so 199. The product for
    // 65535 is 13107000, so the calculation needs more than 16 bits.
    const std::pair<quint16, int> cases[] = {{0, 0}, {512, 200}, {511, 199}, {768, 300}, {1023, 399}, {65535, 25599}};
    for (const auto &[count, hundredths] : cases)
        EXPECT_EQ(BatteryHundredthsFromCount(count), hundredths) << count;
}

TEST(DockFormulas, AudioGainTable)
{
    // Level at which the gain for a count is exactly g (gain = e^(dB/10) / (10 c)).
    auto levelFor = [](int c, double g) { return 10.0 * std::log(g * 10.0 * c); };
    struct Case {
        int count;
        double db;
        int gain;  // -1: refused
    };
    // Both limits are exclusive: the count lies between 100 and 800, the level between 90 and 130.
    // The gain is rounded to nearest, so 400 at 110 gives 59874 / 4000 = 14.97 and thus 15. The
    // limit of 255 applies after rounding, which is why 255.49 passes and 255.51 does not. NaN
    // compares false with every number, so the range check has to be one that NaN fails.
    const Case cases[] = {
        {100, 110, -1},   {101, 110, 59},  {799, 110, 7},   {800, 110, -1},
        {400, 90, -1},    {400, 90.01, 2}, {400, 130, -1},  {400, 129.99, 110},
        {400, 110, 15},   {0, 110, -1},    {-5, 110, -1},   {400, std::nan(""), -1},
        {150, levelFor(150, 255.49), 255}, {150, levelFor(150, 255.51), -1},  // above 255: refused, not cut
        {101, 129.0, -1},
    };
    for (const auto &c : cases) {
        const auto gain = AudioGainFor(c.count, c.db);
        if (c.gain < 0)
            EXPECT_FALSE(gain) << c.count << " " << c.db;
        else {
            ASSERT_TRUE(gain) << c.count << " " << c.db;
            EXPECT_EQ(*gain, c.gain) << c.count << " " << c.db;
        }
    }
}
