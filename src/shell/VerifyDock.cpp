/*
 * Asks a dock over TCP what it is and keeps the answer for later reading.
 * ValidateSolvDigiAndGetSerial opens both sockets and pumps events until the primary one connects;
 * ExecuteCommand then sends the request and pumps again while the readyRead handler feeds the
 * deframer. Handlers and waits meet in one static TProbeState, so the result is settled only once
 * the call returns. Both waits run the event loop, so other code can run in the middle of a probe.
 */
#include "VerifyDock.h"

#include "Clock.h"
#include "DigiDeframer.h"
#include "SystemDebug.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>

namespace {

// Nominal bounds of the two waits: the connection, then the reply (as the list's identity request).
constexpr int kConnectWaitMs = 4000;
constexpr int kReplyWaitMs = 4000;
constexpr quint16 kPrimaryPort = 5000;
constexpr quint16 kSecondaryPort = 5001;

struct TProbeState {
    // These turn null when the application deletes the sockets, which is why code that follows a
    // wait tests them again.
    QPointer<QTcpSocket> Primary;
    QPointer<QTcpSocket> Secondary;
    bool PrimaryConnected = false;
    bool PrimaryFailed = false;
    bool SecondaryConnected = false;
    bool ReplyReceived = false;
    bool Running = false;
    TDigiDeframer Deframer;
    TDockProbeResult Result = PROBE_NO_ANSWER;
    QString Serial;
};

TProbeState &State()
{
    static TProbeState state;
    return state;
}

void WSocket1aDataAvailable();

// The sockets are made on first use and belong to the application, which frees them at its end.
void MakeSockets()
{
    TProbeState &s = State();
    if (s.Primary && s.Secondary)
        return;
    QObject *owner = QCoreApplication::instance();
    s.Primary = new QTcpSocket(owner);
    s.Secondary = new QTcpSocket(owner);
    QObject::connect(s.Primary, &QTcpSocket::connected, [] { State().PrimaryConnected = true; });
    QObject::connect(s.Primary, &QTcpSocket::errorOccurred, [] {
        if (!State().PrimaryConnected)
            State().PrimaryFailed = true;
    });
    QObject::connect(s.Primary, &QTcpSocket::readyRead, [] { WSocket1aDataAvailable(); });
    QObject::connect(s.Secondary, &QTcpSocket::connected, [] { State().SecondaryConnected = true; });
}

void CloseSockets()
{
    TProbeState &s = State();
    if (s.Primary)
        s.Primary->abort();
    if (s.Secondary)
        s.Secondary->abort();
}

// Gathers the reply until one control frame is complete; its payload decides the result.
void WSocket1aDataAvailable()
{
    TProbeState &s = State();
    if (!s.Primary || s.ReplyReceived)
        return;
    const QByteArray bytes = s.Primary->readAll();
    for (const TDigiDeframer::Frame &frame : s.Deframer.Feed(bytes)) {
        // Only type 3 frames carry the reply; others are passed over and the search goes on.
        if (frame.Type != 3)
            continue;
        s.Result = InterpretIdentityPayload(frame.Payload, s.Serial);
        s.ReplyReceived = true;
        break;
    }
}

} // namespace

QString SerialFromBytes(const QByteArray &Bytes)
{
    if (Bytes.size() != 4)
        return QString();
    // The casts through quint8 keep a byte above 0x7F from being sign-extended. Bytes 00 01 E2 40
    // give 0x0001E240, the text "123456".
    const quint32 value = (quint32(quint8(Bytes[0])) << 24) | (quint32(quint8(Bytes[1])) << 16) |
                          (quint32(quint8(Bytes[2])) << 8) | quint32(quint8(Bytes[3]));
    if (value > 0x7FFFFFFFu)
        return QString();
    return QString::number(value);
}

TDockProbeResult InterpretIdentityPayload(const QByteArray &Payload, QString &Serial)
{
    Serial.clear();
    if (Payload.startsWith("NAK"))
        return PROBE_NAK;
    // "ACK", the model byte and four serial bytes: anything shorter names no dock.
    if (!Payload.startsWith("ACK") || Payload.size() < 8)
        return PROBE_NO_ANSWER;
    // The model is a raw byte of value 1, not the character '1'.
    if (quint8(Payload[3]) != 1)
        return PROBE_OTHER_DOCK;
    Serial = SerialFromBytes(Payload.mid(4, 4));
    // A serial above 0x7FFFFFFF comes back empty and so counts as no answer, even after a valid
    // "ACK".
    return Serial.isEmpty() ? PROBE_NO_ANSWER : PROBE_SINGLE_GAS_DOCK;
}

void ExecuteCommand(const QString &Command)
{
    TProbeState &s = State();
    s.Serial.clear();
    s.Result = PROBE_NO_ANSWER;
    if (!s.Primary || s.Primary->state() != QAbstractSocket::ConnectedState)
        return;
    s.Primary->flush();
    s.ReplyReceived = false;
    // Drops any partial frame of an earlier exchange, which would otherwise run into this reply.
    s.Deframer.Reset();
    s.Primary->write(QByteArray(1, char(0x03)) + Command.toLatin1());
    if (!Clock::pumpUntil([&s] { return s.ReplyReceived; }, kReplyWaitMs)) {
        s.Result = PROBE_NO_ANSWER;
        s.Serial.clear();
    }
    CloseSockets();
}

void ValidateSolvDigiAndGetSerial(const QString &IP)
{
    TProbeState &s = State();
    if (s.Running)
        return; // one probe at a time; the dialog's buttons are off meanwhile
    s.Running = true;
    MakeSockets();
    s.Result = PROBE_NO_ANSWER;
    s.Serial.clear();
    s.PrimaryConnected = false;
    s.PrimaryFailed = false;
    s.SecondaryConnected = false;
    // Aborts what an earlier probe may have left open, so that both connects start from idle
    // sockets.
    CloseSockets();
    s.Primary->connectToHost(IP.trimmed(), kPrimaryPort);
    s.Secondary->connectToHost(IP.trimmed(), kSecondaryPort);
    // A lost socket or a refused connection ends the wait early instead of using up the full time.
    Clock::pumpUntil([&s] { return !s.Primary || s.PrimaryConnected || s.PrimaryFailed; }, kConnectWaitMs);
    if (s.Primary && s.PrimaryConnected) {
        SystemDebug::write(QStringLiteral("VerifyDock: %1 answers as a %2 dock")
                               .arg(IP.trimmed(), s.SecondaryConnected ? QStringLiteral("WIZNET") : QStringLiteral("DIGI")));
        ExecuteCommand(QStringLiteral("IDD"));
    } else {
        CloseSockets();
    }
    s.Running = false;
}

TDockProbeResult ProbeResult() { return State().Result; }
QString ProbeSerial() { return State().Serial; }
