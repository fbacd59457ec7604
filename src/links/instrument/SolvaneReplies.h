#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// What an instrument reply means, request by request. Each rule reads only the bytes after the
// reply's first "ACK" and never past the reply's end, so any byte string is safe to hand in.
namespace SolvaneReply {

bool hasAck(const QByteArray &reply);
// The bytes after the first "ACK"; empty when there is none.
QByteArray data(const QByteArray &reply);

// "WHO": the decimal type code after "ACK"; none when the reply is refused or shorter than 4 bytes.
std::optional<int> typeCode(const QByteArray &reply);
// "RSC": seconds since the instrument was switched on.
std::optional<std::uint32_t> secondsSincePowerOn(const QByteArray &reply);
// "VFL": the firmware version text, trimmed, a trailing non-digit dropped ("7.5b" gives "7.5").
std::optional<QString> firmwareVersion(const QByteArray &reply);
// "FLV": the variant letter.
std::optional<char> flashVariant(const QByteArray &reply);

// "RAE" 1 or 2: the 64 bytes of the area.
std::optional<QByteArray> eeArea(const QByteArray &reply);
// "RAE" 7: the time in alarm.
std::optional<std::uint32_t> alarmTime(const QByteArray &reply);
// "RAE" 8: all 8 bytes of the alarm parameters; a shorter reply is refused.
std::optional<QByteArray> alarmParms(const QByteArray &reply);
// "RTC": the clock; none when refused, short, or when its bytes form no valid date.
enum class ClockStatus { Ok, Refused, InvalidDate };
struct ClockReading {
    ClockStatus status = ClockStatus::Refused;
    QDateTime value;
};
ClockReading clock(const QByteArray &reply);
// "GGR" and "RAC": a 16-bit value sent high byte first after a tag letter.
std::optional<int> gasReading(const QByteArray &reply);
std::optional<int> counts(const QByteArray &reply);
// "STB" and "PFM": the instrument says goodbye.
bool goodbye(const QByteArray &reply);

// Firmware version texts as numbers: "C" locale first, then the user's; 0 when neither parses.
double versionNumber(const QString &text);
// The version in hundredths, so that 7.6 and 10.2 compare exactly.
int versionHundredths(const QString &text);

} // namespace SolvaneReply
