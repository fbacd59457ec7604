/*
 * Plays a USB device as a folder of Unix sockets: plugIn() publishes the folder and starts a
 * thread, run() serves all its sockets from one poll loop, and unplug() takes everything away.
 * Other threads leave packet traffic to that loop: they change the pipe state under m_mutex and
 * signal an event descriptor, which makes poll() return and the loop rebuild its set. Callbacks
 * run with the mutex released, so they can call methods that lock it.
 */
#include "UsbDeviceFixture.h"
#include "UnixSocketAddress.h"

#include "USB.h"
#include "UsbDeviceFolders.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A longer packet would be cut, as a sequenced-packet socket drops what does not fit into one
// read.
constexpr int MaxPacketRead = 65536;
constexpr int StreamBurst = 64; // packets per turn, so that other pipes are served too

// Returns a non-blocking listening descriptor, or -1. Sequenced packets keep their boundaries, so
// one send on either side is one packet on the other.
int listenOn(const QString &path)
{
    sockaddr_un addr;
    if (!MakeUnixSocketAddress(path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0 || ::listen(fd, 8) < 0) {
        // close() may change errno, so the cause of the failed bind or listen is kept for the
        // caller.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}
} // namespace

QByteArray SimUsbDevice::descriptorSet(const std::vector<Endpoint> &endpoints)
{
    QByteArray d;
    // Four endpoints give 9 + 9 + 28 = 46, stored low byte first as 0x2E 0x00.
    const int total = 9 + 9 + 7 * int(endpoints.size());
    // Configuration: length, type 2, wTotalLength, one interface, value 1, no string, bus powered, 100 mA.
    d += char(9);
    d += char(2);
    d += char(total & 0xFF);
    d += char((total >> 8) & 0xFF);
    d += char(1);
    d += char(1);
    d += char(0);
    d += char(0x80);
    d += char(50);
    // Interface 0: vendor class, bNumEndpoints.
    const char iface[9] = {9, 4, 0, 0, char(endpoints.size()), char(0xFF), 0, 0, 0};
    d.append(iface, 9);
    for (const Endpoint &e : endpoints) {
        // Length 7, type 5, address, bulk transfer, packet size low byte first (64 becomes 0x40
        // 0x00), interval 0.
        const char ep[7] = {7, 5, char(e.address), 2, char(e.maxPacket & 0xFF), char(e.maxPacket >> 8), 0};
        d.append(ep, 7);
    }
    // The result has the fixed size whatever the endpoint count: a longer set is cut, a shorter
    // one padded with zeros.
    d = d.left(UsbDeviceFolders::DescriptorSize);
    d.append(UsbDeviceFolders::DescriptorSize - d.size(), '\0');
    return d;
}

std::vector<SimUsbDevice::Endpoint> SimUsbDevice::dockEndpoints(uint16_t maxPacket)
{
    return {{0x01, maxPacket}, {0x81, maxPacket}, {0x82, maxPacket}, {0x02, maxPacket}};
}

SimUsbDevice::SimUsbDevice(const QString &classGuid, const QString &name, const QByteArray &descriptors)
    : m_classGuid(classGuid), m_name(name), m_descriptors(descriptors)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The walk gets a copy of exactly the fixed size, so a short set cannot make it read past the
    // end. The descriptors file still gets the bytes as given.
    QByteArray walkable = descriptors.left(UsbDeviceFolders::DescriptorSize);
    walkable.append(UsbDeviceFolders::DescriptorSize - walkable.size(), '\0');
    TDescriptorPositions positions;
    WalkUSBDescriptors(reinterpret_cast<const uint8_t *>(walkable.constData()), positions);
    // Endpoints beyond MaxPipes get no pipe: nine endpoints give seven pipes.
    m_pipeCount = std::min<int>(MaxPipes, int(positions.Endpoints.size()));
}

SimUsbDevice::~SimUsbDevice()
{
    unplug();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool SimUsbDevice::plugIn()
{
    if (m_plugged.load())
        return true;
    // After an unplug() from a callback the old thread is still joinable, and assigning a new
    // thread over a joinable one would terminate the program.
    if (m_thread.joinable())
        m_thread.join();
    const QString classFolder = UsbDeviceFolders::classFolder(m_classGuid);
    if (!QDir().mkpath(classFolder))
        return false;
    m_devicePath = classFolder + QLatin1Char('/') + m_name;
    QDir(m_devicePath).removeRecursively(); // a folder left by an earlier run of this device
    // Built under a hidden name and renamed into place, so that a listing never sees half a device.
    const QString building = classFolder + QStringLiteral("/.") + m_name + QStringLiteral(".new");
    QDir(building).removeRecursively();
    if (!QDir().mkpath(building))
        return false;
    QFile file(UsbDeviceFolders::descriptorsPath(building));
    if (!file.open(QIODevice::WriteOnly) || file.write(m_descriptors) != m_descriptors.size())
        return false;
    file.close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int n = 0; n < m_pipeCount; ++n) {
            Pipe &p = m_pipes[size_t(n)];
            // Recorded packets, byte counts, stalls and streams start afresh with each plug-in.
            p = Pipe{};
            // The socket is bound under the hidden folder name. Renaming the folder later does not
            // disturb it, and hosts then reach it by the new path.
            p.listenFd = listenOn(UsbDeviceFolders::pipePath(building, n));
            if (p.listenFd < 0) {
                closeAll();
                QDir(building).removeRecursively();
                return false;
            }
        }
    }
    if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(m_devicePath).constData()) < 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        closeAll();
        QDir(building).removeRecursively();
        return false;
    }
    // Both flags are set before the thread starts: run() would leave at once on an old m_stop, and
    // an unplug() from an early callback must find the device plugged.
    m_stop = false;
    m_plugged = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimUsbDevice::removeFolder()
{
    // Renamed away first: the device leaves the listing at once, before its pipes close.
    const QString gone = UsbDeviceFolders::classFolder(m_classGuid) + QStringLiteral("/.") + m_name + QStringLiteral(".gone");
    // A leftover folder with content would make the rename fail.
    QDir(gone).removeRecursively();
    if (::rename(QFile::encodeName(m_devicePath).constData(), QFile::encodeName(gone).constData()) == 0)
        QDir(gone).removeRecursively();
    else
        QDir(m_devicePath).removeRecursively();
}

