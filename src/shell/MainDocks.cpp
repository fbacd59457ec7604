// Dock loading: the pages for every live dock and the listening docks, brought up one by one.
#include "Main.h"
#include "Fibers.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DockConfigTab.h"
#include "DockFlashNames.h"
#include "DockStatus.h"
#include "GlobalOptions.h"
#include "Icmp.h"
#include "LedIndicator.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "Ping.h"
#include "RunModes.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"
#include "frmStartUp.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// The enable loop in LoadAllDocksSteps counts Attempt from 1, so a dock gets a first try and one
// more after a pause.
constexpr int kMaxEnableAttempts = 2;

// Notes every Escape the application sees while the docks load; the count is the key state that
// CheckCancelState compares with the one remembered at the start.
class TEscapeWatch : public QObject {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the watch.
    explicit TEscapeWatch(int &Presses) : m_presses(Presses) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Auto-repeat is left out, so holding the key down does not keep adding. One press may
        // still be counted more than once, because Qt offers an unaccepted key to the parent
        // widgets too; that does no harm, as CheckCancelState only asks whether the count has
        // changed.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++m_presses;
        // Returning false lets the key go on to the widget it was meant for.
        return false;
    }

private:
    int &m_presses;
};

QString PartialFailureText(int Count)
{
    return QStringLiteral(
               "%1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions for USB Connected Docks:\n\r1) Verify power to "
               "Dock(s).  Restart software.\n\r2) Check all USB cables are securely connected to the Dock(s) with serial "
               "numbers that do not appear in the list.  Restart software.\n\r3) A Dock should NOT have both the "
               "Ethernet and USB cables connected at the same time.  Remove one and restart software.\n\r\n\rPossible "
               "Solutions for Network Connected Docks:\n\r1) Verify power to Dock(s).  Restart software.\n\r2) A Dock "
               "should NOT have both the Ethernet and USB cable connected at the same time.  Remove one and restart "
               "software.\n\r3) Check the Ethernet dock connections on the dock with a RED connection led!  Restart "
               "software.\n\r4) Verify another Solvane Vantrelix program does not already have control of the "
               "Dock(s)!\n\r5) Verify the dock does not have an IP Address conflict with another device.\n\r6) If DHCP "
               "option is enabled, check if a firewall or a network bridge is preventing the dock from responding.")
        .arg(Count);
}

QString TotalFailureText(int Count)
{
    return QStringLiteral("All %1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions:\n\r\n\r1) Check all "
                          "USB/Ethernet cables are securely connected to Dock.  Restart Software.\n\r2) Verify another "
                          "Solvane Vantrelix program does not already have control of the Dock(s)!")
        .arg(Count);
}

// Gives null both for an index out of range and for a slot whose page does not exist. The loading
// calls it again after each wait, since the pages may have been destroyed while events were
// handled.
TfraDockInfo *PageAt(int Index)
{
    return Index >= 0 && Index < int(VXDockFrames.size()) ? VXDockFrames[size_t(Index)] : nullptr;
}

} // namespace

// ---- Address lists and module types ----

void TfrmMain::PopulateRemoteDockIPList(QStringList *List, const QString &Mode)
{
    // Without a database or a list this returns silently and leaves the list as it was, so the
    // loading goes on with the USB docks alone.
    if (!DatabaseAvailable || !List)
        return;
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        Dialogs::error(QStringLiteral("Database Connection Failed."));
        return;
    }
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT dockip FROM networkdocks WHERE active = true AND dockmodel = 'Solv' AND "
                                "dockmode = :dockmode"));
    // The mode is compared in the query as given; the loading passes "Live" for one list and
    // "Listening" for the other.
    query.ParamByName(QStringLiteral("dockmode"), Mode);
    if (!query.Open()) {
        Dialogs::error(QStringLiteral("Database Connection Failed."));
        return;
    }
    // Rows are added to what the list already holds, so the caller clears it first. The query sets
    // no order, and the network pages later follow the order in which the rows came.
    for (query.First(); !query.Eof(); query.Next())
        List->append(query.FieldByName(QStringLiteral("dockip")).toString());
    query.Close();
    connection.Disconnect();
}

