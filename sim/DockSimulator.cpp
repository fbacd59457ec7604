/*
 * Answers a PC as a dock would, over two TCP connections, one framed TCP connection or a USB
 * fixture. Incoming bytes reach OnControlBytes, OnDigiBytes or OnUserBytes; control bytes gather
 * in m_controlBuffer until TakeCommand can cut a whole command off the front, and Run then picks
 * the reply. Replies and events go down through WriteControl (DIGI framing, delay), WriteWire
 * (splitting) and WriteRaw (socket or USB packets). m_mode chooses the path at each stage, so a
 * Start method has to run first, and each of them begins with Stop.
 */
#include "DockSimulator.h"

#include "Clock.h"
#include "DigiDeframer.h"
#include "USB.h"
#include "UsbDeviceFixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TDockSimulator::TDockSimulator(QObject *parent) : QObject(parent), Config(ConfigSize, '\0')
{
    ClockValue = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0));
    // A current dock: serial 12345, firmware 6.78, protocol 1, no gas components yet.
    Config[3] = char(0x39);
    // The serial number fills bytes 0 to 3, high byte first: 0x30 * 256 + 0x39 = 12288 + 57 =
    // 12345, with bytes 0 and 1 left at zero.
    Config[2] = char(0x30);
    SetFirmwareVersion(678);
    for (int k = 32; k < 62; ++k)
        Config[k] = char(0xFF);
    Config[219] = 1;
    SetAlias("Simulated dock");
    for (auto &line : LcdLines)
        line = QByteArray(16, ' ');
    AddStandardCommands();
    AddMemoryCommands();
}

TDockSimulator::~TDockSimulator()
{
    Stop();
}

quint16 TDockSimulator::FirmwareVersion() const
{
    // The quint8 casts keep a byte above 0x7F from being sign-extended where char is signed. For
    // 678 the bytes are 0x02 and 0xA6: 2 * 256 + 166.
    return quint16((quint8(Config[12]) << 8) | quint8(Config[13]));
}

void TDockSimulator::SetFirmwareVersion(quint16 version)
{
    Config[12] = char(version >> 8);
    Config[13] = char(version & 0xFF);
}

void TDockSimulator::SetAlias(const QByteArray &alias)
{
    // The field is 25 bytes, 87 to 111. At most 24 come from the alias, so the last is a
    // terminating zero, and a shorter alias overwrites what a longer one left behind.
    for (int k = 0; k < 25; ++k)
        Config[87 + k] = k < alias.size() && k < 24 ? alias[k] : '\0';
}

quint32 TDockSimulator::SerialNumber() const
{
    return (quint32(quint8(Config[0])) << 24) | (quint32(quint8(Config[1])) << 16) | (quint32(quint8(Config[2])) << 8) |
           quint8(Config[3]);
}

void TDockSimulator::SetSerialNumber(quint32 serial)
{
    for (int k = 0; k < 4; ++k)
        Config[k] = char((serial >> (8 * (3 - k))) & 0xFF);
}

quint8 TDockSimulator::ProtocolVersion() const
{
    return quint8(Config[219]);
}

void TDockSimulator::SetProtocolVersion(quint8 version)
{
    Config[219] = char(version);
}

void TDockSimulator::SetBusyFor(int nominalMs)
{
    Busy = true;
    // A newer busy spell replaces this one: only the latest may end it.
    const int spell = ++m_busySpell;
    QTimer::singleShot(Clock::ms(nominalMs), this, [this, spell] {
        if (spell == m_busySpell)
            Busy = false;
    });
}

bool TDockSimulator::StartWiznet(const QHostAddress &address, quint16 controlPort, quint16 userPort)
{
    // Stop comes first because it resets m_mode to UNKNOWN and deletes the old servers; run any
    // later, it would undo the lines below.
    Stop();
    m_mode = TDockMode::WIZNET;
    m_address = address;
    m_controlPort = controlPort;
    m_userPort = userPort;
    m_controlServer = new QTcpServer(this);
    m_userServer = new QTcpServer(this);
    if (!m_controlServer->listen(address, controlPort) || !m_userServer->listen(address, userPort)) {
        Error(QStringLiteral("cannot listen on %1: %2").arg(address.toString(), m_controlServer->errorString()));
        Stop();
        return false;
    }
    connect(m_controlServer, &QTcpServer::newConnection, this, [this] { Accept(m_controlServer, true); });
    connect(m_userServer, &QTcpServer::newConnection, this, [this] { Accept(m_userServer, false); });
    return true;
}

