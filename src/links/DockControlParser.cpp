/*
 * Cuts the dock's control byte stream into events, replies and dropped stretches, whatever way the
 * bytes were split between calls. Feed appends the new bytes to a carry-over buffer, walks it from
 * the front and leaves just the unfinished tail there for the next call. Expect has to run before
 * the Feed that sees the reply, because its lengths decide where an ACK payload ends. One Expect
 * covers one reply: a matched, wrong-length or negative reply clears the flag, and so does Idle.
 */
#include "DockControlParser.h"

#include <algorithm>

namespace {
const char *const kTokens[] = {"EVT", "ACK", "NAK"};

bool StartsWith(const QByteArray &b, qsizetype pos, const char *token)
{
    return b.size() - pos >= 3 && b[pos] == token[0] && b[pos + 1] == token[1] && b[pos + 2] == token[2];
}

// The bytes from pos to the end are a cut-off beginning of a token ("A", "AC", "EV", ...).
bool IsTokenPrefix(const QByteArray &b, qsizetype pos)
{
    const qsizetype rest = b.size() - pos;
    if (rest <= 0 || rest >= 3)
        return false;
    // With one or two bytes left, the comparison stays inside the three-letter token.
    for (const char *t : kTokens) {
        if (std::equal(b.begin() + pos, b.end(), t))
            return true;
    }
    return false;
}

bool StartsItem(const QByteArray &b, qsizetype pos)
{
    // The end of the bytes counts as a valid boundary, so a payload that fills the buffer exactly
    // is accepted at once.
    if (pos >= b.size())
        return true;
    for (const char *t : kTokens) {
        if (StartsWith(b, pos, t))
            return true;
    }
    return IsTokenPrefix(b, pos);
}

qsizetype NextToken(const QByteArray &b, qsizetype from)
{
    qsizetype best = -1;
    for (const char *t : kTokens) {
        const qsizetype at = b.indexOf(t, from);
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    return best;
}
} // namespace

int TReplyLength::Maximum() const
{
    // Feed handles the any-length case before it asks for the maximum, so the 0 for an empty list
    // is not used as a limit there.
    return Lengths.isEmpty() ? 0 : *std::max_element(Lengths.begin(), Lengths.end());
}

void TDockControlParser::Expect(const TReplyLength &reply)
{
    m_expecting = true;
    m_reply = reply;
    // Longest first, because Feed takes the first length that fits. With lengths 2 and 5 and five
    // payload bytes at hand, 5 is tried before 2.
    std::sort(m_reply.Lengths.begin(), m_reply.Lengths.end(), std::greater<int>());
}

void TDockControlParser::Idle()
{
    // Feed leaves the buffer starting at the unfinished item, so its first byte is enough to tell
    // a cut-off reply from a cut-off event.
    m_expecting = false;
    // A reply cut off in the middle goes; an event cut off in the middle is still completed.
    if (m_buffer.startsWith('A'))
        m_buffer.clear();
}

int TDockControlParser::EventArgLength(char code, const char *args, qsizetype available)
{
    switch (code) {
    case '3': case '7': case 'B': case 'D':
        return available >= 1 ? 1 : -1;
    case '9': case 'E':
        return available >= 2 ? 2 : -1;
    case '8': {
        // A length byte, then that many bytes of dock debug text.
        if (available < 1)
            return -1;
        // Unsigned, so that a length byte of 0x80 or more does not turn negative; the largest
        // result is 256, the length byte included.
        const int n = quint8(args[0]);
        return available >= 1 + n ? 1 + n : -1;
    }
    default:
        // Other codes carry no arguments, so the byte after the code is already parsed as the next
        // item.
        return 0;
    }
}

std::vector<TDockControlParser::Item> TDockControlParser::Feed(const QByteArray &data)
{
    std::vector<Item> items;
    const qsizetype carried = m_buffer.size();
    m_buffer += data;
    const QByteArray &b = m_buffer;
    qsizetype pos = 0;
    // Turns a buffer index into an index in this call's data. With "EV" carried over and "T3x"
    // arriving, the argument x is at buffer index 4 and at offset 2.
    auto offsetOf = [carried](qsizetype at) { return at - carried; };

    while (pos < b.size()) {
        const qsizetype rest = b.size() - pos;
        if (StartsWith(b, pos, "EVT")) {
            if (rest < 4)
                break;
            const char code = b[pos + 3];
            const int argLength = EventArgLength(code, b.constData() + pos + 4, rest - 4);
            if (argLength < 0)
                break;
            items.push_back({ItemKind::Event, code, b.mid(pos + 4, argLength), offsetOf(pos + 4), {}});
            pos += 4 + argLength;
            continue;
        }
        if (StartsWith(b, pos, "NAK")) {
            items.push_back({ItemKind::Nak, 0, {}, offsetOf(pos), {}});
            m_expecting = false;
            pos += 3;
            continue;
        }
        if (StartsWith(b, pos, "ACK")) {
            if (!m_expecting) {
                // The reply of a command no longer waited for: its length is unknown, so the rest goes.
                items.push_back({ItemKind::StrayAck, 0, b.mid(pos + 3), offsetOf(pos + 3),
                                 QStringLiteral("reply with no command pending dropped (%1 bytes)").arg(rest)});
                pos = b.size();
                continue;
            }
            const qsizetype available = rest - 3;
            if (m_reply.IsAny()) {
                items.push_back({ItemKind::Ack, 0, b.mid(pos + 3), offsetOf(pos + 3), {}});
                m_expecting = false;
                pos = b.size();
                continue;
            }
            int taken = -1;
            for (int length : m_reply.Lengths) {
                if (available >= length && StartsItem(b, pos + 3 + length)) {
                    taken = length;
                    break;
                }
            }
            if (taken >= 0) {
                items.push_back({ItemKind::Ack, 0, b.mid(pos + 3, taken), offsetOf(pos + 3), {}});
                m_expecting = false;
                pos += 3 + taken;
                continue;
            }
            // More bytes than the maximum are present past this check, since exactly the maximum
            // would have matched at the end of the buffer. No item boundary is known then, so
            // everything left goes.
            if (available < m_reply.Maximum())
                break; // the rest of the payload is still on its way
            items.push_back({ItemKind::BadReply, 0, b.mid(pos + 3), offsetOf(pos + 3),
                             QStringLiteral("reply of wrong length dropped (%1 payload bytes)").arg(available)});
            m_expecting = false;
            pos = b.size();
            continue;
        }
        if (IsTokenPrefix(b, pos))
            break;
        // Bytes that start no item: skip to the next token, keeping a cut-off token at the end.
        qsizetype next = NextToken(b, pos + 1);
        if (next < 0) {
            next = b.size();
            // Just the last two bytes can be a cut-off token. For "xxAC" the scan stops at index
            // 2: "xx" is dropped and "AC" waits. Starting no earlier than pos + 1 guarantees
            // progress.
            for (qsizetype k = std::max(pos + 1, b.size() - 2); k < b.size(); ++k) {
                if (IsTokenPrefix(b, k)) {
                    next = k;
                    break;
                }
            }
        }
        items.push_back({ItemKind::Dropped, 0, b.mid(pos, next - pos), offsetOf(pos),
                         QStringLiteral("unexpected control bytes dropped (%1 bytes)").arg(next - pos)});
        pos = next;
    }
    m_buffer.remove(0, pos);
    if (m_buffer.size() > MaxBuffered) {
        // Here pos still counts from the buffer as it was before the removal, which is what
        // offsetOf needs.
        items.push_back({ItemKind::Dropped, 0, m_buffer, offsetOf(pos),
                         QStringLiteral("incomplete control item too long, dropped (%1 bytes)").arg(m_buffer.size())});
        m_buffer.clear();
    }
    return items;
}
