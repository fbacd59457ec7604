// Network verification, link events, keep-alive and restart.

#include "DockConfigTab.h"
#include "Fibers.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "EthernetSetup.h"
#include "GlobalOptions.h"
#include "LedIndicator.h"
#include "NetworkDockRows.h"
#include "PageConnection.h"
#include "Ping.h"
#include "ProgramEnd.h"
#include "USB.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace {

QString NowText()
{
    return TfraDockInfo::DateTimeText(Clock::now());
}

// Lets callers pass the result of findChild directly, which is null when the page has no child of
// that name.
void SetEnabledIf(QWidget *Control, bool Enabled)
{
    if (Control)
        Control->setEnabled(Enabled);
}

} // namespace

// ---- The connection light ----

void TfraDockInfo::ShowConnectionLight(const QColor &Colour, bool Blink, const QString &Hint)
{
    // Without a status frame or its lamp the call does nothing, so callers need not check for
    // either.
    if (!DockStatusFrame || !DockStatusFrame->ledDockConnectiontStatus)
        return;
    TLedIndicator *led = DockStatusFrame->ledDockConnectiontStatus;
    led->setOnColor(Colour);
    led->setBlink(Blink);
    led->SwitchOn();
    // A null QString leaves the lamp's present hint in place, so a caller can change just the
    // colour. An empty but non-null string would replace the hint.
    if (!Hint.isNull())
        led->setHint(Hint);
}

// The lamp's colour doubles as state: yellow and red are what the failure paths set, and this
// reads them back. A new failure colour must be added here too, or the ping button stops offering
// to enable the dock.
bool TfraDockInfo::ConnectionLightShowsDown() const
{
    if (!DockStatusFrame || !DockStatusFrame->ledDockConnectiontStatus)
        return false;
    const QColor colour = DockStatusFrame->ledDockConnectiontStatus->onColor();
    return colour == QColor(Qt::yellow) || colour == QColor(Qt::red);
}

// PingAddress is the address the last echo was started for, so the hint matches the result being
// shown even if the dock's address has been changed since.
QString TfraDockInfo::ConnectionHint(const QString &Suffix) const
{
    return QStringLiteral("Connection: IP Address: %1").arg(PingAddress) + Suffix;
}

// ---- Echoes ----

bool TfraDockInfo::SessionIdle() const
{
    // Any state not listed counts as a session in progress, which holds back echoes, downloads and
    // changes of session state. A new idle state has to be added here.
    return SessionState == SV_DISCONNECTED || SessionState == SV_REMOVED || SessionState == SV_ETHERNETPING_FAILED ||
           SessionState == SV_REABLED_DOCK_AFTER_FAILURE;
}

// Starts one echo and returns without its result, which arrives in ICSPing2EchoReply. The caller
// must set PingState first, because the reply is routed by it.
void TfraDockInfo::StartEcho()
{
    PingResult = AWAITING_PING_RETURN;
    // Copied now, since the later hints and messages name this address.
    PingAddress = VantrelixDock1->EthernetAddress();
    if (!ICSPing2) {
        // Without an echo handle on this machine the echo counts as answered: the dock commands decide.
        QTimer::singleShot(0, this, [this] { ICSPing2EchoReply(nullptr, nullptr, 1); });
        // The zero timer delivers the reply from the event loop, after StartEcho has returned, as
        // a real echo would. With the page as its context the call is dropped if the page is
        // destroyed first.
        return;
    }
    ICSPing2->SetAddress(PingAddress);
    ICSPing2->SetSize(128);
    ICSPing2->SetTimeout(1000);
    ICSPing2->PingThreaded();
}

