// Closing the main window with pages on simulated docks (one on USB, one WIZNET): the review offer,
// the exit question while a page works, the shut-down commands, the delayed close, and errors.
#include "Clock.h"
#include "Dialogs.h"
#include "Fibers.h"
#include "DockSimulator.h"
#include "Global.h"
#include "Main.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixApplication.h"
#include "VantrelixDock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCloseEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const char *const kNetworkAddress = "127.0.19.2";

class ShutDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = std::make_unique<TDockSimulator>();
        net = std::make_unique<TDockSimulator>();
        ASSERT_TRUE(usb->StartUsb("VantrelixDock0"));
        bool listening = false;
        waitUntil([&] { return listening = net->StartWiznet(QHostAddress(QString::fromLatin1(kNetworkAddress))); }, 60000);
        ASSERT_TRUE(listening);

        main = std::make_unique<TfrmMain>();
        main->ProgramFolder = folder.filePath("program");
        QDir().mkpath(main->ProgramFolder);
        GlobalVars = new TGlobalVars(main.get());
        GlobalVars->Options.FormatSettings = QLocale::c();
        ShutdownConfirmed = false;
        pLiveDockTotal = 2;
        pListenDockTotal = 0;
        for (int i = 0; i < 2; ++i)
            main->CreateOneDockFrame("LIVE");
        ASSERT_EQ(DockFrameCount, 2);

        TfraDockInfo *net = VXDockFrames[1];
        net->VantrelixDock1->SetUSBDevice(nullptr);
        net->VantrelixDock1->SetDock_Comm_Mode(TDockMode::WIZNET);
        net->VantrelixDock1->SetEthernetAddress(QString::fromLatin1(kNetworkAddress));
        net->IsNetworkDock = true;
        net->NetworkLinkState = 0;
        for (int i = 0; i < 2; ++i) {
            TfraDockInfo *page = VXDockFrames[size_t(i)];
            page->VantrelixDock1->EnableDock(true);
            if (i == 0)
                page->USBDevice1->Halted = false;
            ASSERT_TRUE(page->VantrelixDock1->IsEnabled()) << i;
            page->DockConnected = true;
            page->CanShutDown = true;
            page->DockShutDown = false;
            main->pgVantrelixDocks->setTabEnabled(i, true);
            main->pgVantrelixDocks->setTabVisible(i, true);
        }
        ASSERT_TRUE(waitUntil([this] { return usb->PcConnected() && this->net->PcConnected(); }));
        main->show();
    }

    void TearDown() override
    {
        main.reset();
        for (auto *sim : {usb.get(), net.get()}) {
            if (sim) {
                EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            }
        }
        usb.reset();
        net.reset();
        pLiveDockTotal = 0;
        pListenDockTotal = 0;
        ShutdownConfirmed = false;
    }

    static QList<QByteArray> ShutdownCommands(const TDockSimulator &sim)
    {
        QList<QByteArray> result;
        for (const QByteArray &c : sim.CommandLog)
            if (c.startsWith("PSS") || c.startsWith("MST"))
                result << c;
        return result;
    }

    static QList<QByteArray> Expected() { return {QByteArray("PSS\0\0", 5), QByteArray("MST")}; }

    TDockSimulator &sim(int i) { return i == 0 ? *usb : *net; }

    QTemporaryDir folder;
    ScopedEnv usbRoot{"VANTRELIX_USB_ROOT", folder.filePath("usb").toLocal8Bit()};
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> usb, net;
    std::unique_ptr<TfrmMain> main;
};

TEST_F(ShutDown, IdleDocksGetPumpOffAndStandAloneThenTheirLinksClose)
{
    main->close();
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(DockFrameCount, 0);
    EXPECT_EQ(GlobalVars, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ShutdownCommands(sim(i)), Expected()) << i;
        EXPECT_TRUE(waitUntil([&] { return !sim(i).PcConnected(); })) << i;
    }
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(ShutDown, NetworkDockWithItsLinkDownGetsNothing)
{
    VXDockFrames[1]->NetworkLinkState = 1;
    TfraDockInfo *page = VXDockFrames[1];
    bool marked = false;
    // The page is freed by the close; its mark is read on the way.
    QObject::connect(page, &QObject::destroyed, [&] { marked = true; });
    main->close();
    EXPECT_TRUE(main->Terminated);
    EXPECT_TRUE(marked);
    EXPECT_EQ(ShutdownCommands(*usb), Expected());
    EXPECT_TRUE(ShutdownCommands(*net).isEmpty());
}

