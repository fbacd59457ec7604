/*
 * Sends one message to a local viewer over a Unix socket and reads one reply, with a new
 * connection for each call. SendText packs the text with FromText, CallPipe connects, writes the
 * Bytes() form and collects the answer, and FromBytes unpacks it. On the wire a message is three
 * little-endian 32-bit numbers (Size, Kind, Count) followed by the data. The waits are bounded, so
 * a missing or slow viewer costs the caller only a short delay.
 */
#include "uPipes.h"
#include "UnixSocketAddress.h"

#include "Clock.h"
#include "RuntimeFolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int PipeWaitMs = 10;
// One budget for sending and receiving together, not for each step.
constexpr int ExchangeTimeoutMs = 500;

void putInt(QByteArray &b, int32_t v)
{
    char raw[4];
    qToLittleEndian<int32_t>(v, raw);
    b.append(raw, 4);
}

// The caller must have checked that four bytes exist from at onward.
int32_t getInt(const QByteArray &b, int at) { return qFromLittleEndian<int32_t>(b.constData() + at); }

// Cuts UTF-8 text to at most max bytes without splitting a character.
QByteArray cutUtf8(QByteArray text, int max)
{
    if (text.size() <= max)
        return text;
    int end = max;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the character's
    // start. For "abcé" (5 bytes) and max 4, text[4] is such a byte, end becomes 3, and "abc"
    // remains.
    while (end > 0 && (uchar(text[end]) & 0xC0) == 0x80)
        --end;
    text.truncate(end);
    return text;
}

int remainingMs(const QElapsedTimer &t, int limit) { return int(std::max<qint64>(0, limit - t.elapsed())); }
} // namespace

TPipeMessage TPipeMessage::FromText(const QString &Text)
{
    TPipeMessage m;
    m.Kind = KindText;
    m.Data = cutUtf8(Text.toUtf8(), TextSize - 1);
    m.Count = int32_t(m.Data.size());
    // Size covers the header as well as the data; CallPipe uses the same number in a reply to know
    // when it is complete.
    m.Size = m.Count + HeaderSize;
    return m;
}

QByteArray TPipeMessage::Bytes() const
{
    QByteArray b;
    b.reserve(HeaderSize + int(Data.size()));
    putInt(b, Size);
    putInt(b, Kind);
    putInt(b, Count);
    b += Data;
    return b;
}

TPipeMessage TPipeMessage::FromBytes(const QByteArray &Bytes)
{
    TPipeMessage m;
    if (Bytes.size() < HeaderSize) {
        m.Size = 0;
        m.Kind = 0;
        return m;
    }
    m.Size = getInt(Bytes, 0);
    m.Kind = getInt(Bytes, 4);
    const int32_t count = getInt(Bytes, 8);
    const int available = std::min<int>(int(Bytes.size()) - HeaderSize, TextSize - 1);
    // The count comes from the other side, so it is held to what arrived: a negative one becomes
    // 0, and 100 with only 20 data bytes present becomes 20.
    m.Count = std::clamp<int32_t>(count, 0, available);
    m.Data = Bytes.mid(HeaderSize, m.Count);
    return m;
}

TPipeClient::TPipeClient(const QString &Server, const QString &PipeName)
    : m_server(Server.isEmpty() ? QStringLiteral(".") : Server), m_pipeName(PipeName)
{
    m_pipePath = QStringLiteral("\\\\%1\\pipe\\%2").arg(m_server, m_pipeName);
}

QString TPipeClient::SocketPath() const
{
    // Only the local server "." maps to a socket; for any other server the empty path makes
    // CallPipe fail at once.
    if (m_server != QLatin1String("."))
        return QString();
    const QString folder = RuntimeFolder::path();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_pipeName;
}

QString TPipeClient::SendText(const QString &Text)
{
    TPipeMessage reply;
    int replySize = 0;
    // An empty result can mean a failed call or an empty reply; callers who must tell them apart
    // need CallPipe.
    if (!CallPipe(TPipeMessage::FromText(Text), reply, replySize))
        return QString();
    return QString::fromUtf8(reply.Data);
}

bool TPipeClient::CallPipe(const TPipeMessage &Message, TPipeMessage &Reply, int &ReplySize)
{
    ReplySize = 0;
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    sockaddr_un addr;
    if (!MakeUnixSocketAddress(path, addr))
        return false;

    // Non-blocking, so that a full backlog shows up as EAGAIN in the connect loop below instead of
    // stalling the caller.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Closes the socket on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // The pipe is busy while the viewer's backlog is full: wait for it a little, never longer.
    QElapsedTimer waited;
    waited.start();
    const int waitLimit = Clock::ms(PipeWaitMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0)
            break;
        if (errno != EAGAIN && errno != EINTR)
            return false; // no viewer
        if (waited.elapsed() >= waitLimit)
            return false;
        QThread::usleep(500);
    }

    QElapsedTimer exchange;
    exchange.start();
    const int limit = Clock::ms(ExchangeTimeoutMs);
    const QByteArray out = Message.Bytes();
    qsizetype sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a connection closed by the viewer into an error return; otherwise
        // SIGPIPE would by default end the program. A send may take only part of the data, hence
        // the running offset.
        const ssize_t n = ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pf{fd, POLLOUT, 0};
        if (::poll(&pf, 1, remainingMs(exchange, limit)) <= 0)
            return false;
    }

    QByteArray in;
    char buffer[TPipeMessage::MessageSize];
    while (in.size() < TPipeMessage::MessageSize) {
        if (in.size() >= 4) {
            const int32_t size = getInt(in, 0);
            // The reply's own Size ends the reading, so the viewer need not close the connection.
            // A Size smaller than the header is not used; reading then goes on until close, a full
            // message or the timeout.
            if (size >= TPipeMessage::HeaderSize && in.size() >= size)
                break;
        }
        // Asks for no more than is still missing to MessageSize, which also keeps the read within
        // buffer.
        const ssize_t n = ::recv(fd, buffer, size_t(TPipeMessage::MessageSize - in.size()), 0);
        if (n > 0) {
            in.append(buffer, int(n));
            continue;
        }
        if (n == 0)
            break; // the viewer closed: its reply is what came
        if (errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pf{fd, POLLIN, 0};
        const int left = remainingMs(exchange, limit);
        if (left <= 0 || ::poll(&pf, 1, left) <= 0)
            return false;
    }
    // May be 0 when the viewer closed without answering; the call still succeeds, and FromBytes
    // gives a message with Size and Kind 0.
    ReplySize = int(in.size());
    Reply = TPipeMessage::FromBytes(in);
    return true;
}
