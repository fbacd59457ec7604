#include "DockSimulator.h"

#include "Clock.h"
#include "DigiDeframer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TDockSimulator::TDockSimulator(QObject *parent) : QObject(parent), Config(ConfigSize, '\0')
{
    ClockValue = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0));
    // A current dock: serial 12345, firmware 6.78, protocol 1, no gas components yet.
    Config[3] = char(0x39);
    Config[2] = char(0x30);
    SetFirmwareVersion(678);
    for (int k = 32; k < 62; ++k)
        Config[k] = char(0xFF);
    Config[219] = 1;
    SetAlias("Simulated dock");
    for (auto &line : LcdLines)
        line = QByteArray(16, ' ');
    AddStandardCommands();
}

TDockSimulator::~TDockSimulator()
{
    Stop();
}

quint16 TDockSimulator::FirmwareVersion() const
{
    return quint16((quint8(Config[12]) << 8) | quint8(Config[13]));
}

void TDockSimulator::SetFirmwareVersion(quint16 version)
{
    Config[12] = char(version >> 8);
    Config[13] = char(version & 0xFF);
}

void TDockSimulator::SetAlias(const QByteArray &alias)
{
    for (int k = 0; k < 25; ++k)
        Config[87 + k] = k < alias.size() && k < 24 ? alias[k] : '\0';
}

bool TDockSimulator::StartWiznet(const QHostAddress &address, quint16 controlPort, quint16 userPort)
{
    Stop();
    m_mode = TDockMode::WIZNET;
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
    m_controlServer = new QTcpServer(this);
    if (!m_controlServer->listen(address, port)) {
        Error(QStringLiteral("cannot listen on %1: %2").arg(address.toString(), m_controlServer->errorString()));
        Stop();
        return false;
    }
    connect(m_controlServer, &QTcpServer::newConnection, this, [this] { Accept(m_controlServer, true); });
    return true;
}

void TDockSimulator::Stop()
{
    DropConnection();
    delete m_controlServer;
    delete m_userServer;
    m_controlServer = nullptr;
    m_userServer = nullptr;
    m_mode = TDockMode::UNKNOWN;
}

bool TDockSimulator::PcConnected() const
{
    const auto up = [](const QPointer<QTcpSocket> &s) { return s && s->state() == QAbstractSocket::ConnectedState; };
    return m_mode == TDockMode::WIZNET ? up(m_controlClient) && up(m_userClient) : up(m_controlClient);
}

void TDockSimulator::DropConnection()
{
    for (QPointer<QTcpSocket> *s : {&m_controlClient, &m_userClient}) {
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
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (control) {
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
    const int argLength = command.ArgLength ? command.ArgLength(*this) : 0;
    if (buffer.size() < name.size() + argLength) {
        incomplete = true;
        return false;
    }
    const QByteArray args = buffer.mid(name.size(), argLength);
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
            // A user-data block is at most 1,024 bytes; the PC sends one block per write.
            const QByteArray block = m_controlBuffer.mid(1, 1024);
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
    CommandLog.append(name + args);
    if (OnCommand)
        OnCommand(name + args);
    if (TakeScript(m_drop, name)) {
        DropConnection();
        return;
    }
    Reply reply;
    if (TakeScript(m_nak, name))
        reply = Reply::Nak();
    else if (TakeScript(m_silence, name))
        reply = Reply::Silent();
    else
        reply = m_commands[name].Build ? m_commands[name].Build(*this, args) : Reply::Ack();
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
    delay = std::max(delay, reply.DelayMs);
    WriteControl(packet, delay);
}

void TDockSimulator::WriteControl(const QByteArray &packet, int delayMs)
{
    QByteArray wire = packet;
    if (m_mode == TDockMode::DIGI)
        wire = TDigiDeframer::Build(3, packet, m_filler);
    if (delayMs <= 0) {
        WriteWire(m_controlClient, wire);
        return;
    }
    QPointer<QTcpSocket> target = m_controlClient;
    QTimer::singleShot(Clock::ms(delayMs), this, [this, target, wire] {
        if (target)
            WriteWire(target, wire);
    });
}

void TDockSimulator::WriteWire(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!m_split || bytes.size() < 2) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    const qsizetype half = bytes.size() / 2;
    socket->write(bytes.left(half));
    socket->flush();
    QPointer<QTcpSocket> target = socket;
    const QByteArray rest = bytes.mid(half);
    QTimer::singleShot(Clock::ms(m_splitGap), this, [target, rest] {
        if (target && target->state() == QAbstractSocket::ConnectedState) {
            target->write(rest);
            target->flush();
        }
    });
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
    WriteWire(m_controlClient, bytes);
}

void TDockSimulator::SendUserData(const QByteArray &data)
{
    if (m_mode == TDockMode::DIGI) {
        WriteWire(m_controlClient, TDigiDeframer::Build(4, data, m_filler));
        return;
    }
    WriteWire(m_userClient, data);
}
