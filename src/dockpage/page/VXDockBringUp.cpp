// Dock bring-up: enabling the dock link and the start-up that takes a live dock to its first session.

#include "VXDock.h"
#include "Fibers.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "DockStatus.h"
#include "LedIndicator.h"
#include "NetworkDockRows.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "PlacedControl.h"
#include "RunModes.h"
#include "USB.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// A wait measured on the test clock: nominal milliseconds, run faster when the clock is scaled.
class TNominalDeadline {
public:
    // The count starts at construction, so each wait creates its own deadline at the moment the
    // waiting begins.
    explicit TNominalDeadline(int nominalMs) : m_total(nominalMs) { m_timer.start(); }
    // Real elapsed time is divided by the clock scale to get nominal time. At a scale of 0.1, 500
    // real ms count as 5000, so a 40000 ms wait has 35000 left. The result goes negative once the
    // wait is over.
    qint64 RemainingMs() const { return m_total - qint64(double(m_timer.elapsed()) / Clock::scale()); }
    bool Passed() const { return RemainingMs() <= 0; }
    // Whole seconds left, truncated.
    int SecondsLeft() const { return int(std::max<qint64>(0, RemainingMs()) / 1000); }

private:
    QElapsedTimer m_timer;
    qint64 m_total;
};

// Panel Index of a status bar: the labels named <bar>Panel<n>, as the page's and the main window's
// bars are built.
QLabel *BarPanel(QStatusBar *Bar, int Index)
{
    if (!Bar)
        return nullptr;
    // A bar named "bar" is searched for "barPanel1" when Index is 1. Only direct children count,
    // so a label nested deeper is not found. The result is null when there is no such label.
    return Bar->findChild<QLabel *>(Bar->objectName() + QStringLiteral("Panel") + QString::number(Index),
                                    Qt::FindDirectChildrenOnly);
}

void SetBarPanel(QStatusBar *Bar, int Index, const QString &Text)
{
    // A bar without panel labels still shows the text for panel 0 as its own message. Text for
    // another missing panel is dropped.
    if (QLabel *panel = BarPanel(Bar, Index))
        panel->setText(Text);
    else if (Bar && Index == 0)
        Bar->showMessage(Text);
}

// A busy dock shows as a red, bold status bar with one panel raised; the normal look comes back after.
void SetBarBusyLook(QStatusBar *Bar, int RaisedPanel, bool Busy)
{
    if (!Bar)
        return;
    // The normal look is an empty style sheet, so a style sheet set on the bar itself elsewhere
    // does not survive a busy spell.
    Bar->setStyleSheet(Busy ? QStringLiteral("QStatusBar { background-color: red; font-weight: bold; }") : QString());
    if (QLabel *panel = BarPanel(Bar, RaisedPanel))
        panel->setFrameShadow(Busy ? QFrame::Raised : QFrame::Sunken);
}

QGroupBox *MakeGroup(QWidget *Parent, const char *Name, const QString &Caption, const QRect &Geometry)
{
    return Place(new QGroupBox(Caption, Parent), Name, Geometry);
}


void SetTabCaption(QTabWidget *Pages, QWidget *Sheet, const QString &Caption)
{
    if (!Pages || !Sheet)
        return;
    // indexOf gives -1 for a sheet that is not in this tab widget, and the caption is then left
    // alone.
    const int index = Pages->indexOf(Sheet);
    if (index >= 0)
        Pages->setTabText(index, Caption);
}

void SetTabHint(QTabWidget *Pages, QWidget *Sheet, const QString &Hint)
{
    if (!Sheet)
        return;
    // The sheet gets its own tool tip even when there is no tab widget or the sheet is not one of
    // its tabs; the tab's tool tip is extra.
    Sheet->setToolTip(Hint);
    const int index = Pages ? Pages->indexOf(Sheet) : -1;
    if (index >= 0)
        Pages->setTabToolTip(index, Hint);
}

} // namespace

// ---- Dock-tab controls ----

void TfraDockInfo::BuildDockTabControls()
{
    ConfigTab = new TDockConfigTab(tsVantrelixDock);
    // Placed over the configuration by the start-up; the record download fills and shows it.
    gbDockEepromDownload = MakeGroup(tsVantrelixDock, "gbDockEepromDownload", QString(), QRect(8, 128, 633, 110));
    gbDockEepromDownload->hide();
    BindDockConfigTab();
}