// Opens a connection of its own for each call, which means once for every network dock being set
// up. A failure is shown to the user, yet DIGI is returned and the loading carries on.
TDockMode TfrmMain::GetDatabaseDockModeFromActiveIP(const QString &Address)
{
    // The main window's rule: exactly "Wiznet" is WIZNET, anything else (no row, a failure) DIGI.
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        Dialogs::error(QStringLiteral("4a Exception class name = EDatabaseError\r\n4a Exception message = ") +
                       connection.LastError());
        return TDockMode::DIGI;
    }
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT docktype FROM networkdocks WHERE dockmodel = 'Solv' AND active = true AND "
                                "dockip = :dockip"));
    query.ParamByName(QStringLiteral("dockip"), Address);
    if (!query.Open()) {
        Dialogs::error(QStringLiteral("4b Exception class name = EDatabaseError\r\n4b Exception message = ") +
                       query.LastError());
        return TDockMode::DIGI;
    }
    QString type;
    // With several active rows for one address the last one read decides: "Digi" followed by
    // "Wiznet" gives WIZNET. The comparison is case sensitive.
    for (query.First(); !query.Eof(); query.Next())
        type = query.FieldByName(QStringLiteral("docktype")).toString();
    return type == QLatin1String("Wiznet") ? TDockMode::WIZNET : TDockMode::DIGI;
}

// ---- Page set-up ----

bool TfrmMain::InitializeDocks(int Count)
{
    // Whatever is thrown in these steps leaves as an EVantrelixError that carries only the step's
    // name. LoadAllDocks catches that in turn and replaces it with its own.
    try {
        SetStatusPanel(0, QStringLiteral("%1 Solvane Vantrelix Docks Found, Initializing...").arg(Count));
        SetupDockConnections(Count);
        LogDockEnabledStates(Count);
    } catch (...) {
        throw EVantrelixError(QStringLiteral("InitializeDocks"));
    }
    return true;
}

void TfrmMain::SetupDockConnections(int Count)
{
    // The USB devices take the first pages and the network addresses the rest. This split must
    // match usbCount in LoadAllDocksSteps, because the pages from that index on have already lost
    // their USBDevice1 and must not enter the USB branch.
    const QStringList usb = USBDevice1->DeviceList();
    for (int i = 0; i < Count; ++i) {
        TfraDockInfo *page = PageAt(i);
        if (!page)
            continue;
        page->DockNumber = QString::number(i + 1);
        TVantrelixDock *dock = page->VantrelixDock1;
        dock->SetDock_Number(QString::number(i + 1));
        if (i < usb.size()) {
            page->USBDevice1->setDeviceName(usb[i]);
            dock->SetDock_Comm_Mode(TDockMode::USB);
            page->ConfigTab->cmd_TestIPAddress->hide();
        } else {
            dock->SetUSBDevice(nullptr);
            // With 2 USB docks, page index 3 takes address index 1. If the list is shorter than
            // expected, value() gives an empty address instead of failing.
            const QString address = GlobalVars->LiveDockList->value(i - int(usb.size()));
            dock->SetEthernetAddress(address);
            dock->SetDock_Comm_Mode(GetDatabaseDockModeFromActiveIP(address));
        }
    }
}

// Writes no log: it handles pending events once for each dock before the enabling begins.
void TfrmMain::LogDockEnabledStates(int Count)
{
    for (int i = 0; i < Count; ++i)
        Fibers::pumpOnce();
}

// ---- The start-up ping and the cancel check ----