void TfraDockInfo::tmr_NetworkActivityTimer()
{
    if (!tmr_NetworkActivity->isActive()) {
        DebuggingToMemo(QStringLiteral("NV TIMER SUPRESSED not tmr_NetworkActivity.Enabled"));
        return;
    }
    // Stopped by hand so that one firing starts at most one echo. The two flashing exits below
    // leave it stopped; the busy branch starts it again itself, and after an echo the reply
    // handlers arm it.
    tmr_NetworkActivity->stop();
    if (DockFlashing) {
        DebuggingToMemo(QStringLiteral("NV TIMER SUPRESSED dockflashing protection"));
        return;
    }
    if (gDockFlashed) {
        DebuggingToMemo(QStringLiteral("NV TIMER SUPRESSED gDockFlashed protection"));
        return;
    }
    DebuggingToMemo(QStringLiteral("NETWORK VERIFICATION TIMER"));
    if (DockWorkPending || !SessionIdle()) {
        // Records are being stored or an instrument is being served: no echo now, try again later.
        DebuggingToMemo(QStringLiteral("NV TIMER SUPRESSED Currently Downloading"));
        tmr_NetworkActivity->start();
    } else {
        // Must be set before StartEcho, or the reply could be handled as that of a test ping and
        // open a message box.
        PingState = INACTIVE_PING;
        SetStatusPanel(2, QStringLiteral("Network Verification Sent to IP Address:  %1")
                              .arg(VantrelixDock1->EthernetAddress()));
        StartEcho();
        Clock::pump(30);
    }
    // Both the postponed and the sent verification count as activity, so the idle seconds shown by
    // tmrLastActivityTimer start again from here.
    LastActivityTick = SystemTickCount();
}

void TfraDockInfo::tmr_InactivePingTimer()
{
    tmr_InactivePing->stop();
    PingState = INACTIVE_PING;
    SetStatusPanel(2, QStringLiteral("Last Action: ") +
                          QStringLiteral("Ping Sent to IP Address:  %1").arg(VantrelixDock1->EthernetAddress()));
    StartEcho();
}

void TfraDockInfo::ICSPing2EchoReply(QObject *, TICMP *, int Status)
{
    // Timeout is assumed first and overwritten just for status 1. A status other than 0 or 1
    // therefore stays a timeout and runs neither handler.
    PingResult = PING_TIMEOUT;
    if (Status == 0) {
        // The failure handlers send no dock command, so they run directly here, unlike the
        // verification's pass handler.
        if (PingState == INACTIVE_PING)
            InactivePing1EchoReplyFail();
        else if (PingState == TEST_PING)
            TestPing1EchoReplyFail();
    } else if (Status == 1) {
        PingResult = PING_SUCCESSFUL;
        // The verification's dock commands wait on a stack of their own, as a step's do.
        if (PingState == INACTIVE_PING)
            RunPageWork(QStringLiteral("network verification"), [this] { InactivePing1EchoReplyPass(); });
        else if (PingState == TEST_PING)
            TestPing1EchoReplyPass();
    }
}

void TfraDockInfo::InactivePing1EchoReplyFail()
{
    // The count stops at 10; the code here only needs to tell the first failure from later ones,
    // so a long outage cannot make it grow without limit.
    if (PingFailCount < 10)
        ++PingFailCount;
    SetStatusPanel(2, QStringLiteral("Network Verification FAILED at %1").arg(NowText()));
    // On an initialized dock the first miss raises the count from 0 to 1 and shows yellow; the
    // second makes it 2 and shows red. A dock that is not initialized goes red at once.
    if (DockInitialized && PingFailCount <= 1)
        ShowConnectionLight(Qt::yellow, true, ConnectionHint(QStringLiteral(" (Connection Down)")));
    else
        ShowConnectionLight(Qt::red, true, ConnectionHint(QStringLiteral(" (OffLine)")));
    ArmNetworkVerification();
    EchoFailed();
}

// The link is down until it answers again; an instrument docked while the echo was out keeps its
// session's state and log.
void TfraDockInfo::EchoFailed()
{
    // The states work in pairs: 0 becomes 1 and 2 becomes 3 when the link is lost, while 1 and 3
    // stay as they are on repeated failures. TestPing1EchoReplyPass makes the reverse moves. State
    // 2 is set when a restart fails.
    if (NetworkLinkState == 0)
        NetworkLinkState = 1;
    else if (NetworkLinkState == 2)
        NetworkLinkState = 3;
    if (!SessionIdle())
        return;
    // The state is set before the tick is armed, so the tick finds the failure state waiting for
    // it.
    SetSessionState(SV_ETHERNETPING_FAILED);
    ArmSessionTick();
}

