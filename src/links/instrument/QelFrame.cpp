/*
 * Turns instrument messages into the bytes a link sends and turns received bytes back into
 * messages. On the way out, applyIndex() may stamp the message, frame() adds sum, escapes and
 * delimiters, and irPackets() splits the result for infrared. On the way in, Deframer::feed() cuts
 * the stream at the delimiters, passes whole frames to decodeFrame() and queues the results until
 * next() takes them. The instrument type selects which steps apply.
 */
#include "QelFrame.h"

namespace QelFrame {

bool isFramed(TQelType type) { return type == tpDraventis || type == tpSolvane || type == tpTessaron; }
bool usesIndex(TQelType type) { return type == tpQel6 || type == tpMarvok2Head; }
bool hasSum(TQelType type) { return type == tpTessaron; }

quint16 sum16(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    return quint16(sum & 0xFFFF);
}

QByteArray escape(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8 + 2);
    for (char c : bytes) {
        // After this no raw delimiter is left in the body, so feed() can cut at 0xE6 and 0xE7
        // without tracking escapes; 0xE6 goes out as 0xE8 0xC6.
        if (c == FrameStart || c == FrameEnd || c == Escape) {
            out.append(Escape);
            out.append(char(c ^ EscapeXor));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray frame(TQelType type, const QByteArray &message)
{
    if (!isFramed(type))
        return message;
    QByteArray payload = message;
    // The sum covers the unescaped message and joins it before escaping, because a sum byte can
    // equal a delimiter: 0x01 0xE5 sums to 0x00E6, whose low byte is sent as 0xE8 0xC6.
    if (hasSum(type)) {
        const quint16 sum = sum16(message);
        payload.append(char(sum >> 8));
        payload.append(char(sum & 0xFF));
    }
    QByteArray out;
    out.append(FrameStart);
    out.append(escape(payload));
    out.append(FrameEnd);
    return out;
}

std::vector<QByteArray> irPackets(TQelType type, bool largeIrPackets, const QByteArray &framed)
{
    std::vector<QByteArray> packets;
    if (!isFramed(type)) {
        packets.push_back(framed);
        return packets;
    }
    if (largeIrPackets) {
        packets.push_back(type == tpSolvane ? QByteArray(1, '\0') + framed : framed);
        return packets;
    }
    // A frame of 100 bytes becomes packets of 41, 41 and 21 bytes, each counting its 0x00 prefix.
    for (qsizetype at = 0; at < framed.size(); at += IrChunk)
        packets.push_back(QByteArray(1, '\0') + framed.mid(at, IrChunk));
    return packets;
}

char nextIndex(char index) { return index >= '0' && index < '9' ? char(index + 1) : '0'; }

char applyIndex(TQelType type, QByteArray &message, char index)
{
    if (!usesIndex(type))
        return index;
    const char next = nextIndex(index);
    // A shorter message stays unstamped, yet the index still advances.
    if (message.size() >= 4)
        message[3] = next;
    return next;
}

IndexedReply checkIndexedReply(const QByteArray &reply, char index)
{
    if (reply.size() >= 4 && reply[3] == index)
        return IndexedReply::Deliver;
    // The bare three-byte NAK has to be recognised before the length test, which would call it too
    // short.
    if (reply == "NAK" || (reply.size() >= 4 && reply.startsWith("NAK")))
        return IndexedReply::Nak;
    if (reply.size() < 4)
        return IndexedReply::TooShort;
    return IndexedReply::WrongIndex;
}

Deframed decodeFrame(TQelType type, const QByteArray &raw)
{
    Deframed d;
    d.raw = raw;
    if (raw.size() < 2 || raw.front() != FrameStart || raw.back() != FrameEnd)
        return d;
    QByteArray body;
    body.reserve(raw.size());
    for (qsizetype i = 1; i < raw.size() - 1; ++i) {
        const char c = raw[i];
        if (c == Escape) {
            if (i + 1 >= raw.size() - 1)
                return d; // escape with nothing after it
            body.append(char(raw[++i] ^ EscapeXor));
        } else {
            body.append(c);
        }
    }
    if (hasSum(type)) {
        // Two sum bytes and at least one message byte.
        if (body.size() < 3)
            return d;
        const quint16 sent = quint16((quint8(body[body.size() - 2]) << 8) | quint8(body[body.size() - 1]));
        body.chop(2);
        if (sum16(body) != sent)
            return d;
    }
    if (body.isEmpty())
        return d;
    d.kind = Deframed::Message;
    d.message = body;
    return d;
}

bool Deframer::feed(const QByteArray &bytes)
{
    bool fits = true;
    m_buffer.append(bytes);
    for (;;) {
        const qsizetype start = m_buffer.indexOf(FrameStart);
        if (start < 0) {
            m_buffer.clear();
            break;
        }
        if (start > 0)
            m_buffer.remove(0, start);
        qsizetype i = 1;
        while (i < m_buffer.size() && m_buffer[i] != FrameStart && m_buffer[i] != FrameEnd)
            ++i;
        // No end byte yet: the partial frame stays buffered for the next call, unless it is
        // already past the bound.
        if (i == m_buffer.size()) {
            if (m_buffer.size() > MaxInboundFrame) {
                push({Deframed::Overflow, {}, m_buffer.left(MaxInboundFrame)});
                m_buffer.clear();
                fits = false;
            }
            break;
        }
        if (m_buffer[i] == FrameStart) {
            m_buffer.remove(0, i); // a new start abandons the half-assembled frame
            continue;
        }
        const QByteArray raw = m_buffer.left(i + 1);
        m_buffer.remove(0, i + 1);
        // A frame completed in one go can be too long without ever having been buffered as a
        // partial one, so the bound is checked here too.
        if (raw.size() > MaxInboundFrame) {
            push({Deframed::Overflow, {}, raw.left(MaxInboundFrame)});
            fits = false;
            continue;
        }
        push(decodeFrame(m_type, raw));
    }
    return fits;
}

void Deframer::push(Deframed d)
{
    if (m_ready.size() >= size_t(MaxQueued))
        return; // nobody is taking them: drop the newest rather than grow without bound
    m_ready.push_back(std::move(d));
}

std::optional<Deframed> Deframer::next()
{
    if (m_ready.empty())
        return std::nullopt;
    Deframed d = std::move(m_ready.front());
    m_ready.pop_front();
    return d;
}

void Deframer::clear()
{
    m_buffer.clear();
    m_ready.clear();
}

} // namespace QelFrame