TPingResult TfrmMain::PingDock(int Index)
{
    // Must be reset before each ping, or the answer of the previous dock would end the wait at
    // once.
    gPingResult = AWAITING_PING_RETURN;
    TfraDockInfo *page = PageAt(Index);
    // A missing page also gives USB_CONNECTION, so the caller has to check the page again before
    // it acts on the result. The global stays at AWAITING_PING_RETURN in both cases.
    if (!page || page->VantrelixDock1->USBDevice())
        return USB_CONNECTION;
    // Without an echo handle on this machine the ping cannot tell: the enable decides.
    if (!ICSPing1) {
        gPingResult = PING_SUCCESSFUL;
        return gPingResult;
    }
    const QString address = page->VantrelixDock1->EthernetAddress();
    // The overall wait is one second longer than the option: a DockTimeout of 4 gives 5000 ms, and
    // 0 still gives 1000 ms.
    const int timeout = (CurrentOptions().DockTimeout + 1) * 1000;
    ICSPing1->SetAddress(address);
    ICSPing1->SetSize(128);
    ICSPing1->SetTimeout(1000);
    ICSPing1->PingThreaded();
    // Events are handled during the wait, which lets ICSPing1EchoReply store the answer in
    // gPingResult. The wait also ends when the window begins to close, so the shut-down is not
    // held up.
    const bool answered = Clock::pumpUntil(
        [&] {
            SetStatusPanel(0, QStringLiteral("Waiting for Ping Return from IP Address:  %1").arg(address));
            return gPingResult != AWAITING_PING_RETURN || LoadingStopped();
        },
        timeout);
    // Only a wait that ran out becomes a timeout. If the loading was stopped the value may still
    // be AWAITING_PING_RETURN, which is why the caller asks LoadingStopped before it looks at the
    // result.
    if (!answered && gPingResult == AWAITING_PING_RETURN)
        gPingResult = PING_TIMEOUT;
    return gPingResult;
}

void TfrmMain::ICSPing1EchoReply(QObject *, TICMP *, int Status)
{
    // Status 1 is the one value taken as success; any other counts as a timeout and ends the wait
    // in PingDock as well.
    gPingResult = Status == 1 ? PING_SUCCESSFUL : PING_TIMEOUT;
}

bool TfrmMain::CheckCancelState(bool AbortStartUp, int EscState)
{
    // A key pressed meanwhile reaches the Escape watch only once the pending input is handled.
    Fibers::pumpOnce();
    // With EscState 0, a count of 1 or more cancels. AbortStartUp cancels whatever the count is.
    if (!AbortStartUp && m_escapePresses == EscState)
        return false;
    SetStatusPanel(1, QStringLiteral("User Pressed <ESC>, Terminating..."));
    // Marks the program as ending but does not close the window, so a caller that gets true must
    // leave the loading without touching more pages.
    Terminate();
    return true;
}

bool TfrmMain::LoadingStopped() const
{
    return CloseInProgress || Terminated;
}

// ---- Loading ----

bool TfrmMain::LoadAllDocks()
{
    m_escapePresses = 0;
    TEscapeWatch watch(m_escapePresses);
    // The filter sits on the application, so Escape is noticed whichever widget has the focus. It
    // is removed on the normal path and on the error path, because the watch lives only as long as
    // this call.
    qApp->installEventFilter(&watch);
    try {
        LoadAllDocksSteps();
    } catch (...) {
        qApp->removeEventFilter(&watch);
        throw EVantrelixError(QStringLiteral("LoadAllDocks"));
    }
    qApp->removeEventFilter(&watch);
    return true;
}

