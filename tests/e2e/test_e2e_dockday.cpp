// One technician's day against the real program: VantrelixPro started offscreen from a program folder
// of its own, its database a fresh copy on the private cluster, and simulated docks on USB, WIZNET and
// DIGI driven through their standard input as a person at the bench would seat and lift instruments.
// What is checked is what a user would check: the rows in the database, the commands the docks saw,
// and the messages the program showed.
#include "ShellProgramFolder.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// This file's own loopback addresses and USB interface name.
const char *const kWiznetAddress = "127.34.1.2";
const char *const kDigiAddress = "127.34.1.3";
const char *const kUsbName = "VantrelixDock34";

// One simulated dock process; every line it prints is kept.
class DockProcess {
public:
    bool Start(const QStringList &args)
    {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../vantrelix-docksim"));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        EndWithTest(process);
        process.start(program, args);
        if (!process.waitForStarted(30000))
            return false;
        return waitUntil([this] { return Output().contains("LISTENING ") || process.state() != QProcess::Running; }, 60000) &&
               process.state() == QProcess::Running;
    }
    void Say(const QByteArray &line) { process.write(line + '\n'); }
    QByteArray Output()
    {
        out += process.readAllStandardOutput();
        return out;
    }
    QByteArray Errors()
    {
        err += process.readAllStandardError();
        return err;
    }
    // The dock's command log from the given offset on.
    int Count(const QByteArray &line, qsizetype from = 0)
    {
        return int(Output().mid(from).count(line));
    }
    void Stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    }
    ~DockProcess() { Stop(); }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// The program, its database and three docks, started once for all rows of the day.
struct World {
    std::unique_ptr<TestDatabase> db;
    ShellProgramFolder folder;
    QProcess program;
    std::map<std::string, std::unique_ptr<DockProcess>> docks;
    QByteArray programErrors;
    QString failure;

    QByteArray ProgramErrors()
    {
        programErrors += program.readAllStandardError();
        return programErrors;
    }

    bool Start()
    {
        db = std::make_unique<TestDatabase>();
        if (!db->ok())
            return Fail(QStringLiteral("database: ") + db->error());
        if (!folder.ok())
            return Fail(QStringLiteral("program folder"));
        folder.nameDatabase(*db);
        // The gas set-up of a bench with bump times and response limits for its gases.
        QFile ini(folder.path(QStringLiteral("VantrelixGasSetup.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Fail(QStringLiteral("gas set-up file"));
        ini.write("[SupportedGases]\nCO=1\nH2S=1\nO2=1\n[COGas]\nCO=1\n[H2SGas]\nH2S=2\n[O2Gas]\nO2=0\n"
                  "[DefaultGasValue]\nCOGas=1000\nH2SGas=250\nO2Gas=180\n[BumpDuration]\nCO=10\nH2S=10\nO2=10\n"
                  "[T63]\nCO=30\nH2S=30\nO2=20\n");
        ini.close();
        for (const auto &[ip, type, serial] : {std::tuple{kWiznetAddress, "Wiznet", "34002"}, std::tuple{kDigiAddress, "Digi", "34003"}}) {
            if (!db->exec(TestDatabase::Main,
                          QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, active, "
                                         "dockalias) VALUES ($1, $2, 'Live', 'Solv', $3, true, ' ')"),
                          {QString::fromLatin1(ip), QString::fromLatin1(type), QString::fromLatin1(serial)}))
                return Fail(QStringLiteral("networkdocks: ") + db->lastError());
        }
        const QProcessEnvironment env = folder.environment();
        const QString usbRoot = env.value(QStringLiteral("VANTRELIX_USB_ROOT"));
        struct Spec {
            const char *name;
            QStringList args;
        };
        const Spec specs[] = {
            {"USB", {"--mode", "usb", "--name", kUsbName, "--firmware", "690", "--serial", "34001"}},
            {"WIZNET", {"--mode", "wiznet", "--address", kWiznetAddress, "--firmware", "672", "--serial", "34002"}},
            {"DIGI", {"--mode", "digi", "--address", kDigiAddress, "--firmware", "690", "--serial", "34003"}},
        };
        // The USB dock's folder must be there when the program lists its USB docks.
        qputenv("VANTRELIX_USB_ROOT", usbRoot.toLocal8Bit());
        for (const Spec &s : specs) {
            auto dock = std::make_unique<DockProcess>();
            dock->process.setProcessEnvironment(env);
            if (!dock->Start(s.args))
                return Fail(QStringLiteral("dock %1: %2").arg(QLatin1String(s.name), QString::fromUtf8(dock->Errors())));
            docks[s.name] = std::move(dock);
        }
        folder.start(program);
        if (!program.waitForStarted(30000))
            return Fail(QStringLiteral("program did not start"));
        // Each dock's page has asked its dock for its state: every page is up.
        for (auto &[name, dock] : docks) {
            DockProcess *d = dock.get();
            if (!waitUntil([&] { return d->Output().contains("COMMAND ") || program.state() != QProcess::Running; }, 120000) ||
                program.state() != QProcess::Running)
                return Fail(QStringLiteral("dock %1 never reached: %2").arg(QString::fromStdString(name),
                                                                             QString::fromUtf8(ProgramErrors())));
        }
        return true;
    }

    bool Fail(const QString &why)
    {
        failure = why;
        return false;
    }

    QVariant Value(const QString &sql, const QVariantList &values)
    {
        return db ? db->scalar(TestDatabase::Main, sql, values) : QVariant();
    }

    ~World()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
        docks.clear();
    }
};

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
        g_world->Start();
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
