// The records a dock kept go to the database and leave the dock only once stored: the record download of a page against
// the simulated dock (over USB and DIGI) and the real test cluster, the clearing of a live test's record after its
// results row, and a listening frame's counts.
#include "PageOnDockFixture.h"
#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "DockSimulator.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "Global.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"
#include "QelLink.h"
#include "SolvaneImage.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs a page's record handling against a simulated dock and a real database, then compares the
// commands sent, the rows written and the records left in the dock. A typical test adds records to
// the simulator, calls readConfiguration so that the page knows the dock's state and the command
// log starts empty, and then calls DockDownload. Live tests instead go through the database job
// and the timer that clears the dock afterwards. Record times are counted in minutes from the
// moment below, which gives each record of a test its own time. The fixture sets process-wide
// globals, so what SetUp changes TearDown has to put back.
const QDateTime kFirstTest(QDate(2026, 4, 1), QTime(8, 0, 0));

// Base fixture that opens one page on one transport for each test. The page and the simulator come
// from PageOnSimulatedDock; the database, the options and the summary frame are added here and
// must outlive the page, which is why TearDown closes it before the members are destroyed.
class DockDownloadTest : public ::testing::TestWithParam<DockTransport>, protected PageOnSimulatedDock {
protected:
    // The database and its settings are in place before the page opens, so nothing the page does
    // can reach another database.
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        dbSettings = std::make_unique<ScopedDbSettings>(*db);
        DatabaseAvailable = true;
        // Reports are compared as text, so the locale is fixed: 30.0 must have a point whatever
        // the machine's settings.
        vars.Options.FormatSettings = QLocale::c();
        // The fallback for an instrument without an earlier row; the download test expects this 60
        // for serial 54321.
        vars.Options.CalDueReminderInterval = 60;
        // The global points into the fixture itself, so TearDown must clear it before the fixture
        // goes.
        GlobalVars = &vars;

        ASSERT_TRUE(OpenPage(GetParam(), &summary));
        page->LiveMode = true;
        page->DockSerialNumber = 4711;
        // Captions and SystemCode use this five-digit text, not the number, so the two have to
        // agree.
        page->DockSerialText = QStringLiteral("04711");
        page->DockName = QStringLiteral("Bay 3");
    }

    // Runs even when SetUp stopped early, so db may still be null here.
    void TearDown() override
    {
        // The page closes first, while the globals it may use still hold valid values.
        ClosePage();
        // A test may have listed a frame that belongs to its page; the next test must not find
        // that pointer.
        ListenStatusFrames.clear();
        GlobalVars = nullptr;
        if (db)
            DatabaseAvailable = false;
    }

    // Builds a record dated the given minutes after kFirstTest. Serial and time together make a
    // record recognisable, so calling it twice with the same arguments gives the same test again,
    // which the tests on repeated storing rely on.
    TDockTestRecord record(quint32 serial, int minutes, quint8 type = 9, quint8 gas = gcCO, bool passed = true) const
    {
        TDockTestRecord r = sim->MakeRecord(serial, gas);
        r.InstrumentType = type;
        r.TestDateTime = *ToVantrelixTime(kFirstTest.addSecs(60 * minutes));
        // Replaces all the result bits with the single pfZero one, which the download stores as
        // FAIL.
        if (!passed)
            r.PassFailBits = 1u << pfZero;
        return r;
    }

    // Three stand-alone tests: a passed CO Solvane, a passed H2S Solmark and a failed O2 Solvane.
    void storeThreeRecords()
    {
        sim->AddRecord(record(12345, 0));
        TDockTestRecord solmark = record(54321, 1, 10, gcH2S);
        // The low byte is months and the high byte days: 0x0A05 is expected in the table as 5
        // months and 10 days.
        solmark.DisposableLife = 0x0A05;
        sim->AddRecord(solmark);
        sim->AddRecord(record(22222, 2, 9, gcO2, false));
    }

    // The page as a live test of a CO Solvane 12345 leaves it, with blank instrument images.
    void setLiveTest()
    {
        page->InstrSerialNumber = 12345;
        page->InstrType = 9;
        page->InstrSensorCode = gcCO;
        page->InstrModelText = QStringLiteral("Solvane");
        page->TestCompletedOK = true;
        page->Solvane1->InstrumentTypeCode = 9;
        // The images have their full 64 bytes so that a test can set one setting by its index, as
        // the datalogger interval is set further down.
        page->Solvane1->UnitEEData = QByteArray(64, '\0');
        page->Solvane1->SensorEEData = QByteArray(64, '\0');
    }

    // The page's link reads the block, with the dock's gas values and bump limits for the reports.
    void readConfiguration()
    {
        // The read comes before the changes below because it fills Settings from the dock and
        // would overwrite them.
        ASSERT_TRUE(page->VantrelixDock1->GetConfiguration());
        TDockSettings &s = page->VantrelixDock1->Settings;
        s.GasCode = {gcCO, gcH2S, gcO2, 255, 255, 255};
        // Values are in tenths for these gases: H2S 250 is 25.0, so limits of 120 and 80 percent
        // give the 30.0 to 20.0 range expected in the report.
        s.GasValue = {1000, 250, 209, 0, 0, 0};
        s.BumpHigh = 120;
        s.BumpLow = 80;
        // Makes the report of the O2 record say that its bump test is disabled.
        s.setDockSetting(dsEnable_O2Bump, false);
        // Drops the commands of this read, so that commands() lists just what the tested call
        // sends.
        sim->ClearLogs();
    }

    // Cuts each logged command to its three-letter name, but keeps CLT whole because its two
    // following bytes say how many records to clear, and the tests must tell clt(1) from clt(3).
    QList<QByteArray> commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &c : sim->CommandLog)
            names << (c.startsWith("CLT") ? c : c.left(3));
        return names;
    }

    // The default condition keeps the WHERE clause valid when all rows are wanted. It reads the
    // fixture's own database, not one a test creates for itself.
    int count(const QString &table, const QString &where = QStringLiteral("true"))
    {
        return db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where))
            .toInt();
    }

    QVariant value(const QString &sql) { return db->scalar(TestDatabase::Main, sql); }

    // The count follows as two bytes, high byte first: 3 becomes 0 and 3, 300 would become 1 and
    // 44.
    static QByteArray clt(int n) { return QByteArray("CLT") + char(n >> 8) + char(n & 0xFF); }

    // Shortens the waits of the tested code: ten seconds take 0.2.
    ScopedClockScale scale{0.02};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    // The page gets a pointer to this frame in SetUp and lights its indicators.
    TfraDockStatus summary;
    std::unique_ptr<TestDatabase> db;
    // Declared after db so that it is destroyed before it: the settings stop pointing at the test
    // database before that database goes.
    std::unique_ptr<ScopedDbSettings> dbSettings;
};