// Records being stored, an instrument being served, or a dock command waiting for its reply (the
// echo came inside that wait, and a second command would be refused as pending, which is no
// broken connection): the dock is not disturbed now. Asked again after the verification's waits:
// an instrument docked meanwhile would have its handshake restarted by the records' download.
bool TfraDockInfo::VerificationMayTalkToDock() const
{
    return !DockWorkPending && SessionIdle() && VantrelixDock1->CommandState != TVantrelixDock::TCommandState::Pending;
}

// The result is the link's state read back after the attempt, not what EnableDock returned. An
// enabled link is left alone.
bool TfraDockInfo::EnableLinkIfNeeded()
{
    if (!VantrelixDock1->IsEnabled())
        VantrelixDock1->EnableDock(true);
    return VantrelixDock1->IsEnabled();
}

void TfraDockInfo::InactivePing1EchoReplyPass()
{
    // Cleared even when the dock is busy, because the echo itself was answered. The next miss is
    // then a first failure again.
    PingFailCount = 0;
    if (!VerificationMayTalkToDock()) {
        ArmNetworkVerification();
        return;
    }
    // The dock commands, the database wait and the pumps below can let other events run, and the
    // page may be destroyed in them. Members may be used after such a wait only while this pointer
    // is still set.
    const QPointer<TfraDockInfo> alive(this);
    ShowConnectionLight(DisplayColour::Lime, false, QString());

    // State 1 means a link that was in order lost its echo and now answers again. States 0, 2 and
    // 3 take the other branch.
    if (NetworkLinkState == 1) {
        ShowConnectionLight(DisplayColour::Lime, false, ConnectionHint(QStringLiteral(" (Re-established)")));
        NetworkLinkState = 0;
        EnableLinkIfNeeded();
        // Setting the clock also serves as a test: an answered echo proves that the address is
        // reachable, but only an accepted command proves that the dock itself is talking.
        if (VantrelixDock1->SetDateTime(Clock::now())) {
            ShowConnectionLight(DisplayColour::Lime, false, QString());
            EnableLinkIfNeeded();
            if (VantrelixDock1->GetConfiguration() && VerificationMayTalkToDock())
                DockDownload(1);
        } else {
            SetSessionState(SV_REABLED_DOCK_AFTER_FAILURE);
            ArmSessionTick();
        }
    } else {
        // The Ethernet settings dialog has read no dock firmware in this run: the mode comes from the database.
        if (!frmEthernetSetup || frmEthernetSetup->DockFirmwareVersion == 0) {
            // The default is used only if the read succeeds; after a failed read the dock keeps
            // its current mode.
            TDockMode mode = TDockMode::DIGI;
            const bool read = ReadDockModeFromDatabase(mode);
            if (!alive)
                return;
            // An instrument docked while the database was asked: the dock is not disturbed now.
            if (!VerificationMayTalkToDock()) {
                ArmNetworkVerification();
                return;
            }
            if (read)
                VantrelixDock1->SetDock_Comm_Mode(mode);
            Clock::pump(100);
            if (!alive)
                return;
            EnableLinkIfNeeded();
        }
        // The second condition is evaluated after GetConfiguration has returned, so an instrument
        // docked during that command still prevents the download.
        if (VantrelixDock1->GetConfiguration() && VerificationMayTalkToDock()) {
            DebuggingToMemo(QStringLiteral("DockDownload d after GetConfiguration"));
            DockDownload(1);
        }
        ShowConnectionLight(DisplayColour::Lime, false, ConnectionHint(QString()));
    }
    if (!alive)
        return;

    SetStatusPanel(2, QStringLiteral("Network Verification at %1").arg(NowText()));
    SetEnabledIf(findChild<QGroupBox *>(QStringLiteral("gbPumpControl")), true);
    SetEnabledIf(ConfigTab->gbDockActions, true);
    SetEnabledIf(ConfigTab->cbSetConfig, true);
    if (lbl_Notes)
        lbl_Notes->hide();
    // An edit the user has not written to the dock yet stays marked.
    if (!UnsavedConfig)
        DockConfigUpdated();

    // State 1 was reset to 0 above, so a nonzero state here is 2 or 3, left by a failed restart.
    // Such a dock, or one not initialized, is sent through the re-enable step instead of just
    // having its clock set.
    if (!DockInitialized || NetworkLinkState != 0) {
        DebuggingToMemo(QStringLiteral("Yes - Connection only went down for a little while"));
        SetSessionState(SV_REABLED_DOCK_AFTER_FAILURE);
        ArmSessionTick();
    } else {
        DebuggingToMemo(QStringLiteral("Other case"));
        if (VantrelixDock1->IsEnabled()) {
            DebuggingToMemo(QStringLiteral("Dock is Enabled"));
        } else {
            VantrelixDock1->EnableDock(true);
            DebuggingToMemo(QStringLiteral("Attempted to Re-Enable Dock"));
        }
        if (VantrelixDock1->SetDateTime(Clock::now())) {
            DebuggingToMemo(QStringLiteral("YES - The connection has been continuous"));
            ShowConnectionLight(DisplayColour::Lime, false, QString());
            if (VantrelixDock1->GetConfiguration() && VerificationMayTalkToDock()) {
                DebuggingToMemo(QStringLiteral("DockDownload b after GetConfiguration"));
                DockDownload(1);
            }
        } else {
            DebuggingToMemo(QStringLiteral("NO - the connection was broken between Ping"));
            SetSessionState(SV_REABLED_DOCK_AFTER_FAILURE);
            ArmSessionTick();
        }
    }
    // The next verification is armed last, after the waits, so its interval starts when this one
    // has finished.
    if (alive)
        ArmNetworkVerification();
}

