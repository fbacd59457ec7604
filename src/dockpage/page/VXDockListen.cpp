// Listening mode: polling the listening docks in turn.

#include "DockConfigTab.h"
#include "Fibers.h"
#include "VXDock.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockImageCheck.h"
#include "DockStatus.h"
#include "GlobalOptions.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"
#include "USB.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString NowText()
{
    return TfraDockInfo::DateTimeText(Clock::now());
}

// Does nothing when the pages or the sheet are null or the sheet is not in the control, so callers
// need not test the optional arguments of the start-up.
void SetTabCaption(QTabWidget *Pages, QWidget *Sheet, const QString &Caption)
{
    if (Pages && Sheet && Pages->indexOf(Sheet) >= 0)
        Pages->setTabText(Pages->indexOf(Sheet), Caption);
}

void HideIf(QWidget *Control)
{
    if (Control)
        Control->hide();
}

// Leaves the colour as it was and does not test for null; the caller checks the frame first.
void LedIdle(TLedIndicator *Led)
{
    Led->setBlink(false);
    Led->SwitchOff();
}

// The red stays on the LED after it is switched off, which is why the success paths set their own
// colour before switching it on.
void LedFault(TLedIndicator *Led)
{
    Led->setOnColor(Qt::red);
    Led->setBlink(true);
    Led->SwitchOn();
}

// The frame's log: emptied when it holds more than 1,000 lines before a line is added.
void FrameLine(TfraListenDockStatus *Frame, const QString &Line)
{
    // A dock may have no frame, so every log helper accepts null and drops the line.
    if (!Frame)
        return;
    // At 1000 lines the new one is still added. At 1001 the whole log is emptied first and the new
    // line stands alone.
    if (Frame->memDLDetails->document()->blockCount() > 1000)
        Frame->memDLDetails->clear();
    Frame->memDLDetails->appendPlainText(Line);
}

void FrameEvent(TfraListenDockStatus *Frame, const QString &Text)
{
    FrameLine(Frame, NowText() + QStringLiteral(" - ") + Text);
}

} // namespace

