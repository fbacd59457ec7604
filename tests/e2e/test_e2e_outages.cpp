// Outages in a technician's day against the real program: a network dock that drops off the network
// and comes back, and the database server stopped while an instrument is tested and started again.
// The program runs its pauses faster (its network verification comes round in seconds), its
// database lives on a cluster of this program's own, since stopping it must not take the shared
// cluster from the tests beside it. What is checked is what a user would check: the page's lights
// and texts, the rows in the database, the commands the docks saw, the messages the program showed, and that it still runs.
#include "E2ePageChecks.h"
#include "E2eWorld.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

// This file's own loopback addresses and USB interface name.
const char *const kWiznetAddress = "127.34.2.2";
const char *const kDigiAddress = "127.34.2.3";
const char *const kUsbName = "VantrelixDock34o";

// The program's pauses at a fiftieth: the verification of a WIZNET dock (600 s) comes after 12 s.
const char *const kClockScale = "VANTRELIX_CLOCK_SCALE=0.02";

std::vector<E2eDockSpec> OutageSpecs()
{
    return {
        {"USB", {"--mode", "usb", "--name", kUsbName, "--firmware", "690", "--serial", "34011"}},
        {"WIZNET", {"--mode", "wiznet", "--address", kWiznetAddress, "--firmware", "672", "--serial", "34012"}, kWiznetAddress, "Wiznet", "34012"},
        {"DIGI", {"--mode", "digi", "--address", kDigiAddress, "--firmware", "690", "--serial", "34013"}, kDigiAddress, "Digi", "34013"},
    };
}

PrivateTestCluster *g_cluster = nullptr;
World *g_world = nullptr;

// The dock's own test began: "TST" 0 (the simulator prints a command's first four bytes as they are).
const QByteArray kTestStart = QByteArray("COMMAND TST\0", 12);

QString SerialText(unsigned serial)
{
    return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
}

class Outages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TestDatabase::configured())
            return;
        g_cluster = new PrivateTestCluster;
        g_world = new World;
        if (!g_cluster->ok()) {
            g_world->failure = QStringLiteral("private cluster: ") + g_cluster->error();
            return;
        }
        g_world->cluster = g_cluster;
        g_world->programEnvironment << QString::fromLatin1(kClockScale);
        g_world->Start(OutageSpecs());
    }
    static void TearDownTestSuite()
    {
        // The database copies go before their cluster.
        delete g_world;
        g_world = nullptr;
        delete g_cluster;
        g_cluster = nullptr;
    }
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        ASSERT_TRUE(g_world && g_world->failure.isEmpty()) << (g_world ? g_world->failure.toStdString() : "");
        ASSERT_EQ(g_world->program.state(), QProcess::Running) << g_world->ProgramErrors().toStdString();
        errorsFrom = g_world->ProgramErrors().size();
    }

    int Rows(const char *table, unsigned serial)
    {
        return g_world->Value(QStringLiteral("SELECT count(*) FROM %1 WHERE Serial_Number = $1").arg(QLatin1String(table)),
                              {SerialText(serial)})
            .toInt();
    }
    std::string ResultsText()
    {
        return g_world->Value(QStringLiteral("SELECT string_agg(Serial_Number || ' ' || coalesce(Result, '-'), ', ') FROM Results"), {})
            .toString()
            .toStdString();
    }
    std::string Seen(DockProcess &dock, qsizetype from)
    {
        return "dock:\n" + dock.Output().mid(from).toStdString() + "\nprogram:\n" +
               g_world->ProgramErrors().mid(errorsFrom).toStdString();
    }
    QStringList Dialogs() { return ShellProgramFolder::dialogs(g_world->ProgramErrors().mid(errorsFrom)); }

    // The page of a dock of this world, as the page watch names it.
    static QString PageOf(const DockProcess &dock)
    {
        for (const E2eDockSpec &spec : OutageSpecs())
            if (g_world->docks.at(spec.name).get() == &dock)
                return World::PageOf(spec);
        return {};
    }

    // Seats the instrument, lets the dock test it and waits for its Results row and for the page to
    // show the pass; lifts it after and sees the page let it go.
    void TestInstrument(DockProcess &dock, unsigned serial, const char *result)
    {
        const qsizetype from = dock.Output().size();
        const QString page = PageOf(dock);
        const std::size_t shownFrom = g_world->pages.Mark();
        dock.Say("script bump");
        dock.Say("seat " + QByteArray::number(serial));
        ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000))
            << Seen(dock, from) << g_world->pages.Seen(page, shownFrom);
        ASSERT_TRUE(waitUntil([&] { return Rows("Results", serial) > 0; }, 180000)) << ResultsText() << "\n" << Seen(dock, from);
        EXPECT_EQ(g_world->Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1"), {SerialText(serial)}).toString(),
                  QString::fromLatin1(result));
        ExpectPassedView(g_world->pages, page, shownFrom);
        const std::size_t liftedFrom = g_world->pages.Mark();
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        ExpectRemovedView(g_world->pages, page, liftedFrom);
    }

    qsizetype errorsFrom = 0;
};

