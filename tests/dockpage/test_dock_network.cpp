// Network verification, link events, keep-alive and restart of a live page against simulated docks.
#include "DebugWindow.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "DockPageRig.h"
#include "LedIndicator.h"
#include "ProgramEnd.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

struct Transport {
    TDockMode mode;
    const char *address;
    const char *type; // networkdocks.docktype
};

void PrintTo(const Transport &t, std::ostream *os)
{
    *os << t.address;
}

int CountOf(const DockPageRig &rig, const QByteArray &command)
{
    return int(rig.Commands().count(command));
}

} // namespace

// While the PC keeps the dock waiting, the page sends "ENQ" at the keep-alive interval, never sooner,
// and says so in the debug window (and, with enhanced debugging, in its log).
TEST(KeepAlive, SendsEnqAtItsIntervalAndLogsIt)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.01};
    const struct {
        Transport transport;
        bool enhanced;
    } cases[] = {
        {{TDockMode::USB, "VantrelixDock27", nullptr}, false},
        {{TDockMode::DIGI, "127.27.0.2", "Digi"}, true},
        {{TDockMode::WIZNET, "127.27.0.3", "Wiznet"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.transport.address);
        PageDatabaseScope db;
        ASSERT_TRUE(db.ok());
        if (c.transport.type) {
            ASSERT_TRUE(db.AddNetworkDock(c.transport.address, c.transport.type));
        }
        TfrmDebug debug;
        ScriptedDialogs dialogs;
        DockPageRig rig;
        rig.Open(c.transport.mode, QString::fromLatin1(c.transport.address));
        ASSERT_TRUE(rig.StartDock());
        ASSERT_TRUE(rig.Start());
        // The page's dock firmware check has its own commands: it ends first, as in the program.
        ASSERT_TRUE(waitUntil([&] { return !rig.page->FlashCheckPending; }));
        EnhancedDebuggingFlag = c.enhanced;
        rig.sim->ClearLogs();
        debug.Clear();

        QElapsedTimer since;
        since.start();
        rig.page->StartKeepAlive();
        EXPECT_EQ(rig.page->tmr_ENQ->interval(), Clock::ms(TfraDockInfo::KeepAliveIntervalMs));
        ASSERT_TRUE(waitUntil([&] { return CountOf(rig, "ENQ") >= 3; }, 60000));
        // A coarse timer may fire a few per cent early.
        EXPECT_GE(since.elapsed(), 3 * Clock::ms(TfraDockInfo::KeepAliveIntervalMs) * 9 / 10);
        rig.page->tmr_ENQ->stop();

        EXPECT_EQ(rig.Commands().count("ENQ"), rig.Commands().size()) << "only the keep-alive talks";
        const QString shown = debug.Text();
        EXPECT_GE(shown.count(QStringLiteral("Sending ENQ at ")), 3) << shown.toStdString();
        EXPECT_EQ(rig.page->memInProcess->toPlainText().contains(QStringLiteral(" ENQ TIMER")), c.enhanced);
        EnhancedDebuggingFlag = false;
        rig.Close();
    }
}

namespace {

constexpr const char *kPrivateNet = "VX_NETWORK_PAGE_PRIVATE_NET";

// This machine answers echoes again (On) or not at all (Off); only inside the test's own network.
void EchoAnswers(bool on)
{
    QFile ignore(QStringLiteral("/proc/sys/net/ipv4/icmp_echo_ignore_all"));
    ASSERT_TRUE(ignore.open(QIODevice::WriteOnly));
    ignore.write(on ? "0\n" : "1\n");
}

bool InOwnNetwork()
{
    return qEnvironmentVariableIsSet(kPrivateNet);
}

// Runs the current test again in a network of its own (loopback up, PostgreSQL still on its socket).
PrivateNetworkRun RunCurrentTestInOwnNetwork()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return RunInPrivateNetwork(QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                            QString::fromLatin1(info->name())),
                               kPrivateNet, 480000);
}

#define VX_RUN_IN_OWN_NETWORK()                                                                              \
    if (!InOwnNetwork()) {                                                                                   \
        const PrivateNetworkRun run = RunCurrentTestInOwnNetwork();                                          \
        if (!run.available)                                                                                  \
            GTEST_SKIP() << "no private network namespace here";                                             \
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();                                              \
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();                 \
        return;                                                                                              \
    }                                                                                                        \
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}), 0)

TLedIndicator *Light(DockPageRig &rig)
{
    return rig.frame->ledDockConnectiontStatus;
}

