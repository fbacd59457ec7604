// Network verification, link events, keep-alive and restart of a live page against simulated docks.
#include "DebugWindow.h"
#include "DockPageRig.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

struct Transport {
    TDockMode mode;
    const char *address;
    const char *type; // networkdocks.docktype
};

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
        EnhancedDebuggingFlag = c.enhanced;
        rig.sim->ClearLogs();
        debug.memDebug->clear();

        QElapsedTimer since;
        since.start();
        rig.page->StartKeepAlive();
        EXPECT_EQ(rig.page->tmr_ENQ->interval(), Clock::ms(TfraDockInfo::KeepAliveIntervalMs));
        ASSERT_TRUE(waitUntil([&] { return CountOf(rig, "ENQ") >= 3; }, 60000));
        // A coarse timer may fire a few per cent early.
        EXPECT_GE(since.elapsed(), 3 * Clock::ms(TfraDockInfo::KeepAliveIntervalMs) * 9 / 10);
        rig.page->tmr_ENQ->stop();

        EXPECT_EQ(rig.Commands().count("ENQ"), rig.Commands().size()) << "only the keep-alive talks";
        const QString shown = debug.memDebug->toPlainText();
        EXPECT_GE(shown.count(QStringLiteral("Sending ENQ at ")), 3) << shown.toStdString();
        EXPECT_EQ(rig.page->memInProcess->toPlainText().contains(QStringLiteral(" ENQ TIMER")), c.enhanced);
        EnhancedDebuggingFlag = false;
        rig.Close();
    }
}
