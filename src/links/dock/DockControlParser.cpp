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
    for (const char *t : kTokens) {
        if (std::equal(b.begin() + pos, b.end(), t))
            return true;
    }
    return false;
}

bool StartsItem(const QByteArray &b, qsizetype pos)
{
    if (pos >= b.size())
        return true;
    for (const char *t : kTokens) {
        if (StartsWith(b, pos, t))
            return true;
    }
    return IsTokenPrefix(b, pos);
}

// The nearest token from `from` on, in one pass: a pass per token ran on to the next of each of the
// others, to the end of the bytes when one was absent, and did so once per item (a stream of many
// short items cost the square of its length).
qsizetype NextToken(const QByteArray &b, qsizetype from, qint64 &scanned)
{
    const char *p = b.constData();
    const qsizetype last = b.size() - 3;
    qsizetype at = std::max<qsizetype>(from, 0);
    for (; at <= last; ++at) {
        const char c = p[at];
        if ((c == 'E' && p[at + 1] == 'V' && p[at + 2] == 'T') || (c == 'A' && p[at + 1] == 'C' && p[at + 2] == 'K') ||
            (c == 'N' && p[at + 1] == 'A' && p[at + 2] == 'K'))
            break;
    }
    const qsizetype end = std::min(at, b.size());
    scanned += std::max<qsizetype>(0, end - from);
    return at <= last ? at : -1;
}

// Where the bytes that start no item after pos end: at the next token, or at a cut-off token at the
// end (unless the bytes end a whole message), else at the end.
qsizetype SkipToNextItem(const QByteArray &b, qsizetype pos, bool closed, qint64 &scanned)
{
    const qsizetype next = NextToken(b, pos + 1, scanned);
    if (next >= 0)
        return next;
    for (qsizetype k = std::max(pos + 1, b.size() - 2); k < b.size() && !closed; ++k) {
        if (IsTokenPrefix(b, k))
            return k;
    }
    return b.size();
}
} // namespace

int TReplyLength::Maximum() const
{
    return Lengths.isEmpty() ? 0 : *std::max_element(Lengths.begin(), Lengths.end());
}

void TDockControlParser::Expect(const TReplyLength &reply)
{
    m_expecting = true;
    m_reply = reply;
    std::sort(m_reply.Lengths.begin(), m_reply.Lengths.end(), std::greater<int>());
}

void TDockControlParser::Idle()
{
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
        const int n = quint8(args[0]);
        return available >= 1 + n ? 1 + n : -1;
    }
    default:
        return 0;
    }
}