bool TDockSimulator::StartDigi(const QHostAddress &address, quint16 port)
{
    Stop();
    m_mode = TDockMode::DIGI;
    m_address = address;
    m_controlPort = port;
    m_controlServer = new QTcpServer(this);
    if (!m_controlServer->listen(address, port)) {
        Error(QStringLiteral("cannot listen on %1: %2").arg(address.toString(), m_controlServer->errorString()));
        Stop();
        return false;
    }
    connect(m_controlServer, &QTcpServer::newConnection, this, [this] { Accept(m_controlServer, true); });
    return true;
}

bool TDockSimulator::StartUsb(const QString &name)
{
    Stop();
    m_mode = TDockMode::USB;
    m_usbName = name;
    return Reconnect();
}

QString TDockSimulator::UsbDevicePath() const
{
    return m_usb ? m_usb->devicePath() : QString();
}

bool TDockSimulator::Reconnect()
{
    if (m_mode != TDockMode::USB)
        return true;
    if (m_usb && m_usb->isPlugged())
        return true;
    // The old device, if there is one, is unplugged by now. A new one is built each time so that
    // the current UsbAttributes and profile take effect; half a command from before the unplugging
    // must not run into the next.
    delete m_usb;
    m_controlBuffer.clear();
    QByteArray descriptors = SimUsbDevice::descriptorSet(SimUsbDevice::dockEndpoints());
    descriptors[7] = char(UsbAttributes);
    const TDeviceType type = m_profile == Profile::Tessaron ? tpKMVantrelix
                             : m_profile == Profile::VX6    ? tpVelmarquisVX6
                                                            : tpVantrelix;
    m_usb = new SimUsbDevice(DeviceTypeGUID(type), m_usbName, descriptors);
    // The fixture calls from its own thread; the dock answers in this object's thread, in order.
    m_usb->OnPacket = [this](int pipe, const QByteArray &packet) {
        QMetaObject::invokeMethod(this, [this, pipe, packet] { OnUsbPacket(pipe, packet); }, Qt::QueuedConnection);
    };
    if (!m_usb->plugIn()) {
        Error(QStringLiteral("cannot plug in the USB dock %1").arg(m_usbName));
        return false;
    }
    return true;
}

void TDockSimulator::OnUsbPacket(int pipe, const QByteArray &packet)
{
    if (pipe == 3)
        OnControlBytes(packet);
    else if (pipe == 0)
        OnUserBytes(packet);
    else
        Error(QStringLiteral("packet from the PC on input pipe %1").arg(pipe));
}

void TDockSimulator::Stop()
{
    DropConnection();
    delete m_usb;
    m_usb = nullptr;
    delete m_controlServer;
    delete m_userServer;
    m_controlServer = nullptr;
    m_userServer = nullptr;
    m_mode = TDockMode::UNKNOWN;
    m_networkDown = false;
}

void TDockSimulator::NetworkDown()
{
    if (m_mode != TDockMode::WIZNET && m_mode != TDockMode::DIGI)
        return;
    // Closing the listeners first: a PC that reconnects at once is refused, not accepted.
    for (QTcpServer *server : {m_controlServer, m_userServer}) {
        if (server)
            server->close();
    }
    DropConnection();
    m_networkDown = true;
}

bool TDockSimulator::NetworkUp()
{
    if (!m_networkDown)
        return true;
    const auto listen = [this](QTcpServer *server, quint16 port) {
        // A server that listens already counts as up. If the control port opens and the user port
        // fails, m_networkDown stays true and the next NetworkUp retries only the user port.
        if (!server || server->isListening() || server->listen(m_address, port))
            return true;
        Error(QStringLiteral("cannot listen again on %1:%2: %3").arg(m_address.toString()).arg(port).arg(server->errorString()));
        return false;
    };
    const bool up = listen(m_controlServer, m_controlPort) && (m_mode != TDockMode::WIZNET || listen(m_userServer, m_userPort));
    m_networkDown = !up;
    return up;
}

bool TDockSimulator::PcConnected() const
{
    if (m_mode == TDockMode::USB) {
        if (!m_usb || !m_usb->isPlugged())
            return false;
        for (int pipe = 0; pipe < 4; ++pipe) {
            if (!m_usb->hostConnected(pipe))
                return false;
        }
        return true;
    }
    const auto up = [](const QPointer<QTcpSocket> &s) { return s && s->state() == QAbstractSocket::ConnectedState; };
    return m_mode == TDockMode::WIZNET ? up(m_controlClient) && up(m_userClient) : up(m_controlClient);
}

