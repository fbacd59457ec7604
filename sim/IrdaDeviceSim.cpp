/*
 * Plays one IrDA device behind a Unix stream socket with a single thread that polls three things:
 * the listening socket, a wake pipe and the open session, if there is one. An accepted connection
 * starts with one request byte, which leads to a one-shot answer or turns the connection into the
 * session. Other threads don't write to the session themselves; they queue output or a drop
 * request under the mutex and write a byte to the pipe to wake the loop. The mutex also guards the
 * logs, the IAS table and the handler, while the session descriptor and the switches are atomics.
 * start() must succeed before anything is served, and stop() joins the thread before it closes the
 * descriptors.
 */
#include "IrdaDeviceSim.h"

#include "UnixSocketAddress.h"
#include <chrono>

#include "WIrCOMMSocket.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    // send() may take only part of the buffer, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE could
    // end the whole process.
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
    }
    return true;
}

// Reads exactly n bytes within the time limit.
bool readExact(int fd, qsizetype n, QByteArray &out, int limitMs = 2000)
{
    // Bytes already in out count towards n, so callers pass an empty array. With n = 0 the loop
    // doesn't run and the read succeeds, which is how a zero-length name gets through.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, limitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[512];
        // Asks for no more than is still missing, so the bytes of the next field stay in the
        // socket for the next call.
        const ssize_t got = ::recv(fd, buf, size_t(std::min<qsizetype>(qsizetype(sizeof buf), n - out.size())), 0);
        if (got <= 0)
            return false;
        out.append(buf, got);
    }
    return true;
}

} // namespace

IrdaDeviceSim::IrdaDeviceSim(const QString &folder, const QString &name, quint32 id)
    : m_path(folder + QLatin1Char('/') + name), m_id(id)
{
}

IrdaDeviceSim::~IrdaDeviceSim() { stop(); }

QByteArray IrdaDeviceSim::integerAnswer(quint32 value)
{
    // A tag byte, then the value with its low byte first: 2 becomes the tag followed by 02 00 00
    // 00.
    QByteArray a(5, '\0');
    a[0] = IrDA::Wire::IasInteger;
    qToLittleEndian<quint32>(value, a.data() + 1);
    return a;
}

QByteArray IrdaDeviceSim::octetsAnswer(const QByteArray &octets)
{
    QByteArray a(1, IrDA::Wire::IasOctets);
    // The length takes two bytes, low byte first, so 300 octets give 2C 01. Session packets carry
    // theirs high byte first.
    a.append(char(octets.size() & 0xFF));
    a.append(char((octets.size() >> 8) & 0xFF));
    a.append(octets);
    return a;
}

QByteArray IrdaDeviceSim::stringAnswer(const QByteArray &text, quint8 charSet)
{
    QByteArray a(1, IrDA::Wire::IasUserString);
    a.append(char(charSet));
    // The length is a single byte, so the text may have at most 255 bytes.
    a.append(char(text.size()));
    a.append(text);
    return a;
}

void IrdaDeviceSim::setIas(const QByteArray &className, const QByteArray &attribute, const QByteArray &answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ias[{className, attribute}] = answer;
}

void IrdaDeviceSim::offerIrLpt() { setIas("IrLPT", "IrDA:IrLMP:LsapSel", integerAnswer(2)); }

void IrdaDeviceSim::offerIrComm(quint8 serviceType)
{
    // Parameter list: service type (id 0), then a port type parameter (id 1).
    QByteArray params;
    // Each parameter is id, length, value: service type 4 gives 00 01 04, and the port type adds
    // 01 01 02.
    params.append(char(0)).append(char(1)).append(char(serviceType));
    params.append(char(1)).append(char(1)).append(char(0x02));
    setIas("IrDA:IrCOMM", "Parameters", octetsAnswer(params));
    setIas("IrDA:IrCOMM", "IrDA:TinyTP:LsapSel", integerAnswer(3));
}

