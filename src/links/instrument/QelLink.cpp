/*
 * Carries messages between the program and an instrument over a dock, an infrared socket or a
 * serial port. A dock that is set takes precedence; otherwise tpQel5 uses the RS232 port and other
 * types use infrared, or a serial port where IrDA is unavailable. Connect() opens the transport;
 * SendMsg() arms the response timer, then frames and sends. Framed input passes through the
 * deframer and is handed out by the link thread's Poll(), while unframed and dock data goes
 * straight to OnReceiveMsg. Handlers may delete the link, hence the QPointer checks after calls
 * that can run them.
 */
#include "QelLink.h"
#include "Fibers.h"

#include "Registry.h"

#include "Clock.h"
#include "Dialogs.h"
#include "USB.h"
#include "KMVantrelixDock.h"
#include "VantrelixDock.h"
#include "VelmarquisVX6.h"
#include "WIrCOMMSocket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QTextStream>

// ---------------------------------------------------------------- link thread

TQelLinkThread::TQelLinkThread(TQelLink *link) : m_link(link)
{
    m_wake.release(); // the first pass runs at once
    start();
}

TQelLinkThread::~TQelLinkThread()
{
    // The flag is set before the wake, so the loop finds it when acquire() returns. wait() then
    // keeps the object alive until run() has left.
    m_stop = true;
    m_wake.release();
    wait();
}

void TQelLinkThread::Wake() { m_wake.release(); }

void TQelLinkThread::run()
{
    for (;;) {
        m_wake.acquire();
        // Several wake-ups collapse into one pass: after three releases, acquire() takes one and
        // tryAcquire() the other two.
        const int extra = m_wake.available();
        if (extra > 0)
            m_wake.tryAcquire(extra);
        if (m_stop)
            break;
        // One poll waiting in the GUI thread is enough: it takes everything that is complete.
        if (!m_pollQueued.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before Poll() runs, so a wake that arrives during the poll queues
                    // another one and its data is not left lying.
                    m_pollQueued = false;
                    Poll();
                },
                Qt::QueuedConnection);
    }
}

// Runs in the thread that created this object, not in the worker, because the worker only queues
// the call. Handlers are therefore called from that thread's event loop.
void TQelLinkThread::Poll()
{
    ++m_polls;
    QPointer<TQelLinkThread> self(this);
    QPointer<TQelLink> link(m_link);
    // A state change is reported ahead of the messages, so OnLinkUp comes before the first message
    // of a new connection. m_lastState is updated before the handler runs, so a nested poll does
    // not report the same change twice.
    if (link->m_connected != m_lastState) {
        m_lastState = link->m_connected;
        if (auto h = m_lastState ? link->OnLinkUp : link->OnLinkDown)
            h(link, m_lastState);
        if (!self || !link)
            return;
    }
    // The handler is copied into h before the call, so it survives being replaced, or the link
    // being deleted, while it runs.
    while (auto message = link->ExtractMessage()) {
        if (auto h = link->OnReceiveMsg)
            h(this, *message);
        if (!self || !link)
            return;
    }
}

// ---------------------------------------------------------------- link

TQelLink::TQelLink(QObject *owner) : QObject(owner)
{
    m_comPort = new QSerialPort(this);
    connect(m_comPort, &QSerialPort::readyRead, this, &TQelLink::ComPortTriggerAvail);
    connect(m_comPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Qt reports a device that disappears while in use as ResourceError; this takes the link
        // down, while other port errors leave it as it is.
        if (e == QSerialPort::ResourceError && m_comPort->isOpen()) {
            m_comPort->close();
            ComPortClosed();
        }
    });
    m_irSocket = new TIrSocket(this);
    m_irSocket->Link = this;
    m_responseTimer = new QTimer(this);
    m_responseTimer->setSingleShot(true);
    // A reply just inside the limit is no time-out: the default coarse timer may fire 5 % early.
    m_responseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_responseTimer, &QTimer::timeout, this, &TQelLink::TimeOutTimer);
    m_startupTimer = new QTimer(this);
    m_startupTimer->setSingleShot(true);
    connect(m_startupTimer, &QTimer::timeout, this, &TQelLink::StartupTimer);
    m_startupTimer->start(Clock::ms(100));
    m_dscRetryTimer = new QTimer(this);
    m_dscRetryTimer->setSingleShot(true);
    connect(m_dscRetryTimer, &QTimer::timeout, this, &TQelLink::SendDeferredDsc);
}

