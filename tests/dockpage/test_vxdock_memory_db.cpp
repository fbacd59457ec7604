// The memory download of a dock page into the database: a simulated instrument seated in a
// simulated network dock, the test cluster, and the event, session and datalogger rows the page
// leaves; the clearing that waits until they are stored; the alarm e-mail they compose.
#include "DisplayRoutines.h"
#include "EmailOutgoing.h"
#include "GasCodes.h"
#include "MemoryPageFixture.h"
#include "SmtpTestServer.h"
#include "SolvaneImage.h"
#include "SolvaneMemoryLayout.h"
#include "TestDatabase.h"
#include "VelCryptor.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Sim = InstrumentSimulator;

// Fixed time handed to the clock for every test here; the recorded times used below lie before it,
// from September to December 2026.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 20, 30));
// A loopback address used three ways: the test mail server listens on it, the emailoptions row
// names it, and the refused send looks for a free port on it.
const QString kMailHost = QStringLiteral("127.24.3.1");

QDateTime at(int month, int day, int h, int m, int s = 0) { return QDateTime(QDate(2026, month, day), QTime(h, m, s)); }

// Fixture that points the program's global settings at a fresh pair of databases, main and user,
// and puts the globals back afterwards. A test calls Start, sets options on rig.page, runs a
// docking and then reads the rows, the log and the commands the instrument received.
class MemoryDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        UseServer(db->server());
        vars.Options.FormatSettings = QLocale(QLocale::English, QLocale::UnitedStates);
        // The option is text, not a bool. "True" sends the download to the database; MemoryResume
        // sets "False" to get a file in the temporary directory given on the next line.
        vars.Options.DLToVXDb = "True";
        vars.Options.SolvaneDataLocation = data.path();
        // The global points into the fixture, so TearDown has to clear it before vars is
        // destroyed.
        GlobalVars = &vars;
        savedVersion = DatabaseVersion;
        DatabaseVersion = 28;
        Clock::setNow([] { return kNow; });
    }
    void TearDown() override
    {
        // The rig stops first, while the clock, GlobalVars and database settings it ran with are
        // still in place.
        rig.Stop();
        Clock::setNow({});
        GlobalVars = nullptr;
        DatabaseVersion = savedVersion;
        DBSettings = savedSettings;
        UserDatabaseAvailable = savedUserDb;
    }

    // Fills both halves of DBSettings, main and user database, from one server. The database names
    // come from db, so db must already be the TestDatabase that lives on s; the halted-server test
    // replaces db first and then calls this again.
    void UseServer(const TestServer &s)
    {
        DBSettings.ServerName = s.host;
        DBSettings.ServerPort = QString::number(s.port);
        DBSettings.UserName = s.user;
        DBSettings.Password = "unused-with-trust";
        DBSettings.DatabaseName = db->name(TestDatabase::Main);
        DBSettings.UserDbServerName = s.host;
        DBSettings.UserDbServerPort = QString::number(s.port);
        DBSettings.UserDbUserName = s.user;
        DBSettings.UserDbPassword = "unused-with-trust";
        DBSettings.UserDbDatabaseName = db->name(TestDatabase::User);
        UserDatabaseAvailable = true;
    }

    // Seats a new-generation type 9 datalogger (serial 4711, CO) arranged by Arrange.
    bool Start(const std::function<void(Sim &)> &Arrange, const char *address = "127.24.1.1")
    {
        MemoryPage::Options o;
        o.mode = TDockMode::WIZNET;
        o.address = address;
        o.instrument.serial = 4711;
        // Arrange is captured by value, so the stored function does not depend on the caller's
        // temporary. The datalogger bit is set before Arrange runs, so a test's own arrangement
        // has the last word on the simulator's memory.
        o.arrange = [Arrange](Sim &sim) {
            sim.unitEE[SolvaneEE::Unit::Status] = char(sim.unitEE[SolvaneEE::Unit::Status] | 0x01); // a datalogger
            Arrange(sim);
        };
        if (!rig.Start(o))
            return false;
        // Page settings follow rig.Start because they need rig.page. Tests add their event and
        // clear options in the same window, after Start and before RunDocking.
        rig.page->DownloadData = true;
        rig.page->DockSerialText = "00042";
        rig.page->InstrModelText = "Solvane";
        return true;
    }

    // The table text goes into FROM as it stands, so a caller may pass an alias or a whole join,
    // as in "dlsensors d JOIN sesdata s USING (sesidx)".
    int count(const QString &table, const QString &where = QString())
    {
        return db->scalar(TestDatabase::Main, "SELECT count(*) FROM " + table + (where.isEmpty() ? "" : " WHERE " + where))
            .toInt();
    }
    // ASSERT_TRUE returns from this helper, not from the calling test: after a refused statement
    // the test is marked failed but runs on.
    void exec(TestDatabase::Which which, const QString &sql)
    {
        ASSERT_TRUE(db->exec(which, sql)) << sql.toStdString() << ": " << db->lastError().toStdString();
    }

    std::unique_ptr<TestDatabase> db;
    // Copied while the fixture is being constructed, before SetUp overwrites DBSettings; the same
    // holds for savedUserDb.
    TDBSettings savedSettings = DBSettings;
    bool savedUserDb = UserDatabaseAvailable;
    int savedVersion = 0;
    QTemporaryDir data;
    TGlobalVars vars;
    // Declared last and so destroyed first, while vars, the data directory and db still exist.
    MemoryPage rig;
};

