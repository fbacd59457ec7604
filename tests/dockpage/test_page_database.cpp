// The dock page's database access against the real test cluster: connections, queries bound to
// key sequences, whole-second time conditions and the owner lookups. The program runs in a zone with
// daylight saving: device times are wall-clock values without a zone.
#include "Dialogs.h"
#include "Global.h"
#include "OwnerLookup.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "SystemDebug.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

// Set before main() and so before any thread of the program starts.
const bool g_zoneSet = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The value itself only gives the lambda something to initialise. The daylight saving test
    // reads it to make sure the zone was set.
    return true;
}();

// Nothing listens here: a connection attempt is refused at once.
const QString kUnreachableHost = QStringLiteral("127.14.1.1");
const QString kUnreachablePort = QStringLiteral("1");

// Each test gets its own TestDatabase, and the program's global settings are pointed at it through
// ScopedDbSettings. The code under test then connects as it would in the program, while exec() and
// m_db->scalar() prepare and inspect the rows without going through the page classes.
class PageDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        m_db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_settings = std::make_unique<ScopedDbSettings>(*m_db);
        // The flag is a global of the program. It is kept for TearDown() because tests switch it
        // off and on.
        m_savedUserDb = UserDatabaseAvailable;
        UserDatabaseAvailable = true;
    }

    void TearDown() override
    {
        // TearDown() runs even when SetUp() ended early. Without m_db the flag was never saved, so
        // there is nothing to put back.
        if (m_db)
            UserDatabaseAvailable = m_savedUserDb;
    }

    // The values fill the "?" placeholders in order. A failing statement ends only this helper,
    // and the calling test continues with its own checks.
    void exec(TestDatabase::Which which, const QString &sql, const QVariantList &values = {})
    {
        ASSERT_TRUE(m_db->exec(which, sql, values)) << sql.toStdString() << ": " << m_db->lastError().toStdString();
    }

    // Qt keeps named connections in one list for the whole process, so this also counts those left
    // behind by worker threads. Zero means each page connection removed its name again.
    static int pageConnectionsLeft()
    {
        int n = 0;
        for (const QString &name : QSqlDatabase::connectionNames())
            n += name.startsWith(QLatin1String("vx_page_db_")) ? 1 : 0;
        return n;
    }

    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db, which it was built from, so it is destroyed before the database object.
    std::unique_ptr<ScopedDbSettings> m_settings;
    ScriptedDialogs m_dialogs;
    bool m_savedUserDb = false;
};

TEST_F(PageDatabaseTest, SchemaIsVersion28WithTheColumnsTheProgramsName)
{
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect()) << connection.LastError().toStdString();
    TPageQuery version(&connection);
    version.SetSQL(QStringLiteral("SELECT * FROM db_version LIMIT 1"));
    ASSERT_TRUE(version.Open()) << version.LastError().toStdString();
    // The query is moved to its first row before fields are read. The ASSERT also catches an empty
    // version table.
    ASSERT_TRUE(version.First());
    EXPECT_EQ(version.FieldByName(QStringLiteral("db_version")).toInt(), 28);
    EXPECT_EQ(version.FieldByName(QStringLiteral("vantrelix_req")).toInt(), 821);

    // Column names as the programs spell them: built from gas names, mixed case, "+" and "-".
    const struct {
        const char *table;
        const char *column;
    } cases[] = {
        {"Templates", "CO+ceilingalarm"},     {"Templates", "CO-calgasvalue"},
        {"Templates", "Cl2warningalarm"},     {"Templates", "H2Sdecimal"},
        {"Templates", "LELtwaalarm"},         {"Templates", "O2cusalmlatch"},
        {"Templates", "O2LowAlarm"},          {"Templates", "almlatchreset"},
        {"AutoCalGasRanges", "CO+minautospancal"}, {"AutoCalGasRanges", "ClO2DefaultAutoSpanCal"},
        {"AutoCalGasRanges", "so2maxautospancal"}, {"Instrument_Information", "outofservice"},
        {"Solvane", "audiotstparmspan"},      {"SensorData", "Span_Date_Time8"},
        {"Results", "Test_Report"},           {"SolvaneDefaults", "useclamping"},
        {"InstrDetails", "DefaultTemplate"},  {"emailoptions", "recipient10"},
        {"emailoptions", "addedmsgtext"},     {"Users", "Administrative"},
        {"networkdocks", "dockalias"},        {"sessensors", "lastspan"},
        {"dlsensors", "alarmflags"},
    };
    // LIMIT 0 returns no rows but still describes the columns, so the check works on empty tables.
    // PostgreSQL folds the unquoted table names to lower case, so their spelling here does not
    // matter.
    for (const auto &c : cases) {
        TPageQuery q(&connection);
        q.SetSQL(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(QLatin1String(c.table)));
        ASSERT_TRUE(q.Open()) << c.table << ": " << q.LastError().toStdString();
        EXPECT_TRUE(q.HasField(QLatin1String(c.column))) << c.table << "." << c.column;
    }

    // Datalogger rows get their keys from the column defaults, which draw on the named sequences.
    exec(TestDatabase::Main, QStringLiteral("SELECT setval('dldata_dlidx_seq', 70)"));
    // The insert names no dlidx. After setval(70) the sequence hands out 71 next, and that must be
    // the key of the new row.
    exec(TestDatabase::Main, QStringLiteral("INSERT INTO dldata (sesidx, rectime) VALUES (?, ?)"),
         {5, DbTimeValue(QDateTime(QDate(2024, 3, 5), QTime(12, 0)))});
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT max(dlidx) FROM dldata WHERE sesidx = 5")).toInt(), 71);
}