// Prepares the page for polling several docks: resets the state, rearranges the controls and makes
// one frame for each listed dock. It does not contact the docks; that is left to
// ListeningModeDownload. The page control, the sheet and the status frame may be null.
bool TfraDockInfo::ListeningModeStartUp(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex,
                                        QStatusBar *StatusBar, TfraDockStatus *DockStatusFrame,
                                        const QString &FlashImageName)
{
    TWaitCursor hourglass;
    LiveMode = false;
    ListenRecordTotal = 0;
    DockInitialized = false;
    NetworkLinkState = 3;
    // Must come before the code below that uses the members instead of the arguments; the
    // timer-driven poll needs them too.
    KeepStartUpArguments(PageControl, TabSheet, PageIndex, StatusBar, DockStatusFrame, FlashImageName);
    pgeDockInfo->setCurrentIndex(0);

    const QStringList docks = ListenDocks();
    // One empty slot per dock, so an index into the dock list is also an index into the frames.
    // The count starts at 0 and names the next slot to fill.
    ListenStatusFrames.assign(std::size_t(docks.size()), nullptr);
    ListenFrameCount = 0;
    HeaderLines = std::make_unique<QStringList>();
    EventLines = std::make_unique<QStringList>();
    SessionLines = std::make_unique<QStringList>();
    DatalogLines = std::make_unique<QStringList>();
    EmailLines = std::make_unique<QStringList>();

    // The option is in seconds and the dock wants milliseconds: 5 becomes 5000.
    VantrelixDock1->SetCommandTimeOut(CurrentOptions().DockTimeout * 1000);
    SetStatusPanel(1, QStringLiteral("ETHERNET"));

    for (QWidget *group :
         std::initializer_list<QWidget *>{ConfigTab->gbDockAdvanced, ConfigTab->gbLCDDisplay, ConfigTab->gbAccessPin,
                                          ConfigTab->gbDockCalInterval, ConfigTab, ConfigTab->gbDockActions})
        HideIf(group);
    if (ConfigTab->cmd_Advanced)
        ConfigTab->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    gbDockEepromDownload->setTitle(QStringLiteral("Waiting for Dock Query..."));
    gbDockEepromDownload->setGeometry(8, 4, 633, 485);
    // Has to run before the next line, which uses the scroll area. On a repeated start-up it finds
    // the area built and returns.
    BuildListeningBox();
    // Fits the area into the group's height of 485 with 5 pixels left below: at its initial top of
    // 76 it becomes 404 high.
    scrListeningDocks->resize(scrListeningDocks->width(), 485 - scrListeningDocks->y() - 5);
    gbDockEepromDownload->show();

    // The member is named through this-> because an argument has the same name. The captions of
    // the live counters are reused for the listening figures.
    if (this->DockStatusFrame) {
        TfraDockStatus *frame = this->DockStatusFrame;
        frame->gbDockStatus->setTitle(QStringLiteral("Listening Mode"));
        frame->lblSVDetected->setText(QStringLiteral("Records"));
        frame->lblSVConnected->setText(QStringLiteral("Downloading"));
        frame->lblSVProcessing->setText(QStringLiteral("   Query"));
    }
    pgeDockInfo->setTabVisible(1, false);
    SetTabCaption(PageControl, TabSheet, QStringLiteral("Listening Mode"));
    lblDockDLProgress->clear();
    lblCurrentRecInfo->clear();

    if (TabSheet) {
        TabSheet->show();
        TabSheet->setEnabled(true);
    }
    if (PageControl) {
        if (TabSheet && PageControl->indexOf(TabSheet) >= 0)
            PageControl->setTabVisible(PageControl->indexOf(TabSheet), true);
        PageControl->show();
    }
    show();
    DockShutDown = false;
    FlashCheckPending = false;
    AbortStartUp = false;
    if (PageControl)
        PageControl->setCurrentIndex(PageIndex);

    for (int i = 0; i < docks.size(); ++i) {
        // The number is set before the frame is made. Frames are created in list order from slot
        // 0, so dock i gets frame i, which the poll relies on.
        VantrelixDock1->SetDock_Number(QString::number(i));
        CreateOneListenFrame();
        SetStatusPanel(0, QStringLiteral("Creating \"Listening\" Frame(s) %1 / %2 (Serial #:%3)")
                              .arg(i + 1)
                              .arg(docks.size())
                              .arg(VantrelixDock1->Settings.DockSerialNumber, 5, 10, QLatin1Char('0')));
        // Shades the second, fourth and further even frames to tell neighbours apart. The palette
        // colour shows only because the background fill is switched on.
        if (i % 2 == 1) {
            QGroupBox *box = ListenStatusFrames[std::size_t(i)]->gbListenStatus;
            box->setAutoFillBackground(true);
            QPalette palette = box->palette();
            palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
            box->setPalette(palette);
        }
        // Paints at once, since the loop does not return to the event loop between frames.
        repaint();
    }
    // Set only when all the frames exist. FirstListenPoll makes the first round also look for
    // newer dock firmware.
    DockInitialized = true;
    FirstListenPoll = true;
    return true;
}

// Three arguments have the same names as members. Without this-> those assignments would set the
// argument to itself and leave the member unchanged.
void TfraDockInfo::KeepStartUpArguments(QTabWidget *PageControl, QWidget *TabSheet, int PageIndex,
                                        QStatusBar *StatusBar, TfraDockStatus *DockStatusFrame,
                                        const QString &FlashImageName)
{
    MainPageControl = PageControl;
    DockTabSheet = TabSheet;
    this->PageIndex = PageIndex;
    MainStatusBar = StatusBar;
    this->DockStatusFrame = DockStatusFrame;
    this->FlashImageName = FlashImageName;
}

// Returns a copy, so a round works through a fixed list even if the shared one changes meanwhile.
// Missing globals or a missing list give an empty list, and the poll then has nothing to query.
QStringList TfraDockInfo::ListenDocks() const
{
    return GlobalVars && GlobalVars->ListenDockList ? *GlobalVars->ListenDockList : QStringList();
}