void TDockSimulator::DropConnection()
{
    if (m_usb)
        m_usb->unplug();
    for (QPointer<QTcpSocket> *s : {&m_controlClient, &m_userClient}) {
        // Handlers are cut first so that abort cannot call back into this object. deleteLater is
        // needed because a scripted drop gets here from Run, inside the socket's own readyRead
        // signal.
        if (*s) {
            (*s)->disconnect(this);
            (*s)->abort();
            (*s)->deleteLater();
            *s = nullptr;
        }
    }
    m_controlBuffer.clear();
}

void TDockSimulator::Accept(QTcpServer *server, bool control)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        QPointer<QTcpSocket> &slot = control ? m_controlClient : m_userClient;
        if (slot) {
            slot->disconnect(this);
            slot->abort();
            slot->deleteLater();
        }
        slot = socket;
        // Turns off Nagle's algorithm, so that small replies and split halves leave at once
        // instead of being held back and joined.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (control) {
            // An unfinished command from the previous connection must not be joined to the first
            // bytes of this one.
            m_controlBuffer.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                const QByteArray bytes = socket->readAll();
                if (m_mode == TDockMode::DIGI)
                    OnDigiBytes(bytes);
                else
                    OnControlBytes(bytes);
            });
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnUserBytes(socket->readAll()); });
        }
    }
}

void TDockSimulator::AddCommand(const Command &command)
{
    m_commands.insert(command.Name, command);
}

void TDockSimulator::ScriptWithReply(const QByteArray &name, const QByteArray &bytes, bool before)
{
    m_withReply.insert(name, qMakePair(bytes, before));
}

void TDockSimulator::ClearLogs()
{
    CommandLog.clear();
    UserDataLog.clear();
    m_errors.clear();
}

void TDockSimulator::Error(const QString &text)
{
    m_errors.append(text);
    if (OnProtocolError)
        OnProtocolError(text);
}

bool TDockSimulator::TakeScript(QMap<QByteArray, int> &script, const QByteArray &name)
{
    auto it = script.find(name);
    if (it == script.end() || it.value() <= 0)
        return false;
    // A count of 2 gives true twice; the second use brings it to 0 and removes the entry, so a
    // third call gives false.
    if (--it.value() == 0)
        script.erase(it);
    return true;
}

// Takes one command with its arguments from the front of buffer. Returns false when the buffer
// holds only the beginning of one (incomplete) or an unknown command (then the buffer is cleared).
bool TDockSimulator::TakeCommand(QByteArray &buffer, bool &incomplete)
{
    incomplete = false;
    if (buffer.size() < 3) {
        incomplete = true;
        return false;
    }
    QByteArray name;
    // Four-letter names are tried first, or a three-letter name with the same start would take the
    // command and leave its line digit to be read as an argument or the next command.
    if (buffer.size() >= 4 && m_commands.contains(buffer.left(4)))
        name = buffer.left(4);
    else if (m_commands.contains(buffer.left(3)))
        name = buffer.left(3);
    else {
        for (auto it = m_commands.cbegin(); it != m_commands.cend(); ++it) {
            if (buffer.size() == 3 && it.key().size() == 4 && it.key().startsWith(buffer)) {
                incomplete = true;
                return false;
            }
        }
        Error(QStringLiteral("unknown command: %1").arg(QString::fromLatin1(buffer.left(16).toHex(' '))));
        buffer.clear();
        return false;
    }
    const Command &command = m_commands[name];
    // Nothing is removed until the arguments are complete. A three-letter name with 2 argument
    // bytes needs 5: at 4 the buffer is left whole and the name is matched again when more
    // arrives.
    const int argLength = command.ArgLength ? command.ArgLength(*this) : 0;
    if (buffer.size() < name.size() + argLength) {
        incomplete = true;
        return false;
    }
    const QByteArray args = buffer.mid(name.size(), argLength);
    // The command leaves the buffer before Run, because Run may drop the connection, which clears
    // m_controlBuffer; removing it afterwards would work on a changed buffer.
    buffer.remove(0, name.size() + argLength);
    Run(name, args);
    return true;
}

void TDockSimulator::OnControlBytes(const QByteArray &bytes)
{
    m_controlBuffer += bytes;
    bool incomplete = false;
    while (!m_controlBuffer.isEmpty() && TakeCommand(m_controlBuffer, incomplete)) {
    }
}