void IrdaDeviceSim::setHints(quint8 hints1, quint8 hints2, quint8 charSet)
{
    m_hints1 = hints1;
    m_hints2 = hints2;
    m_charSet = charSet;
}

void IrdaDeviceSim::setPacketHandler(PacketHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

bool IrdaDeviceSim::start()
{
    sockaddr_un addr;
    if (!MakeUnixSocketAddress(m_path, addr))
        return false;
    ::unlink(addr.sun_path);
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    // bind() fails when the path already exists, hence the unlink before it. The backlog lets
    // callers connect while the thread is busy with another request.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(m_listenFd, 32) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Cleared before the thread exists; after an earlier stop() the new loop would otherwise end
    // at once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

// Does nothing when no thread is running, so the destructor may follow an explicit stop(). It must
// not be called from the packet handler, because that runs on the thread being joined.
void IrdaDeviceSim::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    const char c = 's';
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    // The loop polls these descriptors, so they are closed only after it has ended. From here on
    // m_silentFds has no other user and needs no lock.
    m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    if (m_sessionFd >= 0)
        ::close(m_sessionFd.exchange(-1));
    for (int fd : m_silentFds)
        ::close(fd);
    m_silentFds.clear();
    ::unlink(QFile::encodeName(m_path).constData());
}

void IrdaDeviceSim::sendPacket(const QByteArray &payload) { sendRaw(IrDA::Wire::packet(payload)); }

void IrdaDeviceSim::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outgoing.append(bytes);
    }
    const char c = 'w';
    // The result can be ignored: the pipe is non-blocking, and when it is full a wake-up is
    // already waiting.
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
}

void IrdaDeviceSim::dropSession()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropRequested = true;
    }
    const char c = 'd';
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
}

QString IrdaDeviceSim::sessionService() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_service;
}

std::vector<QByteArray> IrdaDeviceSim::packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

QStringList IrdaDeviceSim::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

QStringList IrdaDeviceSim::errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

void IrdaDeviceSim::clearPackets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
}

// Takes the mutex itself, so it must not be called with the lock held.
void IrdaDeviceSim::fail(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors << text;
}

void IrdaDeviceSim::run()
{
    while (!m_stop) {
        pollfd fds[3] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}, {m_sessionFd.load(), POLLIN, 0}};
        const nfds_t count = m_sessionFd >= 0 ? 3 : 2;
        if (::poll(fds, count, 1000) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            // The read end is non-blocking, so this ends once the pipe is empty. Draining comes
            // before the queue is taken: a request queued later writes a new byte and wakes the
            // next poll.
            while (::read(m_wakePipe[0], buf, sizeof buf) > 0) {
            }
        }
        if (m_stop)
            break;
        QByteArray out;
        bool drop = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taken under the lock but sent after it is released, so a slow peer doesn't hold up
            // other threads. Bytes queued while no session is open are discarded here.
            out.swap(m_outgoing);
            drop = m_dropRequested;
            m_dropRequested = false;
        }
        if (!out.isEmpty() && m_sessionFd >= 0)
            writeAll(m_sessionFd, out);
        // Output taken in the same round has been written by now, so it goes out before the close.
        // The exchange makes sessionOpen() false before the descriptor is released.
        if (drop && m_sessionFd >= 0)
            ::close(m_sessionFd.exchange(-1));
        // The session is checked again because the drop above may just have closed it. New
        // connections are accepted after this, so old poll results aren't applied to a new
        // session.
        if (count == 3 && m_sessionFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            readSession();
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                serveRequest(fd);
        }
    }
}