TQelLink::~TQelLink()
{
    m_responseTimer->stop();
    // The thread goes first because Poll() works on this link; polls still queued are discarded
    // together with the thread object.
    m_linkThread.reset();
    // The socket's handlers point back here; silence them before it goes.
    m_irSocket->OnError = nullptr;
    m_irSocket->OnDataAvailable = nullptr;
    m_irSocket->OnSessionConnected = nullptr;
    m_irSocket->OnSessionClosed = nullptr;
    delete m_irSocket;
    m_irSocket = nullptr;
    // Disconnected before closing, so that no port signal reaches a half-destroyed link.
    m_comPort->disconnect(this);
    if (m_comPort->isOpen())
        m_comPort->close();
    DisconnectDockEvents();
}

void TQelLink::setInstrumentType(TQelType type)
{
    m_type = type;
    // The deframer keeps its own copy of the type for checking sums, so both have to change
    // together.
    m_deframer.setType(type);
}

void TQelLink::setText(const QByteArray &text) { SendMsg(text, m_defaultTimeOut); }

void TQelLink::setConnected(bool value)
{
    if (value)
        Connect(m_defaultTimeOut);
    else
        Disconnect();
}

QString TQelLink::SerialPortName(int comNumber)
{
    // With the variable set to /tmp/ports, port 2 is /tmp/ports/COM2; without it, port 2 is
    // /dev/ttyS1, as ttyS counts from 0.
    const QString root = qEnvironmentVariable("VANTRELIX_SERIAL_ROOT");
    if (!root.isEmpty())
        return QDir(root).filePath(QStringLiteral("COM%1").arg(comNumber));
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

int TQelLink::IrCommPortFromText(const QString &text, int current)
{
    // Only COM4 to COM8 are looked for and the lowest match wins; a text naming none of them, or
    // an empty one, keeps the current port.
    for (int port = 4; port <= 8; ++port)
        if (text.contains(QStringLiteral("COM%1").arg(port)))
            return port;
    return current;
}

QString TQelLink::ReadRegistryString(const QString &keyPath, const QString &valueName)
{
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // A missing key reads as an empty string, which StartupTimer() treats like an absent value.
    if (!reg.OpenKeyReadOnly(keyPath))
        return {};
    return reg.ReadString(valueName);
}

void TQelLink::LogBytes(const char *direction, const QByteArray &bytes)
{
    if (!m_logging)
        return;
    // The relative name puts the log in the current working directory. It is opened anew for each
    // entry, and a failure to open it just skips the entry.
    QFile f(QStringLiteral("QelLink.Log"));
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream(&f) << Clock::now().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << direction << ' '
                    << bytes.toHex(' ') << '\n';
}

// Start-up tick: find out once whether this PC offers IrDA, then bind the socket for good.
void TQelLink::StartupTimer()
{
    if (m_startupDone)
        return;
    // Set before the probe, so this body runs once, whether the timer or an early Connect() gets
    // here first.
    m_startupDone = true;
    m_startupTimer->stop();
    if (!Dock()) {
        // During the probe, errors go to IrSocketError(), which may clear m_irdaAvailable. The
        // handler bound below replaces this one and passes later errors to OnIrError.
        m_irSocket->OnError = [this](QObject *) { IrSocketError(m_irSocket->LastError()); };
        m_irDevices = m_irSocket->GetConnectedDevices();
    }
    m_irSocket->OnError = [this](QObject *sender) {
        if (auto h = OnIrError)
            h(sender);
    };
    m_irSocket->OnDataAvailable = [this](QObject *, quint16) { IrSocketDataAvailable(); };
    m_irSocket->OnSessionConnected = [this](QObject *, quint16 error) {
        // A connect that failed leaves the link down.
        if (error != 0)
            return;
        m_closing = false;
        SetLinkState(true);
    };
    m_irSocket->OnSessionClosed = [this](QObject *, quint16) {
        m_closing = false;
        SetLinkState(false);
    };
    m_irSocket->UseAnyDevice = true;
    // Without IrDA sockets, infrared goes through a serial port whose number is looked up here.
    // Which key is read depends on whether the Version value has any text.
    if (!m_irdaAvailable) {
        QString text;
        if (!ReadRegistryString(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion"),
                                QStringLiteral("Version"))
                 .isEmpty())
            text = ReadRegistryString(QStringLiteral("Enum\\Infrared\\com\\Root&Infrared&0000"),
                                      QStringLiteral("PortName"));
        else
            text = ReadRegistryString(QStringLiteral("Software\\PIE_IrDA Infrared\\1.0\\Parameters"),
                                      QStringLiteral("IrComm"));
        m_irCommPort = IrCommPortFromText(text, m_irCommPort);
    }
}

void TQelLink::IrSocketError(int code)
{
    // These codes mean the system has no IrDA support. That is no error for the user: it is noted
    // silently, and Connect() then takes the serial port.
    if (code == IrDA::WSAEAFNOSUPPORT || code == IrDA::WSAEOPNOTSUPP || code == IrDA::WSAEINVAL) {
        m_irdaAvailable = false;
        return;
    }
    const QString text = TWIrCOMMSocket::ErrorText(code);
    if (code == IrDA::WSAENETDOWN)
        Dialogs::error(QStringLiteral("Error %1 \"%2\" IrDA Transceiver disabled or not connected!").arg(code).arg(text));
    else if (!Dock())
        Dialogs::error(QStringLiteral("IrSock Error %1 \"%2\"").arg(code).arg(text));
}

void TQelLink::ArmResponseTimer(int timeOut)
{
    // Positive values are seconds and negative ones milliseconds: 5 gives 5000 ms and -250 gives
    // 250 ms. Zero stops the timer, so the request has no time-out.
    const int interval = timeOut > 0 ? timeOut * 1000 : -timeOut;
    if (interval <= 0) {
        m_responseTimer->stop();
        return;
    }
    m_responseTimer->start(Clock::limitMs(interval));
}

void TQelLink::TimeOutTimer()
{
    m_responseTimer->stop();
    if (auto h = OnTimeOut)
        h(this, 0);
}

// Calls no handler itself: Poll() notices the changed state and reports it. If no thread exists
// yet, the first pass of the one started later does so.
void TQelLink::SetLinkState(bool connected)
{
    m_connected = connected;
    WakeThread();
}

void TQelLink::WakeThread()
{
    if (m_linkThread)
        m_linkThread->Wake();
}

void TQelLink::StartLinkThread()
{
    if (!m_linkThread)
        m_linkThread = std::make_unique<TQelLinkThread>(this);
}

int TQelLink::SendMsg(const QByteArray &Data, int TimeOut)
{
    QByteArray message = Data;
    // The index kept here is the one the reply must carry: after '3' the message goes out with
    // '4', and IrSocketDataAvailable() expects '4' back.
    m_messageIndex = QelFrame::applyIndex(m_type, message, m_messageIndex);
    if (!m_connected || m_closing) {
        Dialogs::error(QStringLiteral("SendMsg Error - Not Connected!"));
        return 0;
    }
    // Armed before any transport sees the message: a reply that arrives while the send still runs
    // stops this timer instead of finding it not yet started.
    ArmResponseTimer(TimeOut);
    QPointer<TQelLink> self(this);
    if (Dock()) {
        // Pumping can run handlers that delete the link, so it is checked again before the dock
        // gets the message. A dock receives it bare, without frame or sum.
        Fibers::pumpOnce();
        if (!self)
            return 0;
        DockSendUserData(message);
        if (!self)
            return 0;
        if (auto h = OnDebugSend)
            h(this, message);
        return 0;
    }
    const QByteArray framed = QelFrame::frame(m_type, message);
    if (auto h = OnDebugSend)
        h(this, framed);
    if (!self)
        return 0;
    if (!m_irdaAvailable || m_type == tpQel5) {
        LogBytes("Tx", framed);
        if (m_comPort->isOpen())
            m_comPort->write(framed);
    } else {
        SendIr(framed);
    }
    return 0;
}

bool TQelLink::SendIr(const QByteArray &framed)
{
    if (m_irSocket->State() != TSocketState::wsConnected || m_closing)
        return false;
    const std::vector<QByteArray> packets = QelFrame::irPackets(m_type, m_largeIrPackets, framed);
    // The socket may still hold an older error code, so the wait below looks for a change from
    // this value rather than for zero.
    const int errorAtStart = m_irSocket->LastError();
    QPointer<TQelLink> self(this);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (!m_irSocket->SendPacket(packets[i]))
            return false;
        if (i + 1 == packets.size())
            break;
        // Each chunk leaves before the next is queued; bounded so a stuck peer cannot hold us here.
        const bool sent = Clock::pumpUntil(
            [&] {
                // The wait also ends when the link goes away or starts closing, so these
                // conditions are tested again afterwards to tell that from a chunk that has left.
                return !self || !m_connected || m_closing ||
                       (m_irSocket->AllSent() && m_irSocket->LastError() == errorAtStart);
            },
            5000);
        if (!self || !m_connected || m_closing || !sent)
            return false;
    }
    return true;
}