// ---- "Ping..." ----

void TfraDockInfo::cmd_TestIPAddressClick()
{
    if (VantrelixDock1->USBDevice()) {
        Dialogs::information(QStringLiteral("Dock is connected by USB.  Ping is not available!"));
        return;
    }
    // Taken once, so the address checked for being blank is also the one shown in the status
    // panel.
    const QString address = VantrelixDock1->EthernetAddress();
    if (address.trimmed().isEmpty()) {
        Dialogs::information(QStringLiteral("Test Not Performed.  Ethernet Address is not setup!!"));
        return;
    }
    PingState = TEST_PING;
    SetStatusPanel(2, QStringLiteral("Ping Sent to IP Address:  %1").arg(address));
    // The lamp has to be read before the echo starts, since the reply recolours it.
    if (ConnectionLightShowsDown()) {
        if (Dialogs::ask(QStringLiteral("If the Ping Suceeds,\r\nDo you want to enable Dock?"))) {
            StartEcho();
            Clock::pump(100);
            RestartDock();
        } else {
            StartEcho();
        }
    } else {
        StartEcho();
    }
}

void TfraDockInfo::TestPing1EchoReplyPass()
{
    // The empty suffix gives a non-null hint, which replaces an earlier one such as "(Connection
    // Down)".
    ShowConnectionLight(DisplayColour::Lime, false, ConnectionHint(QString()));
    PingFailCount = 0;
    SetEnabledIf(findChild<QGroupBox *>(QStringLiteral("gbPumpControl")), true);
    SetEnabledIf(ConfigTab->gbDockActions, true);
    SetEnabledIf(ConfigTab->cbSetConfig, true);
    if (lbl_Notes)
        lbl_Notes->hide();
    if (NetworkLinkState == 1)
        NetworkLinkState = 0;
    else if (NetworkLinkState == 3)
        NetworkLinkState = 2;
    // Shown last, so the lamp, controls and link state are already up to date while the message is
    // open.
    Dialogs::information(QStringLiteral("Ping Successful to %1").arg(PingAddress) + QStringLiteral("\r\n\r\n"));
}