// Every hint one light shows, in order: at a fast clock the next verification may replace a hint
// before the test gets to look at it.
struct HintHistory {
    static inline TLedIndicator *light = nullptr;
    static inline QStringList hints;
    void (*previous)() = TLedIndicator::ChangeObserver;

    explicit HintHistory(TLedIndicator *watched)
    {
        light = watched;
        hints = {watched->hint()};
        TLedIndicator::ChangeObserver = [] {
            if (light && light->hint() != hints.last())
                hints << light->hint();
        };
    }
    ~HintHistory()
    {
        TLedIndicator::ChangeObserver = previous;
        light = nullptr;
    }
    HintHistory(const HintHistory &) = delete;
    HintHistory &operator=(const HintHistory &) = delete;
};

// A live network page on a started simulated dock.
struct NetworkPage {
    explicit NetworkPage(const Transport &t)
    {
        if (!db.ok())
            return;
        if (t.type && !db.AddNetworkDock(t.address, t.type))
            return;
        rig.Open(t.mode, QString::fromLatin1(t.address));
        rig.sim->SetSerialNumber(4711);
        ok = rig.StartDock() && rig.Start() && waitUntil([this] { return !rig.page->FlashCheckPending; });
    }
    int Results() { return db.db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM Results")).toInt(); }

    PageDatabaseScope db;
    ScriptedDialogs dialogs;
    DockPageRig rig;
    bool ok = false;
};

} // namespace

class Verification : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override { VX_REQUIRE_TEST_DATABASE(); }
};

// The dock stops answering echoes: the page counts the failures up to 10, shows the dock down and
// hands over to the session; when it answers again the page reconnects and stores what the dock
// kept meanwhile.
TEST_P(Verification, DockDownThenBack)
{
    VX_RUN_IN_OWN_NETWORK();
    const Transport t = GetParam();
    ScopedClockScale scale{0.001};
    NetworkPage p(t);
    ASSERT_TRUE(p.ok);
    DockPageRig &rig = p.rig;
    TfraDockInfo &page = *rig.page;
    const QString address = QString::fromLatin1(t.address);
    ASSERT_EQ(page.NetworkLinkState, 0);
    // At this scale the first verification may already be out, its timer stopped until the echo is back.
    ASSERT_TRUE(waitUntil([&] { return page.tmr_NetworkActivity->isActive(); }, 60000));
    EXPECT_EQ(page.tmr_NetworkActivity->interval(), Clock::ms(t.mode == TDockMode::WIZNET ? 600000 : 120000));

    EchoAnswers(false);
    ASSERT_TRUE(waitUntil([&] { return page.PingFailCount == 1; }, 60000));
    EXPECT_EQ(Light(rig)->onColor(), QColor(Qt::yellow));
    EXPECT_TRUE(Light(rig)->blinking());
    EXPECT_EQ(Light(rig)->hint(), QStringLiteral("Connection: IP Address: %1 (Connection Down)").arg(address));
    EXPECT_TRUE(page.StatusPanelText(2).startsWith("Network Verification FAILED at ")) << page.StatusPanelText(2).toStdString();
    EXPECT_EQ(page.NetworkLinkState, 1);
    EXPECT_TRUE(waitUntil([&] { return page.memInProcess->toPlainText().startsWith("Network Verification FAILED at "); }));
    EXPECT_EQ(page.SessionState, SV_ETHERNETPING_FAILED);
    EXPECT_FALSE(page.ConfigTab->cbSetConfig->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return page.PingFailCount == 2; }, 60000));
    EXPECT_EQ(Light(rig)->onColor(), QColor(Qt::red));
    EXPECT_EQ(Light(rig)->hint(), QStringLiteral("Connection: IP Address: %1 (OffLine)").arg(address));
    EXPECT_EQ(page.NetworkLinkState, 1);

    // Tests run on the dock while the PC cannot reach it.
    rig.sim->AddRecord(rig.sim->MakeRecord(70001));
    rig.sim->AddRecord(rig.sim->MakeRecord(70002));

    ASSERT_TRUE(waitUntil([&] { return page.PingFailCount == 10; }, 120000));
    // One more failure: the count stays at 10.
    page.SetStatusPanel(2, QString());
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(2).startsWith("Network Verification Sent to IP Address:  "); },
                          60000));
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(2).startsWith("Network Verification FAILED at "); }, 60000));
    EXPECT_EQ(page.PingFailCount, 10);
    EXPECT_EQ(p.Results(), 0);

    rig.sim->ClearLogs();
    HintHistory shown(Light(rig));
    EchoAnswers(true);
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(2).startsWith("Network Verification at "); }, 60000))
        << page.StatusPanelText(2).toStdString();
    EXPECT_EQ(page.NetworkLinkState, 0);
    EXPECT_EQ(page.PingFailCount, 0);
    EXPECT_EQ(Light(rig)->onColor(), DisplayColour::Lime);
    EXPECT_FALSE(Light(rig)->blinking());
    // The first hint after the dock answered again; the verification after it shows the plain one.
    EXPECT_EQ(shown.hints.value(1), QStringLiteral("Connection: IP Address: %1 (Re-established)").arg(address))
        << shown.hints.join('\n').toStdString();
    const QList<QByteArray> commands = rig.Commands();
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands[0], "STC");
    EXPECT_EQ(commands[1], "REE");
    EXPECT_EQ(p.Results(), 2);
    EXPECT_EQ(p.db.db->scalar(TestDatabase::Main,
                              QStringLiteral("SELECT count(*) FROM Results WHERE Serial_Number IN ('70001', '70002')"))
                  .toInt(),
              2);
    EXPECT_EQ(rig.sim->StoredRecordCount(), 0);
    EXPECT_TRUE(page.tmr_NetworkActivity->isActive());
    rig.Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, Verification,
                         ::testing::Values(Transport{TDockMode::DIGI, "127.27.1.2", "Digi"},
                                           Transport{TDockMode::WIZNET, "127.27.1.3", "Wiznet"}),
                         [](const ::testing::TestParamInfo<Transport> &info) {
                             return std::string(info.param.type);
                         });

