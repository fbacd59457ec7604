/*
 * Checks the conversion and parsing helpers that work on plain values and byte arrays, with no
 * instrument or link involved. Time words are built bit by bit here and converted both ways, so
 * the packing under test is compared with a second one. The block accessors and reply rules are
 * also fed data that ends a byte early or starts late, because such input has to come back as an
 * empty result, a status or a zero.
 */
#include "SolvaneImage.h"
#include "SolvaneReplies.h"

#include <gtest/gtest.h>

namespace {

// Packs a type 9 time word: seconds in bits 0 to 16, the day from bit 17, the month from bit 22
// and the years since 1990 from bit 26. Nothing is masked, so a test can put in day 0 or month 13,
// but a value too wide for its field would spill into the next one.
std::uint32_t word9(int year, int month, int day, int secondsOfDay)
{
    return std::uint32_t(secondsOfDay) | (std::uint32_t(day) << 17) | (std::uint32_t(month) << 22) |
           (std::uint32_t(year - 1990) << 26);
}

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

} // namespace

TEST(SolvaneTime, WordsConvertByInstrumentType)
{
    // The type 9 rows give dates unrelated to this moment. The type 10 and type 0 rows add their
    // word to it in seconds, so 3600 turns 06:00 into 07:00.
    const QDateTime powerOn = at(2026, 12, 1, 6, 0, 0);
    struct Case {
        const char *name;
        int type;
        std::uint32_t word;
        QDateTime expected;
        bool ok;
        const char *error;
    };
    // Parts out of range are treated in two ways. Month 0 and months above 12 are clamped, day 0
    // becomes 1, and 90061 seconds, which is 25:01:01, keeps only 01:01:01 of the same day. A day
    // the month does not have is an error: the value falls back to 1 January 2000 and the message
    // shows the parts as read, so 3661 seconds prints as 1:1:1.
    const Case cases[] = {
        {"type 9 plain", 9, word9(2024, 3, 5, 14 * 3600 + 7 * 60 + 9), at(2024, 3, 5, 14, 7, 9), true, ""},
        {"day 0 reads as 1, month 13 as December", 9, word9(2020, 13, 0, 0), at(2020, 12, 1), true, ""},
        {"month 0 reads as January", 9, word9(2001, 0, 31, 59), at(2001, 1, 31, 0, 0, 59), true, ""},
        {"month 15 reads as December", 9, word9(1990, 15, 31, 86399), at(1990, 12, 31, 23, 59, 59), true, ""},
        {"seconds past one day wrap the hour", 9, word9(2010, 6, 2, 90061), at(2010, 6, 2, 1, 1, 1), true, ""},
        {"largest year", 9, word9(2053, 1, 1, 0), at(2053, 1, 1), true, ""},
        {"29 February of a leap year", 9, word9(2024, 2, 29, 0), at(2024, 2, 29), true, ""},
        {"30 February is no date", 9, word9(2023, 2, 30, 3661), at(2000, 1, 1), false,
         "Error converting date time in FromSolvaneTime Date = 2/30/2023 1:1:1"},
        {"31 April is no date", 9, word9(2019, 4, 31, 0), at(2000, 1, 1), false,
         "Error converting date time in FromSolvaneTime Date = 4/31/2019 0:0:0"},
        {"type 10 counts from power-on", 10, 3600, at(2026, 12, 1, 7, 0, 0), true, ""},
        {"type 10 word 0 is the power-on moment", 10, 0, powerOn, true, ""},
        {"type 0 counts from power-on too", 0, 86400, at(2026, 12, 2, 6, 0, 0), true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SolvaneTime::Conversion r = SolvaneTime::fromWord(c.type, c.word, powerOn);
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, QString::fromLatin1(c.error));
    }
}

TEST(SolvaneTime, InverseRoundTripsAndRefusesWhatCannotBeCarried)
{
    const QDateTime powerOn = at(2026, 12, 1, 6, 0, 0);
    // The first and last moments are the ends of the six-bit year field, 1990 + 0 and 1990 + 63.
    for (const QDateTime &t : {at(1990, 1, 1), at(2024, 3, 5, 14, 7, 9), at(2053, 12, 31, 23, 59, 59)}) {
        const auto w = SolvaneTime::toWord(9, t, powerOn);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(SolvaneTime::fromWord(9, *w, powerOn).value, t);
    }
    // 14:07:09 is 50400 + 420 + 9 = 50829 seconds.
    EXPECT_EQ(SolvaneTime::toWord(9, at(2024, 3, 5, 14, 7, 9), powerOn), word9(2024, 3, 5, 50829));
    EXPECT_FALSE(SolvaneTime::toWord(9, at(1989, 12, 31), powerOn));
    // 2054 would need 64 in the year field, one more than six bits hold.
    EXPECT_FALSE(SolvaneTime::toWord(9, at(2054, 1, 1), powerOn));
    EXPECT_EQ(SolvaneTime::toWord(10, powerOn.addSecs(5000), powerOn), 5000u);
    // A moment before power-on would be a negative count, which the unsigned word cannot carry.
    EXPECT_FALSE(SolvaneTime::toWord(10, powerOn.addSecs(-1), powerOn));
}