void TfraDockInfo::TestPing1EchoReplyFail()
{
    if (PingFailCount < 10)
        ++PingFailCount;
    // The count is shared with the verification: one failed verification followed by one failed
    // test ping makes 2 and shows red. Unlike there, DockInitialized plays no part in the colour.
    ShowConnectionLight(PingFailCount < 2 ? QColor(Qt::yellow) : QColor(Qt::red), true,
                        ConnectionHint(QStringLiteral(" (Connection Down)")));
    const QString text = QStringLiteral("Ping FAILED to IP Address: %1").arg(PingAddress);
    SetStatusPanel(2, text);
    Dialogs::information(text);
    EchoFailed();
}

// ---- Restart ----

bool TfraDockInfo::RestartDock()
{
    // A restart first tries the existing connection, setting the clock and then the dock mode. If
    // either is refused, the link is closed, enabled again and the whole start-up repeated. False
    // can also mean that the page was destroyed during a wait.
    const QPointer<TfraDockInfo> alive(this);
    VantrelixDock1->EnableDock(true);
    if (VantrelixDock1->USBDevice())
        VantrelixDock1->USBDevice()->Halted = false;
    VantrelixDock1->EnableDock(true);

    if (VantrelixDock1->SetDateTime(Clock::now())) {
        SetStatusPanel(0, QStringLiteral("Status: Set Time Passed. Dock Connection Restored."));
        LastActivityTick = SystemTickCount();
        bool busy = false;
        if (VantrelixDock1->SetDockMode(true, busy)) {
            ShowConnectionLight(DisplayColour::Lime, false, QString());
            DockDownload(1);
            return true;
        }
    }
    if (!alive)
        return false;
    SetStatusPanel(0, QStringLiteral("Status: Set Time FAILED. Attempt Reconnect."));
    VantrelixDock1->EnableDock(false);
    // With DockTimeout at 5 the wait below lasts at most 6000 ms. The added second keeps a wait
    // even when the option is 0.
    const int timeoutSeconds = CurrentOptions().DockTimeout + 1;
    // The page pointer is tested first in the condition, because VantrelixDock1 is reached through
    // the page and must not be touched once that is destroyed.
    Clock::pumpUntil([&] { return !alive || !VantrelixDock1->IsEnabled(); }, timeoutSeconds * 1000);
    if (!alive || !CallVantrelixDockEnable())
        return false;
    if (!LiveModeDockStartUp(MainPageControl, DockTabSheet, PageIndex, MainStatusBar, DockStatusFrame, FlashImageName,
                             true))
        return false;
    TWaitCursor hourglass;
    // This wait has no overall limit: it goes on in rounds of at most 1000 ms until the firmware
    // check ends, the start-up is aborted or the page is destroyed.
    while (alive && FlashCheckPending && !AbortStartUp)
        Clock::pumpUntil([&] { return !alive || !FlashCheckPending || AbortStartUp; }, 1000);
    if (!alive)
        return false;
    if (AbortStartUp) {
        // As the firmware check's abort: a close request could be refused and leave this page disabled.
        ProgramEnd::Request();
        return false;
    }
    ShowConnectionLight(DisplayColour::Lime, false, QString());
    return true;
}

// ---- The dock's module type from its own row ----

TDockMode TfraDockInfo::GetDatabaseDockModeFromActiveIP2(const QString &Address, QString *Error)
{
    // Stays empty when the connection or the query fails or no row is found, and the result is
    // then DIGI. Only Error separates a failure from a genuine DIGI row, so callers must look at
    // it first.
    QString type;
    const auto failed = [Error](const QString &Message) {
        if (Error)
            *Error = Message;
    };
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        failed(connection.LastError());
    } else {
        QStringList types;
        QString error;
        if (!ReadActiveDockTypes(connection, Address, types, error))
            failed(error);
        else if (!types.isEmpty())
            type = types.last(); // the last row read decides
    }
    return type == QLatin1String("Wiznet") ? TDockMode::WIZNET : TDockMode::DIGI;
}

