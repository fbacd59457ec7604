// The database job of a finished live test against the real test cluster: which rows each kind of test leaves in
// Instrument_information, Solvane, SensorData and Results, and what they hold.
#include "DatabaseJobFixture.h"
#include "LedIndicator.h"
#include "PassedTestSnapshot.h"

#include <QTimer>

namespace {

// The test time and the PC time differ in both date and hour, so a stored date shows which of the
// two it came from.
const QDateTime kTestTime(QDate(2026, 5, 6), QTime(7, 8, 9));
const QDateTime kPcTime(QDate(2026, 12, 16), QTime(10, 11, 12));

class ResultsWriteTest : public DatabaseJobTest {
protected:
    void SetUp() override
    {
        // The clock is fixed before the base fixture sets itself up, so whatever that creates
        // already sees kPcTime. TearDown goes the other way round and releases the clock last.
        Clock::setNow([] { return kPcTime; });
        DatabaseJobTest::SetUp();
    }

    void TearDown() override
    {
        DatabaseJobTest::TearDown();
        Clock::setNow(nullptr);
    }

    // A passed, completed bump test of a CO Solvane, as the page holds it after the dock's "Cmd_Disc".
    TTestSnapshot passedTest() const { return PassedBumpSnapshot(*page, 123456, kTestTime); }
};

// Runs every kind of test through the same job and compares row counts, outcome and log. Only a
// passed and completed test fills all four tables. A failed one leaves the instrument and its
// result, an uncompleted one just the result, and a reserved serial number or an unknown gas
// leaves nothing.
TEST_F(ResultsWriteTest, EachKindOfLiveTestLeavesItsRows)
{
    // The four numbers are the rows expected in each table. A null result means that no Results
    // row is expected, and atTestTime is then not looked at. clearRecord is true throughout, even
    // for refused tests: a test that can never be stored must not keep its record in the dock.
    struct Case {
        const char *name;
        std::function<void(TTestSnapshot &)> change;
        int instruments, solvane, sensors, results;
        const char *result; // expected Result, or null
        bool atTestTime;
        bool clearRecord;
        const char *line;
    } cases[] = {
        {"passed type 9", [](TTestSnapshot &) {}, 1, 1, 1, 1, "PASS", true, true, "Results Table Updated..."},
        {"passed type 10",
         [](TTestSnapshot &s) {
             // The type is held in the live data, in the dock record and as model text, so all
             // three change together to keep the snapshot consistent.
             s.InstrType = 10;
             s.Record.InstrumentType = 10;
             s.InstrModelText = QStringLiteral("Solmark");
         },
         1, 1, 1, 1, "PASS", true, true, "New Instrument Added..."},
        {"passed, not completed", [](TTestSnapshot &s) { s.TestCompletedOK = false; }, 0, 0, 0, 1, "FAIL", false, true,
         "Adding Results Record..."},
        {"failed", [](TTestSnapshot &s) { s.Record.PassFailBits = 1u << pfZero; }, 1, 0, 0, 1, "FAIL", false, true,
         "Database Updated..."},
        {"serial 0", [](TTestSnapshot &s) { s.InstrSerialNumber = 0; }, 0, 0, 0, 0, nullptr, false, true,
         "ERROR: Database NOT Updated, Invalid Instrument serial number (out of "
         "range or reserved)..."},
        {"serial 999999", [](TTestSnapshot &s) { s.InstrSerialNumber = 999999; }, 0, 0, 0, 0, nullptr, false, true,
         "ERROR: Database NOT Updated, Invalid Instrument serial number (out of "
         "range or reserved)..."},
        {"unknown gas",
         [](TTestSnapshot &s) {
             // The gas code is held twice as well, once from the instrument and once in the dock
             // record.
             s.InstrSensorCode = 200;
             s.Record.SensorId = 200;
         },
         0, 0, 0, 0, nullptr, false, true, "Unknown sensor type..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database and one log, so rows or lines left by the previous case
        // would be counted in this one.
        for (const char *table : {"Results", "SensorData", "Solvane", "Instrument_information"})
            ASSERT_TRUE(m_db->exec(TestDatabase::Main, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        page->memInProcess->clear();
        TTestSnapshot s = passedTest();
        c.change(s);
        const auto outcome = page->RunDatabaseJob(s);
        EXPECT_EQ(count("Instrument_information"), c.instruments);
        EXPECT_EQ(count("Solvane"), c.solvane);
        EXPECT_EQ(count("SensorData"), c.sensors);
        EXPECT_EQ(count("Results"), c.results);
        // A refused test is not a failed write: ResultsWritten is false for it, yet ResultsFailed
        // stays false too. ResultsFailed is kept for cases such as the unreachable database
        // further down.
        EXPECT_EQ(outcome.ResultsWritten, c.results == 1);
        EXPECT_EQ(outcome.ClearDockRecord, c.clearRecord);
        EXPECT_FALSE(outcome.ResultsFailed);
        EXPECT_TRUE(log().contains(QString::fromLatin1(c.line))) << log().toStdString();
        if (c.result) {
            EXPECT_EQ(value("SELECT Result FROM Results").toString(), QString::fromLatin1(c.result));
            // Only the passed and completed tests keep the time of the test; a FAIL is stamped
            // with the PC's clock.
            EXPECT_EQ(DbTimeFromValue(value("SELECT Date_Time FROM Results")), c.atTestTime ? kTestTime : kPcTime);
            EXPECT_EQ(value("SELECT Test_Report FROM Results").toString(), s.TestReport);
        }
    }
    // Checked after the loop, so it covers every case: even the refusals are reported in the log
    // alone and never stop the job with a dialog.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ResultsWriteTest, PassedTestRowsHoldTheTestValues)
{
    const TTestSnapshot s = passedTest();
    page->RunDatabaseJob(s);
    const QStringList expectedLines = {"Updating Database...",
                                       "New Instrument - Adding Record...",
                                       "New Instrument Added...",
                                       "Adding Instrument Cal Record...",
                                       "Sensor Record Task Started...",
                                       "Adding Sensor Record...",
                                       "Sensor Record Task Completed...",
                                       "Adding Results Record...",
                                       "Results Table Updated...",
                                       "Database Updated..."};
    // The whole log is compared, so an added, missing or reordered line fails. The order is that
    // of the writes: instrument, calibration record, sensor, results.
    EXPECT_EQ(log().split('\n'), expectedLines);

    // The date of service comes from the PC clock, 16 December, and not from the test in May.
    EXPECT_EQ(value("SELECT Comments FROM Instrument_information").toString(),
              QStringLiteral("Placed in Service on ") + QLocale::c().toString(kPcTime.date(), QLocale::ShortFormat));
    // A new instrument gets the generic template name, while the Solvane row below keeps "Site A"
    // from the test itself.
    EXPECT_EQ(value("SELECT TemplateName FROM Instrument_information").toString(),
              QStringLiteral("Generic(No Change)"));
    EXPECT_EQ(value("SELECT Rechargeable FROM Instrument_information").toInt(), -999);
    // A single blank is stored here, not an empty string.
    EXPECT_EQ(value("SELECT O2_Name FROM Instrument_information").toString(), QStringLiteral(" "));

    EXPECT_EQ(value("SELECT Type FROM Solvane").toString(), QStringLiteral("Solvane"));
    EXPECT_EQ(value("SELECT SystemCode FROM Solvane").toString(), QStringLiteral("SV VTx Dock 04711"));
    EXPECT_EQ(value("SELECT UserID FROM Solvane").toString(), QStringLiteral("Solvane Vantrelix"));
    EXPECT_EQ(value("SELECT Software_Ver FROM Solvane").toString(), QStringLiteral("9.5"));
    // A live row takes its interval from the test; the dock record rows get the fixed 60 instead.
    EXPECT_EQ(value("SELECT Sampling_Interval FROM Solvane").toInt(), 30);
    EXPECT_EQ(value("SELECT BumpInterval FROM Solvane").toInt(), 7);
    EXPECT_EQ(value("SELECT RemindInterval FROM Solvane").toInt(), 90);
    EXPECT_EQ(value("SELECT TemplateName FROM Solvane").toString(), QStringLiteral("Site A"));
    EXPECT_EQ(value("SELECT livemode FROM Solvane").toInt(), 1);
    EXPECT_EQ(value("SELECT audiotst FROM Solvane").toInt(), 1);
    EXPECT_EQ(value("SELECT vibrtst FROM Solvane").toInt(), 0);
    EXPECT_EQ(value("SELECT alarmtone FROM Solvane").toInt(), -999);
    // Live rows keep the snapshot's own full calibration date, whereas a dock record row uses the
    // test time for it.
    EXPECT_EQ(DbTimeFromValue(value("SELECT FullCalDate FROM Solvane")), s.FullCalDate);

    EXPECT_EQ(value("SELECT Sensor_Name FROM SensorData").toString(), QStringLiteral("CO"));
    EXPECT_EQ(value("SELECT Sensor_Serial FROM SensorData").toString(), QStringLiteral("123456"));
    // CO takes the warning value as its low alarm and the danger value as its ceiling; the oxygen
    // test below expects the reverse.
    EXPECT_EQ(value("SELECT Low_Alarm FROM SensorData").toInt(), 350);
    EXPECT_EQ(value("SELECT Ceiling_Alarm FROM SensorData").toInt(), 1000);
    EXPECT_EQ(value("SELECT DockFirmware FROM SensorData").toString(), QStringLiteral("6.78"));
    EXPECT_EQ(value("SELECT Zero_Band FROM SensorData").toInt(), -999);
    // A span slot without a date holds 1 January 1990 at midnight, not null, so readers of the
    // table must expect that date.
    EXPECT_EQ(DbTimeFromValue(value("SELECT Span_Date_Time5 FROM SensorData")),
              QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
}

TEST_F(ResultsWriteTest, NewGenerationOxygenAndALongDockName)
{
    TTestSnapshot s = passedTest();
    s.Record.SensorId = gcO2;
    s.InstrSensorCode = gcO2;
    s.Record.InstrumentFirmware = 920;
    s.Record.DangerAlarm = 195;
    s.Record.WarningAlarm = 235;
    s.InstrModelText = QStringLiteral("Vornane NG");
    s.IsNewGeneration = true;
    s.AlarmAckEnabled = true;
    // One byte at the AlarmTone offset of the unit's memory image. It reaches the alarmtone column
    // for this new generation instrument, while the ordinary Solvane above gets -999.
    s.UnitEEData[SolvaneEE::Unit::AlarmTone] = char(1);
    // Longer than both columns allow: UserID keeps 50 characters, and SystemCode keeps 44 followed
    // by the 6 of " 04711".
    s.DockName = QString(60, QLatin1Char('D'));
    page->RunDatabaseJob(s);

    EXPECT_EQ(value("SELECT Type FROM Solvane").toString(), QStringLiteral("Vornane NG"));
    EXPECT_TRUE(value("SELECT nextgen FROM Solvane").toBool());
    EXPECT_EQ(value("SELECT Software_Ver FROM Solvane").toString(), QStringLiteral("9.20"));
    EXPECT_EQ(value("SELECT alarmtone FROM Solvane").toInt(), 1);
    EXPECT_EQ(value("SELECT alarmackenabled FROM Solvane").toInt(), 1);
    EXPECT_EQ(value("SELECT twahours FROM Solvane").toInt(), 8);
    EXPECT_EQ(value("SELECT UserID FROM Solvane").toString(), QString(50, QLatin1Char('D')));
    EXPECT_EQ(value("SELECT SystemCode FROM Solvane").toString(), QString(44, QLatin1Char('D')) + " 04711");
    EXPECT_EQ(value("SELECT UserID FROM SensorData").toString(), QString(50, QLatin1Char('D')));
    EXPECT_EQ(value("SELECT SystemCode FROM Results").toString(), QString(44, QLatin1Char('D')) + " 04711");
    EXPECT_EQ(value("SELECT Sensor_Name FROM SensorData").toString(), QStringLiteral("O2"));
    EXPECT_EQ(value("SELECT Low_Alarm FROM SensorData").toInt(), 195);
    EXPECT_EQ(value("SELECT Ceiling_Alarm FROM SensorData").toInt(), 235);
    // A bump without span on O2 counts as bump-only only with the dock's O2 bump on.
    EXPECT_FALSE(value("SELECT BumpTestOnly FROM SensorData").toBool());

    // The instrument and the test time are unchanged, so the second run edits the existing rows,
    // and the queries below read the new values.
    s.EnableO2Bump = true;
    page->RunDatabaseJob(s);
    EXPECT_TRUE(value("SELECT BumpTestOnly FROM SensorData").toBool());
    EXPECT_TRUE(value("SELECT BumpTestOnly FROM Solvane").toBool());
}

TEST_F(ResultsWriteTest, RewriteOfTheSameTestEditsItsRows)
{
    TTestSnapshot s = passedTest();
    page->RunDatabaseJob(s);
    // Values set on the instrument between two runs. The second run must carry susrid and locid
    // over into the Solvane row, and it puts the instrument back in service.
    ASSERT_TRUE(m_db->exec(TestDatabase::Main, "UPDATE Instrument_information SET susrid "
                                               "= 5, locid = 6, outofservice = true"));
    // Without this, lines of the first run would remain in the log that is searched at the end.
    page->memInProcess->clear();
    // A changed report and gas value show that the second run really overwrites the rows and does
    // not just skip a test it already knows.
    s.TestReport = QStringLiteral("second report");
    s.Record.GasValue = 500;
    page->RunDatabaseJob(s);

    EXPECT_EQ(count("Instrument_information"), 1);
    EXPECT_EQ(count("Solvane"), 1);
    EXPECT_EQ(count("SensorData"), 1);
    EXPECT_EQ(count("Results"), 1);
    EXPECT_EQ(value("SELECT Test_Report FROM Results").toString(), QStringLiteral("second report"));
    EXPECT_EQ(value("SELECT Cal_Gas_Value FROM SensorData").toInt(), 500);
    EXPECT_FALSE(value("SELECT outofservice FROM Instrument_information").toBool());
    EXPECT_EQ(value("SELECT susrid FROM Solvane").toInt(), 5);
    EXPECT_EQ(value("SELECT locid FROM Solvane").toInt(), 6);
    for (const char *line :
         {"Updating Instrument Record...", "Sensor Record Exists, Editing...", "Results Record Exists, Editing..."})
        EXPECT_TRUE(log().contains(QLatin1String(line))) << line;
}

TEST_F(ResultsWriteTest, DefaultTemplateOfTheTypeNamesANewInstrument)
{
    // Emptied first so that the row added next is the only one that can match type 9. Its
    // DefaultTemplate 77 leads to the name in Templates, which replaces the generic name a new
    // instrument otherwise gets.
    ASSERT_TRUE(m_db->exec(TestDatabase::Main, "DELETE FROM InstrDetails"));
    ASSERT_TRUE(m_db->exec(TestDatabase::Main, "INSERT INTO InstrDetails (Instrument_Type, "
                                               "InstrNumber, DefaultTemplate) VALUES ('SV', 9, 77)"));
    ASSERT_TRUE(m_db->exec(TestDatabase::Main, "INSERT INTO Templates (TemplateID, TemplateName) VALUES (77, 'Mine')"))
        << m_db->lastError().toStdString();
    page->RunDatabaseJob(passedTest());
    EXPECT_EQ(value("SELECT TemplateID FROM Instrument_information").toInt(), 77);
    EXPECT_EQ(value("SELECT TemplateName FROM Instrument_information").toString(), QStringLiteral("Mine"));
}

TEST_F(ResultsWriteTest, RefusedSensorRowRollsTheInstrumentRowsBack)
{
    // The trigger raises an error on the sensor insert, which comes after the instrument and
    // Solvane rows are written. Those must vanish with it, so the three belong to one transaction.
    // The Results row is still stored, which is possible only outside that transaction, because
    // PostgreSQL accepts no further statements in a failed one.
    ASSERT_TRUE(m_db->exec(TestDatabase::Main, R"(
        CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;
        CREATE TRIGGER refuse_sensor BEFORE INSERT ON SensorData FOR EACH ROW EXECUTE FUNCTION refuse();)"))
        << m_db->lastError().toStdString();
    const auto outcome = page->RunDatabaseJob(passedTest());
    EXPECT_EQ(count("Instrument_information"), 0);
    EXPECT_EQ(count("Solvane"), 0);
    EXPECT_EQ(count("SensorData"), 0);
    EXPECT_EQ(count("Results"), 1);
    EXPECT_TRUE(outcome.ResultsWritten);
    EXPECT_TRUE(log().contains("Database Update FAILED!!!")) << log().toStdString();
}

TEST_F(ResultsWriteTest, UnreachableDatabaseWritesNothingAndShowsTheFault)
{
    // A loopback address with port 1, where no server is expected to listen, so the connection
    // fails without leaving the machine.
    DBSettings.ServerName = QStringLiteral("127.123.1.1");
    DBSettings.ServerPort = QStringLiteral("1");
    const auto outcome = page->RunDatabaseJob(passedTest());
    EXPECT_FALSE(outcome.ResultsWritten);
    // Nothing was stored, so the dock must keep its record; it is the only remaining copy of the
    // test result there. The timer that starts the clearing must therefore stay idle after
    // ClearRecordAfterTest.
    EXPECT_FALSE(outcome.ClearDockRecord);
    EXPECT_TRUE(outcome.ResultsFailed);
    page->ClearRecordAfterTest(outcome);
    EXPECT_FALSE(page->tmr_ClearDockEeprom->isActive());
    EXPECT_TRUE(log().contains("Database Connection Failed...")) << log().toStdString();
    // The fault has to show both on the page and in the status frame, with the same hint.
    for (TLedIndicator *led : {page->ledSVFaulted, frame.ledSVFaulted}) {
        EXPECT_TRUE(led->isOn());
        EXPECT_EQ(led->hint(), QStringLiteral("FAILED to Update Results Table..."));
    }
}

} // namespace
