/*
 * Builds one dock's page and ties its parts together: the constructor makes the form, the chain of
 * link objects, the timers and the worker thread, then points the links' callbacks at the page's
 * handlers. What the links report ends up in the page log, the status panels, the debug window or
 * the lights. The widgets belong to the GUI thread, so other threads post their log lines to it.
 * Lines logged through DisplayToMemo also renew the tick that idle time is counted from. The
 * destructor takes it all down in a fixed order: waiting steps, worker, callbacks, timers, links.
 */
#include "VXDock.h"
#include "DockConfigTab.h"
#include "Fibers.h"

#include "PrintCertificate.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "DebugWindow.h"
#include "DisplayRoutines.h"
#include "DockStatus.h"
#include "GlobalOptions.h"
#include "Icmp.h"
#include "LedIndicator.h"
#include "MyINIFile.h"
#include "Ping.h"
#include "QelLink.h"
#include "Solvane.h"
#include "SolvaneImage.h"
#include "SystemDebug.h"
#include "USB.h"
#include "VantrelixDock.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSoundEffect>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <chrono>

// Switches on three things in this file: the time in front of page log lines, the lines of
// DebuggingToMemo, and the error log file written by LogError.
bool EnhancedDebuggingFlag = false;

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days. Compare two ticks only by
// unsigned subtraction, which survives the wrap: from 4294967290 to 10 gives 16. The zero point is
// arbitrary, so a single value means nothing by itself.
std::uint32_t SystemTickCount()
{
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// The size the form is designed for. BuildForm places the controls by it, and FrameResize later
// fits the widths to the parent with the same margins.
constexpr int kFrameWidth = 658;
constexpr int kFrameHeight = 562;
constexpr int kStatusBarHeight = 22;

QLocale FormatSettings() { return CurrentOptions().FormatSettings; }

QLabel *makeLightLabel(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(x, y, 54, 16);
    QFont f = label->font();
    f.setPointSize(7);
    label->setFont(f);
    return label;
}

// The timer comes back stopped; whoever needs it starts it. It must be a direct child of the page,
// because the destructor stops just the timers it finds there.
QTimer *makeTimer(QObject *owner, const char *name, int intervalMs, bool singleShot = false)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

} // namespace

TfraDockInfo::TfraDockInfo(QWidget *Owner) : QWidget(Owner)
{
    setObjectName(QStringLiteral("fraDockInfo"));
    // The page is not visible yet, so Qt holds its resize event back until it is shown. Delivered
    // now, it would take FrameResize to controls that BuildForm has still to create.
    resize(kFrameWidth, kFrameHeight);
    // The order matters: BindEvents dereferences the link objects that BuildComponents creates,
    // and the timers' handlers work on the form and the links.
    BuildForm();
    BuildSessionControls();
    BuildComponents();
    BuildTimers();
    BindEvents();

    // The worker loops from here to the destructor; channel 1 runs one session step per arming.
    WorkerThread = std::make_unique<TGenericThread>();
    // The handler and both channel switches are set before start(), so the new thread never runs
    // with them half prepared. Both channels begin disabled, and no session step runs until
    // channel 1 is armed.
    WorkerThread->Channel1Sync = [this](QObject *Sender) { tmrSVStartTestingTimer(Sender); };
    WorkerThread->Channel1Enabled = false;
    WorkerThread->Channel2Enabled = false;
    WorkerThread->start();

    DockWorkPending = false;

    // Qt paints every widget double-buffered, so the flicker reduction needs nothing here.

    try {
        // If the TPing constructor throws, nothing is assigned and ICSPing2 stays null, so code
        // that sends an echo must be ready for that.
        ICSPing2 = std::make_unique<TPing>();
        ICSPing2->OnEchoReply = [this](QObject *Sender, TICMP *Icmp, int Status) {
            ICSPing2EchoReply(Sender, Icmp, Status);
        };
    } catch (const TICMPException &e) {
        // Without an echo handle the page still works; only the network verification cannot run.
        SystemDebug::write(QStringLiteral("TfraDockInfo: no ICMP echo: ") + e.Message());
    }

    // The mode is not known until the dock has been asked for it or looked up.
    DockMode = TDockMode::UNKNOWN;
    // The alias opens for editing with the first configuration display.
    ConfigTab->edtDockAlias->setEnabled(false);
    ConfigTab->edtDockAlias->setReadOnly(true);
    {
        QPalette p = ConfigTab->edtDockAlias->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Midlight));
        ConfigTab->edtDockAlias->setPalette(p);
    }
    // Idle time counts from the building of the page. Left at 0, the first difference would be the
    // whole age of the system's clock.
    LastActivityTick = SystemTickCount();
}

TfraDockInfo::~TfraDockInfo()
{
    // A step waiting on a stack of its own runs to its end while everything it uses is still here.
    Fibers::finish(this);
    // The worker goes first: a running job or a tick may still touch the lists, the links and the
    // log. Stopping cancels its pending GUI calls, so this wait never waits on ourselves.
    if (WorkerThread) {
        WorkerThread->Terminate();
        WorkerThread->wait();
        WorkerThread.reset();
    }
    HeaderLines.reset();
    EventLines.reset();
    SessionLines.reset();
    DatalogLines.reset();
    EmailLines.reset();
    ICSPing2.reset();

    // No event of a link that is being freed may reach this half-destroyed page.
    UnbindEvents();
    // The tick handlers use the links freed below, so the timers stop first. Those from makeTimer
    // are direct children of the page, which is why the search goes no deeper.
    const QList<QTimer *> timers = findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer *timer : timers)
        timer->stop();
    // Users go before what they use: Solvane1 holds QelLink1, which holds VantrelixDock1, which
    // holds USBDevice1. Left to Qt's parent ownership, they would be freed only after this body
    // and without regard to that chain. Deleting a child takes it off its parent's list, so
    // nothing is freed twice.
    delete Solvane1;
    delete QelLink1;
    delete VantrelixDock1;
    delete USBDevice1;
}