void TDockSimulator::OnDigiBytes(const QByteArray &bytes)
{
    m_controlBuffer += bytes;
    while (!m_controlBuffer.isEmpty()) {
        const char type = m_controlBuffer[0];
        if (type == 3) {
            // TakeCommand works on a copy without the type byte, so an incomplete command leaves
            // m_controlBuffer as it was, type byte included, for the next read.
            QByteArray rest = m_controlBuffer.mid(1);
            bool incomplete = false;
            const bool took = TakeCommand(rest, incomplete);
            if (incomplete)
                return;
            m_controlBuffer = rest;
            if (!took)
                return;
            continue;
        }
        if (type == 4) {
            if (m_controlBuffer.size() < 2)
                return;
            // DigiBlockLength has the first say; DigiUserBlockLength is asked only when that gives
            // nothing above 0. With an expected length of 64, the block waits until 65 bytes are
            // here, the type byte included. Without a length, whatever has arrived is taken, up to
            // 1,024 bytes.
            int expected = DigiBlockLength ? DigiBlockLength() : 0;
            if (expected <= 0 && DigiUserBlockLength) {
                expected = DigiUserBlockLength(m_controlBuffer.mid(1, 1024));
                if (expected == 0)
                    return;
                expected = std::min(expected, 1024);
            }
            if (expected > 0 && m_controlBuffer.size() < 1 + expected)
                return;
            // A user-data block is at most 1,024 bytes; the PC sends one block per write.
            const QByteArray block = m_controlBuffer.mid(1, expected > 0 ? expected : 1024);
            m_controlBuffer.remove(0, 1 + block.size());
            OnUserBytes(block);
            continue;
        }
        Error(QStringLiteral("malformed DIGI frame from the PC: %1")
                  .arg(QString::fromLatin1(m_controlBuffer.left(16).toHex(' '))));
        m_controlBuffer.clear();
    }
}

void TDockSimulator::OnUserBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    UserDataLog.append(bytes);
    if (OnUserDataFromPC)
        OnUserDataFromPC(bytes);
}

void TDockSimulator::Run(const QByteArray &name, const QByteArray &args)
{
    // Logged before any script applies, so a command that is dropped, refused or left unanswered
    // still shows in CommandLog.
    CommandLog.append(name + args);
    if (OnCommand)
        OnCommand(name + args);
    if (TakeScript(m_drop, name)) {
        DropConnection();
        return;
    }
    // The first match wins and only that script is used up: with a NAK and a silence both
    // scripted, the first command gets NAK and the second gets silence. Build is not called in
    // these cases, so the command's own effects do not happen.
    Reply reply;
    if (TakeScript(m_nak, name))
        reply = Reply::Nak();
    else if (TakeScript(m_silence, name))
        reply = Reply::Silent();
    else if (RefusesCommand && RefusesCommand(name))
        reply = Reply::Nak();
    else
        reply = m_commands[name].Build ? m_commands[name].Build(*this, args) : Reply::Ack();
    // Bytes set by ScriptWithReply stay stored through a silent reply and go out with the next one
    // that is sent.
    if (reply.Outcome == Reply::Kind::Silent)
        return;
    QByteArray packet = reply.Outcome == Reply::Kind::Nak ? QByteArray("NAK") : QByteArray("ACK") + reply.Payload;
    auto with = m_withReply.find(name);
    if (with != m_withReply.end()) {
        packet = with.value().second ? with.value().first + packet : packet + with.value().first;
        m_withReply.erase(with);
    }
    int delay = m_replyDelay;
    if (m_delay.contains(name))
        delay = m_delay[name];
    // ScriptDelay replaces the general delay, and the reply's own delay is a lower bound: general
    // 50, scripted 10 and reply 30 give 30.
    delay = std::max(delay, reply.DelayMs);
    WriteControl(packet, delay);
}

void TDockSimulator::WriteControl(const QByteArray &packet, int delayMs)
{
    QByteArray wire = packet;
    if (m_mode == TDockMode::DIGI)
        wire = TDigiDeframer::Build(3, packet, m_filler);
    // An undelayed packet is written before this returns, so it can overtake an earlier one still
    // waiting for its timer.
    if (delayMs <= 0) {
        WriteWire(0, wire);
        return;
    }
    QPointer<QTcpSocket> target = m_controlClient;
    QTimer::singleShot(Clock::ms(delayMs), Qt::PreciseTimer, this, [this, target, wire] {
        // A reply to a connection that has gone since is lost with it.
        if (m_mode == TDockMode::USB || (target && target == m_controlClient))
            WriteWire(0, wire);
    });
}