// When the verification must not talk to the dock it sends no echo: on a USB page, while the dock's
// firmware is written or after it was, while records are stored (it tries again later) and while an
// instrument is served (its session and the dock's transcript stay as they are).
TEST(VerificationHeld, NoEchoWhenTheDockMustNotBeDisturbed)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.001};
    {
        NetworkPage usb(Transport{TDockMode::USB, "VantrelixDock28", nullptr});
        ASSERT_TRUE(usb.ok);
        EXPECT_FALSE(usb.rig.page->tmr_NetworkActivity->isActive());
        usb.rig.page->ArmNetworkVerification();
        EXPECT_FALSE(usb.rig.page->tmr_NetworkActivity->isActive());
    }
    struct Case {
        const char *name;
        std::function<void(TfraDockInfo &)> hold;
        const char *logLine;
        bool rearmed;
    };
    const Case cases[] = {
        {"dock firmware being written", [](TfraDockInfo &p) { p.DockFlashing = true; },
         "NV TIMER SUPRESSED dockflashing protection", false},
        {"dock flashed in this run", [](TfraDockInfo &p) { p.gDockFlashed = true; },
         "NV TIMER SUPRESSED gDockFlashed protection", false},
        {"records being stored", [](TfraDockInfo &p) { p.DockWorkPending = true; },
         "NV TIMER SUPRESSED Currently Downloading", true},
        {"instrument being served", [](TfraDockInfo &p) { p.SetSessionState(SV_GETUNIT); },
         "NV TIMER SUPRESSED Currently Downloading", true},
    };
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.2.2", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    EnhancedDebuggingFlag = true;
    // A verification already under way (its timer is short at this scale) ends first, re-arming
    // its timer: its answer and commands would land in a case.
    ASSERT_TRUE(waitUntil([&] {
        return page.PingAddress.isEmpty() ||
               (page.PingResult != AWAITING_PING_RETURN && page.tmr_NetworkActivity->isActive() &&
                page.VantrelixDock1->CommandState != TDockLink::TCommandState::Pending);
    }, 60000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.tmr_NetworkActivity->stop();
        page.DockFlashing = page.gDockFlashed = page.DockWorkPending = false;
        page.SetSessionState(SV_DISCONNECTED);
        page.memInProcess->clear();
        p.rig.sim->ClearLogs();
        page.PingResult = PING_SUCCESSFUL;
        page.SetStatusPanel(2, QStringLiteral("before"));
        c.hold(page);
        const TSvSessionState state = page.SessionState;
        page.ArmNetworkVerification();
        ASSERT_TRUE(waitUntil([&] { return page.memInProcess->toPlainText().contains(c.logLine); }, 60000));
        EXPECT_EQ(page.tmr_NetworkActivity->isActive(), c.rearmed);
        EXPECT_EQ(page.PingResult, PING_SUCCESSFUL) << "no echo started";
        EXPECT_EQ(page.StatusPanelText(2), "before");
        EXPECT_EQ(page.SessionState, state);
        EXPECT_TRUE(p.rig.sim->CommandLog.isEmpty());
    }
    page.tmr_NetworkActivity->stop();
    page.DockFlashing = page.gDockFlashed = false;
    page.SetSessionState(SV_DISCONNECTED);

    // An echo that comes back while records are stored changes nothing and still re-arms.
    page.DockWorkPending = true;
    page.PingState = INACTIVE_PING;
    page.ICSPing2EchoReply(nullptr, nullptr, 1);
    EXPECT_TRUE(p.rig.sim->CommandLog.isEmpty());
    page.tmr_NetworkActivity->stop();
    page.DockWorkPending = false;

    // An echo that comes back while a dock command waits for its reply (an instrument was just
    // lifted): no second command, the removal stays, and the verification is tried again later.
    page.SetSessionState(SV_REMOVED);
    page.memInProcess->clear();
    p.rig.sim->ScriptDelay("STC", 200000); // 0.2 s at this test's scale, inside the 3 s limit
    bool echoed = false;
    QTimer::singleShot(0, &page, [&] {
        page.PingState = INACTIVE_PING;
        page.ICSPing2EchoReply(nullptr, nullptr, 1);
        echoed = true;
    });
    EXPECT_TRUE(page.VantrelixDock1->SetDateTime(QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1))));
    EXPECT_TRUE(echoed);
    EXPECT_EQ(page.SessionState, SV_REMOVED);
    // Re-armed: still waiting, or at this scale already run again inside the long "STC".
    EXPECT_TRUE(page.tmr_NetworkActivity->isActive() ||
                page.memInProcess->toPlainText().contains("NETWORK VERIFICATION TIMER"));
    ASSERT_EQ(p.rig.sim->CommandLog.size(), 1);
    EXPECT_TRUE(p.rig.sim->CommandLog[0].startsWith("STC"));
    EXPECT_FALSE(page.memInProcess->toPlainText().contains("connection was broken"));
    EXPECT_TRUE(p.dialogs.messages().empty()) << p.dialogs.texts().join('\n').toStdString();

    // An instrument docks while a passed verification waits on its dock commands: the dock's
    // records stay for a later verification, whose download would restart the instrument's
    // handshake in the middle of its session.
    page.tmr_NetworkActivity->stop();
    ASSERT_TRUE(waitUntil([&] { return page.VantrelixDock1->CommandState != TDockLink::TCommandState::Pending; }, 60000));
    p.rig.sim->AddRecord(p.rig.sim->MakeRecord(70012));
    page.SetSessionState(SV_DISCONNECTED);
    QTimer::singleShot(0, &page, [&] { page.SetSessionState(SV_GETUNIT); });
    page.PingState = INACTIVE_PING;
    page.InactivePing1EchoReplyPass();
    EXPECT_EQ(page.SessionState, SV_GETUNIT);
    EXPECT_EQ(p.rig.sim->StoredRecordCount(), 1);
    EXPECT_EQ(p.Results(), 0);
    // Idle again, the next verification stores and clears them.
    page.tmr_NetworkActivity->stop();
    page.SetSessionState(SV_DISCONNECTED);
    page.InactivePing1EchoReplyPass();
    EXPECT_TRUE(waitUntil([&] { return p.rig.sim->StoredRecordCount() == 0 && p.Results() == 1; }, 60000));
    EnhancedDebuggingFlag = false;
    page.tmr_NetworkActivity->stop();
}

