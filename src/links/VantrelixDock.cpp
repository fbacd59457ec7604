/*
 * Drives one docking station over a pair of TCP sockets, a single framed TCP socket or USB pipes.
 * A command goes through ExchangeCommand and SendControlData, then a local event loop runs until a
 * reply, the timer or a lost link settles CommandState. Incoming bytes of every transport meet in
 * OnControlData, where the parser splits them into replies and events, or in OnUserData, which
 * collects or hands them on. The waiting command and the receive handlers share CommandState,
 * ReplyKind, LastReplyPayload and m_lateReplyOwed, so the order in which these change matters.
 * EnableDock has to bring the link up before commands or user data can leave.
 */
#include "VantrelixDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "NamedPipeDbg.h"
#include "SystemDebug.h"
#include "VXDockCommon.h"

#include <QCoreApplication>
#include <algorithm>
#include <QThread>

namespace {
// Wire offset of the access PIN inside a configuration block.
constexpr int kPinOffset = 84;

// Name lookup counts as connecting, so EnableDock keeps waiting while the host is still being
// resolved and gives up early once a socket is refused.
bool IsConnecting(const QTcpSocket *s)
{
    return s->state() == QAbstractSocket::HostLookupState || s->state() == QAbstractSocket::ConnectingState;
}

bool IsConnected(const QTcpSocket *s)
{
    return s->state() == QAbstractSocket::ConnectedState;
}
} // namespace

TVantrelixDock::TVantrelixDock(QObject *owner)
    : QObject(owner), m_control(new QTcpSocket(this)), m_user(new QTcpSocket(this)), m_timer(new QTimer(this))
{
    // The timer repeats, so whoever handles its end has to stop it: OnTimer does so first, and
    // EndCommand does so for a finished command.
    m_timer->setSingleShot(false);
    // A reply just inside the limit is no time-out: the default coarse timer may fire 5 % early.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(Clock::limitMs(m_commandTimeOut));
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_usbSettleTimer = new QTimer(this);
    m_usbSettleTimer->setSingleShot(true);
    connect(m_usbSettleTimer, &QTimer::timeout, this, [this] { DeliverUsbUserData(); });
    // The connected and disconnected handlers are not told which socket changed; they look at the
    // state of both, because a WIZNET link is up only with the pair.
    for (QTcpSocket *s : {m_control, m_user}) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::connected, this, [this] { SocketConnected(); });
        connect(s, &QTcpSocket::disconnected, this, [this] { SocketClosed(); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] { SocketError(s); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
            // bytesWritten may report just part of a block. An empty Qt buffer means the bytes
            // went to the operating system, not that the dock has received them.
            if (s->bytesToWrite() == 0)
                DataSent = true;
        });
    }
    connect(m_control, &QTcpSocket::readyRead, this, [this] { OnTCPControlData(); });
    connect(m_user, &QTcpSocket::readyRead, this, [this] { OnTCPUserData(); });
}

TVantrelixDock::~TVantrelixDock()
{
    // Its owner is usually going away too: closing the link here raises none of its events.
    m_timer->stop();
    // Signals are cut before any socket closes; otherwise SocketClosed would run during
    // destruction and call the owner's OnTCPClosed.
    for (QTcpSocket *s : {m_control, m_user})
        s->disconnect(this);
    if (IsEnabled())
        EnableDock(false);
    if (m_usb)
        m_usb->OnPipeData = nullptr; // the device may outlive its link
    for (QTcpSocket *s : {m_control, m_user})
        s->abort();
}

void TVantrelixDock::Trace(const QString &text)
{
    if (!TraceToPipe)
        return;
    PipeDebugTimed(QStringLiteral("VANTRELIXDOCK-") + m_dockNumber + QLatin1Char('-') + text);
}

void TVantrelixDock::TraceBytes(const QString &label, const QByteArray &bytes)
{
    if (!TraceToPipe)
        return;
    Trace(label + BytesToDecimalText(bytes) + QStringLiteral("      ") + BytesToCharText(bytes));
}

QByteArray TVantrelixDock::MaskPin(const QByteArray &command)
{
    // The PIN's two bytes follow the three command letters and 84 block bytes, so they sit at 87
    // and 88. A command of 87 bytes or fewer holds no PIN and comes back unchanged; one of exactly
    // 88 bytes gets a single star. Callers show the masked copy and send the original.
    if (!command.startsWith("WEE") || command.size() < 3 + kPinOffset + 1)
        return command;
    QByteArray masked = command;
    masked[3 + kPinOffset] = '*';
    if (masked.size() > 3 + kPinOffset + 1)
        masked[3 + kPinOffset + 1] = '*';
    return masked;
}