void TDockSimulator::WriteWire(int channel, const QByteArray &bytes)
{
    if (!m_split || bytes.size() < 2) {
        WriteRaw(channel, bytes);
        return;
    }
    qsizetype half = bytes.size() / 2;
    // A USB dock sends one packet in one transfer: it can pause only where a full packet ends.
    const bool usb = m_mode == TDockMode::USB;
    // Rounds down to whole packets: 200 bytes give 100, then 64, leaving 136 for the second write;
    // 100 bytes give 50, then 0, and go out unsplit.
    if (usb)
        half = half / 64 * 64;
    if (half == 0) {
        WriteRaw(channel, bytes);
        return;
    }
    WriteRaw(channel, bytes.left(half), !usb);
    const QByteArray rest = bytes.mid(half);
    QTimer::singleShot(Clock::ms(m_splitGap), this, [this, channel, rest] { WriteRaw(channel, rest); });
}

void TDockSimulator::WriteRaw(int channel, const QByteArray &bytes, bool endTransfer)
{
    if (m_mode == TDockMode::USB) {
        if (!m_usb)
            return;
        // One USB packet is at most 64 bytes; pipe 2 carries control, pipe 1 user data. A transfer
        // that fills its last packet ends with a zero-length packet, as a USB device ends it.
        const int pipe = channel == 0 ? 2 : 1;
        QList<QByteArray> packets;
        // 128 bytes become 64, 64 and an empty packet; 130 become 64, 64 and 2, where the short
        // packet already ends the transfer.
        for (qsizetype at = 0; at < bytes.size(); at += 64)
            packets.append(bytes.mid(at, 64));
        if (endTransfer && !bytes.isEmpty() && bytes.size() % 64 == 0 && !m_noZeroLengthPackets)
            packets.append(QByteArray());
        for (int k = 0; k < packets.size(); ++k) {
            if (m_usbPacketGap <= 0 || k == 0) {
                m_usb->send(pipe, packets[k]);
                continue;
            }
            const QByteArray packet = packets[k];
            // Packet k leaves after k gaps, so with a gap of 5 the third goes at 10. m_usb is
            // checked again because Stop may have deleted it meanwhile.
            QTimer::singleShot(Clock::ms(m_usbPacketGap * k), Qt::PreciseTimer, this, [this, pipe, packet] {
                if (m_usb)
                    m_usb->send(pipe, packet);
            });
        }
        return;
    }
    QTcpSocket *socket = channel == 0 || m_mode == TDockMode::DIGI ? m_controlClient.data() : m_userClient.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(bytes);
    socket->flush();
}

void TDockSimulator::RaiseEvent(char code, const QByteArray &args)
{
    SendControlPacket(QByteArray("EVT") + code + args);
}

void TDockSimulator::SendControlPacket(const QByteArray &packet)
{
    WriteControl(packet, 0);
}

void TDockSimulator::SendRawControl(const QByteArray &bytes)
{
    WriteWire(0, bytes);
}

void TDockSimulator::SendRawControlAt(const QByteArray &bytes, const QList<int> &cuts, int gapMs)
{
    int from = 0;
    int at = 0;
    // Cuts are offsets from the start and must ascend: 10 bytes with cuts 3 and 7 leave as 3, 4
    // and 3 bytes at 0, 1 and 2 gaps. The size is added as the final cut, so the last piece ends
    // the USB transfer.
    for (int cut : cuts + QList<int>{int(bytes.size())}) {
        const QByteArray piece = bytes.mid(from, cut - from);
        from = cut;
        const bool last = from >= bytes.size();
        QTimer::singleShot(Clock::ms(gapMs * at++), Qt::PreciseTimer, this, [this, piece, last] { WriteRaw(0, piece, last); });
    }
}

SimUsbDevice *TDockSimulator::UsbDevice() const
{
    return m_usb;
}

void TDockSimulator::SendUserData(const QByteArray &data)
{
    if (m_mode == TDockMode::DIGI) {
        // DIGI has no second connection: type 4 marks the frame as user data, and it goes out on
        // the control channel.
        WriteWire(0, TDigiDeframer::Build(4, data, m_filler));
        return;
    }
    WriteWire(1, data);
}