// Docks the same memory twice. No clear option is set, so the second docking meets the same events
// and sessions again and has to recognise them as stored.
TEST_F(MemoryDb, RowsAreStoredOnceAndASecondDockingAddsAndMailsNothing)
{
    ASSERT_TRUE(Start([](Sim &sim) {
        // After the time come the maximum, the average, the duration in seconds and the alarm
        // flags, where bit 0 is a warning and bit 1 a danger.
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, 8, 0)), 250, 120, 60, 1 << 1)); // danger
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, 9, 0)), 40, 30, 30, 1 << 0));   // warning
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 2, 23, 30)), 90, 70, 7200, 0));    // two hours
        // Session number, record count, start time and seconds between records: 3 records here and
        // 2 in the next session make the 5 datalogger rows expected below.
        sim.sessions.push_back(Sim::makeSession(1, 3, Sim::packTime(at(12, 5, 11, 57)), 60));
        sim.sessions.push_back(Sim::makeSession(2, 2, Sim::packTime(at(12, 6, 8, 0)), 30));
    }));
    rig.page->EventOptions.DangerTimeEmail = true;
    // The danger event lasts exactly 60 seconds, which is enough for this limit. The two-hour
    // event is far longer but carries no danger flag, so it stays out of the mail.
    rig.page->EventOptions.DangerTimeEmailDuration = 60;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();

    EXPECT_EQ(count("eventdata"), 3);
    // An event gives a maximum and an average but no minimum, so pmin holds -999, the value the
    // mail prints as N/A for a maximum. Event sensors are stored under slot 0, session sensors
    // under slot 1.
    EXPECT_EQ(count("eventsensors", "sensorslot = 0 AND pmin = -999 AND sensor_serial = 'N/A'"), 3);
    EXPECT_EQ(count("sesdata", "instrument_type = 'SV' AND software_ver = 'SVNE'"), 2);
    EXPECT_EQ(count("sessensors", "sensorslot = 1"), 2);
    EXPECT_EQ(count("dldata"), 5);
    EXPECT_EQ(count("dlsensors"), 5);
    EXPECT_TRUE(rig.Log().contains("3 New Events Added to Database...")) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("2 New Session(s) Added to Database"));
    // 3 records at 60 s ending 12:00:00.
    EXPECT_EQ(db->scalar(TestDatabase::Main,
                         "SELECT string_agg(to_char(rectime, 'HH24:MI:SS'), ' ' ORDER BY rectime) FROM dldata d JOIN "
                         "sesdata s USING (sesidx) WHERE s.starttime = '2026-12-05 11:57:00'")
                  .toString(),
              "11:58:00 11:59:00 12:00:00");
    // Each session got the records whose session byte is its own number.
    EXPECT_EQ(count("dlsensors d JOIN sesdata s USING (sesidx)", "s.starttime = '2026-12-06 08:00:00'"), 2);
    // The stop time is the start plus the duration and may cross midnight: 23:30 on 2 December
    // plus 7200 s is 01:30 on 3 December.
    EXPECT_EQ(db->scalar(TestDatabase::Main, "SELECT to_char(stoptime, 'YYYY-MM-DD HH24:MI') FROM eventdata WHERE "
                                             "duration = 7200")
                  .toString(),
              "2026-12-03 01:30");
    // Only the danger event reaches the mail.
    EXPECT_FALSE(rig.page->EmailSubject.isEmpty());
    // Six lines come before the events: the title, user, location, serial number, a spacer and the
    // column headings. The seventh is the single danger event.
    ASSERT_EQ(rig.page->EmailLines->size(), 7);
    EXPECT_TRUE(rig.page->EmailLines->last().contains("Danger"));

    // Besides adding no rows, this docking must empty the subject and lines left by the first one,
    // or the same alarm would be mailed again.
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_EQ(count("eventdata"), 3);
    EXPECT_EQ(count("eventsensors"), 3);
    EXPECT_EQ(count("sesdata"), 2);
    EXPECT_EQ(count("sessensors"), 2);
    EXPECT_EQ(count("dldata"), 5);
    EXPECT_EQ(count("dlsensors"), 5);
    EXPECT_TRUE(rig.page->EmailSubject.isEmpty());
    EXPECT_TRUE(rig.page->EmailLines->isEmpty());
    EXPECT_TRUE(rig.Log().contains("** NOTE: No New Events, All Events Already Stored in Database..."));
    EXPECT_TRUE(rig.Log().contains("** NOTE: No New Session Data.  All Session Data was Previously Added to Database"));
}

