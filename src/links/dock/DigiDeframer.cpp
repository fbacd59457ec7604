/*
 * Turns received chunks into typed payloads and builds the same framing for sending. Feed appends
 * each chunk to m_buffer, then cuts frames off its front until nothing is left or only a partial
 * frame remains, so chunks must arrive in stream order. Bytes that cannot be matched cost the
 * whole buffer, with no search for a later frame start, but frames already cut in that call are
 * still returned.
 */
#include "DigiDeframer.h"

#include <QStringList>

namespace {
// Plain literals: frames may be built while other translation units are still being initialized.
constexpr char kSend[] = "Send";
constexpr char kAck[] = "ACK";

void Note(QStringList *notes, const QString &text)
{
    if (notes)
        notes->append(text);
}
} // namespace

QByteArray TDigiDeframer::Build(int type, const QByteArray &payload, int filler)
{
    QByteArray frame(filler, char(0xAA));
    frame += char(type);
    frame += char(payload.size() & 0xFF);
    frame += char((payload.size() >> 8) & 0xFF);
    frame += payload;
    frame += kSend;
    return frame;
}

std::vector<TDigiDeframer::Frame> TDigiDeframer::Feed(const QByteArray &data, QStringList *notes)
{
    std::vector<Frame> frames;
    m_buffer += data;
    while (!m_buffer.isEmpty()) {
        qsizetype start = 0;
        while (start < m_buffer.size() && quint8(m_buffer[start]) == 0xAA)
            ++start;
        if (start > 6) {
            Note(notes, QStringLiteral("DIGI filler too long, %1 bytes dropped").arg(m_buffer.size()));
            m_buffer.clear();
            break;
        }
        const qsizetype rest = m_buffer.size() - start;
        if (rest == 0)
            break; // only filler so far
        const char type = m_buffer[start];
        if (type == 3 || type == 4) {
            if (rest < 3)
                break;
            // The quint8 casts keep bytes from 0x80 up from turning negative: 0x2C 0x01 gives 300.
            const int length = quint8(m_buffer[start + 1]) | (quint8(m_buffer[start + 2]) << 8);
            if (length > MaxPayload) {
                Note(notes, QStringLiteral("DIGI frame length %1 too long, %2 bytes dropped")
                                .arg(length).arg(m_buffer.size()));
                m_buffer.clear();
                break;
            }
            // The 7 is type, two length bytes and the four-byte tail: length 5 gives 12, with the
            // tail at start + 8.
            const qsizetype size = qsizetype(length) + 7;
            if (rest < size)
                break; // the rest of the frame is still on its way
            if (m_buffer.mid(start + size - 4, 4) != QByteArrayView(kSend)) {
                Note(notes, QStringLiteral("DIGI frame without its tail, %1 bytes dropped").arg(m_buffer.size()));
                m_buffer.clear();
                break;
            }
            frames.push_back({type, m_buffer.mid(start + 3, length)});
            m_buffer.remove(0, start + size);
            continue;
        }
        // Only "A" or "AC" waits here; other short bytes fall through and are dropped.
        if (start == 0 && rest < 3 && QByteArrayView(kAck).startsWith(m_buffer))
            break; // a bare reply's first bytes
        if (start == 0 && m_buffer.startsWith(kAck)) {
            const qsizetype tail = m_buffer.indexOf(kSend, 3);
            if (tail < 0) {
                if (m_buffer.size() > MaxBareReply) {
                    Note(notes, QStringLiteral("DIGI reply without tail, %1 bytes dropped").arg(m_buffer.size()));
                    m_buffer.clear();
                }
                break;
            }
            // The payload keeps its "ACK" but loses the tail: "ACK12Send" yields "ACK12" and
            // removes nine bytes.
            frames.push_back({4, m_buffer.left(tail)});
            m_buffer.remove(0, tail + 4);
            continue;
        }
        Note(notes, QStringLiteral("DIGI bytes that form no frame, %1 bytes dropped").arg(m_buffer.size()));
        m_buffer.clear();
    }
    return frames;
}