TEST_F(PageDatabaseTest, OwnerIdsComeFromTheInstrumentRow)
{
    // The same serial number exists under SV and SM with different owners, so a lookup that
    // ignored the type would return the wrong pair.
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) VALUES "
                        "('SV', '00123456', 7, 3), ('SM', '00123456', 8, 4), ('SV', '00999999', 9, 5)"));
    const struct {
        const char *type;
        const char *serial;
        int user;
        int location;
    } cases[] = {
        {"SV", "00123456", 7, 3},
        {"SM", "00123456", 8, 4},          // the type is part of the key
        {"SV", "00123457", -999, -999},    // no row
        {"SM", "00999999", -999, -999},
    };
    for (const auto &c : cases) {
        // Starts at 0, which is no expected location, so a -999 afterwards must have been written
        // by the lookup.
        int loc = 0;
        EXPECT_EQ(GetSUserLocID(QLatin1String(c.type), QLatin1String(c.serial), loc), c.user) << c.type << c.serial;
        EXPECT_EQ(loc, c.location) << c.type << c.serial;
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
    // Each lookup opens its own connection, and none may be left after the loop.
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, OwnerIdsOfTwoRowsAreTheFirstRows)
{
    // The schema keys the table; a database without that key may hold the instrument twice.
    exec(TestDatabase::Main, QStringLiteral("ALTER TABLE Instrument_information DROP CONSTRAINT instrument_information_pkey"));
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) VALUES "
                        "('SV', '00000042', 11, 21)"));
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) VALUES "
                        "('SV', '00000042', 12, 22)"));
    int loc = 0;
    // Both numbers must come from the same row: 11 with 21, not 11 with 22.
    EXPECT_EQ(GetSUserLocID(QStringLiteral("SV"), QStringLiteral("00000042"), loc), 11);
    EXPECT_EQ(loc, 21);
}