void TVantrelixDock::SetDock_Comm_Mode(TDockMode mode)
{
    Trace(QStringLiteral("SetDockMode"));
    // This moves no open connection. It changes which sockets IsEnabled looks at, how frames are
    // built and where user data goes, so the mode belongs before EnableDock.
    m_mode = mode;
}

void TVantrelixDock::DisplayDockCommMode(TDockMode Mode, QString &Text)
{
    switch (Mode) {
    case TDockMode::WIZNET: Text = QStringLiteral("WIZNET"); return;
    case TDockMode::DIGI: Text = QStringLiteral("DIGI"); return;
    case TDockMode::USB: Text = QStringLiteral("USB"); return;
    default: Text = QStringLiteral("UNKNOWN"); return;
    }
}

void TVantrelixDock::DockModeasString(QString &Text) const
{
    QString mode;
    DisplayDockCommMode(m_mode, mode);
    Text = QStringLiteral("Dock Mode = ") + mode;
}

void TVantrelixDock::SetUSBDevice(TUSBDevice *device)
{
    // The handler captures this link, so a device that is being replaced must lose it or it would
    // go on delivering its data here. Passing null also returns the link to its TCP mode.
    if (m_usb && m_usb != device)
        m_usb->OnPipeData = nullptr;
    m_usb = device;
    if (!m_usb)
        return;
    m_usb->setDeviceType(tpVantrelix);
    m_usb->OnPipeData = [this](QObject *sender, int pipe, int count) { OnUSBDeviceData(sender, pipe, count); };
}

// Pipe 0 carries user data to the dock, 1 user data from it, 2 control data from it and 3 control
// data to it. Null comes back without a device or past its last pipe; senders treat that as a
// failed send.
TUSBPipe *TVantrelixDock::Pipe(int number) const
{
    return m_usb && number < m_usb->PipeCount() ? m_usb->Pipes(number) : nullptr;
}

// Mode USB without an assigned device ends in the default branch and counts as disabled;
// EnableDock then stops at its IsNetworkMode test.
bool TVantrelixDock::IsEnabled()
{
    if (m_usb)
        return m_usb->IsConnected();
    switch (m_mode) {
    case TDockMode::DIGI: return IsConnected(m_control);
    case TDockMode::WIZNET: return IsConnected(m_control) && IsConnected(m_user);
    default:
        Trace(QStringLiteral("PROBLEM DETERMINING DOCK MODE"));
        return false;
    }
}

void TVantrelixDock::EnableDock(bool value)
{
    Trace(QStringLiteral("EnableDock ") + BoolToText(value));
    if (value == IsEnabled())
        return;
    if (m_usb) {
        EnableUSB(value);
        return;
    }
    if (!IsNetworkMode())
        return;
    const bool wiznet = m_mode == TDockMode::WIZNET;
    if (value) {
        // Qt refuses connectToHost on a socket that is not idle, so a half-open pair, which
        // IsEnabled reports as disabled, is dropped before both sockets connect afresh.
        for (QTcpSocket *s : {m_control, m_user})
            s->abort();
        // Bytes left from an earlier connection belong to no frame or item of the new one.
        m_deframer.Reset();
        m_parser.Reset();
        ForgetLateReply();
        // Cleared after the aborts, which can run SocketClosed themselves, so that a later loss of
        // the new connection is reported.
        m_closedRaised = false;
        if (wiznet)
            m_user->connectToHost(m_address, UserDataPort);
        m_control->connectToHost(m_address, ControlPort);
        // The wait ends when the link is up or when no socket it needs is still trying. In WIZNET
        // mode a refused control socket alone does not end it while the user socket is still
        // connecting.
        Clock::pumpUntil([&] {
            const bool connecting = IsConnecting(m_control) || (wiznet && IsConnecting(m_user));
            return IsEnabled() || !connecting;
        }, 10000);
        if (!IsEnabled()) {
            Trace(QStringLiteral("  dont leave only one TCP connection up"));
            for (QTcpSocket *s : {m_control, m_user}) {
                // DIGI carries everything on the control socket, so the user socket is left alone.
                if (s != m_control && !wiznet)
                    continue;
                if (IsConnected(s))
                    s->disconnectFromHost();
                else
                    s->abort(); // still connecting after the wait: it must not come up later on its own
            }
        }
        return;
    }
    m_control->disconnectFromHost();
    if (wiznet)
        m_user->disconnectFromHost();
    // Both WIZNET sockets are needed for an enabled link, so the first one to leave the connected
    // state ends this wait.
    Clock::pumpUntil([this] { return !IsEnabled(); }, 10000);
}

