/*
 * Converts events, session headers and datalogger records between raw bytes and structs with
 * fields at fixed offsets. Each decode first brings its input to the exact block size, so the
 * field reads stay in range and missing bytes read as zero. Each encode starts from a zeroed block
 * and writes the fields back at the same offsets. Nothing here reports a short input, so a caller
 * that cares must check the length itself.
 */
#include "SolvaneMemoryLayout.h"

#include "SolvaneImage.h"

#include <algorithm>

using namespace SolvaneEE;

namespace {
// A block of exactly `size` bytes: the given bytes, zero-filled or cut.
QByteArray sized(const QByteArray &bytes, int size)
{
    // left() cuts a long input and resize() pads a short one, so one of the two has no effect on
    // any given call.
    QByteArray b = bytes.left(size);
    b.resize(size, '\0');
    return b;
}
} // namespace

TSolvaneEvent TSolvaneEvent::decode(const QByteArray &entry)
{
    const QByteArray b = sized(entry, Size);
    TSolvaneEvent e;
    e.StartTime = u32(b, 0);
    e.MaxReading = s16(b, 4);
    e.AvgReading = s16(b, 6);
    e.Duration = s16(b, 8);
    e.AlarmFlags = s16(b, 10);
    return e;
}

QByteArray TSolvaneEvent::encode() const
{
    QByteArray b(Size, '\0');
    setU32(b, 0, StartTime);
    // The cast keeps the bit pattern of a negative value: -1 is stored as 0xFFFF and s16 reads it
    // back as -1.
    setU16(b, 4, std::uint16_t(MaxReading));
    setU16(b, 6, std::uint16_t(AvgReading));
    setU16(b, 8, std::uint16_t(Duration));
    setU16(b, 10, std::uint16_t(AlarmFlags));
    return b;
}

QByteArray TSolvaneEvent::storedEntry(const QByteArray &received)
{
    QByteArray b = sized(received, Size);
    // Plain padding would make missing alarm flags look like a real 0, so a short entry gets
    // NoValue there, even if one flag byte did arrive. An 8-byte entry keeps its start time and
    // readings, and its duration becomes 0.
    if (received.size() < Size)
        setU16(b, 10, std::uint16_t(std::int16_t(NoValue)));
    return b;
}

// The count is a signed word taken unchecked from the header, so 0xFFFF arrives as -1 and yields
// 0. RecordCount itself stays as read, and encode writes it back unaltered.
int TSessionHeader::LimitedRecordCount() const { return std::clamp<int>(RecordCount, 0, MaxRecords); }

TSessionHeader TSessionHeader::decode(const QByteArray &header)
{
    const QByteArray b = sized(header, Size);
    TSessionHeader h;
    h.Word0 = s16(b, OfsWord0);
    h.Word2 = s16(b, OfsWord2);
    h.RecordCount = s16(b, OfsRecordCount);
    h.StartTime = u32(b, OfsStartTime);
    h.EndTime = u32(b, OfsEndTime);
    h.SerialNumber = u32(b, OfsSerialNumber);
    h.SampleInterval = s16(b, OfsSampleInterval);
    h.UnitSettings = s16(b, OfsUnitSettings);
    h.MinReading = s16(b, OfsMinReading);
    h.MaxReading = s16(b, OfsMaxReading);
    h.AvgReading = s16(b, OfsAvgReading);
    h.Twa = s16(b, OfsTwa);
    h.Stel = s16(b, OfsStel);
    h.MinTemperature = s16(b, OfsMinTemperature);
    h.MaxTemperature = s16(b, OfsMaxTemperature);
    h.DangerLevel = s16(b, OfsDangerLevel);
    h.WarningLevel = s16(b, OfsWarningLevel);
    h.TwaLevel = s16(b, OfsTwaLevel);
    h.StelLevel = s16(b, OfsStelLevel);
    h.FirmwareText = b.mid(OfsFirmwareText, 4);
    h.AlarmFlags = s16(b, OfsAlarmFlags);
    h.Word58 = s16(b, OfsWord58);
    h.SensorCode = s16(b, OfsSensorCode);
    h.Word62 = s16(b, OfsWord62);
    return h;
}

QByteArray TSessionHeader::encode() const
{
    QByteArray b(Size, '\0');
    // Only 16-bit fields belong in this table; the times and the serial number are 32 bits wide
    // and are written separately below. A new word needs its line both here and in decode.
    const std::pair<int, std::int16_t> words[] = {
        {OfsWord0, Word0},
        {OfsWord2, Word2},
        {OfsRecordCount, RecordCount},
        {OfsSampleInterval, SampleInterval},
        {OfsUnitSettings, UnitSettings},
        {OfsMinReading, MinReading},
        {OfsMaxReading, MaxReading},
        {OfsAvgReading, AvgReading},
        {OfsTwa, Twa},
        {OfsStel, Stel},
        {OfsMinTemperature, MinTemperature},
        {OfsMaxTemperature, MaxTemperature},
        {OfsDangerLevel, DangerLevel},
        {OfsWarningLevel, WarningLevel},
        {OfsTwaLevel, TwaLevel},
        {OfsStelLevel, StelLevel},
        {OfsAlarmFlags, AlarmFlags},
        {OfsWord58, Word58},
        {OfsSensorCode, SensorCode},
        {OfsWord62, Word62},
    };
    for (const auto &[offset, value] : words)
        setU16(b, offset, std::uint16_t(value));
    setU32(b, OfsStartTime, StartTime);
    setU32(b, OfsEndTime, EndTime);
    setU32(b, OfsSerialNumber, SerialNumber);
    // Brought to four bytes first, so the loop can index a shorter text; a longer one loses its
    // tail.
    const QByteArray text = sized(FirmwareText, 4);
    for (int i = 0; i < 4; ++i)
        b[OfsFirmwareText + i] = text[i];
    return b;
}

TDataloggerRecord TDataloggerRecord::decode(const QByteArray &record)
{
    const QByteArray b = sized(record, Size);
    TDataloggerRecord r;
    r.SessionNumber = u8(b, 0);
    r.AlarmStatus = u8(b, 1);
    // The maximum comes before the minimum in this layout, and encode has to keep the same order.
    r.MaxReading = s16(b, 2);
    r.MinReading = s16(b, 4);
    r.AvgReading = s16(b, 6);
    return r;
}

QByteArray TDataloggerRecord::encode() const
{
    QByteArray b(Size, '\0');
    setU8(b, 0, SessionNumber);
    setU8(b, 1, AlarmStatus);
    setU16(b, 2, std::uint16_t(MaxReading));
    setU16(b, 4, std::uint16_t(MinReading));
    setU16(b, 6, std::uint16_t(AvgReading));
    return b;
}
