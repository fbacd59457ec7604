/*
 * Builds the program's main window and handles its menu, resize and close events. The constructor
 * makes the widgets, then the menus, then the device and timer objects, and last publishes itself
 * through frmMain. The page vectors and counters defined here are shared with the dock loading,
 * which sizes and reads them, and the destructor empties the vectors again. Gated commands first
 * ask the login gate and then run a replaceable callback. Closing, whether by the user or by code,
 * passes through closeEvent, where FormClose decides whether the window may go.
 */
#include "Main.h"

#include "ProgramEnd.h"

#include "DBLogin.h"

#include "AboutVantrelix.h"
#include "Clock.h"
#include "DockStatus.h"
#include "EmailSetup.h"
#include "EthernetSetup.h"
#include "GlobalOptions.h"
#include "MyINIFile.h"
#include "Ping.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"
#include "VelCryptor.h"
#include "WaitCursor.h"
#include "frmGlobal.h"
#include "frmNetworkDock.h"
#include "frmStartUp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The three vectors run in parallel: one index names a page, its summary frame and its tab sheet.
// A slot may be null while its page has not been created, so test an entry before using it.
std::vector<TfraDockInfo *> VXDockFrames;
std::vector<TfraDockStatus *> DockStatusFrames;
std::vector<QWidget *> DockTabSheets;
int DockFrameCount = 0;
int pLiveDockTotal = 0;
int pListenDockTotal = 0;
int DockStartedCount = 0;
int DockFailedCount = 0;
TPingResult gPingResult = AWAITING_PING_RETURN;
bool DocksLoading = false;
bool LaunchAdminProgram = false;
bool ShutdownConfirmed = false;
TfrmMain *frmMain = nullptr;

namespace {

// The starting size of the client area. BuildForm adds 22 pixels of height to it for the whole
// window, which gives 965 by 640.
constexpr int kClientWidth = 965;
constexpr int kClientHeight = 618;

// The menu owns the action it returns. The object name lets the action be found by name at run
// time, and an action made with enabled false stays inert until other code enables it.
QAction *makeAction(QMenu *menu, const char *name, const QString &caption, bool enabled = true)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    return action;
}

// The timer is returned stopped and repeating. The caller connects it, makes it single shot if
// wanted, and something else must start it.
QTimer *makeTimer(QObject *owner, const char *name, int intervalMs)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

// The three Build calls must come before anything that reaches a widget or component, because most
// of those pointers have no value until then. frmMain is set near the end, so code that runs
// earlier in the construction does not find this window through it.
TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent), ProgramFolder(QCoreApplication::applicationDirPath())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("load"));
    BuildForm();
    BuildMenus();
    BuildComponents();
    frmDBLogin = new TfrmDBLogin(this);
    // This hook and the ProgramEnd handler both capture this window, so the destructor has to
    // clear them before the window is gone.
    ShowLoginDialog = [this] { frmDBLogin->ShowModal(); };
    new TfrmEthernetSetup(this);
    new TfrmEmailSetup(this);
    frmOptions1 = new TfrmOptions1(this);
    frmOptions1->OnSaveOptions = [this] { SaveRegistryDefaults(); };
    OnOptionsAllowed = [this] {
        // A session folder that is gone falls back to the program's own data folder.
        frmOptions1->DefaultDataFolder = QDir(ProgramFolder).filePath(QStringLiteral("SolvaneData"));
        frmOptions1->show();
        frmOptions1->raise();
        frmOptions1->activateWindow();
    };
    frmMain = this;
    // A page's dock firmware check that must stop the program ends it here.
    ProgramEnd::SetHandler([this] { Terminate(); });
}