// Runs the lookup as a background job and waits here while events are still handled. Mode is
// written only when true is returned; false means a database error or a destroyed page.
bool TfraDockInfo::ReadDockModeFromDatabase(TDockMode &Mode)
{
    struct TLookup {
        QString Address;
        TDockMode Mode = TDockMode::DIGI;
        QString Error;
        bool Done = false;
    };
    const QPointer<TfraDockInfo> alive(this);
    // Both job functions share ownership of this record and do not capture the page, so a job that
    // outlives the page still writes to valid memory.
    auto lookup = std::make_shared<TLookup>();
    // Copied before the job starts, so the job need not touch the dock object.
    lookup->Address = VantrelixDock1->EthernetAddress();
    ArmBackgroundJob([lookup] { lookup->Mode = GetDatabaseDockModeFromActiveIP2(lookup->Address, &lookup->Error); },
                     [lookup] { lookup->Done = true; });
    while (alive && !lookup->Done)
        Fibers::waitForEvents();
    if (!alive)
        return false;
    if (!lookup->Error.isEmpty()) {
        // The other framing would take a working dock offline until the database is back.
        if (!DockModeUnread) {
            QString mode;
            TVantrelixDock::DisplayDockCommMode(VantrelixDock1->Dock_Comm_Mode(), mode);
            DisplayToMemo(QStringLiteral("Network Verification: Dock Type NOT read from Database, kept %1: %2")
                              .arg(mode, lookup->Error));
        }
        // Remembers that the failure was reported: repeated verifications in one outage write a
        // single memo line. A successful read clears it, so the next outage is reported again.
        DockModeUnread = true;
        return false;
    }
    DockModeUnread = false;
    Mode = lookup->Mode;
    return true;
}

// Only the all-zero address is padded to three digits. Otherwise an octet of 7 is written as "7",
// and the values are not checked for range.
void TfraDockInfo::FormatIPAddress(int Octet1, int Octet2, int Octet3, int Octet4, QString &Text)
{
    if (Octet1 == 0 && Octet2 == 0 && Octet3 == 0 && Octet4 == 0)
        Text = QStringLiteral("000.000.000.000");
    else
        Text = QStringLiteral("%1.%2.%3.%4").arg(Octet1).arg(Octet2).arg(Octet3).arg(Octet4);
}

// ---- Link events ----

void TfraDockInfo::VantrelixDock1TCPConnected(QObject *)
{
    DockConnected = true;
}

void TfraDockInfo::VantrelixDock1TCPClosed(QObject *Sender)
{
    DockConnected = false;
    CanShutDown = true;
    DockShutDown = true;
    // With this cleared, a failed echo shows red at once, and an answered one leads to the
    // re-enable step rather than the plain clock update.
    DockInitialized = false;
    if (LiveMode)
        SetStatusPanel(0, QStringLiteral("Network Connection DOWN at %1").arg(NowText()));
    // Stopping before arming drops what was left of the old interval.
    tmr_NetworkActivity->stop();
    ArmNetworkVerification();
    // Without its dock the instrument cannot be reached: its session ends as if it were taken out,
    // else the page would wait for it for ever and its verification would never bring the dock back.
    if (LiveMode && !SessionIdle() && !DockFlashing)
        VantrelixDock1DeviceRemoved(Sender);
}

void TfraDockInfo::VantrelixDock1TCPError(QObject *, int, int Error, const QString &Description)
{
    // Zero and negative codes are ignored and leave the status panel unchanged.
    if (Error <= 0)
        return;
    SetStatusPanel(0, QStringLiteral("TCP Error: ") + QString::number(Error) + QStringLiteral(" @ ") + NowText());
    if (Error == 10057 && DockFlashing) {
        Dialogs::information(QStringLiteral("ERROR: The network connection went down during flashing!  Check network "
                                            "connection and retry.\r\n\r\nError: %1\r\n\r\nDescription: %2")
                                 .arg(Error)
                                 .arg(Description));
        // Also ends the firmware wait in RestartDock, which then requests the end of the program.
        AbortStartUp = true;
    }
}