void SimUsbDevice::unplug()
{
    // The exchange lets one caller do the teardown. A later call, such as the destructor's after
    // an unplug() from a callback, just joins the thread.
    if (!m_plugged.exchange(false)) {
        if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
            m_thread.join();
        return;
    }
    removeFolder();
    m_stop = true;
    if (std::this_thread::get_id() == m_threadId.load()) {
        // Called from a callback: the loop ends after it; the thread is joined later.
        std::lock_guard<std::mutex> lock(m_mutex);
        closeAll();
        return;
    }
    // poll() waits without a timeout, so without this the join could hang. The sockets are closed
    // after the join, when the loop no longer polls them.
    wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    closeAll();
}

// The caller must hold m_mutex. Recorded packets and byte counts are left alone, so they can still
// be read after unplug().
void SimUsbDevice::closeAll()
{
    for (Pipe &p : m_pipes) {
        if (p.connFd >= 0)
            ::close(p.connFd);
        if (p.listenFd >= 0)
            ::close(p.listenFd);
        p.connFd = -1;
        p.listenFd = -1;
        p.out.clear();
        p.streamPacket.clear();
    }
}

// The event counter keeps its value until read, so a wake sent before poll() starts is not lost,
// and several wakes merge into one turn.
void SimUsbDevice::wake()
{
    if (m_wakeFd >= 0)
        ::eventfd_write(m_wakeFd, 1);
}

// True means queued, not yet delivered. Without a host the packet is refused rather than kept for
// the next one.
bool SimUsbDevice::send(int pipe, const QByteArray &packet)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Pipe &p = m_pipes[size_t(pipe)];
        if (p.connFd < 0)
            return false;
        p.out.push_back(packet);
    }
    // run() asks for writability just when it knows of data, so it must rebuild its poll set to
    // notice the packet.
    wake();
    return true;
}

