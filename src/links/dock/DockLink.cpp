#include "DockLink.h"
#include "Fibers.h"

#include "Clock.h"
#include "Dialogs.h"
#include "NamedPipeDbg.h"
#include "SystemDebug.h"
#include "VXDockCommon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace {
bool IsConnecting(const QTcpSocket *s)
{
    return s->state() == QAbstractSocket::HostLookupState || s->state() == QAbstractSocket::ConnectingState;
}

bool IsConnected(const QTcpSocket *s)
{
    return s->state() == QAbstractSocket::ConnectedState;
}
constexpr qint64 kReadPiece = 64 * 1024;

} // namespace

TDockLink::TDockLink(const TDockProfile &profile, QObject *owner)
    : QObject(owner), NotEnabledUserDataText(QString::fromLatin1(profile.UserDataNotEnabledText)), m_profile(profile),
      m_control(new QTcpSocket(this)), m_user(new QTcpSocket(this)), m_timer(new QTimer(this)),
      m_parser(profile.EventArgLength)
{
    m_timer->setSingleShot(false);
    // A reply just inside the limit is no time-out: the default coarse timer may fire 5 % early.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(Clock::limitMs(m_commandTimeOut));
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_usbSettleTimer = new QTimer(this);
    m_usbSettleTimer->setSingleShot(true);
    connect(m_usbSettleTimer, &QTimer::timeout, this, [this] { DeliverUsbUserData(); });
    for (QTcpSocket *s : {m_control, m_user}) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A dock that sends faster than we read is read in pieces of this size, not in one piece of
        // all that piled up: each piece is copied several times on its way to the handlers.
        s->setReadBufferSize(kReadPiece);
        connect(s, &QTcpSocket::connected, this, [this] { SocketConnected(); });
        connect(s, &QTcpSocket::disconnected, this, [this] { SocketClosed(); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s] { SocketError(s); });
        connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
            if (s->bytesToWrite() == 0)
                DataSent = true;
        });
    }
    connect(m_control, &QTcpSocket::readyRead, this, [this] { OnTCPControlData(); });
    connect(m_user, &QTcpSocket::readyRead, this, [this] { OnTCPUserData(); });
}

TDockLink::~TDockLink()
{
    ShutDown();
}

void TDockLink::ShutDown()
{
    if (m_shutDown)
        return;
    // Its owner is usually going away too: closing the link here raises none of its events.
    m_timer->stop();
    for (QTcpSocket *s : {m_control, m_user})
        s->disconnect(this);
    if (IsEnabled())
        EnableDock(false);
    if (m_usb)
        m_usb->OnPipeData = nullptr; // the device may outlive its link
    for (QTcpSocket *s : {m_control, m_user})
        s->abort();
    // From here on the dock kind's part is gone: no more trace.
    m_shutDown = true;
}

void TDockLink::Trace(const QString &text)
{
    if (!TraceToPipe || m_shutDown)
        return;
    PipeDebugTimed(TracePrefix() + text);
}

void TDockLink::TraceBytes(const QString &label, const QByteArray &bytes)
{
    if (!TraceToPipe)
        return;
    Trace(label + BytesToDecimalText(bytes) + QStringLiteral("      ") + BytesToCharText(bytes));
}

void TDockLink::Diagnostic(const QString &text) const
{
    if (!SystemDebug::enabled())
        return;
    SystemDebug::write(QLatin1String(m_profile.Name) + QLatin1Char(' ') + m_address + QStringLiteral(": ") + text);
}

void TDockLink::DiagnosticOf(const TDockControlParser::Item &item) const
{
    // A flood of garbage gives an item per run of bytes: its note is made only for a reader.
    if (SystemDebug::enabled())
        Diagnostic(item.Note());
}

QByteArray TDockLink::MaskPin(const QByteArray &command) const
{
    const int kPinOffset = m_profile.PinOffset;
    if (kPinOffset < 0 || !command.startsWith("WEE") || command.size() < 3 + kPinOffset + 1)
        return command;
    QByteArray masked = command;
    masked[3 + kPinOffset] = '*';
    if (masked.size() > 3 + kPinOffset + 1)
        masked[3 + kPinOffset + 1] = '*';
    return masked;
}