TEST_F(ShutDown, FailedPageGetsNothingAndDoesNotDelay)
{
    VXDockFrames[0]->DockShutDown = true; // as the dock loading leaves a page that failed
    main->close();
    EXPECT_TRUE(main->Terminated);
    EXPECT_TRUE(ShutdownCommands(*usb).isEmpty());
    EXPECT_EQ(ShutdownCommands(*net), Expected());
}

TEST_F(ShutDown, BusyPageAsksFirstNoSendsNothingYesClosesAfterItIdles)
{
    VXDockFrames[0]->CanShutDown = false;
    dialogs.answer(DialogResult::No);
    main->close();
    EXPECT_FALSE(main->Terminated);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->CloseInProgress);
    EXPECT_EQ(dialogs.texts(), QStringList{"Testing is Inprogress.  Are you sure you want to exit?"});
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ShutdownCommands(sim(i)).isEmpty()) << i;
        EXPECT_FALSE(VXDockFrames[size_t(i)]->DockShutDown) << i;
        EXPECT_TRUE(VXDockFrames[size_t(i)]->VantrelixDock1->IsEnabled()) << i;
    }

    // A later Exit asks again; Yes shuts the idle dock down and waits for the busy one.
    dialogs.clear();
    dialogs.answer(DialogResult::Yes);
    main->close();
    EXPECT_EQ(dialogs.texts(), QStringList{"Testing is Inprogress.  Are you sure you want to exit?"});
    EXPECT_TRUE(ShutdownConfirmed);
    EXPECT_FALSE(main->Terminated);
    EXPECT_EQ(main->StatusPanelText(0), "SHUTDOWN DELAYED: All Processes Must Be Completed...");
    EXPECT_TRUE(main->tmrShutdown->isActive());
    EXPECT_TRUE(ShutdownCommands(*usb).isEmpty());
    EXPECT_EQ(ShutdownCommands(*net), Expected());

    // Still busy after several ticks: the text blinks, nothing closes.
    const bool red = main->StatusBarRed;
    EXPECT_TRUE(waitUntil([&] { return main->StatusBarRed != red; }, 10000));
    EXPECT_FALSE(main->Terminated);

    QElapsedTimer idle;
    VXDockFrames[0]->CanShutDown = true;
    idle.start();
    EXPECT_TRUE(waitUntil([&] { return main->Terminated; }, 10000));
    // One tick of the 2 s timer on the test clock, not more.
    EXPECT_LE(idle.elapsed(), Clock::ms(2000) * 10 + 2000);
    EXPECT_EQ(ShutdownCommands(*usb), Expected());
    EXPECT_EQ(ShutdownCommands(*net), Expected()) << "no second shut-down for a dock already shut down";
    EXPECT_EQ(dialogs.messages().size(), 1u) << "no second question";
}

// The commands a dock saw, by name (the first three letters).
QList<QByteArray> CommandNames(const TDockSimulator &sim)
{
    QList<QByteArray> names;
    for (const QByteArray &c : sim.CommandLog)
        names << c.left(3);
    return names;
}

// A close asked for just as a page's database job ended: the page is idle, and the clearing of its
// test's record in the dock is armed but has not run. The record leaves the dock before the close
// ends; else the next start would store it again over the test's rows.
class CloseAsADockingEnds : public ShutDown, public ::testing::WithParamInterface<int> {};

TEST_P(CloseAsADockingEnds, WaitsForTheTestsRecordToBeCleared)
{
    const int i = GetParam();
    TfraDockInfo *page = VXDockFrames[size_t(i)];
    sim(i).AddRecord(sim(i).MakeRecord(12345));
    // The database job's end: the record's clearing armed, the page idle again.
    page->ClearRecordAfterTest({true, true});
    page->CanShutDown = true;
    dialogs.answer(DialogResult::Yes);
    main->close();
    ASSERT_TRUE(waitUntil([&] { return main->Terminated; }, 30000)) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(sim(i).StoredRecordCount(), 0);
    const QList<QByteArray> names = CommandNames(sim(i));
    EXPECT_EQ(names.mid(names.indexOf("CLT")), (QList<QByteArray>{"CLT", "REE", "PSS", "MST"}))
        << QByteArrayList(names).join(' ').toStdString();
    for (int dock = 0; dock < 2; ++dock)
        EXPECT_EQ(ShutdownCommands(sim(dock)), Expected()) << dock;
}

INSTANTIATE_TEST_SUITE_P(Docks, CloseAsADockingEnds, ::testing::Values(0, 1),
                         [](const auto &info) { return std::string(info.param == 0 ? "USB" : "WIZNET"); });

// A close while a page's database job still runs, after the instrument's going has marked the page
// idle (on a network dock it may come before the job ends): the close asks, waits for the job, and
// the test's record leaves the dock before the shut-down commands.
class CloseWhileTheDatabaseJobRuns : public ShutDown, public ::testing::WithParamInterface<int> {};

