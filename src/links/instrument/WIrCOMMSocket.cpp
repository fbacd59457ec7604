/*
 * Finds infrared devices that appear as Unix sockets in one folder, asks them which services they
 * offer and holds a packet session with the chosen one. Enumeration and queries are short blocking
 * exchanges, each on a connection of its own, while the session runs on signals from a
 * QLocalSocket. Its bytes gather in m_inbound, are cut into packets there and wait in m_packets
 * for ReceivePacket. m_state governs the order of calls: Connect needs wsClosed, and SendPacket
 * works once the device's accept byte has brought wsConnected. Errors use Winsock codes.
 */
#include "WIrCOMMSocket.h"
#include "UnixSocketAddress.h"

#include "Clock.h"
#include "NamedPipeDbg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace IrDA {

QString root()
{
    // An unset and an empty variable both lead to the default folder.
    const QString r = qEnvironmentVariable("VANTRELIX_IRDA_ROOT");
    return r.isEmpty() ? QStringLiteral("/run/vantrelix-irda") : r;
}

namespace Wire {
QByteArray queryRequest(const QByteArray &className, const QByteArray &attribute)
{
    // Request byte, then each text behind its own length byte. The length and the text are both
    // limited to 255, so they agree even for a text that is cut.
    QByteArray r(1, Query);
    r.append(char(std::min<qsizetype>(className.size(), 255)));
    r.append(className.left(255));
    r.append(char(std::min<qsizetype>(attribute.size(), 255)));
    r.append(attribute.left(255));
    return r;
}

QByteArray connectRequest(const QByteArray &service)
{
    QByteArray r(1, Connect);
    r.append(char(std::min<qsizetype>(service.size(), 255)));
    r.append(service.left(255));
    return r;
}

QByteArray packet(const QByteArray &payload)
{
    QByteArray r;
    // Length in two bytes, high byte first: 300 bytes are announced as 0x01 0x2C. SessionReadyRead
    // takes incoming packets apart the same way, and SendPacket checks the size before coming
    // here.
    r.append(char((payload.size() >> 8) & 0xFF));
    r.append(char(payload.size() & 0xFF));
    r.append(payload);
    return r;
}
} // namespace Wire
} // namespace IrDA

quint32 TIrdaDeviceEntry::id() const { return qFromLittleEndian<quint32>(DeviceId.data()); }

QString TIrdaDeviceEntry::name() const
{
    // A name that fills the whole field has no terminating zero; the search then stops at the end
    // of the field.
    const auto end = std::find(DeviceName.begin(), DeviceName.end(), '\0');
    return QString::fromLatin1(DeviceName.data(), qsizetype(end - DeviceName.begin()));
}

QByteArray TIrdaDeviceEntry::toBytes() const
{
    QByteArray b;
    b.append(reinterpret_cast<const char *>(DeviceId.data()), 4);
    b.append(DeviceName.data(), IrDA::NameSize);
    b.append(char(Hints1));
    b.append(char(Hints2));
    b.append(char(CharSet));
    return b;
}

// Reads up to bytes[28] without a length, so the caller must supply a whole entry. The offsets
// must match the order in which toBytes appends.
TIrdaDeviceEntry TIrdaDeviceEntry::fromBytes(const char *bytes)
{
    TIrdaDeviceEntry e;
    std::memcpy(e.DeviceId.data(), bytes, 4);
    std::memcpy(e.DeviceName.data(), bytes + 4, IrDA::NameSize);
    e.Hints1 = quint8(bytes[26]);
    e.Hints2 = quint8(bytes[27]);
    e.CharSet = quint8(bytes[28]);
    return e;
}

TIrdaDeviceEntry TIrdaDeviceEntry::make(quint32 id, const QByteArray &name, quint8 hints1, quint8 hints2,
                                        quint8 charSet)
{
    TIrdaDeviceEntry e;
    qToLittleEndian<quint32>(id, e.DeviceId.data());
    // A longer name is cut to the field and then has no terminating zero, which name() allows for.
    std::memcpy(e.DeviceName.data(), name.constData(), size_t(std::min<qsizetype>(name.size(), IrDA::NameSize)));
    e.Hints1 = hints1;
    e.Hints2 = hints2;
    e.CharSet = charSet;
    return e;
}

