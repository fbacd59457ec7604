// Dock loading in the main window against simulated docks and networkdocks rows: page order, dock
// numbers, what each page shows, the failure messages, Escape, the summary column and the calls the
// window routes to its pages.
#include "DockImageFiles.h"
#include "Clock.h"
#include "Dialogs.h"
#include "DockConfigTab.h"
#include "DockSimulator.h"
#include "DockStatus.h"
#include "Global.h"
#include "LedIndicator.h"
#include "Main.h"
#include "Ping.h"
#include "PageDatabaseScope.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

// Runs the main window's whole dock load against docks simulated on loopback addresses and in a
// temporary USB folder, with the rows of a test database naming the network docks. A test first
// starts its simulators and adds its rows, then calls MakeWindow, then LoadAllDocks, because the
// load works from what is there at that moment. Results are read from the window, from the
// scripted dialogs, and from global lists and counters such as VXDockFrames and DockFailedCount.
// Those globals outlive a window, so they are cleared on both sides of each test. A few tests skip
// the load and call the window's page or database methods directly.
class DockLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<PageDatabaseScope>();
        ASSERT_TRUE(db->ok());
        ResetUnitState();
    }

    void TearDown() override
    {
        // The window goes first, while the simulators and the database it talks to still exist.
        // Only then are the simulators' errors read, so that anything the closing window sent them
        // is covered too.
        main.reset();
        for (auto &sim : sims) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
        }
        sims.clear();
        ResetUnitState();
        db.reset();
    }

    static void ResetUnitState()
    {
        // The lists hold plain pointers to pages and frames. In TearDown they are emptied after
        // the window is gone, so that the next test does not start with pointers or counts from
        // this one.
        VXDockFrames.clear();
        DockStatusFrames.clear();
        DockTabSheets.clear();
        DockFrameCount = pLiveDockTotal = pListenDockTotal = DockStartedCount = DockFailedCount = 0;
        ShutdownConfirmed = false;
    }

    void AddRow(const QString &ip, const QString &type, const QString &mode = QStringLiteral("Live"))
    {
        // A failed ASSERT here leaves only this helper, and the calling test runs on without the
        // row.
        ASSERT_TRUE(db->AddNetworkDock(ip, type, mode)) << db->db->lastError().toStdString();
    }

    // Starts one simulated dock and keeps it in sims. The returned pointer is borrowed and stays
    // valid until TearDown clears that list. The place is a device name for USB and an IP address
    // for the two network modes.
    TDockSimulator *AddDock(TDockMode mode, const QString &where, quint32 serial, const QByteArray &alias)
    {
        auto sim = std::make_unique<TDockSimulator>();
        sim->SetSerialNumber(serial);
        sim->SetAlias(alias);
        bool listening = false;
        // Starting is tried again until it succeeds or the wait runs out, and the last result is
        // carried out in listening. The check below has to be an EXPECT, since an ASSERT cannot be
        // used in a function that returns a value.
        waitUntil([&] {
            listening = mode == TDockMode::USB      ? sim->StartUsb(where)
                        : mode == TDockMode::DIGI ? sim->StartDigi(QHostAddress(where))
                                                  : sim->StartWiznet(QHostAddress(where));
            return listening;
        }, 60000);
        EXPECT_TRUE(listening) << where.toStdString();
        sims.push_back(std::move(sim));
        return sims.back().get();
    }

    // The main window as its start-up leaves it just before the docks load (USB docks listed now).
    void MakeWindow(bool withPing = false)
    {
        // The version comes from a throwaway simulator, so the image on disk keeps matching the
        // simulated docks when their version changes.
        dockFlash.UseImage(TDockSimulator().FirmwareVersion());
        main = std::make_unique<TfrmMain>();
        GlobalVars = new TGlobalVars(main.get());
        // The C locale keeps formatted texts independent of the machine the test runs on.
        GlobalVars->Options.FormatSettings = QLocale::c();
        // Disabled on purpose: a test that finds the window enabled after the load knows that the
        // load did it.
        main->setEnabled(false);
        main->imgVantrelix->setVisible(true); // as the start-up leaves it
        // Only the test without echo replies asks for a ping object. Its replies are handed to the
        // window's own handler, which is how the load learns the result.
        if (withPing) {
            main->ICSPing1 = std::make_unique<TPing>();
            main->ICSPing1->OnEchoReply = [this](QObject *s, TICMP *i, int status) { main->ICSPing1EchoReply(s, i, status); };
        }
        main->show();
    }

    QString Column(const QString &ip, const char *column) { return db->Column(ip, QString::fromLatin1(column)); }

    QString TabText(int i) const { return main->pgVantrelixDocks->tabText(i); }

    // Every light and caption of every shown summary frame lies inside the column's visible width,
    // and every caption fits its label.
    void ExpectFramesInsideTheColumn()
    {
        // The column takes the viewport's width only once the layout has run, so measuring earlier
        // would use old positions.
        QWidget *viewport = main->DockStatusBox->viewport();
        ASSERT_TRUE(waitUntil([&] { return main->DockStatusColumn->width() == viewport->width(); }, 10000));
        int shown = 0;
        for (TfraDockStatus *frame : DockStatusFrames) {
            if (!frame || frame->isHidden())
                continue;
            // Counted so that the check cannot pass by finding no visible frame at all.
            ++shown;
            for (QWidget *part : frame->gbDockStatus->findChildren<QWidget *>()) {
                SCOPED_TRACE(frame->objectName().toStdString() + " " + part->objectName().toStdString());
                // Parts are nested, so their own x is relative to a parent; mapping gives the
                // position in the viewport. Only the horizontal extent is checked, since frames
                // further down may be scrolled out of sight.
                const QPoint at = part->mapTo(viewport, QPoint(0, 0));
                EXPECT_GE(at.x(), 0);
                EXPECT_LE(at.x() + part->width(), viewport->width());
                if (auto *label = qobject_cast<QLabel *>(part)) {
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
                }
            }
        }
        EXPECT_GT(shown, 0);
    }

    // Each page's dock firmware check finds an image of the simulated docks' version.
    ScopedDockFlashFolder dockFlash;
    // Must stay above the two environment members, whose initialisers ask it for paths. Members
    // are destroyed in reverse order, so the folder also outlasts them.
    QTemporaryDir folder;
    ScopedEnv usbRoot{"VANTRELIX_USB_ROOT", folder.filePath("usb").toLocal8Bit()};
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    // Shortens the waits measured by the test clock to a fiftieth: one second becomes about 20 ms.
    ScopedClockScale scale{0.02};
    ScriptedDialogs dialogs;
    std::unique_ptr<PageDatabaseScope> db;
    std::vector<std::unique_ptr<TDockSimulator>> sims;
    // Declared last and therefore destroyed first, then sims, then db, which is the order TearDown
    // uses.
    std::unique_ptr<TfrmMain> main;
};