TEST_F(PageDatabaseTest, OwnerIdsOfAnUnreachableDatabaseAreNotAvailableAndSilent)
{
    const struct {
        const char *host;
        const char *port;
        const char *database;
    } cases[] = {
        {"127.14.1.1", "1", "vx"},       // nothing listening
        {nullptr, "not-a-port", "vx"},   // a port that is no number
        {nullptr, nullptr, "no_such_database"},
    };
    // A null host or port keeps the test cluster's own value, so the third case reaches the server
    // and fails only on the database name.
    for (const auto &c : cases) {
        // DBSettings is global. It is copied and put back in each pass, otherwise the refused host
        // of the first case would also decide the later ones.
        TDBSettings saved = DBSettings;
        if (c.host)
            DBSettings.ServerName = QLatin1String(c.host);
        if (c.port)
            DBSettings.ServerPort = QLatin1String(c.port);
        DBSettings.DatabaseName = QLatin1String(c.database);
        int loc = 0;
        // -999 stands for "not available" here just as for an instrument without a row. The caller
        // gets no dialog in either case.
        EXPECT_EQ(GetSUserLocID(QStringLiteral("SV"), QStringLiteral("00000001"), loc), -999) << c.database;
        EXPECT_EQ(loc, -999);
        DBSettings = saved;
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, OwnerTextsComeFromTheUserDatabase)
{
    // Two locations share locid 4 and two users share susrid 9, which the table of expected texts
    // uses for its "first row" case.
    exec(TestDatabase::User,
         QStringLiteral("INSERT INTO locations (locid, locname) VALUES (3, 'Plant North'), (4, 'First'), (4, 'Second')"));
    exec(TestDatabase::User,
         QStringLiteral("INSERT INTO susers (susrid, lname, fname) VALUES (7, 'Okafor', 'Ada'), (8, 'Lind', ''), "
                        "(9, 'Early', 'One'), (9, 'Late', 'Two')"));
    const struct {
        int location;
        int user;
        const char *locationText;
        const char *userText;
    } cases[] = {
        {3, 7, "Plant North", "Okafor,Ada"},
        {5, 7, "N/A", "Okafor,Ada"},   // a location without a row
        {3, 6, "Plant North", "N/A"},  // a user without a row
        {3, 8, "Plant North", "Lind,"}, // empty first name
        {4, 9, "First", "Early,One"},  // two rows: the first
        {-999, -999, "N/A", "N/A"},
    };
    // The two texts are looked up independently: an unknown location gives "N/A" without spoiling
    // the user's name, and the other way round. A name is always joined with a comma, so an empty
    // first name leaves "Lind,".
    for (const auto &c : cases) {
        QString location, user;
        GetSUserLocIDStrs(c.location, c.user, location, user);
        EXPECT_EQ(location, QLatin1String(c.locationText)) << c.location;
        EXPECT_EQ(user, QLatin1String(c.userText)) << c.user;
    }

    QString location, user;
    // The database is still reachable and holds rows 3 and 7, so "N/A" can only come from the
    // flag.
    UserDatabaseAvailable = false;
    GetSUserLocIDStrs(3, 7, location, user);
    EXPECT_EQ(location, QStringLiteral("N/A"));
    EXPECT_EQ(user, QStringLiteral("N/A"));

    // The flag is back on, so this time the lookup gets as far as the refused connection.
    UserDatabaseAvailable = true;
    // The user database has its own server settings. Changing ServerName would not touch this
    // lookup.
    DBSettings.UserDbServerName = kUnreachableHost;
    DBSettings.UserDbServerPort = kUnreachablePort;
    GetSUserLocIDStrs(3, 7, location, user);
    EXPECT_EQ(location, QStringLiteral("N/A"));
    EXPECT_EQ(user, QStringLiteral("N/A"));
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, AppendedRowsTakeTheirKeysFromTheSequence)
{
    // setval() marks the number as used, so the next keys are 501 for events and 901 for sensors.
    // The different ranges show if a row draws from the wrong sequence.
    exec(TestDatabase::Main, QStringLiteral("SELECT setval('eventdata_evtidx_seq', 500)"));
    exec(TestDatabase::Main, QStringLiteral("SELECT setval('eventsensors_evtsenidx_seq', 900)"));
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());
    TPageQuery events;
    TPageSequence eventKeys;
    const QString select = QStringLiteral(
        "SELECT * FROM eventdata WHERE instrument_type = :type AND instr_serial_number = :serial");
    // OpenQ ties the query to its connection, SQL, bound values and key sequence. From then on,
    // appended rows get their evtidx without the caller setting it.
    ASSERT_TRUE(OpenQ(connection, events, eventKeys, select, QStringLiteral("eventdata_evtidx_seq"),
                      QStringLiteral("evtidx"),
                      {{QStringLiteral("type"), QStringLiteral("SV")}, {QStringLiteral("serial"), QStringLiteral("00001234")}}));
    EXPECT_TRUE(events.IsEmpty());

    std::vector<int> keys;
    for (int duration : {30, 45}) {
        // The query opened once serves both appends. Each row goes through Append(), SetField()
        // and Post() in that order.
        ASSERT_TRUE(events.Append());
        events.SetField(QStringLiteral("instrument_type"), QStringLiteral("SV"));
        events.SetField(QStringLiteral("instr_serial_number"), QStringLiteral("00001234"));
        events.SetField(QStringLiteral("duration"), duration);
        ASSERT_TRUE(events.Post()) << events.LastError().toStdString();
        // The key can be read from the query after Post(), without opening it again.
        keys.push_back(events.FieldByName(QStringLiteral("evtidx")).toInt());

        // The child row carries the key just read back; its own key comes from its sequence.
        TPageQuery sensors;
        TPageSequence sensorKeys;
        // A second query and sequence work on the same connection while the events query stays
        // open.
        ASSERT_TRUE(OpenQ(connection, sensors, sensorKeys,
                          QStringLiteral("SELECT * FROM eventsensors WHERE evtidx = :evt AND sensorslot = 0"),
                          QStringLiteral("eventsensors_evtsenidx_seq"), QStringLiteral("evtsenidx"),
                          {{QStringLiteral("evt"), keys.back()}}));
        ASSERT_TRUE(sensors.Append());
        sensors.SetField(QStringLiteral("evtidx"), keys.back());
        sensors.SetField(QStringLiteral("sensorslot"), 0);
        ASSERT_TRUE(sensors.Post()) << sensors.LastError().toStdString();
        // keys already holds the current event, so its size is 1 and then 2, and the expected
        // sensor keys are 901 and 902.
        EXPECT_EQ(sensors.FieldByName(QStringLiteral("evtsenidx")).toInt(), 900 + int(keys.size()));
    }
    EXPECT_EQ(keys, (std::vector<int>{501, 502}));
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata WHERE evtidx IN (501, 502)")).toInt(), 2);
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT duration FROM eventdata WHERE evtidx = 502")).toInt(), 45);
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(PageDatabaseTest, TimeConditionsMatchAtWholeSeconds)
{
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());
    // Both times lie in the same second, on either side of its middle. Rounding would send .750 to
    // 14:07:10 and miss the row, so only cutting off the milliseconds passes.
    const QDateTime stored(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    const QDateTime looked(QDate(2024, 3, 5), QTime(14, 7, 9, 750));

    TPageQuery q;
    TPageSequence keys;
    const QString select = QStringLiteral("SELECT * FROM eventdata WHERE instr_serial_number = :serial AND starttime = :start");
    ASSERT_TRUE(OpenQ(connection, q, keys, select, QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"),
                      {{QStringLiteral("serial"), QStringLiteral("00000077")}, {QStringLiteral("start"), stored}}));
    ASSERT_TRUE(q.Append());
    q.SetField(QStringLiteral("instr_serial_number"), QStringLiteral("00000077"));
    q.SetField(QStringLiteral("starttime"), stored);
    ASSERT_TRUE(q.Post()) << q.LastError().toStdString();
    // The text is formatted by the server, so it shows what is really stored: 14:07:09.000,
    // without the 250 milliseconds.
    EXPECT_EQ(m_db->scalar(TestDatabase::Main,
                           QStringLiteral("SELECT to_char(starttime, 'YYYY-MM-DD HH24:MI:SS.MS') FROM eventdata")).toString(),
              QStringLiteral("2024-03-05 14:07:09.000"));
    EXPECT_EQ(DbTimeFromValue(q.FieldByName(QStringLiteral("starttime"))), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));

    // The same second with other milliseconds finds the row...
    ASSERT_TRUE(OpenQ(connection, q, keys, select, QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"),
                      {{QStringLiteral("serial"), QStringLiteral("00000077")}, {QStringLiteral("start"), looked}}));
    // The lookup with .750 is cut to 14:07:09 before it is compared and finds the row stored from
    // .250.
    EXPECT_EQ(q.RecordCount(), 1);
    // ...which a comparison to the millisecond misses.
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata WHERE starttime = ?"),
                           {QDateTime(looked.date(), looked.time(), QTimeZone::utc())})
                  .toInt(),
              0);
    // The neighbouring second is another time.
    ASSERT_TRUE(OpenQ(connection, q, keys, select, QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"),
                      {{QStringLiteral("serial"), QStringLiteral("00000077")}, {QStringLiteral("start"), looked.addSecs(1)}}));
    // One second later is 14:07:10.750, cut to 14:07:10, which no row has.
    EXPECT_EQ(q.RecordCount(), 0);
}