TIrdaDeviceWrapper *TIrdaDevicesInfo::AddDevice(const TIrdaDeviceEntry &entry)
{
    // The list owns the wrapper. Each one is allocated separately, so the returned pointer stays
    // valid when more devices are added.
    m_devices.push_back(std::make_unique<TIrdaDeviceWrapper>(entry));
    return m_devices.back().get();
}

// On a bad index the caller's entry is left untouched.
bool TIrdaDevicesInfo::GetDevice(int index, TIrdaDeviceEntry &entry) const
{
    if (index < 0 || index >= Count())
        return false;
    entry = m_devices[size_t(index)]->Entry;
    return true;
}

namespace IrdaRules {

ListResult parseDeviceList(const QByteArray &buffer, std::vector<TIrdaDeviceEntry> &entries)
{
    entries.clear();
    if (buffer.size() < 4)
        return ListResult::Malformed;
    const quint32 count = qFromLittleEndian<quint32>(buffer.constData());
    // Checked before the length, so an excessive count is reported as TooMany even when the buffer
    // is too short for it, and the multiplication below works on a small number.
    if (count > quint32(IrDA::MaxListed))
        return ListResult::TooMany;
    // A longer buffer is accepted, as buildDeviceList fills one of fixed size whatever the count.
    if (buffer.size() < 4 + qsizetype(count) * IrDA::EntrySize)
        return ListResult::Malformed;
    for (quint32 i = 0; i < count; ++i)
        entries.push_back(TIrdaDeviceEntry::fromBytes(buffer.constData() + 4 + i * IrDA::EntrySize));
    return ListResult::Ok;
}

// The count is written as given, while entries beyond MaxListed are left out. Parsing such a
// buffer therefore gives TooMany and not a silently shortened list.
QByteArray buildDeviceList(const std::vector<TIrdaDeviceEntry> &entries, quint32 count)
{
    QByteArray b(IrDA::ListBufferSize, '\0');
    qToLittleEndian<quint32>(count, b.data());
    for (size_t i = 0; i < entries.size() && i < size_t(IrDA::MaxListed); ++i) {
        const QByteArray e = entries[i].toBytes();
        std::memcpy(b.data() + 4 + i * IrDA::EntrySize, e.constData(), IrDA::EntrySize);
    }
    return b;
}

// Accepts an answer when its length fits its type exactly; a cut answer or one with extra bytes
// gives an empty result. A missing attribute is a valid answer of one byte, not a failure.
std::optional<IasAnswer> parseIasAnswer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    IasAnswer a;
    a.type = quint8(bytes[0]);
    switch (a.type) {
    case IrDA::Wire::IasMissing:
        if (bytes.size() != 1)
            return std::nullopt;
        return a;
    case IrDA::Wire::IasInteger:
        if (bytes.size() != 5)
            return std::nullopt;
        a.integer = qFromLittleEndian<quint32>(bytes.constData() + 1);
        return a;
    case IrDA::Wire::IasOctets: {
        if (bytes.size() < 3)
            return std::nullopt;
        // Low byte first, unlike the packet length: 0x2C 0x01 announces 300 octets, and the whole
        // answer must then be 303 bytes.
        const int len = quint8(bytes[1]) | (quint8(bytes[2]) << 8);
        if (bytes.size() != 3 + len)
            return std::nullopt;
        a.octets = bytes.mid(3, len);
        return a;
    }
    case IrDA::Wire::IasUserString: {
        if (bytes.size() < 3)
            return std::nullopt;
        // A string has a one-byte length at position 2; the byte before it is not evaluated.
        const int len = quint8(bytes[2]);
        if (bytes.size() != 3 + len)
            return std::nullopt;
        a.octets = bytes.mid(3, len);
        return a;
    }
    default:
        return std::nullopt;
    }
}

bool answerIsLpt(const IasAnswer &answer)
{
    return answer.type == IrDA::Wire::IasInteger && answer.integer == 2;
}

// Any integer will do here, while answerIsLpt asks for one particular value.
bool answerIsTinyTP(const IasAnswer &answer) { return answer.type == IrDA::Wire::IasInteger; }

bool answerOffers9Wire(const IasAnswer &answer)
{
    return answer.type == IrDA::Wire::IasOctets && answer.octets.size() > 2 && parametersOffer9Wire(answer.octets);
}