// Datalogger records whose session number matches no session are ignored: none is stored, under
// that number or under another session, and the records of each session keep their own times.
TEST_F(MemoryDb, RecordsOfNoSessionAreIgnored)
{
    ASSERT_TRUE(Start([](Sim &sim) {
        sim.sessions.push_back(Sim::makeSession(1, 3, Sim::packTime(at(12, 5, 11, 57)), 60));
        Sim::Session second = Sim::makeSession(2, 4, Sim::packTime(at(12, 6, 8, 0)), 30);
        // Turns the second record into one of session 7 and the third into one of session 0,
        // neither of which exists. Their maxima become 907 and 900, far above the genuine
        // readings, so a stray stored under any session shows up in the pmax check.
        for (const auto &[index, number] : {std::pair{1, 7}, std::pair{2, 0}}) {
            TDataloggerRecord stray = TDataloggerRecord::decode(second.records[std::size_t(index)]);
            stray.SessionNumber = std::uint8_t(number);
            stray.MaxReading = std::int16_t(900 + number);
            second.records[std::size_t(index)] = stray.encode();
        }
        sim.sessions.push_back(second);
    }, "127.24.1.6"));
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();

    EXPECT_EQ(count("sesdata"), 2);
    // Three records of the first session plus the two of the second that kept their number.
    EXPECT_EQ(count("dldata"), 5);
    EXPECT_EQ(count("dlsensors"), 5);
    EXPECT_EQ(count("dlsensors", "pmax >= 900"), 0);
    const auto times = [this](const char *start) {
        return db->scalar(TestDatabase::Main,
                          QStringLiteral("SELECT string_agg(to_char(rectime, 'HH24:MI:SS'), ' ' ORDER BY rectime) FROM "
                                         "dldata d JOIN sesdata s USING (sesidx) WHERE s.starttime = '%1'")
                              .arg(QLatin1String(start)))
            .toString();
    };
    EXPECT_EQ(times("2026-12-05 11:57:00"), "11:58:00 11:59:00 12:00:00");
    // The second session's own records are its first and last: the first and second record times.
    EXPECT_EQ(times("2026-12-06 08:00:00"), "08:00:30 08:01:00");
    // The simulator gives record r a maximum of 10 x r, so "10 40" proves that records 1 and 4
    // were the ones stored, in that order.
    EXPECT_EQ(db->scalar(TestDatabase::Main, "SELECT string_agg(pmax::text, ' ' ORDER BY d.dlidx) FROM dlsensors d "
                                             "JOIN sesdata s USING (sesidx) WHERE s.starttime = '2026-12-06 08:00:00'")
                  .toString(),
              "10 40");
    EXPECT_TRUE(rig.Log().contains("2 New Session(s) Added to Database")) << rig.Log().toStdString();
}

