#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// The single-gas instrument's settings memory as the PC keeps it: three blocks read and written
// whole, values wider than a byte little-endian as the instrument stores them.
namespace SolvaneEE {

constexpr int UnitSize = 64;
constexpr int SensorSize = 64;
constexpr int AlarmParmSize = 8;

// Area numbers of the "RAE"/"WAE" requests.
constexpr std::uint8_t AreaUnit = 1;
constexpr std::uint8_t AreaSensor = 2;
constexpr std::uint8_t AreaAlarmTime = 7;
constexpr std::uint8_t AreaAlarmParms = 8;

// Offsets in the unit settings block.
namespace Unit {
constexpr int TypeCode = 0;             // 16 bits
constexpr int FirmwareNumber = 2;       // 16 bits: 63 for 6.3, 920 for 9.20
constexpr int Options = 4;              // 16 bits signed: the unit option word
constexpr int DataloggerInterval = 6;   // 16 bits
constexpr int SecurityBeepInterval = 14;// 16 bits
constexpr int Status = 16;              // 8 bits: the unit status byte
constexpr int FirstAlarmFrequency = 18; // 16 bits
constexpr int SerialNumber = 22;        // 32 bits
constexpr int SensorCode = 34;          // 16 bits
constexpr int StelMinutes = 44;         // 8 bits
constexpr int BumpInterval = 45;        // 8 bits
constexpr int FullCalTime = 46;         // 32 bits: instrument time word
constexpr int BatteryOffset = 50;       // 16 bits
constexpr int TemperatureOffset = 52;   // 16 bits
constexpr int ZeroCalDays = 54;         // 8 bits
constexpr int CalDueReminder = 55;      // 8 bits
constexpr int BatteryCal = 56;          // 8 bits from firmware 63 on, 16 bits before
constexpr int TemperatureCal = 57;      // 8 bits from firmware 63 on
constexpr int AccessPin = 58;           // 16 bits from firmware 63 on
constexpr int OldTemperatureCal = 58;   // 16 bits before firmware 63
constexpr int AlarmTone = 60;           // 8 bits
} // namespace Unit

// Offsets in the sensor settings block (16 bits unless stated).
namespace Sensor {
constexpr int QcGasLevel = 0;
constexpr int WarningLevel = 2;
constexpr int DangerLevel = 4;
constexpr int TwaLevel = 6;
constexpr int StelLevel = 8;
constexpr int ZeroCalCurrent = 10;
constexpr int SpanCalCurrent = 12;
constexpr int MinSensorCurrent = 14;
constexpr int MaxSensorCurrent = 16;
constexpr int CalGasConcentration = 18;
constexpr int ZeroCalTime = 20; // 32 bits: instrument time word
constexpr int SpanCalTime = 24; // 32 bits: instrument time word
constexpr int Status = 32;      // the sensor status word
constexpr int TempCoefX = 34;
constexpr int TempCoefY = 36;
constexpr int TempCoefZ = 38;
constexpr int MinZero = 42;
constexpr int MaxZero = 44;
constexpr int MinSpan = 46;
constexpr int MaxSpan = 48;
constexpr int QcGasLevel2 = 58;
} // namespace Sensor

// Offsets in the alarm parameter block (16 bits each).
namespace AlarmParm {
constexpr int CustomLatch = 0; // 0 off, 81 mode key or dock, 243 dock only
constexpr int CustomLevel = 2; // 0 = off
constexpr int WarningLatchSeconds = 4;
constexpr int DangerLatchSeconds = 6;
} // namespace AlarmParm

// Little-endian access that never reads or writes outside the block: an offset that does not fit
// reads as 0 and writes nothing.
std::uint8_t u8(const QByteArray &block, int offset);
std::uint16_t u16(const QByteArray &block, int offset);
std::int16_t s16(const QByteArray &block, int offset);
std::uint32_t u32(const QByteArray &block, int offset);
void setU8(QByteArray &block, int offset, std::uint8_t value);
void setU16(QByteArray &block, int offset, std::uint16_t value);
void setU32(QByteArray &block, int offset, std::uint32_t value);

bool bit(const QByteArray &block, int offset, int width, int n);
void setBit(QByteArray &block, int offset, int width, int n, bool on);

} // namespace SolvaneEE

// Instrument time words and clock bytes.
namespace SolvaneTime {

constexpr int SolvaneTypeCode = 9;

struct Conversion {
    QDateTime value; // 2000-01-01 00:00:00 when the word forms no valid date
    bool ok = true;
    QString error;   // the text reported when !ok
};

// A type 9 word packs the date; other types count seconds from the instrument's power-on moment.
Conversion fromWord(int typeCode, std::uint32_t word, const QDateTime &powerOnDate);
// The inverse; none when the moment cannot be carried (type 9 outside 1990..2053, or before power-on).
std::optional<std::uint32_t> toWord(int typeCode, const QDateTime &value, const QDateTime &powerOnDate);

// Seven clock bytes: second, minute, hour, day, month, an unused byte, year - 2000; none for a
// moment whose year the one year byte cannot hold (outside 2000..2255).
std::optional<QByteArray> toClockBytes(const QDateTime &value);
// None when the bytes are fewer than seven or form no valid date and time.
std::optional<QDateTime> fromClockBytes(const QByteArray &bytes);

QDateTime fallbackDate();

} // namespace SolvaneTime
