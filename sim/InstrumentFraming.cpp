/*
 * Builds and parses the byte-stuffed frames of the direct link and cuts them into IrDA packets.
 * The reader keeps its state between calls to feed(), so a frame may arrive in pieces of any size,
 * and after an error it carries on with the bytes that follow.
 */
#include "InstrumentFraming.h"

namespace {
constexpr char kStart = char(0xE6);
constexpr char kEnd = char(0xE7);
constexpr char kEscape = char(0xE8);
} // namespace

// For example 41 E7 42 becomes E6 41 E8 C7 42 E7.
QByteArray InstrumentFrameReader::frame(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size() + 8);
    out += kStart;
    for (char c : message) {
        if (c == kStart || c == kEnd || c == kEscape) {
            out += kEscape;
            out += char(c ^ 0x20);
        } else {
            out += c;
        }
    }
    out += kEnd;
    return out;
}

QList<QByteArray> InstrumentFrameReader::feed(const QByteArray &bytes)
{
    QList<QByteArray> messages;
    for (char c : bytes) {
        if (!m_inFrame) {
            if (c == kStart) {
                m_inFrame = true;
                m_escape = false;
                m_message.clear();
            } else {
                m_errors.append(QStringLiteral("byte 0x%1 outside a frame").arg(quint8(c), 2, 16, QChar('0')));
            }
            continue;
        }
        // Tested before the control bytes, because the byte after an escape is data whatever its
        // value. An unneeded escape is recorded, yet its byte is kept.
        if (m_escape) {
            const char plain = char(c ^ 0x20);
            if (plain != kStart && plain != kEnd && plain != kEscape)
                m_errors.append(QStringLiteral("escape of a byte that needs none"));
            m_message += plain;
            m_escape = false;
        } else if (c == kEscape) {
            m_escape = true;
        } else if (c == kStart) {
            // The reader stays inside a frame: the new start byte opens the next one.
            m_errors.append(QStringLiteral("frame abandoned by a new start byte"));
            m_message.clear();
        } else if (c == kEnd) {
            m_inFrame = false;
            if (m_message.isEmpty())
                m_errors.append(QStringLiteral("empty frame"));
            else
                messages.append(m_message);
            m_message.clear();
        } else {
            m_message += c;
        }
        // Counts unescaped bytes: 1024 pass, the 1025th drops the frame. The reader then waits for
        // a start byte and records what is left of the dropped frame as bytes outside a frame.
        if (m_message.size() > MaxFrame) {
            m_errors.append(QStringLiteral("frame longer than %1 bytes").arg(MaxFrame));
            m_message.clear();
            m_inFrame = false;
            m_escape = false;
        }
    }
    return messages;
}

QList<QByteArray> instrumentIrPackets(const QByteArray &framed, bool largePackets)
{
    QList<QByteArray> packets;
    // A classic frame of 90 bytes goes out as 40, 40 and 10, each behind its own prefix. An empty
    // input makes no packet in either mode.
    const int chunk = largePackets ? int(framed.size()) : 40;
    for (qsizetype at = 0; at < framed.size(); at += chunk)
        packets.append(QByteArray(1, '\0') + framed.mid(at, chunk));
    return packets;
}