// An event counts as stored when the same instrument already has one starting a second earlier.
// Two seconds apart, or another serial number, makes it a new event.
TEST_F(MemoryDb, AnEventOneSecondEarlierIsADuplicateButAnotherInstrumentsIsNot)
{
    exec(TestDatabase::Main, "INSERT INTO eventdata (instrument_type, instr_serial_number, starttime, duration) VALUES "
                             "('SV', '04711', '2026-12-01 07:59:59', 45), "  // one second earlier
                             "('SV', '04712', '2026-12-01 09:00:00', 45), "  // another instrument
                             "('SV', '04711', '2026-12-01 09:59:58', 45)");  // two seconds earlier
    ASSERT_TRUE(Start([](Sim &sim) {
        // The 8:00 event meets the row of 07:59:59 and is dropped. The 9:00 event matches only the
        // other instrument's row, and the 10:00 event is two seconds off, so both are stored.
        for (int h : {8, 9, 10})
            sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, h, 0)), 10, 5, 45, 0));
    }));
    rig.page->EventOptions.EventsOnly = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    // Two rows inserted beforehand plus two new ones.
    EXPECT_EQ(count("eventdata", "instr_serial_number = '04711'"), 4);
    EXPECT_EQ(count("eventdata", "instr_serial_number = '04711' AND starttime = '2026-12-01 08:00:00'"), 0);
    EXPECT_TRUE(rig.Log().contains("2 New Events Added to Database..."));
}

// A session and its sensor row must be stored together or not at all, and the instrument's
// datalogger may be cleared only when no session was refused. Events are judged separately, so
// their clearing goes ahead.
TEST_F(MemoryDb, AFailingSensorRowLeavesNoOrphanNoClearAndTheNextDockingStoresIt)
{
    // The trigger rejects a sessensors row only when its maximum is 777, which makes one chosen
    // session fail while the other passes.
    exec(TestDatabase::Main, "CREATE FUNCTION refuse_777() RETURNS trigger AS $$ BEGIN IF NEW.pmax = 777 THEN "
                             "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    exec(TestDatabase::Main, "CREATE TRIGGER refuse_777 BEFORE INSERT ON sessensors FOR EACH ROW EXECUTE FUNCTION "
                             "refuse_777()");
    ASSERT_TRUE(Start([](Sim &sim) {
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, 8, 0)), 10, 5, 45, 0));
        for (int n = 1; n <= 2; ++n) {
            Sim::Session s = Sim::makeSession(n, 4, Sim::packTime(at(12, n, 6, 0)), 60);
            // The header is held in its encoded form, so the maximum is changed by decoding,
            // editing and encoding it again. Session 1 gets the refused 777, session 2 a harmless
            // 5.
            TSessionHeader h = TSessionHeader::decode(s.header);
            h.MaxReading = n == 1 ? 777 : 5;
            s.header = h.encode();
            sim.sessions.push_back(s);
        }
    }));
    rig.page->ClearEventlogger = true;
    rig.page->ClearDatalogger = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();

    EXPECT_EQ(count("sesdata"), 1) << "the session taken first is stored, the refused one is not";
    // Looks for an orphan: a sesdata row without any sessensors row.
    EXPECT_EQ(count("sesdata s", "NOT EXISTS (SELECT 1 FROM sessensors x WHERE x.sesidx = s.sesidx)"), 0);
    EXPECT_EQ(count("dldata"), 4);
    EXPECT_TRUE(rig.Log().contains("ERROR: Session Data NOT SAVED: ")) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("*** Datalogger NOT Cleared: Downloaded Session Data was NOT Saved ***"));
    EXPECT_TRUE(rig.Commands().contains("CLE")) << "the stored events may go";
    EXPECT_FALSE(rig.Commands().contains("CLD"));
    // The datalogger is cleared as a whole, so the session already stored stays in the instrument
    // along with the refused one.
    EXPECT_EQ(rig.instrument->sessions.size(), 2u);

    // With the trigger gone, the next docking downloads both sessions, skips the stored one and
    // adds the other: 4 + 4 = 8 records. Now the clear command is sent.
    exec(TestDatabase::Main, "DROP TRIGGER refuse_777 ON sessensors");
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_EQ(count("sesdata"), 2);
    EXPECT_EQ(count("sessensors"), 2);
    EXPECT_EQ(count("dldata"), 8);
    EXPECT_TRUE(rig.Commands().contains("CLD"));
    EXPECT_TRUE(rig.instrument->sessions.empty());
}