// Walks a list of entries made of an id byte, a length byte and that many value bytes, looking for
// id 0 with one of the low three bits set in its first value byte. The octets 00 01 04 match,
// since 4 & 7 is not 0; with 00 01 08 the result is 0, the walk moves on to offset 3, finds the
// end and returns false.
bool parametersOffer9Wire(const QByteArray &octets)
{
    qsizetype at = 0;
    // Both the id and the length byte must be there before they are read.
    while (at + 2 <= octets.size()) {
        const quint8 id = quint8(octets[at]);
        const int len = quint8(octets[at + 1]);
        if (at + 2 + len > octets.size())
            return false; // a length that points past the end ends the walk
        if (id == 0 && len > 0 && (quint8(octets[at + 2]) & 0x07) != 0)
            return true;
        at += 2 + len;
    }
    return false;
}

} // namespace IrdaRules

namespace {

// One request to a device: connect, send, read until the device closes or the time is up.
int deviceRequest(const QString &path, const QByteArray &request, QByteArray &reply, int limitMs)
{
    reply.clear();
    sockaddr_un addr;
    if (!MakeUnixSocketAddress(path, addr))
        return IrDA::WSAEHOSTUNREACH;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return IrDA::WSAENETDOWN;
    // Closes the descriptor on each return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
        return IrDA::WSAEHOSTUNREACH;
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the program. A send may take just part of the request,
        // hence the loop.
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IrDA::WSAECONNRESET;
        }
        sent += n;
    }
    QElapsedTimer t;
    t.start();
    char buf[1024];
    for (;;) {
        // Worked out anew in each round, so a device that sends a byte now and then cannot stretch
        // the limit: after 1500 of 2000 ms the next wait is at most 500 ms.
        const qint64 left = limitMs - t.elapsed();
        if (left <= 0)
            return IrDA::WSAETIMEDOUT;
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return IrDA::WSAETIMEDOUT;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return IrDA::WSAECONNRESET;
        }
        if (n == 0)
            return 0;
        reply.append(buf, n);
        if (reply.size() > 4 + IrDA::MaxPacket)
            return IrDA::WSAECONNRESET; // no answer is this long
    }
}

bool isSocketFile(const QString &path)
{
    // stat follows symbolic links, so a link to a socket counts as a device too.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// How long a device in range may take to answer: a limit a slow machine must not shorten.
constexpr int QueryLimitMs = 2000;

} // namespace

TWIrCOMMSocket::TWIrCOMMSocket(QObject *owner) : QObject(owner) { SetDefaults(); }

// The handlers are dropped first, so the owner is not called back by an object in destruction. The
// session is a child and is deleted later by QObject, when its signals must no longer reach this
// class.
TWIrCOMMSocket::~TWIrCOMMSocket()
{
    OnError = nullptr;
    OnDataAvailable = nullptr;
    OnSessionConnected = nullptr;
    OnSessionClosed = nullptr;
    if (m_session)
        m_session->disconnect(this);
}

void TWIrCOMMSocket::SetDefaults() { m_addressFamily = IrDA::AddressFamilyIrda; }

void TWIrCOMMSocket::Trace(const QString &text) { PipeDebugTimed(text); }

QString TWIrCOMMSocket::ErrorText(int code)
{
    switch (code) {
    case IrDA::WSAEINVAL: return QStringLiteral("Invalid argument");
    case IrDA::WSAEWOULDBLOCK: return QStringLiteral("Resource temporarily unavailable");
    case IrDA::WSAENOTSOCK: return QStringLiteral("Socket operation on non-socket");
    case IrDA::WSAEMSGSIZE: return QStringLiteral("Message too long");
    case IrDA::WSAEPROTONOSUPPORT: return QStringLiteral("Protocol not supported");
    case IrDA::WSAESOCKTNOSUPPORT: return QStringLiteral("Socket type not supported");
    case IrDA::WSAEOPNOTSUPP: return QStringLiteral("Operation not supported");
    case IrDA::WSAEPFNOSUPPORT: return QStringLiteral("Protocol family not supported");
    case IrDA::WSAEAFNOSUPPORT: return QStringLiteral("Address family not supported by protocol family");
    case IrDA::WSAENETDOWN: return QStringLiteral("Network is down");
    case IrDA::WSAECONNRESET: return QStringLiteral("Connection reset by peer");
    case IrDA::WSAEISCONN: return QStringLiteral("Socket is already connected");
    case IrDA::WSAENOTCONN: return QStringLiteral("Socket is not connected");
    case IrDA::WSAETIMEDOUT: return QStringLiteral("Connection timed out");
    case IrDA::WSAECONNREFUSED: return QStringLiteral("Connection refused");
    case IrDA::WSAEHOSTUNREACH: return QStringLiteral("No route to host");
    default: return QStringLiteral("Unknown Error");
    }
}