// A network dock leaves the network, idle or in the middle of a test, and comes back. The page
// reconnects by itself (its verification finds the dock again and asks for its clock and
// configuration), stores the test the dock finished on its own meanwhile, and tests the next
// instrument as before.
TEST_F(Outages, ANetworkDockThatDropsOffComesBackByItself)
{
    struct Row {
        const char *name;
        const char *dock;
        unsigned duringOutage; // an instrument whose test runs when the dock drops off, or 0
        unsigned after;        // the instrument tested once the dock is back
    };
    const Row rows[] = {
        {"WIZNET idle", "WIZNET", 0, 342201},
        {"DIGI idle", "DIGI", 0, 342301},
        {"WIZNET mid-test", "WIZNET", 342202, 342203},
        {"DIGI mid-test", "DIGI", 342302, 342303},
    };
    World &w = *g_world;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DockProcess &dock = *w.docks.at(row.dock);
        const qsizetype from = dock.Output().size();
        const std::size_t shownFrom = w.pages.Mark();
        errorsFrom = w.ProgramErrors().size();

        if (row.duringOutage) {
            dock.Say("script bump");
            dock.Say("seat " + QByteArray::number(row.duringOutage));
            ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000)) << Seen(dock, from);
        }
        dock.Say("network-down");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("NETWORK DOWN"); }, 30000));
        if (row.duringOutage) {
            // The dock finishes the test on its own and keeps its record; the instrument is taken out.
            dock.Say("play bump");
            ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("RECORD " + QByteArray::number(row.duringOutage)); },
                                  60000))
                << Seen(dock, from);
            dock.Say("lift");
            ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        }
        dock.Say("network-up");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("NETWORK UP"); }, 30000)) << Seen(dock, from);
        const qsizetype back = dock.Output().size();

        // Back by itself: the page asks the returned dock for its configuration.
        const bool cameBack =
            waitUntil([&] { return dock.Count("COMMAND REE", back) > 0 || w.program.state() != QProcess::Running; }, 240000);
        ASSERT_EQ(w.program.state(), QProcess::Running) << Seen(dock, from);
        ASSERT_TRUE(cameBack) << Seen(dock, from) << w.pages.Seen(PageOf(dock), shownFrom);
        if (row.duringOutage) {
            // Nothing lost: the test the dock finished meanwhile reaches the database from its record.
            EXPECT_TRUE(waitUntil([&] { return Rows("Results", row.duringOutage) > 0; }, 180000)) << ResultsText() << "\n"
                                                                                                 << Seen(dock, from);
        }
        TestInstrument(dock, row.after, "PASS");
        if (row.duringOutage) {
            EXPECT_EQ(Rows("Results", row.duringOutage), 1) << ResultsText();
        }
        // The summary frame shows the dock connected again, steady (its hint may say it came back).
        const QString page = PageOf(dock);
        const QString connected = QStringLiteral("on lime hint=Connection: IP Address: ") + page;
        EXPECT_TRUE(waitUntil([&] {
            const QString light = w.pages.Now(page, QStringLiteral("frame.ledDockConnectiontStatus"));
            return light == connected || light == connected + QStringLiteral(" (Re-established)");
        }, 60000)) << w.pages.Seen(page);

        EXPECT_EQ(w.program.state(), QProcess::Running);
        // No error box: the outage itself is no error the user must acknowledge. (Another page's
        // record download may report a failed try on a loaded machine; it is shown, not failed.)
        for (const QString &message : Dialogs()) {
            EXPECT_FALSE(message.startsWith(QLatin1String("error:"))) << message.toStdString();
            std::cout << "[ outage ] " << row.name << " message: " << message.toStdString() << "\n";
        }
        EXPECT_FALSE(dock.Errors().contains("ERROR")) << dock.Errors().toStdString();
    }
}