// ---- Enabling the link ----

bool TfraDockInfo::CallVantrelixDockEnable()
{
    TWaitCursor hourglass;
    // The mode is set before the link is enabled and is refreshed even on a dock that is already
    // enabled. For a dock without a USB device this costs a database query.
    VantrelixDock1->SetDock_Comm_Mode(DetermineDockMode());
    if (!VantrelixDock1->IsEnabled()) {
        VantrelixDock1->EnableDock(true);
        // The halted mark is cleared only when the dock really runs over this page's USB device.
        if (USBDevice1 && VantrelixDock1->USBDevice() == USBDevice1)
            USBDevice1->Halted = false;
    }
    // The state is read back from the dock object, so the result also covers an enable that did
    // not take.
    return VantrelixDock1->IsEnabled();
}

// A USB device settles the mode without touching the database. Otherwise the mode comes from the
// dock type stored for the Ethernet address, and it stays UNKNOWN when there is no row or no
// recognised type.
TDockMode TfraDockInfo::DetermineDockMode()
{
    if (USBDevice1)
        return TDockMode::USB;
    // A database that cannot be read is reported on the page and leaves the mode unknown: the
    // start-up then fails as for a dock that cannot be enabled, and the program goes on.
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect()) {
        DisplayToMemo(QStringLiteral("Dock Mode: database error: ") + connection.LastError());
        LogError(QStringLiteral("DetermineDockMode: ") + connection.LastError());
        return TDockMode::UNKNOWN;
    }
    TPageQuery query(&connection);
    query.SetStatement(ActiveDockTypesOf(VantrelixDock1->EthernetAddress()));
    if (!query.Open()) {
        DisplayToMemo(QStringLiteral("Dock Mode: database error: ") + query.LastError());
        LogError(QStringLiteral("DetermineDockMode: ") + query.LastError());
        return TDockMode::UNKNOWN;
    }
    TDockMode mode = TDockMode::UNKNOWN;
    // Types are compared trimmed and in upper case, and the last recognised row wins: "wiznet "
    // followed by "DIGI" gives DIGI. A row with another type leaves the mode found so far.
    for (query.First(); !query.Eof(); query.Next()) {
        const QString type = query.FieldByName(QStringLiteral("docktype")).toString().trimmed().toUpper();
        if (type == QLatin1String("WIZNET"))
            mode = TDockMode::WIZNET;
        else if (type == QLatin1String("DIGI"))
            mode = TDockMode::DIGI;
    }
    return mode;
}

// ---- The start-up ----