void TfraDockInfo::VantrelixDock1MultipleTCPConnections(QObject *)
{
    SetStatusPanel(2, QStringLiteral("External Connection Attempted at %1").arg(NowText()));
}

void TfraDockInfo::USBDevice1DeviceRemoved(QObject *)
{
    DockConnected = false;
    CanShutDown = true;
    DockShutDown = true;
    // The flags above are set in any case, but during or after flashing the page stays visible and
    // no message appears.
    if (DockFlashing || gDockFlashed)
        return;
    // The serial number is padded to five digits: 42 is shown as 00042.
    Dialogs::error(QStringLiteral("USB Cable has been disconnected from Dock %1. This Dock will be removed.")
                       .arg(DockSerialNumber, 5, 10, QLatin1Char('0')));
    if (MainPageControl && DockTabSheet) {
        const int index = MainPageControl->indexOf(DockTabSheet);
        // The tab is hidden, not removed, so the page and its members continue to exist.
        if (index >= 0)
            MainPageControl->setTabVisible(index, false);
    }
    if (DockStatusFrame)
        DockStatusFrame->hide();
}

// ---- Keep-alive and idle clock ----

void TfraDockInfo::StartKeepAlive()
{
    tmr_ENQ->start(Clock::ms(KeepAliveIntervalMs));
}

void TfraDockInfo::tmr_ENQTimer()
{
    VantrelixDock1->SendENQ();
    // The keep-alive itself counts as activity and restarts the idle clock.
    LastActivityTick = SystemTickCount();
    AddDebugWindowLine(QStringLiteral("Sending ENQ at %1").arg(NowText()));
    DebuggingToMemo(QStringLiteral("ENQ TIMER"));
}

void TfraDockInfo::tmrLastActivityTimer()
{
    const std::uint32_t now = SystemTickCount();
    if (DockWorkPending) {
        // While work is pending the reference moves along with the clock, so idle time is counted
        // from the end of the work.
        LastActivityTick = now;
        return;
    }
    // The 32-bit tick counter starts again from zero after its maximum. With a last tick of
    // 4294967000 and a present one of 500, counting restarts at 500 instead of using a difference
    // across the wrap.
    if (now < LastActivityTick) {
        LastActivityTick = now;
        return;
    }
    // Whole seconds, rounded down: a difference of 12999 gives 12.
    IdleSeconds = int((now - LastActivityTick) / 1000);
    if (EnhancedDebuggingFlag)
        SetStatusPanel(1, QString::number(IdleSeconds));
}

// ---- Session steps after a failed or passed verification ----

void TfraDockInfo::Testing_EthernetPingFailed()
{
    memInProcess->clear();
    gauDL->hide();
    lbl_DLProgress->hide();
    // Read once so that the lines written below carry the same time.
    const QDateTime now = Clock::now();
    if (PingState == INACTIVE_PING) {
        DisplayToMemo(QStringLiteral("Network Verification FAILED at %1").arg(DateTimeText(now)));
    } else if (PingState == TEST_PING) {
        DisplayToMemo(QStringLiteral("Network Verification FAILED at %1").arg(DateTimeText(now)));
        SetLastAction(QStringLiteral("Network Test Verification FAILED at %1 ...").arg(DateTimeText(now)));
        DisplayToMemo(QStringLiteral("Next Verification Scheduled at %1").arg(DateTimeText(now.addSecs(60))));
    }
    auto *pumpControl = findChild<QGroupBox *>(QStringLiteral("gbPumpControl"));
    // An initialized dock keeps its page as it is, with ping and dock actions available. Otherwise
    // the instrument displays are cleared away, and pump control stays usable only for the ST_SHOP
    // software type.
    if (DockInitialized) {
        SetEnabledIf(ConfigTab->cmd_TestIPAddress, true);
        SetEnabledIf(ConfigTab->gbDockActions, true);
    } else {
        pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsSolvane), QStringLiteral("Solvane/Mrk"));
        SessionLightsOff();
        gbTestDetails->hide();
        HideInstrumentGroups();
        gbGasReadings->hide();
        SetEnabledIf(pumpControl, CurrentSoftwareType() == ST_SHOP);
        if (lbl_Notes)
            lbl_Notes->hide();
    }
    // These are disabled in both cases. InactivePing1EchoReplyPass and TestPing1EchoReplyPass
    // enable only cbSetConfig of them again.
    for (QWidget *control : std::initializer_list<QWidget *>{
             ConfigTab->cmd_Ethernet, ConfigTab->cbGetConfig, ConfigTab->cbSetConfig, ConfigTab->gbDockAdvanced,
             ConfigTab->gbLCDDisplay, ConfigTab->gbAccessPin, ConfigTab->gbDockCalInterval})
        SetEnabledIf(control, false);
    CanShutDown = true;
}