void TDockLink::SetUSBDevice(TUSBDevice *device)
{
    if (m_usb && m_usb != device)
        m_usb->OnPipeData = nullptr;
    m_usb = device;
    if (!m_usb)
        return;
    m_usb->setDeviceType(m_profile.UsbDeviceType);
    m_usb->OnPipeData = [this](QObject *sender, int pipe, int count) { OnUSBDeviceData(sender, pipe, count); };
}

TUSBPipe *TDockLink::Pipe(int number) const
{
    return m_usb && number < m_usb->PipeCount() ? m_usb->Pipes(number) : nullptr;
}

bool TDockLink::IsEnabled()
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

void TDockLink::EnableDock(bool value)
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
        for (QTcpSocket *s : {m_control, m_user})
            s->abort();
        // Bytes left from an earlier connection belong to no frame or item of the new one.
        m_deframer.Reset();
        m_parser.Reset();
        ForgetLateReply();
        m_closedRaised = false;
        if (wiznet)
            m_user->connectToHost(m_address, m_profile.UserDataPort);
        m_control->connectToHost(m_address, m_profile.ControlPort);
        Clock::pumpUntil([&] {
            const bool connecting = IsConnecting(m_control) || (wiznet && IsConnecting(m_user));
            return IsEnabled() || (m_profile.EnableStopsWhenRefused && !connecting);
        }, m_profile.EnableWaitMs);
        if (!IsEnabled()) {
            Trace(QStringLiteral("  dont leave only one TCP connection up"));
            for (QTcpSocket *s : {m_control, m_user}) {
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
    if (m_profile.DisableEndsCommand && CommandState == TCommandState::Pending)
        EndCommand(TCommandState::TimedOut);
    if (m_profile.DisableWaits)
        Clock::pumpUntil([this] { return !IsEnabled(); }, 10000);
}

void TDockLink::EnableUSB(bool value)
{
    if (!value) {
        m_usb->Disconnect();
        if (m_profile.DisableEndsCommand && CommandState == TCommandState::Pending)
            EndCommand(TCommandState::TimedOut);
        return;
    }
    m_usb->OnPipeData = [this](QObject *sender, int pipe, int count) { OnUSBDeviceData(sender, pipe, count); };
    m_parser.Reset();
    ForgetLateReply();
    m_usbUserData.clear();
    m_usbSettleTimer->stop();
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
    Fibers::pumpOnce();
    QThread::yieldCurrentThread();
}

void TDockLink::OnUSBDeviceData(QObject *, int Pipe, int Count)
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
    if (Pipe == 2) {
        OnControlData(data, ended ? TPacketEnd::Closed : TPacketEnd::Open);
        return;
    }
    if (Flashing) {
        if (IsFlashAcknowledgementPiece(data))
            FlashAcknowledgement(data);
        return;
    }
    // An instrument reply longer than one packet is handed on whole, once its transfer has ended.
    m_usbUserData += data;
    if (ended)
        DeliverUsbUserData();
    else if (!m_usbUserData.isEmpty())
        m_usbSettleTimer->start(Clock::ms(UsbTransferSettleMs));
}

void TDockLink::DeliverUsbUserData()
{
    m_usbSettleTimer->stop();
    const QByteArray data = m_usbUserData;
    m_usbUserData.clear();
    OnUserData(data);
}

void TDockLink::SocketConnected()
{
    if (IsEnabled()) {
        m_closedRaised = false;
        if (OnTCPConnected)
            OnTCPConnected(this);
    }
}