void TVantrelixDock::EnableUSB(bool value)
{
    if (!value) {
        m_usb->Disconnect();
        return;
    }
    // Another link that let go of this same device may have cleared the handler since SetUSBDevice
    // set it, so it is set again before data can arrive.
    m_usb->OnPipeData = [this](QObject *sender, int pipe, int count) { OnUSBDeviceData(sender, pipe, count); };
    m_parser.Reset();
    ForgetLateReply();
    m_usbUserData.clear();
    m_usbSettleTimer->stop();
    // A device name that is already set is used as it stands; without one the first device of a
    // fresh list is taken. No result is returned, so callers learn the outcome from IsEnabled.
    if (!m_usb->DeviceName().isEmpty()) {
        m_usb->Connect();
        return;
    }
    if (!m_usb->UpdateDeviceList()) {
        Dialogs::error(QStringLiteral("Failed to Update Device List!"));
        return;
    }
    const QStringList devices = m_usb->DeviceList();
    if (devices.isEmpty()) {
        Dialogs::error(QStringLiteral("No devices found!"));
        return;
    }
    m_usb->setDeviceName(devices.first());
    m_usb->Connect();
    QCoreApplication::processEvents();
    QThread::yieldCurrentThread();
}

void TVantrelixDock::OnUSBDeviceData(QObject *, int Pipe, int Count)
{
    Trace(QStringLiteral("OnUSBDeviceData from pipe %1 Count = %2").arg(Pipe).arg(Count));
    if (Pipe != 1 && Pipe != 2)
        return;
    TUSBPipe *pipe = this->Pipe(Pipe);
    if (!pipe)
        return;
    QByteArray data;
    bool ended = true;
    pipe->ReadBuffer(data, ended);
    // The transfer end goes to the parser, which can then tell a complete short reply from the
    // first part of a longer one.
    if (Pipe == 2) {
        OnControlData(data, ended ? TPacketEnd::Closed : TPacketEnd::Open);
        return;
    }
    // During programming this pipe carries acknowledgements; a piece that does not pass as one is
    // dropped and does not reach OnUserData.
    if (Flashing) {
        if (IsFlashAcknowledgementPiece(data))
            FlashAcknowledgement(data);
        return;
    }
    // An instrument reply longer than one packet is handed on whole, once its transfer has ended.
    m_usbUserData += data;
    // Each packet that leaves the transfer open restarts the settle timer, so the wait counts from
    // the last packet. Packets at 0 and 80 nominal ms with nothing after them are handed on at
    // about 180.
    if (ended)
        DeliverUsbUserData();
    else if (!m_usbUserData.isEmpty())
        m_usbSettleTimer->start(Clock::ms(UsbTransferSettleMs));
}

void TVantrelixDock::DeliverUsbUserData()
{
    m_usbSettleTimer->stop();
    // The buffer is copied and emptied before the handler runs, because a handler that processes
    // events may receive the next packet, which must start a new buffer rather than be joined to
    // this data or wiped with it.
    const QByteArray data = m_usbUserData;
    m_usbUserData.clear();
    OnUserData(data);
}

void TVantrelixDock::SocketConnected()
{
    // In WIZNET mode the first socket to connect fails this test and the second passes it, so
    // OnTCPConnected is raised once for the pair.
    if (IsEnabled()) {
        m_closedRaised = false;
        if (OnTCPConnected)
            OnTCPConnected(this);
    }
}

void TVantrelixDock::SocketClosed()
{
    const bool wiznet = m_mode == TDockMode::WIZNET;
    const bool allClosed = wiznet ? (!IsConnected(m_control) && !IsConnected(m_user)) : !IsConnected(m_control);
    // When one WIZNET socket drops, the first pass finds the other still up, raises nothing and
    // closes it below; that close leads back here and raises OnTCPClosed. The flag keeps a further
    // pass from raising it twice.
    if (allClosed && !m_closedRaised) {
        m_closedRaised = true;
        if (OnTCPClosed)
            OnTCPClosed(this);
    }
    if (IsConnected(m_control))
        m_control->disconnectFromHost();
    if (wiznet && IsConnected(m_user))
        m_user->disconnectFromHost();
}

void TVantrelixDock::SocketError(QTcpSocket *socket)
{
    if (OnTCPError)
        OnTCPError(this, socket == m_control ? 0 : 1, SocketErrorNumber(socket->error()), socket->errorString());
}

// The numbers are fixed here rather than asked from the operating system, so a comparison with
// 10061 holds on every platform.
int TVantrelixDock::SocketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10065;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
    case QAbstractSocket::TemporaryError: return 10035;
    case QAbstractSocket::OperationError: return 10057;
    default: return -1;
    }
}