TEST(SolvaneTime, ClockBytes)
{
    const auto clock = SolvaneTime::toClockBytes(at(2024, 3, 5, 14, 7, 9));
    ASSERT_TRUE(clock);
    const QByteArray bytes = *clock;
    ASSERT_EQ(bytes.size(), 7);
    // The order is second, minute, hour, day, month, with the year less 2000 in the last of the
    // seven bytes.
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[1], 7);
    EXPECT_EQ(bytes[2], 14);
    EXPECT_EQ(bytes[3], 5);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[6], 24);
    QByteArray withSixth = bytes;
    withSixth[5] = char(0x77); // ignored by the reader
    EXPECT_EQ(SolvaneTime::fromClockBytes(withSixth), at(2024, 3, 5, 14, 7, 9));
    QByteArray badMonth = bytes;
    badMonth[4] = 0;
    EXPECT_FALSE(SolvaneTime::fromClockBytes(badMonth));
    QByteArray badHour = bytes;
    badHour[2] = 24;
    EXPECT_FALSE(SolvaneTime::fromClockBytes(badHour));
    EXPECT_FALSE(SolvaneTime::fromClockBytes(bytes.left(6)));

    // The year byte holds 2000 to 2255; a year outside is refused rather than wrapped.
    EXPECT_EQ(quint8(SolvaneTime::toClockBytes(at(2000, 1, 1))->at(6)), 0);
    // 255 does not fit a signed char, so the byte is compared as quint8.
    EXPECT_EQ(quint8(SolvaneTime::toClockBytes(at(2255, 12, 31, 23, 59, 59))->at(6)), 255);
    EXPECT_FALSE(SolvaneTime::toClockBytes(at(1999, 12, 31, 23, 59, 59)));
    EXPECT_FALSE(SolvaneTime::toClockBytes(at(2256, 1, 1)));
    EXPECT_FALSE(SolvaneTime::toClockBytes(QDateTime()));
}

TEST(SolvaneEE, LittleEndianFieldsAndBitsStayInsideTheBlock)
{
    QByteArray unit(SolvaneEE::UnitSize, '\0');
    SolvaneEE::setU32(unit, SolvaneEE::Unit::SerialNumber, 0x12345678);
    // The low byte comes first, so reading only 16 bits at the same offset gives the low half,
    // 0x5678.
    EXPECT_EQ(quint8(unit[22]), 0x78);
    EXPECT_EQ(quint8(unit[25]), 0x12);
    EXPECT_EQ(SolvaneEE::u32(unit, 22), 0x12345678u);
    EXPECT_EQ(SolvaneEE::u16(unit, 22), 0x5678);
    SolvaneEE::setU16(unit, SolvaneEE::Unit::Options, 0xFFFF);
    EXPECT_EQ(SolvaneEE::s16(unit, 4), -1);
    // The third argument is the field's width in bytes: bit 15 exists in this two-byte field, and
    // clearing it turns 0xFFFF into 0x7FFF.
    SolvaneEE::setBit(unit, SolvaneEE::Unit::Options, 2, 15, false);
    EXPECT_EQ(SolvaneEE::u16(unit, 4), 0x7FFF);
    SolvaneEE::setBit(unit, SolvaneEE::Unit::Status, 1, 6, true);
    EXPECT_EQ(quint8(unit[16]), 0x40);
    EXPECT_TRUE(SolvaneEE::bit(unit, 16, 1, 6));
    EXPECT_FALSE(SolvaneEE::bit(unit, 16, 1, 8)); // a byte has no bit 8

    // Offsets that do not fit read 0 and write nothing.
    const QByteArray before = unit;
    // Four bytes from 62 would reach 65 in a 64-byte block. The whole write is dropped, not just
    // the part that falls outside.
    SolvaneEE::setU32(unit, 62, 0xFFFFFFFF);
    SolvaneEE::setU16(unit, -1, 0xFFFF);
    EXPECT_EQ(unit, before);
    EXPECT_EQ(SolvaneEE::u32(unit, 61), 0u);
    EXPECT_EQ(SolvaneEE::u8(unit, 64), 0);
}

