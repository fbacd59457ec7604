#include "InstrumentIrdaCarrier.h"

#include "InstrumentSimulator.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes within the time limit; false when the peer closed or took too long.
bool readExactly(int fd, char *out, int n, int limitMs = 2000)
{
    int got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, limitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t k = ::recv(fd, out + got, size_t(n - got), 0);
        if (k <= 0)
            return false;
        got += int(k);
    }
    return true;
}

bool readCounted(int fd, QByteArray &text)
{
    char n = 0;
    if (!readExactly(fd, &n, 1))
        return false;
    text.resize(quint8(n));
    return text.isEmpty() || readExactly(fd, text.data(), int(text.size()));
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

InstrumentIrdaCarrier::InstrumentIrdaCarrier(InstrumentSimulator *instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument)
{
}

InstrumentIrdaCarrier::~InstrumentIrdaCarrier() { close(); }

bool InstrumentIrdaCarrier::open(const QString &folder, const QString &deviceName, std::uint32_t deviceId)
{
    close();
    QDir().mkpath(folder);
    m_path = QDir(folder).filePath(deviceName);
    m_deviceId = deviceId;
    const QByteArray p = QFile::encodeName(m_path);
    sockaddr_un addr{};
    if (p.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ::unlink(p.constData());
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 8) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        close();
        return false;
    }
    m_instrument->OnReply = [this](const QByteArray &reply) { sendReply(reply); };
    m_instrument->OnGoodbye = [this] { dropSession(); };
    m_thread = std::thread([this] { serve(); });
    return true;
}

void InstrumentIrdaCarrier::close()
{
    if (m_thread.joinable()) {
        const char stop = 'x';
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    dropSession();
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    m_listen = -1;
    if (m_instrument) {
        m_instrument->OnReply = nullptr;
        m_instrument->OnGoodbye = nullptr;
    }
}

void InstrumentIrdaCarrier::dropSession()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_session >= 0)
        ::close(m_session);
    m_session = -1;
    m_inbound.clear();
}

QStringList InstrumentIrdaCarrier::errors() const
{
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    return m_errors + m_reader.errors();
}

void InstrumentIrdaCarrier::error(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    m_errors.append(text);
}

void InstrumentIrdaCarrier::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                answer(fd);
        }
    }
}

// Device thread: one request per connection.
void InstrumentIrdaCarrier::answer(int fd)
{
    char kind = 0;
    if (!readExactly(fd, &kind, 1)) {
        ::close(fd);
        return;
    }
    if (kind == 'E') {
        QByteArray reply;
        for (int i = 0; i < 4; ++i)
            reply += char((m_deviceId >> (8 * i)) & 0xFF);
        reply += char(0x82); // hints: computer-less device, IrCOMM
        reply += char(0x04);
        reply += char(0x00);
        writeAll(fd, reply);
    } else if (kind == 'Q') {
        QByteArray className, attribute;
        if (!readCounted(fd, className) || !readCounted(fd, attribute)) {
            error(QStringLiteral("IAS query cut short"));
        } else if (className == "IrDA:IrCOMM" && attribute == "Parameters") {
            const QByteArray octets("\x00\x01\x04", 3); // service type: 9-wire
            writeAll(fd, QByteArray("\x02", 1) + char(octets.size()) + char(0) + octets);
        } else if (className == "IrDA:IrCOMM" && attribute == "IrDA:TinyTP:LsapSel") {
            writeAll(fd, QByteArray("\x01\x05\x00\x00\x00", 5));
        } else {
            writeAll(fd, QByteArray(1, '\0')); // no IrLPT and nothing else
        }
    } else if (kind == 'C') {
        QByteArray service;
        if (readCounted(fd, service) && service == "IrDA:IrCOMM") {
            writeAll(fd, QByteArray(1, '\1'));
            QMetaObject::invokeMethod(this, [this, fd] { startSession(fd); }, Qt::QueuedConnection);
            return;
        }
        error(QStringLiteral("connect to service \"%1\"").arg(QString::fromLatin1(service)));
        writeAll(fd, QByteArray(1, '\0'));
    } else {
        error(QStringLiteral("unknown device request %1").arg(int(quint8(kind))));
    }
    ::close(fd);
}

void InstrumentIrdaCarrier::startSession(int fd)
{
    dropSession();
    m_instrument->standby = false;
    m_session = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstrumentIrdaCarrier::sessionReadable);
}

void InstrumentIrdaCarrier::sessionReadable()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_session, buffer, sizeof buffer, 0);
        if (n == 0) {
            dropSession(); // the PC closed the session
            return;
        }
        if (n < 0)
            break;
        m_inbound.append(buffer, int(n));
    }
    while (m_inbound.size() >= 2) {
        const int len = (quint8(m_inbound[0]) << 8) | quint8(m_inbound[1]);
        if (m_inbound.size() < 2 + len)
            break;
        const QByteArray packet = m_inbound.mid(2, len);
        m_inbound.remove(0, 2 + len);
        if (packet.isEmpty() || packet[0] != '\0') {
            error(QStringLiteral("IrDA packet without its 0x00 prefix"));
            continue;
        }
        if (!m_instrument->isNewGeneration() && packet.size() - 1 > 40)
            error(QStringLiteral("IrDA packet of %1 bytes to a classic instrument").arg(packet.size() - 1));
        for (const QByteArray &message : m_reader.feed(packet.mid(1))) {
            m_instrument->receive(message);
            if (m_session < 0)
                return;
        }
    }
}

void InstrumentIrdaCarrier::sendReply(const QByteArray &reply)
{
    if (m_session < 0)
        return;
    const QByteArray framed = InstrumentFrameReader::frame(reply);
    for (const QByteArray &packet : instrumentIrPackets(framed, m_instrument->isNewGeneration()))
        writeAll(m_session, QByteArray(1, char((packet.size() >> 8) & 0xFF)) + char(packet.size() & 0xFF) + packet);
}