TReplyLength TVantrelixDock::ReplyLengthOfKind(int kind) const
{
    switch (kind) {
    // The commands read the first bytes of their payload; what a dock sends after them is ignored.
    case 0: return TReplyLength::AtLeast(0);
    case 1: case 2: return TReplyLength::AtLeast(8);   // four ADC words
    case 3: return TReplyLength::AtLeast(7);           // clock bytes
    case 4: // configuration block (short on old firmware; 237 bytes over USB)
        // These are exact alternatives, not a minimum: 124 bytes may be a whole short block or the
        // start of a 248-byte one. A command still pending on that question is settled by OnTimer.
        return m_usb ? TReplyLength::OneOf({248, 237, 124}) : TReplyLength::OneOf({248, 124});
    case 5: return TReplyLength::AtLeast(34);          // test record
    case 6: return TReplyLength::AtLeast(1);           // busy flag
    case 8: return TReplyLength::AtLeast(16);          // display line
    default: return TReplyLength::Any();             // flash date text, block acknowledgement
    }
}

bool TVantrelixDock::ExecuteCommand(const QByteArray &Command, int ReplyKind)
{
    return ExchangeCommand(Command, ReplyLengthOfKind(ReplyKind), nullptr, ReplyKind);
}

// Blocks the caller in a local event loop until a receive handler, OnTimer or a lost link decides
// the command. Handlers run meanwhile, and one that tries to send a command finds Pending and gets
// false with nothing sent. Payload is written on an acknowledged reply alone, so the caller's copy
// survives a failure.
bool TVantrelixDock::ExchangeCommand(const QByteArray &Command, const TReplyLength &Reply, QByteArray *Payload,
                                     int Kind)
{
    TraceBytes(QStringLiteral("ExecuteCommand "), MaskPin(Command));
    if (CommandState == TCommandState::Pending) {
        Trace(QStringLiteral("  Command Pending"));
        return false;
    }
    if (m_lateReplyOwed)
        AwaitLateReply();
    ReplyKind = Kind;
    LastReplyPayload.clear();
    // Parser and timer are set up before the send. A failed send ends in EndCommand, which stops
    // the timer, so starting it afterwards would leave it running for a dead command.
    m_parser.Expect(Reply);
    m_timer->start(Clock::limitMs(m_commandTimeOut)); // how long the dock may take: a limit, not a pause
    SendControlData(Command);
    QTimer wake; // bounds each wait for events, so that a state change without an event is seen
    wake.start(10);
    // A send that failed has already left Pending, so the loop is skipped. Otherwise a reply or
    // OnTimer changes the state, while a lost link leaves it Pending for the block below.
    while (CommandState == TCommandState::Pending && IsEnabled() && m_timer->isActive()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        TakeControlBytes();
    }
    if (CommandState == TCommandState::Pending) {
        // The link went down (or the timer was stopped from outside) while waiting.
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
    }
    const bool acked = CommandState == TCommandState::Acked;
    if (acked && Payload)
        *Payload = LastReplyPayload;
    return acked;
}

void TVantrelixDock::EndCommand(TCommandState state)
{
    // Without this stop the timer would fire after the reply, overwrite the result with TimedOut
    // and raise OnCmdTimeOut.
    m_timer->stop();
    CommandState = state;
}

void TVantrelixDock::AcceptReply(const QByteArray &payload)
{
    LastReplyPayload = payload;
    EndCommand(TCommandState::Acked);
    // Kind 9 is a block acknowledgement. OnControlData sets the same flag for a stray
    // acknowledgement of that kind, so code that watches the flag sees either form.
    if (ReplyKind == 9)
        BlockAcknowledged = true;
}

void TVantrelixDock::TakeControlBytes()
{
    // Qt announces no bytes to a read handler that is still running (a command sent from a dock
    // event handler waits inside it): they are taken here instead.
    if (!m_usb && IsNetworkMode() && m_control->bytesAvailable() > 0)
        OnTCPControlData();
}

void TVantrelixDock::AwaitLateReply()
{
    // The dock answers in order: the reply of the command that timed out comes before any other,
    // so the next command goes out only once it came, or it is given up as lost.
    Trace(QStringLiteral("  Awaiting late reply"));
    const TCommandState before = CommandState;
    CommandState = TCommandState::Pending; // one command at a time, this wait included
    const qint64 limit = Clock::limitMs(m_commandTimeOut);
    QTimer wake;
    wake.start(10);
    // The time counts from the moment of the time-out, not from this call. With a limit of 10000
    // ms and a command sent 4 seconds after the time-out, the wait lasts at most 6 more; after 10
    // seconds it is skipped.
    while (m_lateReplyOwed && IsEnabled() && m_lateSince.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        TakeControlBytes();
    }
    // The saved state comes back because the Pending set above stood for no command; it served to
    // turn away commands sent by handlers during the wait.
    CommandState = before;
    ForgetLateReply();
}