// Takes the server away after the download but before the sessions are stored, then brings it
// back. The sessions must survive in the instrument until a later docking has stored them.
TEST_F(MemoryDb, AServerHaltedBeforeTheSessionStoreLeavesTheSessionsInTheInstrument)
{
    // A cluster of its own, because halting the shared one would take the database away from other
    // tests.
    PrivateTestCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    db = std::make_unique<TestDatabase>(cluster.server(), cluster.mainTemplate(), cluster.userTemplate());
    ASSERT_TRUE(db->ok()) << db->error().toStdString();
    UseServer(cluster.server());
    ASSERT_TRUE(Start([](Sim &sim) {
        for (int n = 1; n <= 2; ++n)
            sim.sessions.push_back(Sim::makeSession(n, 3, Sim::packTime(at(11, n, 6, 0)), 60));
    }, "127.24.1.2"));
    rig.page->ClearDatalogger = true;
    // The hook runs before a step of the page, so the server is still up for the earlier steps and
    // is gone when the session store tries to connect.
    rig.beforeStep = [&](TSvSessionState state) {
        if (state == SV_CREATEKANDRELFILE) {
            EXPECT_TRUE(cluster.halt()) << cluster.error().toStdString();
        }
    };
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!"));
    EXPECT_FALSE(rig.Commands().contains("CLD"));
    EXPECT_EQ(rig.instrument->sessions.size(), 2u);

    // Without this the second docking would halt the server again at the same step.
    rig.beforeStep = nullptr;
    ASSERT_TRUE(cluster.resume()) << cluster.error().toStdString();
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_EQ(count("sesdata"), 2);
    EXPECT_EQ(count("dldata"), 6);
    EXPECT_TRUE(rig.Commands().contains("CLD"));
    EXPECT_TRUE(rig.instrument->sessions.empty());
    // The cluster is local to this test while db and rig belong to the fixture and would outlive
    // it, so both are let go here, the rig first because it uses the database.
    rig.Stop();
    db.reset();
}

// One unanswered record request ends the download. RunDocking still succeeds, because the page
// finishes in SV_FINALIZE, but nothing is stored and neither clear command goes out, although both
// were asked for.
TEST_F(MemoryDb, ARecordRequestThatTimesOutEndsTheMemoryStepsAndClearsNothing)
{
    ASSERT_TRUE(Start([](Sim &sim) {
        for (int n = 1; n <= 2; ++n)
            sim.sessions.push_back(Sim::makeSession(n, 3, Sim::packTime(at(9, n, 6, 0)), 60));
        sim.misbehave("DSD", Sim::Fault::Silence, 1);
    }, "127.24.1.5"));
    rig.page->ClearEventlogger = true;
    rig.page->ClearDatalogger = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("*** Timeout Error Receiving Datalogger Records ***\n"
                                   "Timeout Occurred While Receiving Session 2 Records..."))
        << rig.Log().toStdString();
    EXPECT_EQ(rig.page->SessionState, SV_FINALIZE);
    EXPECT_EQ(count("sesdata"), 0);
    EXPECT_FALSE(rig.Commands().contains("CLE"));
    EXPECT_FALSE(rig.Commands().contains("CLD"));
    EXPECT_EQ(rig.instrument->sessions.size(), 2u);
}

// The instrument is lifted while the records of its second session arrive, and docked again: the
// download goes on where it stopped, and each record lands once.
class MemoryResume : public MemoryDb, public ::testing::WithParamInterface<bool> {};

