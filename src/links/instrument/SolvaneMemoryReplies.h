#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// What the memory-transfer replies carry. Each rule reads only the bytes after the reply's first
// "ACK" and never past the reply's end, so any byte string is safe to hand in.
namespace SolvaneMemoryReply {

// "CKE" and "CKD": "ACK" and one count byte, shorter than 5 bytes in all.
std::optional<int> counter(const QByteArray &reply);
// "CKD" from an instrument that is not a datalogger ("ACKNot a Datalogger").
bool notDatalogger(const QByteArray &reply);
// The session count such a reply carries in its last byte; 0 when it carries none.
int blackboxCounter(const QByteArray &reply);
// "DataNotFound" or "Invalid Session Number" in the reply.
bool dataNotFound(const QByteArray &reply);
bool invalidSession(const QByteArray &reply);

// "DED": the events of the reply when its index byte is `index`: at most `room`, each `eventSize`
// bytes, only those it carries whole (its count byte may claim more). None for another index.
std::optional<QList<QByteArray>> events(const QByteArray &reply, int index, int eventSize, int room);
// "DSD": the 8-byte records of the reply when it echoes `index` (low byte first): at most `room`,
// only those it carries whole. Empty for another echo.
QList<QByteArray> records(const QByteArray &reply, int index, int room);

} // namespace SolvaneMemoryReply