// Safe to call repeatedly, as an existing area is kept. The stretch at the end pushes the frames
// to the top, and CreateOneListenFrame counts on it being the last item.
void TfraDockInfo::BuildListeningBox()
{
    if (scrListeningDocks)
        return;
    scrListeningDocks = new QScrollArea(gbDockEepromDownload);
    scrListeningDocks->setObjectName(QStringLiteral("scrListeningDocks"));
    scrListeningDocks->setGeometry(8, 76, 617, 300);
    scrListeningDocks->setWidgetResizable(true);
    // Made without a parent because setWidget hands it over to the scroll area, which deletes it.
    // The layout is filled before that call.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addStretch(1);
    scrListeningDocks->setWidget(content);
}

void TfraDockInfo::CreateOneListenFrame()
{
    BuildListeningBox();
    QWidget *content = scrListeningDocks->widget();
    auto *frame = new TfraListenDockStatus(content);
    frame->setObjectName(QStringLiteral("ListenStatusFrame%1").arg(ListenFrameCount));
    frame->FirstFill = true;
    // Fixes the frame's present height as its minimum, so many frames make the area scroll instead
    // of being squeezed.
    frame->setMinimumHeight(frame->height());
    // Aligned to the top: each new frame goes below the ones before, above the stretch.
    auto *layout = static_cast<QVBoxLayout *>(content->layout());
    // The last item is the stretch. With two frames the layout counts three items, so the new
    // frame goes in at index 2, just before it.
    layout->insertWidget(layout->count() - 1, frame);
    // The start-up has already sized the list; this covers a frame made beyond that size.
    if (std::size_t(ListenFrameCount) >= ListenStatusFrames.size())
        ListenStatusFrames.resize(std::size_t(ListenFrameCount) + 1);
    ListenStatusFrames[std::size_t(ListenFrameCount)] = frame;
    ++ListenFrameCount;
    // From now on the page is a network page.
    VantrelixDock1->SetUSBDevice(nullptr);
    // The dock object has let go of the device just above, so it does not keep a pointer to freed
    // memory. Setting the pointer to null makes the delete harmless when the next frame is made.
    delete USBDevice1;
    USBDevice1 = nullptr;
}

// Reads the options on each call, so a changed interval takes effect from the next tick on. An
// overflow is logged and shown, and the poll falls back to 600000 ms, which is 10 minutes.
int TfraDockInfo::ListeningInterval()
{
    const int count = CurrentOptions().ListeningModeInterval;
    const int units = CurrentOptions().ListeningModeUnits;
    try {
        return IntervalToMilliseconds(count, units);
    } catch (const EIntOverflow &e) {
        // An interval that does not fit: the poll runs at the default interval.
        LogError(QStringLiteral("Listening interval: ") + QString::fromStdString(e.what()));
        DisplayToMemo(QStringLiteral("Listening interval: ") + QString::fromStdString(e.what()));
        return 600000;
    }
}

void TfraDockInfo::tmr_ListeningModeTimer()
{
    // A tick can still arrive after the timer has been stopped; it is ignored.
    if (!tmr_ListeningMode->isActive())
        return;
    // Stopped for the length of the round, which can outlast the interval, so that rounds do not
    // overlap. ListeningModeDownload starts it again at its end.
    tmr_ListeningMode->stop();
    tmr_ListeningMode->setInterval(Clock::ms(ListeningInterval()));
    // A poll would readdress the dock object that a firmware upload is using, so none runs during
    // an upload or after a completed one.
    if (!DockFlashing && !gDockFlashed)
        RunPageWork(QStringLiteral("listening poll"), [this] { ListeningModeDownload(false); });
}

// Pings the address already set on the dock object; the argument is not used. With a USB device
// attached no ping is sent and the result stays AWAITING_PING_RETURN, which the caller treats as a
// failure.
TPingResult TfraDockInfo::PingListenDock(int)
{
    // Reset before the echo is started, so that an earlier answer is not mistaken for this one and
    // a quick answer is not overwritten.
    PingResult = AWAITING_PING_RETURN;
    if (VantrelixDock1->USBDevice())
        return PingResult;
    SetStatusPanel(0, QStringLiteral("Waiting for Ping Return from IP Address:  %1").arg(VantrelixDock1->EthernetAddress()));
    const QPointer<TfraDockInfo> alive(this);
    StartEcho();
    // Waits one second longer than the dock's own timeout: 5 seconds give 6000 ms.
    const int limitMs = (CurrentOptions().DockTimeout + 1) * 1000;
    Clock::pumpUntil([&] { return !alive || PingResult != AWAITING_PING_RETURN; }, limitMs);
    if (alive && PingResult == AWAITING_PING_RETURN)
        PingResult = PING_TIMEOUT;
    return PingResult;
}