// Creates the controls at their design positions. The tab pages are made without a parent because
// addTab takes them over. The closing FrameResize touches ConfigTab, the status group, the log and
// the status bar, so they must all exist by then.
void TfraDockInfo::BuildForm()
{
    // With this policy Qt emits customContextMenuRequested on a right click, which the connection
    // at the end of this method turns into the popup menu.
    setContextMenuPolicy(Qt::CustomContextMenu);

    pgeDockInfo = new QTabWidget(this);
    pgeDockInfo->setObjectName(QStringLiteral("pgeDockInfo"));

    tsVantrelixDock = new QWidget;
    tsVantrelixDock->setObjectName(QStringLiteral("tsVantrelixDock"));
    pgeDockInfo->addTab(tsVantrelixDock, QStringLiteral("Dock"));

    tsSolvane = new QWidget;
    tsSolvane->setObjectName(QStringLiteral("tsSolvane"));
    pgeDockInfo->addTab(tsSolvane, QStringLiteral("Solvane/Mrk"));

    gbSVStatus = new QGroupBox(tsSolvane);
    gbSVStatus->setObjectName(QStringLiteral("gbSVStatus"));
    gbSVStatus->setGeometry(4, 4, kFrameWidth - 18, 262);

    // Each light is 18 wide and starts 18 into its 54 wide column, so it is centred over its
    // label. For the fourth column the label starts at 8 + 3 * 54 = 170 and the light at 188; both
    // are centred on 197.
    const int x0 = 8, step = 54, ledY = 22, labelY = 42;
    ledSVDetected = TLedIndicator::Create(gbSVStatus, "ledSVDetected", DisplayColour::Lime, QRect(x0 + 18, ledY, 18, 18));
    ledSVConnected = TLedIndicator::Create(gbSVStatus, "ledSVConnected", DisplayColour::Lime, QRect(x0 + step + 18, ledY, 18, 18));
    ledSVProcessing = TLedIndicator::Create(gbSVStatus, "ledSVProcessing", Qt::yellow, QRect(x0 + 2 * step + 18, ledY, 18, 18));
    ledSVCalComplete = TLedIndicator::Create(gbSVStatus, "ledSVCalComplete", DisplayColour::Lime, QRect(x0 + 3 * step + 18, ledY, 18, 18));
    ledSVFaulted = TLedIndicator::Create(gbSVStatus, "ledSVFaulted", DisplayColour::Red, QRect(x0 + 4 * step + 18, ledY, 18, 18));
    lblSVDetected = makeLightLabel(gbSVStatus, "lblSVDetected", QStringLiteral("Detected"), x0, labelY);
    lblSVConnected = makeLightLabel(gbSVStatus, "lblSVConnected", QStringLiteral("Connected"), x0 + step, labelY);
    lblSVProcessing =
        makeLightLabel(gbSVStatus, "lblSVProcessing", QStringLiteral("Processing"), x0 + 2 * step, labelY);
    lblSVCal = makeLightLabel(gbSVStatus, "lblSVCal", QStringLiteral("OK"), x0 + 3 * step, labelY);
    lblSVFault = makeLightLabel(gbSVStatus, "lblSVFault", QStringLiteral("Fault"), x0 + 4 * step, labelY);

    // The progress bars and their texts are hidden one by one, since Qt shows a child together
    // with its parent unless it was hidden explicitly.
    gauDL = new QProgressBar(gbSVStatus);
    gauDL->setObjectName(QStringLiteral("gauDL"));
    gauDL->setGeometry(x0, 66, 268, 16);
    gauDL->hide();
    lbl_DLProgress = new QLabel(gbSVStatus);
    lbl_DLProgress->setObjectName(QStringLiteral("lbl_DLProgress"));
    lbl_DLProgress->setGeometry(x0, 84, 268, 16);
    lbl_DLProgress->hide();
    gauSesRecs = new QProgressBar(gbSVStatus);
    gauSesRecs->setObjectName(QStringLiteral("gauSesRecs"));
    gauSesRecs->setGeometry(x0, 102, 268, 16);
    gauSesRecs->hide();
    lblDlRecs = new QLabel(gbSVStatus);
    lblDlRecs->setObjectName(QStringLiteral("lblDlRecs"));
    lblDlRecs->setGeometry(x0, 120, 268, 16);
    lblDlRecs->hide();

    // Filled and shown by the results display and the gas readings.
    gbTestDetails = new QGroupBox(gbSVStatus);
    gbTestDetails->setObjectName(QStringLiteral("gbTestDetails"));
    gbTestDetails->setGeometry(x0, 140, 268, 58);
    gbTestDetails->hide();
    gbGasReadings = new QGroupBox(gbSVStatus);
    gbGasReadings->setObjectName(QStringLiteral("gbGasReadings"));
    gbGasReadings->setGeometry(x0, 200, 268, 56);
    gbGasReadings->hide();

    memInProcess = new QPlainTextEdit(gbSVStatus);
    memInProcess->setObjectName(QStringLiteral("memInProcess"));
    memInProcess->setReadOnly(true);
    memInProcess->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memInProcess->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At the design width the log is 658 - 310 = 348 wide and ends at x 632, 8 short of the group
    // box's 640. FrameResize repeats the 310, so the two must change together.
    memInProcess->setGeometry(284, 14, kFrameWidth - 310, 240);

    lbl_Info = new QLabel(QStringLiteral("All Instruments Will Be Calibrated"), tsSolvane);
    lbl_Info->setObjectName(QStringLiteral("lbl_Info"));
    {
        QFont f = lbl_Info->font();
        f.setBold(true);
        lbl_Info->setFont(f);
        QPalette p = lbl_Info->palette();
        p.setColor(QPalette::WindowText, DisplayColour::Red);
        lbl_Info->setPalette(p);
    }
    lbl_Info->setGeometry(8, 272, 400, 18);

    cmdViewSessionData = new QPushButton(tsSolvane);
    cmdViewSessionData->setObjectName(QStringLiteral("cmdViewSessionData"));
    cmdViewSessionData->setGeometry(460, 268, 170, 24);
    cmdViewSessionData->hide();
    BuildInstrumentTab();

    pgeDockInfo->setCurrentWidget(tsSolvane);
    BuildDockTabControls();
    BuildDockDownloadBox();
    BuildDockFlashBox();

    stbAction = new QStatusBar(this);
    stbAction->setObjectName(QStringLiteral("stbAction"));
    stbAction->setToolTip(QStringLiteral("Current Dock Status"));
    stbAction->setSizeGripEnabled(false);
    // The first two panels are fixed at 300 and 62. The 50 is merely the least width of the last
    // one, which carries the stretch factor.
    const int widths[3] = {300, 62, 50};
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(stbAction);
        panel->setObjectName(QStringLiteral("stbActionPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (i < 2)
            panel->setFixedWidth(widths[i]);
        else
            panel->setMinimumWidth(widths[i]); // the last panel takes the rest of the bar
        if (i == 1)
            panel->setAlignment(Qt::AlignCenter);
        stbAction->addWidget(panel, i == 2 ? 1 : 0);
        // SetStatusPanel and StatusPanelText reach the panels through this array, by the same
        // index.
        stbActionPanels[std::size_t(i)] = panel;
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DebugWindow1 = PopupMenu1->addAction(QStringLiteral("Debug Window"));
    DebugWindow1->setObjectName(QStringLiteral("DebugWindow1"));
    Exit1 = PopupMenu1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(DebugWindow1, &QAction::triggered, this, [this] { DebugWindow1Click(); });
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    FrameResize();
}

// Creates the links from the bottom up, because each is handed the one below it: USB device, dock,
// instrument link, instrument. The destructor frees them in the opposite order.
void TfraDockInfo::BuildComponents()
{
    USBDevice1 = new TUSBDevice(this);
    USBDevice1->setObjectName(QStringLiteral("USBDevice1"));
    USBDevice1->setDeviceType(tpVantrelix);
    USBDevice1->setReceiveBufferSize(szAuto);
    USBDevice1->setUseWindowsMsgs(true);

    VantrelixDock1 = new TVantrelixDock(this);
    VantrelixDock1->setObjectName(QStringLiteral("VantrelixDock1"));
    VantrelixDock1->SetUSBDevice(USBDevice1);
    VantrelixDock1->SetCommandTimeOut(3000);

    QelLink1 = new TQelLink(this);
    QelLink1->setObjectName(QStringLiteral("QelLink1"));
    QelLink1->setInstrumentType(tpQelLite);
    QelLink1->setRS232Port(1);
    QelLink1->setRS232BaudRate(0);
    QelLink1->setDefaultTimeOut(0);
    QelLink1->setLogging(false);
    QelLink1->setVantrelixDock(VantrelixDock1);

    Solvane1 = new TSolvane(this);
    Solvane1->setObjectName(QStringLiteral("Solvane1"));
    Solvane1->setQelLink(QelLink1);
    Solvane1->setTimeOut(0); // the start-up sets it

    INIConfig = new TMyINISetupFile(this);
    INIConfig->setObjectName(QStringLiteral("INIConfig"));

    StockAudioPlayer1 = new QSoundEffect(this);
    StockAudioPlayer1->setObjectName(QStringLiteral("StockAudioPlayer1"));
    CertificateFrame = new TfraPrintCertificate(this);
}

// Creates the timers and connects them, but starts only tmrLastActivity. A timer added here also
// needs its connection below; the destructor finds and stops it without further code.
void TfraDockInfo::BuildTimers()
{
    tmrFlashUpload = makeTimer(this, "tmrFlashUpload", 500, true);
    tmr_DLDownloadProgress = makeTimer(this, "tmr_DLDownloadProgress", 50);
    tmr_SesDownloadProgress = makeTimer(this, "tmr_SesDownloadProgress", 50);
    tmr_EvtDownloadProgress = makeTimer(this, "tmr_EvtDownloadProgress", 50);
    tmr_EventsProcessing = makeTimer(this, "tmr_EventsProcessing", 200);
    tmr_SessionProcessing = makeTimer(this, "tmr_SessionProcessing", 200);
    tmr_DLRecsProcessing2 = makeTimer(this, "tmr_DLRecsProcessing2", 200);
    tmr_DLRecsProcessing = makeTimer(this, "tmr_DLRecsProcessing", 500);
    tmr_PumpingGas = makeTimer(this, "tmr_PumpingGas", 1000);
    tmr_PumpFreshAir = makeTimer(this, "tmr_PumpFreshAir", 1000);
    tmr_ClearDockEeprom = makeTimer(this, "tmr_ClearDockEeprom", 50);
    tmr_InactivePing = makeTimer(this, "tmr_InactivePing", 10000);
    tmr_NetworkActivity = makeTimer(this, "tmr_NetworkActivity", 60000);
    tmr_ListeningMode = makeTimer(this, "tmr_ListeningMode", 1000);
    tmr_ADC = makeTimer(this, "tmr_ADC", 500);
    tmr_ENQ = makeTimer(this, "tmr_ENQ", 15000);
    tmrLastActivity = makeTimer(this, "tmrLastActivity", 1000);

    // On the main stack: the main window's start-up waits there for this check to end.
    connect(tmrFlashUpload, &QTimer::timeout, this, &TfraDockInfo::tmrFlashUploadTimer);
    // Handlers connected directly like this one run to their end inside the timer's event, so they
    // hold up the GUI for as long as they take.
    connect(tmr_DLDownloadProgress, &QTimer::timeout, this, &TfraDockInfo::tmr_DLDownloadProgressTimer);
    connect(tmr_SesDownloadProgress, &QTimer::timeout, this, &TfraDockInfo::tmr_SesDownloadProgressTimer);
    connect(tmr_EvtDownloadProgress, &QTimer::timeout, this, &TfraDockInfo::tmr_EvtDownloadProgressTimer);
    connect(tmr_EventsProcessing, &QTimer::timeout, this, &TfraDockInfo::tmr_EventsProcessingTimer);
    connect(tmr_SessionProcessing, &QTimer::timeout, this, &TfraDockInfo::tmr_SessionProcessingTimer);
    connect(tmr_DLRecsProcessing2, &QTimer::timeout, this, &TfraDockInfo::tmr_DLRecsProcessing2Timer);
    connect(tmr_DLRecsProcessing, &QTimer::timeout, this, &TfraDockInfo::tmr_DLRecsProcessingTimer);
    connect(tmr_PumpingGas, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpingGasTimer);
    connect(tmr_PumpFreshAir, &QTimer::timeout, this, &TfraDockInfo::tmr_PumpFreshAirTimer);
    connect(tmr_ClearDockEeprom, &QTimer::timeout, this, &TfraDockInfo::tmr_ClearDockEepromTimer);
    connect(tmr_InactivePing, &QTimer::timeout, this, &TfraDockInfo::tmr_InactivePingTimer);
    // This handler and the ADC reading go through PageWorkSlot and so run as page work, under a
    // name and with the page as owner. The destructor's Fibers::finish then lets a waiting one end
    // before anything it uses is freed.
    connect(tmr_NetworkActivity, &QTimer::timeout, this,
            PageWorkSlot("network verification timer", [this] { tmr_NetworkActivityTimer(); }));
    connect(tmr_ListeningMode, &QTimer::timeout, this, &TfraDockInfo::tmr_ListeningModeTimer);
    connect(tmr_ADC, &QTimer::timeout, this, PageWorkSlot("ADC reading", [this] { tmr_ADCTimer(); }));
    connect(tmr_ENQ, &QTimer::timeout, this, &TfraDockInfo::tmr_ENQTimer);
    connect(tmrLastActivity, &QTimer::timeout, this, &TfraDockInfo::tmrLastActivityTimer);

    // Runs for the page's whole life, since idle time has to be counted whether or not a dock is
    // connected.
    tmrLastActivity->start();
}

// Points the links' callbacks at this page. These are plain std::function members holding a bare
// this, not Qt connections, so Qt does not drop them when the page goes. A callback added here
// therefore needs its counterpart in UnbindEvents.
void TfraDockInfo::BindEvents()
{
    TUSBDevice &usb = *USBDevice1;
    usb.DebugOnPipeData = [this](QObject *s, int pipe, int count) { USBDevice1DebugOnPipeData(s, pipe, count); };
    usb.OnPipeError = [this](QObject *s, int pipe, int error) { USBDevice1PipeError(s, pipe, error); };
    usb.OnDeviceRemoved = [this](QObject *s) { USBDevice1DeviceRemoved(s); };

    TVantrelixDock &dock = *VantrelixDock1;
    dock.OnDeviceInRange = [this](QObject *s) { VantrelixDock1DeviceInRange(s); };
    dock.OnInstrumentConnected = [this](QObject *s) { VantrelixDock1InstrumentConnected(s); };
    dock.OnDeviceRemoved = [this](QObject *s) { VantrelixDock1DeviceRemoved(s); };
    dock.OnFailedToConnect = [this](QObject *s) { VantrelixDock1FailedToConnect(s); };
    dock.OnStateChange = [this](QObject *s, TDockState state) { VantrelixDock1StateChange(s, state); };
    dock.OnTestCompleted = [this](QObject *s, TTestResult r) { VantrelixDock1TestCompleted(s, r); };
    dock.OnSpanCalibration = [this](QObject *s, TSpanCalDueTo c) { VantrelixDock1SpanCalibration(s, c); };
    dock.OnGotGasReading = [this](QObject *s, qint16 v) { VantrelixDock1GotGasReading(s, v); };
    dock.OnEmailDelivered = [this](QObject *s, bool ok) { VantrelixDock1EmailDelivered(s, ok); };
    dock.OnAudioTest = [this](QObject *s, int low, int peak) { VantrelixDock1AudioTest(s, low, peak); };
    dock.OnDebugMessage = [this](QObject *s, const QString &msg) { VantrelixDock1DebugMessage(s, msg); };
    dock.OnDebugRcvControlData = [this](QObject *s, const QByteArray &d) { VantrelixDock1DebugRcvControlData(s, d); };
    dock.OnDebugSndControlData = [this](QObject *s, const QByteArray &d) { VantrelixDock1DebugSndControlData(s, d); };
    dock.OnFlashProgress = [this](QObject *s, int total, int remain) { VantrelixDock1FlashProgress(s, total, remain); };
    dock.OnTCPConnected = [this](QObject *s) { VantrelixDock1TCPConnected(s); };
    dock.OnTCPClosed = [this](QObject *s) { VantrelixDock1TCPClosed(s); };
    dock.OnTCPError = [this](QObject *s, int channel, int error, const QString &text) {
        VantrelixDock1TCPError(s, channel, error, text);
    };
    dock.OnMultipleTCPConnections = [this](QObject *s) { VantrelixDock1MultipleTCPConnections(s); };

    QelLink1->OnDebugReceive = [this](QObject *s, const QByteArray &d) { QelLink1DebugReceive(s, d); };
    QelLink1->OnDebugSend = [this](QObject *s, const QByteArray &d) { QelLink1DebugSend(s, d); };

    TSolvane &sv = *Solvane1;
    sv.OnIsOnline = [this](QObject *s, bool status) { Solvane1IsOnline(s, status); };
    sv.OnTimeOut = [this](QObject *s) { Solvane1TimeOut(s); };
    sv.OnGotUnitEE = [this](QObject *s, const QByteArray &d) { Solvane1GotUnitEE(s, d); };
    sv.OnGotSensorEE = [this](QObject *s, const QByteArray &d) { Solvane1GotSensorEE(s, d); };
    sv.OnGotAlmParms = [this](QObject *s, const QByteArray &d) { Solvane1GotAlmParms(s, d); };
    sv.OnErrorReadingEE = [this](QObject *s, TEEType t) { Solvane1ErrorReadingEE(s, t); };
    sv.OnErrorWritingEE = [this](QObject *s, TEEType t) { Solvane1ErrorWritingEE(s, t); };
    sv.OnSentUnitEE = [this](QObject *s, int e) { Solvane1SentUnitEE(s, e); };
    sv.OnSentSensorEE = [this](QObject *s, int e) { Solvane1SentSensorEE(s, e); };
    sv.OnSentAlmParms = [this](QObject *s, int e) { Solvane1SentAlmParms(s, e); };
    sv.OnGotRTC = [this](QObject *s, const QDateTime &t) { Solvane1GotRTC(s, t); };
    sv.OnSentRTC = [this](QObject *s, int e) { Solvane1SentRTC(s, e); };
    sv.OnErrorWritingRTC = [this](QObject *s) { Solvane1ErrorWritingRTC(s); };
    sv.OnGotGasReading = [this](QObject *s, int v) { Solvane1GotGasReading(s, v); };
    sv.OnErrorReadingGas = [this](QObject *s) { Solvane1ErrorReadingGas(s); };
    sv.OnGotCounts = [this](QObject *s, int v) { Solvane1GotCounts(s, v); };
    sv.OnErrorReadingCounts = [this](QObject *s) { Solvane1ErrorReadingCounts(s); };
    sv.OnGotAlmTime = [this](QObject *s, quint32 t) { Solvane1GotAlmTime(s, t); };
    sv.OnErrorRcvAlmTime = [this](QObject *s) { Solvane1ErrorRcvAlmTime(s); };
    sv.OnErrorRcvAlmParm = [this](QObject *s) { Solvane1ErrorRcvAlmParm(s); };
    sv.OnFlashProgress = [this](QObject *s, int position, int total) { Solvane1FlashProgress(s, position, total); };
    sv.OnProgFlashSent = [this](QObject *s, int e) { Solvane1ProgFlashSent(s, e); };
    sv.OnErrorSendingEEPage = [this](QObject *s) { Solvane1ErrorSendingEEPage(s); };
    BindMemoryEvents();
}

// Empties every callback that BindEvents sets, so it has to be kept in step with it. The
// destructor calls it while all the links still exist, because freeing one link may make it or its
// neighbour report an event.
void TfraDockInfo::UnbindEvents()
{
    if (USBDevice1) {
        USBDevice1->DebugOnPipeData = nullptr;
        USBDevice1->OnPipeError = nullptr;
        USBDevice1->OnDeviceRemoved = nullptr;
    }
    if (VantrelixDock1) {
        TVantrelixDock &dock = *VantrelixDock1;
        dock.OnDeviceInRange = nullptr;
        dock.OnInstrumentConnected = nullptr;
        dock.OnDeviceRemoved = nullptr;
        dock.OnFailedToConnect = nullptr;
        dock.OnStateChange = nullptr;
        dock.OnTestCompleted = nullptr;
        dock.OnSpanCalibration = nullptr;
        dock.OnGotGasReading = nullptr;
        dock.OnEmailDelivered = nullptr;
        dock.OnAudioTest = nullptr;
        dock.OnDebugMessage = nullptr;
        dock.OnDebugRcvControlData = nullptr;
        dock.OnDebugSndControlData = nullptr;
        dock.OnFlashProgress = nullptr;
        dock.OnTCPConnected = nullptr;
        dock.OnTCPClosed = nullptr;
        dock.OnTCPError = nullptr;
        dock.OnMultipleTCPConnections = nullptr;
        // The instrument link may have taken over these while it was bound to the dock.
        dock.OnRcvUserData = nullptr;
        dock.OnInstrumentDisconnected = nullptr;
    }
    if (QelLink1) {
        QelLink1->OnDebugReceive = nullptr;
        QelLink1->OnDebugSend = nullptr;
    }
    if (Solvane1) {
        TSolvane &sv = *Solvane1;
        sv.OnIsOnline = nullptr;
        sv.OnTimeOut = nullptr;
        sv.OnGotUnitEE = nullptr;
        sv.OnGotSensorEE = nullptr;
        sv.OnGotAlmParms = nullptr;
        sv.OnErrorReadingEE = nullptr;
        sv.OnErrorWritingEE = nullptr;
        sv.OnSentUnitEE = nullptr;
        sv.OnSentSensorEE = nullptr;
        sv.OnSentAlmParms = nullptr;
        sv.OnGotRTC = nullptr;
        sv.OnSentRTC = nullptr;
        sv.OnErrorWritingRTC = nullptr;
        sv.OnGotGasReading = nullptr;
        sv.OnErrorReadingGas = nullptr;
        sv.OnGotCounts = nullptr;
        sv.OnErrorReadingCounts = nullptr;
        sv.OnGotAlmTime = nullptr;
        sv.OnErrorRcvAlmTime = nullptr;
        sv.OnErrorRcvAlmParm = nullptr;
        sv.OnFlashProgress = nullptr;
        sv.OnProgFlashSent = nullptr;
        sv.OnErrorSendingEEPage = nullptr;
        UnbindMemoryEvents();
    }
}

// ---- Page log ----

QString TfraDockInfo::LongTimeText() { return LongTimeOf(Clock::now().time(), FormatSettings()); }

QString TfraDockInfo::DateTimeText(const QDateTime &When) { return DateLongTimeOf(When, FormatSettings()); }

// The time is put in front for the shop software type or with enhanced debugging; otherwise the
// text goes in as it is. Code that reads log lines back has to expect both forms.
QString TfraDockInfo::MemoLineText(const QString &Msg)
{
    if (CurrentSoftwareType() == ST_SHOP || EnhancedDebuggingFlag)
        return LongTimeText() + QLatin1Char(' ') + Msg;
    return Msg;
}

// Must run in the GUI thread, as it changes a widget; other threads go through
// SendMessageFromThread. Each line also counts as activity, so a page that keeps logging here does
// not become idle.
void TfraDockInfo::DisplayToMemo(const QString &Msg)
{
    memInProcess->appendPlainText(MemoLineText(Msg));
    LastActivityTick = SystemTickCount();
}

// Unlike DisplayToMemo this leaves LastActivityTick alone, so switching on debugging does not
// change when the page counts as idle.
void TfraDockInfo::DebuggingToMemo(const QString &Name)
{
    if (EnhancedDebuggingFlag)
        memInProcess->appendPlainText(LongTimeText() + QLatin1Char(' ') + Name);
}

// One file per day, next to the program. Month and day are padded to two digits, 3 becoming 03, so
// that the names sort by date.
QString TfraDockInfo::ErrorLogFileName(const QDateTime &When)
{
    const QDate d = When.date();
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("VTX_Error_Log%1-%2-%3.log")
                      .arg(d.year())
                      .arg(d.month(), 2, 10, QLatin1Char('0'))
                      .arg(d.day(), 2, 10, QLatin1Char('0')));
}

// Month and day are not padded here, though hour and minute are: month 3, day 7 at 9:05 reads
// "3/7_09:05". Msg is the last argument put in, so a "%1" inside it stays as it is and is not
// taken for a placeholder.
void TfraDockInfo::LogError(const QString &Msg)
{
    if (!EnhancedDebuggingFlag)
        return;
    const QDateTime now = Clock::now();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString line = QStringLiteral("%1/%2/%3_%4:%5_%6 %7\n")
                             .arg(d.year())
                             .arg(d.month())
                             .arg(d.day())
                             .arg(t.hour(), 2, 10, QLatin1Char('0'))
                             .arg(t.minute(), 2, 10, QLatin1Char('0'))
                             .arg(DockSerialNumber)
                             .arg(Msg);
    // A log that cannot be written is given up silently: the page never stops on its logging.
    QFile file(ErrorLogFileName(now));
    // The file is opened for each line and closed at the end of the scope, so a line is handed
    // over at once and does not wait for the page to end. A call after midnight picks the new
    // day's file by itself.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

// May be called from any thread. thread() is the thread the page lives in, which is the GUI
// thread. The posted call holds its own copy of the text, so the caller's string may be gone when
// it runs.
void TfraDockInfo::SendMessageFromThread(const QString &Msg)
{
    // In the GUI thread a synchronized call to itself would wait forever: show the line at once.
    if (QThread::currentThread() == thread()) {
        th_SendMessage(Msg);
        return;
    }
    // Any other thread never touches the log itself; the line travels with its own call, which the
    // job does not wait for: the lines keep their order, and the job's end comes after them. A
    // stopping page drops the call.
    if (WorkerThread)
        WorkerThread->PostCall([this, Msg] { th_SendMessage(Msg); });
}

// Runs in the GUI thread, either called directly or as a posted call. ThreadMessage holds the text
// just while it is being logged and is empty again afterwards.
void TfraDockInfo::th_SendMessage(const QString &Msg)
{
    ThreadMessage = Msg;
    DisplayToMemo(ThreadMessage);
    ThreadMessage.clear();
}

// ---- Status bar ----

void TfraDockInfo::SetStatusPanel(int Index, const QString &Text)
{
    // An index outside the panels is ignored here, and StatusPanelText answers it with an empty
    // text, so callers need no check of their own.
    if (Index >= 0 && Index < int(stbActionPanels.size()))
        stbActionPanels[std::size_t(Index)]->setText(Text);
}

QString TfraDockInfo::StatusPanelText(int Index) const
{
    if (Index >= 0 && Index < int(stbActionPanels.size()))
        return stbActionPanels[std::size_t(Index)]->text();
    return {};
}

void TfraDockInfo::SetLastAction(const QString &Text)
{
    SetStatusPanel(0, QStringLiteral("Last Action: ") + Text);
}

// Takes the last text block of the log. A message with line breaks is split into several blocks,
// so just its last line is shown, with the time in front if the log has it. An empty log leaves
// "Last Action: " alone.
void TfraDockInfo::SetLastActionToLastLogLine()
{
    const QTextDocument *doc = memInProcess->document();
    SetLastAction(doc->isEmpty() ? QString() : doc->lastBlock().text());
}

// ---- Session lights ----

TLedIndicator *TfraDockInfo::PageLight(TSessionLight Light) const
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added light. A value outside the enum falls through to null.
    switch (Light) {
    case TSessionLight::Detected: return ledSVDetected;
    case TSessionLight::Connected: return ledSVConnected;
    case TSessionLight::Processing: return ledSVProcessing;
    case TSessionLight::CalComplete: return ledSVCalComplete;
    case TSessionLight::Faulted: return ledSVFaulted;
    }
    return nullptr;
}

// The same light in the main window's summary frame. Null when the page has no frame, which
// ChangeSessionLight takes as nothing to do.
TLedIndicator *TfraDockInfo::FrameLight(TSessionLight Light) const
{
    if (!DockStatusFrame)
        return nullptr;
    const TfraDockStatus &f = *DockStatusFrame;
    switch (Light) {
    case TSessionLight::Detected: return f.ledSVDetected;
    case TSessionLight::Connected: return f.ledSVConnected;
    case TSessionLight::Processing: return f.ledSVProcessing;
    case TSessionLight::CalComplete: return f.ledSVCalComplete;
    case TSessionLight::Faulted: return f.ledSVFaulted;
    }
    return nullptr;
}

// Keeps the page's light and its twin in the summary frame alike. Change can be called twice, so
// it must set a state on the light it is given and not count its calls or switch something shared.
// Setting a light directly would leave the other one behind.
void TfraDockInfo::ChangeSessionLight(TSessionLight Light, const std::function<void(TLedIndicator *)> &Change)
{
    if (TLedIndicator *led = PageLight(Light))
        Change(led);
    if (TLedIndicator *led = FrameLight(Light))
        Change(led);
}

void TfraDockInfo::ChangeSessionLights(std::initializer_list<TSessionLight> Lights,
                                       const std::function<void(TLedIndicator *)> &Change)
{
    for (TSessionLight light : Lights)
        ChangeSessionLight(light, Change);
}

// ---- Other page operations ----

void TfraDockInfo::UpdateScreenInfo(const QString &CalNow, const QString &SkipCal)
{
    // The texts must be exactly "True"; "true" counts as not set. CalNow is tested first, so with
    // both set the label says that instruments always calibrate. With neither set it is emptied.
    if (CalNow == QLatin1String("True"))
        lbl_Info->setText(QStringLiteral("Instruments Will Always Calibrate"));
    else if (SkipCal == QLatin1String("True"))
        lbl_Info->setText(QStringLiteral("Instruments Will NOT Calibrate"));
    else
        lbl_Info->clear();
}

// Fits the controls to the parent's size, or to the page's own without a parent. For a parent of
// 658 x 562 the tabs get 527 in height, ConfigTab 640 x 490 and the log a width of 348. The status
// bar follows the page's own height instead: at 562 it sits at y 540.
void TfraDockInfo::FrameResize()
{
    const QWidget *p = parentWidget();
    const int W = p ? p->width() : width();
    const int H = p ? p->height() : height();
    // Resizing the visible page brings resizeEvent and with it this method again. The test ends
    // that: on the second pass the width already equals W.
    if (width() != W)
        resize(W, height());
    pgeDockInfo->setGeometry(0, 0, W, std::max(0, H - 35));
    // The lower limit of 0 matters for a small parent: at a width of 300 the log below would
    // otherwise get -10.
    ConfigTab->resize(std::max(0, W - 18), std::max(0, H - 72));
    gbSVStatus->resize(std::max(0, W - 18), gbSVStatus->height());
    memInProcess->resize(std::max(0, W - 310), memInProcess->height());
    stbAction->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

void TfraDockInfo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

void TfraDockInfo::DebugWindow1Click()
{
    if (!frmDebug)
        return;
    frmDebug->show();
    frmDebug->raise();
}

void TfraDockInfo::RunPageWork(const QString &Name, std::function<void()> Work)
{
    // The page is passed as the owner, the same key that Fibers::finish(this) uses in the
    // destructor to wait for this work.
    Fibers::run(this, Name, std::move(Work));
}

// The slot keeps Work and hands RunPageWork a fresh copy at each call, so a repeating timer can
// use it any number of times. Only the pointer of Name is kept, so pass a string literal or
// something that lives as long as the slot.
std::function<void()> TfraDockInfo::PageWorkSlot(const char *Name, std::function<void()> Work)
{
    return [this, Name, Work = std::move(Work)] { RunPageWork(QString::fromLatin1(Name), Work); };
}

// ---- Debug-line handlers ----

void TfraDockInfo::AddDebugWindowLine(const QString &Line)
{
    if (frmDebug)
        frmDebug->AddLine(Line);
}

namespace {
// A flooding dock sends pieces of many kilobytes: the debug line shows the start of each.
constexpr qsizetype kShownDataBytes = TfrmDebug::MaxTextChars / 2;

// Latin-1 turns each byte into one character, so the limit in bytes is also the limit in
// characters. Data of exactly that size is shown whole; 10 bytes more gives the first part and
// "... (10 more bytes)". The count is filled into the suffix alone, so percent signs in the data
// stay untouched.
QString DataText(const QByteArray &Data)
{
    if (Data.size() <= kShownDataBytes)
        return QString::fromLatin1(Data);
    return QString::fromLatin1(Data.left(kShownDataBytes)) +
           QStringLiteral("... (%1 more bytes)").arg(Data.size() - kShownDataBytes);
}

// The unit image carries the instrument's access PIN: its two bytes are shown as "**".
void MaskPinAt(QByteArray &Data, qsizetype ImageStart)
{
    // ImageStart is where the unit image begins within Data, and the PIN's place is counted from
    // there.
    const qsizetype at = ImageStart + SolvaneEE::Unit::AccessPin;
    // at + 1 is the last byte written, so this bound keeps both writes inside the array.
    if (ImageStart >= 0 && at + 1 < Data.size()) {
        Data[at] = '*';
        Data[at + 1] = '*';
    }
}

// Works on a copy, so the caller's bytes stay as they are. The command is "WAE" plus the area
// byte, 4 bytes in all, with the image right behind: found at 10, the image starts at 14. The
// search then goes on, as one piece may hold several writes.
QByteArray MaskSentPin(const QByteArray &Data)
{
    QByteArray shown = Data;
    const QByteArray write = QByteArrayLiteral("WAE") + char(SolvaneEE::AreaUnit);
    for (qsizetype at = shown.indexOf(write); at >= 0; at = shown.indexOf(write, at + 1))
        MaskPinAt(shown, at + write.size());
    return shown;
}

// The reply does not say which area it carries, so the caller has to tell whether the unit image
// was asked for. The image follows the first "ACK": with that at 0, it starts at 3.
QByteArray MaskReceivedPin(const QByteArray &Data, bool UnitImageAsked)
{
    QByteArray shown = Data;
    const qsizetype ack = shown.indexOf("ACK");
    if (UnitImageAsked && ack >= 0)
        MaskPinAt(shown, ack + 3);
    return shown;
}
} // namespace

// Returns early without a debug window, which saves formatting text that nobody would see. Passing
// both texts in one arg call fills the places in a single pass, so a "%2" among the received bytes
// is not replaced. A serial number of 0 is shown as "N/A".
void TfraDockInfo::QelLink1DebugReceive(QObject *, const QByteArray &Data)
{
    if (!frmDebug)
        return;
    const QString who = InstrSerialNumber ? FormatSerialNumber(InstrSerialNumber) : QStringLiteral("N/A");
    AddDebugWindowLine(LongTimeText() + QStringLiteral(": ") +
                       QStringLiteral("Solvane(%1) Data Received: %2")
                           .arg(who, DataText(MaskReceivedPin(Data, Solvane1->RequestArea == 0))));
}

void TfraDockInfo::QelLink1DebugSend(QObject *, const QByteArray &Data)
{
    if (!frmDebug)
        return;
    const QString who = InstrSerialNumber ? FormatSerialNumber(InstrSerialNumber) : QStringLiteral("N/A");
    AddDebugWindowLine(LongTimeText() + QStringLiteral(": ") +
                       QStringLiteral("Solvane(%1) Data Sent: %2").arg(who, DataText(MaskSentPin(Data))));
}

void TfraDockInfo::VantrelixDock1DebugRcvControlData(QObject *, const QByteArray &Data)
{
    if (!frmDebug)
        return;
    const QString who = DockSerialNumber ? FormatFiveDigits(int(DockSerialNumber)) : QStringLiteral("N/A");
    AddDebugWindowLine(LongTimeText() + QStringLiteral(": ") +
                       QStringLiteral("Dock(%1) Received Data: %2").arg(who, DataText(Data)));
}

void TfraDockInfo::VantrelixDock1DebugSndControlData(QObject *, const QByteArray &Data)
{
    if (!frmDebug)
        return;
    const QString who = DockSerialNumber ? FormatFiveDigits(int(DockSerialNumber)) : QStringLiteral("N/A");
    AddDebugWindowLine(LongTimeText() + QStringLiteral(": ") +
                       QStringLiteral("Dock(%1) Sent Data: %2").arg(who, DataText(Data)));
}

void TfraDockInfo::USBDevice1PipeError(QObject *, int, int Error)
{
    // No check for the window is needed here, because AddDebugWindowLine makes it.
    AddDebugWindowLine(QStringLiteral("USB Device Error: %1").arg(Error));
}

// More than a debug display: data on a pipe shows that the dock is there, so this sets the
// DockConnected flag that the main window reads. Leaving this callback unbound would lose that as
// well as the panel text.
void TfraDockInfo::USBDevice1DebugOnPipeData(QObject *, int Pipe, int Count)
{
    SetStatusPanel(2, (IsNetworkDock ? QStringLiteral("Data on Ethernet CH %1 Bytes=%2")
                                     : QStringLiteral("Data on USB CH %1 Bytes=%2"))
                          .arg(Pipe)
                          .arg(Count));
    DockConnected = true;
}

// Goes to the log widget directly and not through DisplayToMemo, so the line gets no time in front
// and does not count as activity. LogError writes it to the file only with enhanced debugging on.
void TfraDockInfo::VantrelixDock1DebugMessage(QObject *, const QString &Msg)
{
    LogError(Msg);
    memInProcess->appendPlainText(Msg);
}