// Clears the outside hooks first, so that nothing calls back into a half-destroyed window, then
// the pages, then the settings object, and last the cursor and the global pointer.
TfrmMain::~TfrmMain()
{
    ShowLoginDialog = nullptr;
    ProgramEnd::SetHandler({});
    // The pages read the settings object until they are gone, so they go before it.
    while (DockFrameCount > 0)
        DestroyOneDockFrame();
    DestroyListeningDockFrame();
    // Slots that were never filled are null here, and deleting null does nothing.
    for (TfraDockInfo *page : VXDockFrames)
        delete page; // pages left by an interrupted loading
    VXDockFrames.clear();
    DockStatusFrames.clear();
    DockTabSheets.clear();
    // The settings object is deleted here only when this window is its parent; one owned elsewhere
    // is left to its owner.
    if (GlobalVars && GlobalVars->parent() == this)
        delete GlobalVars;
    FormDestroy();
    SetHourglass(false);
    // The test keeps the pointer of another main window intact if one has replaced this one.
    if (frmMain == this)
        frmMain = nullptr;
}

// The client widgets get fixed positions and no layout, so FormResize has to place them again
// whenever the window changes size.
void TfrmMain::BuildForm()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    setCentralWidget(central);

    DockStatusBox = new QScrollArea(central);
    DockStatusBox->setObjectName(QStringLiteral("DockStatusBox"));
    DockStatusBox->setFrameShape(QFrame::NoFrame);
    DockStatusBox->setWidgetResizable(true);
    DockStatusBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DockStatusColumn = new QWidget;
    DockStatusColumn->setObjectName(QStringLiteral("DockStatusColumn"));
    auto *column = new QVBoxLayout(DockStatusColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The stretch takes up the spare height, so frames placed before it stay together at the top
    // of the column.
    column->addStretch(1);
    DockStatusBox->setWidget(DockStatusColumn);
    // A whole summary frame fits beside the scroll bar that more docks than the column holds bring.
    const int columnWidth = TfraDockStatus::FrameWidth +
                            DockStatusBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DockStatusBox);
    DockStatusBox->setGeometry(4, 4, columnWidth, 337);

    pgVantrelixDocks = new QTabWidget(central);
    pgVantrelixDocks->setObjectName(QStringLiteral("pgVantrelixDocks"));
    pgVantrelixDocks->setGeometry(columnWidth + 10, 4, kClientWidth - columnWidth - 20, 560);

    imgVantrelix = new QLabel(pgVantrelixDocks);
    imgVantrelix->setObjectName(QStringLiteral("imgVantrelix"));
    imgVantrelix->setAlignment(Qt::AlignCenter);
    imgVantrelix->setPixmap(ProductPicture(QSize(420, 360)));
    imgVantrelix->setVisible(false);
    // The picture fills the page control while it is empty; it must never lie over a dock page.
    connect(pgVantrelixDocks, &QTabWidget::currentChanged, imgVantrelix, [this](int index) {
        // Qt reports index -1 when the last tab goes, so the picture is hidden only for a real
        // page. Nothing in this handler shows it again.
        if (index >= 0)
            imgVantrelix->hide();
    });

    stbAction = new QStatusBar(this);
    stbAction->setObjectName(QStringLiteral("stbAction"));
    stbAction->setSizeGripEnabled(false);
    const int widths[2] = {500, 50};
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(stbAction);
        panel->setObjectName(QStringLiteral("stbActionPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        // The second panel has stretch 1 and takes the remaining width, while the first keeps the
        // size its text and its 500 pixel minimum need.
        stbAction->addWidget(panel, i == 1 ? 1 : 0);
        stbActionPanels[size_t(i)] = panel;
    }
    setStatusBar(stbAction);

    resize(kClientWidth, kClientHeight + 22);
    // The minimum height is 624, which is 16 pixels below the starting height of 640.
    setMinimumSize(965, 664 - 40);
}