// A passed verification reconnects the page but keeps an edit that was not yet written to the dock.
TEST(VerificationPass, UnsavedConfigurationStaysMarked)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.001};
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.2.3", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    // At this scale a verification can come before the start-up ended; the reconnection step it
    // then owes reads the configuration again. The page settles first: no step owed or running, no
    // echo or dock command out. The verifications then wait until the edit is made (every 120 ms
    // here, one could otherwise keep a step or an echo under way whenever the test looks).
    ASSERT_TRUE(waitUntil([&] {
        return page.DockInitialized && !page.StepRunning && !page.WorkerThread->Channel1Enabled && !page.TickPutOff &&
               (page.PingAddress.isEmpty() || page.PingResult != AWAITING_PING_RETURN) &&
               page.VantrelixDock1->CommandState != TDockLink::TCommandState::Pending;
    }, 60000)) << "state " << page.SessionState;
    page.tmr_NetworkActivity->stop();
    page.DockConfigChanged();
    const QString marked = page.stbAction->styleSheet();
    ASSERT_TRUE(page.UnsavedConfig);
    p.rig.sim->ClearLogs();
    page.SetStatusPanel(2, QString());
    page.ArmNetworkVerification();
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(2).startsWith("Network Verification at "); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return p.rig.Commands().contains("STC"); }));
    EXPECT_TRUE(page.UnsavedConfig);
    EXPECT_EQ(page.stbAction->styleSheet(), marked);
    EXPECT_EQ(page.NetworkLinkState, 0);
    EXPECT_TRUE(p.rig.Commands().contains("STC"));
}

