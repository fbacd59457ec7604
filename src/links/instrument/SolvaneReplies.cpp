/*
 * Turns raw replies into values, one function per kind of request. They share one pattern: find
 * the first "ACK", check the length, then read at fixed positions behind it, with an empty
 * optional for a reply that does not qualify. Firmware texts go on through versionNumber and
 * versionHundredths, which makes them comparable as whole numbers.
 */
#include "SolvaneReplies.h"

#include "SolvaneImage.h"

#include <QLocale>
#include <cmath>

namespace SolvaneReply {

namespace {
const QByteArray kAck = QByteArrayLiteral("ACK");

// The bytes 0x01 0x2C give 300. The caller must have checked that d[i + 1] exists.
int highFirst(const QByteArray &d, int i) { return (std::uint8_t(d[i]) << 8) | std::uint8_t(d[i + 1]); }
} // namespace

bool hasAck(const QByteArray &reply) { return reply.contains(kAck); }

QByteArray data(const QByteArray &reply)
{
    const qsizetype at = reply.indexOf(kAck);
    return at < 0 ? QByteArray() : reply.mid(at + kAck.size());
}

std::optional<int> typeCode(const QByteArray &reply)
{
    if (!hasAck(reply) || reply.size() < 4)
        return std::nullopt;
    const QByteArray text = data(reply).trimmed();
    // The leading decimal digits; anything else is no known type.
    qsizetype n = 0;
    // Nine digits at most, so that toInt cannot overflow. A reply such as "ACKabc" has no digits
    // and gives type 0, which differs from the empty result for a refused reply.
    while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9')
        ++n;
    return n == 0 ? 0 : text.left(n).toInt();
}

std::optional<std::uint32_t> secondsSincePowerOn(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    if (!hasAck(reply) || reply.size() < 7 || d.size() < 4)
        return std::nullopt;
    return SolvaneEE::u32(d, 0);
}

std::optional<QString> firmwareVersion(const QByteArray &reply)
{
    if (!hasAck(reply))
        return std::nullopt;
    QString text = QString::fromLatin1(data(reply)).trimmed();
    if (!text.isEmpty() && !text.back().isDigit())
        text.chop(1);
    return text;
}

std::optional<char> flashVariant(const QByteArray &reply)
{
    if (!hasAck(reply))
        return std::nullopt;
    const QByteArray d = data(reply);
    // An acknowledged reply without a letter gives a space, not an empty result.
    return d.isEmpty() ? ' ' : d[0];
}

std::optional<QByteArray> eeArea(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    // "ACK" and 64 bytes make 67, so 66 or fewer cannot hold the area.
    if (!hasAck(reply) || reply.size() <= 66 || d.size() < SolvaneEE::UnitSize)
        return std::nullopt;
    return d.left(SolvaneEE::UnitSize);
}

std::optional<std::uint32_t> alarmTime(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    if (!hasAck(reply) || reply.size() <= 6 || d.size() < 4)
        return std::nullopt;
    return SolvaneEE::u32(d, 0);
}

std::optional<QByteArray> alarmParms(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    if (!hasAck(reply) || d.size() < SolvaneEE::AlarmParmSize)
        return std::nullopt;
    return d.left(SolvaneEE::AlarmParmSize);
}

// The status stays Refused until seven clock bytes are there; only then can it become Ok or
// InvalidDate, so a caller can tell a missing answer from a wrongly set clock.
ClockReading clock(const QByteArray &reply)
{
    ClockReading result;
    const QByteArray d = data(reply);
    if (!hasAck(reply) || reply.size() <= 9 || d.size() < 7)
        return result;
    if (const auto value = SolvaneTime::fromClockBytes(d.left(7))) {
        result.status = ClockStatus::Ok;
        result.value = *value;
    } else {
        result.status = ClockStatus::InvalidDate;
    }
    return result;
}

std::optional<int> gasReading(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    if (!hasAck(reply) || reply.size() <= 5 || d.size() < 3 || d[0] != 'R')
        return std::nullopt;
    return highFirst(d, 1);
}

std::optional<int> counts(const QByteArray &reply)
{
    const QByteArray d = data(reply);
    if (!hasAck(reply) || reply.size() <= 5 || d.size() < 3 || (d[0] != 'S' && d[0] != 'B' && d[0] != 'T'))
        return std::nullopt;
    return highFirst(d, 1);
}

bool goodbye(const QByteArray &reply) { return reply.contains("ACKBYE"); }

double versionNumber(const QString &text)
{
    bool ok = false;
    // The "C" locale reads "7.6" alike on any machine, whatever decimal sign the user has set.
    const double c = QLocale::c().toDouble(text, &ok);
    if (ok && std::isfinite(c))
        return c;
    const double user = QLocale().toDouble(text, &ok);
    return ok && std::isfinite(user) ? user : 0.0;
}

int versionHundredths(const QString &text)
{
    const double v = versionNumber(text);
    // The upper bound keeps the product within an int; unreadable texts arrive as 0 and stay 0.
    if (v <= 0 || v > 1e6)
        return 0;
    // Rounded, not cut off, as a product just below a whole number would lose a hundredth.
    return int(std::lround(v * 100.0));
}

} // namespace SolvaneReply
