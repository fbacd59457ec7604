// The QC run mode on a live dock page bound to a simulated dock and a seated instrument: each
// docking runs the dock's test, then the fresh-air purge, the counts, the alarm time, the gas
// check and the final purge, and leaves its line in the QC file and its rows in the database.
#include "SessionPageFixture.h"

#include "GasCodes.h"
#include "QcRules.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <gtest/gtest.h>
#include <map>

namespace {

// Surroundings of one QC docking: folders, options and globals. Members are built in the order
// written, so usbRoot exists before usbRootEnv puts its path into the environment. It has to be
// declared before the page, so that GlobalVars is set first and cleared last.
struct Env {
    QTemporaryDir usbRoot;
    QTemporaryDir qcDir;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    Env()
    {
        // The C locale fixes the decimal point, on which expected texts such as 20.8 depend.
        vars.Options.FormatSettings = QLocale::c();
        vars.Options.SoftwareType = ST_QC;
        vars.Options.QCDir = qcDir.path();
        // Short phases: the rules do not depend on their length.
        vars.Options.QCPurgeTime = 20;
        vars.Options.QCO2PurgeTime = 24;
        vars.Options.QCGasTime = 20;
        vars.Options.QCO2GasTime = 22;
        GlobalVars = &vars;
        // With this flag up, two more lines precede the data line in the QC file; the test allows
        // for them when it picks that line.
        EnhancedDebuggingFlag = true;
    }
    ~Env()
    {
        EnhancedDebuggingFlag = false;
        GlobalVars = nullptr;
    }
    QString QcFile() const { return QDir(qcDir.path()).filePath(QStringLiteral("SV_QC.txt")); }
};

const SessionTransport kUsb{TDockMode::USB, "VantrelixDock29", "USB"};
const SessionTransport kDigi{TDockMode::DIGI, "127.29.1.2", "DIGI"};

QByteArray Lcd(int line, const QString &text)
{
    // An LCD line is exactly 16 characters: longer text is cut and shorter text filled with
    // blanks. A null QString gives 16 blanks, which the case with empty failure texts relies on.
    QByteArray bytes = text.toLatin1().left(16);
    bytes.append(16 - bytes.size(), ' ');
    return QByteArray("LCD") + char('0' + line) + bytes;
}

// What one docking left behind, gathered while it ran.
struct QcTrace {
    explicit QcTrace(DockedPage &page) : d(page) {}
    DockedPage &d;
    QStringList panelAtLine; // status panel 0 when each log line appeared
    QList<QByteArray> pumps; // "PSS" arguments in order
    int lcdStart = -1;       // index in d.commands where the idle step's LCD lines begin
    bool zeroFlagAtFinalize = false, spanFlagAtFinalize = false;
    bool sawFinalizeTest = false;
    int purgeReadings = 0;   // "GGR" requests before the counts