bool TfraDockInfo::LiveModeDockStartUp(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex,
                                       QStatusBar *StatusBar, TfraDockStatus *DockStatusFrame,
                                       const QString &FlashImageName, bool FullStart)
{
    // The start-up runs in phases: reset the page, prepare the line lists, find the mode, wait for
    // a free dock, then make up to two attempts to read the configuration, set the clock and
    // download. It returns true only when an attempt reached its end. False is no proof of
    // failure, since a start without FullStart returns it too.
    TWaitCursor hourglass;
    bool result = false;
    LiveMode = true;
    DockVersionText = QStringLiteral("N/A");
    DockInitialized = false;
    NetworkLinkState = 3;
    KeepStartUpArguments(PageControl, TabSheet, PageIndex, StatusBar, DockStatusFrame, FlashImageName);
    BadSerialPageIndex = PageIndex;
    // This interval holds for a short start, which arms the timer before the mode is known; a full
    // start sets it again by mode.
    tmr_NetworkActivity->setInterval(Clock::ms(120000));

    LiveModeDockStartup_Part1();

    // A short start only resets the page and arms the network check. DockInitialized stays false.
    if (!FullStart) {
        ArmNetworkVerification();
        return false;
    }

    LiveModeDockStartup_Part2();

    PingResult = PING_SUCCESSFUL;
    // The parameter hides the member of the same name, so this-> is needed to reach the member.
    if (this->DockStatusFrame) {
        TLedIndicator *led = this->DockStatusFrame->ledDockConnectiontStatus;
        led->setBlink(false);
        led->setOnColor(DisplayColour::Lime);
        led->SwitchOn();
    }

    // The mode picks the interval of the network check: 600000 nominal ms for WIZNET and 120000
    // for the others. The timer itself is started later, by ArmNetworkVerification.
    DockMode = DetermineDockMode();
    switch (DockMode) {
    case TDockMode::WIZNET:
        ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = WIZNET"));
        tmr_NetworkActivity->setInterval(Clock::ms(600000));
        break;
    case TDockMode::DIGI:
        ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = DIGI"));
        tmr_NetworkActivity->setInterval(Clock::ms(120000));
        break;
    case TDockMode::USB:
        ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = USB ") + VantrelixDock1->EthernetAddress());
        tmr_NetworkActivity->setInterval(Clock::ms(120000));
        break;
    case TDockMode::UNKNOWN:
        ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = UNKNOWN"));
        tmr_NetworkActivity->setInterval(Clock::ms(120000));
        break;
    default:
        ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = UNKNOWN2"));
        tmr_NetworkActivity->setInterval(Clock::ms(120000));
        break;
    }

    // The waits pump messages: a page freed meanwhile (the window closed) must not be touched again.
    const QPointer<TfraDockInfo> alive(this);
    // This wait reports no result. After a timeout the start-up goes on, and the loop below runs
    // only if the dock is enabled.
    LiveModeDockStartup_Part3();
    if (!alive)
        return false;

    bool succeeded = false;
    bool serialEntered = false;
    // A second attempt is made only when the configuration could not be read. A disabled dock
    // skips the loop altogether, which leads to the message at the end.
    for (int attempt = 1; attempt <= 2 && !succeeded && VantrelixDock1->IsEnabled(); ++attempt) {
        if (attempt > 1) {
            SetBarPanel(MainStatusBar, 0, QStringLiteral("Initializing Dock Retry %1").arg(attempt));
            Fibers::pumpOnce();
            if (!alive)
                return false;
            Clock::pump(1000); // other pages go on meanwhile
            if (!alive)
                return false;
        }
        LastActivityTick = SystemTickCount();
        bool busy = false;
        // The busy answer is not looked at here; LiveModeDockStartup_Part5 asks again and waits on
        // it.
        VantrelixDock1->SetDockMode(true, busy);
        if (!alive)
            return false;
        if (GlobalVars) {
            // The dock timeout option is multiplied by 1000, so an option of 5 becomes 5000, while
            // the Solvane timeout is passed on as stored.
            VantrelixDock1->SetCommandTimeOut(GlobalVars->Options.DockTimeout * 1000);
            Solvane1->setTimeOut(GlobalVars->Options.SolvaneCommandTimeout);
        }
        LiveModeDockStartup_Part4();

        // Clearing the number first means that a failed read leaves 0, and the database update
        // after the loop is then skipped.
        DockSerialNumber = 0;
        LastActivityTick = SystemTickCount();
        const bool read = VantrelixDock1->GetConfiguration();
        if (!alive)
            return false;
        if (!read)
            continue;
        // A protocol mismatch ends the start-up at once, without a retry, because the check has
        // already told the user.
        if (!ProtocolVersionCheck())
            return false;
        ConfigureLEDPowerIndicator();

        TDockSettings &settings = VantrelixDock1->Settings;
        DockSerialText = FormatFiveDigits(int(settings.DockSerialNumber));
        // This must come before DockSerialNumber is copied from the settings, because an accepted
        // entry is written into them.
        serialEntered = PromptForSerialNumberTillValid();
        DockSerialNumber = settings.DockSerialNumber;

        pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsVantrelixDock), QStringLiteral("Dock"));
        DockNameStuff(DockTabSheet);

        ShowDockConfiguration();
        if (!alive)
            return false;
        for (QDoubleSpinBox *edit : ConfigTab->pbsDockGasCont) {
            QPalette p = edit->palette();
            // Without a colour group, setColor changes the text colour in all groups, so the
            // values are black in disabled boxes too.
            p.setColor(QPalette::Text, Qt::black);
            edit->setPalette(p);
        }

        SetBarPanel(MainStatusBar, 1, QStringLiteral("Updating Clock on Dock"));
        LastActivityTick = SystemTickCount();
        // The time is taken once, so the status text shows exactly the time that was sent. A
        // failed clock update is reported but does not stop the start-up.
        const QDateTime now = Clock::now();
        const bool clockSet = VantrelixDock1->SetDateTime(now);
        if (!alive)
            return false;
        SetBarPanel(MainStatusBar, 1,
                    clockSet ? QStringLiteral("Dock %1 Time Updated at %2").arg(DockSerialNumber).arg(DateTimeText(now))
                             : QStringLiteral("Dock %1 Time Updated Failed!!").arg(DockSerialNumber));

        if (DockTabSheet) {
            DockTabSheet->show();
            DockTabSheet->setEnabled(true);
        }
        if (MainPageControl) {
            const int index = DockTabSheet ? MainPageControl->indexOf(DockTabSheet) : -1;
            // The tab is touched only if the sheet is really one of the control's tabs; indexOf
            // gives -1 otherwise.
            if (index >= 0) {
                MainPageControl->setTabVisible(index, true);
                MainPageControl->setTabEnabled(index, true);
            }
            MainPageControl->show();
        }
        show();
        DockShutDown = false;
        FlashCheckPending = true;
        AbortStartUp = false;
        // The member page index is meant here; the parameter has the same name.
        if (MainPageControl)
            MainPageControl->setCurrentIndex(this->PageIndex);

        // True can also mean that the page was freed during the wait, so the guard must be tested
        // before the result is used.
        const bool stillBusy = LiveModeDockStartup_Part5();
        if (!alive)
            return false;
        if (stillBusy) {
            // The flag was raised before the wait and is taken back when the dock stays busy. This
            // way out makes no second attempt and does not arm the network check.
            FlashCheckPending = false;
            DockInitialized = false;
            return false;
        }

        // The return value, if there is one, is not used: once the page has survived this call,
        // the attempt counts as a success.
        DockDownload(1);
        if (!alive)
            return false;
        tmrFlashUpload->start();

        IsNetworkDock = VantrelixDock1->USBDevice() == nullptr;
        SetStatusPanel(1, IsNetworkDock ? QStringLiteral("ETHERNET") : QStringLiteral("USB"));

        ArmNetworkVerification();
        NetworkLinkState = 0;
        succeeded = true;
        result = true;
    }

    if (ShopOrQcRun())
        ConfigTab->cmd_Advanced->setEnabled(false);

    // Only a network dock with a known serial number is recorded. The number is 0 here if no
    // configuration was read, or if a stored 0 was not replaced at the prompt.
    if (!VantrelixDock1->USBDevice() && DockSerialNumber != 0) {
        QString alias = ConfigTab->edtDockAlias->text();
        if (alias.isEmpty()) {
            // The edit box gets a single space for a missing alias. The update trims it, so an
            // empty alias is what goes on to the database call.
            alias = QStringLiteral(" ");
            ConfigTab->edtDockAlias->setText(alias);
        }
        UpdateNetworkDockInfoInDatabase2(VantrelixDock1->EthernetAddress(), QString::number(DockSerialNumber), alias);
    }

    DockInitialized = true;
    // A serial number typed at the prompt is in memory only: the tab stays edited until it is written.
    if (serialEntered && result)
        DockConfigChanged();
    DisplayFailedToEnableMessageIfNeeded();
    return result;
}