void TDockLink::SocketClosed()
{
    const bool wiznet = m_mode == TDockMode::WIZNET;
    const bool allClosed = wiznet ? (!IsConnected(m_control) && !IsConnected(m_user)) : !IsConnected(m_control);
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

void TDockLink::SocketError(QTcpSocket *socket)
{
    if (OnTCPError)
        OnTCPError(this, socket == m_control ? 0 : 1, SocketErrorNumber(socket->error()), socket->errorString());
}

int TDockLink::SocketErrorNumber(QAbstractSocket::SocketError error)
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

TReplyLength TDockLink::ReplyLengthOfKind(int kind) const
{
    switch (kind) {
    // The commands read the first bytes of their payload; what a dock sends after them is ignored.
    case 0: return TReplyLength::AtLeast(0);
    case 1: case 2: return TReplyLength::AtLeast(8);   // four ADC words
    case 3: return TReplyLength::AtLeast(7);           // clock bytes
    case 4: { // configuration block
        TReplyLength lengths;
        for (int n : m_profile.ConfigLengths) {
            if (n > 0)
                lengths.Lengths.append(n);
        }
        if (m_usb && m_profile.UsbConfigLength > 0)
            lengths.Lengths.append(m_profile.UsbConfigLength);
        return lengths;
    }
    case 5: return TReplyLength::AtLeast(m_profile.RecordLength); // test record
    case 6: return TReplyLength::AtLeast(1);           // busy flag
    case 8: return TReplyLength::AtLeast(16);          // display line
    default: return TReplyLength::Any();             // flash date text, block acknowledgement
    }
}

bool TDockLink::ExecuteCommand(const QByteArray &Command, int ReplyKind)
{
    return ExchangeCommand(Command, ReplyLengthOfKind(ReplyKind), nullptr, ReplyKind);
}

bool TDockLink::ExchangeCommand(const QByteArray &Command, const TReplyLength &Reply, QByteArray *Payload,
                                     int Kind)
{
    TraceBytes(QStringLiteral("ExecuteCommand "), MaskPin(Command));
    if (CommandState == TCommandState::Pending) {
        Trace(QStringLiteral("  Command Pending"));
        if (*m_profile.PendingText)
            Dialogs::error(QString::fromLatin1(m_profile.PendingText));
        return false;
    }
    if (m_lateReplyOwed)
        AwaitLateReply();
    // Before the command's own state is set up: a command sent from an event handler during the
    // pause is exchanged whole before this one goes out.
    KeepUserDataPause();
    ReplyKind = Kind;
    LastReplyPayload.clear();
    m_parser.Expect(Reply);
    m_timer->start(Clock::limitMs(m_commandTimeOut)); // how long the dock may take: a limit, not a pause
    SendControlData(Command);
    QTimer wake; // bounds each wait for events, so that a state change without an event is seen
    wake.start(10);
    while (CommandState == TCommandState::Pending && IsEnabled() && m_timer->isActive()) {
        if (ControlPipeClosed()) {
            // What the dock sent before it closed the pipe is taken first: it may hold the reply.
            Fibers::pumpOnce();
            break;
        }
        Fibers::waitForEvents();
        TakeControlBytes();
    }
    if (CommandState == TCommandState::Pending) {
        // The link went down (or the timer was stopped from outside) while waiting.
        FailCommand();
    }
    const bool acked = CommandState == TCommandState::Acked;
    if (acked && Payload)
        *Payload = LastReplyPayload;
    return acked;
}

void TDockLink::EndCommand(TCommandState state)
{
    m_timer->stop();
    CommandState = state;
}

void TDockLink::FailCommand()
{
    EndCommand(TCommandState::Failed);
    m_parser.Idle();
}

void TDockLink::AcceptReply(const QByteArray &payload)
{
    LastReplyPayload = payload;
    EndCommand(TCommandState::Acked);
    if (ReplyKind == 9)
        BlockAcknowledged = true;
    StoreReply(ReplyKind, payload);
}

void TDockLink::StoreReply(int, const QByteArray &)
{
}

void TDockLink::TakeControlBytes()
{
    // Qt announces no bytes to a read handler that is still running (a command sent from a dock
    // event handler waits inside it): they are taken here instead.
    if (!m_usb && IsNetworkMode() && m_control->bytesAvailable() > 0)
        OnTCPControlData();
}

void TDockLink::AwaitLateReply()
{
    // The dock answers in order: the reply of the command that timed out comes before any other,
    // so the next command goes out only once it came, or it is given up as lost.
    Trace(QStringLiteral("  Awaiting late reply"));
    const TCommandState before = CommandState;
    CommandState = TCommandState::Pending; // one command at a time, this wait included
    const qint64 limit = Clock::limitMs(m_commandTimeOut);
    QTimer wake;
    wake.start(10);
    while (m_lateReplyOwed && IsEnabled() && m_lateSince.elapsed() < limit && !ControlPipeClosed()) {
        Fibers::waitForEvents();
        TakeControlBytes();
    }
    CommandState = before;
    ForgetLateReply();
}

void TDockLink::ForgetLateReply()
{
    if (m_lateReplyOwed)
        m_parser.Idle();
    m_lateReplyOwed = false;
}

void TDockLink::OnTimer()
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
    m_lateSince.start();
    if (OnCmdTimeOut)
        OnCmdTimeOut(this);
}

