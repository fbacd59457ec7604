#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;
class TQelLink;

// IrDA constants of the socket layer this component speaks for.
namespace IrDA {
constexpr int AddressFamilyIrda = 26;
constexpr int OptionLevelIrlmp = 255;
constexpr int OptionEnumDevices = 16;
constexpr int OptionIasQuery = 18;
constexpr int OptionIrLptMode = 21;
constexpr int Option9WireMode = 22;
constexpr int OptionTinyTpMode = 23;

// Socket error codes reported by the component.
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;

constexpr int EntrySize = 29;   // id 4, name 22, hints 2, character set 1
constexpr int NameSize = 22;
constexpr int MaxListed = 10;
constexpr int ListBufferSize = 4 + MaxListed * EntrySize; // 294
constexpr int ServiceNameSize = 25;
constexpr int MaxPacket = 65535;

// The folder of IrDA devices: $VANTRELIX_IRDA_ROOT, else /run/vantrelix-irda.
QString root();

// The device side of the folder. A device is a Unix stream socket named after the device; every
// request is one connection whose first byte says what it wants:
//  'E'                         -> id (4 bytes, little-endian), hint 1, hint 2, character set
//  'Q' n class m attribute     -> an IAS answer (below)
//  'C' n service               -> 1 accepted (the connection becomes the session) or 0 refused
// IAS answer: 0 no such class or attribute; 1 + integer (4 bytes, little-endian);
// 2 + length (2 bytes, little-endian) + octets; 3 + character set + length (1 byte) + text.
// In a session every packet, both ways, is a 2-byte big-endian length and that many bytes.
namespace Wire {
constexpr char Enumerate = 'E';
constexpr char Query = 'Q';
constexpr char Connect = 'C';
constexpr char IasMissing = 0;
constexpr char IasInteger = 1;
constexpr char IasOctets = 2;
constexpr char IasUserString = 3;
constexpr int EnumReplySize = 7;
QByteArray queryRequest(const QByteArray &className, const QByteArray &attribute);
QByteArray connectRequest(const QByteArray &service);
QByteArray packet(const QByteArray &payload);
} // namespace Wire
} // namespace IrDA

// One device entry as the system reports it (29 bytes).
struct TIrdaDeviceEntry {
    std::array<quint8, 4> DeviceId{};
    std::array<char, IrDA::NameSize> DeviceName{};
    quint8 Hints1 = 0;
    quint8 Hints2 = 0;
    quint8 CharSet = 0;

    quint32 id() const;
    QString name() const;
    QByteArray toBytes() const;
    static TIrdaDeviceEntry fromBytes(const char *bytes); // exactly EntrySize bytes
    static TIrdaDeviceEntry make(quint32 id, const QByteArray &name, quint8 hints1 = 0, quint8 hints2 = 0,
                                 quint8 charSet = 0);
};

class TIrdaDeviceWrapper {
public:
    explicit TIrdaDeviceWrapper(const TIrdaDeviceEntry &entry) : Entry(entry) {}
    TIrdaDeviceEntry Entry;
};

class TIrdaDevicesInfo {
public:
    virtual ~TIrdaDevicesInfo() = default;
    virtual TIrdaDeviceWrapper *AddDevice(const TIrdaDeviceEntry &entry);
    virtual bool GetDevice(int index, TIrdaDeviceEntry &entry) const;
    int Count() const { return int(m_devices.size()); }

private:
    std::vector<std::unique_ptr<TIrdaDeviceWrapper>> m_devices;
};

// The selection rules on the bytes the system returns.
namespace IrdaRules {
struct IasAnswer {
    int type = IrDA::Wire::IasMissing;
    quint32 integer = 0;
    QByteArray octets;
};
enum class ListResult { Ok, TooMany, Malformed };
// The 294-byte device list: count (4 bytes, little-endian) and up to ten entries.
ListResult parseDeviceList(const QByteArray &buffer, std::vector<TIrdaDeviceEntry> &entries);
QByteArray buildDeviceList(const std::vector<TIrdaDeviceEntry> &entries, quint32 count);
// A whole IAS answer; nullopt when it is cut short or of an unknown type.
std::optional<IasAnswer> parseIasAnswer(const QByteArray &bytes);
bool answerIsLpt(const IasAnswer &answer);      // integer attribute of value 2
bool answerIsTinyTP(const IasAnswer &answer);   // any integer attribute
// IrCOMM "Parameters": true when the service type (identifier 0) has any of its three lowest bits.
bool answerOffers9Wire(const IasAnswer &answer);
bool parametersOffer9Wire(const QByteArray &octets);
} // namespace IrdaRules

enum class TSocketState { wsClosed, wsOpened, wsConnecting, wsConnected };

// A stream socket of the IrDA family: lists the devices in range, picks IrLPT or 9-wire IrCOMM and
// connects; then sends and receives packets.
class TWIrCOMMSocket : public QObject {
    Q_OBJECT
public:
    using TSessionEvent = std::function<void(QObject *Sender, quint16 Error)>;

    explicit TWIrCOMMSocket(QObject *owner = nullptr);
    ~TWIrCOMMSocket() override;

    bool Is9WireCooked = false;
    bool UseAnyDevice = false;
    quint32 DeviceId = 0;
    int DeviceCount = 0;

    std::function<void(QObject *Sender)> OnError;
    TSessionEvent OnDataAvailable;
    TSessionEvent OnSessionConnected;
    TSessionEvent OnSessionClosed;

    TSocketState State() const { return m_state; }
    int LastError() const { return m_lastError; }
    QString LastErrorStep() const { return m_lastErrorStep; }

    virtual void SetDefaults();
    virtual bool Connect();
    virtual bool CreateSocket();
    virtual bool Set9WireMode();
    virtual bool SetLPTMode();
    virtual bool SetTinyTPMode();
    virtual bool Supports9Wire(quint32 device);
    virtual bool SupportsLPT(quint32 device);
    virtual bool SupportsTinyTP(quint32 device);
    // The devices in range (the caller owns the list); nullptr on failure.
    std::unique_ptr<TIrdaDevicesInfo> GetConnectedDevices();

    // Session: one packet per call.
    bool SendPacket(const QByteArray &packet);
    std::optional<QByteArray> ReceivePacket();
    bool AllSent() const;
    void Flush();
    void Close();
    int AddressFamily() const { return m_addressFamily; }

    static QString ErrorText(int code);

protected:
    void SocketError(const QString &step, int code);
    // Timed trace text to the trace channel.
    virtual void Trace(const QString &text);

private:
    std::optional<IrdaRules::IasAnswer> Query(quint32 device, const QByteArray &className,
                                              const QByteArray &attribute, int &error);
    QString PathForDevice(quint32 device);
    void SessionReadyRead();
    void SessionDisconnected();

    TSocketState m_state = TSocketState::wsClosed;
    int m_lastError = 0;
    QString m_lastErrorStep;
    int m_addressFamily = 0;
    QLocalSocket *m_session = nullptr;
    bool m_awaitingAccept = false;
    QByteArray m_inbound;
    std::deque<QByteArray> m_packets;
    std::map<quint32, QString> m_devicePaths;
};

// The IrDA socket an instrument link owns.
class TIrSocket : public TWIrCOMMSocket {
    Q_OBJECT
public:
    explicit TIrSocket(QObject *owner = nullptr) : TWIrCOMMSocket(owner) {}
    TQelLink *Link = nullptr;
};