void TVantrelixDock::ForgetLateReply()
{
    // While a late reply is owed the parser still expects it, so it has to be set idle. When
    // OnControlData has already dropped the reply, the flag is down and the parser is left as it
    // is.
    if (m_lateReplyOwed)
        m_parser.Idle();
    m_lateReplyOwed = false;
}

void TVantrelixDock::OnTimer()
{
    Trace(QStringLiteral("OnTimer"));
    m_timer->stop();
    if (CommandState == TCommandState::Pending) {
        // A reply that may have been whole (a short configuration block) is taken as it stands.
        if (const auto reply = m_parser.Settle()) {
            AcceptReply(reply->Data);
            return;
        }
    }
    CommandState = TCommandState::TimedOut;
    // The reply may still come; it must not complete the next command.
    m_lateReplyOwed = m_parser.Expecting();
    // AwaitLateReply measures from here, so time the caller lets pass before its next command
    // counts towards the wait.
    m_lateSince.start();
    if (OnCmdTimeOut)
        OnCmdTimeOut(this);
}

void TVantrelixDock::ReportNotEnabled(const QString &text)
{
    if (OnDebugMessage)
        OnDebugMessage(this, text);
    else
        Dialogs::error(text);
}

bool TVantrelixDock::SendNetworkBlock(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!IsConnected(socket))
        return false;
    // Success means that Qt queued all the bytes, not that they have left; WaitForDataSent covers
    // the rest. A write error returns -1 and so gives false.
    return socket->write(bytes) == bytes.size();
}

void TVantrelixDock::SendControlData(const QByteArray &Data)
{
    const QByteArray shown = MaskPin(Data);
    TraceBytes(QStringLiteral("SendControlData "), shown);
    if (OnDebugSndControlData)
        OnDebugSndControlData(this, shown);
    if (m_usb) {
        SendControlDataUSB(Data);
        return;
    }
    if (!IsNetworkMode()) {
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
        return;
    }
    // A link that is just coming up gets a short grace before the command is failed.
    if (!IsEnabled())
        Clock::pumpUntil([this] { return IsEnabled(); }, 100);
    if (!IsEnabled()) {
        // One report, and the command ends: no retry loop behind message boxes.
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
        ReportNotEnabled(QStringLiteral("Send Error,TCP Dock not Enabled! Destination=") + m_address +
                         QStringLiteral(" Message=") + QString::fromLatin1(shown));
        return;
    }
    // OnControlData accepts an acknowledgement only in the Pending state, so the state is set
    // before the bytes that cause the answer go out.
    CommandState = TCommandState::Pending;
    // A DIGI frame that arrived only in part stays in the assembly buffer across the send.
    const QByteArray bytes = m_mode == TDockMode::DIGI ? QByteArray(1, char(3)) + Data : Data;
    if (!SendNetworkBlock(m_control, bytes)) {
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
        Dialogs::error(QStringLiteral("Error sending control data on TCP!"));
    }
}

void TVantrelixDock::SendControlDataUSB(const QByteArray &Data)
{
    if (!IsEnabled()) {
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
        Dialogs::error(QStringLiteral("Send Error, USB Dock not Enabled!"));
        return;
    }
    // The halted flag is cleared after the message and the command is still sent; the return value
    // of SendData then decides whether it fails.
    if (m_usb->Halted) {
        Dialogs::error(QStringLiteral("Cant Send, USB Halted!, Restarting."));
        m_usb->Halted = false;
    }
    CommandState = TCommandState::Pending;
    TUSBPipe *pipe = Pipe(3);
    if (!pipe || pipe->SendData(Data) < 0) {
        // The pipe is gone or cannot take the data: the command fails now instead of timing out.
        EndCommand(TCommandState::Failed);
        m_parser.Idle();
    }
}