void TfraDockInfo::ArmNetworkVerification()
{
    // A timer that is already running is left alone, since starting it again would put off its
    // next check. USB docks have no network link to verify.
    if (!VantrelixDock1->USBDevice() && LiveMode && !tmr_NetworkActivity->isActive())
        tmr_NetworkActivity->start();
}

void TfraDockInfo::LiveModeDockStartup_Part1()
{
    pgeDockInfo->setTabText(pgeDockInfo->indexOf(tsSolvane), QStringLiteral("Solvane/Mrk"));
    DockMode = TDockMode::UNKNOWN;
    ConfigTab->lblDockMode->setText(QStringLiteral("Dock Mode = UNKNOWN"));
    gbDockEepromDownload->setGeometry(8, 128, 633, 110);
    pgeDockInfo->setCurrentIndex(0);
    // A new start forgets the last instrument and any download that was to be resumed.
    LastInstrSerial = 0;
    ResumeDownload = false;
    ResumeInSession = false;
    if (GlobalVars)
        UpdateScreenInfo(GlobalVars->Options.CalNow, GlobalVars->Options.SkipCal);
    // The list is rebuilt only when it does not hold 180 entries, so a restart keeps the user's
    // selection. Index 0 stands for 1 day and index 179 for 180.
    if (ConfigTab->cboDockCalInterval->count() != 180) {
        ConfigTab->cboDockCalInterval->clear();
        for (int days = 1; days <= 180; ++days)
            ConfigTab->cboDockCalInterval->addItem(QString::number(days));
    }
    if (!VantrelixDock1->USBDevice() && !VantrelixDock1->EthernetAddress().isEmpty()) {
        if (DockStatusFrame)
            DockStatusFrame->gbDockStatus->setToolTip(DockName);
        stbAction->setToolTip(QStringLiteral("Ethernet Address: %1").arg(VantrelixDock1->EthernetAddress()));
    }
}