void TWIrCOMMSocket::SocketError(const QString &step, int code)
{
    // The code and the step are stored before the call, so the handler can read them. It runs from
    // a copy, which lets it replace OnError meanwhile.
    m_lastError = code;
    m_lastErrorStep = step;
    if (auto handler = OnError)
        handler(this);
}

// Opens no system socket: it checks for the folder and moves the state on. The state must change
// before SetLPTMode, which refuses to work in wsClosed.
bool TWIrCOMMSocket::CreateSocket()
{
    // Without the device folder there is no IrDA stack on this machine.
    if (!QFileInfo(IrDA::root()).isDir()) {
        SocketError(QStringLiteral("Connect (socket)"), IrDA::WSAEAFNOSUPPORT);
        return false;
    }
    m_state = TSocketState::wsOpened;
    return SetLPTMode();
}

// Nothing is sent to the device here. The mode is a flag on this side; the device learns of the
// choice from the service name in Connect.
bool TWIrCOMMSocket::Set9WireMode()
{
    Is9WireCooked = true;
    if (m_state == TSocketState::wsClosed) {
        SocketError(QStringLiteral("Set9WireMode"), IrDA::WSAENOTSOCK);
        return false;
    }
    return true;
}

bool TWIrCOMMSocket::SetLPTMode()
{
    Is9WireCooked = false;
    if (m_state == TSocketState::wsClosed) {
        SocketError(QStringLiteral("SetLPTMode"), IrDA::WSAENOTSOCK);
        return false;
    }
    return true;
}

// Checks the state but records no mode.
bool TWIrCOMMSocket::SetTinyTPMode()
{
    if (m_state == TSocketState::wsClosed) {
        SocketError(QStringLiteral("SetTinyTPMode"), IrDA::WSAENOTSOCK);
        return false;
    }
    return true;
}

QString TWIrCOMMSocket::PathForDevice(quint32 device)
{
    auto it = m_devicePaths.find(device);
    // A remembered path is used as long as a socket still stands there; the device is not asked
    // for its id again.
    if (it != m_devicePaths.end() && isSocketFile(it->second))
        return it->second;
    // Not seen yet (or gone): ask every device in the folder for its id.
    const QDir dir(IrDA::root());
    // Asks the devices one after another in name order, each with its own time limit, so a folder
    // of silent devices makes this call slow.
    for (const QString &name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (!isSocketFile(path))
            continue;
        QByteArray reply;
        if (deviceRequest(path, QByteArray(1, IrDA::Wire::Enumerate), reply, Clock::limitMs(QueryLimitMs)) == 0
            && reply.size() == IrDA::Wire::EnumReplySize) {
            const quint32 id = qFromLittleEndian<quint32>(reply.constData());
            // Other devices that answer on the way are remembered too, which spares a later search
            // for them.
            m_devicePaths[id] = path;
            if (id == device)
                return path;
        }
    }
    return {};
}

// Fills error with 0 when there is an answer and with a Winsock code when there is none. Bytes
// that do not parse count as a connection reset.
std::optional<IrdaRules::IasAnswer> TWIrCOMMSocket::Query(quint32 device, const QByteArray &className,
                                                          const QByteArray &attribute, int &error)
{
    const QString path = PathForDevice(device);
    if (path.isEmpty()) {
        error = IrDA::WSAEHOSTUNREACH;
        return std::nullopt;
    }
    QByteArray reply;
    error = deviceRequest(path, IrDA::Wire::queryRequest(className, attribute), reply, Clock::limitMs(QueryLimitMs));
    if (error != 0)
        return std::nullopt;
    auto answer = IrdaRules::parseIasAnswer(reply);
    if (!answer)
        error = IrDA::WSAECONNRESET;
    return answer;
}