TEST_F(DockLoading, UsbThenLiveNetworkDocksThenTheListeningPage)
{
    AddDock(TDockMode::USB, "VantrelixDock0", 101, "Bay A");
    AddDock(TDockMode::USB, "VantrelixDock1", 102, "Bay B");
    AddDock(TDockMode::WIZNET, "127.0.20.2", 103, "North");
    AddDock(TDockMode::DIGI, "127.0.20.3", 104, "");
    AddRow("127.0.20.2", "Wiznet");
    AddRow("127.0.20.3", "Digi");
    AddRow("127.0.20.4", "Wiznet", "Listening");
    MakeWindow();
    // Taken before the load, so that the page order can be compared with the device list itself
    // further down.
    const QStringList usbList = main->USBDevice1->DeviceList();
    ASSERT_EQ(usbList.size(), 2);

    EXPECT_TRUE(main->LoadAllDocks());

    ASSERT_EQ(DockFrameCount, 4);
    ASSERT_EQ(pLiveDockTotal, 4);
    ASSERT_EQ(pListenDockTotal, 1);
    // One more than DockFrameCount: the listening page sits in the list at index 4 but is not
    // counted among the live docks.
    ASSERT_EQ(VXDockFrames.size(), 5u);
    EXPECT_EQ(DockStartedCount, 4);
    EXPECT_EQ(DockFailedCount, 0);
    // The texts are compared whole, including the blank after USB.
    const char *modes[] = {"Dock Mode = USB ", "Dock Mode = USB ", "Dock Mode = WIZNET", "Dock Mode = DIGI"};
    // A caption is the alias followed by the serial number padded to five digits, so 101 gives
    // (00101). The fourth dock has an empty alias and shows the general name instead.
    const char *captions[] = {"Bay A (00101)", "Bay B (00102)", "North (00103)", "Vantrelix Dock (00104)"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TfraDockInfo *page = VXDockFrames[size_t(i)];
        EXPECT_EQ(page->DockNumber, QString::number(i + 1));
        EXPECT_EQ(page->VantrelixDock1->Dock_Number(), QString::number(i + 1));
        EXPECT_EQ(page->ConfigTab->lblDockMode->text(), modes[i]);
        EXPECT_EQ(TabText(i), captions[i]);
        EXPECT_TRUE(page->DockInitialized);
        EXPECT_FALSE(page->DockShutDown);
        EXPECT_TRUE(main->pgVantrelixDocks->isTabVisible(i));
        EXPECT_FALSE(DockStatusFrames[size_t(i)]->isHidden());
        EXPECT_EQ(page->objectName(), QStringLiteral("DockFrame%1").arg(i));
    }
    // USB docks first, in the device list's order; the network pages have no USB device.
    EXPECT_EQ(VXDockFrames[0]->USBDevice1->DeviceName(), usbList[0]);
    EXPECT_EQ(VXDockFrames[1]->USBDevice1->DeviceName(), usbList[1]);
    EXPECT_EQ(VXDockFrames[2]->USBDevice1, nullptr);
    EXPECT_EQ(VXDockFrames[3]->VantrelixDock1->EthernetAddress(), "127.0.20.3");
    EXPECT_TRUE(VXDockFrames[2]->ConfigTab->cmd_TestIPAddress->isVisibleTo(VXDockFrames[2]));
    EXPECT_EQ(VXDockFrames[2]->ConfigTab->cmd_TestIPAddress->y(), 43);
    EXPECT_TRUE(VXDockFrames[0]->ConfigTab->cmd_Ethernet->isVisibleTo(VXDockFrames[0]));
    EXPECT_EQ(DockStatusFrames[2]->ledDockConnectiontStatus->hint(), "Connection: IP Address: 127.0.20.2");
    EXPECT_EQ(DockStatusFrames[0]->ledDockConnectiontStatus->hint(), "Connection: Local USB");
    // Only the start is compared, because the text goes on after it.
    EXPECT_TRUE(VXDockFrames[2]->StatusPanelText(2).startsWith("Network Verification at "));

    EXPECT_EQ(main->StatusPanelText(0), "4 \"Live\"/1 \"Listening\" Solvane Vantrelix Dock(s) Ready on StartUp...");
    EXPECT_EQ(main->StatusPanelText(1), QStringLiteral("Database Name: %1").arg(DBSettings.DatabaseName));
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(DocksLoading);
    EXPECT_TRUE(VXDockFrames[4]->tmr_ListeningMode->isActive());
    EXPECT_EQ(main->DockStatusBox->height(), 337);
    ExpectFramesInsideTheColumn();
    // The load writes the dock's serial number into its row, here without the padding used in the
    // caption.
    EXPECT_EQ(Column("127.0.20.2", "dockserial"), "103");
    EXPECT_EQ(Column("127.0.20.2", "dockalias"), VXDockFrames[2]->ConfigTab->edtDockAlias->text().trimmed());
    EXPECT_EQ(Column("127.0.20.3", "dockserial"), "104");
    EXPECT_EQ(Column("127.0.20.4", "dockserial"), "00000") << "the listening row is not touched";
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();

    // The product picture of the empty window gives way to the pages: what lies at the middle of the
    // page control is the dock page, not the picture.
    main->show();
    ASSERT_TRUE(waitUntil([&] { return main->isVisible(); }, 10000));
    const QPoint middle = main->pgVantrelixDocks->mapTo(main.get(), main->pgVantrelixDocks->rect().center());
    // childAt returns the visible child lying on top at that point, so this tests the stacking as
    // well as the visibility. It returns null when no child is there.
    QWidget *seen = main->childAt(middle);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, main->imgVantrelix);
    EXPECT_TRUE(VXDockFrames[0]->isAncestorOf(seen)) << seen->objectName().toStdString();

    // With VANTRELIX_SCREENSHOT_DIR set the loaded window is saved (docs/main-window-docks.png, under Xvfb).
    const QByteArray shots = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        main->setWindowTitle("Tressalon - Solvane Vantrelix 8.21");
        waitUntil([] { return false; }, 300); // let the first paint land
        EXPECT_TRUE(main->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("main-window-docks.png"), "PNG"));
    }
}