TEST_P(CloseWhileTheDatabaseJobRuns, AsksAndWaitsForTheJobAndTheRecordsClearing)
{
    const int i = GetParam();
    TfraDockInfo *page = VXDockFrames[size_t(i)];
    sim(i).AddRecord(sim(i).MakeRecord(12345));
    auto running = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto releaseAtEnd = qScopeGuard([release] { release->store(true); }); // a failed check holds no worker
    page->CanShutDown = false;
    // The job's shape: rows written in the worker, the record's clearing armed by its completion.
    page->WorkerThread->ArmChannel2Job(
        [running, release](QObject *) {
            running->store(true);
            QElapsedTimer held;
            held.start();
            while (!release->load() && held.elapsed() < 120000)
                QThread::msleep(1);
        },
        [page](QObject *) {
            page->WorkerThread->Channel2Enabled = false;
            page->WorkerThread->Channel2Execute = nullptr;
            page->ClearRecordAfterTest({true, true});
            page->CanShutDown = true;
        });
    ASSERT_TRUE(waitUntil([&] { return running->load(); }, 30000));
    page->Testing_InstrumentDisconnected();
    ASSERT_TRUE(page->CanShutDown);

    dialogs.answer(DialogResult::Yes);
    main->close();
    EXPECT_EQ(dialogs.texts(), QStringList{"Testing is Inprogress.  Are you sure you want to exit?"});
    EXPECT_FALSE(main->Terminated);
    EXPECT_TRUE(ShutdownCommands(sim(i)).isEmpty()) << "shut down while its database job ran";
    EXPECT_EQ(ShutdownCommands(sim(1 - i)), Expected());

    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return main->Terminated; }, 60000));
    EXPECT_EQ(sim(i).StoredRecordCount(), 0);
    const QList<QByteArray> names = CommandNames(sim(i));
    ASSERT_TRUE(names.contains("CLT")) << QByteArrayList(names).join(' ').toStdString();
    EXPECT_EQ(names.mid(names.indexOf("CLT")), (QList<QByteArray>{"CLT", "REE", "PSS", "MST"}))
        << QByteArrayList(names).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Docks, CloseWhileTheDatabaseJobRuns, ::testing::Values(0, 1),
                         [](const auto &info) { return std::string(info.param == 0 ? "USB" : "WIZNET"); });

// A delayed close whose tick comes while a command of a page's work is out: the shut-down commands
// wait for the work instead of being refused, and the dock ends in stand-alone mode.
struct HeldCommand {
    const char *name;
    int dock;
    const char *command; // the dock holds its reply past several ticks
    void (*start)(TfraDockInfo *page, TDockSimulator &sim);
};

void StartRecordClearing(TfraDockInfo *page, TDockSimulator &sim)
{
    sim.AddRecord(sim.MakeRecord(12345));
    page->ClearRecordAfterTest({true, true});
    page->CanShutDown = true;
}

// An idle page whose own work (as a network verification does) has a command out.
void StartOtherWork(TfraDockInfo *page, TDockSimulator &)
{
    page->CanShutDown = true;
    Fibers::run(page, "configuration read", [page] { page->VantrelixDock1->GetConfiguration(); });
}

void PrintTo(const HeldCommand &row, std::ostream *os) { *os << row.name; }

class DelayedCloseTick : public ShutDown, public ::testing::WithParamInterface<HeldCommand> {};