TEST_F(PageDatabaseTest, AFailingOpenQStepShowsOneDialogAndReportsFailure)
{
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());
    // Never connected on purpose, so OpenQ fails at the step that assigns the connection.
    TPageConnection closed(TPageDbParams::Main());
    // Each row makes another step of OpenQ fail: an unknown table, an unconnected connection, an
    // empty sequence name and an empty statement. The step texts are compared character for
    // character with the dialog.
    const struct {
        TPageConnection *connection;
        const char *sql;
        const char *sequence;
        const char *field;
        const char *step;
    } cases[] = {
        {&connection, "SELECT * FROM no_such_table WHERE evtidx = :k", "eventdata_evtidx_seq", "evtidx", "Activing Query"},
        {&closed, "SELECT * FROM eventdata WHERE evtidx = :k", "eventdata_evtidx_seq", "evtidx", "Setting Query Connection"},
        {&connection, "SELECT * FROM eventdata WHERE evtidx = :k", "", "evtidx", "Setting Sequence Name"},
        {&connection, "", "eventdata_evtidx_seq", "evtidx", "Adding New Query"},
    };
    for (const auto &c : cases) {
        // Exactly one dialog is expected per case, so those of the previous case are cleared.
        m_dialogs.clear();
        TPageQuery q;
        TPageSequence s;
        EXPECT_FALSE(OpenQ(*c.connection, q, s, QLatin1String(c.sql), QLatin1String(c.sequence), QLatin1String(c.field),
                           {{QStringLiteral("k"), 1}}))
            << c.step;
        ASSERT_EQ(m_dialogs.messages().size(), 1u) << c.step;
        const DialogMessage &m = m_dialogs.messages().front();
        EXPECT_EQ(m.kind, DialogKind::Error);
        EXPECT_EQ(m.buttons, DialogButtons::Ok);
        // The dialog ends with the step and the three inputs, separated by CR LF. The text before
        // them varies with the server and the library, so only its presence is checked.
        const QString tail = QStringLiteral("\r\n\r\n%1\r\n\r\nSQL = %2\r\nSequence = %3\r\nSequence Field = %4")
                                 .arg(QLatin1String(c.step), QLatin1String(c.sql), QLatin1String(c.sequence),
                                      QLatin1String(c.field));
        EXPECT_TRUE(m.text.endsWith(tail)) << m.text.toStdString();
        EXPECT_GT(m.text.size(), tail.size()) << "the error's own message comes first";
        // The query is left closed, and what a caller might still try fails without throwing.
        EXPECT_FALSE(q.Active());
        EXPECT_FALSE(q.Append());
        EXPECT_FALSE(q.Post());
    }
}