void TVantrelixDock::OnTCPControlData()
{
    // Bytes that came while a handler below ran are taken too: Qt does not announce them again.
    QPointer<TVantrelixDock> self(this);
    // A handler called from the loop may delete this link. The guarded pointer is then null and is
    // tested before any member is read again.
    while (self && m_control->bytesAvailable() > 0) {
        const QByteArray bytes = m_control->readAll();
        // WIZNET bytes arrive as a plain stream with no message end, so the parser gets them with
        // an unknown end and has to go by the expected reply lengths.
        if (m_mode != TDockMode::DIGI) {
            OnControlData(bytes);
            continue;
        }
        TraceBytes(QStringLiteral("OnTCPControlData "), bytes);
        QStringList notes;
        // One read may complete no frame or several, and each complete frame is handled in order
        // of arrival.
        const auto frames = m_deframer.Feed(bytes, &notes);
        for (const QString &note : notes)
            SystemDebug::write(QStringLiteral("TVantrelixDock ") + m_address + QStringLiteral(": ") + note);
        for (const auto &frame : frames) {
            if (!self)
                return;
            DecideHowToProcessDigi(frame.Type, frame.Payload);
        }
    }
}

void TVantrelixDock::DecideHowToProcessDigi(int Type, const QByteArray &Payload)
{
    // A DIGI frame is a whole message, hence the closed end for the parser. Types other than 3 and
    // 4 are ignored.
    if (Type == 3)
        OnControlData(Payload, TPacketEnd::Closed);
    else if (Type == 4)
        OnUserData(Payload);
}

void TVantrelixDock::OnTCPUserData()
{
    // As on the control socket: bytes that came while a handler below ran are taken too.
    QPointer<TVantrelixDock> self(this);
    while (self && m_user->bytesAvailable() > 0) {
        const QByteArray piece = m_user->readAll();
        TraceBytes(QStringLiteral("OnTCPUserData "), piece);
        if (Flashing) {
            if (IsFlashAcknowledgementPiece(piece))
                FlashAcknowledgement(piece);
            continue;
        }
        Trace(QStringLiteral("WIZNET Sending On To OnUserData"));
        OnUserData(piece);
    }
}

// A short piece is an acknowledgement, a longer one other data; acknowledgements that piled up
// while the program was busy arrive as one long piece and still count.
bool TVantrelixDock::IsFlashAcknowledgementPiece(const QByteArray &piece)
{
    if (piece.isEmpty())
        return false;
    // A piece of 99 bytes passes whatever it holds, while one of 100 passes only if each byte is
    // an acknowledgement or an error letter.
    if (piece.size() < 100)
        return true;
    return std::all_of(piece.begin(), piece.end(), [](char c) { return c == FlashAckByte || c == 'B' || c == 'F'; });
}

void TVantrelixDock::FlashAcknowledgement(const QByteArray &piece)
{
    // One box per programming run: a failing flash goes on reporting on every sector after it.
    const bool erase = piece.contains('B');
    const bool write = piece.contains('F');
    if (erase && !FlashError)
        Dialogs::error(QStringLiteral("Error erasing Flash!"));
    if (write && !FlashError)
        Dialogs::error(QStringLiteral("Error writing Flash!"));
    if (erase || write)
        FlashError = true;
    // Every byte counts, error letters included: a piece of acknowledgement, F, acknowledgement
    // adds 3. The count tells how many answers came, and FlashError tells whether one of them was
    // bad.
    FlashAckCount += int(piece.size());
}