void IrdaDeviceSim::serveRequest(int fd)
{
    QByteArray head;
    if (!readExact(fd, 1, head)) {
        ::close(fd);
        return;
    }
    const char kind = head[0];
    // Sleeps on the device's own thread, so the session and other callers wait as well.
    if (const int delay = m_answerDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Only the request byte has been read, so the log entry can't name the class or attribute.
    if (m_silent && kind == IrDA::Wire::Query) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests << QStringLiteral("silent %1").arg(QLatin1Char(kind));
        m_silentFds.push_back(fd); // held open without an answer until the device stops
        return;
    }
    if (kind == IrDA::Wire::Enumerate) {
        // Seven bytes: the id with its low byte first (0x01020304 goes out as 04 03 02 01), two
        // hint bytes and the character set.
        QByteArray reply(4, '\0');
        qToLittleEndian<quint32>(m_id, reply.data());
        reply.append(char(m_hints1)).append(char(m_hints2)).append(char(m_charSet));
        writeAll(fd, reply);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests << QStringLiteral("E");
        }
        ::close(fd);
        return;
    }
    if (kind == IrDA::Wire::Query) {
        QByteArray len, cls, attrLen, attr;
        // The quint8 casts keep lengths above 127 from turning negative where char is signed.
        if (!readExact(fd, 1, len) || !readExact(fd, quint8(len[0]), cls) || !readExact(fd, 1, attrLen) ||
            !readExact(fd, quint8(attrLen[0]), attr)) {
            fail(QStringLiteral("malformed IAS query"));
            ::close(fd);
            return;
        }
        QByteArray answer(1, IrDA::Wire::IasMissing);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Logged before the answer goes out, so a caller that has its answer also finds the
            // query in requests().
            m_requests << QStringLiteral("Q %1 %2").arg(QString::fromLatin1(cls), QString::fromLatin1(attr));
            auto it = m_ias.find({cls, attr});
            if (it != m_ias.end())
                answer = it->second;
        }
        writeAll(fd, answer);
        ::close(fd);
        return;
    }
    if (kind == IrDA::Wire::Connect) {
        QByteArray len, service;
        if (!readExact(fd, 1, len) || !readExact(fd, quint8(len[0]), service)) {
            fail(QStringLiteral("malformed connect request"));
            ::close(fd);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests << QStringLiteral("C %1").arg(QString::fromLatin1(service));
        }
        // One session at a time: a second connect gets the same zero byte as a refused one.
        if (m_refuse || m_sessionFd >= 0) {
            writeAll(fd, QByteArray(1, '\0'));
            ::close(fd);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_service = QString::fromLatin1(service);
            // Drops a partial packet left by an earlier session, which would shift the framing of
            // this one.
            m_sessionIn.clear();
        }
        writeAll(fd, QByteArray(1, '\1'));
        // The descriptor now belongs to the session and stays open past this call.
        m_sessionFd = fd;
        return;
    }
    fail(QStringLiteral("unknown request byte %1").arg(int(quint8(kind))));
    ::close(fd);
}

void IrdaDeviceSim::readSession()
{
    char buf[4096];
    const ssize_t n = ::recv(m_sessionFd, buf, sizeof buf, 0);
    if (n <= 0) {
        ::close(m_sessionFd.exchange(-1));
        return;
    }
    std::vector<QByteArray> replies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionIn.append(buf, n);
        // One read may hold several packets or part of one; an incomplete tail waits for the next
        // read. Length bytes 01 02 mean 258, so 260 bytes must be there before the packet is cut
        // out.
        while (m_sessionIn.size() >= 2) {
            const int len = (quint8(m_sessionIn[0]) << 8) | quint8(m_sessionIn[1]);
            if (m_sessionIn.size() < 2 + len)
                break;
            const QByteArray packet = m_sessionIn.mid(2, len);
            m_sessionIn.remove(0, 2 + len);
            if (packet.isEmpty()) {
                // Appended directly, since fail() would lock the mutex already held here.
                m_errors << QStringLiteral("empty session packet");
                continue;
            }
            m_packets.push_back(packet);
            // The handler runs with the mutex held, so it must not call members that lock it, such
            // as sendPacket() or packets(); it returns its replies instead.
            if (m_handler)
                for (const QByteArray &r : m_handler(packet))
                    replies.push_back(r);
        }
    }
    QByteArray out;
    for (const QByteArray &r : replies)
        out.append(IrDA::Wire::packet(r));
    if (!out.isEmpty())
        writeAll(m_sessionFd, out);
}