void TfraDockInfo::LiveModeDockStartup_Part2()
{
    // These four lists are created only if absent and keep their lines from an earlier start,
    // while EmailLines is replaced by an empty list each time.
    for (std::unique_ptr<QStringList> *list : {&HeaderLines, &EventLines, &SessionLines, &DatalogLines}) {
        if (!*list)
            *list = std::make_unique<QStringList>();
    }
    EmailLines = std::make_unique<QStringList>();
}

// Waits up to 40 nominal seconds for the dock to become free, pumping messages meanwhile. It asks
// the dock at about every tenth second and only updates the countdown in between.
void TfraDockInfo::LiveModeDockStartup_Part3()
{
    const QPointer<TfraDockInfo> alive(this);
    SetBarPanel(MainStatusBar, 1, QStringLiteral("Initializing Dock, Please Wait..."));
    const TNominalDeadline deadline(40000);
    VantrelixDock1->EnableDock(true);
    LastActivityTick = SystemTickCount();
    // Busy is assumed until an answer says otherwise, so a call that leaves the flag untouched
    // keeps the wait going.
    bool busy = true;
    int lastLeft = deadline.SecondsLeft(); // the start's own question
    VantrelixDock1->GetIsDockBusy(busy);
    if (!alive)
        return;
    while (busy && !deadline.Passed()) {
        const int left = deadline.SecondsLeft();
        // A mark the loop stepped over (a slow answer, a busy machine) is asked at once, not skipped.
        const int markBelowLastLook = (lastLeft - 1) / 10 * 10;
        const bool markSkipped = markBelowLastLook >= 10 && markBelowLastLook <= 180 && left < markBelowLastLook;
        lastLeft = left;
        if ((left % 10 == 0 && left >= 10 && left <= 180) || markSkipped) {
            VantrelixDock1->EnableDock(true);
            VantrelixDock1->GetIsDockBusy(busy);
            if (!alive)
                return;
            // A dock that is not enabled counts as busy whatever it answered, which keeps the loop
            // trying until the deadline.
            if (!VantrelixDock1->IsEnabled())
                busy = true;
        }
        if (busy) {
            SetBarPanel(MainStatusBar, 1,
                        QStringLiteral("Dock Busy(Instr Cal), Waiting to Start (%1 sec(s) remaining)...")
                            .arg(deadline.SecondsLeft()));
            SetBarBusyLook(stbAction, 0, true);
            Clock::pump(100);
            if (!alive)
                return;
        }
    }
    // Reached both when the dock is free and when the time has run out, so the bar does not stay
    // red.
    SetBarBusyLook(stbAction, 0, false);
}

void TfraDockInfo::LiveModeDockStartup_Part4()
{
    // Runs in each attempt and puts the tab back to its closed, plain layout. The shop or QC
    // changes must come last, because they hide the LCD group shown here.
    ConfigTab->gbLCDDisplay->show();
    ConfigTab->gbDockCalInterval->show();
    ConfigTab->gbAccessPin->hide();
    ConfigTab->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    if (ShopOrQcRun()) {
        for (QWidget *w : std::initializer_list<QWidget *>{ConfigTab->gbDockAdvanced, ConfigTab->lblPumpSpeed,
                                                           ConfigTab->tbrPumpSpeed, ConfigTab->lblDockBumpDuration[0],
                                                           ConfigTab->tbrBumpDur[0]})
            w->show();
        ConfigTab->gbLCDDisplay->hide();
    }
}

void TfraDockInfo::LiveModeDockStartup_Part6()
{
    LiveModeDockStartup_Part4();
}