void TVantrelixDock::OnControlData(const QByteArray &Data, TPacketEnd End)
{
    if (Data.isEmpty())
        return;
    // Parsing comes before the debug output because the item offsets are needed to find the PIN in
    // the raw bytes.
    const auto items = m_parser.Feed(Data, End);
    if (OnDebugRcvControlData || TraceToPipe) {
        QByteArray shown = Data;
        if (ReplyKind == 4) {
            // The configuration block carries the access PIN: the debug copy shows it masked.
            for (const auto &item : items) {
                if (item.Kind != TDockControlParser::ItemKind::Ack)
                    continue;
                // A payload that starts at byte 3 of this packet has its PIN at 87 and 88.
                // Positions outside the packet are skipped, and the last test keeps the star
                // inside the payload, so a shorter reply loses no byte of a following item.
                for (qsizetype at : {item.Offset + kPinOffset, item.Offset + kPinOffset + 1}) {
                    if (at >= 0 && at < shown.size() && at - item.Offset < item.Data.size())
                        shown[at] = '*';
                }
            }
        }
        TraceBytes(QStringLiteral("OnControlData "), shown);
        if (OnDebugRcvControlData)
            OnDebugRcvControlData(this, shown);
    }
    int events = 0;
    QPointer<TVantrelixDock> self(this);
    for (const auto &item : items) {
        if (!self)
            return;
        // Events and stray acknowledgements are not counted as replies, so they neither use up the
        // owed late reply nor get dropped in its place.
        const bool reply = item.Kind == TDockControlParser::ItemKind::Ack || item.Kind == TDockControlParser::ItemKind::Nak ||
                           item.Kind == TDockControlParser::ItemKind::BadReply;
        if (reply && m_lateReplyOwed) {
            // The reply of the command that timed out: it completes nothing.
            m_lateReplyOwed = false;
            SystemDebug::write(QStringLiteral("TVantrelixDock ") + m_address +
                               QStringLiteral(": late reply of a timed-out command dropped (%1 bytes)").arg(item.Data.size()));
            continue;
        }
        switch (item.Kind) {
        case TDockControlParser::ItemKind::Event:
            // The break leaves the switch, not the loop. With twelve events followed by a reply,
            // ten are handled, two are skipped and the reply still completes its command.
            if (events >= 10)
                break; // at most 10 events per packet
            ++events;
            HandleEvent(item.Code, item.Data);
            if (!self)
                return;
            // Any handler can run in here and may delete this link, which is why the top of the
            // loop tests self again.
            QCoreApplication::processEvents();
            break;
        case TDockControlParser::ItemKind::Ack:
            if (CommandState == TCommandState::Pending)
                AcceptReply(item.Data);
            break;
        case TDockControlParser::ItemKind::StrayAck:
            if (ReplyKind == 9)
                BlockAcknowledged = true;
            else
                SystemDebug::write(QStringLiteral("TVantrelixDock ") + m_address + QStringLiteral(": ") + item.Note);
            break;
        case TDockControlParser::ItemKind::Nak:
            if (CommandState == TCommandState::Pending)
                EndCommand(TCommandState::Failed);
            break;
        case TDockControlParser::ItemKind::BadReply:
            // A malformed reply fails the command at once, as a refusal does, instead of leaving
            // the caller to wait for the time-out.
            if (CommandState == TCommandState::Pending)
                EndCommand(TCommandState::Failed);
            SystemDebug::write(QStringLiteral("TVantrelixDock ") + m_address + QStringLiteral(": ") + item.Note);
            break;
        case TDockControlParser::ItemKind::Dropped:
            SystemDebug::write(QStringLiteral("TVantrelixDock ") + m_address + QStringLiteral(": ") + item.Note);
            break;
        }
    }
}

void TVantrelixDock::HandleEvent(char code, const QByteArray &args)
{
    // A missing argument byte reads as zero, so a short event still reaches its handler and
    // nothing is read past the end.
    const auto byteAt = [&args](int i) { return i < args.size() ? quint8(args[i]) : quint8(0); };
    switch (code) {
    case '0':
        if (OnPumpLowFlow)
            OnPumpLowFlow(this);
        break;
    case '1':
        if (OnInstrumentConnected) {
            OnInstrumentConnected(this);
            if (OnDebugRcvControlData)
                OnDebugRcvControlData(this, "Instrument Connected Event");
        }
        break;
    case '2':
        if (OnInstrumentDisconnected)
            OnInstrumentDisconnected(this);
        break;
    case '3':
        // Stored before the handler runs and even without one, so TestResult agrees with the event
        // argument. The state event does the same with m_dockState.
        m_testResult = TTestResult(byteAt(0));
        if (OnTestCompleted)
            OnTestCompleted(this, m_testResult);
        break;
    case '4':
        if (OnDeviceInRange) {
            OnDeviceInRange(this);
            if (OnDebugRcvControlData)
                OnDebugRcvControlData(this, "Instrument In Range Event");
        }
        break;
    case '5':
        if (OnDeviceRemoved)
            OnDeviceRemoved(this);
        break;
    case '6':
        if (OnFailedToConnect)
            OnFailedToConnect(this);
        break;
    case '7':
        m_dockState = TDockState(byteAt(0));
        if (OnStateChange) {
            OnStateChange(this, m_dockState);
            // A state byte outside the enumeration is shown as its number.
            if (OnDebugRcvControlData)
                OnDebugRcvControlData(this, DockStateDebugText(m_dockState).toLatin1());
        }
        break;
    case '8':
        break; // dock debug text
    case '9':
        if (OnGotGasReading)
            OnGotGasReading(this, qint16(quint16(byteAt(0) << 8) | byteAt(1)));
        break;
    case 'B':
        if (OnSpanCalibration)
            OnSpanCalibration(this, TSpanCalDueTo(byteAt(0)));
        break;
    case 'C':
        if (OnMultipleTCPConnections)
            OnMultipleTCPConnections(this);
        break;
    case 'D':
        // This argument is compared with the character 1, whereas the other events use their bytes
        // as raw numbers.
        if (OnEmailDelivered)
            OnEmailDelivered(this, byteAt(0) == '1');
        break;
    case 'E':
        if (OnAudioTest)
            OnAudioTest(this, byteAt(0), byteAt(1));
        break;
    default:
        break;
    }
}