void TDockLink::ReportNotEnabled(const QString &text)
{
    if (OnDebugMessage)
        OnDebugMessage(this, text);
    else
        Dialogs::error(text);
}

bool TDockLink::SendNetworkBlock(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!IsConnected(socket))
        return false;
    return socket->write(bytes) == bytes.size();
}

void TDockLink::SendControlData(const QByteArray &Data)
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
        FailCommand();
        return;
    }
    if (!IsEnabled() && *m_profile.NetworkNotEnabledText)
        Clock::pumpUntil([this] { return IsEnabled(); }, 100);
    if (!IsEnabled()) {
        // One report (where the dock kind makes one), and the command ends: no retry loop behind
        // message boxes, no wait for a reply that cannot come.
        FailCommand();
        if (*m_profile.NetworkNotEnabledText)
            ReportNotEnabled(QString::fromLatin1(m_profile.NetworkNotEnabledText) + m_address +
                             QStringLiteral(" Message=") + QString::fromLatin1(shown));
        return;
    }
    CommandState = TCommandState::Pending;
    // A DIGI frame that arrived only in part stays in the assembly buffer across the send.
    const QByteArray bytes = m_mode == TDockMode::DIGI ? QByteArray(1, char(3)) + Data : Data;
    if (!SendNetworkBlock(m_control, bytes)) {
        FailCommand();
        Dialogs::error(QStringLiteral("Error sending control data on TCP!"));
    }
}

bool TDockLink::ControlPipeClosed() const
{
    for (int number : {2, 3}) {
        if (const TUSBPipe *pipe = Pipe(number); pipe && pipe->ClosedByDevice())
            return true;
    }
    return false;
}

void TDockLink::SendControlDataUSB(const QByteArray &Data)
{
    if (!IsEnabled()) {
        FailCommand();
        Dialogs::error(QString::fromLatin1(m_profile.UsbNotEnabledText));
        return;
    }
    if (ControlPipeClosed()) {
        // No reply can come: the command fails now instead of waiting out its time-out.
        Diagnostic(QStringLiteral("control pipe closed by the dock, command not sent"));
        FailCommand();
        return;
    }
    if (m_usb->Halted) {
        Dialogs::error(QString::fromLatin1(m_profile.HaltedText));
        if (m_profile.HaltedFailsCommand) {
            // Queued behind the halt, the command would leave later and its reply could complete
            // another command: it fails now instead.
            FailCommand();
            return;
        }
        m_usb->Halted = false;
    }
    CommandState = TCommandState::Pending;
    TUSBPipe *pipe = Pipe(3);
    if (!pipe || pipe->SendData(Data) < 0) {
        // The pipe is gone or cannot take the data: the command fails now instead of timing out.
        FailCommand();
    }
}

void TDockLink::OnTCPControlData()
{
    // Bytes that came while a handler below ran are taken too: Qt does not announce them again.
    QPointer<TDockLink> self(this);
    while (self && m_control->bytesAvailable() > 0) {
        const QByteArray bytes = m_control->readAll();
        if (m_mode != TDockMode::DIGI) {
            OnControlData(bytes);
            continue;
        }
        TraceBytes(QStringLiteral("OnTCPControlData "), bytes);
        if (Flashing)
            Trace(QStringLiteral("   Flashing in Digi Mode"));
        QStringList notes;
        const auto frames = m_deframer.Feed(bytes, &notes);
        for (const QString &note : notes)
            Diagnostic(note);
        for (const auto &frame : frames) {
            if (!self)
                return;
            DecideHowToProcessDigi(frame.Type, frame.Payload);
        }
    }
}