// The dock link's events on a live page.
TEST(LinkEvents, TheLinkReportsReachThePage)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.3.2", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    page.tmr_NetworkActivity->stop();

    // A second connection to the dock, reported by the dock.
    p.rig.sim->RaiseEvent('C');
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(2).startsWith("External Connection Attempted at "); }));

    struct ErrorCase {
        const char *name;
        int error;
        bool flashing;
        const char *panel0; // empty: unchanged
        bool box;
    };
    const ErrorCase errors[] = {
        {"no error", 0, false, "", false},
        {"no error number", -1, true, "", false},
        {"refused", 10061, false, "TCP Error: 10061 @ ", false},
        {"not connected, not flashing", 10057, false, "TCP Error: 10057 @ ", false},
        {"not connected while flashing", 10057, true, "TCP Error: 10057 @ ", true},
    };
    for (const ErrorCase &c : errors) {
        SCOPED_TRACE(c.name);
        page.SetStatusPanel(0, QStringLiteral("before"));
        page.DockFlashing = c.flashing;
        page.AbortStartUp = false;
        p.dialogs.clear();
        page.VantrelixDock1TCPError(page.VantrelixDock1, 0, c.error, QStringLiteral("Socket is not connected"));
        if (*c.panel0) {
            EXPECT_TRUE(page.StatusPanelText(0).startsWith(c.panel0)) << page.StatusPanelText(0).toStdString();
        } else {
            EXPECT_EQ(page.StatusPanelText(0), "before");
        }
        EXPECT_EQ(page.AbortStartUp, c.box);
        if (c.box) {
            ASSERT_EQ(p.dialogs.messages().size(), 1u);
            EXPECT_EQ(p.dialogs.messages()[0].text,
                      "ERROR: The network connection went down during flashing!  Check network connection and retry."
                      "\r\n\r\nError: 10057\r\n\r\nDescription: Socket is not connected");
        } else {
            EXPECT_TRUE(p.dialogs.messages().empty());
        }
    }
    page.DockFlashing = false;
    page.AbortStartUp = false;

    // The dock closes the connection: the page is no longer initialized and verifies anew.
    ASSERT_TRUE(page.DockConnected || p.rig.sim->PcConnected());
    page.DockConnected = true;
    p.rig.sim->DropConnection();
    ASSERT_TRUE(waitUntil([&] { return !page.DockConnected; }));
    EXPECT_TRUE(page.StatusPanelText(0).startsWith("Network Connection DOWN at ")) << page.StatusPanelText(0).toStdString();
    EXPECT_FALSE(page.DockInitialized);
    EXPECT_TRUE(page.CanShutDown);
    EXPECT_TRUE(page.DockShutDown);
    EXPECT_TRUE(page.tmr_NetworkActivity->isActive());
    page.tmr_NetworkActivity->stop();
}