// A WIZNET dock whose port 5000 answers but whose user-data port does not: it never enables.
struct HalfDock {
    QTcpServer server;
    QList<qint64> connectedAt; // real ms since Start
    QElapsedTimer clock;
    // The clock starts before the port listens, so connection times count from a moment before the
    // first attempt. Listening is retried while the address cannot be taken yet.
    bool Start(const QString &ip)
    {
        clock.start();
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left. Each is noted and cut at once; the socket is deleted later because the code
        // still runs inside a signal of its server.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connectedAt << clock.elapsed();
                s->abort();
                s->deleteLater();
            }
        });
        return waitUntil([&] { return server.listen(QHostAddress(ip), 5000); }, 60000);
    }
};

TEST_F(DockLoading, TheOnlyDockRefusingBothEnablesIsATotalFailure)
{
    AddRow("127.0.20.5", "Wiznet");
    HalfDock dock;
    ASSERT_TRUE(dock.Start("127.0.20.5"));
    MakeWindow();
    main->LoadAllDocks();
    // Two attempts, the second a second (of the test clock) after the first.
    ASSERT_EQ(dock.connectedAt.size(), 2);
    // The recorded times are real milliseconds, so the one-second pause is converted to its scaled
    // length before comparing.
    EXPECT_GE(dock.connectedAt[1] - dock.connectedAt[0], Clock::ms(1000));
    EXPECT_EQ(DockFailedCount, 1);
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    // The word All appears because the failed dock is the only one. With another dock started the
    // message begins with the bare count, as the test without echo replies shows.
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith("All 1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions:"));
    // A network dock that failed gets an offline page that keeps verifying its link.
    TfraDockInfo *page = VXDockFrames[0];
    EXPECT_EQ(page->DockName, "TESTING DESCR");
    EXPECT_EQ(TabText(0), "Dock(OffLine) ");
    EXPECT_EQ(DockStatusFrames[0]->gbDockStatus->title(), "Dock(OffLine) ");
    EXPECT_TRUE(DockStatusFrames[0]->ledDockConnectiontStatus->blinking());
    EXPECT_EQ(DockStatusFrames[0]->ledDockConnectiontStatus->hint(), "Connection: IP Address: 127.0.20.5 (OffLine)");
    EXPECT_TRUE(page->tmr_NetworkActivity->isActive());
    EXPECT_TRUE(page->CanShutDown);
    EXPECT_TRUE(page->DockShutDown);
    EXPECT_FALSE(page->ConfigTab->cbGetConfig->isEnabled());
    EXPECT_EQ(main->StatusPanelText(0), "0 Solvane Vantrelix Dock(s) Ready on StartUp...");
}

