/*
 * Sends ICMP echoes one at a time over a socket and reports the reply, error or time-out, either
 * blocking the caller or on a worker thread. Both ways take the same steps: resolve the address if
 * that is still to be done, announce the request, run exchange(), store the outcome and call the
 * reply handler. The worker uses a copy of the settings and the shared socket handle, and touches
 * the TICMP only through gate calls in the GUI thread. Destroying the TICMP cancels the gate
 * before it signals the handle, so a released worker finds its calls refused.
 */
#include "Icmp.h"

#include "Clock.h"
#include "GuiCallGate.h"
#include "IcmpPacket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The ICMP socket and the signal that wakes an echo whose owner went away. Shared with the
// workers, so that the socket stays open until the last echo on it has ended.
struct TIcmpHandle {
    int fd = -1;
    int wakeFd = -1;
    bool datagram = false; // the kernel fills in the identifier and strips the IP header
    std::uint16_t ident = 0;
    std::uint16_t seq = 0;
    std::mutex exchange; // one echo at a time, so that no echo takes another one's reply

    ~TIcmpHandle()
    {
        if (fd >= 0)
            ::close(fd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

struct TICMP::Resolution {
    bool ok = false;
    int error = 0;
    QString hostName;
    QString hostIP;
    std::uint32_t ip = INADDR_INVALID;
};

namespace {

const QByteArray kEchoText = QByteArrayLiteral("Vantrelix echo request");
// With the 8-byte ICMP header and a 20-byte IP header this makes 65528 bytes, within IPv4's limit
// of 65535.
constexpr int kMaxEchoSize = 65500;

struct EchoSettings {
    std::uint32_t ip = 0; // host order
    int size = 0;
    int timeout = 0;
    int ttl = 0;
    int flags = 0;
};

struct EchoOutcome {
    int replies = 0;
    int lastError = IP_REQ_TIMED_OUT;
    TIcmpEchoReply reply;
};

QString dottedText(std::uint32_t ip) { return QHostAddress(ip).toString(); }

// The Internet checksum: the one's complement of the sum of big-endian 16-bit words, with the
// carries folded back in. For the words 0xFFFF and 0x0002 the sum is 0x10001, which folds to
// 0x0002 and returns 0xFFFD.
std::uint16_t checksum(const std::uint8_t *data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero.
    if (length % 2)
        sum += std::uint32_t(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

int sendErrorStatus(int error)
{
    switch (error) {
    case ENETUNREACH: return IP_DEST_NET_UNREACHABLE;
    case EHOSTUNREACH: return IP_DEST_HOST_UNREACHABLE;
    case EMSGSIZE: return IP_PACKET_TOO_BIG;
    default: return IP_GENERAL_FAILURE;
    }
}

// Returns nullptr if no socket or no wake-up descriptor can be had; the constructor turns that
// into an exception. A descriptor already opened is closed by the handle's destructor.
std::shared_ptr<TIcmpHandle> openHandle()
{
    auto handle = std::make_shared<TIcmpHandle>();
    handle->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (handle->fd >= 0) {
        handle->datagram = true;
        const int on = 1;
        ::setsockopt(handle->fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        ::setsockopt(handle->fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
        ::setsockopt(handle->fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    } else {
        // net.ipv4.ping_group_range may forbid datagram sockets; a privileged process may go raw.
        handle->fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (handle->fd < 0)
            return nullptr;
        icmp_filter filter{};
        // A set bit blocks that ICMP type, so the mask of the four wanted types is inverted. Types
        // 0, 3, 11 and 12 make 0x1809, hence 0xFFFFE7F6.
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                        (1u << ICMP_PARAMETERPROB));
        ::setsockopt(handle->fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    // Nothing reads this counter, so once written it stays readable and ends later echoes on the
    // handle as well as the waiting one.
    handle->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle->wakeFd < 0)
        return nullptr;
    // The upper bound is exclusive, so this gives 1 to 65535. It matters on a raw socket, which
    // also sees replies meant for other programs.
    handle->ident = std::uint16_t(QRandomGenerator::global()->bounded(1, 65536));
    return handle;
}

// Sends one echo and waits until a matching reply or ICMP error arrives, the time runs out or the
// handle is signalled; the last two both give IP_REQ_TIMED_OUT. The lock covers the socket options
// too, since they belong to the shared socket, and the clock starts after it is taken, so waiting
// for another echo uses up none of the time-out.
EchoOutcome exchange(TIcmpHandle &handle, const EchoSettings &s)
{
    std::lock_guard<std::mutex> lock(handle.exchange);
    EchoOutcome out;
    const std::uint16_t seq = ++handle.seq;

    const int ttl = s.ttl;
    ::setsockopt(handle.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    const int pmtu = (s.flags & 0x02) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT; // 2: don't fragment
    ::setsockopt(handle.fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);

    // Header plus payload: a size of 56 makes 64 bytes, with the 22-character text followed by 34
    // spaces. A size below 22 cuts the text short.
    std::vector<std::uint8_t> packet(8 + std::size_t(s.size), ' ');
    packet[0] = ICMP_ECHO;
    packet[1] = 0;
    // The checksum is taken over the whole message with its own field at zero, and is filled in
    // afterwards.
    packet[2] = packet[3] = 0;
    packet[4] = std::uint8_t(handle.ident >> 8);
    packet[5] = std::uint8_t(handle.ident);
    packet[6] = std::uint8_t(seq >> 8);
    packet[7] = std::uint8_t(seq);
    std::copy_n(kEchoText.constData(), std::min<qsizetype>(kEchoText.size(), s.size), packet.begin() + 8);
    const std::uint16_t sum = checksum(packet.data(), packet.size());
    packet[2] = std::uint8_t(sum >> 8);
    packet[3] = std::uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(s.ip);
    const auto start = std::chrono::steady_clock::now();
    if (::sendto(handle.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        out.lastError = sendErrorStatus(errno);
        out.reply.Status = std::uint32_t(out.lastError);
        return out;
    }

    const int limit = Clock::limitMs(s.timeout);
    std::vector<std::uint8_t> buffer(65536 + 1024);
    alignas(cmsghdr) char control[512];
    for (;;) {
        // Measured afresh on each pass, so unrelated packets cannot stretch the wait: with a limit
        // of 4000 ms and 1500 gone, poll() gets 2500.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= limit)
            break;
        pollfd fds[2] = {{handle.fd, POLLIN, 0}, {handle.wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(limit - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake-up wins even when a reply is ready too, because the owner is gone.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            break;

        sockaddr_in from{};
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // poll() reports POLLERR without being asked. The queued error must be fetched with
        // MSG_ERRQUEUE, or the socket would stay flagged and the loop would spin.
        const bool errorQueue = (fds[0].revents & POLLERR) != 0;
        const ssize_t n = ::recvmsg(handle.fd, &msg, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
        if (n < 0)
            continue;

        int replyTtl = 0;
        int replyTos = 0;
        const std::uint8_t *icmp = buffer.data();
        const std::size_t length = std::size_t(n);

        if (errorQueue) {
            // Datagram socket: the kernel reports an ICMP error for the echo it quotes.
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                const auto *ee = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
                // The data here is the echo as it was sent, from its ICMP header on, so bytes 6
                // and 7 hold its sequence number; an error for an earlier echo is skipped.
                if (ee->ee_origin != SO_EE_ORIGIN_ICMP || length < 8 || be16(icmp + 6) != seq)
                    continue;
                const auto *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(ee));
                out.lastError = IcmpErrorStatus(ee->ee_type, ee->ee_code);
                out.reply.Status = std::uint32_t(out.lastError);
                out.reply.Address = offender->sin_addr.s_addr;
                return out;
            }
            continue;
        }
        if (handle.datagram) {
            // The kernel passes the TTL as an int but the TOS as a single byte.
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    std::memcpy(&replyTtl, CMSG_DATA(c), sizeof replyTtl);
                else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
                    replyTos = *reinterpret_cast<const std::uint8_t *>(CMSG_DATA(c));
            }
        }
        // The socket can deliver packets that do not answer this echo, such as a late reply to one
        // that timed out; those are passed over and the wait goes on.
        const TEchoExpectation expect{s.ip, handle.ident, seq, handle.datagram};
        const auto packet = MatchEchoPacket(icmp, length, ntohl(from.sin_addr.s_addr), expect);
        if (!packet)
            continue;
        out.replies = packet->replies;
        out.lastError = packet->lastError;
        out.reply.Status = std::uint32_t(packet->lastError);
        out.reply.DataSize = packet->replies ? packet->dataSize : std::uint16_t(0);
        out.reply.Address = htonl(packet->source);
        out.reply.RoundTripTime = std::uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        out.reply.Ttl = handle.datagram ? std::uint8_t(replyTtl) : packet->ttl;
        out.reply.Tos = handle.datagram ? std::uint8_t(replyTos) : packet->tos;
        out.reply.Flags = packet->flags;
        out.reply.OptionsSize = packet->optionsSize;
        return out;
    }
    out.replies = 0;
    out.lastError = IP_REQ_TIMED_OUT;
    out.reply = TIcmpEchoReply{};
    out.reply.Status = IP_REQ_TIMED_OUT;
    return out;
}

} // namespace

bool IsDigitsAndDots(const QString &Text)
{
    for (QChar c : Text) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool ParseDottedAddress(const QString &Text, std::uint32_t &Address)
{
    const QStringList parts = Text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t value = 0;
    for (const QString &part : parts) {
        // Three digits at most keep the number at 999 or less, so it cannot overflow before the
        // 255 test; the empty test refuses "1.2.3.".
        if (part.isEmpty() || part.size() > 3)
            return false;
        int number = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            number = number * 10 + (c.unicode() - '0');
        }
        if (number > 255)
            return false;
        value = value << 8 | std::uint32_t(number);
    }
    Address = value;
    return true;
}

TICMP::TICMP()
{
    m_handle = openHandle();
    if (!m_handle)
        throw TICMPException(QStringLiteral("Unable to get ping handle"));
    m_gate = TGuiCallGate::Create();
}

TICMP::~TICMP()
{
    // An echo in flight reports nothing more and stops waiting for its reply.
    m_gate->Cancel();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_handle->wakeFd, &one, sizeof one);
}

int TICMP::Handle() const { return m_handle ? m_handle->fd : -1; }

// The same text keeps its resolution. A different one only clears the flag, and the old host name
// and IP stay readable until the next look-up.
void TICMP::SetAddress(const QString &Text)
{
    if (Text == m_address)
        return;
    m_address = Text;
    m_resolved = false;
}

void TICMP::SetSize(int Bytes)
{
    if (Bytes < 0 || Bytes > kMaxEchoSize)
        throw TICMPException(QStringLiteral("Echo size %1 is out of range (0 to %2)").arg(Bytes).arg(kMaxEchoSize));
    m_size = Bytes;
}

void TICMP::SetTimeout(int Milliseconds)
{
    if (Milliseconds < 0)
        throw TICMPException(QStringLiteral("Echo time-out %1 is out of range (0 to %2)")
                                 .arg(Milliseconds)
                                 .arg(std::numeric_limits<int>::max()));
    m_timeout = Milliseconds;
}

void TICMP::SetTTL(int Hops)
{
    if (Hops < 1 || Hops > 255)
        throw TICMPException(QStringLiteral("Echo TTL %1 is out of range (1 to 255)").arg(Hops));
    m_ttl = Hops;
}

void TICMP::SetFlags(int Flags)
{
    if (Flags < 0 || Flags > 255)
        throw TICMPException(QStringLiteral("Echo flags %1 are out of range (0 to 255)").arg(Flags));
    m_flags = Flags;
}

// Touches no member, so the worker may run it outside the GUI thread, where a blocking
// QHostInfo::fromName() does not freeze the windows. The first IPv4 address found wins; a name
// that has IPv6 addresses alone ends in WSANO_DATA.
TICMP::Resolution TICMP::Resolve(const QString &Text)
{
    Resolution r;
    std::uint32_t ip = 0;
    if (ParseDottedAddress(Text, ip)) {
        r.ok = true;
        r.hostName = Text;
        r.ip = ip;
        r.hostIP = dottedText(ip);
        return r;
    }
    // Text of digits and dots that is no valid dotted address is not sent to the name service.
    if (IsDigitsAndDots(Text)) {
        r.error = WSAHOST_NOT_FOUND;
        return r;
    }
    const QHostInfo info = QHostInfo::fromName(Text);
    if (info.error() != QHostInfo::NoError) {
        r.error = info.error() == QHostInfo::HostNotFound ? WSAHOST_NOT_FOUND : WSANO_RECOVERY;
        return r;
    }
    for (const QHostAddress &address : info.addresses()) {
        bool isV4 = false;
        const std::uint32_t v4 = address.toIPv4Address(&isV4);
        if (isV4) {
            r.ok = true;
            r.ip = v4;
            r.hostIP = dottedText(v4);
            r.hostName = info.hostName();
            return r;
        }
    }
    r.error = WSANO_DATA;
    return r;
}

// A failure keeps the last host name and IP text but makes m_ip invalid, which SendEcho() tests
// before it sends. Success leaves m_lastError as it was.
void TICMP::ApplyResolution(const Resolution &Result)
{
    if (!Result.ok) {
        m_ip = INADDR_INVALID;
        m_lastError = Result.error;
        return;
    }
    m_hostName = Result.hostName;
    m_hostIP = Result.hostIP;
    m_ip = Result.ip;
    m_resolved = true;
}

void TICMP::Display(const QString &Msg)
{
    const TDisplayCallback callback = OnDisplay; // the handler may free this object
    if (callback)
        callback(this, Msg);
}

bool TICMP::ResolveAddress()
{
    const Resolution result = Resolve(m_address);
    ApplyResolution(result);
    if (!result.ok)
        Display(QStringLiteral("Unable to resolve ") + m_address);
    return result.ok;
}

// Runs in the calling thread throughout. An address that cannot be resolved gives two messages,
// the look-up's and "Invalid host address", and ends with IP_BAD_DESTINATION in place of the
// look-up's error.
int TICMP::SendEcho()
{
    m_lastError = 0;
    if (!m_resolved)
        ResolveAddress();
    if (m_ip == INADDR_INVALID) {
        m_lastError = IP_BAD_DESTINATION;
        Display(QStringLiteral("Invalid host address"));
        return 0;
    }
    const TRequestCallback request = OnEchoRequest;
    if (request)
        request(this);
    const EchoOutcome outcome = exchange(*m_handle, {m_ip, m_size, m_timeout, m_ttl, m_flags});
    m_lastError = outcome.lastError;
    m_reply = outcome.reply;
    const TReplyCallback reply = OnEchoReply;
    if (reply)
        reply(this, outcome.replies);
    return outcome.replies;
}

void TICMP::PingThreaded()
{
    auto *worker = new TThPing(this);
    // Connected before start(), so even a worker that ends at once is deleted; m_worker, being a
    // QPointer, then turns null by itself.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    worker->start();
}

struct TThPing::Job {
    TICMP *icmp; // touched only in the GUI thread, through the gate, while the TICMP lives
    std::shared_ptr<TIcmpHandle> handle;
    std::shared_ptr<TGuiCallGate> gate;
    QString address;
    bool resolved;
    EchoSettings settings;
};

// Takes its copies in the thread that calls PingThreaded(), before the worker starts, so later
// setter calls do not affect this echo.
TThPing::TThPing(TICMP *Icmp)
    : m_job(new Job{Icmp,
                    Icmp->m_handle,
                    Icmp->m_gate,
                    Icmp->m_address,
                    Icmp->m_resolved,
                    {Icmp->m_ip, Icmp->m_size, Icmp->m_timeout, Icmp->m_ttl, Icmp->m_flags}})
{
}

// The finished signal is emitted before the thread has quite ended, and a QThread must not be
// destroyed while it is running.
TThPing::~TThPing() { wait(); }

void TThPing::run()
{
    // Every callback comes last in its GUI-thread step, so a handler may free the TICMP.
    const Job &job = *m_job;
    TICMP *icmp = job.icmp;
    EchoSettings settings = job.settings;
    // Kept for the announcing step, so that the GUI thread stores it before OnEchoRequest runs.
    std::optional<TICMP::Resolution> resolution;
    if (!job.resolved) {
        const TICMP::Resolution result = TICMP::Resolve(job.address);
        if (result.ok) {
            resolution = result;
            settings.ip = result.ip;
        } else {
            settings.ip = INADDR_INVALID;
            const QString address = job.address;
            // If the display handler frees the TICMP, the gate is cancelled and the next Call()
            // returns without touching icmp.
            job.gate->Call([icmp, result, address] {
                icmp->ApplyResolution(result);
                icmp->Display(QStringLiteral("Unable to resolve ") + address);
            });
        }
    }
    if (settings.ip == INADDR_INVALID) {
        job.gate->Call([icmp] {
            icmp->m_lastError = IP_BAD_DESTINATION;
            icmp->m_replyCount = 0;
            icmp->Display(QStringLiteral("Invalid host address"));
        });
        return;
    }
    const bool announced = job.gate->Call([icmp, resolution] {
        icmp->m_lastError = 0;
        if (resolution)
            icmp->ApplyResolution(*resolution);
        const TICMP::TRequestCallback request = icmp->OnEchoRequest;
        if (request)
            request(icmp);
    });
    if (!announced)
        return;
    // Should the request handler free the TICMP, this may still be reached; the signalled handle
    // then ends the wait at once and the gate refuses the step below.
    const EchoOutcome outcome = exchange(*job.handle, settings);
    job.gate->Call([icmp, outcome] {
        icmp->m_lastError = outcome.lastError;
        icmp->m_reply = outcome.reply;
        icmp->m_replyCount = outcome.replies;
        const TICMP::TReplyCallback reply = icmp->OnEchoReply;
        if (reply)
            reply(icmp, outcome.replies);
    });
}
