// Closing the real program while a network dock tests an instrument, as a technician would: Exit,
// Yes to the question, and the program ends once the docking is over. Nothing of the test may be
// lost or stored twice: the dock's record of it is cleared before the program ends, the dock is
// back in stand-alone mode, and the next start finds the test's rows as they were. The close comes
// at several points of the docking's end, on each network transport. The program runs its pauses
// faster, as the other end-to-end runs do.
#include "E2ePageChecks.h"
#include "E2eWorld.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

// This file's own loopback addresses.
const char *const kWiznetAddress = "127.34.8.2";
const char *const kDigiAddress = "127.34.8.3";

const char *const kClockScale = "VANTRELIX_CLOCK_SCALE=0.02";

std::vector<E2eDockSpec> CloseSpecs()
{
    return {
        {"WIZNET", {"--mode", "wiznet", "--address", kWiznetAddress, "--firmware", "672", "--serial", "34081"}, kWiznetAddress, "Wiznet", "34081"},
        {"DIGI", {"--mode", "digi", "--address", kDigiAddress, "--firmware", "690", "--serial", "34082"}, kDigiAddress, "Digi", "34082"},
    };
}

World *g_world = nullptr;

// The dock's own test began: "TST" 0 (the simulator prints a command's first four bytes as they are).
const QByteArray kTestStart = QByteArray("COMMAND TST\0", 12);

QString SerialText(unsigned serial)
{
    return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
}

// The rows a test leaves, table by table.
const std::pair<const char *, const char *> kTestTables[] = {
    {"Instrument_information", "Serial_Number"},
    {"Solvane", "Serial_Number"},
    {"SensorData", "Instr_Serial_Number"},
    {"Results", "Serial_Number"},
};

QString TestRows(World &w, unsigned serial)
{
    QString rows;
    for (const auto &[table, column] : kTestTables)
        rows += QLatin1String(table) + QLatin1String(":\n") +
                w.Value(QStringLiteral("SELECT coalesce(string_agg(t::text, E'\\n' ORDER BY t::text), '') FROM %1 t WHERE %2 = $1")
                            .arg(QLatin1String(table), QLatin1String(column)),
                        {SerialText(serial)})
                    .toString() +
                QLatin1Char('\n');
    return rows;
}

class CloseWorld : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!TestDatabase::configured())
            return;
        g_world = new World;
        g_world->programEnvironment << QString::fromLatin1(kClockScale)
                                    << QStringLiteral("VANTRELIX_CLOSE_REQUEST=") + g_world->folder.path(QStringLiteral("close-request"));
        g_world->Start(CloseSpecs());
    }
    void TearDown() override
    {
        delete g_world;
        g_world = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const g_closeWorld = ::testing::AddGlobalTestEnvironment(new CloseWorld);

// Where in the docking's end the close is asked for: once the dock printed the lines, in this order
// after the test's start ("|" between them), or once the test's Results row is stored.
struct ClosePoint {
    const char *name;
    const char *dock;
    unsigned serial;
    const char *after; // null: the Results row
};
void PrintTo(const ClosePoint &p, std::ostream *os) { *os << p.name; }

class CloseWhileTesting : public ::testing::TestWithParam<ClosePoint> {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        ASSERT_TRUE(g_world && g_world->failure.isEmpty()) << (g_world ? g_world->failure.toStdString() : "");
        ASSERT_EQ(g_world->program.state(), QProcess::Running) << g_world->ProgramErrors().toStdString();
    }

    int Results(unsigned serial)
    {
        return g_world->Value(QStringLiteral("SELECT count(*) FROM Results WHERE Serial_Number = $1"), {SerialText(serial)}).toInt();
    }
};

bool PageReady(World &w, const QString &page)
{
    return w.pages.Showed(page, QStringLiteral("stbAction.0"), QStringLiteral("Last Action: Dock Memory Status Checked..."));
}

// The dock's commands from an offset, for a failure message.
std::string Seen(DockProcess &dock, qsizetype from)
{
    return dock.Output().mid(from).toStdString();
}