void TfrmMain::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QSLaunch = makeAction(file, "QSLaunch", QStringLiteral("Launch Quellstore..."), false);
    PrintSetup1 = makeAction(file, "PrintSetup1", QStringLiteral("P&rint Setup..."), false);
    file->addSeparator();
    Exit1 = makeAction(file, "Exit1", QStringLiteral("E&xit"));

    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    mnuNetworkDockSetup1 = makeAction(tools, "mnuNetworkDockSetup1", QStringLiteral("&Network Dock Setup..."));
    Options1 = makeAction(tools, "Options1", QStringLiteral("&Options..."));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    Contents1 = makeAction(help, "Contents1", QStringLiteral("&Contents"), false);
    SearchforHelpOn1 = makeAction(help, "SearchforHelpOn1", QStringLiteral("&Search for Help On..."), false);
    HowtoUseHelp1 = makeAction(help, "HowtoUseHelp1", QStringLiteral("&How to Use Help"), false);
    CheckForUpdate1 = makeAction(help, "CheckForUpdate1", QStringLiteral("Check for Updates..."));
    help->addSeparator();
    About1 = makeAction(help, "About1", QStringLiteral("&About..."));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Starts disabled, and Qt does not fire the shortcut of a disabled action, so F12 has no
    // effect until other code enables it.
    CloseNow1 = makeAction(PopupMenu1, "CloseNow1", QStringLiteral("Close Now"), false);
    CloseNow1->setShortcut(QKeySequence(Qt::Key_F12));
    CloseNow1->setShortcutContext(Qt::ApplicationShortcut);
    addAction(CloseNow1); // the shortcut works while the menu is closed
    Exit2 = makeAction(PopupMenu1, "Exit2", QStringLiteral("Exit"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(mapToGlobal(at)); });

    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(QSLaunch, &QAction::triggered, this, [this] { QSLaunchClick(); });
    connect(PrintSetup1, &QAction::triggered, this, [this] { PrintSetup1Click(); });
    connect(CheckForUpdate1, &QAction::triggered, this, [this] { CheckForUpdate1Click(); });
    connect(Options1, &QAction::triggered, this, [this] { Options1Click(); });
    connect(mnuNetworkDockSetup1, &QAction::triggered, this, [this] { mnuNetworkDockSetup1Click(); });
    connect(CloseNow1, &QAction::triggered, this, [this] { CloseNow1Click(); });
}

void TfrmMain::BuildComponents()
{
    USBDevice1 = new TUSBDevice(this);
    USBDevice1->setObjectName(QStringLiteral("USBDevice1"));
    USBDevice1->setReceiveBufferSize(szAuto);
    USBDevice1->setDeviceType(tpVantrelix);

    VantrelixDock1 = new TVantrelixDock(this);
    VantrelixDock1->setObjectName(QStringLiteral("VantrelixDock1"));
    VantrelixDock1->SetCommandTimeOut(3000);

    INIConfig = new TMyINISetupFile(this);
    INIConfig->setObjectName(QStringLiteral("INIConfig"));
    VelCryptor1 = new TVelCryptor(this);
    VelCryptor1->setObjectName(QStringLiteral("VelCryptor1"));

    // This timer repeats until it is stopped, unlike tmrFormUpload, which fires once for each
    // start. Neither is started here.
    tmrShutdown = makeTimer(this, "tmrShutdown", Clock::ms(2000));
    connect(tmrShutdown, &QTimer::timeout, this, &TfrmMain::tmrShutdownTimer);
    tmrFormUpload = makeTimer(this, "tmrFormUpload", Clock::ms(500));
    tmrFormUpload->setSingleShot(true);
    connect(tmrFormUpload, &QTimer::timeout, this, &TfrmMain::tmrFormUploadTimer);
}

// An index outside the two panels is ignored. The size is converted to int so that a negative
// index is compared as a signed number.
void TfrmMain::SetStatusPanel(int Index, const QString &Text)
{
    if (Index >= 0 && Index < int(stbActionPanels.size()))
        stbActionPanels[size_t(Index)]->setText(Text);
}

QString TfrmMain::StatusPanelText(int Index) const
{
    return Index >= 0 && Index < int(stbActionPanels.size()) ? stbActionPanels[size_t(Index)]->text() : QString();
}