void TQelLink::DeliverReceived(QObject *sender, const QByteArray &data)
{
    QPointer<TQelLink> self(this);
    if (auto h = OnDebugReceive)
        h(sender, data);
    if (!self)
        return;
    if (auto h = OnReceiveMsg)
        h(sender, data);
}

void TQelLink::ComPortTriggerAvail()
{
    QPointer<TQelLink> self(this);
    // self is tested first, because the handler called in the previous round may have deleted the
    // link and the port with it.
    while (self && m_comPort->isOpen() && m_comPort->bytesAvailable() > 0) {
        const QByteArray chunk = m_comPort->read(2048);
        LogBytes("Rx", chunk);
        if (QelFrame::isFramed(m_type)) {
            // An oversized frame is dropped; the response timer runs on so the request times out.
            m_deframer.feed(chunk);
            WakeThread();
        } else {
            // Unframed types have no end mark, so whatever has arrived counts as the reply and is
            // passed on as read, however the port split it.
            m_responseTimer->stop();
            DeliverReceived(this, chunk);
        }
    }
}

void TQelLink::ComPortClosed()
{
    m_closing = false;
    SetLinkState(false);
}

void TQelLink::IrSocketDataAvailable()
{
    const auto packet = m_irSocket->ReceivePacket();
    if (!packet)
        return;
    if (QelFrame::isFramed(m_type)) {
        // A packet holding just the prefix byte brings no frame data. The response timer is left
        // running here; ExtractMessage() stops it once a whole message decodes.
        if (packet->size() > 1) {
            m_deframer.feed(packet->mid(1)); // the 0x00 prefix is not part of the frame
            WakeThread();
        }
        return;
    }
    // Stopped before the reply is judged, so a rejected one leads to an error dialog and not to a
    // time-out as well.
    m_responseTimer->stop();
    if (QelFrame::usesIndex(m_type)) {
        const auto verdict = QelFrame::checkIndexedReply(*packet, m_messageIndex);
        if (verdict != QelFrame::IndexedReply::Deliver) {
            QPointer<TQelLink> self(this);
            // Rejected packets are shown to the debug handler here and accepted ones in
            // DeliverReceived(), so each is shown once.
            if (auto h = OnDebugReceive)
                h(this, *packet);
            if (!self)
                return;
            switch (verdict) {
            case QelFrame::IndexedReply::Nak:
                Dialogs::error(QStringLiteral("NAK - Instrument did not understand command!"));
                break;
            case QelFrame::IndexedReply::TooShort:
                Dialogs::error(QStringLiteral("Message Response Too Short!"));
                break;
            default:
                Dialogs::error(QStringLiteral("Incorrect Response Message Index!"));
                break;
            }
            return;
        }
    }
    DeliverReceived(this, *packet);
}