void TfraDockInfo::Testing_InstrumentReEnabledAfterFailure()
{
    const QPointer<TfraDockInfo> alive(this);
    const bool enabled = CallVantrelixDockEnable();
    // Taken after the enable attempt, which may have waited, so the messages show when it ended.
    const QString now = NowText();
    if (!enabled) {
        ShowConnectionLight(Qt::red, true, ConnectionHint(QStringLiteral(" (OffLine)")));
        SetStatusPanel(0, QStringLiteral("Reestablishing Network Connection FAILED at %1").arg(now));
        // The next answered verification then takes the re-enable path again instead of treating
        // the link as continuous.
        DockInitialized = false;
        return;
    }
    if (DockInitialized) {
        SetLastAction(QStringLiteral("Check Dock Enabled Status at %1").arg(now));
        if (RestartDock() && alive)
            ShowDockConfiguration();
        if (alive && DockDownload(1)) {
            DockConnected = CanShutDown = DockShutDown = DockInitialized = true;
            ShowConnectionLight(DisplayColour::Lime, false, ConnectionHint(QStringLiteral(" (Re-established)")));
        }
        return;
    }
    // Yellow for now: the link is enabled, but lime follows only once RestartDock has succeeded.
    ShowConnectionLight(Qt::yellow, true, ConnectionHint(QStringLiteral(" (Re-established)")));
    SetLastAction(QStringLiteral("Establishing Network Connection Passed at %1").arg(now));
    if (RestartDock()) {
        if (!alive)
            return;
        SetEnabledIf(ConfigTab->cbGetConfig, false);
        SetEnabledIf(ConfigTab->cmd_Ethernet, !VantrelixDock1->USBDevice());
        SetEnabledIf(ConfigTab->cbSetConfig, true);
        // Clears a 2 or 3 left by earlier failures; otherwise each later answered verification
        // would ask for this re-enable again.
        NetworkLinkState = 0;
        ShowConnectionLight(DisplayColour::Lime, false, ConnectionHint(QString()));
        if (VantrelixDock1->GetConfiguration()) {
            DockSerialNumber = VantrelixDock1->Settings.DockSerialNumber;
            // The precision pads with zeros to five digits, so 42 becomes "00042", the same form
            // as in the USB removal message.
            DockSerialText = QString::asprintf("%5.5d", int(DockSerialNumber));
            ShowDockSerialCaptions();
            ShowDockConfiguration();
            DockDownload(1);
        }
    } else if (alive) {
        SetEnabledIf(ConfigTab->cbGetConfig, false);
        SetEnabledIf(ConfigTab->cbSetConfig, false);
        // Left enabled although the configuration controls are not, so the Ethernet settings can
        // still be reached while the dock does not restart.
        SetEnabledIf(ConfigTab->cmd_Ethernet, true);
        ShowConnectionLight(Qt::yellow, true, QString());
        SetLastAction(QStringLiteral("Dock Restart FAILED at %1").arg(NowText()));
        // State 2 makes the next answered verification request SV_REABLED_DOCK_AFTER_FAILURE
        // again, while a missed echo turns it into 3.
        NetworkLinkState = 2;
    }
}