TEST_F(DockLoading, NoDockAtAllIsAWarning)
{
    // No simulator and no row exist, so both the USB list and the address lists are empty.
    MakeWindow();
    main->LoadAllDocks();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.messages()[0].text, "No Solvane Vantrelix Docks Connected.  Please check cable connections and "
                                          "&Network Dock Setup... and try again.");
    EXPECT_EQ(main->StatusPanelText(0), "No Solvane Vantrelix Docks Connected.");
    EXPECT_TRUE(main->isEnabled());
    EXPECT_EQ(DockFrameCount, 0);
}

TEST_F(DockLoading, EscapeWhilePagesAreMadeStopsBeforeAnyDockIsAsked)
{
    // A working dock, so that its empty command log can only come from the load having stopped.
    TDockSimulator *sim = AddDock(TDockMode::WIZNET, "127.0.20.6", 106, "East");
    AddRow("127.0.20.6", "Wiznet");
    AddRow("127.0.20.7", "Wiznet");
    MakeWindow();
    // The key arrives while the first page is being made.
    QCoreApplication::postEvent(main.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    main->LoadAllDocks();
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(main->StatusPanelText(1), "User Pressed <ESC>, Terminating...");
    // Two rows are present but only one page exists: the second was not begun after the key.
    EXPECT_EQ(DockFrameCount, 1);
    // A condition that never holds turns waitUntil into a pause that still runs events. It gives a
    // late connection time to show before its absence is checked.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(sim->PcConnected());
    EXPECT_TRUE(sim->CommandLog.isEmpty());
}

TEST_F(DockLoading, SixDocksTakeTheWindowHeightForTheSummaryColumn)
{
    // No simulator answers at these addresses. The docks fail, yet each still gets a page, so the
    // frame count is 6 as well as the failure count.
    for (int i = 0; i < 6; ++i)
        AddRow(QStringLiteral("127.0.21.%1").arg(i + 1), "Digi");
    MakeWindow();
    main->LoadAllDocks();
    EXPECT_EQ(DockFrameCount, 6);
    // More than five docks: the summary column is as tall as the page control.
    EXPECT_EQ(main->DockStatusBox->height(), main->pgVantrelixDocks->height());
    // Rules out that the comparison above holds merely because the page control happens to be 337
    // high.
    EXPECT_GT(main->DockStatusBox->height(), 337);
    EXPECT_EQ(DockFailedCount, 6);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith("All 6 Dock(s) Failed to Initialize!"));
}