void TfrmMain::LoadAllDocksSteps()
{
    SetHourglass(true);
    setWindowTitle(windowTitle() + QLatin1Char(' ') + ProgramVersionShort);
    // Remembered before any events are handled in these steps; a later difference means that
    // Escape was pressed during the loading.
    const int EscState = m_escapePresses;
    DocksLoading = true;

    SetStatusPanel(0, QStringLiteral("Scanning for Network Solvane Vantrelix Docks Definitions..."));
    GlobalVars->LiveDockList->clear();
    PopulateRemoteDockIPList(GlobalVars->LiveDockList, QStringLiteral("Live"));
    GlobalVars->ListenDockList->clear();
    PopulateRemoteDockIPList(GlobalVars->ListenDockList, QStringLiteral("Listening"));
    SetStatusPanel(0, QStringLiteral("Updating Docks List..."));

    // The live pages are the USB docks followed by the network docks. With 2 USB, 3 live and 1
    // listening dock, pages 0 and 1 are USB, 2 to 4 are network and 5 is the listening page.
    const int usbCount = int(USBDevice1->DeviceList().size());
    pLiveDockTotal = usbCount + int(GlobalVars->LiveDockList->size());
    pListenDockTotal = int(GlobalVars->ListenDockList->size());
    SetStatusPanel(0, QStringLiteral("Initializing for %1 Defined Solvane Vantrelix Docks...").arg(pLiveDockTotal));
    const size_t pageSlots = size_t(pLiveDockTotal + pListenDockTotal);
    // All slots are made at once and start as null. One page serves all listening docks, so with 2
    // of them the last slot stays null, and code that walks the vectors has to allow for that.
    VXDockFrames.assign(pageSlots, nullptr);
    DockStatusFrames.assign(pageSlots, nullptr);
    DockTabSheets.assign(pageSlots, nullptr);
    if (frmStartUp1)
        frmStartUp1->close();

    for (int i = 0; i < pLiveDockTotal; ++i) {
        SetHourglass(true);
        CreateOneDockFrame(QStringLiteral("LIVE"));
        if (i >= usbCount) {
            // A network page has no USB device of its own.
            TfraDockInfo *page = VXDockFrames[size_t(i)];
            // The dock lets go of the device before it is deleted, so it keeps no pointer to freed
            // memory. A dock without a USB device is also how PingDock and the later steps
            // recognise a network page.
            page->VantrelixDock1->SetUSBDevice(nullptr);
            delete page->USBDevice1;
            page->USBDevice1 = nullptr;
        }
        SetStatusPanel(0, QStringLiteral("Creating Dock Frame %1/%2...").arg(i + 1).arg(pLiveDockTotal));
        if (CheckCancelState(false, EscState))
            return;
    }
    if (pListenDockTotal > 0)
        CreateOneDockFrame(QStringLiteral("LISTENING"));

    // The summary column's height follows the number of docks.
    FormResize();

    // With nothing to load, the window is enabled here, so the user can reach the network dock
    // setup that the message names.
    if (pLiveDockTotal == 0 && pListenDockTotal == 0) {
        Dialogs::warning(QStringLiteral("No Solvane Vantrelix Docks Connected.  Please check cable connections and %1 "
                                        "and try again.")
                             .arg(mnuNetworkDockSetup1->text()));
        SetStatusPanel(0, QStringLiteral("No Solvane Vantrelix Docks Connected."));
        setEnabled(true);
        SetHourglass(false);
        return;
    }

    // Needs the pages to exist and the network pages to have given up their USB devices; it gives
    // each dock the number, mode and address that the ping and the enable use.
    InitializeDocks(pLiveDockTotal);
    DockStartedCount = 0;
    DockFailedCount = 0;

    for (int i = 0; i < pLiveDockTotal; ++i) {
        if (LoadingStopped() || !PageAt(i))
            return;
        bool Started = false;
        int Attempt = 1;
        SetHourglass(true);
        // The first dock is brought up without a tab change. Once one has started, the tabs follow
        // the dock being worked on.
        if (DockStartedCount > 0)
            pgVantrelixDocks->setCurrentIndex(i);
        const TPingResult R = PingDock(i);
        // The waits let the window close: then no page may be touched again.
        TfraDockInfo *page = PageAt(i);
        if (LoadingStopped() || !page)
            return;
        TfraDockStatus *frame = DockStatusFrames[size_t(i)];
        QWidget *sheet = DockTabSheets[size_t(i)];
        const bool network = !page->VantrelixDock1->USBDevice();
        const QString address = page->VantrelixDock1->EthernetAddress();

        if (R == PING_SUCCESSFUL || R == USB_CONNECTION) {
            if (network)
                page->SetStatusPanel(2, QStringLiteral("Network Verification at %1")
                                            .arg(TfraDockInfo::DateTimeText(Clock::now())));
            // Ends early when the dock is enabled, has been flashed or has failed its flash. An
            // already enabled dock skips the loop, so Started stays false and it goes through the
            // failure branch below.
            while (!page->VantrelixDock1->IsEnabled() && Attempt <= kMaxEnableAttempts && !page->gDockFlashed &&
                   !page->DockFlashFailed) {
                if (Attempt == 1) {
                    SetStatusPanel(0, QStringLiteral("Enabling Dock %1/%2 ...").arg(i + 1).arg(pLiveDockTotal));
                } else {
                    SetStatusPanel(0, QStringLiteral("Enabling Dock %1/%2 (Attempt %3/%4) ...")
                                          .arg(i + 1)
                                          .arg(pLiveDockTotal)
                                          .arg(Attempt)
                                          .arg(kMaxEnableAttempts));
                    // Gives the dock a second before the next try.
                    Clock::sleep(1000);
                }
                const bool enabled = page->CallVantrelixDockEnable();
                if (LoadingStopped() || !PageAt(i))
                    return;
                if (enabled) {
                    // A network page has a null USBDevice1, so the test must stay in front of this
                    // access.
                    if (!network)
                        page->USBDevice1->Halted = false;
                    // Only a start-up that returns true counts the dock as started. A dock that
                    // was enabled but did not start up is treated below as failed.
                    if (page->LiveModeDockStartUp(pgVantrelixDocks, sheet, i, stbAction, frame, gFlashVersionNameDigi,
                                                  true)) {
                        ++DockStartedCount;
                        Started = true;
                    }
                    if (LoadingStopped() || !PageAt(i))
                        return;
                    // Waits in slices of 50 ms, so a stop, an abort or Escape is noticed between
                    // them. The condition holds the page through a QPointer because handling
                    // events may destroy it, and PageAt is asked again before the plain pointer is
                    // used.
                    while (page->FlashCheckPending) {
                        SetHourglass(true);
                        Clock::pumpUntil([p = QPointer<TfraDockInfo>(page)] { return !p || !p->FlashCheckPending; }, 50);
                        if (LoadingStopped() || !PageAt(i))
                            return;
                        // A page that asks to abort ends the loading here without closing the
                        // window; past this line only Escape can make CheckCancelState return
                        // true.
                        if (page->AbortStartUp)
                            return;
                        if (CheckCancelState(page->AbortStartUp, EscState)) {
                            close();
                            return;
                        }
                    }
                } else if (CheckCancelState(page->AbortStartUp, EscState)) {
                    // This close comes from code, so closeEvent does not ignore it although the
                    // window may still be disabled.
                    close();
                    return;
                }
                ++Attempt;
            }
            // Checked once more after the loop, so a cancel is also seen when no enable attempt
            // was made or when the last one succeeded.
            if (CheckCancelState(page->AbortStartUp, EscState)) {
                close();
                return;
            }
        } else {
            if (network)
                page->SetStatusPanel(2, QStringLiteral("Initial Network Verification FAILED at %1")
                                            .arg(TfraDockInfo::DateTimeText(Clock::now())));
            // No enable is tried after a failed ping. The blinking red light marks the dock, and
            // Started stays false, so the failure branch below handles the rest.
            frame->ledDockConnectiontStatus->setOnColor(Qt::red);
            frame->ledDockConnectiontStatus->SwitchOn();
            frame->ledDockConnectiontStatus->setBlink(true);
            Started = false;
        }

        // After a ping timeout neither branch applies and these buttons stay as they were.
        if (R == PING_SUCCESSFUL) {
            page->ConfigTab->cmd_TestIPAddress->setEnabled(true);
            page->ConfigTab->cmd_TestIPAddress->show();
            // Outside a shop or QC run the test button moves to height 43 and the Ethernet button
            // is disabled and hidden.
            if (!ShopOrQcRun()) {
                page->ConfigTab->cmd_TestIPAddress->move(page->ConfigTab->cmd_TestIPAddress->x(), 43);
                page->ConfigTab->cmd_Ethernet->setEnabled(false);
                page->ConfigTab->cmd_Ethernet->hide();
            }
        } else if (R == USB_CONNECTION) {
            page->ConfigTab->cmd_TestIPAddress->setEnabled(false);
            page->ConfigTab->cmd_TestIPAddress->hide();
            page->ConfigTab->cmd_Ethernet->setEnabled(true);
            page->ConfigTab->cmd_Ethernet->show();
        }
        // Set before the failure branch, which adds " (OffLine)" to the end of this text.
        frame->ledDockConnectiontStatus->setHint(network ? QStringLiteral("Connection: IP Address: %1").arg(address)
                                                         : QStringLiteral("Connection: Local USB"));

        // A failed USB dock keeps its tab hidden. A failed network dock is started with false as
        // the last argument and its tab is shown again as offline.
        if (!Started) {
            ++DockFailedCount;
            const int tab = pgVantrelixDocks->indexOf(sheet);
            sheet->setEnabled(false);
            pgVantrelixDocks->setTabVisible(tab, false);
            sheet->setToolTip(page->DockName);
            pgVantrelixDocks->setTabToolTip(tab, page->DockName);
            frame->gbDockStatus->setToolTip(page->DockName);
            if (network) {
                page->LiveModeDockStartUp(pgVantrelixDocks, sheet, i, stbAction, frame, gFlashVersionNameWiznet, false);
                page->DockName = QStringLiteral("TESTING DESCR");
                const QString caption = QStringLiteral("Dock(OffLine) ");
                page->pgeDockInfo->setTabText(page->pgeDockInfo->indexOf(page->tsVantrelixDock), caption);
                page->ConfigTab->cmd_Ethernet->setEnabled(false);
                page->tsVantrelixDock->setToolTip(page->DockName);
                page->ConfigTab->cbGetConfig->setEnabled(false);
                page->ConfigTab->gbDockActions->setEnabled(true);
                pgVantrelixDocks->setTabText(tab, caption);
                frame->gbDockStatus->setTitle(caption);
                frame->ledDockConnectiontStatus->setOnColor(Qt::red);
                frame->ledDockConnectiontStatus->SwitchOn();
                frame->ledDockConnectiontStatus->setBlink(true);
                frame->ledDockConnectiontStatus->setHint(frame->ledDockConnectiontStatus->hint() +
                                                         QStringLiteral(" (OffLine)"));
                page->show();
                page->setEnabled(true);
                pgVantrelixDocks->setTabVisible(tab, true);
                pgVantrelixDocks->setTabEnabled(tab, true);
                sheet->setEnabled(true);
            }
            // Set for both kinds of failed dock, including a network page that is shown again as
            // offline.
            page->CanShutDown = true;
            page->DockShutDown = true;
        }
    }

    // The listening page follows the live ones, so its index equals their number: with 5 live
    // docks it is page 5.
    if (pListenDockTotal > 0 && PageAt(pLiveDockTotal))
        PageAt(pLiveDockTotal)->ListeningModeStartUp(pgVantrelixDocks, DockTabSheets[size_t(pLiveDockTotal)],
                                                     pLiveDockTotal, stbAction,
                                                     DockStatusFrames[size_t(pLiveDockTotal)], gFlashVersionNameWiznet);
    if (LoadingStopped())
        return;

    // The frames sit in page order in the column; those of hidden pages stay hidden.
    for (int i = pLiveDockTotal + (pListenDockTotal > 0 ? 1 : 0) - 1; i >= 0; --i) {
        // isHidden is true only for a page hidden explicitly. isVisible would also be false for
        // pages on tabs that are not current, and their frames would then stay hidden.
        TfraDockInfo *page = PageAt(i);
        if (page && !page->isHidden() && DockStatusFrames[size_t(i)])
            DockStatusFrames[size_t(i)]->show();
    }

    if (pListenDockTotal == 0)
        SetStatusPanel(0, QStringLiteral("%1 Solvane Vantrelix Dock(s) Ready on StartUp...").arg(DockStartedCount));
    else if (DockStartedCount == 0)
        SetStatusPanel(0, QStringLiteral("%1 Dock(s) set for \"Listening\" Mode on StartUp...").arg(pListenDockTotal));
    else
        SetStatusPanel(0, QStringLiteral("%1 \"Live\"/%2 \"Listening\" Solvane Vantrelix Dock(s) Ready on StartUp...")
                              .arg(DockStartedCount)
                              .arg(pListenDockTotal));

    // Comes before the failure messages: one flashed dock is enough to ask for a restart, and the
    // return leaves those messages out.
    for (int i = 0; i < pLiveDockTotal; ++i) {
        if (PageAt(i) && PageAt(i)->gDockFlashed) {
            Dialogs::information(QStringLiteral("Some of the Dock(s) were Flash Uploaded!  The software must be "
                                                "restarted to complete the Flash upload"));
            Terminate();
            return;
        }
    }

    // With 5 live docks, 2 failures give the partial text and 5 the total one. The test against 0
    // keeps a set-up with only listening docks, where both numbers are 0, from reporting a
    // failure.
    if (DockFailedCount > 0 && DockFailedCount < pLiveDockTotal)
        Dialogs::error(PartialFailureText(DockFailedCount));
    else if (DockFailedCount == pLiveDockTotal && DockFailedCount != 0)
        Dialogs::error(TotalFailureText(DockFailedCount));

    if (DatabaseAvailable) {
        SetStatusPanel(1, QStringLiteral("Database Name: %1").arg(DBSettings.DatabaseName));
        stbAction->setToolTip(QStringLiteral("Database Name: %1\r\nServer: %2 Port: %3\r\nServer Version: %4")
                                  .arg(DBSettings.DatabaseName, DBSettings.ServerName, DBSettings.ServerPort,
                                       DBSettings.ServerVersion));
    } else {
        Dialogs::error(QStringLiteral("WARNING: The selected database %1 CANNOT be accessed.\r\n Test data will not be "
                                      "stored until access is restored.  Use the Harlowmere to verify the database.")
                           .arg(DBSettings.DatabaseName));
        SetStatusPanel(1, QStringLiteral("Database Name: NOT FOUND"));
    }

    if (DockStartedCount > 0)
        pgVantrelixDocks->setCurrentIndex(0);
    // From here on, close requests from the window system are no longer ignored by closeEvent.
    setEnabled(true);
    DocksLoading = false;
    SetHourglass(false);
    // Started last, after the loading flag is cleared and the window enabled, so listening does
    // not begin while docks are still being brought up.
    if (pListenDockTotal > 0 && PageAt(pLiveDockTotal))
        PageAt(pLiveDockTotal)->tmr_ListeningMode->start();
}

// ---- Calls the pages route through the main window ----

void TfrmMain::BadInstrSerialDock(QObject *)
{
    // An index that matches no tab leaves the current page as it is.
    if (gBadSerialDockIndex >= 0 && gBadSerialDockIndex < pgVantrelixDocks->count())
        pgVantrelixDocks->setCurrentIndex(gBadSerialDockIndex);
}

void TfrmMain::GlobalDockUpdate(QObject *, const QString &CalNow, const QString &SkipCal)
{
    // Stops at the live total, so the listening page behind it gets no update. The second bound
    // covers vectors that are shorter than the total, as after they have been cleared.
    for (int i = 0; i < pLiveDockTotal && i < int(VXDockFrames.size()); ++i)
        if (VXDockFrames[size_t(i)])
            VXDockFrames[size_t(i)]->UpdateScreenInfo(CalNow, SkipCal);
}