// Returns the next good message and passes over the rest. Overflows are skipped unseen; bad frames
// reach the debug handler but leave the response timer running, so a damaged reply can still end
// in a time-out.
std::optional<QByteArray> TQelLink::ExtractMessage()
{
    QPointer<TQelLink> self(this);
    while (auto d = m_deframer.next()) {
        if (d->kind == QelFrame::Deframed::Overflow)
            continue;
        if (auto h = OnDebugReceive)
            h(this, d->raw);
        if (!self)
            return std::nullopt;
        if (d->kind == QelFrame::Deframed::Message) {
            m_responseTimer->stop();
            return d->message;
        }
    }
    return std::nullopt;
}

void TQelLink::OpenSerial(const QString &portName, int baud)
{
    if (m_comPort->isOpen())
        m_comPort->close();
    // Bytes left from an earlier session must not be joined to the first frame of this one.
    m_deframer.clear();
    m_comPort->setPortName(portName);
    m_comPort->setBaudRate(baud);
    m_comPort->setDataBits(QSerialPort::Data8);
    m_comPort->setParity(QSerialPort::NoParity);
    m_comPort->setStopBits(QSerialPort::OneStop);
    m_comPort->setFlowControl(QSerialPort::NoFlowControl);
    const bool open = m_comPort->open(QIODevice::ReadWrite);
    m_closing = false;
    // A port that failed to open shows up as a link that is down; no error is raised here.
    SetLinkState(open);
}

