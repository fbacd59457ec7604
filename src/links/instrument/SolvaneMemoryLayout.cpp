/*
 * Converts the instrument's raw memory blocks to structs and back. Each decode first brings its
 * input to the exact block size, so the fixed offsets stay inside the buffer however short the
 * input was, and each encode starts from a zeroed block and writes the same offsets. Session
 * headers go through two tables of offsets and member pointers, which keeps both directions in
 * step; events and records spell their offsets out, so a change there has to be made in both
 * methods.
 */
#include "SolvaneMemoryLayout.h"

#include "SolvaneImage.h"

#include <algorithm>
#include <utility>

using namespace SolvaneEE;

namespace {
// A block of exactly `size` bytes: the given bytes, zero-filled or cut.
QByteArray sized(const QByteArray &bytes, int size)
{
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

// The casts keep the bit pattern of negative values: -999 is stored as 0xFC19 and read back by s16
// as -999.
QByteArray TSolvaneEvent::encode() const
{
    QByteArray b(Size, '\0');
    setU32(b, 0, StartTime);
    setU16(b, 4, std::uint16_t(MaxReading));
    setU16(b, 6, std::uint16_t(AvgReading));
    setU16(b, 8, std::uint16_t(Duration));
    setU16(b, 10, std::uint16_t(AlarmFlags));
    return b;
}

QByteArray TSolvaneEvent::storedEntry(const QByteArray &received)
{
    QByteArray b = sized(received, Size);
    // Zero-filling alone would make missing alarm flags look like flags sent as 0, so an entry
    // under 12 bytes gets NoValue there.
    if (received.size() < Size)
        setU16(b, 10, std::uint16_t(std::int16_t(NoValue)));
    return b;
}

// The count is signed in the header, so the bytes FF FF read as -1 and give 0 here, and 9000 gives
// 8184. This also bounds how many records DownloadRecords asks for and fills in.
int TSessionHeader::LimitedRecordCount() const { return std::clamp<int>(RecordCount, 0, MaxRecords); }

namespace {
// The header's 16- and 32-bit fields and where they sit; decode and encode both walk these.
constexpr std::pair<int, std::int16_t TSessionHeader::*> HeaderWords[] = {
    {TSessionHeader::OfsWord0, &TSessionHeader::Word0},
    {TSessionHeader::OfsWord2, &TSessionHeader::Word2},
    {TSessionHeader::OfsRecordCount, &TSessionHeader::RecordCount},
    {TSessionHeader::OfsSampleInterval, &TSessionHeader::SampleInterval},
    {TSessionHeader::OfsUnitSettings, &TSessionHeader::UnitSettings},
    {TSessionHeader::OfsMinReading, &TSessionHeader::MinReading},
    {TSessionHeader::OfsMaxReading, &TSessionHeader::MaxReading},
    {TSessionHeader::OfsAvgReading, &TSessionHeader::AvgReading},
    {TSessionHeader::OfsTwa, &TSessionHeader::Twa},
    {TSessionHeader::OfsStel, &TSessionHeader::Stel},
    {TSessionHeader::OfsMinTemperature, &TSessionHeader::MinTemperature},
    {TSessionHeader::OfsMaxTemperature, &TSessionHeader::MaxTemperature},
    {TSessionHeader::OfsDangerLevel, &TSessionHeader::DangerLevel},
    {TSessionHeader::OfsWarningLevel, &TSessionHeader::WarningLevel},
    {TSessionHeader::OfsTwaLevel, &TSessionHeader::TwaLevel},
    {TSessionHeader::OfsStelLevel, &TSessionHeader::StelLevel},
    {TSessionHeader::OfsAlarmFlags, &TSessionHeader::AlarmFlags},
    {TSessionHeader::OfsWord58, &TSessionHeader::Word58},
    {TSessionHeader::OfsSensorCode, &TSessionHeader::SensorCode},
    {TSessionHeader::OfsWord62, &TSessionHeader::Word62},
};
// A table of its own because the member pointers have another type. A field missing from these
// tables is neither read nor written.
constexpr std::pair<int, std::uint32_t TSessionHeader::*> HeaderLongs[] = {
    {TSessionHeader::OfsStartTime, &TSessionHeader::StartTime},
    {TSessionHeader::OfsEndTime, &TSessionHeader::EndTime},
    {TSessionHeader::OfsSerialNumber, &TSessionHeader::SerialNumber},
};
constexpr int FirmwareTextSize = 4;
} // namespace

TSessionHeader TSessionHeader::decode(const QByteArray &header)
{
    const QByteArray b = sized(header, Size);
    TSessionHeader h;
    for (const auto &[offset, field] : HeaderWords)
        h.*field = s16(b, offset);
    for (const auto &[offset, field] : HeaderLongs)
        h.*field = u32(b, offset);
    // The four bytes are taken as they are, including any zeros.
    h.FirmwareText = b.mid(OfsFirmwareText, FirmwareTextSize);
    return h;
}

QByteArray TSessionHeader::encode() const
{
    QByteArray b(Size, '\0');
    for (const auto &[offset, field] : HeaderWords)
        setU16(b, offset, std::uint16_t(this->*field));
    for (const auto &[offset, field] : HeaderLongs)
        setU32(b, offset, this->*field);
    // The text must be exactly 4 bytes here: replacing 4 bytes by 2 would shrink the block to 62
    // and move the alarm flags from offset 56 to 54.
    b.replace(OfsFirmwareText, FirmwareTextSize, sized(FirmwareText, FirmwareTextSize));
    return b;
}

TDataloggerRecord TDataloggerRecord::decode(const QByteArray &record)
{
    const QByteArray b = sized(record, Size);
    TDataloggerRecord r;
    r.SessionNumber = u8(b, 0);
    r.AlarmStatus = u8(b, 1);
    r.MaxReading = s16(b, 2);
    r.MinReading = s16(b, 4);
    r.AvgReading = s16(b, 6);
    return r;
}

// The maximum sits before the minimum, as in decode.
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