// One round over all docks: ping, enable, read the configuration, download, disable. A dock that
// fails is counted and marked, and the round goes on with the next. The argument is not used, and
// the result is true on every path.
bool TfraDockInfo::ListeningModeDownload(bool)
{
    const QPointer<TfraDockInfo> alive(this);
    const QStringList docks = ListenDocks();
    TfraDockStatus *summary = DockStatusFrame;
    if (summary) {
        summary->ledSVDetected->SwitchOff();
        summary->ledSVFaulted->SwitchOff();
        summary->ledSVCalComplete->SwitchOff();
        summary->ledDockConnectiontStatus->setOnColor(DisplayColour::Lime);
        summary->ledDockConnectiontStatus->setBlink(false);
        summary->ledDockConnectiontStatus->SwitchOn();
        if (!docks.isEmpty()) {
            summary->ledSVProcessing->setOnColor(Qt::yellow);
            summary->ledSVProcessing->setBlink(true);
            summary->ledSVProcessing->SwitchOn();
        }
    }
    Fibers::pumpOnce();
    int failures = 0;

    // Goes from the last dock to the first and stops as soon as the page is gone.
    for (int i = int(docks.size()) - 1; i >= 0 && alive; --i) {
        const QString address = docks[i];
        TfraListenDockStatus *frame =
            std::size_t(i) < ListenStatusFrames.size() ? ListenStatusFrames[std::size_t(i)].data() : nullptr;
        // Records a failure in all three places: the frame's log, its LED and the count that
        // decides the summary LED. The frame may be null, but the failure still counts.
        auto fault = [&](const QString &Text) {
            FrameEvent(frame, Text);
            if (frame)
                LedFault(frame->ledFault);
            ++failures;
        };
        // The USB device is cleared first, because PingListenDock sends nothing while one is set.
        // The one dock object serves all the docks in turn, so the address must be set before any
        // call.
        VantrelixDock1->SetUSBDevice(nullptr);
        VantrelixDock1->SetEthernetAddress(address);
        if (frame) {
            LedIdle(frame->ledFault);
            LedIdle(frame->ledOK);
        }
        lblCurrentRecInfo->setText(QStringLiteral("Dock %1 Queried at %2").arg(address, NowText()));
        DockMode = DetermineDockMode();

        if (PingListenDock(i) != PING_SUCCESSFUL) {
            if (alive)
                fault(QStringLiteral("FAILED to Connect"));
            continue;
        }
        VantrelixDock1->SetDock_Comm_Mode(DetermineDockMode());
        // Enabling may finish later than the call, so the link is given up to 10 seconds. The wait
        // can also end by time, hence the second test of IsEnabled below.
        if (!VantrelixDock1->IsEnabled())
            VantrelixDock1->EnableDock(true);
        Clock::pumpUntil([&] { return !alive || VantrelixDock1->IsEnabled(); }, 10000);
        if (!alive)
            break;
        if (!VantrelixDock1->IsEnabled()) {
            SetStatusPanel(2, QStringLiteral("Dock %1 Could NOT be enabled at %2").arg(address, NowText()));
            fault(QStringLiteral("Dock Enable FAILED"));
            continue;
        }
        // Reads the settings that the identity, the serial number and the firmware comparison
        // below depend on. After a failure the link is closed before the next dock is addressed.
        if (!VantrelixDock1->GetConfiguration()) {
            if (!alive)
                break;
            SetStatusPanel(2, QStringLiteral("Dock %1 Could NOT read configuration at %2").arg(address, NowText()));
            fault(QStringLiteral("Reading Configuration FAILED"));
            DisableListenLink();
            continue;
        }
        // Comes first, as it sets DockName and DockSerialText, which FillListenFrame and the
        // firmware warning use.
        ShowListenDockIdentity(frame, address);
        if (frame && frame->FirstFill)
            FillListenFrame(frame, address);
        if (FirstListenPoll && CheckForFlashUpdate(FlashImageName)) {
            // The flag is cleared after the first warning, so several outdated docks raise one
            // message box. The note in the log is still written for each of them.
            if (GlobalVars && GlobalVars->Options.DockFlashWarningPending) {
                Dialogs::warning(QStringLiteral("DOCK %1 :  A updated Solvane Vantrelix Flash file is available for "
                                                "the Dock and should be updated!\r\n\r\nChange all Docks to LIVE mode "
                                                "to perform the update automatically.")
                                     .arg(DockSerialText));
                GlobalVars->Options.DockFlashWarningPending = false;
            }
            FrameLine(frame, QStringLiteral("NOTE: New flash file is Available!"));
            FrameLine(frame, QStringLiteral("Change the Dock Mode to LIVE to perform the update automatically."));
        }
        if (!alive)
            break;
        if (DockDownload(i)) {
            if (frame) {
                frame->ledOK->setOnColor(DisplayColour::Lime);
                frame->ledOK->setBlink(false);
                frame->ledOK->SwitchOn();
            }
        } else {
            // Marks the frame without adding a line of its own, unlike the failures above.
            if (frame)
                LedFault(frame->ledFault);
            ++failures;
        }
        if (!alive)
            break;
        // Closes this dock's link before the next pass gives the shared dock object another
        // address.
        DisableListenLink();
    }
    if (!alive)
        return true;

    if (summary) {
        summary->ledDockConnectiontStatus->SwitchOff();
        summary->ledSVProcessing->SwitchOff();
        summary->ledSVConnected->SwitchOff();
        // One failed dock is enough to show the summary as faulted; the green LED needs a round
        // without failures.
        if (failures == 0) {
            summary->ledSVFaulted->SwitchOff();
            summary->ledSVCalComplete->setOnColor(DisplayColour::Lime);
            summary->ledSVCalComplete->setBlink(false);
            summary->ledSVCalComplete->SwitchOn();
        } else {
            LedFault(summary->ledSVFaulted);
            summary->ledSVCalComplete->SwitchOff();
        }
        summary->gbDockStatus->setTitle(QStringLiteral("Listening Mode"));
    }
    SetTabCaption(MainPageControl, DockTabSheet, QStringLiteral("Vantrelix Dock (Listening Mode)"));
    gbDockEepromDownload->setTitle(QStringLiteral("Waiting for Dock Query..."));

    const int count = CurrentOptions().ListeningModeInterval;
    const QDateTime now = Clock::now();
    QDateTime next;
    // Units 1, 2 and 3 are minutes, hours and days: a count of 15 in unit 1 adds 900 seconds. The
    // cast to 64 bits comes before the multiplication, so a large count does not overflow. Any
    // other unit leaves the time invalid and the label unchanged.
    switch (CurrentOptions().ListeningModeUnits) {
    case 1: next = now.addSecs(qint64(count) * 60); break;
    case 2: next = now.addSecs(qint64(count) * 3600); break;
    case 3: next = now.addDays(count); break;
    default: break;
    }
    if (next.isValid())
        lblCurrentRecInfo->setText(QStringLiteral("Next Dock Query at %1").arg(DateTimeText(next)));
    // Cleared only after the whole round, so that every dock reached in the first round gets its
    // firmware check.
    FirstListenPoll = false;
    // The next interval counts from the end of this round, not from its start.
    tmr_ListeningMode->start();
    return true;
}

