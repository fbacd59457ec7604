// VantrelixPro's start-up as a technician meets it: the program in its own folder, unattended
// (every message on standard error), against a copy of the test database. Each row sets one thing
// up and expects the messages in order, then either the end of the program or a running program.
#include "Main.h"
#include "ShellProgramFolder.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kAddress = QString::fromLatin1(ShellProgramFolder::kDownloadAddress);

// The version is the one the program reports from db_version: 27 when a row sets 27, and 0 when
// the table is empty. QString::arg fills the lowest marker first, so the version goes into %1 and
// the address into %2; swapping the two calls would swap them in the text.
QString SchemaMessage(int version)
{
    return QStringLiteral("information: The current version of the database is %1 and MUST BE updated for Solvane "
                          "Vantrelix to continue!\r\n\r\nThe Harlowmere Pro software is used to update the database "
                          "(Min: 28)!\r\n\r\nThe Harlowmere Pro software is installed with the Quellstore software.  "
                          "Check %2 for the latest Quellstore update.")
        .arg(version)
        .arg(kAddress);
}

// Three rows expect this same text: a halted server, a port that is not a number, and a missing
// user database. Only the last of them lets the program go on, so the text alone does not tell how
// the start-up ended.
const QString kConnectionFailed =
    QStringLiteral("error: Database Connection Failed!  Please check status of Database Server and try again.");

// The wording is compared letter for letter, double spaces included. The database name is passed
// in because the test runs on its own copy, whose name is known only at run time.
QString AdminQuestion(const QString &database)
{
    return QStringLiteral("confirmation: The default database is has NOT been assigned or deleted (Database: %1)!  "
                          "Harlowmere Pro will assign the default server and database.  After the defaults are "
                          "defined, please shutdown Solvane Vantrelix and try again.\r\n\r\nDo you want to launch "
                          "Harlowmere Pro?")
        .arg(database);
}

// What a row may change before the program starts. The first two members are references to locals
// of the test body, so a StartSetup must not outlive the test.
struct StartSetup {
    ShellProgramFolder &folder;
    TestDatabase &db;
    // Extra NAME=value entries for the program's environment. They are handed over at the start,
    // so only prepare can usefully add to them.
    QStringList env;
};

struct StartCase {
    const char *what;
    std::function<void(StartSetup &)> prepare;
    // A function and not a list, since some texts hold the database name, which does not exist yet
    // when the rows are built.
    std::function<QStringList(StartSetup &)> messages;
    bool keepsRunning; // the start-up got through: the settings were loaded
    // Left empty by the rows with nothing more to look at; an empty std::function tests false and
    // the test then skips the call.
    std::function<void(StartSetup &)> check = {};
};

// A stand-in for the database administration program: it leaves a mark when it runs.
void AddAdminProgram(StartSetup &s)
{
    const QString qs = s.folder.path(QStringLiteral("../qs"));
    QDir().mkpath(qs);
    QFile script(qs + QStringLiteral("/Harlowmere_Pro.exe"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The mark goes beside the script itself, through $0, so it does not matter in which working
    // directory the program launches it.
    script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    script.close();
    // A newly written file has no execute permission, and without it the script could not be
    // launched. The .exe name does not matter to the system; the #! line picks the shell.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // absolutePath() resolves the ".." and gives no trailing slash, so one is added to the stored
    // folder.
    s.folder.setRegistry("Software\\Velmarquis\\VX", "QSProLocation", QDir(qs).absolutePath() + "/");
    // The empty port is what brings up the question in both rows that use this helper. It must be
    // set after nameDatabase, which the test body sees to by calling prepare later.
    s.folder.setRegistry("Software\\Velmarquis\\VX\\SQLServer", "ServerPort", "");
}

bool AdminProgramRan(StartSetup &s) { return QFile::exists(s.folder.path(QStringLiteral("../qs/ran"))); }

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, MessagesInOrder)
{
    VX_REQUIRE_TEST_DATABASE();
    // The order of the locals matters: they are destroyed in reverse, so the QProcess below goes
    // first, ending a program that still runs, and only then the folder and the database it uses.
    TestDatabase db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ShellProgramFolder folder;
    ASSERT_TRUE(folder.ok());
    folder.nameDatabase(db);
    StartSetup s{folder, db, {}};
    // Runs after nameDatabase, so a row's own registry values are the last ones written before the
    // start.
    GetParam().prepare(s);
    // Taken after prepare, so the row's own changes are not mistaken for something the program
    // wrote.
    const QByteArray registryBefore = folder.registryText();

    QProcess program;
    folder.start(program, s.env);
    ASSERT_TRUE(program.waitForStarted(30000));
    const QString dataFolder = folder.path(QStringLiteral("SolvaneData"));
    if (GetParam().keepsRunning) {
        // Loading the settings makes the data folder: the start-up passed every gate.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo(dataFolder).isDir() || program.state() == QProcess::NotRunning; },
                              60000));
        // The wait above also ends when the program stops, so a failed start-up shows at once and
        // not after a minute; this check tells the two outcomes apart. The text after << is read
        // only on a failure, and that read takes the output away from the message check below.
        EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        // A program that got through does not end by itself. It is killed here, so its exit code
        // says nothing and is not checked.
        program.kill();
        program.waitForFinished(30000);
    } else {
        ASSERT_TRUE(program.waitForFinished(60000));
        // A refused start-up is an orderly end: the program leaves by itself with code 0, not by a
        // crash or an error code.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(dataFolder)) << "the settings were loaded";
    }
    // Read once the process has ended, so that messages written late are included.
    const QByteArray err = program.readAllStandardError();
    const QStringList seen = ShellProgramFolder::dialogs(err);
    const QStringList expected = GetParam().messages(s);
    EXPECT_EQ(seen, expected) << err.toStdString();
    if (GetParam().check)
        GetParam().check(s);
    if (!GetParam().keepsRunning) {
        EXPECT_EQ(folder.registryText(), registryBefore) << "an ended start-up writes no setting";
    }
}