void TVantrelixDock::OnUserData(const QByteArray &Data)
{
    if (Data.isEmpty())
        return;
    TraceBytes(QStringLiteral("OnUserData "), Data);
    // While a stream is being collected its data goes to the buffer alone, and OnRcvUserData is
    // not called.
    if (Streaming) {
        AppendToStream(Data);
        return;
    }
    if (OnRcvUserData)
        OnRcvUserData(this, Data);
}

// Prepares an empty buffer and lets an overflow be reported again. It does not turn Streaming on;
// that flag is set separately.
void TVantrelixDock::StartStream()
{
    m_streamBuffer.clear();
    m_streamOverflow = false;
}

void TVantrelixDock::AppendToStream(const QByteArray &piece)
{
    // The overflow was reported with the piece that filled the buffer: once per stream.
    if (m_streamOverflow)
        return;
    const qsizetype room = MaxStreamLength - m_streamBuffer.size();
    // A piece that exactly fills the buffer already counts as overflow. With 65000 bytes stored
    // there is room for 535: a piece of 534 is appended quietly, one of 535 is stored and
    // reported. The flag is set before the message, so pieces that arrive while it is shown are
    // ignored.
    if (piece.size() >= room) {
        m_streamBuffer += piece.left(room);
        m_streamOverflow = true;
        Dialogs::error(QStringLiteral("Buffer overflow!"));
        return;
    }
    m_streamBuffer += piece;
}

int TVantrelixDock::UserDataBufferCount() const
{
    // Without a USB device there is no pipe, so a network link reports zero here.
    TUSBPipe *pipe = Pipe(0);
    return pipe ? pipe->OutputBufferCount() : 0;
}

void TVantrelixDock::WaitForDataSent(QTcpSocket *socket)
{
    // Callers must clear DataSent before they write, or the flag of an earlier block would end the
    // wait at once. A lost connection ends it too, so callers check IsEnabled afterwards.
    Clock::pumpUntil([&] { return DataSent || !IsConnected(socket); }, 60000);
}

bool TVantrelixDock::SendUserData(const QByteArray &Data)
{
    TraceBytes(QStringLiteral("SendUserData "), Data);
    if (Data.size() >= 3 && Data.startsWith("RAE"))
        PipeDebugString(QStringLiteral("COMMAND=CLEAR"));
    if (Data.size() > MaxUserDataLength) {
        Dialogs::error(QStringLiteral("Error, Message too long!"));
        return false;
    }
    if (!IsEnabled()) {
        ReportNotEnabled(NotEnabledUserDataText);
        return false;
    }
    if (m_usb) {
        TUSBPipe *pipe = Pipe(0);
        if (!pipe || pipe->SendData(Data) < 0)
            return false;
        // USB returns as soon as the pipe has taken the data; UserDataBufferCount shows what is
        // still queued.
        return IsEnabled();
    }
    QTcpSocket *socket = UserDataSocket();
    const bool digi = m_mode == TDockMode::DIGI;
    // Each block gets its own type byte on DIGI. 2500 bytes leave as blocks of 1024, 1024 and 452,
    // which DIGI sends as 1025, 1025 and 453.
    const auto framed = [digi](const QByteArray &block) {
        return digi ? QByteArray(1, char(4)) + block : block;
    };
    if (Data.size() > UserDataBlock) {
        const int total = int(Data.size());
        int next = 0;
        while (next < total && IsEnabled()) {
            DataSent = false;
            BlockAcknowledged = false;
            if (!SendNetworkBlock(socket, framed(Data.mid(next, UserDataBlock)))) {
                // One report and the send ends; the caller sees false.
                Dialogs::error(QStringLiteral("Error sending data on TCP!"));
                return false;
            }
            next = std::min(next + UserDataBlock, total);
            WaitForDataSent(socket);
            if (OnFlashProgress)
                OnFlashProgress(this, total, total - (next + 1));
            Clock::sleep(100);
        }
        // The loop also ends when the link drops; blocks still unsent then make the whole send
        // fail.
        if (next < total)
            return false;
    } else {
        DataSent = false;
        if (!SendNetworkBlock(socket, framed(Data))) {
            Dialogs::error(QStringLiteral("Error sending data on TCP!"));
            return false;
        }
    }
    WaitForDataSent(socket);
    Clock::sleep(100);
    QCoreApplication::processEvents();
    // True says that the link was still up after the send; it is no acknowledgement from the dock.
    return IsEnabled();
}