// Waits up to 10 seconds for the link to close, and goes on even if it has not. The page may be
// gone on return; the caller's loop condition tests for that.
void TfraDockInfo::DisableListenLink()
{
    const QPointer<TfraDockInfo> alive(this);
    VantrelixDock1->EnableDock(false);
    Clock::pumpUntil([&] { return !alive || !VantrelixDock1->IsEnabled(); }, 10000);
}

void TfraDockInfo::ShowListenDockIdentity(TfraListenDockStatus *Frame, const QString &Address)
{
    const auto &alias = VantrelixDock1->Settings.DockAlias;
    // The alias is a fixed character array that may fill all 24 places without a terminator, so
    // the length is limited instead of trusting one to be there.
    DockName = QString::fromLatin1(alias.data(), qsizetype(qstrnlen(alias.data(), 24)));
    const QString trimmed = DockName.trimmed();
    if (DockStatusFrame)
        DockStatusFrame->gbDockStatus->setToolTip(DockName);
    if (Frame) {
        Frame->gbListenStatus->setToolTip(trimmed);
        Frame->gbListenStatus->setTitle(trimmed.isEmpty() ? Address : DockName + QStringLiteral(" (") + Address + ')');
        Frame->cbDetails->setToolTip(Address);
    }
    // Padded with zeros to five digits: 42 becomes "00042".
    DockSerialText = QStringLiteral("%1").arg(VantrelixDock1->Settings.DockSerialNumber, 5, 10, QLatin1Char('0'));
    SetStatusPanel(2, QStringLiteral("Dock %1 Queried at %2").arg(DockSerialText, NowText()));
    SetTabCaption(MainPageControl, DockTabSheet,
                  DockName.isEmpty() ? QStringLiteral("Vantrelix Dock (") + DockSerialText + ')'
                                     : DockName + QStringLiteral(" (") + DockSerialText + ')');
    if (DockStatusFrame)
        DockStatusFrame->gbDockStatus->setTitle(
            DockName.isEmpty() ? QStringLiteral("Listening Mode - Dock (") + DockSerialText + ')'
                               : DockName.left(30).trimmed() + QStringLiteral(" (") + DockSerialText + ')');
}