// False has two meanings here: the device could not be asked, which is reported through
// SocketError, or it answered without offering the service, which is no error and stays silent.
// The other two checks work alike.
bool TWIrCOMMSocket::SupportsLPT(quint32 device)
{
    int error = 0;
    const auto a = Query(device, "IrLPT", "IrDA:IrLMP:LsapSel", error);
    if (!a) {
        SocketError(QStringLiteral("SupportsLPT"), error);
        return false;
    }
    return IrdaRules::answerIsLpt(*a);
}

bool TWIrCOMMSocket::SupportsTinyTP(quint32 device)
{
    int error = 0;
    const auto a = Query(device, "IrDA:IrCOMM", "IrDA:TinyTP:LsapSel", error);
    if (!a) {
        SocketError(QStringLiteral("SupportsTinyTP"), error);
        return false;
    }
    return IrdaRules::answerIsTinyTP(*a);
}

bool TWIrCOMMSocket::Supports9Wire(quint32 device)
{
    int error = 0;
    const auto a = Query(device, "IrDA:IrCOMM", "Parameters", error);
    if (!a) {
        SocketError(QStringLiteral("Supports9Wire"), error);
        return false;
    }
    return IrdaRules::answerOffers9Wire(*a);
}

// Returns nullptr when the enumeration itself fails and an empty list when no device qualifies.
// Opens the socket if it was closed and closes it again on the way out, so the state is the same
// before and after.
std::unique_ptr<TIrdaDevicesInfo> TWIrCOMMSocket::GetConnectedDevices()
{
    // Reset first, so a failed enumeration leaves 0.
    DeviceCount = 0;
    Trace(QStringLiteral("GetConnectedDevices"));
    bool created = false;
    if (m_state == TSocketState::wsClosed) {
        if (!CreateSocket())
            return nullptr;
        created = true;
    }
    auto closeCreated = [&] {
        if (created) {
            m_state = TSocketState::wsClosed;
            Trace(QStringLiteral("F"));
        }
    };
    Trace(QStringLiteral("top of try"));

    const QDir dir(IrDA::root());
    if (!dir.exists() || !dir.isReadable()) {
        Trace(QStringLiteral("GetConnectedDevices failed"));
        SocketError(QStringLiteral("Device enumeration failed (1)"), IrDA::WSAENETDOWN);
        closeCreated();
        return nullptr;
    }
    std::vector<TIrdaDeviceEntry> found;
    for (const QString &name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        if (!isSocketFile(path))
            continue;
        QByteArray reply;
        // A device that does not answer is not in range.
        if (deviceRequest(path, QByteArray(1, IrDA::Wire::Enumerate), reply, Clock::limitMs(QueryLimitMs)) != 0
            || reply.size() != IrDA::Wire::EnumReplySize)
            continue;
        // The size check above guarantees the id and the bytes behind it. The device's name is the
        // name of its socket file.
        const quint32 id = qFromLittleEndian<quint32>(reply.constData());
        m_devicePaths[id] = path;
        found.push_back(TIrdaDeviceEntry::make(id, name.toLatin1(), quint8(reply[4]), quint8(reply[5]),
                                               quint8(reply[6])));
    }
    std::vector<TIrdaDeviceEntry> entries;
    // Passing the result through the list buffer applies its limit: with more than MaxListed
    // devices the enumeration fails as a whole.
    const auto result = IrdaRules::parseDeviceList(IrdaRules::buildDeviceList(found, quint32(found.size())), entries);
    if (result != IrdaRules::ListResult::Ok) {
        SocketError(result == IrdaRules::ListResult::TooMany ? QStringLiteral("Device enumeration failed (2)")
                                                             : QStringLiteral("Device enumeration failed (1)"),
                    IrDA::WSAEMSGSIZE);
        closeCreated();
        return nullptr;
    }
    Trace(QStringLiteral("A"));
    auto list = std::make_unique<TIrdaDevicesInfo>();
    Trace(QStringLiteral("B"));
    for (const TIrdaDeviceEntry &e : entries) {
        Trace(QStringLiteral("C"));
        bool keep;
        if (UseAnyDevice) {
            Trace(QStringLiteral("D1"));
            keep = true;
        } else {
            Trace(QStringLiteral("D2"));
            // The second query is sent when the first one does not confirm LPT. A failed query
            // raises OnError but just leaves that device out.
            keep = SupportsLPT(e.id()) || Supports9Wire(e.id());
        }
        if (keep) {
            list->AddDevice(e);
            ++DeviceCount;
        }
    }
    Trace(QStringLiteral("E"));
    closeCreated();
    return list;
}

