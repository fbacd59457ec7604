/*
 * Reads and writes numbers and single bits in the settings blocks, and converts between dates and
 * the instrument's two time formats. Block access goes through one bounds check, and the signed
 * and bit functions build on the plain unsigned ones. The time functions work on values only: a
 * packed or counted 32-bit word, or seven separate clock bytes. Input that cannot be converted
 * comes back as an empty optional, or from fromWord as a fallback date with ok cleared.
 */
#include "SolvaneImage.h"

namespace SolvaneEE {

namespace {
bool fits(const QByteArray &block, int offset, int width)
{
    // Subtracting the width from the size, not adding it to the offset, avoids overflow for a huge
    // offset. For a block shorter than the width the right side is negative, so nothing fits.
    return offset >= 0 && width > 0 && offset <= block.size() - width;
}
std::uint8_t byteAt(const QByteArray &block, int i) { return std::uint8_t(block[i]); }
} // namespace

std::uint8_t u8(const QByteArray &block, int offset)
{
    return fits(block, offset, 1) ? byteAt(block, offset) : 0;
}

std::uint16_t u16(const QByteArray &block, int offset)
{
    if (!fits(block, offset, 2))
        return 0;
    // The bytes 0x98, 0x03 give 0x0398, which is 920.
    return std::uint16_t(byteAt(block, offset) | (byteAt(block, offset + 1) << 8));
}

std::int16_t s16(const QByteArray &block, int offset) { return std::int16_t(u16(block, offset)); }

std::uint32_t u32(const QByteArray &block, int offset)
{
    if (!fits(block, offset, 4))
        return 0;
    // Each byte is widened before its shift; a top byte of 0x80 or more would not fit a signed int
    // when moved up by 24.
    return std::uint32_t(byteAt(block, offset)) | (std::uint32_t(byteAt(block, offset + 1)) << 8) |
           (std::uint32_t(byteAt(block, offset + 2)) << 16) | (std::uint32_t(byteAt(block, offset + 3)) << 24);
}

void setU8(QByteArray &block, int offset, std::uint8_t value)
{
    if (fits(block, offset, 1))
        block[offset] = char(value);
}

void setU16(QByteArray &block, int offset, std::uint16_t value)
{
    // A value that fits only in part is not written at all, so no half-changed number remains.
    if (!fits(block, offset, 2))
        return;
    block[offset] = char(value & 0xFF);
    block[offset + 1] = char(value >> 8);
}

void setU32(QByteArray &block, int offset, std::uint32_t value)
{
    if (!fits(block, offset, 4))
        return;
    for (int i = 0; i < 4; ++i)
        block[offset + i] = char((value >> (8 * i)) & 0xFF);
}

bool bit(const QByteArray &block, int offset, int width, int n)
{
    // The width is in bytes: 1 reads a single byte, any other value a 16-bit word. An offset that
    // does not fit reads as 0, so the bit counts as clear.
    const std::uint32_t word = width == 1 ? u8(block, offset) : u16(block, offset);
    return n >= 0 && n < width * 8 && (word & (1u << n)) != 0;
}

void setBit(QByteArray &block, int offset, int width, int n, bool on)
{
    if (n < 0 || n >= width * 8)
        return;
    if (width == 1) {
        const std::uint8_t v = u8(block, offset);
        setU8(block, offset, std::uint8_t(on ? (v | (1u << n)) : (v & ~(1u << n))));
    } else {
        const std::uint16_t v = u16(block, offset);
        setU16(block, offset, std::uint16_t(on ? (v | (1u << n)) : (v & ~(1u << n))));
    }
}

} // namespace SolvaneEE

namespace SolvaneTime {

QDateTime fallbackDate() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)); }

Conversion fromWord(int typeCode, std::uint32_t word, const QDateTime &powerOnDate)
{
    Conversion result;
    if (typeCode != SolvaneTypeCode) {
        result.value = powerOnDate.addSecs(qint64(word));
        return result;
    }
    // The low 17 bits are the second of the day: 45296 gives 12:34:56. They can hold up to 131071,
    // more than a day has, so the hour wraps at 24 and 90000 reads as 01:00:00.
    const int seconds = int(word & 0x1FFFF);
    const int second = seconds % 60;
    const int minute = (seconds - second) / 60 % 60;
    const int hour = (seconds - minute * 60 - second) / 3600 % 24;
    int day = int((word >> 17) & 0x1F);
    int month = int((word >> 22) & 0x0F);
    const int year = 1990 + int(word >> 26);
    // Zero day and month become 1, so an all-zero word reads as 1990-01-01 00:00:00 and is no
    // error.
    if (day == 0)
        day = 1;
    if (month == 0)
        month = 1;
    if (month > 12)
        month = 12;
    const QDate date(year, month, day);
    // The adjustments above do not rule out days such as 30 February; those take the error path.
    if (date.isValid()) {
        result.value = QDateTime(date, QTime(hour, minute, second));
        return result;
    }
    result.ok = false;
    result.value = fallbackDate();
    result.error = QStringLiteral("Error converting date time in FromSolvaneTime Date = %1/%2/%3 %4:%5:%6")
                       .arg(month).arg(day).arg(year).arg(hour).arg(minute).arg(second);
    return result;
}

std::optional<std::uint32_t> toWord(int typeCode, const QDateTime &value, const QDateTime &powerOnDate)
{
    if (!value.isValid())
        return std::nullopt;
    if (typeCode != SolvaneTypeCode) {
        const qint64 secs = powerOnDate.secsTo(value);
        if (!powerOnDate.isValid() || secs < 0 || secs > qint64(0xFFFFFFFFu))
            return std::nullopt;
        return std::uint32_t(secs);
    }
    const QDate d = value.date();
    const QTime t = value.time();
    // The year has six bits, so 63 is the largest offset from 1990.
    if (d.year() < 1990 || d.year() > 1990 + 63)
        return std::nullopt;
    const std::uint32_t seconds = std::uint32_t(t.hour() * 3600 + t.minute() * 60 + t.second());
    // No field can spill into the next: the seconds reach at most 86399, which fits the 17 bits
    // below the day.
    return seconds | (std::uint32_t(d.day()) << 17) | (std::uint32_t(d.month()) << 22) |
           (std::uint32_t(d.year() - 1990) << 26);
}

std::optional<QByteArray> toClockBytes(const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    const QDate d = value.date();
    const QTime t = value.time();
    if (d.year() < 2000 || d.year() > 2255)
        return std::nullopt;
    QByteArray bytes(7, '\0');
    bytes[0] = char(t.second());
    bytes[1] = char(t.minute());
    bytes[2] = char(t.hour());
    bytes[3] = char(d.day());
    bytes[4] = char(d.month());
    bytes[5] = 0; // the instrument ignores the sixth byte
    bytes[6] = char(d.year() - 2000);
    return bytes;
}

std::optional<QDateTime> fromClockBytes(const QByteArray &bytes)
{
    if (bytes.size() < 7)
        return std::nullopt;
    // Read as unsigned, a year byte of 200 means 2200 and not a year before 2000.
    auto at = [&](int i) { return int(std::uint8_t(bytes[i])); };
    const QDate date(2000 + at(6), at(4), at(3));
    const QTime time(at(2), at(1), at(0));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

} // namespace SolvaneTime
