#pragma once

#include <QByteArray>
#include <deque>
#include <optional>
#include <vector>

// The instrument family a TQelLink talks to; it selects framing, IrDA chunking and the message index.
enum TQelType {
    tpQelLite = 0,
    tpQel5 = 1,
    tpKolvar3 = 2,
    tpDraventis = 3,
    tpSolvane = 4,
    tpTessaron = 5,
    tpSolvorinLEL = 6,
    tpQel6 = 7,
    tpMarvok2Head = 8,
};

namespace QelFrame {

constexpr char FrameStart = char(0xE6);
constexpr char FrameEnd = char(0xE7);
constexpr char Escape = char(0xE8);
constexpr char EscapeXor = char(0x20);
// Longest inbound frame (start to end byte) the receiver assembles; anything longer is dropped.
constexpr int MaxInboundFrame = 1024;
constexpr int IrChunk = 40;

bool isFramed(TQelType type);      // types 3 to 5 travel between 0xE6 and 0xE7 on direct links
bool usesIndex(TQelType type);     // types 7 and 8 carry the rolling index in byte 4
bool hasSum(TQelType type);        // tpTessaron appends a 16-bit sum
quint16 sum16(const QByteArray &bytes);

QByteArray escape(const QByteArray &bytes);
// Message to the bytes a direct transport sends (bare for the unframed types).
QByteArray frame(TQelType type, const QByteArray &message);
// The IrDA packets for already framed bytes: 40-byte chunks after 0x00, or one packet.
std::vector<QByteArray> irPackets(TQelType type, bool largeIrPackets, const QByteArray &framed);

// Rolling index: after '9' comes '0'. Writes the next index into byte 4 of an indexed message of at
// least four bytes and returns the new index.
char nextIndex(char index);
char applyIndex(TQelType type, QByteArray &message, char index);

// What an IrDA reply of an indexed type amounts to.
enum class IndexedReply { Deliver, Nak, TooShort, WrongIndex };
IndexedReply checkIndexedReply(const QByteArray &reply, char index);

struct Deframed {
    enum Kind { Message, BadFrame, Overflow };
    Kind kind = BadFrame;
    QByteArray message; // the unescaped message (Message only)
    QByteArray raw;     // the frame's bytes as received, start and end byte included
};

// One complete frame (0xE6 ... 0xE7 included) decoded; BadFrame for a trailing escape, a wrong sum
// or an empty message.
Deframed decodeFrame(TQelType type, const QByteArray &raw);

// Assembles frames from a byte stream of any split: bytes before a start byte are discarded, a new
// start byte abandons a half-assembled frame, every complete frame is queued in order and nothing
// is delivered twice. Memory stays bounded whatever arrives.
class Deframer {
public:
    static constexpr int MaxQueued = 256;

    explicit Deframer(TQelType type = tpSolvane) : m_type(type) {}
    void setType(TQelType type) { m_type = type; }

    // Appends received bytes; returns false when a frame outgrew the bound and was dropped.
    bool feed(const QByteArray &bytes);
    std::optional<Deframed> next();
    void clear();
    int pendingBytes() const { return int(m_buffer.size()); }

private:
    void push(Deframed d);

    TQelType m_type;
    QByteArray m_buffer;
    std::deque<Deframed> m_ready;
};

} // namespace QelFrame