TEST_P(DelayedCloseTick, ShutDownCommandsWaitForACommandThatIsOut)
{
    const HeldCommand &row = GetParam();
    TfraDockInfo *page = VXDockFrames[size_t(row.dock)];
    TDockSimulator &dock = sim(row.dock);
    page->CanShutDown = false;
    dialogs.answer(DialogResult::Yes);
    main->close();
    ASSERT_FALSE(main->Terminated);
    ASSERT_TRUE(main->tmrShutdown->isActive());
    dock.CommandLog.clear();

    // Held for five ticks of the shut-down timer.
    dock.ScriptDelay(row.command, 5 * 2000);
    row.start(page, dock);
    ASSERT_TRUE(waitUntil([&] { return CommandNames(dock).contains(row.command); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return main->Terminated; }, 60000));
    const QList<QByteArray> names = CommandNames(dock);
    EXPECT_EQ(ShutdownCommands(dock), Expected()) << QByteArrayList(names).join(' ').toStdString();
    EXPECT_LT(names.indexOf(row.command), names.indexOf("PSS")) << QByteArrayList(names).join(' ').toStdString();
    EXPECT_EQ(dock.StoredRecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, DelayedCloseTick,
                         ::testing::Values(HeldCommand{"UsbRecordClearing", 0, "CLT", StartRecordClearing},
                                           HeldCommand{"WiznetRecordClearing", 1, "CLT", StartRecordClearing},
                                           HeldCommand{"WiznetOtherWork", 1, "REE", StartOtherWork}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ShutDown, UnsavedConfigurationOffersAReview)
{
    VXDockFrames[1]->UnsavedConfig = true;
    VXDockFrames[1]->DockSerialNumber = 42;
    main->pgVantrelixDocks->setCurrentIndex(0);
    dialogs.answer(DialogResult::Yes);
    main->close();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.texts()[0], "Changes have been made to Dock 00042!  Do you want to review your changes before closing?");
    EXPECT_EQ(main->pgVantrelixDocks->currentIndex(), 1);
    EXPECT_FALSE(main->Terminated);
    EXPECT_FALSE(main->CloseInProgress);
    EXPECT_TRUE(ShutdownCommands(*net).isEmpty());

    dialogs.clear();
    dialogs.answer(DialogResult::No);
    main->close();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(ShutdownCommands(*net), Expected());
}

TEST_F(ShutDown, TimerErrorIsLoggedShownAndTheProgramStillCloses)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(14, 5, 33));
    Clock::setNow([when] { return when; });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] { throw EVantrelixError("Timer went wrong"); });
    // The application hands every event through the guard; here the timer's event is handed by hand.
    timer.start(0);
    QTimerEvent tick(timer.timerId());
    GuardedNotify([&] { return QCoreApplication::instance()->QCoreApplication::notify(&timer, &tick); });
    Clock::setNow({});

    const QString log = main->ProgramFolder + "/VTX_Error_Log2026-03-07_14-05.log";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    const QStringList expected = {"An error (non-fatal) has occurred in the program and must be closed!",
                                  "",
                                  "Here are some details about the error:",
                                  "",
                                  "Timer went wrong",
                                  "",
                                  "Error log: " + log,
                                  ""};
    EXPECT_EQ(lines, expected);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    EXPECT_EQ(dialogs.texts()[0], QStringList(expected.mid(0, 7)).join("\r\n"));
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(ShutdownCommands(*usb), Expected());
}

TEST_F(ShutDown, CloseEndedByAnErrorCanStillClose)
{
    VXDockFrames[1]->UnsavedConfig = true;
    int asked = 0;
    Dialogs::setResponder([&](const DialogMessage &m) {
        if (m.buttons == DialogButtons::YesNo && asked++ == 0)
            throw std::runtime_error("box failed");
        return m.buttons == DialogButtons::YesNo ? DialogResult::No : DialogResult::Ok;
    });
    main->close();
    EXPECT_TRUE(waitUntil([&] { return main->Terminated; }));
    Dialogs::setResponder({});
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(main->CloseInProgress);
    EXPECT_TRUE(main->Terminated);
    EXPECT_TRUE(QDir(main->ProgramFolder).entryList({"VTX_Error_Log*.log"}).size() == 1);
}

} // namespace

namespace {

TEST_F(ShutDown, DisabledWindowIgnoresTheWindowSystemsCloseButNotExit)
{
    main->setEnabled(false);
    ASSERT_TRUE(main->windowHandle());
    // The close box: the window system's close request reaches the native window.
    QCloseEvent request;
    QCoreApplication::sendEvent(main->windowHandle(), &request);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->Terminated);
    EXPECT_TRUE(ShutdownCommands(*usb).isEmpty());

    // The program's own close (a failed start-up, Escape) still runs.
    main->close();
    EXPECT_TRUE(main->Terminated);
}

} // namespace

namespace {

TEST_F(ShutDown, ListeningPageIsWaitedForAndGoesBeforeTheSettings)
{
    pListenDockTotal = 1;
    main->CreateOneDockFrame("LISTENING");
    ASSERT_EQ(DockFrameCount, 2);
    TfraDockInfo *listening = VXDockFrames[2];
    listening->CanShutDown = false;
    bool settingsAtDestruction = false;
    QObject::connect(listening, &QObject::destroyed, [&] { settingsAtDestruction = GlobalVars != nullptr; });

    dialogs.answer(DialogResult::Yes);
    main->close();
    EXPECT_EQ(dialogs.texts(), QStringList{"Testing is Inprogress.  Are you sure you want to exit?"});
    EXPECT_FALSE(main->Terminated);

    listening->CanShutDown = true;
    EXPECT_TRUE(waitUntil([&] { return main->Terminated; }, 10000));
    EXPECT_TRUE(settingsAtDestruction);
    EXPECT_EQ(GlobalVars, nullptr);
}

} // namespace