std::vector<TDockControlParser::Item> TDockControlParser::Feed(const QByteArray &data, TPacketEnd end)
{
    std::vector<Item> items;
    const qsizetype carried = m_buffer.size();
    m_buffer += data;
    const QByteArray &b = m_buffer;
    const bool closed = end == TPacketEnd::Closed;
    qsizetype pos = 0;
    auto offsetOf = [carried](qsizetype at) { return at - carried; };
    // A reply that cannot be the one expected: its bytes up to the end go with it.
    auto badReply = [&](qsizetype at, const char *why) {
        const qsizetype available = b.size() - at - 3;
        items.push_back({ItemKind::BadReply, 0, b.mid(at + 3), offsetOf(at + 3), why, available});
        m_expecting = false;
        return b.size();
    };

    while (pos < b.size()) {
        const qsizetype rest = b.size() - pos;
        if (m_inTail && !StartsItem(b, pos)) {
            // The rest of a reply whose first bytes were all the command reads.
            pos = SkipToNextItem(b, pos, closed, m_scanned);
            continue;
        }
        if (rest >= 3)
            m_inTail = false;
        if (StartsWith(b, pos, "EVT")) {
            if (rest < 4)
                break;
            const char code = b[pos + 3];
            const int argLength = m_argLength(code, b.constData() + pos + 4, rest - 4);
            if (argLength < 0)
                break;
            items.push_back({ItemKind::Event, code, b.mid(pos + 4, argLength), offsetOf(pos + 4)});
            pos += 4 + argLength;
            continue;
        }
        if (StartsWith(b, pos, "NAK")) {
            items.push_back({ItemKind::Nak, 0, {}, offsetOf(pos)});
            m_expecting = false;
            pos += 3;
            continue;
        }
        if (StartsWith(b, pos, "ACK")) {
            if (!m_expecting) {
                // The reply of a command no longer waited for: its length is unknown, so it runs
                // to the next item, and an event after it is still raised.
                qsizetype next = NextToken(b, pos + 3, m_scanned);
                if (next < 0)
                    next = b.size();
                items.push_back({ItemKind::StrayAck, 0, b.mid(pos + 3, next - pos - 3), offsetOf(pos + 3),
                                 "reply with no command pending dropped (%1 bytes)", next - pos});
                pos = next;
                continue;
            }
            const qsizetype available = rest - 3;
            if (m_reply.IsAny()) {
                if (end == TPacketEnd::Open)
                    break; // the transfer that carries the reply goes on
                items.push_back({ItemKind::Ack, 0, b.mid(pos + 3), offsetOf(pos + 3)});
                m_expecting = false;
                pos = b.size();
                continue;
            }
            if (m_reply.IsAtLeast()) {
                if (available >= m_reply.Minimum) {
                    items.push_back({ItemKind::Ack, 0, b.mid(pos + 3, m_reply.Minimum), offsetOf(pos + 3)});
                    m_expecting = false;
                    m_inTail = true;
                    pos += 3 + m_reply.Minimum;
                    continue;
                }
                if (!closed)
                    break; // the rest of the payload is still on its way
                pos = badReply(pos, "reply too short dropped (%1 payload bytes)");
                continue;
            }
            int taken = -1;
            bool undecided = false;
            for (int length : m_reply.Lengths) {
                if (available < length)
                    continue;
                const qsizetype after = pos + 3 + length;
                if (after == b.size()) {
                    // The bytes end here: a shorter length is taken only when the message ends too.
                    if (closed || length == m_reply.Maximum()) {
                        taken = length;
                        break;
                    }
                    undecided = true;
                    continue;
                }
                if (b.size() - after >= 3 && StartsItem(b, after)) {
                    taken = length;
                    break;
                }
                if (!closed && IsTokenPrefix(b, after))
                    undecided = true;
            }
            if (taken >= 0) {
                items.push_back({ItemKind::Ack, 0, b.mid(pos + 3, taken), offsetOf(pos + 3)});
                m_expecting = false;
                pos += 3 + taken;
                continue;
            }
            if (!closed && (undecided || available < m_reply.Maximum()))
                break; // the rest of the payload is still on its way
            pos = badReply(pos, "reply of wrong length dropped (%1 payload bytes)");
            continue;
        }
        if (IsTokenPrefix(b, pos) && !closed)
            break;
        // Bytes that start no item: skip to the next token, keeping a cut-off token at the end.
        const qsizetype next = SkipToNextItem(b, pos, closed, m_scanned);
        items.push_back({ItemKind::Dropped, 0, {}, offsetOf(pos), "unexpected control bytes dropped (%1 bytes)", next - pos});
        pos = next;
    }
    // All taken (the usual case, and every piece of a flood): no copy of what is left.
    if (pos >= m_buffer.size())
        m_buffer.clear();
    else
        m_buffer.remove(0, pos);
    if (m_buffer.size() > MaxBuffered) {
        items.push_back({ItemKind::Dropped, 0, {}, offsetOf(pos), "incomplete control item too long, dropped (%1 bytes)",
                         m_buffer.size()});
        m_buffer.clear();
    }
    return items;
}

std::optional<TDockControlParser::Item> TDockControlParser::Settle()
{
    if (!ReplyStarted())
        return std::nullopt;
    const qsizetype available = m_buffer.size() - 3;
    int taken = -1;
    if (m_reply.IsAny())
        taken = int(available);
    else if (m_reply.IsAtLeast())
        taken = available >= m_reply.Minimum ? m_reply.Minimum : -1;
    else if (m_reply.Lengths.contains(int(available)))
        taken = int(available);
    if (taken < 0)
        return std::nullopt;
    Item item{ItemKind::Ack, 0, m_buffer.mid(3, taken), 3};
    m_buffer.remove(0, 3 + taken);
    m_expecting = false;
    return item;
}