// Returns true once the connection is under way; whether the device accepts is told later through
// OnSessionConnected. The service queries before that block the caller.
bool TWIrCOMMSocket::Connect()
{
    if (m_state != TSocketState::wsClosed) {
        SocketError(QStringLiteral("Connect: Socket already in use"), IrDA::WSAEISCONN);
        return false;
    }
    if (!CreateSocket())
        return false;
    QByteArray service;
    // LPT is preferred: a device that offers both services is connected through "IrLPT", and
    // 9-wire is not asked about.
    if (SupportsLPT(DeviceId)) {
        if (!SetLPTMode())
            return false;
        service = "IrLPT";
    } else if (!Supports9Wire(DeviceId)) {
        // Closed before the error is reported, so the handler already finds the object ready for
        // another Connect.
        m_state = TSocketState::wsClosed;
        SocketError(QStringLiteral("Connect, No Supported Protocol!"), IrDA::WSAEPROTONOSUPPORT);
        return false;
    } else {
        if (!Set9WireMode())
            return false;
        service = "IrDA:IrCOMM";
    }
    const QString path = PathForDevice(DeviceId);
    if (path.isEmpty()) {
        m_state = TSocketState::wsClosed;
        SocketError(QStringLiteral("Connect"), IrDA::WSAEHOSTUNREACH);
        return false;
    }
    // Stands for a connect in progress until the accept byte or a refusal replaces it.
    m_lastError = IrDA::WSAEWOULDBLOCK;
    m_state = TSocketState::wsConnecting;
    m_awaitingAccept = true;
    m_inbound.clear();
    m_packets.clear();
    m_session = new QLocalSocket(this);
    const QByteArray request = IrDA::Wire::connectRequest(service.left(IrDA::ServiceNameSize - 1));
    // The lambdas hold this session's pointer, because m_session may be null or belong to a later
    // session when they run.
    QLocalSocket *session = m_session;
    connect(session, &QLocalSocket::connected, this, [session, request] { session->write(request); });
    connect(session, &QLocalSocket::readyRead, this, &TWIrCOMMSocket::SessionReadyRead);
    connect(session, &QLocalSocket::disconnected, this, &TWIrCOMMSocket::SessionDisconnected);
    // A connection that was never made gives no disconnected signal, so its failure is picked up
    // here. The tests leave out errors of an older session and those that do not end the
    // connection.
    connect(session, &QLocalSocket::errorOccurred, this, [this, session](QLocalSocket::LocalSocketError) {
        if (session == m_session && m_state == TSocketState::wsConnecting &&
            session->state() == QLocalSocket::UnconnectedState)
            SessionDisconnected();
    });
    session->connectToServer(path);
    return true;
}