TEST_P(MemoryResume, DockedAgainDuringTheRecordsEveryRecordLandsOnce)
{
    const bool toDatabase = GetParam();
    vars.Options.DLToVXDb = toDatabase ? "True" : "False";
    ASSERT_TRUE(Start([](Sim &sim) {
        for (int n = 1; n <= 3; ++n)
            sim.sessions.push_back(Sim::makeSession(n, 30, Sim::packTime(at(10, n, 6, 0)), 10));
    }, toDatabase ? "127.24.1.3" : "127.24.1.4"));
    // Makes the cut happen once; the resumed download asks for record 15 again and must then get
    // its answer.
    bool cut = false;
    rig.instrument->OnRequest = [&](const QByteArray &request) {
        // "DSD" of session 2 from record 15: no answer, and the instrument leaves.
        if (!cut && request.startsWith("DSD") && request.size() >= 7 && request[3] == 2 && request[5] == 15) {
            cut = true;
            rig.instrument->misbehave("DSD", Sim::Fault::Silence, 1);
            // The lift is put off to the event loop, so the instrument is not removed from inside
            // its own request handler.
            QTimer::singleShot(0, [&] { rig.Lift(); });
        }
    };
    // The result is not checked, since this docking is cut short on purpose; the wait on the next
    // line decides whether the cut took place.
    rig.RunDocking(3000);
    ASSERT_TRUE(waitUntil([&] { return cut && !rig.page->QelLink1->Connected(); }, 20000));
    EXPECT_TRUE(rig.page->MemoryDownloadActive);
    // Records already received are held back until the download is complete, so not even a
    // finished session has rows yet.
    EXPECT_EQ(count("dldata"), 0);

    ASSERT_TRUE(rig.Seat());
    // Both flags are set after the instrument is seated again and before the docking, so the page
    // continues instead of starting over.
    rig.page->ResumeDownload = true;
    rig.page->ResumeInSession = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("Download Restarted at Session 2 - Record: 15")) << rig.Log().toStdString();

    // The file lines expected for 3 x 30 records. For session 2, record 3 the line is
    // "2,1,30,-3,203"; the second field is 1 on each third record and 0 otherwise.
    QStringList expected;
    for (int n = 1; n <= 3; ++n)
        for (int r = 1; r <= 30; ++r)
            expected << QStringLiteral("%1,%2,%3,%4,%5").arg(n).arg(r % 3 == 0 ? 1 : 0).arg(r * 10).arg(-r).arg(200 + r);
    if (toDatabase) {
        EXPECT_EQ(count("sesdata"), 3);
        EXPECT_EQ(count("dldata"), 90);
        // A total of 90 could hide one lost and one doubled record, so the pairs are counted as
        // distinct too, by time here and by reading on the next line.
        EXPECT_EQ(db->scalar(TestDatabase::Main, "SELECT count(DISTINCT (sesidx, rectime)) FROM dldata").toInt(), 90);
        EXPECT_EQ(db->scalar(TestDatabase::Main, "SELECT count(DISTINCT (sesidx, pmax)) FROM dlsensors").toInt(), 90);
    } else {
        const QStringList files = QDir(data.path()).entryList(QDir::Files);
        // The resumed download must carry on to a single file, not leave a partial one beside a
        // complete one.
        ASSERT_EQ(files.size(), 1);
        QFile f(data.filePath(files.first()));
        // Opened without text mode, so the CR LF line ends reach the split unchanged on any
        // platform.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(f.readAll()).split("\r\n");
        // "1", the session count, three session lines, then the records in order.
        EXPECT_EQ(lines.mid(5, 90), expected);
        EXPECT_EQ(lines.mid(95), (QStringList{"0", ""}));
    }
}

// The parameter is the target: false writes a file, true writes to the database. The function
// below turns it into a readable test name.
INSTANTIATE_TEST_SUITE_P(Targets, MemoryResume, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Database" : "File");
                         });

// ---- The alarm e-mail ----

struct MailCase {
    const char *name;
    int flags;
    int duration;
    int maxReading;
    TTemplateEventOptions options;
    bool mailed;
    const char *type; // the Type column
};

TTemplateEventOptions DangerAfter60()
{
    TTemplateEventOptions o;
    o.DangerTimeEmail = true;
    o.DangerTimeEmailDuration = 60;
    return o;
}
// Default options with the one flag named by the member pointer switched on, so a case shows the
// effect of that flag alone.
TTemplateEventOptions With(bool TTemplateEventOptions::*flag)
{
    TTemplateEventOptions o;
    o.*flag = true;
    return o;
}

class AlarmMail : public MemoryDb, public ::testing::WithParamInterface<MailCase> {};