TEST(SolvaneReply, RulesReadOnlyAfterTheFirstAckAndNeverPastTheEnd)
{
    using namespace SolvaneReply;
    const QByteArray unit64(64, 'u');
    // EE areas: 64 bytes after the first "ACK"; a reply long enough overall but with "ACK" late is short.
    EXPECT_EQ(eeArea("ACK" + unit64), unit64);
    EXPECT_EQ(eeArea("ACK" + unit64 + "xx"), unit64);
    EXPECT_FALSE(eeArea("ACK" + unit64.left(63)));
    // The 73 bytes would satisfy a check of the total length, but only 60 of them follow the ACK.
    EXPECT_FALSE(eeArea("zzzzzzzzzzACK" + unit64.left(60)));
    EXPECT_FALSE(eeArea("NAK" + unit64));

    // Alarm parameters: all 8 bytes or refused.
    EXPECT_EQ(alarmParms(QByteArray("ACK") + QByteArray(8, '\x05')), QByteArray(8, '\x05'));
    EXPECT_FALSE(alarmParms(QByteArray("ACK") + QByteArray(7, '\x05')));
    EXPECT_FALSE(alarmParms("xxxxxxACK\x01\x02"));

    // The length is given because the literal holds zero bytes, at which a plain conversion would
    // stop. 0x10 0x0E is little-endian: 0x0E10 = 3600.
    EXPECT_EQ(alarmTime(QByteArray("ACK\x10\x0E\x00\x00", 7)), 3600u);
    EXPECT_FALSE(alarmTime(QByteArray("xxxACK\x10\x0E", 8)));

    // Too few bytes after the ACK is a refusal, while seven bytes that form no date, here with
    // month 0, get a status of their own.
    EXPECT_EQ(clock(QByteArray("ACK\x09\x07\x0E\x05\x03\x00\x18", 10)).status, ClockStatus::Ok);
    EXPECT_EQ(clock(QByteArray("ACK\x09\x07\x0E\x05\x00\x00\x18", 10)).status, ClockStatus::InvalidDate);
    EXPECT_EQ(clock(QByteArray("ACK\x09\x07\x0E\x05\x03\x00", 9)).status, ClockStatus::Refused);
    EXPECT_EQ(clock(QByteArray("abcdefgACK\x09\x07", 12)).status, ClockStatus::Refused);

    // Readings come high byte first, unlike the times above: 0x01 0x02 is 258. The tag after the
    // ACK has to match, so an S reply is no gas reading and an R reply gives no counts.
    EXPECT_EQ(gasReading(QByteArray("ACKR\x01\x02", 6)), 258);
    EXPECT_FALSE(gasReading(QByteArray("ACKS\x01\x02", 6)));
    EXPECT_FALSE(gasReading(QByteArray("xxACKR\x01", 7)));
    for (char tag : {'S', 'B', 'T'})
        EXPECT_EQ(counts(QByteArray("ACK") + tag + "\xFF\xFE"), 65534);
    EXPECT_FALSE(counts(QByteArray("ACKR\x01\x02", 6)));

    EXPECT_EQ(typeCode("ACK9"), 9);
    EXPECT_EQ(typeCode("ACK10"), 10);
    EXPECT_EQ(typeCode("ACK 10\r\n"), 10);
    // Text that is no number still gives a type, 0. There is no value only when nothing follows
    // the ACK or the ACK is absent.
    EXPECT_EQ(typeCode("ACKxy"), 0);
    EXPECT_FALSE(typeCode("ACK"));
    EXPECT_FALSE(typeCode("NAK9"));
    EXPECT_EQ(secondsSincePowerOn(QByteArray("ACK\x10\x0E\x00\x00", 7)), 3600u);
    EXPECT_FALSE(secondsSincePowerOn(QByteArray("ACK\x10\x0E\x00", 6)));

    EXPECT_EQ(firmwareVersion("ACK7.5b"), QString("7.5"));
    EXPECT_EQ(firmwareVersion("ACK 9.21 "), QString("9.21"));
    // An empty version still counts as an answer, unlike a NAK, which gives no value.
    EXPECT_EQ(firmwareVersion("ACK"), QString());
    EXPECT_FALSE(firmwareVersion("NAK"));
    EXPECT_EQ(flashVariant("ACKD"), 'D');
    EXPECT_EQ(flashVariant("ACK"), ' ');
    EXPECT_TRUE(goodbye("ACKBYE"));
    EXPECT_FALSE(goodbye("ACK"));
}

TEST(SolvaneReply, VersionsCompareAsNumbers)
{
    struct Case {
        const char *text;
        int hundredths;
    };
    // Hundredths rank 10.1 (1010) above 9.21 (921), which comparing the texts would reverse. Text
    // without a number and negative values give 0.
    const Case cases[] = {{"6.5", 650}, {"7.5", 750}, {"7.6", 760}, {"9.21", 921}, {"10.1", 1010},
                          {"10", 1000}, {"", 0},      {"abc", 0},   {"-3", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SolvaneReply::versionHundredths(c.text), c.hundredths);
    }
}