// Unlike send(), this needs no connected host. The packet outlives a lost connection, so the next
// host on the pipe gets the stream too.
void SimUsbDevice::stream(int pipe, const QByteArray &packet)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pipes[size_t(pipe)].streamPacket = packet;
    }
    wake();
}

// Locks m_mutex itself, so the caller must not hold it. If the connection is already gone it
// returns without notifying, so one lost connection is reported once.
void SimUsbDevice::closeConnection(int pipe, bool notify)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Pipe &p = m_pipes[size_t(pipe)];
        if (p.connFd < 0)
            return;
        ::close(p.connFd);
        p.connFd = -1;
        // The next host must not receive packets meant for this one.
        p.out.clear();
    }
    if (notify)
        if (auto handler = OnHostDisconnected)
            handler(pipe);
}

void SimUsbDevice::dropHostConnection(int pipe)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return;
    // The socket is shut down rather than closed so that the fixture thread, which may be polling
    // it, closes it itself when it sees the hang-up.
    std::lock_guard<std::mutex> lock(m_mutex);
    Pipe &p = m_pipes[size_t(pipe)];
    if (p.connFd >= 0)
        ::shutdown(p.connFd, SHUT_RDWR);
}

// The shutdowns make poll() report a hang-up, upon which run() closes the sockets. The pipe number
// stays valid, and the pipe returns with the next plugIn().
void SimUsbDevice::withdrawPipe(int pipe)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Pipe &p = m_pipes[size_t(pipe)];
    ::unlink(QFile::encodeName(UsbDeviceFolders::pipePath(m_devicePath, pipe)).constData());
    if (p.listenFd >= 0)
        ::shutdown(p.listenFd, SHUT_RDWR);
    if (p.connFd >= 0)
        ::shutdown(p.connFd, SHUT_RDWR);
}

void SimUsbDevice::setStalled(int pipe, bool stalled)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pipes[size_t(pipe)].stalled = stalled;
    }
    wake();
}

bool SimUsbDevice::hostConnected(int pipe) const
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pipes[size_t(pipe)].connFd >= 0;
}

bool SimUsbDevice::hostHasUnread(int pipe) const
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Pipe &p = m_pipes[size_t(pipe)];
    if (!p.out.empty())
        return true;
    // An empty queue is not enough: packets already sent stay in the socket until the host reads
    // them. The kernel's figure matters here only as zero or not.
    int queued = 0;
    return p.connFd >= 0 && ::ioctl(p.connFd, SIOCOUTQ, &queued) == 0 && queued > 0;
}

QList<QByteArray> SimUsbDevice::received(int pipe) const
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pipes[size_t(pipe)].received;
}

QList<QByteArray> SimUsbDevice::takeReceived(int pipe)
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> out;
    // Swapping under the lock puts a packet arriving meanwhile either in this result or in the
    // next, never in both.
    out.swap(m_pipes[size_t(pipe)].received);
    return out;
}

// Counts bytes the socket has accepted, which the host may not have read yet.
qint64 SimUsbDevice::bytesSent(int pipe) const
{
    if (pipe < 0 || pipe >= m_pipeCount)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pipes[size_t(pipe)].sent;
}

