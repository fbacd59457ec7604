#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// One simulated IrDA device in the IrDA folder: a Unix stream socket named after the device that
// answers enumeration, IAS queries and one session (the wire of WIrCOMMSocket.h). It serves from its
// own thread, so a caller that blocks in a query still gets its answer. Strict: a request it does not
// know is recorded as an error.
class IrdaDeviceSim {
public:
    // Called in the device's thread with every session packet; returns the packets to send back.
    using PacketHandler = std::function<std::vector<QByteArray>(const QByteArray &packet)>;

    IrdaDeviceSim(const QString &folder, const QString &name, quint32 id);
    ~IrdaDeviceSim();
    IrdaDeviceSim(const IrdaDeviceSim &) = delete;
    IrdaDeviceSim &operator=(const IrdaDeviceSim &) = delete;

    // IAS answers (raw answer bytes of the wire); a class and attribute without one answer "missing".
    static QByteArray integerAnswer(quint32 value);
    static QByteArray octetsAnswer(const QByteArray &octets);
    static QByteArray stringAnswer(const QByteArray &text, quint8 charSet = 0);
    void setIas(const QByteArray &className, const QByteArray &attribute, const QByteArray &answer);
    void offerIrLpt();                     // "IrLPT" / "IrDA:IrLMP:LsapSel" = integer 2
    void offerIrComm(quint8 serviceType);  // "IrDA:IrCOMM" / "Parameters" with that service type
    void setHints(quint8 hints1, quint8 hints2, quint8 charSet);
    // IAS queries get no answer at all (the caller times out).
    void setSilent(bool silent) { m_silent = silent; }
    // Every answer (enumeration and IAS) comes this long after its request: a slow device in range.
    void setAnswerDelayMs(int ms) { m_answerDelayMs = ms; }
    void setRefuseSessions(bool refuse) { m_refuse = refuse; }
    void setPacketHandler(PacketHandler handler);

    bool start();
    void stop();

    // From any thread: sends one raw packet to the session peer, or several in one write.
    void sendPacket(const QByteArray &payload);
    void sendRaw(const QByteArray &bytes);
    void dropSession();

    bool sessionOpen() const { return m_sessionFd.load() >= 0; }
    QString sessionService() const;
    std::vector<QByteArray> packets() const;
    QStringList requests() const;
    QStringList errors() const;
    void clearPackets();

private:
    void run();
    void serveRequest(int fd);
    void readSession();
    void fail(const QString &text);

    QString m_path;
    quint32 m_id;
    quint8 m_hints1 = 0, m_hints2 = 0, m_charSet = 0;
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_answerDelayMs{0};
    std::atomic<bool> m_refuse{false};
    std::atomic<bool> m_stop{false};
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<int> m_sessionFd{-1};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> m_ias;
    PacketHandler m_handler;
    QByteArray m_sessionIn;
    QByteArray m_outgoing;
    bool m_dropRequested = false;
    QString m_service;
    std::vector<QByteArray> m_packets;
    QStringList m_requests;
    QStringList m_errors;
    std::vector<int> m_silentFds;
};