// Takes the accept byte first, then cuts the stream into packets. Bytes may arrive in any
// portions, so an incomplete packet stays in m_inbound for the next call.
void TWIrCOMMSocket::SessionReadyRead()
{
    if (!m_session)
        return;
    m_inbound.append(m_session->readAll());
    // A handler may delete this object, so self is checked after each callback that is followed by
    // more work.
    QPointer<TWIrCOMMSocket> self(this);
    if (m_awaitingAccept) {
        if (m_inbound.isEmpty())
            return;
        const bool accepted = m_inbound[0] == 1;
        // Packets that came together with the accept byte stay in the buffer and are handled
        // further down in the same call.
        m_inbound.remove(0, 1);
        m_awaitingAccept = false;
        if (!accepted) {
            m_state = TSocketState::wsClosed; // refused: a failed connect, not a closed session
            Close();
            // Set after Close, so that the refusal is the code the handler finds.
            m_lastError = IrDA::WSAECONNREFUSED;
            if (auto h = OnSessionConnected)
                h(this, IrDA::WSAECONNREFUSED);
            return;
        }
        m_state = TSocketState::wsConnected;
        m_lastError = 0;
        if (auto h = OnSessionConnected)
            h(this, 0);
        if (!self || !m_session)
            return;
    }
    while (m_inbound.size() >= 2) {
        const int len = (quint8(m_inbound[0]) << 8) | quint8(m_inbound[1]);
        // With a length of 300 the packet needs 302 bytes in the buffer; until then it waits.
        if (m_inbound.size() < 2 + len)
            break;
        const QByteArray payload = m_inbound.mid(2, len);
        m_inbound.remove(0, 2 + len);
        if (payload.isEmpty())
            continue;
        // The packet's bytes have already left m_inbound, so dropping it does not put the stream
        // out of step.
        if (m_packets.size() >= 256)
            continue; // nobody reads them: keep memory bounded
        m_packets.push_back(payload);
        if (auto h = OnDataAvailable)
            h(this, 0);
        // The handler may also have called Close, which ends the session and empties both buffers.
        if (!self || !m_session)
            return;
    }
}

// Handles a connection ended from the other side. Before the accept byte this counts as a refused
// connect and goes to OnSessionConnected, afterwards to OnSessionClosed. Packets already in
// m_packets stay readable, unlike after Close.
void TWIrCOMMSocket::SessionDisconnected()
{
    const bool wasUp = m_state == TSocketState::wsConnecting || m_state == TSocketState::wsConnected;
    const bool refused = m_state == TSocketState::wsConnecting;
    if (m_session) {
        m_session->disconnect(this);
        // Deleted later, because this may run inside one of the socket's own signals. The state is
        // settled before the callbacks, so a handler can connect anew.
        m_session->deleteLater();
        m_session = nullptr;
    }
    m_state = TSocketState::wsClosed;
    m_awaitingAccept = false;
    if (!wasUp)
        return;
    if (refused) {
        m_lastError = IrDA::WSAECONNREFUSED;
        if (auto h = OnSessionConnected)
            h(this, IrDA::WSAECONNREFUSED);
        return;
    }
    if (auto h = OnSessionClosed)
        h(this, 0);
}

// A failure sets m_lastError and returns false without raising OnError. True means the packet is
// in the socket's write buffer; AllSent tells when it has left it.
bool TWIrCOMMSocket::SendPacket(const QByteArray &packet)
{
    if (m_state != TSocketState::wsConnected || !m_session) {
        m_lastError = IrDA::WSAENOTCONN;
        return false;
    }
    if (packet.size() > IrDA::MaxPacket) {
        m_lastError = IrDA::WSAEMSGSIZE;
        return false;
    }
    m_session->write(IrDA::Wire::packet(packet));
    return true;
}

std::optional<QByteArray> TWIrCOMMSocket::ReceivePacket()
{
    // SessionReadyRead queues no empty payloads, so an empty optional is the sign that nothing is
    // waiting.
    if (m_packets.empty())
        return std::nullopt;
    QByteArray p = std::move(m_packets.front());
    m_packets.pop_front();
    return p;
}

// Also true without a session, so a caller waiting for it does not hang after a disconnect.
bool TWIrCOMMSocket::AllSent() const { return !m_session || m_session->bytesToWrite() == 0; }

void TWIrCOMMSocket::Flush()
{
    if (m_session && m_session->state() == QLocalSocket::ConnectedState && m_session->bytesToWrite() > 0)
        m_session->waitForBytesWritten(Clock::ms(1000));
}

void TWIrCOMMSocket::Close()
{
    // Remembered before the state changes: a second Close, or one on a socket that was just
    // opened, raises no OnSessionClosed.
    const bool wasUp = m_state == TSocketState::wsConnecting || m_state == TSocketState::wsConnected;
    if (m_session) {
        // Cut off before abort, whose disconnected signal would otherwise run SessionDisconnected
        // and report the close twice.
        m_session->disconnect(this);
        m_session->abort();
        m_session->deleteLater();
        m_session = nullptr;
    }
    m_state = TSocketState::wsClosed;
    m_awaitingAccept = false;
    m_inbound.clear();
    m_packets.clear();
    if (wasUp)
        if (auto h = OnSessionClosed)
            h(this, 0);
}