// Writes the heading of the frame's log once, at the first poll that gets the configuration. Until
// then FirstFill stays true, so a dock that was unreachable at first gets its heading later.
void TfraDockInfo::FillListenFrame(TfraListenDockStatus *Frame, const QString &Address)
{
    Frame->gbListenStatus->setToolTip(DockName);
    Frame->gbListenStatus->setTitle(DockSerialText + QStringLiteral("     ") + Address + QStringLiteral("     ") + DockName);
    Frame->cbDetails->setToolTip(Address);
    QFont font = Frame->memDLDetails->font();
    font.setBold(true);
    Frame->memDLDetails->setFont(font);
    QPalette palette = Frame->memDLDetails->palette();
    palette.setColor(QPalette::Text, Qt::black);
    Frame->memDLDetails->setPalette(palette);
    FrameLine(Frame, QStringLiteral("Dock          IP Address         Alias"));
    FrameLine(Frame, QStringLiteral("----------------------------------------------------"));
    FrameLine(Frame, DockSerialText + QStringLiteral("         ") + Address + QStringLiteral("     ") + DockName);
    FrameLine(Frame, QString());
    FrameLine(Frame, QStringLiteral("Download History"));
    FrameLine(Frame, QStringLiteral("------------------------------------------"));
    Frame->show();
    Frame->TotalRecords = 0;
    Frame->FirstFill = false;
}

// True means the image on disk is newer than the dock's firmware. It only reports this, and
// nothing is uploaded in listening mode. A missing image is passed over silently, while an invalid
// one shows a message and gives false.
bool TfraDockInfo::CheckForFlashUpdate(const QString &ImageName)
{
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DockFlash/") + ImageName);
    if (ImageName.isEmpty() || !QFileInfo(file).isFile())
        return false;
    // The file has to be named before its version and date are read below.
    VantrelixDock1->SetDockFlashFileName(file);
    switch (ValidateSolvFlashFile(file)) {
    case 0: break;
    case 1: Dialogs::information(QStringLiteral("Wrong Flash Size!")); return false;
    default: Dialogs::information(QStringLiteral("Wrong Flash Type!")); return false;
    }
    QString imageDate, dockDate;
    VantrelixDock1->FlashFileDateTime(imageDate);
    LastActivityTick = SystemTickCount();
    VantrelixDock1->GetFlashDateTime(dockDate);
    const int imageVersion = VantrelixDock1->FlashFileVersion();
    const int dockVersion = VantrelixDock1->Settings.FirmwareVersion;
    // The version decides first: image 690 against dock 677 is newer whatever the dates say.
    if (imageVersion > dockVersion)
        return true;
    // With equal versions the dates decide, compared as text character by character; equal dates
    // mean no update. CheckUpdateFlash differs here, as it goes by the versions alone.
    return imageVersion == dockVersion && QString::compare(imageDate, dockDate) > 0;
}