TEST_F(PageDatabaseTest, EditChangesTheFirstRowFoundOnly)
{
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Results (Date_Time, Model, Serial_Number, Result) VALUES "
                        "('2024-03-05 10:00:00', 9, '00000100', 'FAIL'), ('2024-03-05 11:00:00', 9, '00000100', 'FAIL')"));
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());
    TPageQuery q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM Results WHERE Date_Time = :t AND Model = :m AND serial_number = :s"));
    // The 400 milliseconds are dropped when the value is bound, so this finds the row of 11:00:00
    // and not the one of 10:00:00.
    q.ParamByName(QStringLiteral("t"), QDateTime(QDate(2024, 3, 5), QTime(11, 0, 0, 400)));
    q.ParamByName(QStringLiteral("m"), 9);
    q.ParamByName(QStringLiteral("s"), QStringLiteral("00000100"));
    ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
    ASSERT_EQ(q.RecordCount(), 1);
    ASSERT_TRUE(q.Edit());
    EXPECT_TRUE(q.SetField(QStringLiteral("Result"), QStringLiteral("PASS")));
    // An unknown column is refused by the return value alone. The edit stays open and the Post()
    // below still succeeds.
    EXPECT_FALSE(q.SetField(QStringLiteral("NoSuchColumn"), 1));
    ASSERT_TRUE(q.Post()) << q.LastError().toStdString();
    // In time order the row of 10:00 must still say FAIL and only that of 11:00 PASS.
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT string_agg(Result, ',' ORDER BY Date_Time) FROM Results")).toString(),
              QStringLiteral("FAIL,PASS"));
}

TEST_F(PageDatabaseTest, EditWithoutAKeyChangesExactlyTheRowRead)
{
    // The real databases are made by other programs and may lack the keys of the test schema.
    exec(TestDatabase::Main, QStringLiteral("ALTER TABLE Results DROP CONSTRAINT results_pkey"));
    // Two rows are alike in each column given here, so no condition on these values can tell them
    // apart. The third has model 10 and stays outside the SELECT.
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Results (Date_Time, Model, Serial_Number, Result) VALUES "
                        "('2024-03-05 10:00:00', 9, '00000200', 'FAIL'), ('2024-03-05 10:00:00', 9, '00000200', 'FAIL'), "
                        "('2024-03-05 10:00:00', 10, '00000200', 'FAIL')"));
    exec(TestDatabase::Main, QStringLiteral("INSERT INTO networkdocks (dockip, dockmodel, active) VALUES "
                                            "('10.0.0.5', 'Solv', true), ('10.0.0.5', 'Solv', true)"));
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());

    // The second statement is in lower case, has line breaks and ends in an ORDER BY, so finding
    // the row's place must not depend on how the SQL is laid out.
    const struct {
        const char *select;
        const char *column;
        const char *count;
    } cases[] = {
        {"SELECT * FROM Results WHERE Date_Time = :t AND Model = 9 AND Serial_Number = '00000200'", "Result",
         "SELECT count(*) FROM Results WHERE Result = 'PASS'"},
        {"select *\n  from networkdocks\n where dockip = '10.0.0.5' order by dockmodel", "dockalias",
         "SELECT count(*) FROM networkdocks WHERE dockalias = 'PASS'"},
    };
    for (const auto &c : cases) {
        TPageQuery q(&connection);
        q.SetSQL(QString::fromLatin1(c.select));
        // Only the Results statement has a :t parameter, so it is bound only there.
        if (QString::fromLatin1(c.select).contains(QLatin1String(":t")))
            q.ParamByName(QStringLiteral("t"), QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
        ASSERT_TRUE(q.Open()) << c.select << ": " << q.LastError().toStdString();
        ASSERT_EQ(q.RecordCount(), 2) << c.select;
        EXPECT_FALSE(q.HasField(QStringLiteral("vx_row_id"))) << "the row's place is not a column";
        ASSERT_TRUE(q.Edit());
        ASSERT_TRUE(q.SetField(QLatin1String(c.column), QStringLiteral("PASS")));
        ASSERT_TRUE(q.Post()) << c.select << ": " << q.LastError().toStdString();
        // An update by column values would change both twins and count 2. A count of 1 shows that
        // only the row just read was addressed.
        EXPECT_EQ(m_db->scalar(TestDatabase::Main, QLatin1String(c.count)).toInt(), 1) << c.select;
        EXPECT_EQ(q.FieldByName(QLatin1String(c.column)).toString(), QStringLiteral("PASS"));
        // The posted row can be changed again, and still only it.
        ASSERT_TRUE(q.Edit());
        // PostgreSQL stores an updated row as a new version at a new place. A query that kept the
        // old place would miss its own row in this second Post(), so the place must be renewed
        // after the first.
        ASSERT_TRUE(q.SetField(QLatin1String(c.column), QStringLiteral("PASS")));
        ASSERT_TRUE(q.Post()) << q.LastError().toStdString();
        EXPECT_EQ(m_db->scalar(TestDatabase::Main, QLatin1String(c.count)).toInt(), 1) << c.select;
    }

    // An appended row is changed through its place as well.
    TPageQuery docks(&connection);
    docks.SetSQL(QStringLiteral("SELECT * FROM networkdocks WHERE dockip = '10.0.0.9'"));
    ASSERT_TRUE(docks.Open());
    // The SELECT found nothing, so the row being edited afterwards is known to the query only
    // through its own Post().
    ASSERT_TRUE(docks.Append());
    docks.SetField(QStringLiteral("dockip"), QStringLiteral("10.0.0.9"));
    ASSERT_TRUE(docks.Post()) << docks.LastError().toStdString();
    ASSERT_TRUE(docks.Edit());
    docks.SetField(QStringLiteral("dockalias"), QStringLiteral("Bench"));
    ASSERT_TRUE(docks.Post()) << docks.LastError().toStdString();
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT dockalias FROM networkdocks WHERE dockip = '10.0.0.9'"))
                  .toString(),
              QStringLiteral("Bench"));

    // A row that someone else changed after it was read is not overwritten blindly.
    TPageQuery stale(&connection);
    stale.SetSQL(QStringLiteral("SELECT * FROM networkdocks WHERE dockip = '10.0.0.9'"));
    ASSERT_TRUE(stale.Open());
    // Changes the row through the test's own access between the query's read and its Post(), as
    // another program might.
    exec(TestDatabase::Main, QStringLiteral("UPDATE networkdocks SET dockalias = 'Other' WHERE dockip = '10.0.0.9'"));
    // Edit() still succeeds, since the conflict comes to light only when Post() no longer finds
    // the row as it was read. A caller has to check the result of Post().
    ASSERT_TRUE(stale.Edit());
    stale.SetField(QStringLiteral("dockalias"), QStringLiteral("Mine"));
    EXPECT_FALSE(stale.Post());
    EXPECT_TRUE(stale.LastError().contains(QLatin1String("no longer"))) << stale.LastError().toStdString();
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT dockalias FROM networkdocks WHERE dockip = '10.0.0.9'"))
                  .toString(),
              QStringLiteral("Other"));

    // A statement that reads more than one table has no single row to change: refused, nothing thrown.
    TPageQuery joined(&connection);
    // The table is joined with itself, so dockalias occurs on both sides and no single row belongs
    // to a result line. Open() and Edit() work, and the refusal comes from Post().
    joined.SetSQL(QStringLiteral("SELECT * FROM networkdocks d JOIN networkdocks e ON d.dockip = e.dockip"));
    ASSERT_TRUE(joined.Open()) << joined.LastError().toStdString();
    ASSERT_TRUE(joined.Edit());
    joined.SetField(QStringLiteral("dockalias"), QStringLiteral("x"));
    EXPECT_FALSE(joined.Post());
    EXPECT_TRUE(joined.LastError().contains(QLatin1String("no key"))) << joined.LastError().toStdString();
}