// Asks the dock to enter dock mode for up to 30 nominal seconds and returns whether it is still
// busy. It also returns true when the page was freed during a wait, so callers must check their
// own guard first.
bool TfraDockInfo::LiveModeDockStartup_Part5()
{
    const QPointer<TfraDockInfo> alive(this);
    SetBarPanel(MainStatusBar, 1, QStringLiteral("Waiting to StartUp..."));
    const TNominalDeadline deadline(30000);
    VantrelixDock1->EnableDock(true);
    LastActivityTick = SystemTickCount();
    bool busy2 = true;
    VantrelixDock1->SetDockMode(true, busy2);
    if (!alive)
        return true;
    while (busy2 && !deadline.Passed()) {
        const int left = deadline.SecondsLeft();
        // The question is repeated only in these seconds; the other passes just refresh the
        // countdown. Seconds 1 and 0 give late chances: with 700 ms left the truncated value is 0
        // and the dock is still asked.
        if (left == 30 || left == 25 || left == 20 || left == 15 || left == 10 || left == 5 || left == 1 || left == 0) {
            VantrelixDock1->SetDockMode(true, busy2);
            if (!alive)
                return true;
            // A dock that is not enabled is treated as busy, so the wait cannot end as a success
            // on it.
            if (!VantrelixDock1->IsEnabled())
                busy2 = true;
        }
        if (busy2) {
            SetBarPanel(MainStatusBar, 1,
                        QStringLiteral("Dock is Busy(Instrument Cal), Waiting to Enable %1 sec(s)...")
                            .arg(deadline.SecondsLeft()));
            SetBarBusyLook(MainStatusBar, 1, true);
            Clock::pump(100);
            if (!alive)
                return true;
        }
    }
    SetBarBusyLook(MainStatusBar, 1, false);
    return busy2;
}

// ---- Checks of the configuration block ----

bool TfraDockInfo::ProtocolVersionCheck()
{
    const TDockSettings &settings = VantrelixDock1->Settings;
    // Both conditions must hold for a refusal: protocol 2 with firmware 651 is refused, while
    // protocol 2 with firmware 650 passes.
    if (settings.ProtocolVersion < 2 || settings.FirmwareVersion <= 650)
        return true;
    // The maker's download page: the program's "DownloadAddress" setting, as the update menu uses it.
    QString address;
    ReadRegistryString(QStringLiteral("Software\\Velmarquis\\Vantrelix"), QStringLiteral("DownloadAddress"), address);
    address = address.trimmed();
    // The last two values go in with one arg call, so a percent sequence inside the address, such
    // as %20, is not mistaken for a place marker.
    Dialogs::error(QStringLiteral("The firmware in dock %1 is incompatible with the Solvane Vantrelix PC software "
                                  "(Protocol Version mismatch [Dock: %2 PC: %3]).  Please visit %4 for an PC software "
                                  "upgrade or contact Tressalon.")
                       .arg(FormatFiveDigits(int(settings.DockSerialNumber)))
                       .arg(settings.ProtocolVersion)
                       .arg(QStringLiteral("1"), address));
    DockInitialized = false;
    return false;
}

void TfraDockInfo::ConfigureLEDPowerIndicator()
{
    // Byte 7 of the configuration descriptor holds its attributes: 0x80 alone means bus-powered.
    bool busPowered = false;
    // Without a USB device, a device name or a configuration descriptor, the flag stays false and
    // the AC adaptor is shown. An attribute byte of 0xC0 also gives AC, as only exactly 0x80
    // counts as bus power.
    if (USBDevice1 && !USBDevice1->DeviceName().isEmpty()) {
        TDescriptorPositions positions;
        WalkUSBDescriptors(USBDevice1->DescriptorBuffer(), positions);
        busPowered = positions.Config >= 0 && USBDevice1->DescriptorBuffer()[positions.Config + 7] == 0x80;
    }
    if (busPowered) {
        ConfigTab->ledACPower->SwitchOff();
        ConfigTab->ledACPower->setHint(QStringLiteral("Dock Power: USB Bus"));
    } else {
        ConfigTab->ledACPower->setBlink(false);
        ConfigTab->ledACPower->SwitchOn();
        ConfigTab->ledACPower->setHint(QStringLiteral("Dock Power: AC Adaptor"));
    }
}