void SimUsbDevice::run()
{
    // Stored before any callback can run, so that unplug() can tell it is being called from this
    // thread and must not join it.
    m_threadId.store(std::this_thread::get_id());
    std::vector<char> buffer(MaxPacketRead);
    while (!m_stop.load()) {
        // Every socket is closed only on this thread (or by unplug after it ended), so the
        // descriptors polled here stay valid for the turn.
        std::vector<pollfd> fds;
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        // Positions in fds, or -1 for no socket. With two pipes and a host on pipe 0 alone, fds
        // holds wake, listen 0, connection 0, listen 1, so listenAt is 1, 3 and connAt is 2, -1.
        std::array<int, MaxPipes> listenAt{}, connAt{};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int n = 0; n < m_pipeCount; ++n) {
                const Pipe &p = m_pipes[size_t(n)];
                listenAt[size_t(n)] = connAt[size_t(n)] = -1;
                if (p.listenFd >= 0) {
                    listenAt[size_t(n)] = int(fds.size());
                    fds.push_back(pollfd{p.listenFd, POLLIN, 0});
                }
                if (p.connFd >= 0) {
                    connAt[size_t(n)] = int(fds.size());
                    // An idle socket is nearly always writable, so asking without data would make
                    // the loop spin.
                    const bool writing = !p.out.empty() || !p.streamPacket.isEmpty();
                    // A stalled pipe still notices a hang-up, since poll() reports that unasked.
                    const short reading = p.stalled ? 0 : POLLIN;
                    fds.push_back(pollfd{p.connFd, short(reading | (writing ? POLLOUT : 0)), 0});
                }
            }
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
            break;
        // Reading resets the counter; otherwise poll() would return at once every turn.
        if (fds[0].revents & POLLIN) {
            eventfd_t v;
            ::eventfd_read(m_wakeFd, &v);
        }
        for (int n = 0; n < m_pipeCount && !m_stop.load(); ++n) {
            const int li = listenAt[size_t(n)];
            if (li >= 0 && fds[size_t(li)].revents) {
                if (fds[size_t(li)].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                    // Withdrawn: the pipe is gone for good.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ::close(m_pipes[size_t(n)].listenFd);
                    m_pipes[size_t(n)].listenFd = -1;
                } else {
                    const int fd = ::accept4(fds[size_t(li)].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd >= 0) {
                        // A pipe serves one host. A newcomer replaces the old connection, whose
                        // loss is reported before the new one is announced.
                        closeConnection(n, true);
                        {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_pipes[size_t(n)].connFd = fd;
                        }
                        if (auto handler = OnHostConnected)
                            handler(n);
                        continue; // the new connection is polled from the next turn on
                    }
                }
            }
            const int ci = connAt[size_t(n)];
            if (ci < 0 || !fds[size_t(ci)].revents)
                continue;
            const int fd = fds[size_t(ci)].fd;
            const short revents = fds[size_t(ci)].revents;
            bool closed = false;
            // Reading comes before the hang-up check, so packets the host wrote just before
            // leaving are still recorded.
            if (revents & POLLIN) {
                for (int k = 0; k < StreamBurst && !m_stop.load(); ++k) {
                    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (got < 0) {
                        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                            closed = true;
                        break;
                    }
                    // Zero bytes can also be an empty packet, so it counts as the end only
                    // together with a hang-up; otherwise it is recorded.
                    if (got == 0 && (revents & (POLLHUP | POLLRDHUP))) {
                        closed = true;
                        break;
                    }
                    const QByteArray packet(buffer.data(), int(got));
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        // Recorded before the callback, which therefore finds the packet in
                        // received().
                        m_pipes[size_t(n)].received.append(packet);
                    }
                    if (auto handler = OnPacket)
                        handler(n, packet);
                }
            } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                closed = true;
            }
            if (!closed && (revents & POLLOUT) && !m_stop.load()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                Pipe &p = m_pipes[size_t(n)];
                int burst = 0;
                while (p.connFd == fd && burst < StreamBurst) {
                    // Queued packets go ahead of the stream: with two queued and room in the
                    // socket, a burst is those two and then 62 stream packets.
                    const bool fromQueue = !p.out.empty();
                    if (!fromQueue && p.streamPacket.isEmpty())
                        break;
                    const QByteArray &packet = fromQueue ? p.out.front() : p.streamPacket;
                    const ssize_t put = ::send(fd, packet.constData(), size_t(packet.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (put < 0) {
                        // A full socket is no error: the packet stays at the front of the queue
                        // and is tried again when the socket is writable.
                        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                            closed = true;
                        break;
                    }
                    p.sent += put;
                    if (fromQueue)
                        p.out.pop_front();
                    ++burst;
                }
            }
            // Done here because closeConnection() takes the lock held during the burst. Once
            // m_stop is set, unplug() closes the sockets and no disconnect is reported here.
            if (closed && !m_stop.load())
                closeConnection(n, true);
        }
    }
}