    QString PanelAt(const QString &line) const
    {
        // Entry i of both lists belongs to the same log line, because the hook adds one panel text
        // for each line; this holds only if the hook is set before the first line is logged. The
        // first line containing the text wins, and without one the result is a null string.
        for (int i = 0; i < d.log.lines.size() && i < panelAtLine.size(); ++i)
            if (d.log.lines[i].contains(line))
                return panelAtLine[i];
        return {};
    }
    // The LCD lines 0 and 1 the page sent after the dock finished (the idle step's).
    QList<QByteArray> IdleLcd() const
    {
        // As long as the final test command has not been seen, lcdStart is -1 and the loop is not
        // entered, so the list stays empty.
        QList<QByteArray> out;
        for (int i = std::max(lcdStart, 0); lcdStart >= 0 && i < d.commands.size(); ++i)
            if (d.commands[i].startsWith("LCD0") || d.commands[i].startsWith("LCD1"))
                out << d.commands[i];
        return out;
    }
};

// One QC run and what it must leave. Gas values are in tenths: 500 is 50.0 ppm and 180 is 18.0 %.
// arrange runs after the hooks are set and before the instrument is seated; check runs last and
// may be empty.
struct QcCase {
    const char *name;
    int typeCode;
    const char *firmware;
    int sensorCode;
    int testGas;   // the dock's test record
    int dockO2;    // the dock's O2 component; -1 none
    std::function<void(DockedPage &, QcTrace &)> arrange;
    bool passed;
    QString failText1, failText2; // LCD lines at the idle step after a failure
    // Source 0 is fresh air and 1 is gas. A full run is 0, 1, 0; a run that fails before the gas
    // phase is 0 alone or 0, 0.
    QList<int> pumpSources;       // "PSS" sources in order (speed always 100)
    QStringList logLines;
    QStringList absentLines;
    std::map<int, QString> fields; // QC file columns (1-based)
    std::function<void(DockedPage &, QcTrace &)> check;
};

// The instrument reads fresh air, then moves to Gas over Steps readings while the dock pumps gas.
void FollowPump(DockedPage &d, int freshAir, int gas, int steps)
{
    TDockSimulator *sim = d.sim;
    // Gives the source of the running pump, or -1 while it stands still, whatever source was set
    // last. The lambda holds a copy of the sim pointer and no reference to d.
    d.instrument->pumpSource = [sim] { return sim->PumpSpeed > 0 ? sim->PumpSource : -1; };
    d.instrument->freshAirReading = freshAir;
    d.instrument->gasValue = gas;
    d.instrument->gasSteps = steps;
}

// Runs F once the page log shows Line (before the step's next request goes out).
void OnLogLine(DockedPage &d, const QString &line, std::function<void()> f)
{
    // The hook already there is kept and called first, so several calls can be stacked and the
    // panel recording set up before them goes on working.
    auto previous = d.log.onLine;
    // Shared, since std::function may copy the lambda and every copy must see that the action has
    // run.
    auto done = std::make_shared<bool>(false);
    d.log.onLine = [previous, line, f, done](const QString &l) {
        if (previous)
            previous(l);
        // The mark is set before f runs, so a log line that f itself causes cannot start it a
        // second time.
        if (!*done && l.contains(line)) {
            *done = true;
            f();
        }
    };
}

const QString kPurgeFail1 = QStringLiteral("   QC Purge     ");
const QString kFail = QStringLiteral("   Failed!!!!   ");
// This text and the next are 17 characters long; Lcd cuts them to 16, which drops only a closing
// blank.
const QString kBumpFail1 = QStringLiteral("  QC Bump Test   ");
const QString kBumpFail2 = QStringLiteral("   Failed!!!!    ");

std::vector<QcCase> Cases()
{
    std::vector<QcCase> rows;
    // The band follows the dock's oxygen value 180, not the test gas 1000: 18.0 % plus and minus
    // 1.0. The one scripted reading, 208, already meets the purge goal of 20.7 %, and the readings
    // under gas then fall from 209 towards 180.
    rows.push_back({"OxygenPassesOnADockHolding180", 9, "9.21", gcO2, 1000, 180,
                    [](DockedPage &d, QcTrace &) {
                        d.instrument->gasScript = {208};
                        FollowPump(d, 209, 180, 4);
                    },
                    true, {}, {}, {0, 1, 0},
                    {"Starting QC Mode", "QC Gas Reading: 20.8 % (Goal: 20.7 %)", "Getting Sensor Counts",
                     "Sensor Counts = 812", "Battery Counts = 3050", "Temperature Counts = 2210", "Pumping Gas",
                     "QC Bump Range - Max: 19.0 % Min:17.0 %", "QC Bump Test Reading: 18.0 % (PASSED)",
                     "QC Time to 19.5%:", "Pumping Fresh Air", "QC File Updated: "},
                    {"Getting MRK Time in Alarm", "Never met", "Timeout Reached"},
                    {{7, "0"}, {23, "3050"}, {24, "2210"}, {29, "812"}, {52, "0"}, {56, "1"}},
                    [](DockedPage &d, QcTrace &r) {
                        // The first reading met the goal: the purge took that reading's round
                        // trip only (a few seconds of the test clock on a busy machine).
                        EXPECT_LT(d.page->QCPurgeSeconds, d.page->QCPurgeTimeUsed / 2);
                        EXPECT_EQ(r.purgeReadings, 1);
                        EXPECT_EQ(r.PanelAt("QC Purge Time:").left(34), "Gas Reading: 20.8 % (Goal: 20.7 %)");
                        // 209 -> 201 -> 194 (in alarm) -> 187 (in the band) -> 180.
                        EXPECT_GT(d.page->QCO2AlarmSeconds, 0);
                        // 194 is the first reading below 19.5 %, and 187 the first inside the band
                        // of 17.0 to 19.0 %, so the alarm time cannot be the longer of the two.
                        EXPECT_LE(d.page->QCO2AlarmSeconds, d.page->QCT90Seconds);
                        EXPECT_EQ(d.page->QCLastGasReading, 180);
                        EXPECT_EQ(d.RequestCount("RAE\x07"), 0);
                    }});
    // Fresh air reads 20.6 %, one tenth short of the goal, so the purge reading repeats until its
    // time runs out. The run ends there: no counts are requested, and the pump is started once, on
    // source 0.
    rows.push_back({"OxygenNeverReachesThePurgeGoal", 9, "9.21", gcO2, 1000, 180,
                    [](DockedPage &d, QcTrace &) { FollowPump(d, 206, 180, 1); },
                    false, kPurgeFail1, kFail, {0},
                    {"ERROR:  Gas Reading (20.6 %) Never met acceptable limit (20.7 %)"},
                    {"Getting Sensor Counts", " SV_QCMODEPUMPGAS", " SV_PUMPFRESHAIR"},
                    {{38, "0"}, {56, "0"}},
                    [](DockedPage &d, QcTrace &r) {
                        EXPECT_GT(r.purgeReadings, 1);
                        EXPECT_EQ(d.RequestCount("RAC"), 0);
                    }});
    // 500 lands in the middle of the 45.0 to 55.0 ppm band. It is reached in three steps, so the
    // first gas readings lie below the band and QCT90Seconds must come out above 0.
    rows.push_back({"CarbonMonoxidePasses", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) { FollowPump(d, 0, 500, 3); },
                    true, {}, {}, {0, 1, 0},
                    {"QC Gas Reading: 0.0 ppm (Goal: 2.5 ppm)", "QC Bump Range - Max: 55.0 ppm Min:45.0 ppm",
                     "QC Bump Test Reading: 50.0 ppm (PASSED)", "QC T90: "},
                    {"QC Time to 19.5%", "Getting MRK Time in Alarm", "Retry"},
                    {{8, "CO"}, {9, "50.0"}, {52, "0"}, {56, "1"}},
                    [](DockedPage &d, QcTrace &) {
                        EXPECT_GT(d.page->QCT90Seconds, 0);
                        EXPECT_EQ(d.page->QCO2AlarmSeconds, 0);
                        // The docking's rows stand beside the QC line.
                        EXPECT_EQ(d.db->db->scalar(TestDatabase::Main,
                                                   QStringLiteral("SELECT count(*) FROM solvane WHERE serial_number = $1"),
                                                   {QStringLiteral("000290001")})
                                      .toInt(),
                                  1);
                    }});
    // The gas levels off at 30.0 ppm, under the lower limit of 45.0, so the reading is tried again
    // until QCRetryCount is 10 and the run fails. The final purge still follows, hence the sources
    // 0, 1, 0.
    rows.push_back({"CarbonMonoxideFailsAfterTenRetries", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) { FollowPump(d, 0, 300, 2); },
                    false, kBumpFail1, kBumpFail2, {0, 1, 0},
                    {"QC Bump Test Reading: 30.0 ppm (FAILED)!!!", "QC Bump Range - Max: 55.0 ppm Min:45.0 ppm",
                     "Pumping Fresh Air"},
                    {"(PASSED)"},
                    {{9, "30.0"}, {39, "0"}, {56, "0"}},
                    [](DockedPage &d, QcTrace &) { EXPECT_EQ(d.page->QCRetryCount, 10); }});
    // 59.0 ppm would miss the 55.0 limit that carbon monoxide has at the same test gas. Chlorine
    // allows 60.0, which is 20 % above 50.0, while the lower limit stays 10 % below it.
    rows.push_back({"ChlorineHasTheWiderUpperMargin", 9, "9.21", gcCl2, 500, -1,
                    [](DockedPage &d, QcTrace &) { FollowPump(d, 0, 590, 2); },
                    true, {}, {}, {0, 1, 0},
                    {"QC Bump Range - Max: 60.0 ppm Min:45.0 ppm", "QC Bump Test Reading: 59.0 ppm (PASSED)"},
                    {"(FAILED)"},
                    {{8, "Cl2"}, {56, "1"}},
                    {}});
    rows.push_back({"TwentyFirstReadingErrorFails", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        // The faults are armed at the gas step, so the purge reading before it
                        // still succeeds and the error count starts with the gas readings.
                        OnLogLine(d, QStringLiteral(" SV_QCMODEPUMPGAS"), [&d] {
                            d.instrument->misbehave("GGR", InstrumentSimulator::Fault::Nak, 21);
                        });
                    },
                    false, kBumpFail1, kBumpFail2, {0, 1, 0},
                    {"ERROR: QC Bump Test Reading Timeout Reached - Test FAILED!!!", "Pumping Fresh Air"},
                    {"(PASSED)", "(FAILED)!!!"},
                    {{56, "0"}},
                    [](DockedPage &d, QcTrace &r) {
                        // One purge reading, then twenty errors taken and the twenty-first ending the run.
                        EXPECT_EQ(d.RequestCount("GGR") - r.purgeReadings, 21);
                        EXPECT_EQ(r.PanelAt("Reading Timeout Reached"), "ERROR: Getting Gas Reading - Retrying...");
                    }});
    // A refused counts request is not repeated: one error ends the checks. The pump sources 0, 0
    // are the first purge and the final one, with no gas between them.
    rows.push_back({"CountsErrorSkipsTheGasPhase", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        d.instrument->misbehave("RAC", InstrumentSimulator::Fault::Nak, 1);
                    },
                    false, QStringLiteral("  Get Counts "), kFail, {0, 0},
                    {"ERROR: Timeout Reached before QC Sensor Counts Returned!!!!!!!!!", "Pumping Fresh Air"},
                    {" SV_QCMODEPUMPGAS", "Battery Counts"},
                    {{56, "0"}},
                    [](DockedPage &d, QcTrace &r) {
                        EXPECT_EQ(d.RequestCount("RAC"), 1);
                        EXPECT_EQ(r.PanelAt("Counts Returned"), "ERROR: Getting QC Counts");
                    }});
    // An instrument that never answers: its time-out is the request's error.
    rows.push_back({"SilentPurgeReadingFailsAtTheDeadline", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        // Silence is armed only at the start of the QC run, so a reading requested
                        // earlier in the docking is not hit. One unanswered reading ends the purge
                        // without a second request.
                        OnLogLine(d, QStringLiteral(" SV_STARTQCMODE"), [&d] {
                            d.instrument->misbehave("GGR", InstrumentSimulator::Fault::Silence, 1);
                        });
                    },
                    false, kPurgeFail1, kFail, {0},
                    {"Solvane Command Timeout - Retrying", "ERROR: Timeout Reached before Gas Reading Returned!!!!!!!!!"},
                    {"Getting Sensor Counts"},
                    {{56, "0"}},
                    [](DockedPage &, QcTrace &r) { EXPECT_EQ(r.purgeReadings, 1); }});
    // Ends as the refused counts do, with the same failure texts and pump sources, but by way of
    // the command time-out, which adds its own log line.
    rows.push_back({"SilentCountsFailTheRun", 9, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        d.instrument->misbehave("RAC", InstrumentSimulator::Fault::Silence, 1);
                    },
                    false, QStringLiteral("  Get Counts "), kFail, {0, 0},
                    {"Solvane Command Timeout - Retrying",
                     "ERROR: Timeout Reached before QC Sensor Counts Returned!!!!!!!!!"},
                    {" SV_QCMODEPUMPGAS"},
                    {{56, "0"}},
                    {}});
    // With type code 10 the alarm time is read from the instrument, in one request, and the 97
    // goes to the log and to column 52. The type 9 rows that look at this column expect 0.
    rows.push_back({"NewGenerationSolmarkReadsItsAlarmTime", 10, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        d.instrument->timeInAlarm = 97;
                    },
                    true, {}, {}, {0, 1, 0},
                    {"Getting MRK Time in Alarm", "Time in Alarm (secs) = 97", "(PASSED)"},
                    {},
                    {{2, "10"}, {52, "97"}, {56, "1"}},
                    [](DockedPage &d, QcTrace &) { EXPECT_EQ(d.RequestCount("RAE\x07"), 1); }});
    // The expected failure texts are null, so both LCD lines must be 16 blanks: the texts that
    // arrange puts on the page have to be gone when the failure is shown. The refused read also
    // ends the run before the gas phase.
    rows.push_back({"FailedAlarmTimeReadShowsNoEarlierTexts", 10, "9.21", gcCO, 500, -1,
                    [](DockedPage &d, QcTrace &) {
                        FollowPump(d, 0, 500, 1);
                        // Texts of an earlier failure on this page.
                        d.page->QCFailText1 = kPurgeFail1;
                        d.page->QCFailText2 = kFail;
                        OnLogLine(d, QStringLiteral("Getting MRK Time in Alarm"), [&d] {
                            d.instrument->misbehave("RAE", InstrumentSimulator::Fault::Nak, 1);
                        });
                    },
                    false, QString(), QString(), {0, 0},
                    {"ERROR: Getting MRK Time in Alarm!!!!!!!!!", "Pumping Fresh Air"},
                    {" SV_QCMODEPUMPGAS"},
                    {{52, "0"}, {56, "0"}},
                    {}});
    return rows;
}

