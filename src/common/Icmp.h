#pragma once

#include <QPointer>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

class TGuiCallGate;
struct TIcmpHandle;

// Status codes of an echo and of a name look-up, with the numbers the programs have always shown.
constexpr int IP_SUCCESS = 0;
constexpr int IP_DEST_NET_UNREACHABLE = 11002;
constexpr int IP_DEST_HOST_UNREACHABLE = 11003;
constexpr int IP_DEST_PROT_UNREACHABLE = 11004;
constexpr int IP_DEST_PORT_UNREACHABLE = 11005;
constexpr int IP_PACKET_TOO_BIG = 11009;
constexpr int IP_REQ_TIMED_OUT = 11010;
constexpr int IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr int IP_TTL_EXPIRED_REASSEM = 11014;
constexpr int IP_PARAM_PROBLEM = 11015;
constexpr int IP_BAD_DESTINATION = 11018;
constexpr int IP_GENERAL_FAILURE = 11050;
constexpr int WSAEINTR = 10004;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr std::uint32_t INADDR_INVALID = 0xFFFFFFFFu;

// The first 28 bytes of an echo-reply record.
struct TIcmpEchoReply {
    std::uint32_t Address = 0; // replying address, network byte order
    std::uint32_t Status = 0;
    std::uint32_t RoundTripTime = 0; // ms
    std::uint16_t DataSize = 0;
    std::uint16_t Reserved = 0;
    std::uint32_t Data = 0; // no pointer into a reply buffer here
    std::uint8_t Ttl = 0;
    std::uint8_t Tos = 0;
    std::uint8_t Flags = 0;
    std::uint8_t OptionsSize = 0;
    std::uint32_t OptionsData = 0;
};
static_assert(sizeof(TIcmpEchoReply) == 28);

class TICMPException : public std::runtime_error {
public:
    explicit TICMPException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// Strict dotted IPv4 text: four decimal parts of 0 to 255. Host byte order.
bool ParseDottedAddress(const QString &Text, std::uint32_t &Address);
// Digits and dots only (or nothing): text that is never sent to the name service.
bool IsDigitsAndDots(const QString &Text);

class TThPing;

// ICMP echo through an ICMP datagram socket, or a raw socket where datagram sockets are not allowed.
class TICMP {
public:
    using TDisplayCallback = std::function<void(TICMP *Sender, const QString &Msg)>;
    using TRequestCallback = std::function<void(TICMP *Sender)>;
    using TReplyCallback = std::function<void(TICMP *Sender, int Status)>;

    TICMP(); // throws TICMPException("Unable to get ping handle")
    ~TICMP();
    TICMP(const TICMP &) = delete;
    TICMP &operator=(const TICMP &) = delete;

    int Handle() const;

    QString Address() const { return m_address; }
    void SetAddress(const QString &Text);
    QString HostName() const { return m_hostName; }
    QString HostIP() const { return m_hostIP; }
    std::uint32_t IP() const { return m_ip; } // host byte order; INADDR_INVALID when none
    bool Resolved() const { return m_resolved; }

    // Values outside their type's range are refused with a TICMPException.
    int Size() const { return m_size; }
    void SetSize(int Bytes);
    int Timeout() const { return m_timeout; }
    void SetTimeout(int Milliseconds);
    int TTL() const { return m_ttl; }
    void SetTTL(int Hops);
    int Flags() const { return m_flags; }
    void SetFlags(int Flags);

    const TIcmpEchoReply &Reply() const { return m_reply; }
    int LastError() const { return m_lastError; }
    int ReplyCount() const { return m_replyCount; }
    TThPing *Worker() const { return m_worker.data(); }

    TDisplayCallback OnDisplay;
    TRequestCallback OnEchoRequest;
    TReplyCallback OnEchoReply;

    bool ResolveAddress();
    // Blocks for the echo; the number of echo replies (0 or 1).
    int SendEcho();
    // Starts the echo on a worker that frees itself; the callbacks follow in the GUI thread.
    void PingThreaded();

private:
    friend class TThPing;

    struct Resolution;
    static Resolution Resolve(const QString &Text);
    void ApplyResolution(const Resolution &Result);
    void Display(const QString &Msg);

    std::shared_ptr<TIcmpHandle> m_handle;
    std::shared_ptr<TGuiCallGate> m_gate; // cancelled on destruction: no callback after it
    QString m_address;
    QString m_hostName;
    QString m_hostIP;
    std::uint32_t m_ip = INADDR_INVALID;
    bool m_resolved = false;
    int m_size = 56;
    int m_timeout = 4000;
    int m_ttl = 64;
    int m_flags = 0;
    TIcmpEchoReply m_reply;
    int m_lastError = 0;
    int m_replyCount = 0;
    QPointer<TThPing> m_worker;
};

// The worker of one threaded echo; it deletes itself when it ends.
class TThPing : public QThread {
    Q_OBJECT

public:
    TThPing(TICMP *Icmp);
    ~TThPing() override;

protected:
    void run() override;

private:
    struct Job;
    std::unique_ptr<Job> m_job;
};