TEST_P(DockDownloadTest, NoRecordsSendsNoCommandAndBringsTheInstrumentLinkUp)
{
    readConfiguration();
    EXPECT_TRUE(page->DockDownload(1));
    // The only command is the instrument link's own, going online over the dock.
    EXPECT_TRUE(waitUntil([this] { return !sim->CommandLog.isEmpty(); }));
    EXPECT_EQ(commands(), QList<QByteArray>{"SLV"});
    EXPECT_FALSE(page->DockWorkPending);
    EXPECT_EQ(page->StatusPanelText(0), QStringLiteral("Last Action: Dock Memory Status Checked..."));
    EXPECT_EQ(page->DockVersionText, QStringLiteral("6.78"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_P(DockDownloadTest, ThreeRecordsAreStoredThenClearedFromTheDock)
{
    // Earlier tests of the first instrument: the newest one's reminder interval carries over.
    ASSERT_TRUE(db->exec(TestDatabase::Main, "INSERT INTO Solvane (Serial_Number, Date_Time, RemindInterval) VALUES "
                                             "('12345', '2026-03-01 10:00:00', 45), ('12345', '2026-02-01 10:00:00', "
                                             "10)"));
    storeThreeRecords();
    readConfiguration();
    // A marker in the page's log, looked for at the end to show that composing the reports did not
    // replace it.
    page->memInProcess->appendPlainText(QStringLiteral("Dock Started"));

    EXPECT_TRUE(page->DockDownload(1));

    // STD and SLV are also what a download sends when storing fails. The clearing follows once the
    // rows are in, as one command for all three records, not one per record.
    EXPECT_EQ(commands(), (QList<QByteArray>{"STD", "SLV", clt(3), "REE", "WEE", "SLV"}));
    EXPECT_EQ(sim->StoredRecordCount(), 0);
    EXPECT_EQ(sim->RecordCounter(), 0);
    EXPECT_EQ(count("Results"), 3);
    // The failed record 22222 gets a Results and an Instrument_information row but none in Solvane
    // or SensorData. The livemode condition leaves out the two rows inserted at the start.
    EXPECT_EQ(count("Solvane", "livemode = 0"), 2);
    EXPECT_EQ(count("SensorData"), 2);
    EXPECT_EQ(count("Instrument_information"), 3);
    // 45 comes from the March row; the older February row would have given 10.
    EXPECT_EQ(value("SELECT RemindInterval FROM Solvane WHERE livemode = 0 AND "
                    "Serial_Number = '12345'")
                  .toInt(),
              45);
    EXPECT_EQ(value("SELECT RemindInterval FROM Solvane WHERE Serial_Number = '54321'").toInt(), 60);
    // The prefix marks a test the dock ran on its own; a live test stores the plain dock name.
    EXPECT_EQ(value("SELECT UserID FROM Solvane WHERE Serial_Number = '54321'").toString(),
              QStringLiteral("(Standalone) Bay 3"));
    EXPECT_EQ(value("SELECT DisposableMonths FROM Solvane WHERE Serial_Number = '54321'").toInt(), 5);
    EXPECT_EQ(value("SELECT DisposableDays FROM Solvane WHERE Serial_Number = '54321'").toInt(), 10);
    EXPECT_EQ(value("SELECT Instrument_type FROM Instrument_information WHERE "
                    "Serial_Number = '54321'")
                  .toString(),
              QStringLiteral("SM"));
    EXPECT_EQ(value("SELECT Result FROM Results WHERE Serial_Number = '22222'").toString(), QStringLiteral("FAIL"));
    // The third record was made two minutes after kFirstTest, so this also checks the conversion
    // of the dock's time format.
    EXPECT_EQ(DbTimeFromValue(value("SELECT Date_Time FROM Results WHERE Serial_Number = '22222'")),
              kFirstTest.addSecs(120));
    EXPECT_EQ(value("SELECT Model FROM Results WHERE Serial_Number = '54321'").toInt(), 10);

    // The response of 9.5 lies below the printed range and the result is still Pass: the verdict
    // is not worked out again from the printed numbers.
    const QString solmark = value("SELECT Test_Report FROM Results WHERE Serial_Number = '54321'").toString();
    for (const char *line : {"Instrument Type: Solmark", "Months: 5", "Days: 10", "Dock Firmware: 6.78",
                             "Bump Response: 9.5 (Range: 30.0 (120 %) to 20.0 (80 %))", "Test Result:  Pass"})
        EXPECT_TRUE(solmark.contains(QLatin1String(line))) << line << "\n" << solmark.toStdString();
    const QString oxygen = value("SELECT Test_Report FROM Results WHERE Serial_Number = '22222'").toString();
    EXPECT_TRUE(oxygen.startsWith("NOTE: The following Test Record was logged")) << oxygen.toStdString();
    EXPECT_TRUE(oxygen.contains("Bump Test:  DISABLED")) << oxygen.toStdString();
    EXPECT_FALSE(oxygen.contains("Bump Response"));
    EXPECT_TRUE(oxygen.endsWith(QString(46, QLatin1Char('*'))));

    // The page log keeps its own lines: the reports were composed apart from it.
    EXPECT_TRUE(page->memInProcess->toPlainText().startsWith("Dock Started"));
    EXPECT_FALSE(page->memInProcess->toPlainText().contains("Testing Details"));
    // The page is not shown in this test, so isVisible would be false in any case; isVisibleTo
    // tests whether the box itself was hidden again.
    EXPECT_FALSE(page->gbDockEepromDownload->isVisibleTo(page.get()));
    EXPECT_EQ(page->lblCurrentRecInfo->text(), QStringLiteral("Dock Memory Cleared"));
    EXPECT_EQ(page->lblDockDLProgress->text(), QStringLiteral("Record 3 out of 3 from Dock 04711"));
    EXPECT_EQ(page->gbDockEepromDownload->title(), QStringLiteral("Dock 04711 Download Status"));
    EXPECT_EQ(page->StatusPanelText(0), QStringLiteral("Last Action: Dock Memory Status Checked..."));
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

// The second round repeats the same serials and times, so the rows must be found and edited; a
// second insert would double the counts.
TEST_P(DockDownloadTest, ARecordStoredTwiceEditsItsRows)
{
    storeThreeRecords();
    readConfiguration();
    ASSERT_TRUE(page->DockDownload(1));
    storeThreeRecords();
    readConfiguration();
    // The new name tells an edited row from one left alone: SystemCode joins name and serial text,
    // so all three rows must read 'Bay 4 04711'.
    page->DockName = QStringLiteral("Bay 4");
    ASSERT_TRUE(page->DockDownload(1));
    EXPECT_EQ(count("Results"), 3);
    EXPECT_EQ(count("Solvane"), 2);
    EXPECT_EQ(count("SensorData"), 2);
    EXPECT_EQ(count("Results", "SystemCode = 'Bay 4 04711'"), 3);
    EXPECT_EQ(sim->StoredRecordCount(), 0);
}

TEST_P(DockDownloadTest, UninitializedRecordMemoryIsReset)
{
    sim->AddRecord(record(12345, 0));
    // The counter does not match the one record added. The download takes such a memory as
    // uninitialized: it reads no record, stores no row and resets the counter and both positions
    // to 0.
    sim->SetRecordCounter(1864);
    readConfiguration();
    EXPECT_TRUE(page->DockDownload(1));
    // No STD: the records are not even asked for.
    EXPECT_EQ(commands(), (QList<QByteArray>{"WEE", "SLV"}));
    EXPECT_EQ(sim->RecordCounter(), 0);
    EXPECT_EQ(sim->FirstRecord(), 0);
    EXPECT_EQ(sim->NextRecord(), 0);
    EXPECT_EQ(count("Results"), 0);
}

TEST_P(DockDownloadTest, ARecordNotStoredLeavesEveryRecordInTheDock)
{
    // The trigger refuses inserts into Results alone, so the other tables still accept rows and
    // the failure comes late in storing a record.
    ASSERT_TRUE(db->exec(TestDatabase::Main, R"(
        CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;
        CREATE TRIGGER refuse_results BEFORE INSERT ON Results FOR EACH ROW EXECUTE FUNCTION refuse();)"));
    storeThreeRecords();
    readConfiguration();
    EXPECT_FALSE(page->DockDownload(1));
    // The log ends without a CLT, which is what keeps the three records in the dock.
    EXPECT_EQ(commands(), (QList<QByteArray>{"STD", "SLV"}));
    EXPECT_EQ(sim->StoredRecordCount(), 3);
    EXPECT_TRUE(dialogs.saw("Failed to add record, \"UpdateResultsTable2\" EDatabaseError - "))
        << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.saw("Downloading of Test Records from Dock 04711 FAILED!"));
    EXPECT_EQ(page->StatusPanelText(0), QStringLiteral("Last Action: Downloading the Dock Eeprom FAILED!"));
    EXPECT_FALSE(page->gbDockEepromDownload->isVisibleTo(page.get()));
    EXPECT_FALSE(page->DockWorkPending);
}

TEST_P(DockDownloadTest, NoDatabaseLeavesTheRecords)
{
    storeThreeRecords();
    readConfiguration();
    // Two different failures follow: first the flag says there is no database, then the flag is
    // set but the server cannot be reached. Each has its own message.
    DatabaseAvailable = false;
    EXPECT_FALSE(page->DockDownload(1));
    EXPECT_TRUE(dialogs.saw("Database was NOT Found"));
    DatabaseAvailable = true;
    DBSettings.ServerName = QStringLiteral("127.123.1.2");
    DBSettings.ServerPort = QStringLiteral("1");
    EXPECT_FALSE(page->DockDownload(1));
    EXPECT_TRUE(dialogs.saw("Database Connection Failed..."));
    // The log was not cleared between the two attempts, so these checks cover both: records are
    // neither read nor cleared without a database.
    EXPECT_FALSE(commands().contains("STD"));
    EXPECT_FALSE(commands().contains(clt(3)));
    EXPECT_EQ(sim->StoredRecordCount(), 3);
}

TEST_P(DockDownloadTest, ServerHaltedMidDownloadThenResumed)
{
    // A cluster of its own, since the test stops the server and other tests need the shared one to
    // keep running.
    PrivateTestCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    TestDatabase copy(cluster.server(), cluster.mainTemplate(), cluster.userTemplate());
    ASSERT_TRUE(copy.ok()) << copy.error().toStdString();
    // Sends the page's writes to the copy. The count and value helpers still read the fixture's
    // database, so the checks at the end query the copy directly.
    ScopedDbSettings onTheCluster(copy);
    storeThreeRecords();
    readConfiguration();

    // The server goes away once the first record is stored.
    bool halted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The flag keeps a later tick, which may find the same label text, from halting the server
        // again.
        if (!halted && page->lblDockDLProgress->text().startsWith("Record 2 out of 3")) {
            halted = true;
            ASSERT_TRUE(cluster.halt()) << cluster.error().toStdString();
        }
    });
    // The timer can fire during the download because the page lets events run while it works.
    watch.start(1);
    EXPECT_FALSE(page->DockDownload(1));
    watch.stop();
    // Without this the test could pass its failure checks without the halt having happened at the
    // intended record.
    ASSERT_TRUE(halted);
    EXPECT_TRUE(dialogs.saw("Downloading of Test Records from Dock 04711 FAILED!"));
    EXPECT_FALSE(commands().contains(clt(3)));
    // The first record already has its row, yet all three stay: the dock is cleared for the whole
    // download or not at all.
    EXPECT_EQ(sim->StoredRecordCount(), 3);

    ASSERT_TRUE(cluster.resume()) << cluster.error().toStdString();
    readConfiguration();
    EXPECT_TRUE(page->DockDownload(1));
    EXPECT_TRUE(commands().contains(clt(3)));
    EXPECT_EQ(sim->StoredRecordCount(), 0);
    // The second run meets the first record again. Three rows with three different serials show
    // that it was not stored twice.
    EXPECT_EQ(copy.scalar(TestDatabase::Main, "SELECT count(*) FROM Results").toInt(), 3);
    EXPECT_EQ(copy.scalar(TestDatabase::Main, "SELECT count(DISTINCT Serial_Number) FROM Results").toInt(), 3);
}

TEST_P(DockDownloadTest, ClearingAfterATestReportsOnlyTheSeventhFailure)
{
    sim->AddRecord(record(12345, 0));
    // Refuses exactly seven clearings, so an eighth attempt would succeed and leave no record; the
    // count of 1 below would then fail.
    sim->ScriptNak("CLT", 7);
    page->ClearRecordAfterTest({true, true});
    // The timer stays active while attempts remain, so its stopping marks the end of both a failed
    // and a successful clearing.
    ASSERT_TRUE(waitUntil([this] { return !page->tmr_ClearDockEeprom->isActive(); }, 30000));
    EXPECT_EQ(commands().count(clt(1)), 7);
    // One text in the whole list: the first six refusals must stay silent.
    EXPECT_EQ(dialogs.texts(), QStringList{"Clearing of the Dock Eeprom FAILED!"});
    EXPECT_EQ(sim->StoredRecordCount(), 1);

    // A clearing that works stops at once and sends no configuration.
    sim->ClearLogs();
    page->ClearRecordAfterTest({true, true});
    ASSERT_TRUE(waitUntil([this] { return !page->tmr_ClearDockEeprom->isActive(); }, 30000));
    EXPECT_EQ(commands(), (QList<QByteArray>{"SLV", "REE", clt(1), "REE"}));
    EXPECT_EQ(sim->StoredRecordCount(), 0);
}

TEST_P(DockDownloadTest, LiveTestRecordLeavesTheDockOnlyOnceItsResultsRowIsStored)
{
    // The dock stores the record of the test the PC started.
    sim->PlayedTestRecord = record(12345, 5);
    ASSERT_TRUE(page->VantrelixDock1->PerFormTest(0));
    ASSERT_TRUE(page->VantrelixDock1->GetTestRecord());
    setLiveTest();

    // Set up after the test was read, so that only the job's own write of the results row is
    // refused.
    ASSERT_TRUE(db->exec(TestDatabase::Main, R"(
        CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;
        CREATE TRIGGER refuse_results BEFORE INSERT ON Results FOR EACH ROW EXECUTE FUNCTION refuse();)"));
    // The job as the dock's "Cmd_Disc" arms it: a copy of the test, written in the worker.
    const auto runJob = [this] {
        page->CanShutDown = false;
        page->ArmUpdateDatabaseJob();
        EXPECT_TRUE(waitUntil([this] { return page->CanShutDown; }, 60000));
    };
    sim->ClearLogs();
    runJob();
    const QString log = page->memInProcess->toPlainText();
    // The count and the next line together show eleven retries, with 11 as the number of one of
    // them.
    EXPECT_EQ(log.count("FAILED Results Table - Retry "), 11) << log.toStdString();
    EXPECT_TRUE(log.contains("FAILED Results Table - Retry 11..."));
    EXPECT_EQ(log.count("Database Update FAILURE..."), 2);
    // The same hint has to appear on the page and on the summary frame.
    for (TLedIndicator *led : {page->ledSVFaulted, summary.ledSVFaulted})
        EXPECT_EQ(led->hint(), QStringLiteral("FAILED to Update Results Table..."));
    EXPECT_FALSE(page->ResultsWritten);
    EXPECT_FALSE(page->tmr_ClearDockEeprom->isActive());
    // A condition that is never true simply lets events run for a while, so that a clearing
    // started by mistake would have time to reach the log.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(commands().contains(clt(1)));
    EXPECT_EQ(sim->StoredRecordCount(), 1);
    EXPECT_EQ(count("Solvane", "livemode = 1"),
              1); // the instrument rows went in their own transaction

    // The next download stores the record as the dock's own, then clears it.
    ASSERT_TRUE(db->exec(TestDatabase::Main, "DROP TRIGGER refuse_results ON Results"));
    readConfiguration();
    EXPECT_TRUE(page->DockDownload(1));
    EXPECT_EQ(count("Results"), 1);
    // The opening words show that the row was composed from the dock's record, not from the live
    // test's log.
    EXPECT_TRUE(value("SELECT Test_Report FROM Results").toString().startsWith("NOTE: The following Test Record"));
    EXPECT_TRUE(commands().contains(clt(1)));
    EXPECT_EQ(sim->StoredRecordCount(), 0);

    // With the results row stored, the record is cleared right after the job.
    sim->AddRecord(record(12345, 6));
    ASSERT_TRUE(page->VantrelixDock1->GetTestRecord());
    sim->ClearLogs();
    // The log still holds the failed job's lines, so the search below starts from this position.
    const qsizetype before = page->memInProcess->toPlainText().size();
    runJob();
    EXPECT_TRUE(page->ResultsWritten);
    // The job's lines, which it does not wait for, come in order and before its end.
    const QString lines = page->memInProcess->toPlainText().mid(before);
    // Each search begins where the previous line was found, which makes the order count. A missing
    // line gives -1 and fails; the max then keeps the position from moving back for the lines that
    // follow.
    qsizetype at = 0;
    for (const char *line : {"Updating Database...", "Results Table Updated...", "Database Updated...",
                             "Database Update Task Ended"}) {
        const qsizetype next = lines.indexOf(QLatin1String(line), at);
        EXPECT_GE(next, at) << line << "\n" << lines.toStdString();
        at = std::max(at, next);
    }
    // The job's end only starts the clearing, so the empty dock has to be awaited.
    EXPECT_TRUE(waitUntil([this] { return sim->StoredRecordCount() == 0; }, 30000));
    EXPECT_EQ(commands(), (QList<QByteArray>{"SLV", "REE", clt(1), "REE"}));
}

// A live test's record stays in the dock while its results row is missing (or when its clearing
// failed). The download then adds only what is missing: the Solvane and sensor rows the test wrote
// keep the instrument's settings and template, and a stored results row keeps the test's own log.
TEST_P(DockDownloadTest, ALiveTestsRecordKeepsTheRowsItsTestWrote)
{
    for (const bool resultsStored : {true, false}) {
        SCOPED_TRACE(resultsStored ? "results row stored" : "results row missing");
        // The second pass starts from empty tables; otherwise the rows of the first would satisfy
        // its checks.
        for (const char *table : {"Results", "SensorData", "Solvane", "Instrument_information"})
            ASSERT_TRUE(db->exec(TestDatabase::Main, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        sim->AddRecord(record(12345, 5));
        ASSERT_TRUE(page->VantrelixDock1->GetTestRecord());
        setLiveTest();
        page->TemplateName = QStringLiteral("Site A");
        page->TemplateId = 7;
        // A setting that only the instrument's image holds: the dock's record cannot supply it, so
        // finding 30 in Sampling_Interval later proves that the live row was kept.
        page->Solvane1->UnitEEData[SolvaneEE::Unit::DataloggerInterval] = char(30);
        page->memInProcess->setPlainText(QStringLiteral("the live test's log"));
        // Runs the job directly and returns its outcome, so the live test's rows are certain to be
        // there before the download starts.
        ASSERT_TRUE(page->RunDatabaseJob(page->TakeTestSnapshot()).ResultsWritten);
        if (!resultsStored) {
            ASSERT_TRUE(db->exec(TestDatabase::Main, "DELETE FROM Results"));
        }

        readConfiguration();
        ASSERT_TRUE(page->DockDownload(1));
        EXPECT_EQ(sim->StoredRecordCount(), 0);
        EXPECT_EQ(count("Solvane"), 1);
        // A row rewritten from the dock's record would have livemode 0 and the "(Standalone)"
        // prefix in UserID, so this condition would not find it.
        EXPECT_EQ(count("Solvane", "livemode = 1 AND TemplateName = 'Site A' AND Sampling_Interval = 30 AND "
                                   "UserID = 'Bay 3'"),
                  1);
        EXPECT_EQ(count("SensorData"), 1);
        EXPECT_EQ(count("SensorData", "TemplateName = 'Site A' AND TemplateID = 7"), 1);
        EXPECT_EQ(count("Results", "Result = 'PASS'"), 1);
        const QString report = value("SELECT Test_Report FROM Results").toString();
        if (resultsStored) {
            // Compared whole, since a single line added by the download would mean the row had
            // been edited.
            EXPECT_EQ(report, QStringLiteral("the live test's log"));
        } else {
            EXPECT_TRUE(report.startsWith("NOTE: The following Test Record was logged")) << report.toStdString();
        }
    }
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

// A record kept in the dock because its row could not be stored (the server was down) sits before
// the record of the next live test, and the dock drops its oldest records first: clearing the live
// test's one record would drop the unstored one. It is stored first and both are cleared; while it
// cannot be stored, nothing is cleared.
TEST_P(DockDownloadTest, AnEarlierUnstoredRecordIsStoredBeforeTheLiveTestsRecordIsCleared)
{
    // The order of adding matters: the earlier record has to be the older one in the dock, because
    // a clearing of one record would take that one.
    sim->AddRecord(record(33333, 0));
    sim->AddRecord(record(12345, 5));
    ASSERT_TRUE(page->VantrelixDock1->GetTestRecord());
    // Kept for the end of the test: storing the earlier record reads it from the dock, and this
    // must not replace the record the page holds for its live test.
    const QDateTime liveTest = page->VantrelixDock1->TestRecordDateTime();

    ASSERT_TRUE(db->exec(TestDatabase::Main, R"(
        CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql;
        CREATE TRIGGER refuse_results BEFORE INSERT ON Results FOR EACH ROW EXECUTE FUNCTION refuse();)"));
    sim->ClearLogs();
    page->ClearRecordAfterTest({true, true});
    ASSERT_TRUE(waitUntil([this] { return !page->tmr_ClearDockEeprom->isActive(); }, 60000));
    // Neither count may appear: clearing 1 would lose the unstored record, clearing 2 would lose
    // both.
    EXPECT_FALSE(commands().contains(clt(1)));
    EXPECT_FALSE(commands().contains(clt(2)));
    EXPECT_EQ(sim->StoredRecordCount(), 2);
    EXPECT_EQ(count("Results"), 0);

    ASSERT_TRUE(db->exec(TestDatabase::Main, "DROP TRIGGER refuse_results ON Results"));
    sim->ClearLogs();
    page->ClearRecordAfterTest({true, true});
    ASSERT_TRUE(waitUntil([this] { return !page->tmr_ClearDockEeprom->isActive(); }, 60000));
    // One command covers both records, sent after the earlier one has its row.
    EXPECT_TRUE(commands().contains(clt(2))) << QByteArrayList(commands()).join(' ').toStdString();
    EXPECT_EQ(sim->StoredRecordCount(), 0);
    EXPECT_EQ(count("Results", "Serial_Number = '33333'"), 1);
    // The live test's own row was written by its job, not again from the dock's record.
    EXPECT_EQ(count("Results", "Serial_Number = '12345'"), 0);
    EXPECT_EQ(page->VantrelixDock1->TestRecordDateTime(), liveTest) << "the live test's record stays the page's";
    EXPECT_FALSE(page->DockWorkPending);
}

TEST_P(DockDownloadTest, ListeningFrameShowsCountLogAndTotals)
{
    // The page is the frame's parent and deletes it, so the test must not.
    auto *frame = new TfraListenDockStatus(page.get());
    // The frame stands at index 1, the same number that is passed to DockDownload below.
    ListenStatusFrames = {nullptr, frame};
    page->LiveMode = false;
    // A total from earlier downloads: 4 + 2 gives the 6 expected on the frame, while the page's
    // own ListenRecordTotal starts from nothing and reaches 2.
    frame->lblTotRecordsValue->setText(QStringLiteral("4"));
    sim->AddRecord(record(12345, 0));
    sim->AddRecord(record(12346, 1));
    readConfiguration();

    EXPECT_TRUE(page->DockDownload(1));
    EXPECT_EQ(frame->lblRecordsValue->text(), QStringLiteral("2"));
    EXPECT_EQ(frame->lblTotRecordsValue->text(), QStringLiteral("6"));
    EXPECT_EQ(page->ListenRecordTotal, 2);
    const QString log = frame->memDLDetails->toPlainText();
    EXPECT_TRUE(log.contains(" -  2 - Records Downloaded")) << log.toStdString();
    EXPECT_TRUE(log.contains(" - Eeprom Cleared"));
    EXPECT_FALSE(frame->ledDownloading->isOn());
    EXPECT_TRUE(summary.ledSVDetected->isOn());
    EXPECT_EQ(count("Results"), 2);

    // The second round finds an empty dock: the frame's count drops to 0, the page's total stays
    // at 2 and the dock's clock is set first (STC).
    readConfiguration();
    EXPECT_TRUE(page->DockDownload(1));
    EXPECT_EQ(commands().first(), QByteArray("STC"));
    EXPECT_EQ(frame->lblRecordsValue->text(), QStringLiteral("0"));
    EXPECT_TRUE(frame->memDLDetails->toPlainText().contains(" - Dock Date/Time Updated"));
    EXPECT_TRUE(frame->memDLDetails->toPlainText().endsWith(" - No Dock Records"));
    EXPECT_EQ(page->ListenRecordTotal, 2);
}

// The download box shows each record while it is stored. With VANTRELIX_SCREENSHOT set to a file name the page is saved
// there at the second record (docs/dock-record-download.png is made this way under Xvfb).
TEST_P(DockDownloadTest, TheDownloadBoxShowsEachRecord)
{
    // A global that outlives the test, so it is set back below before the final checks.
    EnhancedDebuggingFlag = true;
    QWidget window;
    window.resize(658, 562);
    // The window is made the parent only so that the page can be shown. The fixture still owns the
    // page, so it has to be detached again at the end of the test.
    page->setParent(&window);
    page->setGeometry(0, 0, 658, 562);
    page->pgeDockInfo->setTabText(0, QStringLiteral("Dock (04711)"));
    page->pgeDockInfo->setCurrentWidget(page->tsVantrelixDock);
    page->DisplayToMemo(QStringLiteral("Dock Started"));
    // Needed for the isVisible checks, which are true only when the whole chain of parents is
    // shown.
    window.show();
    storeThreeRecords();
    readConfiguration();

    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Acts once, on the first tick that sees the second record; later ticks would find other
        // texts.
        if (seen || !page->lblDockDLProgress->text().startsWith("Record 2 out of 3"))
            return;
        seen = true;
        EXPECT_TRUE(page->gbDockEepromDownload->isVisible());
        EXPECT_EQ(page->gauDockDownload->value(), 2);
        EXPECT_EQ(page->gauDockDownload->maximum(), 3);
        // The counter already stands at 2 while this label still names serial 12345, the first
        // record added. The check depends on the page updating the progress before the record's
        // text.
        EXPECT_EQ(page->lblCurrentRecInfo->text(), QStringLiteral("Adding Test Record for Solvane Serial #: 12345"));
        EXPECT_EQ(page->StatusPanelText(0), QStringLiteral("Last Action: Downloading Dock 04711 Memory..."));
        const QByteArray file = qgetenv("VANTRELIX_SCREENSHOT");
        if (!file.isEmpty()) {
            EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(file)));
        }
    });
    watch.start(1);
    EXPECT_TRUE(page->DockDownload(1));
    watch.stop();
    EnhancedDebuggingFlag = false;
    // The checks inside the timer count for nothing if it never met the second record, so this
    // makes that a failure.
    EXPECT_TRUE(seen);
    EXPECT_FALSE(page->gbDockEepromDownload->isVisible());
    // Must come before the window goes out of scope: a parent deletes its children, and the
    // fixture would then delete the page a second time.
    page->setParent(nullptr);
}

// Runs each test above twice, once on a USB device and once on a network dock at a loopback
// address, so a command sequence expected in a test has to hold for both links.
INSTANTIATE_TEST_SUITE_P(Transports, DockDownloadTest,
                         ::testing::Values(DockTransport{TDockMode::USB, "VantrelixDock123"},
                                           DockTransport{TDockMode::DIGI, "127.123.2.1"}),
                         DockTransportName);

} // namespace