class QcDocking : public ::testing::TestWithParam<std::tuple<SessionTransport, QcCase>> {};

TEST_P(QcDocking, RunsItsChecksAndWritesItsLine)
{
    const auto &[transport, row] = GetParam();
    Env env;
    ScopedClockScale scale{0.05};
    DockedPage d;
    ASSERT_TRUE(d.Start(transport));
    ASSERT_TRUE(d.db && d.db->ok());
    if (row.dockO2 >= 0) {
        // Component slot 0 of the dock's block: gas code at 49, value (big-endian) at 42.
        d.sim->Config[49] = char(gcO2);
        d.sim->Config[42] = char(row.dockO2 >> 8);
        d.sim->Config[43] = char(row.dockO2 & 0xFF);
    }
    InstrumentSimulator::Config config;
    config.serial = 290001;
    config.typeCode = row.typeCode;
    config.firmware = QString::fromLatin1(row.firmware);
    config.sensorCode = row.sensorCode;
    d.NewInstrument(config, QStringLiteral("bump"));
    d.instrument->readingDelayMs = 400;
    // Copied into a plain variable because a C++17 lambda cannot capture a structured binding such
    // as row.
    const int testGas = row.testGas;
    d.seat->adjustRecord = [testGas](TDockTestRecord &r) { r.GasValue = quint16(testGas); };

    QcTrace r(d);
    // The hooks below reach r; none may outlive it.
    struct Unhook {
        DockedPage &d;
        // Declared after r, this runs before r is destroyed, also when an ASSERT leaves the test
        // early. The instrument may be null by then, so it is checked.
        ~Unhook()
        {
            d.log.onLine = nullptr;
            d.onCommand = nullptr;
            if (d.instrument)
                d.instrument->OnRequest = nullptr;
        }
    } unhook{d};
    // Set by plain assignment, so it has to come before the OnLogLine calls; set later, it would
    // throw away the hooks they added.
    d.log.onLine = [&r](const QString &) { r.panelAtLine << r.d.page->StatusPanelText(0); };
    bool countsStarted = false;
    d.instrument->OnRequest = [&](const QByteArray &request) {
        // The first RAC request ends the purge count, as the GGR requests after it belong to the
        // gas phase. In a run that never gets to the counts, every GGR request is counted.
        countsStarted = countsStarted || request.startsWith("RAC");
        if (request.startsWith("GGR") && !countsStarted)
            ++r.purgeReadings;
    };
    // The QC run starts with both calibration flags down, so that only a failure raises them.
    OnLogLine(d, QStringLiteral(" SV_STARTQCMODE"), [&d] {
        d.page->Solvane1->setSensorNeedsZeroCal(false);
        d.page->Solvane1->setSensorNeedsSpanCal(false);
    });
    d.onCommand = [&](const QByteArray &c) {
        // A pump command is five bytes: PSS, speed and source. mid(3) keeps the last two, the form
        // in which the expected list is built.
        if (c.startsWith("PSS") && c.size() == 5)
            r.pumps << c.mid(3);
        // The final test command sent in SV_FINALIZE divides the docking. The calibration flags
        // are read at this moment, before later steps can change them, and LCD lines sent from
        // here on count as those of the idle step.
        if (c.startsWith("TST") && c.size() == 4 && quint8(c[3]) == 1 && r.d.page->SessionState == SV_FINALIZE) {
            r.sawFinalizeTest = true;
            r.zeroFlagAtFinalize = r.d.page->Solvane1->SensorNeedsZeroCal();
            r.spanFlagAtFinalize = r.d.page->Solvane1->SensorNeedsSpanCal();
            r.lcdStart = int(r.d.commands.size());
        }
    };
    // arrange needs the instrument made above, and its OnLogLine calls stack on the recording
    // hook, so it comes after both and before the seating.
    row.arrange(d, r);

    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded(120000)) << d.log.Text().toStdString();
    EXPECT_TRUE(d.instrument->protocolErrors().isEmpty()) << d.instrument->protocolErrors().join('\n').toStdString();
    EXPECT_TRUE(d.sim->Errors().isEmpty()) << d.sim->Errors().join('\n').toStdString();

    for (const QString &line : row.logLines)
        EXPECT_TRUE(d.log.Has(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    for (const QString &line : row.absentLines)
        EXPECT_FALSE(d.log.Has(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    EXPECT_EQ(d.log.Count(QStringLiteral("* Starting QC Mode")), 1);

    QList<QByteArray> pumps;
    // Sources 0, 1, 0 become the byte pairs 100 0, 100 1 and 100 0. Comparing the whole lists also
    // catches an extra or missing pump command.
    for (int source : row.pumpSources)
        pumps << (QByteArray(1, char(100)) + char(source));
    EXPECT_EQ(r.pumps, pumps);

    // The dock finished the test after the QC run, with the flags only a failure raises.
    EXPECT_EQ(d.TestModes(), (QList<int>{0, 1}));
    ASSERT_TRUE(r.sawFinalizeTest);
    EXPECT_EQ(r.zeroFlagAtFinalize, !row.passed);
    EXPECT_EQ(r.spanFlagAtFinalize, !row.passed);

    // Idle again: a failure shows on the dock and on both fault lights, and is then forgotten.
    EXPECT_FALSE(d.page->QCFailed);
    EXPECT_TRUE(d.LightsAgree());
    if (row.passed) {
        EXPECT_TRUE(r.IdleLcd().isEmpty());
        EXPECT_FALSE(d.LightOn(TSessionLight::Faulted));
    } else {
        EXPECT_EQ(r.IdleLcd(), (QList<QByteArray>{Lcd(0, row.failText1), Lcd(1, row.failText2)}));
        EXPECT_TRUE(d.LightOn(TSessionLight::Faulted));
        EXPECT_EQ(d.page->ledSVFaulted->toolTip(), "QC Test Failed");
        EXPECT_TRUE(d.page->ledSVFaulted->blinking());
    }
    EXPECT_FALSE(d.page->tmr_PumpingGas->isActive());
    EXPECT_FALSE(d.page->tmr_PumpFreshAir->isActive());

    // One line of 56 fields, the last saying whether the QC passed.
    QFile file(env.QcFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << env.QcFile().toStdString();
    // Three lines, each closed by CR LF, split into four pieces, the last one empty. The data line
    // is then lines[2], and chopped(1) takes off its CR.
    const QList<QByteArray> lines = file.readAll().split('\n');
    const int dataLines = 1 + (EnhancedDebuggingFlag ? 2 : 0);
    ASSERT_EQ(lines.size(), dataLines + 1); // the file ends with CR LF
    const QStringList fields = QString::fromUtf8(lines[dataLines - 1]).chopped(1).split(QLatin1Char(','));
    // Ends the test on a wrong count, since the indexes below would run past the end of a short
    // list.
    ASSERT_EQ(fields.size(), QcRules::FieldCount);
    EXPECT_EQ(fields[0], "000290001");
    EXPECT_EQ(fields[37], QString::number(d.page->QCPurgeSeconds));
    EXPECT_EQ(fields[38], QString::number(d.page->QCT90Seconds));
    EXPECT_EQ(fields[39], QString::number(d.page->QCO2AlarmSeconds));
    // Columns count from 1 and the list from 0, so column 56, the pass mark, is fields[55].
    for (const auto &[column, text] : row.fields)
        EXPECT_EQ(fields[column - 1], text) << "field " << column;
    EXPECT_TRUE(d.log.Has(QStringLiteral("QC File Updated: ") + env.QcFile()));
    EXPECT_FALSE(d.log.Has("Database Update FAILED!!!"));

    // Some rows have no check, and calling an empty std::function throws.
    if (row.check)
        row.check(d, r);
}

std::string QcName(const ::testing::TestParamInfo<std::tuple<SessionTransport, QcCase>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Two transports times eleven rows give 22 dockings. ValuesIn copies the vector, so the temporary
// returned by Cases() need not live on.
INSTANTIATE_TEST_SUITE_P(Transports, QcDocking,
                         ::testing::Combine(::testing::Values(kUsb, kDigi), ::testing::ValuesIn(Cases())), QcName);

} // namespace