TEST_F(PageDatabaseTest, AnInvalidTimeIsAnErrorNeverANull)
{
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect());
    TPageQuery q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM eventdata WHERE starttime = :start"));
    q.ParamByName(QStringLiteral("start"), QDateTime());
    // In SQL a comparison with NULL is never true. An invalid time sent as NULL would look like
    // "no such event" and lead a writer to append the row again, so opening must fail.
    EXPECT_FALSE(q.Open());
    EXPECT_TRUE(q.LastError().contains(QLatin1String("not a valid date"))) << q.LastError().toStdString();

    // Binding a valid time to the same query is enough to recover from the error.
    q.ParamByName(QStringLiteral("start"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    ASSERT_TRUE(q.Open()) << q.LastError().toStdString();
    ASSERT_TRUE(q.Append());
    // 30 February is not a date, so Qt gives an invalid value. The field is refused at once,
    // before anything reaches the server.
    EXPECT_FALSE(q.SetField(QStringLiteral("starttime"), QDateTime(QDate(2024, 2, 30), QTime(1, 0))));
    EXPECT_FALSE(q.SetField(QStringLiteral("stoptime"), QDateTime()));
    // The refused values did not end the append. The row can still be completed and posted.
    ASSERT_TRUE(q.SetField(QStringLiteral("starttime"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))));
    ASSERT_TRUE(q.Post()) << q.LastError().toStdString();
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata WHERE starttime IS NULL")).toInt(), 0);
}