// The dock drops off the network and comes back, idle or while an instrument is served. A session
// that can no longer reach its instrument ends as if the instrument were taken out (else the page
// waits for it, and holds its verification off, for ever); the verification then brings the dock
// back by itself and stores the test the dock finished on its own meanwhile.
TEST(LinkEvents, ADockThatDropsOffComesBackByItself)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.001};
    struct Case {
        const char *name;
        Transport transport;
        TSvSessionState state; // the session when the dock drops off
        bool removed;          // the session ends as a removal
        // The dock's last events (its test's end) are still unread when it drops off: on a busy
        // machine the page reads them, and learns of the close, only after.
        bool lastEventsUnread = false;
    };
    const Case cases[] = {
        {"DIGI idle", {TDockMode::DIGI, "127.34.4.2", "Digi"}, SV_DISCONNECTED, false},
        {"DIGI mid-test", {TDockMode::DIGI, "127.34.4.2", "Digi"}, SV_CONFIGUPLOADED, true},
        {"WIZNET mid-test", {TDockMode::WIZNET, "127.34.4.3", "Wiznet"}, SV_CONFIGUPLOADED, true},
        {"WIZNET finishing", {TDockMode::WIZNET, "127.34.4.3", "Wiznet"}, SV_FINALIZE, true},
        {"DIGI test ended unread", {TDockMode::DIGI, "127.34.4.2", "Digi"}, SV_CONFIGUPLOADED, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPage p(c.transport);
        ASSERT_TRUE(p.ok);
        TfraDockInfo &page = *p.rig.page;
        page.SetSessionState(c.state);
        page.memInProcess->clear();
        if (c.lastEventsUnread) {
            // Sent and gone before the page runs again: a state, then the test's end, then the close.
            p.rig.sim->RaiseEvent('7', QByteArray(1, char(TDockState::Cmd_Stb)));
            p.rig.sim->RaiseEvent('3', QByteArray(1, char(TTestResult::NO_ERROR)));
        }
        p.rig.sim->NetworkDown();
        ASSERT_TRUE(waitUntil([&] { return !page.DockInitialized; }));
        if (c.removed) {
            EXPECT_TRUE(waitUntil([&] { return page.memInProcess->toPlainText().contains("Device Removed at "); }))
                << page.memInProcess->toPlainText().toStdString();
            EXPECT_TRUE(page.SessionIdle());
        } else {
            EXPECT_FALSE(page.memInProcess->toPlainText().contains("Device Removed at "));
        }

        // The dock tests on its own while it is away, then returns.
        p.rig.sim->AddRecord(p.rig.sim->MakeRecord(70011));
        p.rig.sim->ClearLogs();
        ASSERT_TRUE(p.rig.sim->NetworkUp());
        ASSERT_TRUE(waitUntil([&] { return p.rig.sim->StoredRecordCount() == 0 && p.Results() == 1; }, 120000))
            << p.rig.Commands().join(' ').toStdString() << "\n" << page.memInProcess->toPlainText().toStdString();
        EXPECT_TRUE(p.rig.sim->PcConnected());
        EXPECT_EQ(page.NetworkLinkState, 0);
        EXPECT_TRUE(page.SessionIdle());
        EXPECT_EQ(Light(p.rig)->onColor(), DisplayColour::Lime);
        // The verification goes on: armed, or at this scale already run again and its echo out.
        EXPECT_TRUE(page.tmr_NetworkActivity->isActive() || page.PingResult == AWAITING_PING_RETURN);
        page.tmr_NetworkActivity->stop();
    }
}

// A USB dock unplugged: its page goes away with a message, unless its firmware is being written.
TEST(LinkEvents, UsbRemoval)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    struct Case {
        const char *name;
        bool flashing, flashed;
        bool removed;
    };
    const Case cases[] = {
        {"idle", false, false, true},
        {"firmware being written", true, false, false},
        {"firmware written in this run", false, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray folder = "VantrelixDock27" + QByteArray(1, char('a' + n++));
        NetworkPage p(Transport{TDockMode::USB, folder.constData(), nullptr});
        ASSERT_TRUE(p.ok);
        TfraDockInfo &page = *p.rig.page;
        page.DockSerialNumber = 42;
        page.DockFlashing = c.flashing;
        page.gDockFlashed = c.flashed;
        p.rig.sim->DropConnection();
        ASSERT_TRUE(waitUntil([&] { return page.DockShutDown; }));
        EXPECT_FALSE(page.DockConnected);
        EXPECT_TRUE(page.CanShutDown);
        if (c.removed) {
            ASSERT_EQ(p.dialogs.messages().size(), 1u);
            EXPECT_EQ(p.dialogs.messages()[0].kind, DialogKind::Error);
            EXPECT_EQ(p.dialogs.messages()[0].text,
                      "USB Cable has been disconnected from Dock 00042. This Dock will be removed.");
        } else {
            EXPECT_TRUE(p.dialogs.messages().empty());
        }
        EXPECT_EQ(p.rig.pages->isTabVisible(p.rig.pages->indexOf(p.rig.sheet)), !c.removed);
        EXPECT_EQ(p.rig.frame->isHidden(), c.removed);
        page.DockFlashing = false;
    }
}