// Returns true only when a typed number was accepted. False covers a stored number that was
// already valid as well as a cancelled or unusable entry, so the caller reads the number from the
// settings afterwards.
bool TfraDockInfo::PromptForSerialNumberTillValid()
{
    TDockSettings &settings = VantrelixDock1->Settings;
    if (settings.DockSerialNumber != 0 && settings.DockSerialNumber <= 99999)
        return false;
    QString entry = QStringLiteral("00000");
    if (!Dialogs::input(QStringLiteral("Dock Serial Number Out of Range"),
                        QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock"),
                        entry))
        return false;
    bool isNumber = false;
    const qlonglong serial = entry.trimmed().toLongLong(&isNumber);
    // Text that is not a number, including an empty entry or one too large for 64 bits, is dropped
    // without a message.
    if (!isNumber)
        return false;
    // Confirming the preset "00000" unchanged parses as 0 and ends here with the message.
    if (serial < 1 || serial > 99999) {
        Dialogs::information(
            QStringLiteral("Invalid Dock Serial Number! Please restart the program to enter the correct serial number"));
        return false;
    }
    // In memory only: the user sends it with the configuration.
    settings.DockSerialNumber = quint32(serial);
    return true;
}

void TfraDockInfo::DockNameStuff(QWidget *TabSheet)
{
    // The name in the edit box takes precedence; the alias stored in the dock is only a fallback
    // and is read from firmware 600 on.
    DockName = ConfigTab->edtDockAlias->text();
    const TDockSettings &settings = VantrelixDock1->Settings;
    QString stored;
    if (settings.FirmwareVersion >= 600) {
        const auto &alias = settings.DockAlias;
        // The alias field holds up to 24 characters and need not end in a null, so the search
        // stops at 24. "LAB" followed by nulls gives a length of 3.
        const auto end = std::find(alias.begin(), alias.begin() + 24, '\0');
        stored = QString::fromLatin1(alias.data(), qsizetype(end - alias.begin()));
    }
    // A box holding only blanks counts as empty, which covers the single space the start-up puts
    // there.
    if (DockName.left(24).trimmed().isEmpty() && !stored.isEmpty())
        DockName = stored.left(24).trimmed();
    ShowDockNameCaptions(TabSheet);
}

void TfraDockInfo::ShowDockNameCaptions(QWidget *TabSheet)
{
    QGroupBox *summary = DockStatusFrame ? DockStatusFrame->gbDockStatus : nullptr;
    // For serial text 01234, a dock without a name shows as "Vantrelix Dock (01234)" on the tab
    // and "Dock (01234)" in the summary. With the name Lab both read "Lab (01234)".
    if (DockName.isEmpty()) {
        SetTabCaption(MainPageControl, TabSheet, QStringLiteral("Vantrelix Dock (") + DockSerialText + QLatin1Char(')'));
        if (summary)
            summary->setTitle(QStringLiteral("Dock (") + DockSerialText + QLatin1Char(')'));
    } else {
        SetTabCaption(MainPageControl, TabSheet, DockName + QStringLiteral(" (") + DockSerialText + QLatin1Char(')'));
        // The summary title takes at most 30 characters of the name; the tool tips carry it in
        // full.
        if (summary)
            summary->setTitle(DockName.left(30).trimmed() + QStringLiteral(" (") + DockSerialText + QLatin1Char(')'));
    }
    if (summary)
        summary->setToolTip(DockName);
    SetTabHint(MainPageControl, TabSheet, DockName);
    tsVantrelixDock->setToolTip(DockName);
    SetTabHint(pgeDockInfo, tsVantrelixDock, DockName);
}

void TfraDockInfo::DisplayFailedToEnableMessageIfNeeded()
{
    // The message is about the link only. A start that failed with the dock still enabled, such as
    // after two unreadable configurations, shows nothing here.
    if (VantrelixDock1->IsEnabled())
        return;
    if (VantrelixDock1->USBDevice())
        Dialogs::error(QStringLiteral("Connection Error: A USB dock could not be enabled. Check the status for all USB "
                                      "connected docks and try again."));
    else
        Dialogs::error(QStringLiteral("Connection Error: The dock with address %1 could not be enabled! Check the dock "
                                      "status and try again.")
                           .arg(VantrelixDock1->EthernetAddress()));
}

void TfraDockInfo::UpdateNetworkDockInfoInDatabase2(const QString &IPAddress, const QString &SerialNumber,
                                                    const QString &Alias)
{
    TPageConnection connection(TPageDbParams::Main());
    // If the database cannot be reached, the update is skipped without a message, and the result
    // of the start-up is not affected.
    if (!connection.Connect())
        return;
    UpdateActiveDockIdentity(connection, IPAddress.trimmed(), SerialNumber.trimmed(), Alias.trimmed());
}