void TQelLink::Connect(int TimeOut)
{
    if (!m_startupDone)
        StartupTimer(); // a connect before the start-up tick must not find the socket unbound
    if (Dock()) {
        ConnectDock();
        return;
    }
    if (m_type == tpQel5) {
        OpenSerial(SerialPortName(m_rs232Port), m_rs232BaudRate);
    } else if (m_irdaAvailable) {
        // The response timer is borrowed to limit the device search. With a TimeOut of 0 or less
        // it is not started here, so unless it was already running the loop looks once and leaves.
        if (TimeOut > 0)
            m_responseTimer->start(Clock::limitMs(TimeOut * 1000));
        QPointer<TQelLink> self(this);
        for (;;) {
            m_irDevices = m_irSocket->GetConnectedDevices();
            Fibers::pumpOnce();
            if (!self)
                return;
            if ((m_irDevices && m_irDevices->Count() > 0) || !m_responseTimer->isActive())
                break;
            // Look again shortly; the time-out ends the search.
            Clock::pumpUntil([&] { return !self || !m_responseTimer->isActive(); }, 100);
            if (!self)
                return;
        }
        TIrdaDeviceEntry first;
        // No device was found. If the search ran out of time, TimeOutTimer() has already told the
        // caller through OnTimeOut.
        if (!m_irDevices || !m_irDevices->GetDevice(0, first))
            return;
        // The timer bounded the search; it is not a request's time-out.
        m_responseTimer->stop();
        m_irSocket->Close();
        m_irSocket->Flush();
        m_irSocket->DeviceId = first.id();
        m_deframer.clear();
        // The link does not count as up yet; that happens when OnSessionConnected arrives without
        // an error.
        m_irSocket->Connect();
    } else {
        OpenSerial(SerialPortName(m_irCommPort), 115200);
    }
    // The dock path returns earlier and needs no thread, since its events call the handlers
    // directly. For a serial port the state is already set, and the thread's first pass reports
    // it.
    StartLinkThread();
}