// The database server stops while the dock tests an instrument and starts again later. The test's
// result cannot be stored then: its record stays in the dock, and once the server is back it is
// stored before the dock's records are cleared after the next test (or by the page's next record
// download). It is never lost silently and never stored twice; the program goes on throughout.
TEST_F(Outages, TheDatabaseStoppedDuringATestAndStartedAgain)
{
    World &w = *g_world;
    struct Row {
        const char *name;
        const char *dock;
        unsigned during; // the instrument tested while the server is down
        unsigned after;  // the instrument tested once it is back
    };
    const Row rows[] = {
        {"USB", "USB", 342111, 342112},
        {"DIGI", "DIGI", 342311, 342312},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DockProcess &dock = *w.docks.at(row.dock);
        const qsizetype from = dock.Output().size();
        errorsFrom = w.ProgramErrors().size();

        dock.Say("script bump");
        dock.Say("seat " + QByteArray::number(row.during));
        ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000)) << Seen(dock, from);
        ASSERT_TRUE(g_cluster->halt()) << g_cluster->error().toStdString();
        // The dock keeps the test's record and the page reads it, then cannot store it.
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("RECORD " + QByteArray::number(row.during)); }, 180000))
            << Seen(dock, from);
        ASSERT_TRUE(waitUntil([&] { return dock.Count("COMMAND GTR", from) > 0; }, 180000)) << Seen(dock, from);
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        ASSERT_EQ(w.program.state(), QProcess::Running) << Seen(dock, from);
        // Nothing of the test may leave the dock while it is not stored. On a loaded machine the
        // server can take longer to stop than the dock's bump: the row may then have been stored
        // before it went down, and the record cleared after it. The row is there at once then.
        const bool cleared = dock.Count("COMMAND CLT", from) > 0;
        ASSERT_TRUE(g_cluster->resume()) << g_cluster->error().toStdString();
        if (cleared) {
            EXPECT_EQ(Rows("Results", row.during), 1) << "the record left the dock before its row was stored\n"
                                                     << ResultsText() << "\n" << Seen(dock, from);
            std::cout << "[ outage ] " << row.name << ": the row was stored before the server stopped\n";
        }

        TestInstrument(dock, row.after, "PASS");
        EXPECT_TRUE(waitUntil([&] { return Rows("Results", row.during) > 0; }, 120000)) << ResultsText() << "\n" << Seen(dock, from);
        EXPECT_EQ(g_world->Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1"), {SerialText(row.during)}).toString(),
                  QStringLiteral("PASS"));
        // Both records left the dock once both were stored, and nothing was stored twice.
        EXPECT_TRUE(waitUntil([&] { return dock.Count("COMMAND CLT", from) > 0; }, 60000)) << Seen(dock, from);
        EXPECT_EQ(Rows("Results", row.during), 1) << ResultsText();
        EXPECT_EQ(Rows("Results", row.after), 1) << ResultsText();
        EXPECT_EQ(w.program.state(), QProcess::Running);
        EXPECT_FALSE(dock.Errors().contains("ERROR")) << dock.Errors().toStdString();
        std::cout << "[ outage ] " << row.name << " messages:\n" << Dialogs().join(QLatin1Char('\n')).toStdString() << "\n"
                  << Seen(dock, from) << "\n";
    }
}

} // namespace