void TfrmMain::SetHourglass(bool On)
{
    // Equal states return at once, so repeated calls with true hold a single cursor object and one
    // call with false releases it. The dock loading relies on this when it asks for the hourglass
    // again for each dock.
    if (On == (m_hourglass != nullptr))
        return;
    if (On)
        m_hourglass = std::make_unique<TWaitCursor>();
    else
        m_hourglass.reset();
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmMain::FormResize()
{
    // The page control fills the client area beside the summary column; the column is as tall as
    // the page control when more than five docks are defined, else 337 pixels.
    const int available = centralWidget()->height() - 8;
    // The pages start 10 pixels right of the column's width, so taking off 20 leaves a margin of
    // 10 at the right edge. With a central height of 618 the available height is 610.
    pgVantrelixDocks->resize(width() - DockStatusBox->width() - 20, available);
    const int docks = pLiveDockTotal + pListenDockTotal;
    DockStatusBox->resize(DockStatusBox->width(), docks > 5 ? available : 337);
    imgVantrelix->setGeometry(pgVantrelixDocks->rect());
}

// ---- Menu commands ----

QString TfrmMain::RegistryValue(const QString &Key, const QString &Name)
{
    QString value;
    // The result of the read is not looked at: value starts empty and is returned as the call
    // leaves it.
    ReadRegistryString(Key, Name, value);
    return value;
}

// Trimming makes a setting of blanks count as empty, so CheckForUpdate1Click then opens nothing.
QString TfrmMain::DownloadAddress() { return RegistryValue(RegistryKeys::Program(), QStringLiteral("DownloadAddress")).trimmed(); }

void TfrmMain::About1Click()
{
    if (AboutBox) {
        AboutBox->show();
        AboutBox->raise();
    }
}

// Goes through closeEvent like the title bar button, but a close made by code is not spontaneous,
// so it is not turned away while the window is disabled.
void TfrmMain::Exit1Click() { close(); }

void TfrmMain::QSLaunchClick()
{
    RunExternalProgram(QStringLiteral("QuellstorePro.exe"), CurrentOptions().QSProLocation, QString());
}

void TfrmMain::PrintSetup1Click()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.exec();
}

void TfrmMain::CheckForUpdate1Click()
{
    const QString address = DownloadAddress();
    // fromUserInput also accepts an address without a scheme, so the setting may hold a bare host
    // name.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

// The options dialog and the network dock list come with the login; until then nothing opens.
void TfrmMain::Options1Click()
{
    if (!LoginGateAllows({UL_TECHNICIAN, UL_ADMINISTRATIVE, UL_SERVICE}, GateTexts::OptionsRefused()))
        return;
    // The constructor sets this callback to show the options dialog modeless, so the command
    // returns while the dialog is still open.
    if (OnOptionsAllowed)
        OnOptionsAllowed();
}

void TfrmMain::mnuNetworkDockSetup1Click()
{
    if (!LoginGateAllows({UL_ADMINISTRATIVE, UL_SERVICE}, GateTexts::OptionsRefused()))
        return;
    // A callback, when set, takes the place of the dialog. Without one the dialog runs modally, so
    // the status bar colour is restored only after it has closed.
    if (OnNetworkDockSetupAllowed)
        OnNetworkDockSetupAllowed();
    else if (NetworkDockForm)
        LocalDebugString(QStringLiteral("Network dock setup result %1").arg(NetworkDockForm->exec()));
    RestoreStatusBarColour();
}

void TfrmMain::RestoreStatusBarColour()
{
    QPalette palette = stbAction->palette();
    // Only the background role of the current palette is changed, so its other colours are kept.
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    stbAction->setPalette(palette);
    StatusBarRed = false;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // While disabled (start-up, dock loading) the window system's close requests are ignored.
    if (!isEnabled() && event->spontaneous()) {
        event->ignore();
        return;
    }
    // Starts as true, so the window closes unless FormClose sets it to false.
    bool action = true;
    FormClose(action);
    if (action)
        event->accept();
    else
        event->ignore();
}