TEST_P(AlarmMail, EventsMarkedByTheTemplateAreMailed)
{
    const MailCase &c = GetParam();
    ASSERT_TRUE(Start([&c](Sim &sim) {
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, 8, 0, 5)), c.maxReading, 120, c.duration, c.flags));
    }, "127.24.2.1"));
    rig.page->EventOptions = c.options;
    // Has to follow the assignment above, which replaces the whole options object.
    rig.page->EventOptions.EventsOnly = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    EXPECT_EQ(count("eventdata"), 1) << "every event is stored, mailed or not";
    // The page notes a custom event by its flag alone, even when the template does not ask for a
    // mail about it.
    EXPECT_EQ(rig.page->EventOptions.CustomEventSeen, (c.flags & 4) != 0);
    if (!c.mailed) {
        EXPECT_TRUE(rig.page->EmailSubject.isEmpty());
        EXPECT_TRUE(rig.page->EmailLines->isEmpty());
        return;
    }
    // No Instrument_information row exists in this test, so user and location read N/A. Serial
    // 4711 is written with five digits.
    EXPECT_EQ(rig.page->EmailSubject, "VX Alarm Event:  User: N/A Location: N/A Serial #: 04711");
    const QString max = c.maxReading == -999 ? "N/A" : AlarmLevelText(c.maxReading, gcCO);
    // The paddings 26, 12, 14, 12 and 14 place each value under its heading, so the average starts
    // at column 78 counted from 0. The date format follows the US locale set in SetUp.
    EXPECT_EQ(*rig.page->EmailLines,
              (QStringList{"VX Alarm Event: ", " User:     N/A", " Location: N/A", " Serial #: 04711", " ",
                           "Date                      Duration    Type          Sensor      Max           Avg",
                           TfraDockInfo::PadRight(QStringLiteral("12/1/26 8:00:05 AM"), 26)
                               + TfraDockInfo::PadRight(SecondsToMinSec(c.duration), 12)
                               + TfraDockInfo::PadRight(c.type, 14) + TfraDockInfo::PadRight(GasCodeToName(gcCO), 12)
                               + TfraDockInfo::PadRight(max, 14) + AlarmLevelText(120, gcCO)}));
}

// The first two cases sit on either side of the danger limit: 59 s is not mailed, 60 s is. The
// warning lasts 600 s and still stays out, since the limit applies to danger events.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmMail,
    ::testing::Values(MailCase{"Danger59sOnA60sLimit", 1 << 1, 59, 250, DangerAfter60(), false, ""},
                      MailCase{"Danger60sOnA60sLimit", 1 << 1, 60, 250, DangerAfter60(), true, "Danger"},
                      MailCase{"WarningOnly", 1 << 0, 600, 250, DangerAfter60(), false, ""},
                      MailCase{"CustomMailed", 1 << 2, 10, 250, With(&TTemplateEventOptions::CustomAlarmEmail), true,
                               "Custom"},
                      MailCase{"CustomSeenButNotMailed", 1 << 2, 10, 250, TTemplateEventOptions{}, false, ""},
                      MailCase{"Stel", 1 << 3, 10, 250, With(&TTemplateEventOptions::StelEventEmail), true, "STEL"},
                      MailCase{"MaxNotAvailable", 1 << 3, 10, -999, With(&TTemplateEventOptions::StelEventEmail),
                               true, "STEL"}),
    [](const ::testing::TestParamInfo<MailCase> &info) { return std::string(info.param.name); });