// "Ping...": refused where it cannot work; on a dock shown down it offers to restart the dock.
TEST(PingButton, RefusalsAndRestart)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    {
        NetworkPage usb(Transport{TDockMode::USB, "VantrelixDock27d", nullptr});
        ASSERT_TRUE(usb.ok);
        usb.rig.page->ConfigTab->cmd_TestIPAddress->click();
        EXPECT_EQ(usb.dialogs.texts(), QStringList{"Dock is connected by USB.  Ping is not available!"});
    }
    struct Case {
        const char *name;
        bool down;
        bool answer;
        int refusedStc;
        bool restarted;
    };
    const Case cases[] = {
        {"dock up", false, false, 0, false},
        {"dock down, no restart", true, false, 0, false},
        {"dock down, restart", true, true, 0, true},
        {"dock down, restart after a refused set-time", true, true, 1, true},
    };
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.4.2", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    page.tmr_NetworkActivity->stop();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.tmr_NetworkActivity->stop();
        p.dialogs.clear();
        p.rig.sim->ClearLogs();
        page.NetworkLinkState = c.down ? 1 : 0;
        page.PingFailCount = c.down ? 3 : 0;
        page.ShowConnectionLight(c.down ? QColor(Qt::red) : DisplayColour::Lime, c.down, QString());
        page.SetStatusPanel(0, QString());
        if (c.down)
            p.dialogs.answer(c.answer ? DialogResult::Yes : DialogResult::No);
        p.rig.sim->ScriptNak("STC", c.refusedStc);
        page.ConfigTab->cmd_TestIPAddress->click();
        EXPECT_EQ(page.PingState, TEST_PING);
        ASSERT_TRUE(waitUntil([&] { return p.dialogs.saw("Ping Successful to 127.27.4.2"); }, 60000))
            << p.dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(page.NetworkLinkState, 0);
        EXPECT_EQ(page.PingFailCount, 0);
        EXPECT_EQ(Light(p.rig)->onColor(), DisplayColour::Lime);
        EXPECT_FALSE(Light(p.rig)->blinking());
        EXPECT_EQ(Light(p.rig)->hint(), "Connection: IP Address: 127.27.4.2");
        QStringList expected;
        if (c.down)
            expected << "If the Ping Suceeds,\r\nDo you want to enable Dock?";
        expected << "Ping Successful to 127.27.4.2\r\n\r\n";
        EXPECT_EQ(p.dialogs.texts(), expected);
        const QList<QByteArray> commands = p.rig.Commands();
        EXPECT_EQ(commands.contains("STC"), c.restarted) << commands.join(' ').toStdString();
        if (c.restarted && c.refusedStc == 0) {
            EXPECT_EQ(commands.mid(0, 2), (QList<QByteArray>{"STC", "SLV"}));
        }
        if (c.refusedStc > 0) {
            // The restart went through a full start-up after the refusal.
            EXPECT_TRUE(commands.contains("GST")) << commands.join(' ').toStdString();
            EXPECT_TRUE(page.DockInitialized);
        }
    }

    page.VantrelixDock1->SetEthernetAddress(QString());
    p.dialogs.clear();
    page.ConfigTab->cmd_TestIPAddress->click();
    EXPECT_EQ(p.dialogs.texts(), QStringList{"Test Not Performed.  Ethernet Address is not setup!!"});
}

// A restart whose start-up must abort (the connection went down while the dock was being written)
// ends the program as the firmware check's abort does: a close request could be refused, leaving
// a disabled page running.
TEST(DockRestart, AnAbortedStartUpEndsTheProgram)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.9.2", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    page.tmr_NetworkActivity->stop();
    int endRequests = 0;
    ProgramEnd::SetHandler([&] { ++endRequests; });
    // As the restart's firmware check comes due, the connection fails as in the middle of an upload.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &page, [&] {
        if (!page.FlashCheckPending || !page.tmrFlashUpload->isActive())
            return;
        watch.stop();
        page.tmrFlashUpload->stop();
        page.DockFlashing = true;
        page.VantrelixDock1TCPError(page.VantrelixDock1, 0, 10057, QStringLiteral("Socket is not connected"));
        page.DockFlashing = false;
    });
    watch.start(1);
    p.rig.sim->ScriptNak("STC", 1); // the restart goes through a full start-up
    EXPECT_FALSE(page.RestartDock());
    EXPECT_TRUE(page.AbortStartUp);
    EXPECT_EQ(endRequests, 1);
    ProgramEnd::SetHandler({});
}