// More docks than the column holds: it scrolls, and each frame still shows its six lights whole,
// the Fault light too.
TEST_F(DockLoading, SummaryFramesShowEveryLightBesideTheColumnsScrollBar)
{
    for (int i = 0; i < 12; ++i)
        AddRow(QStringLiteral("127.0.22.%1").arg(i + 1), "Digi");
    MakeWindow();
    main->LoadAllDocks();
    ASSERT_EQ(DockFrameCount, 12);
    // The scroll bar narrows the viewport, so the frames are measured only after it has appeared.
    ASSERT_TRUE(waitUntil([&] { return main->DockStatusBox->verticalScrollBar()->isVisible(); }, 10000));
    ExpectFramesInsideTheColumn();
    const QByteArray dir = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(main->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("main-window-many-docks.png"), "PNG"));
    }
}

TEST_F(DockLoading, OneListeningRowOnly)
{
    // A listening row alone is enough to avoid the warning given when no dock exists, although the
    // number of live frames stays 0.
    AddRow("127.0.20.8", "Wiznet", "Listening");
    MakeWindow();
    main->LoadAllDocks();
    EXPECT_EQ(DockFrameCount, 0);
    ASSERT_EQ(VXDockFrames.size(), 1u);
    ASSERT_NE(VXDockFrames[0], nullptr);
    EXPECT_EQ(main->StatusPanelText(0), "1 Dock(s) set for \"Listening\" Mode on StartUp...");
    EXPECT_TRUE(VXDockFrames[0]->tmr_ListeningMode->isActive());
    EXPECT_EQ(main->DockStatusBox->height(), 337);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

// A dock whose echo gets no reply: this machine's echo answers are switched off in a network of
// the test's own, and the test runs again inside it.
TEST_F(DockLoading, DockWithoutEchoReplyGetsAnOfflinePage)
{
    // The variable is set only in the inner run. The outer run skips this block and starts the
    // same test again further down.
    if (qEnvironmentVariableIsSet("VX_DOCKS_NO_ECHO")) {
        QFile ignore("/proc/sys/net/ipv4/icmp_echo_ignore_all");
        ASSERT_TRUE(ignore.open(QIODevice::WriteOnly));
        ignore.write("1\n");
        ignore.close();
        ASSERT_EQ(QProcess::execute("ip", {"link", "set", "lo", "up"}), 0);
        AddDock(TDockMode::USB, "VantrelixDock2", 201, "Bay C");
        TDockSimulator *net = AddDock(TDockMode::WIZNET, "127.0.20.9", 202, "West");
        AddRow("127.0.20.9", "Wiznet");
        MakeWindow(true);
        main->LoadAllDocks();
        // The USB dock has no address to ping and starts as usual; only the network dock fails.
        EXPECT_EQ(DockStartedCount, 1);
        EXPECT_EQ(DockFailedCount, 1);
        TfraDockInfo *page = VXDockFrames[1];
        EXPECT_TRUE(page->StatusPanelText(2).startsWith("Initial Network Verification FAILED at "));
        EXPECT_EQ(TabText(1), "Dock(OffLine) ");
        EXPECT_TRUE(DockStatusFrames[1]->ledDockConnectiontStatus->blinking());
        // The dock itself is running and would have answered. An empty log shows that a failed
        // ping ends the attempt before any command is sent.
        EXPECT_TRUE(net->CommandLog.isEmpty());
        ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(dialogs.messages()[0].text.startsWith("1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions"));
        EXPECT_EQ(main->StatusPanelText(0), "1 Solvane Vantrelix Dock(s) Ready on StartUp...");
        return;
    }
    const PrivateNetworkRun run =
        RunInPrivateNetwork("DockLoading.DockWithoutEchoReplyGetsAnOfflinePage", "VX_DOCKS_NO_ECHO", 300000);
    if (!run.available)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The exit code alone is not enough: a run that skipped the test or matched none also ends
    // with 0, but reports 0 tests passed.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

TEST_F(DockLoading, CalibrationChoicesReachTheLivePagesAndABadSerialBringsItsPageForward)
{
    MakeWindow();
    // LoadAllDocks is not run here, so the totals are set by hand before the pages are made one at
    // a time.
    pLiveDockTotal = 2;
    pListenDockTotal = 1;
    main->CreateOneDockFrame("LIVE");
    main->CreateOneDockFrame("LIVE");
    main->CreateOneDockFrame("LISTENING");
    // Kept to show that the calibration update passes the listening page by, whatever its text
    // was.
    const QString listeningInfo = VXDockFrames[2]->lbl_Info->text();
    main->GlobalDockUpdate(nullptr, "True", "False");
    EXPECT_EQ(VXDockFrames[0]->lbl_Info->text(), "Instruments Will Always Calibrate");
    EXPECT_EQ(VXDockFrames[1]->lbl_Info->text(), "Instruments Will Always Calibrate");
    EXPECT_EQ(VXDockFrames[2]->lbl_Info->text(), listeningInfo);
    main->GlobalDockUpdate(nullptr, "False", "True");
    EXPECT_EQ(VXDockFrames[1]->lbl_Info->text(), "Instruments Will NOT Calibrate");

    // Pages made without the load get their tabs shown and enabled by hand, so that the change of
    // page below depends on the handler alone.
    for (int i = 0; i < 3; ++i) {
        main->pgVantrelixDocks->setTabVisible(i, true);
        main->pgVantrelixDocks->setTabEnabled(i, true);
    }
    main->pgVantrelixDocks->setCurrentIndex(0);
    // The handler finds the page through this global index, so it is set before the call. Starting
    // from tab 0 makes the move to tab 1 visible.
    gBadSerialDockIndex = 1;
    VXDockFrames[1]->OnBadInstrSerial(VXDockFrames[1]);
    EXPECT_EQ(main->pgVantrelixDocks->currentIndex(), 1);
}

TEST_F(DockLoading, MainWindowRuleOnTheDockTypeRows)
{
    MakeWindow();
    struct Row {
        const char *name;
        QStringList types;
        TDockMode expected;
    };
    // Only the exact text Wiznet selects WIZNET; other case, padding, an empty text or no row give
    // DIGI. With two rows for one address the last one decides, which is why the two mixed cases
    // differ.
    const Row rows[] = {
        {"Exact", {"Wiznet"}, TDockMode::WIZNET},
        {"LowerCase", {"wiznet"}, TDockMode::DIGI},
        {"PaddedUpperCase", {" WIZNET "}, TDockMode::DIGI},
        {"Empty", {""}, TDockMode::DIGI},
        {"WiznetThenDigi", {"Wiznet", "Digi"}, TDockMode::DIGI},
        {"DigiThenWiznet", {"Digi", "Wiznet"}, TDockMode::WIZNET},
        {"NoRow", {}, TDockMode::DIGI},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row &r = rows[k];
        SCOPED_TRACE(r.name);
        // Each case has its own address, so the rows of one cannot affect the next.
        const QString ip = QStringLiteral("127.0.22.%1").arg(k + 1);
        for (const QString &type : r.types)
            AddRow(ip, type);
        EXPECT_EQ(main->GetDatabaseDockModeFromActiveIP(ip), r.expected);
    }
    EXPECT_TRUE(dialogs.messages().empty());

    DBSettings.ServerName = QStringLiteral("127.0.22.99"); // nothing listens here
    DBSettings.ServerPort = QStringLiteral("1");
    // This address gave WIZNET in the first case above, so DIGI here is the fallback after a
    // failed query and not the stored type.
    EXPECT_EQ(main->GetDatabaseDockModeFromActiveIP("127.0.22.1"), TDockMode::DIGI);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith("4a Exception class name = "));
    EXPECT_TRUE(dialogs.messages()[0].text.contains("\r\n4a Exception message = "));

    // The address lists fail with one message each and stay empty.
    dialogs.clear();
    QStringList live;
    main->PopulateRemoteDockIPList(&live, "Live");
    EXPECT_TRUE(live.isEmpty());
    EXPECT_EQ(dialogs.texts(), QStringList{"Database Connection Failed."});
}

} // namespace