TEST_F(MemoryDb, TheComposedMailReachesTheServerWithoutExtraHeaders)
{
    exec(TestDatabase::Main, "INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) "
                             "VALUES ('SV', '04711', 7, 3)");
    // PostgreSQL turns the escapes in the E'' text into a real CR LF, so the stored location name
    // holds a line break followed by text shaped like a mail header.
    exec(TestDatabase::User, "INSERT INTO locations (locid, locname) VALUES (3, E'Plant\\r\\nBcc: spy@example.com')");
    exec(TestDatabase::User, "INSERT INTO susers (susrid, lname, fname) VALUES (7, 'Okafor', 'Ada')");
    SmtpTestServer server(kMailHost, QString(), QString(), "PLAIN");
    ASSERT_TRUE(server.ready);
    exec(TestDatabase::Main, QStringLiteral("INSERT INTO emailoptions (emailenabled, smtpipaddress, recipient1, "
                                            "recipient2, senderaddress) VALUES (true, ' %1 ', '', ' desk@example.com ', "
                                            "'dock@example.com')")
                                 .arg(kMailHost));
    ASSERT_TRUE(Start([](Sim &sim) {
        sim.events.push_back(sim.makeEvent(Sim::packTime(at(12, 1, 8, 0)), 250, 120, 300, 1 << 3));
    }, "127.24.2.2"));
    rig.page->EventOptions = With(&TTemplateEventOptions::StelEventEmail);
    rig.page->EventOptions.EventsOnly = true;
    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();
    ASSERT_FALSE(rig.page->EmailSubject.isEmpty());

    const TfraDockInfo::TEmailSettings settings = rig.page->GetEmailSettings();
    const QString &host = settings.SmtpServer, &user = settings.User, &password = settings.Password,
                  &recipients = settings.Recipients, &sender = settings.Sender;
    EXPECT_TRUE(settings.Enabled);
    EXPECT_EQ(host, kMailHost);
    // The list begins with a separator; the check of rcpt_tos below shows that the server still
    // receives just one recipient.
    EXPECT_EQ(recipients, ";desk@example.com");
    EXPECT_EQ(sender, "dock@example.com");
    EXPECT_TRUE(password.isEmpty());

    // The send of the disconnected step, on the test server's port.
    TEmailOutgoing mail;
    mail.Port = server.port;
    mail.SendEmail(rig.page->EmailSubject, *rig.page->EmailLines, host, user, password, recipients, sender, sender);
    EXPECT_EQ(mail.ErrorText, QString());
    ASSERT_TRUE(waitUntil([&] { return !server.entries("message").isEmpty(); }, 10000));
    const QJsonObject m = server.entries("message").first();
    EXPECT_EQ(m.value("rcpt_tos").toVariant().toStringList(), QStringList{"desk@example.com"});
    const QString text = m.value("data").toString();
    // The line break is dropped from the location, which leaves its remaining text inside the one
    // Subject line. The user is written as last name, comma, first name.
    EXPECT_TRUE(text.contains("\r\nSubject: VX Alarm Event:  User: Okafor,Ada Location: PlantBcc: spy@example.com "
                              "Serial #: 04711\r\n"))
        << text.toStdString();
    // Cuts the message at the blank line before the body, so the next check sees headers alone;
    // the 2 keeps the CR LF that ends the last header.
    const QString headers = text.left(text.indexOf("\r\n\r\n") + 2);
    EXPECT_FALSE(headers.contains("\r\nBcc:")) << "a location text starts no header of its own";
    EXPECT_TRUE(text.contains(" Location: Plant")) << text.toStdString();

    // Nothing listens on this port: the sender reports an error, for the step to log.
    TEmailOutgoing refused;
    refused.Port = SmtpTestServer::FreePort(kMailHost);
    refused.SendEmail(rig.page->EmailSubject, *rig.page->EmailLines, host, user, password, recipients, sender, sender);
    EXPECT_FALSE(refused.ErrorText.isEmpty());
}

TEST_F(MemoryDb, EmailSettingsAreOffWithoutARowOrAServerAndAPasswordIsDecipheredOrSaidToFail)
{
    // The page is made directly, without Start: reading the mail settings needs the database but
    // no docked instrument.
    rig.page = std::make_unique<TfraDockInfo>();
    TfraDockInfo::TEmailSettings s = rig.page->GetEmailSettings();
    EXPECT_FALSE(s.Enabled);
    EXPECT_TRUE(s.SmtpServer.isEmpty() && s.User.isEmpty() && s.Password.isEmpty() && s.Recipients.isEmpty() &&
                s.Sender.isEmpty());

    exec(TestDatabase::Main, "INSERT INTO emailoptions (emailenabled, smtpipaddress, emuser, pword, recipient1, "
                             "recipient3) VALUES (true, 'mail', ' clerk ', 'not base64 !', 'a@x', 'c@x')");
    {
        // The pass phrase is present during the call, so the failure comes from the stored
        // password text and not from an absent phrase.
        ScopedEnv phrase(TVelCryptor::PassPhraseVariable, "phrase");
        s = rig.page->GetEmailSettings();
    }
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.User, "clerk");
    // The row gives no recipient2, and that leaves no empty entry between the other two.
    EXPECT_EQ(s.Recipients, "a@x;c@x");
    // A password that cannot be deciphered does not switch mail off: the settings stay enabled
    // with an empty password, and the error goes to the page's log.
    EXPECT_TRUE(s.Password.isEmpty());
    EXPECT_TRUE(rig.page->memInProcess->toPlainText().contains("ERROR: Email Password could NOT be Deciphered"));
    EXPECT_TRUE(rig.dialogs.messages().empty()) << "nothing about the password is shown in a box";

    // Another server: silently off.
    DBSettings.ServerName = "127.24.9.9";
    DBSettings.ServerPort = "1";
    // The settings are read anew on each call, so the values of the previous server do not linger
    // when this one cannot be reached.
    s = rig.page->GetEmailSettings();
    EXPECT_FALSE(s.Enabled);
    EXPECT_TRUE(rig.dialogs.messages().empty());
}

} // namespace