// The module type a passed verification gives the link, from the dock's own active row.
TEST(DockModeFromDatabase, OwnRowDecides)
{
    VX_REQUIRE_TEST_DATABASE();
    struct Case {
        const char *name;
        QStringList types;
        TDockMode expected;
    };
    const Case cases[] = {
        {"Wiznet", {"Wiznet"}, TDockMode::WIZNET},
        {"lower case", {"wiznet"}, TDockMode::DIGI},
        {"Digi", {"Digi"}, TDockMode::DIGI},
        {"no row", {}, TDockMode::DIGI},
        {"two rows, the last counts", {"Digi", "Wiznet"}, TDockMode::WIZNET},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageDatabaseScope db;
        ASSERT_TRUE(db.ok());
        for (const QString &type : c.types) {
            ASSERT_TRUE(db.AddNetworkDock(QStringLiteral("127.27.6.2"), type));
        }
        // Rows of other docks, of other models and inactive rows do not count.
        ASSERT_TRUE(db.AddNetworkDock(QStringLiteral("127.27.6.3"), "Wiznet"));
        ASSERT_TRUE(db.AddNetworkDock(QStringLiteral("127.27.6.2"), "Wiznet", QStringLiteral("Live"), false));
        ScriptedDialogs dialogs;
        TfraDockInfo page;
        EXPECT_EQ(page.GetDatabaseDockModeFromActiveIP2(QStringLiteral("127.27.6.2")), c.expected);
        // An address is a value, never part of the statement.
        EXPECT_EQ(page.GetDatabaseDockModeFromActiveIP2(QStringLiteral("127.27.6.2' OR dockip <> '")), TDockMode::DIGI);
        EXPECT_TRUE(dialogs.messages().empty());
    }

    // A database that cannot be read: the reason goes to the caller, no box.
    PageDatabaseScope db;
    DBSettings.ServerPort = QStringLiteral("1"); // nothing serves this port
    ScriptedDialogs dialogs;
    QString error;
    EXPECT_EQ(TfraDockInfo::GetDatabaseDockModeFromActiveIP2(QStringLiteral("127.27.6.2"), &error), TDockMode::DIGI);
    EXPECT_TRUE(error.startsWith("Database connection failed")) << error.toStdString();
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(FormatIPAddress, Octets)
{
    const struct {
        int a, b, c, d;
        const char *text;
    } cases[] = {{0, 0, 0, 0, "000.000.000.000"}, {10, 0, 0, 7, "10.0.0.7"}, {192, 168, 1, 254, "192.168.1.254"}};
    for (const auto &c : cases) {
        QString text;
        TfraDockInfo::FormatIPAddress(c.a, c.b, c.c, c.d, text);
        EXPECT_EQ(text, c.text);
    }
}

// A dock that stops: its page shows the connection down, keeps trying at each verification (the
// address still answers echoes, the dock refuses the connection) and comes back when the dock does.
TEST(DockRestart, StoppedDockComesBack)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.002};
    NetworkPage p(Transport{TDockMode::DIGI, "127.27.7.2", "Digi"});
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    const QString address = QStringLiteral("127.27.7.2");

    p.rig.sim->Stop();
    // On a loaded machine the next verification may already have replaced the text.
    ASSERT_TRUE(waitUntil([&] {
        return page.StatusPanelText(0).startsWith("Network Connection DOWN at ") ||
               page.StatusPanelText(0).startsWith("Reestablishing Network Connection FAILED at ");
    }, 60000)) << page.StatusPanelText(0).toStdString();
    EXPECT_FALSE(page.DockInitialized);
    ASSERT_TRUE(waitUntil([&] { return page.StatusPanelText(0).startsWith("Reestablishing Network Connection FAILED at "); },
                          60000))
        << page.StatusPanelText(0).toStdString();
    EXPECT_EQ(Light(p.rig)->onColor(), QColor(Qt::red));
    EXPECT_TRUE(Light(p.rig)->blinking());
    EXPECT_EQ(Light(p.rig)->hint(), QStringLiteral("Connection: IP Address: %1 (OffLine)").arg(address));
    EXPECT_TRUE(page.tmr_NetworkActivity->isActive());

    p.rig.sim->ClearLogs();
    p.rig.sim->AddRecord(p.rig.sim->MakeRecord(70011));
    ASSERT_TRUE(waitUntil([&] { return p.rig.sim->StartDigi(QHostAddress(address)); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return Light(p.rig)->hint() == "Connection: IP Address: " + address; }, 60000))
        << Light(p.rig)->hint().toStdString();
    EXPECT_EQ(Light(p.rig)->onColor(), DisplayColour::Lime);
    EXPECT_FALSE(Light(p.rig)->blinking());
    EXPECT_EQ(page.NetworkLinkState, 0);
    EXPECT_TRUE(p.rig.Commands().contains("REE")) << p.rig.Commands().join(' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return p.Results() == 1; }));
    page.tmr_NetworkActivity->stop();
}