TEST_F(PageDatabaseTest, ASilentServerFailsTheConnectionAfterItsTimeOut)
{
    // Accepts connections (the kernel completes them) and never says a word.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F0E0102); // 127.14.1.2
    // The port in the address is 0, so the kernel picks a free one. getsockname() reads it back
    // below for the connection settings.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << strerror(errno);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);

    // A copy of the working settings with only host and port changed, so nothing but the silent
    // server can make the attempt fail.
    TPageDbParams params = TPageDbParams::Main();
    params.ServerName = QStringLiteral("127.14.1.2");
    params.ServerPort = QString::number(ntohs(address.sin_port));
    std::atomic<bool> done{false};
    // -1 means that no matching socket was found, which the check below tells apart from 0, a
    // socket without keep-alive.
    std::atomic<int> keepAlive{-1};
    bool connected = true;
    QString error;
    QElapsedTimer timer;
    // Started before the worker, so the measured time covers the whole attempt.
    timer.start();
    // Connect() blocks until its time-out, so it runs in a thread of its own while the test
    // inspects the socket. The lambda uses the test's locals by reference, which makes the wait()
    // further down essential.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Created inside the worker because Qt allows a database connection to be used only by the
        // thread that made it.
        TPageConnection connection(params);
        connected = connection.Connect();
        error = connection.LastError();
        done = true;
    }));
    worker->start();

    // While the connection waits, its socket already has keep-alives on.
    pollfd incoming{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&incoming, 1, 30000), 1) << "no connection attempt arrived";
    // The accepted socket is held open without an answer, so the client sees a live connection
    // that stays silent.
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    // The client's address as seen from the server side. Its port equals the local port of the
    // client's socket, which is how that socket is found below.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    ::getpeername(server, reinterpret_cast<sockaddr *>(&peer), &peerLength);
    // The entries are links named after the descriptor numbers. Those of sockets point to no real
    // file, and QDir lists such links only with QDir::System.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const int n = fd.fileName().toInt();
        sockaddr_in local{};
        socklen_t localLength = sizeof local;
        // Descriptors that are not sockets fail in getsockname(). Of the others only the IPv4
        // socket with the client's port remains, and the server's end is left out by number.
        if (::getsockname(n, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 || local.sin_family != AF_INET
            || local.sin_port != peer.sin_port || n == server)
            continue;
        int on = 0;
        socklen_t onLength = sizeof on;
        if (::getsockopt(n, SOL_SOCKET, SO_KEEPALIVE, &on, &onLength) == 0)
            keepAlive = on;
    }
    EXPECT_EQ(keepAlive.load(), 1);

    // The wait comes before the sockets are closed, because closing them would end the attempt
    // through a dropped connection and not through its time-out. After it, connected and error can
    // be read without a race.
    ASSERT_TRUE(worker->wait(60000)) << "the connection attempt never ended";
    ::close(server);
    ::close(listener);
    EXPECT_FALSE(connected);
    // Elapsed time is in milliseconds. The lower bound shows that the client really waited, and
    // the 60000 given to wait() is the upper one.
    EXPECT_GE(timer.elapsed(), 9000) << "gave up before its time-out";
    EXPECT_TRUE(error.startsWith(QLatin1String("Database connection failed"))) << error.toStdString();
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, ConnectionSettingsStaySeparateAndThePasswordStaysHidden)
{
    // The sink may be called from whichever thread writes a debug line, so the list is guarded.
    std::mutex m;
    QStringList debugLines;
    SystemDebug::setSink([&](const QString &line) {
        std::lock_guard<std::mutex> lock(m);
        debugLines << line;
    });

    // Settings text that would change the target if pasted into one connection string.
    TPageDbParams params = TPageDbParams::Main();
    // Put between quotes as password='...', this text would close the quote early and add
    // dbname='postgres'. It must reach the server as one password, with the target unchanged.
    params.Password = QStringLiteral("x' dbname='postgres");
    {
        // The block closes this connection before the settings are changed for the next one.
        TPageConnection connection(params);
        ASSERT_TRUE(connection.Connect()) << connection.LastError().toStdString();
        TPageQuery q(&connection);
        // Asks the server itself which database was opened, which the client's own settings could
        // not prove.
        q.SetSQL(QStringLiteral("SELECT current_database() AS db"));
        ASSERT_TRUE(q.Open());
        ASSERT_TRUE(q.First());
        EXPECT_EQ(q.FieldByName(QStringLiteral("db")).toString(), m_db->name(TestDatabase::Main));
    }

    params.Password = QStringLiteral("Sup3rSecret!");
    params.DatabaseName = QStringLiteral("no_such_database");
    {
        TPageConnection connection(params);
        EXPECT_FALSE(connection.Connect());
        // The message must still name the database that was not found, so hiding the password may
        // not blank the whole error text.
        EXPECT_TRUE(connection.LastError().contains(QLatin1String("no_such_database"))) << connection.LastError().toStdString();
        EXPECT_FALSE(connection.LastError().contains(QLatin1String("Sup3rSecret"))) << connection.LastError().toStdString();
    }
    // Repeats the failure through the owner lookup, which takes its settings from DBSettings, so
    // the debug lines of that path are checked too.
    DBSettings.Password = QStringLiteral("Sup3rSecret!");
    DBSettings.DatabaseName = QStringLiteral("no_such_database");
    int loc = 0;
    GetSUserLocID(QStringLiteral("SV"), QStringLiteral("1"), loc);
    // The sink refers to locals of this test and must be removed before they go out of scope. The
    // lines can then be read without the lock.
    SystemDebug::setSink(nullptr);
    for (const QString &line : debugLines)
        EXPECT_FALSE(line.contains(QLatin1String("Sup3rSecret"))) << line.toStdString();
    for (const DialogMessage &msg : m_dialogs.messages())
        EXPECT_FALSE(msg.text.contains(QLatin1String("Sup3rSecret")));
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, OperationsInAWorkerThreadUseTheirOwnConnections)
{
    exec(TestDatabase::Main,
         QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, susrid, locid) VALUES "
                        "('SM', '00000555', 31, 41)"));
    // Written by the worker and read only after wait() has returned, so they need no lock.
    int workerUser = 0, workerLoc = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        workerUser = GetSUserLocID(QStringLiteral("SM"), QStringLiteral("00000555"), workerLoc);
    }));
    worker->start();
    int loc = 0;
    // Runs while the worker may be in the same lookup. A connection shared under one name would
    // clash here, as Qt ties each connection to the thread that created it.
    EXPECT_EQ(GetSUserLocID(QStringLiteral("SM"), QStringLiteral("00000555"), loc), 31);
    ASSERT_TRUE(worker->wait(30000));
    EXPECT_EQ(workerUser, 31);
    EXPECT_EQ(workerLoc, 41);
    EXPECT_EQ(pageConnectionsLeft(), 0);
}