void TDockLink::DecideHowToProcessDigi(int Type, const QByteArray &Payload)
{
    if (Type == 3)
        OnControlData(Payload, TPacketEnd::Closed);
    else if (Type == 4)
        OnUserData(Payload);
}

void TDockLink::OnTCPUserData()
{
    // As on the control socket: bytes that came while a handler below ran are taken too.
    QPointer<TDockLink> self(this);
    while (self && m_user->bytesAvailable() > 0) {
        const QByteArray piece = m_user->readAll();
        TraceBytes(QStringLiteral("OnTCPUserData "), piece);
        UserDataPieceRead(piece);
        if (!self)
            return;
        if (piece.size() <= m_profile.IgnoredUserPiece)
            continue;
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
bool TDockLink::IsFlashAcknowledgementPiece(const QByteArray &piece)
{
    if (piece.isEmpty())
        return false;
    if (piece.size() < 100)
        return true;
    return std::all_of(piece.begin(), piece.end(), [](char c) { return c == FlashAckByte || c == 'B' || c == 'F'; });
}

void TDockLink::FlashAcknowledgement(const QByteArray &piece)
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
    FlashAckCount += int(piece.size());
    if (erase && !FlashEraseError) {
        // Nothing more can be written into an area that was not erased: the image stops here.
        FlashEraseError = true;
        Trace(QStringLiteral("  Erase error, rest of the image not sent"));
        if (TUSBPipe *pipe = Pipe(0))
            pipe->DropOutput();
    }
}

void TDockLink::OnControlData(const QByteArray &Data, TPacketEnd End)
{
    if (Data.isEmpty())
        return;
    const auto items = m_parser.Feed(Data, End);
    if (OnDebugRcvControlData || TraceToPipe) {
        QByteArray shown = Data;
        if (ReplyKind == 4 && m_profile.PinOffset >= 0) {
            const int kPinOffset = m_profile.PinOffset;
            // The configuration block carries the access PIN: the debug copy shows it masked.
            for (const auto &item : items) {
                if (item.Kind != TDockControlParser::ItemKind::Ack)
                    continue;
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
    QPointer<TDockLink> self(this);
    for (const auto &item : items) {
        if (!self)
            return;
        const bool reply = item.Kind == TDockControlParser::ItemKind::Ack || item.Kind == TDockControlParser::ItemKind::Nak ||
                           item.Kind == TDockControlParser::ItemKind::BadReply;
        if (reply && m_lateReplyOwed) {
            // The reply of the command that timed out: it completes nothing.
            m_lateReplyOwed = false;
            Diagnostic(QStringLiteral("late reply of a timed-out command dropped (%1 bytes)").arg(item.Data.size()));
            continue;
        }
        switch (item.Kind) {
        case TDockControlParser::ItemKind::Event:
            // Every event of a read is handled: a network read holds all that piled up while the
            // program was busy, and an event left out (a test's end, a new instrument) is lost.
            // Read before the close, handled after it: the owner has ended what they belong to, and
            // a late one (a test's end) would start it again on a dock that is gone.
            if (IsNetworkMode() && m_closedRaised)
                break;
            HandleEvent(item.Code, item.Data);
            if (!self)
                return;
            Fibers::pumpOnce();
            break;
        case TDockControlParser::ItemKind::Ack:
            if (CommandState == TCommandState::Pending)
                AcceptReply(item.Data);
            break;
        case TDockControlParser::ItemKind::StrayAck:
            if (ReplyKind == 9)
                BlockAcknowledged = true;
            else
                DiagnosticOf(item);
            break;
        case TDockControlParser::ItemKind::Nak:
            if (CommandState == TCommandState::Pending)
                EndCommand(TCommandState::Failed);
            break;
        case TDockControlParser::ItemKind::BadReply:
            if (CommandState == TCommandState::Pending)
                EndCommand(TCommandState::Failed);
            DiagnosticOf(item);
            break;
        case TDockControlParser::ItemKind::Dropped:
            DiagnosticOf(item);
            break;
        }
    }
}

bool TDockLink::HandleCommonEvent(char code, const QByteArray &args)
{
    const auto raise = [this](const TNotifyEvent &event) {
        if (event)
            event(this);
    };
    switch (code) {
    case '0': raise(OnPumpLowFlow); return true;
    case '1': raise(OnInstrumentConnected); return true;
    case '2': raise(OnInstrumentDisconnected); return true;
    case '4': raise(OnDeviceInRange); return true;
    case '5': raise(OnDeviceRemoved); return true;
    case '6': raise(OnFailedToConnect); return true;
    case 'C': raise(OnMultipleTCPConnections); return true;
    case 'D':
        if (OnEmailDelivered)
            OnEmailDelivered(this, !args.isEmpty() && args[0] == '1');
        return true;
    default: return false;
    }
}

void TDockLink::OnUserData(const QByteArray &Data)
{
    if (Data.isEmpty())
        return;
    TraceBytes(QStringLiteral("OnUserData "), Data);
    if (Streaming) {
        AppendToStream(Data);
        return;
    }
    if (OnRcvUserData)
        OnRcvUserData(this, Data);
}

void TDockLink::StartStream()
{
    m_streamBuffer.clear();
    m_streamOverflow = false;
}

void TDockLink::AppendToStream(const QByteArray &piece)
{
    // The overflow was reported with the piece that filled the buffer: once per stream.
    if (m_streamOverflow)
        return;
    const qsizetype room = m_profile.MaxStreamLength - m_streamBuffer.size();
    if (piece.size() >= room) {
        m_streamBuffer += piece.left(room);
        m_streamOverflow = true;
        Dialogs::error(QStringLiteral("Buffer overflow!"));
        return;
    }
    m_streamBuffer += piece;
}

int TDockLink::UserDataBufferCount() const
{
    TUSBPipe *pipe = Pipe(0);
    return pipe ? pipe->OutputBufferCount() : 0;
}

void TDockLink::WaitForDataSent(QTcpSocket *socket)
{
    Clock::pumpUntil([&] { return DataSent || !IsConnected(socket); }, 60000);
}

bool TDockLink::SendUserData(const QByteArray &Data)
{
    TraceBytes(QStringLiteral("SendUserData "), Data);
    UserDataSending(Data);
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
        return IsEnabled();
    }
    KeepUserDataPause();
    QTcpSocket *socket = UserDataSocket();
    const bool digi = m_mode == TDockMode::DIGI;
    const auto framed = [digi](const QByteArray &block) {
        return digi ? QByteArray(1, char(4)) + block : block;
    };
    if (Data.size() > UserDataBlock) {
        const int total = int(Data.size());
        int next = 0;
        while (next < total && IsEnabled() && !(Flashing && FlashEraseError)) {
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
            // The dock's pause between blocks: other pages go on meanwhile (a sleep held them all).
            Clock::pump(100);
        }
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
    m_sinceUserData.start();
    Fibers::pumpOnce();
    return IsEnabled();
}

qint64 TDockLink::UserDataPauseLeftMs() const
{
    return m_sinceUserData.isValid() ? std::max<qint64>(0, Clock::ms(100) - m_sinceUserData.elapsed()) : 0;
}

void TDockLink::KeepUserDataPause()
{
    // A network dock needs 100 ms after an instrument message before the next thing it is sent.
    // The pause is kept here, by the next send, and runs the event loop: every page shares this
    // thread, and a sleep after each message would hold all of them still.
    if (!m_sinceUserData.isValid())
        return;
    const QDeadlineTimer kept(UserDataPauseLeftMs());
    // The end is fixed now: messages that handlers send meanwhile must not put it off forever.
    if (!kept.hasExpired())
        Clock::pumpUntil([this, &kept] { return kept.hasExpired() || !IsEnabled(); }, 10000);
    // Such a message still gets its pause, short and without the loop.
    const qint64 left = UserDataPauseLeftMs();
    if (IsEnabled() && left > 0)
        QThread::msleep(ulong(left));
    m_sinceUserData.invalidate();
}