TEST_P(CloseWhileTesting, NothingOfTheTestIsLost)
{
    const ClosePoint &row = GetParam();
    World &w = *g_world;
    DockProcess &dock = *w.docks.at(row.dock);
    const qsizetype from = dock.Output().size();
    std::map<std::string, qsizetype> fromOf;
    for (auto &[name, d] : w.docks)
        fromOf[name] = d->Output().size();
    const qsizetype errorsFrom = w.ProgramErrors().size();

    const QString page = World::PageOf(CloseSpecs()[QByteArray(row.dock) == "WIZNET" ? 0 : 1]);
    // The page is up: it has checked its dock's records (an instrument seated before that waits
    // for a later docking).
    ASSERT_TRUE(waitUntil([&] { return PageReady(w, page); }, 180000)) << w.pages.Seen(page) << Seen(dock, from);

    dock.Say("script bump");
    dock.Say("seat " + QByteArray::number(row.serial));
    ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000)) << Seen(dock, from);
    qsizetype at = dock.Output().indexOf(kTestStart, from);
    if (row.after) {
        for (const QByteArray &line : QByteArray(row.after).split('|')) {
            ASSERT_TRUE(waitUntil([&] { return dock.Count(line, at) > 0; }, 180000)) << line.toStdString() << "\n" << Seen(dock, from);
            at = dock.Output().indexOf(line, at);
        }
    } else {
        ASSERT_TRUE(waitUntil([&] { return Results(row.serial) > 0; }, 180000)) << Seen(dock, from);
    }

    // Exit, and Yes to the question while the page works (the program answers its questions Yes).
    QFile request(w.folder.path(QStringLiteral("close-request")));
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.close();
    ASSERT_TRUE(waitUntil([&] { return w.program.state() == QProcess::NotRunning; }, 180000))
        << Seen(dock, from) << w.ProgramErrors().mid(errorsFrom).toStdString();
    EXPECT_EQ(w.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(w.program.exitCode(), 0) << w.ProgramErrors().mid(errorsFrom).toStdString();
    const QStringList messages = ShellProgramFolder::dialogs(w.ProgramErrors().mid(errorsFrom));
    for (const QString &message : messages) {
        EXPECT_TRUE(message == QLatin1String("confirmation: Testing is Inprogress.  Are you sure you want to exit?"))
            << message.toStdString();
    }

    // The test's rows are stored once, and its record left the dock before the dock was let go.
    EXPECT_EQ(Results(row.serial), 1);
    EXPECT_EQ(w.Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1"), {SerialText(row.serial)}).toString(),
              QStringLiteral("PASS"));
    const QByteArray out = dock.Output().mid(from);
    const qsizetype cleared = out.lastIndexOf("COMMAND CLT");
    const qsizetype pumpOff = out.lastIndexOf("COMMAND PSS");
    const qsizetype standAlone = out.lastIndexOf("COMMAND MST");
    EXPECT_GE(cleared, 0) << out.toStdString();
    EXPECT_LT(cleared, pumpOff) << out.toStdString();
    EXPECT_LT(pumpOff, standAlone) << out.toStdString();
    EXPECT_GT(standAlone, out.lastIndexOf("COMMAND SLV")) << "the dock is left in slave mode\n" << out.toStdString();
    const qsizetype asked = dock.Output().size();
    dock.Say("records");
    ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(asked).contains("RECORDS "); }, 30000));
    EXPECT_TRUE(dock.Output().mid(asked).contains("RECORDS 0")) << dock.Output().mid(asked).toStdString();
    // The idle dock beside it is let go too.
    for (auto &[name, other] : w.docks) {
        const QByteArray seen = other->Output().mid(fromOf[name]);
        EXPECT_TRUE(seen.contains("COMMAND PSS") && seen.contains("COMMAND MST")) << name << "\n" << seen.toStdString();
    }
    const QString rows = TestRows(w, row.serial);

    // The technician takes the instrument out and starts the program again: the page checks its
    // dock's records and finds none of this test.
    dock.Say("lift");
    ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(asked).contains("LIFTED"); }, 30000));
    const qsizetype restarted = dock.Output().size();
    ASSERT_TRUE(w.StartProgram()) << w.failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return PageReady(w, page); }, 180000)) << w.pages.Seen(page) << Seen(dock, restarted);
    EXPECT_EQ(dock.Count("COMMAND STD", restarted), 0) << Seen(dock, restarted);
    EXPECT_EQ(TestRows(w, row.serial).toStdString(), rows.toStdString());
    EXPECT_EQ(Results(row.serial), 1);
    EXPECT_EQ(w.program.state(), QProcess::Running);
    EXPECT_FALSE(dock.Errors().contains("ERROR")) << dock.Errors().toStdString();
    std::cout << "[ close ] " << row.name << " messages: " << messages.join(QLatin1String(" | ")).toStdString() << "\n";
}

// Rows run in order on one program, each starting it again for the next.
INSTANTIATE_TEST_SUITE_P(
    Points, CloseWhileTesting,
    ::testing::Values(ClosePoint{"WiznetTestRunning", "WIZNET", 348101, "COMMAND TST"},
                      ClosePoint{"DigiTestRunning", "DIGI", 348201, "COMMAND TST"},
                      ClosePoint{"WiznetRecordRead", "WIZNET", 348102, "COMMAND GTR"},
                      ClosePoint{"DigiRecordRead", "DIGI", 348202, "COMMAND GTR"},
                      ClosePoint{"WiznetRowsStored", "WIZNET", 348103, nullptr},
                      ClosePoint{"DigiRowsStored", "DIGI", 348203, nullptr},
                      ClosePoint{"WiznetClearing", "WIZNET", 348104, "COMMAND GTR|COMMAND SLV"},
                      ClosePoint{"DigiClearing", "DIGI", 348204, "COMMAND GTR|COMMAND SLV"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