TEST_F(PageDatabaseTest, TimesInTheSkippedAndTheRepeatedHourAreStoredOnceAsRead)
{
    ASSERT_TRUE(g_zoneSet);
    // The zone really skips the first time: as a local time it does not exist.
    ASSERT_FALSE(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15)).isValid());

    // The first time fails isValid() in this zone and must be stored all the same, while the 30
    // February of the earlier test must be refused. Validity as a local time therefore cannot be
    // what decides. The second time occurs twice on its night and must still give one row.
    const struct {
        QDateTime device;
        const char *stored;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 31), QTime(2, 30, 15)), "2024-03-31 02:30:15"},  // skipped hour
        {QDateTime(QDate(2024, 10, 27), QTime(2, 30, 15)), "2024-10-27 02:30:15"}, // repeated hour
        {QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0)), "2024-07-01 12:00:00"},    // summer time
    };
    TPageConnection connection(TPageDbParams::Main());
    ASSERT_TRUE(connection.Connect()) << connection.LastError().toStdString();
    for (const auto &c : cases) {
        // The writers' add-or-skip: look the event up by its start, append it when it is not there.
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 finds nothing and appends the event. Pass 1 repeats the same lookup with a
            // new query and must find that row.
            TPageQuery events;
            TPageSequence keys;
            ASSERT_TRUE(OpenQ(connection, events, keys,
                              QStringLiteral("SELECT * FROM eventdata WHERE instr_serial_number = :serial AND starttime = :start"),
                              QStringLiteral("eventdata_evtidx_seq"), QStringLiteral("evtidx"),
                              {{QStringLiteral("serial"), QStringLiteral("00000031")}, {QStringLiteral("start"), c.device}}));
            if (pass == 1) {
                ASSERT_EQ(events.RecordCount(), 1) << c.stored << ": not found by the time it was stored with";
                // Both sides go through DbTime(), so the stored time and the device's time are
                // compared in the same form.
                EXPECT_EQ(DbTime(DbTimeFromValue(events.FieldByName(QStringLiteral("starttime")))), DbTime(c.device))
                    << c.stored;
                // The event is already there, so the second pass adds nothing, as in the writers'
                // own skip.
                continue;
            }
            ASSERT_TRUE(events.IsEmpty());
            ASSERT_TRUE(events.Append());
            ASSERT_TRUE(events.SetField(QStringLiteral("instr_serial_number"), QStringLiteral("00000031")));
            ASSERT_TRUE(events.SetField(QStringLiteral("starttime"), c.device)) << events.LastError().toStdString();
            ASSERT_TRUE(events.Post()) << events.LastError().toStdString();
        }
        // The server turns the column into text for the comparison, so no local time conversion in
        // the client can hide a shifted hour.
        EXPECT_EQ(m_db->scalar(TestDatabase::Main,
                               QStringLiteral("SELECT count(*) FROM eventdata WHERE to_char(starttime, "
                                              "'YYYY-MM-DD HH24:MI:SS') = ?"),
                               {QString::fromLatin1(c.stored)})
                      .toInt(),
                  1)
            << c.stored;
    }
    // One row for each of the three times after two passes each, so no lookup missed its row and
    // added a second one.
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata")).toInt(), 3);
    EXPECT_EQ(m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM eventdata WHERE starttime IS NULL")).toInt(), 0);
    EXPECT_TRUE(m_dialogs.messages().empty());
}

} // namespace
