// One technician's day against the real program: VantrelixPro started offscreen from a program folder
// of its own, its database a fresh copy on the private cluster, and simulated docks on USB, WIZNET and
// DIGI driven through their standard input as a person at the bench would seat and lift instruments.
// What is checked is what a user would check: the rows in the database, the commands the docks saw,
// and the messages the program showed.
#include "E2eWorld.h"

#include <gtest/gtest.h>

namespace {

// This file's own loopback addresses and USB interface name.
const char *const kWiznetAddress = "127.34.1.2";
const char *const kDigiAddress = "127.34.1.3";
const char *const kUsbName = "VantrelixDock34";

std::vector<E2eDockSpec> DaySpecs()
{
    return {
        {"USB", {"--mode", "usb", "--name", kUsbName, "--firmware", "690", "--serial", "34001"}},
        {"WIZNET", {"--mode", "wiznet", "--address", kWiznetAddress, "--firmware", "672", "--serial", "34002"}, kWiznetAddress, "Wiznet", "34002"},
        {"DIGI", {"--mode", "digi", "--address", kDigiAddress, "--firmware", "690", "--serial", "34003"}, kDigiAddress, "Digi", "34003"},
    };
}

World *g_world = nullptr;

// The dock's own test began: "TST" 0 (the simulator prints a command's first four bytes as they are).
const QByteArray kTestStart = QByteArray("COMMAND TST\0", 12);

struct DayRow {
    const char *name;
    const char *dock;
    const char *script;      // the dock's test script for this instrument
    unsigned serial;
    bool liftMidTest;        // the instrument taken out while the dock tests it
    const char *result;      // the Results row's Result, or null: no row for this instrument
};

class Day : public ::testing::TestWithParam<DayRow> {
protected:
    static void SetUpTestSuite()
    {
        if (!TestDatabase::configured())
            return;
        g_world = new World;
        g_world->Start(DaySpecs());
    }
    static void TearDownTestSuite()
    {
        delete g_world;
        g_world = nullptr;
    }
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        ASSERT_TRUE(g_world && g_world->failure.isEmpty()) << (g_world ? g_world->failure.toStdString() : "");
        ASSERT_EQ(g_world->program.state(), QProcess::Running) << g_world->ProgramErrors().toStdString();
    }

    // Serial numbers are stored as nine digits.
    static QString SerialText(unsigned serial) { return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0')); }

    int Rows(const char *table, unsigned serial)
    {
        return g_world->Value(QStringLiteral("SELECT count(*) FROM %1 WHERE Serial_Number = $1").arg(QLatin1String(table)),
                              {SerialText(serial)})
            .toInt();
    }
};

TEST_P(Day, InstrumentSeatedTestedAndLifted)
{
    const DayRow &row = GetParam();
    World &w = *g_world;
    DockProcess &dock = *w.docks.at(row.dock);
    const qsizetype from = dock.Output().size();
    const qsizetype errorsFrom = w.ProgramErrors().size();

    dock.Say("script " + QByteArray(row.script));
    dock.Say("seat " + QByteArray::number(row.serial));
    ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("SEATED "); }, 30000)) << dock.Output().mid(from).toStdString();
    ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000))
        << dock.Output().mid(from).toStdString() << w.ProgramErrors().mid(errorsFrom).toStdString();

    if (row.liftMidTest) {
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        // The page gives the instrument up: it stops asking the dock for the test's record, and no
        // result is stored for an instrument whose test never finished.
        const QByteArray afterLift = dock.Output();
        EXPECT_FALSE(waitUntil([&] { return Rows("Results", row.serial) > 0; }, 15000));
        EXPECT_EQ(dock.Count("COMMAND GTR", afterLift.size()), 0) << dock.Output().mid(from).toStdString();
    } else {
        // The test ran to its end on the dock and its rows were written.
        ASSERT_TRUE(waitUntil([&] { return Rows("Results", row.serial) > 0; }, 180000))
            << "Results rows: "
            << w.Value(QStringLiteral("SELECT string_agg(Serial_Number || ' ' || coalesce(Result, '-'), ', ') FROM Results"), {})
                   .toString()
                   .toStdString()
            << "\n" << w.ProgramErrors().mid(errorsFrom).toStdString();
        EXPECT_EQ(w.Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1 ORDER BY Date_Time LIMIT 1"), {SerialText(row.serial)})
                      .toString(),
                  QString::fromLatin1(row.result));
        EXPECT_GE(dock.Count("COMMAND GTR", from), 1) << "the test record was read from the dock";
        EXPECT_FALSE(w.Value(QStringLiteral("SELECT Test_Report FROM Results WHERE Serial_Number = $1 ORDER BY Date_Time LIMIT 1"),
                             {SerialText(row.serial)})
                         .toString()
                         .isEmpty());
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
    }
    EXPECT_EQ(w.program.state(), QProcess::Running);
    EXPECT_TRUE(ShellProgramFolder::dialogs(w.ProgramErrors().mid(errorsFrom)).isEmpty())
        << w.ProgramErrors().mid(errorsFrom).toStdString();
    EXPECT_FALSE(dock.Errors().contains("ERROR")) << dock.Errors().toStdString();
}

// Rows run in order on one program: a removal is followed by a passing test on the same dock.
INSTANTIATE_TEST_SUITE_P(
    Rows, Day,
    ::testing::Values(DayRow{"UsbBumpPass", "USB", "bump", 340101, false, "PASS"},
                      DayRow{"WiznetBumpPass", "WIZNET", "bump", 340201, false, "PASS"},
                      DayRow{"DigiBumpPass", "DIGI", "bump", 340301, false, "PASS"},
                      DayRow{"UsbBumpFail", "USB", "bump-fail", 340102, false, "FAIL"},
                      DayRow{"WiznetBumpFail", "WIZNET", "bump-fail", 340202, false, "FAIL"},
                      DayRow{"DigiBumpFail", "DIGI", "bump-fail", 340302, false, "FAIL"},
                      DayRow{"UsbCalibration", "USB", "calibration", 340103, false, "PASS"},
                      DayRow{"WiznetRemovedMidTest", "WIZNET", "bump", 340203, true, nullptr},
                      DayRow{"WiznetAfterRemoval", "WIZNET", "bump", 340204, false, "PASS"},
                      DayRow{"DigiRemovedMidTest", "DIGI", "bump", 340303, true, nullptr},
                      DayRow{"DigiAfterRemoval", "DIGI", "bump", 340304, false, "PASS"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
