/*
 * Recognises the replies of the memory downloads and cuts their payload into fixed-size items. The
 * counter functions size a download, the text tests spot replies that end it, and events and
 * records check the echoed index before handing the rest to items().
 */
#include "SolvaneMemoryReplies.h"

#include "SolvaneMemoryLayout.h"
#include "SolvaneReplies.h"

namespace SolvaneMemoryReply {

namespace {
const QByteArray kNotDatalogger = QByteArrayLiteral("ACKNot a Datalogger");

// Up to `room` items of `size` bytes from `data` at `from`, at most `claimed`, only whole ones.
QList<QByteArray> items(const QByteArray &data, int from, int claimed, int size, int room)
{
    QList<QByteArray> out;
    for (int i = 0; i < claimed && i < room; ++i) {
        const qsizetype at = from + qsizetype(i) * size;
        // Stops at the first incomplete item: 25 bytes of 10-byte events give two, whatever the
        // count byte claims.
        if (at + size > data.size())
            break;
        out.append(data.mid(at, size));
    }
    return out;
}
} // namespace

std::optional<int> counter(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply) || reply.size() >= 5)
        return std::nullopt;
    const QByteArray d = SolvaneReply::data(reply);
    if (d.isEmpty())
        return std::nullopt;
    // Through an unsigned byte, so 200 stays 200 and does not turn negative.
    return int(std::uint8_t(d[0]));
}

bool notDatalogger(const QByteArray &reply) { return reply.contains(kNotDatalogger); }

int blackboxCounter(const QByteArray &reply)
{
    // The bare text is 19 bytes; a longer reply ends in the count.
    return reply.size() > kNotDatalogger.size() ? int(std::uint8_t(reply.back())) : 0;
}

bool dataNotFound(const QByteArray &reply) { return reply.contains("DataNotFound"); }

bool invalidSession(const QByteArray &reply) { return reply.contains("Invalid Session Number"); }

std::optional<QList<QByteArray>> events(const QByteArray &reply, int index, int eventSize, int room)
{
    const QByteArray d = SolvaneReply::data(reply);
    if (d.isEmpty() || int(std::uint8_t(d[0])) != index)
        return std::nullopt;
    const int claimed = d.size() > 1 ? int(std::uint8_t(d[1])) : 0;
    return items(d, 2, claimed, eventSize, room);
}

QList<QByteArray> records(const QByteArray &reply, int index, int room)
{
    const QByteArray d = SolvaneReply::data(reply);
    if (d.size() < 3)
        return {};
    // Low byte first: 0x2C 0x01 is record 300.
    const int echo = std::uint8_t(d[0]) | (std::uint8_t(d[1]) << 8);
    if (echo != index)
        return {};
    return items(d, 3, std::uint8_t(d[2]), TDataloggerRecord::Size, room);
}

} // namespace SolvaneMemoryReply