void TQelLink::Disconnect()
{
    if (Dock()) {
        DisconnectDock();
        return;
    }
    if (m_type == tpQel5) {
        if (m_comPort->isOpen()) {
            m_comPort->close();
            ComPortClosed();
        }
    } else if (m_irdaAvailable) {
        // Blocks further sends from now on; OnSessionClosed clears the flag and takes the link
        // down.
        m_closing = true;
        m_irSocket->Close();
    } else {
        m_comPort->close();
        m_closing = false;
        SetLinkState(m_comPort->isOpen());
    }
}

// ---------------------------------------------------------------- dock transport

TDockLink *TQelLink::Dock() const
{
    // The order sets the precedence when several docks are assigned. A destroyed dock reads as
    // null through its QPointer, and the next one takes its place.
    for (const QPointer<TDockLink> *dock : {&m_vantrelixDock, &m_kmVantrelixDock, &m_vx6Dock}) {
        if (*dock)
            return dock->data();
    }
    return nullptr;
}

void TQelLink::SetDockProperty(QPointer<TDockLink> &property, TDockLink *dock)
{
    // Handlers are removed only when the dock being replaced is the one they are bound to;
    // assigning the same dock again keeps them.
    if (property && property.data() != dock && property == m_boundDock)
        DisconnectDockEvents();
    property = dock;
}

TVantrelixDock *TQelLink::VantrelixDock() const
{
    // The cast relies on setVantrelixDock() being the one place that fills this property; the
    // other two getters depend on their setters likewise.
    return static_cast<TVantrelixDock *>(m_vantrelixDock.data());
}

void TQelLink::setVantrelixDock(TVantrelixDock *dock)
{
    SetDockProperty(m_vantrelixDock, dock);
}

TKMVantrelixDock *TQelLink::KMVantrelixDock() const
{
    return static_cast<TKMVantrelixDock *>(m_kmVantrelixDock.data());
}

void TQelLink::setKMVantrelixDock(TKMVantrelixDock *dock)
{
    SetDockProperty(m_kmVantrelixDock, dock);
}

TVelmarquisVX6Dock *TQelLink::VelmarquisVX6Dock() const
{
    return static_cast<TVelmarquisVX6Dock *>(m_vx6Dock.data());
}

void TQelLink::setVelmarquisVX6Dock(TVelmarquisVX6Dock *dock)
{
    SetDockProperty(m_vx6Dock, dock);
}

// Needs a dock to be set. An answer starting with 'B' gives busy and returns true, while no
// acknowledgement gives busy and returns false; ConnectDock() counts just the latter as failures.
bool TQelLink::DockSetSlave(bool &busy)
{
    QByteArray payload;
    TDockLink *dock = Dock();
    const bool acked = dock->ExchangeCommand("SLV", dock->ReplyLengthOfKind(6), &payload, 6);
    // A refused or unanswered mode change counts as busy, as the dock link's own SetDockMode does.
    busy = !acked || payload.isEmpty() || payload[0] == 'B';
    return acked;
}