QStringList None(StartSetup &) { return {}; }

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartUp,
    ::testing::Values(
        StartCase{"no_gas_setup_file",
                  [](StartSetup &s) { QFile::remove(s.folder.path("VantrelixGasSetup.ini")); },
                  [](StartSetup &) { return QStringList{"error: Required File (VantrelixGasSetup.ini) Missing"}; }, false},
        StartCase{"no_DockFlash",
                  [](StartSetup &s) { QDir(s.folder.path("DockFlash")).removeRecursively(); },
                  [](StartSetup &) { return QStringList{"error: Missing Dock Flash Directory Structure\r\nProgram Exiting"}; },
                  false},
        StartCase{"WIZNET_images_only",
                  [](StartSetup &s) { QFile::remove(s.folder.path("DockFlash/dock-6.90.bin")); },
                  [](StartSetup &) { return QStringList{"error: Missing Dock Flashes\r\nProgram Exiting"}; }, false},
        StartCase{"db_version_27",
                  [](StartSetup &s) { ASSERT_TRUE(s.db.exec(TestDatabase::Main, "UPDATE db_version SET db_version = 27")); },
                  [](StartSetup &) { return QStringList{SchemaMessage(27)}; }, false},
        StartCase{"empty_db_version",
                  [](StartSetup &s) { ASSERT_TRUE(s.db.exec(TestDatabase::Main, "DELETE FROM db_version")); },
                  [](StartSetup &) { return QStringList{SchemaMessage(0)}; }, false},
        StartCase{"vantrelix_req_822",
                  [](StartSetup &s) { ASSERT_TRUE(s.db.exec(TestDatabase::Main, "UPDATE db_version SET vantrelix_req = 822")); },
                  [](StartSetup &) {
                      // The required number is the version times a hundred: 822 is shown as v8.22.
                      // The program is 8.21, or 821, so 822 stops it, while the next row's 821
                      // lets it through.
                      return QStringList{"information: This version of Solvane Vantrelix (v8.21) is below the minimum "
                                         "requirements of the default VX Database(v8.22)!\r\n\r\nSolution:  Please check " +
                                         kAddress + " for an Solvane Vantrelix update."};
                  },
                  false},
        StartCase{"vantrelix_req_821",
                  [](StartSetup &s) { ASSERT_TRUE(s.db.exec(TestDatabase::Main, "UPDATE db_version SET vantrelix_req = 821")); },
                  None, true},
        StartCase{"server_halted",
                  [](StartSetup &s) {
                      // A server folder whose server is not running.
                      s.folder.setRegistry("Software\\Velmarquis\\VX\\SQLServer", "ServerName", s.folder.path("../run"));
                  },
                  [](StartSetup &) { return QStringList{kConnectionFailed}; }, false},
        StartCase{"port_not_a_number",
                  [](StartSetup &s) { s.folder.setRegistry("Software\\Velmarquis\\VX\\SQLServer", "ServerPort", "54x2"); },
                  [](StartSetup &) { return QStringList{kConnectionFailed}; }, false},
        StartCase{"user_database_down",
                  [](StartSetup &s) {
                      // Only the user database is missing here. The message is the same as for a
                      // dead server, but the start-up goes on and loads the settings.
                      s.folder.setRegistry("Software\\Velmarquis\\VX\\UserDb", "DatabaseName", "vx_no_such_database");
                  },
                  [](StartSetup &) { return QStringList{kConnectionFailed}; }, true},
        StartCase{"port_empty_admin_program_Yes", AddAdminProgram,
                  [](StartSetup &s) { return QStringList{AdminQuestion(s.db.name(TestDatabase::Main))}; }, false,
                  [](StartSetup &s) { EXPECT_TRUE(waitUntil([&] { return AdminProgramRan(s); }, 30000)); }},
        StartCase{"port_empty_admin_program_No",
                  [](StartSetup &s) {
                      // The administration program is installed here as in the Yes row, so a
                      // missing mark comes from the answer and not from there being nothing to
                      // launch.
                      AddAdminProgram(s);
                      // The Yes row sets no answer, so yes is what an unattended program takes
                      // unless this variable says otherwise.
                      s.env << "VANTRELIX_DIALOGS_ANSWER=no";
                  },
                  [](StartSetup &s) { return QStringList{AdminQuestion(s.db.name(TestDatabase::Main))}; }, false,
                  [](StartSetup &s) { EXPECT_FALSE(AdminProgramRan(s)); }},
        StartCase{"bad_smtpipaddress",
                  [](StartSetup &s) {
                      ASSERT_TRUE(s.db.exec(TestDatabase::Main, "DELETE FROM emailoptions"));
                      // The old rows are deleted first, so this is the only set of options the
                      // program can read. E-mail is enabled and the third part of the address is a
                      // letter, which makes the address invalid.
                      ASSERT_TRUE(s.db.exec(TestDatabase::Main,
                                            "INSERT INTO emailoptions (emailenabled, smtpipaddress, recipient1) "
                                            "VALUES (true, '10.0.x.5', 'lab@example.com')"));
                  },
                  [](StartSetup &) {
                      return QStringList{"warning: The e-mail server address \"10.0.x.5\" is not valid.  E-mail alarms "
                                         "are switched off until it is corrected."};
                  },
                  true}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace

namespace {

// A started program: past every gate, its settings loaded.
struct RunningProgram {
    // Declared in this order so that the process is destroyed first, while its folder and database
    // still exist.
    TestDatabase db;
    ShellProgramFolder folder;
    QProcess process;

    // Returns true only once the data folder exists, the same sign of loaded settings the StartUp
    // rows use. Callers can then act on a program that is past its start-up, not on one still
    // passing its gates.
    bool start()
    {
        if (!db.ok() || !folder.ok())
            return false;
        folder.nameDatabase(db);
        folder.start(process);
        return process.waitForStarted(30000) &&
               waitUntil([&] { return QFileInfo(folder.path("SolvaneData")).isDir(); }, 60000);
    }
};

// Gives bare file names without the folder. The pattern is needed because the name carries the
// date and time of the error.
QStringList LogFiles(const QString &folder) { return QDir(folder).entryList({"VTX_Error_Log*.log"}); }

} // namespace

TEST(ProgramErrors, ErrorInTheStartUpTimerIsLoggedShownAndTheProgramCloses)
{
    VX_REQUIRE_TEST_DATABASE();
    TestDatabase db;
    ASSERT_TRUE(db.ok());
    ShellProgramFolder folder;
    ASSERT_TRUE(folder.ok());
    folder.nameDatabase(db);
    // The data folder cannot be made where a file of its name stands: the settings load fails.
    QFile blocker(folder.path("SolvaneData"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray registryBefore = folder.registryText();

    QProcess program;
    folder.start(program);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList logs = LogFiles(folder.path());
    ASSERT_EQ(logs.size(), 1);
    const QString log = folder.path(logs[0]);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The log ends with a line end, so split() gives an empty eighth part after the seven lines of
    // text.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    const QString message = "Cannot create Session Download Directory " + folder.path("SolvaneData") + "/";
    EXPECT_EQ(lines, QStringList({"An error (non-fatal) has occurred in the program and must be closed!", "",
                                  "Here are some details about the error:", "", message, "", "Error log: " + log, ""}));
    // The box shows the same seven lines as the log, joined with CR LF where the file has a plain
    // line feed; mid(0, 7) drops the empty eighth part.
    EXPECT_EQ(ShellProgramFolder::dialogs(program.readAllStandardError()),
              QStringList{"error: " + lines.mid(0, 7).join("\r\n")});
    EXPECT_EQ(folder.registryText(), registryBefore) << "settings that were never loaded are not saved";
}

TEST(ProgramErrors, MemoryFaultWritesTheFatalLogAndEndsWithoutABox)
{
    VX_REQUIRE_TEST_DATABASE();
    RunningProgram run;
    ASSERT_TRUE(run.start()) << run.process.readAllStandardError().toStdString();
    ::kill(pid_t(run.process.processId()), SIGSEGV);
    ASSERT_TRUE(run.process.waitForFinished(30000));
    // A process that dies of the signal would be reported as CrashExit. NormalExit with code 1
    // shows that the program caught the fault, wrote its log and ended itself.
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 1);
    const QStringList logs = LogFiles(run.folder.path());
    ASSERT_EQ(logs.size(), 1);
    const QString log = run.folder.path(logs[0]);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Must stop the test if it fails, as the lines below index up to 6.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "An fatal error has occurred and the program must be closed!");
    EXPECT_EQ(lines[2], "Here are some details about the error:");
    // Only the beginning is compared; the rest of this line is left open.
    EXPECT_TRUE(lines[4].startsWith("Access violation")) << lines[4].toStdString();
    EXPECT_EQ(lines[6], "Error log: " + log);
    EXPECT_TRUE(ShellProgramFolder::dialogs(run.process.readAllStandardError()).isEmpty());
}

TEST(SingleInstance, SecondStartEndsSilentlyCopyElsewhereRunsKilledLockBlocksNothing)
{
    VX_REQUIRE_TEST_DATABASE();
    RunningProgram first;
    // The first program must be fully up before the second starts, or the two start-ups would
    // race.
    ASSERT_TRUE(first.start()) << first.process.readAllStandardError().toStdString();

    // Same program again: it ends at once, without a message, and the first one runs on.
    QProcess second;
    first.folder.start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(ShellProgramFolder::dialogs(second.readAllStandardError()).isEmpty());
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // A copy in another folder is another program: it runs its own start-up (here it stops at its
    // missing gas set-up file, which shows that it ran).
    ShellProgramFolder elsewhere;
    ASSERT_TRUE(elsewhere.ok());
    QFile::remove(elsewhere.path("VantrelixGasSetup.ini"));
    QProcess copy;
    elsewhere.start(copy);
    ASSERT_TRUE(copy.waitForFinished(30000));
    EXPECT_EQ(ShellProgramFolder::dialogs(copy.readAllStandardError()),
              QStringList{"error: Required File (VantrelixGasSetup.ini) Missing"});

    // A killed first instance leaves nothing that blocks the next start.
    first.process.kill();
    // The third start must not overlap the dying first one, or it could end silently as a second
    // instance.
    ASSERT_TRUE(first.process.waitForFinished(30000));
    // Makes the third program end by itself with a message. A start turned away as a second
    // instance would give no message, so the text proves it got past that point.
    QFile::remove(first.folder.path("VantrelixGasSetup.ini"));
    QProcess third;
    first.folder.start(third);
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(ShellProgramFolder::dialogs(third.readAllStandardError()),
              QStringList{"error: Required File (VantrelixGasSetup.ini) Missing"});
}

TEST(VersionGate, MinorNumbersCompareAsHundredths)
{
    // The version counts as major * 100 + minor, so 8.3 is 803 and not 830: it meets 803 but not
    // 805. 9.0 is 900 and meets 821, and a requirement of 0 is met by 8.21.
    struct Case {
        int major, minor, required;
        bool accepted;
    } cases[] = {{8, 21, 821, true}, {8, 21, 822, false}, {8, 3, 805, false}, {8, 3, 803, true}, {9, 0, 821, true},
                 {8, 21, 0, true}};
    for (const Case &c : cases)
        EXPECT_EQ(TfrmMain::ProgramVersionAccepted(c.major, c.minor, c.required), c.accepted)
            << c.major << "." << c.minor << " against " << c.required;
}