void TQelLink::ConnectDock()
{
    QPointer<TQelLink> self(this);
    QPointer<TDockLink> dock = Dock();
    auto alive = [&] { return self && dock; };
    if (!dock->IsEnabled())
        dock->EnableDock(true);
    if (dock && dock->IsEnabled() && dock->USBDevice())
        dock->USBDevice()->Halted = false;
    // Lets pending events run after enabling the dock, and stops as soon as the link or the dock
    // is destroyed.
    for (int i = 0; i < 1001 && alive(); ++i)
        Fibers::pumpOnce();
    if (!alive())
        return;
    // The dock reports the instrument as soon as it takes slave mode, possibly in the very packet
    // of its reply: the link's handlers are in place before the first request goes out.
    if (m_boundDock && m_boundDock != dock)
        DisconnectDockEvents();
    // These handlers set the state and call OnLinkUp or OnLinkDown themselves instead of going
    // through SetLinkState() and Poll().
    dock->OnInstrumentConnected = [this](QObject *) {
        m_connected = true;
        m_closing = false;
        // A "DSC" asked for before this connection and still waiting to go was meant for the one
        // before it (a flashed instrument that said goodbye and is back from its restart).
        m_dscPending = false;
        if (auto h = OnLinkUp)
            h(this, true);
    };
    dock->OnInstrumentDisconnected = [this](QObject *) {
        m_connected = false;
        m_closing = false;
        if (auto h = OnLinkDown)
            h(this, false);
    };
    dock->OnRcvUserData = [this](QObject *, const QByteArray &data) { DockUserData(data); };
    m_boundDock = dock;
    if (dock == m_kmVantrelixDock) {
        // The Tessaron dock gives no busy answer: slave mode is asked once.
        dock->ExecuteCommand("SLV", 0);
        return;
    }
    // The dock may be finishing its own work on the instrument; ask again for a while.
    // A refusal or silence counts as busy too, but a dock that keeps failing is not asked for long.
    constexpr int SlaveTries = 30;
    constexpr int FailedTries = 3;
    int failed = 0;
    for (int attempt = 0; attempt < SlaveTries && alive(); ++attempt) {
        bool busy = false;
        if (!DockSetSlave(busy))
            ++failed;
        // m_connected is tested because the dock may report the instrument during the exchange
        // itself. Busy answers can use up all 30 tries, but the third failed exchange ends the
        // loop, even if busy answers came in between.
        if (!busy || !alive() || m_connected || failed >= FailedTries || !dock->IsEnabled())
            break;
        Clock::pump(100);
    }
}

void TQelLink::DisconnectDockEvents()
{
    // Also covers a bound dock that has been destroyed: its QPointer is null and no handlers are
    // left to remove.
    if (!m_boundDock)
        return;
    m_boundDock->OnInstrumentConnected = nullptr;
    m_boundDock->OnInstrumentDisconnected = nullptr;
    m_boundDock->OnRcvUserData = nullptr;
    m_boundDock = nullptr;
}

void TQelLink::DockSendUserData(const QByteArray &data)
{
    if (TDockLink *dock = Dock())
        dock->SendUserData(data);
}

void TQelLink::DockUserData(const QByteArray &data)
{
    // Dock data needs no deframing, so each delivery counts as a reply and stops the timer, even
    // when the link is down and the data is dropped.
    m_responseTimer->stop();
    if (m_connected)
        DeliverReceived(this, data);
}

void TQelLink::DisconnectDock()
{
    // "DSC" goes once the caller's handler has returned to the event loop.
    m_dscPending = true;
    // Being queued on this object, the call is discarded if the link is deleted first.
    QMetaObject::invokeMethod(this, &TQelLink::SendDeferredDsc, Qt::QueuedConnection);
}

void TQelLink::SendDeferredDsc()
{
    TDockLink *dock = Dock();
    // Two disconnects in a row queue two calls, but the first to send clears the flag and the
    // second stops here. A reconnect clears it too, which also cancels a waiting retry.
    if (!m_dscPending || !dock)
        return;
    // Another command still waits for its reply: try again when it has ended instead of losing "DSC".
    if (dock->CommandState == TDockLink::TCommandState::Pending) {
        m_dscRetryTimer->start(Clock::ms(20));
        return;
    }
    // Cleared before the command goes out, so that a nested call cannot send it again.
    m_dscPending = false;
    dock->ExecuteCommand("DSC", 0);
}
