// The instrument session of a live dock page against a simulated dock with a seated instrument:
// whole dockings on every transport, an instrument lifted at each stage, the event handlers, and a
// GUI thread that never waits for a background job.
#include "SessionPageFixture.h"

#include "DebugWindow.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "GasCodes.h"
#include "InstrumentTab.h"
#include "SolvaneImage.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <gtest/gtest.h>

namespace {

using Env = SessionEnv;

// Holds the page's first job of the name (any job with no name) in the worker, at its start, until
// released; released at the latest when it goes, so a failed check never leaves the worker spinning.
// The page keeps the hook, which shares its flags: the worker may still be in it meanwhile.
class JobHold {
public:
    explicit JobHold(TfraDockInfo &page, const QString &name = {})
    {
        page.OnJobStarted = [flags = m_flags, name](const QString &job) {
            if ((!name.isEmpty() && job != name) || flags->held.exchange(true))
                return;
            while (!flags->release)
                QThread::msleep(1);
        };
    }
    ~JobHold() { Release(); }
    bool Held() const { return m_flags->held; }
    void Release() { m_flags->release = true; }

private:
    struct Flags {
        std::atomic<bool> release{false}, held{false};
    };
    std::shared_ptr<Flags> m_flags = std::make_shared<Flags>();
};

const SessionTransport kUsb{TDockMode::USB, "VantrelixDock21", "USB"};
const SessionTransport kWiznet{TDockMode::WIZNET, "127.21.1.1", "WIZNET"};
const SessionTransport kDigi{TDockMode::DIGI, "127.21.1.2", "DIGI"};

// ---- Scenario table ----

struct Scenario {
    const char *name;
    const char *script;
    std::function<void(DockedPage &, TGlobalVars &)> arrange;
    QList<int> testModes;             // "TST" arguments the page sent, in order
    QStringList logLines;             // lines the log showed
    QStringList absentLines;          // lines it never showed
    QList<TSvSessionState> stepped;   // steps that ran
    QString faultHint;                // the fault light's hint at the end of the docking; empty: off
    std::function<void(DockedPage &)> check;
    bool connects = true;
};

const QStringList kPassLines{"Infrared Device in Range", "Infrared Connection Established", "Apply Template Task Started...",
                             "Apply Template Task Ended", "UNIT Eeprom Updated", "SENSOR Eeprom Updated", "Testing Completed",
                             "Completing Test", "Database Update Task Started...", "Database Update Task Ended"};
const QList<TSvSessionState> kPassSteps{SV_DETECTED,     SV_CONNECTED,    SV_GETUNIT,         SV_GetAlmParms,
                                        SV_GotAlmParms,  SV_GETSENSOR,    SV_SENDUNIT,        SV_SENDSENSOR,
                                        SV_SendAlmParms, SV_SentAlmParms, SV_CONFIGUPLOADED,  SV_TESTCALCOMPLETEDOK,
                                        SV_MEMORY,       SV_DOWNLOADEVENTLOGGER, SV_CLEAREVENTLOGGER,
                                        SV_CLEARDATALOGGER, SV_FINALIZE, SV_DISCONNECTED};

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> rows;
    rows.push_back({"BumpPass", "bump", {}, {0, 1}, kPassLines + QStringList{"Analyzing Bump Test", "Fresh Air Purge"},
                    {"(ERRORS)", "Retry"}, kPassSteps, {}, [](DockedPage &d) {
                        EXPECT_EQ(d.page->lblGasReadingStatus->text(), "Purge Complete");
                        EXPECT_EQ(d.CommandCount("GTR"), 1);
                        // Unit image read in both passes (a reply cut by the link is asked again), written once.
                        EXPECT_GE(d.RequestCount("RAE\x01"), 2);
                        EXPECT_EQ(d.RequestCount("WAE\x01"), 1);
                        EXPECT_EQ(d.RequestCount("WAE\x02"), 1);
                        EXPECT_EQ(d.RequestCount("WAE\x08"), 1);
                        EXPECT_EQ(d.page->AudioTestPeak, 95);
                        EXPECT_EQ(d.page->AudioTestMin, 80);
                    }});
    rows.push_back({"CalibrationPass", "calibration", {}, {0, 1},
                    kPassLines + QStringList{"*  SPAN CAL Cause:   Instrument Failed Bump Test", "Performing Span Calibration",
                                             "Updating Full Cal Date"},
                    {"(ERRORS)"}, kPassSteps, {}, [](DockedPage &d) {
                        EXPECT_EQ(d.log.Count(QString(69, '*')), 2);
                    }});
    const char *texts[] = {nullptr,
                           "** GAS TYPE NOT SUPPORTED!!! **",
                           "** INSTRUMENT TYPE NOT SUPPORTED!!! **",
                           "** NO CAL GAS DETECTED!!! **",
                           "** ZERO CAL FAILURE!!! **",
                           "** PUMP LOW FLOW FAILURE!!! **",
                           "** SENSOR TYPE NOT SUPPORTED!!! **",
                           "** INFRARED COMMUNICATION ERROR!!! **",
                           "** Wrong Flash Version in Instrument!!! **",
                           "** Process Aborted by PC!!! **",
                           "** Instrument Serial Number is NOT set!!! **",
                           nullptr,
                           "** LOW GAS FLOW DURING SPAN CAL!!! **",
                           "** INSTRUMENT DEAD BATTERY FLAG RAISED!!! **"};
    static std::vector<std::string> names, scripts;
    names.reserve(20);
    scripts.reserve(20);
    for (int r = 1; r <= 13; ++r) {
        names.push_back(r == 11 ? "WrongPin" : "Result" + std::to_string(r));
        scripts.push_back("result-" + std::to_string(r));
        Scenario s{names.back().c_str(), scripts.back().c_str(), {}, {0, 1}, {"Completing Test (ERRORS)"},
                   {"Completing Test\n", "Testing Completed"}, {SV_TESTCALCOMPLETED, SV_DISCONNECTED},
                   texts[r] ? QString::fromLatin1(texts[r]) : QString(), {}};
        if (texts[r])
            s.logLines << QString::fromLatin1(texts[r]);
        rows.push_back(s);
    }
    rows.push_back({"SkipCalibration", "bump",
                    [](DockedPage &, TGlobalVars &v) { v.Options.SkipCal = QStringLiteral("True"); },
                    {2},
                    {"NOTE: Testing Bypassed - \"Skip Calibration\" Enabled", "Database Update Task Ended"},
                    {"Testing Completed"},
                    {SV_CONFIGUPLOADED, SV_MEMORY, SV_FINALIZE, SV_DISCONNECTED},
                    {},
                    {}});
    rows.push_back({"ForcedCalibration", "calibration",
                    [](DockedPage &, TGlobalVars &v) { v.Options.CalNow = QStringLiteral("True"); },
                    {0, 1},
                    kPassLines + QStringList{"*** Forced Zero and Cal:  Sensor Flags Raised ***"},
                    {},
                    kPassSteps,
                    {},
                    [](DockedPage &d) {
                        // Both calibration flags reached the instrument.
                        const quint8 flags = quint8(d.instrument->sensorEE[32]);
                        EXPECT_EQ(flags & 0x03, 0x03);
                    }});
    rows.push_back({"WriteRefusedOnce", "bump",
                    [](DockedPage &d, TGlobalVars &) { d.instrument->misbehave("WAE", InstrumentSimulator::Fault::Nak, 1); },
                    {0, 1},
                    kPassLines + QStringList{"UNIT Eeprom Update FAILED", "Retry Attempt 1"},
                    {"Exceeded"},
                    kPassSteps,
                    {},
                    [](DockedPage &d) {
                        // One write for the failure, not two.
                        EXPECT_EQ(d.RequestCount("WAE\x01"), 2);
                    }});
    rows.push_back({"WriteRefusedTwice", "bump",
                    [](DockedPage &d, TGlobalVars &) { d.instrument->misbehave("WAE", InstrumentSimulator::Fault::Nak, 2); },
                    {1},
                    {"UNIT Eeprom Update FAILED", "Retry Attempt 1", "*** Error: Retry Attempt Exceeded****2",
                     "Completing Test (ERRORS)"},
                    {"UNIT Eeprom Updated"},
                    {SV_TESTCALCOMPLETED, SV_DISCONNECTED},
                    {},
                    [](DockedPage &d) { EXPECT_EQ(d.RequestCount("WAE\x01"), 2); }});
    rows.push_back({"TestRecordRefusedThenAnswered", "bump",
                    [](DockedPage &d, TGlobalVars &) { d.sim->ScriptNak("GTR", 1); },
                    {0, 1},
                    kPassLines,
                    {},
                    kPassSteps,
                    {},
                    [](DockedPage &d) { EXPECT_EQ(d.CommandCount("GTR"), 2); }});
    Scenario failed{"InfraredConnectFailed", "bump", {}, {}, {"Instrument Failed to Connect"}, {"Infrared Connection Established"},
                    {SV_DETECTED}, "Instrument Failed to Connect", {}};
    failed.connects = false;
    rows.push_back(failed);
    return rows;
}

class SessionScenario : public DockingTable<Scenario> {};

TEST_P(SessionScenario, DockingRunsToItsRemoval)
{
    const auto &[transport, row] = GetParam();
    ASSERT_TRUE(d.Start(transport));
    InstrumentSimulator::Config config;
    config.serial = 210001;
    d.NewInstrument(config, QString::fromLatin1(row.script));
    if (row.arrange)
        row.arrange(d, env.vars);

    d.seat->seat(row.connects);
    if (row.connects) {
        ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
    } else {
        ASSERT_TRUE(waitUntil([&] { return d.log.Has("Instrument Failed to Connect") && !d.page->StepRunning; }));
        EXPECT_EQ(d.page->StatusPanelText(0), "Last Action: " + d.page->memInProcess->document()->lastBlock().text());
    }
    EXPECT_EQ(d.TestModes(), row.testModes);
    ExpectLog(d, row.logLines, row.absentLines, row.stepped);
    EXPECT_TRUE(d.LightsAgree());
    EXPECT_EQ(d.LightOn(TSessionLight::Faulted), !row.faultHint.isEmpty());
    if (!row.faultHint.isEmpty()) {
        EXPECT_EQ(d.page->ledSVFaulted->toolTip(), row.faultHint);
        EXPECT_TRUE(d.page->ledSVFaulted->blinking());
    }
    EXPECT_FALSE(d.LightOn(TSessionLight::Processing));
    EXPECT_FALSE(d.LightOn(TSessionLight::Connected));
    if (row.connects) {
        EXPECT_TRUE(d.CommandCount("LCD0   Applying     ") == 1 || row.testModes == QList<int>{1});
    }
    if (row.check)
        row.check(d);

    d.seat->lift();
    ASSERT_TRUE(d.WaitRemoved()) << d.log.Text().toStdString();
    EXPECT_TRUE(d.AllLightsOff());
    // On a network dock the verification that follows the removal may have written the panel since.
    EXPECT_TRUE(d.page->memInProcess->toPlainText().contains("Device Removed at"));
    EXPECT_TRUE(d.page->CanShutDown);
    EXPECT_TRUE(d.page->lbl_Notes->isHidden());
    EXPECT_FALSE(d.page->tmr_ENQ->isActive());
    EXPECT_NE(d.page->VantrelixDock1->CommandState, TVantrelixDock::TCommandState::Pending);
    EXPECT_EQ(d.page->tmr_NetworkActivity->isActive(), transport.mode != TDockMode::USB);
    EXPECT_EQ(d.commandTimeOuts, 0);
    EXPECT_TRUE(d.sim->Errors().isEmpty()) << d.sim->Errors().join('\n').toStdString();
    EXPECT_TRUE(d.instrument->protocolErrors().isEmpty()) << d.instrument->protocolErrors().join('\n').toStdString();
    EXPECT_TRUE(env.dialogs.messages().empty()) << env.dialogs.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, SessionScenario,
                         ::testing::Combine(::testing::Values(kUsb, kWiznet, kDigi), ::testing::ValuesIn(Scenarios())),
                         TransportRowName<Scenario>);

// The bump test at the real clock: the dock's answers keep within every command time-out.
class RealClock : public ::testing::TestWithParam<SessionTransport> {};

TEST_P(RealClock, BumpPassWithoutCommandTimeOut)
{
    Env env;
    DockedPage d;
    ASSERT_TRUE(d.Start(GetParam()));
    InstrumentSimulator::Config config;
    config.serial = 210002;
    d.NewInstrument(config, QStringLiteral("bump"));
    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded(120000)) << d.log.Text().toStdString();
    EXPECT_EQ(d.TestModes(), (QList<int>{0, 1}));
    EXPECT_EQ(d.commandTimeOuts, 0);
    EXPECT_FALSE(d.log.Has("Timeout"));
    d.seat->lift();
    ASSERT_TRUE(d.WaitRemoved());
    EXPECT_TRUE(d.AllLightsOff());
}

INSTANTIATE_TEST_SUITE_P(Network, RealClock, ::testing::Values(kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

// One page on one transport, started, with the protocol's pauses run fast.
class StartedSessionPage : public ::testing::TestWithParam<SessionTransport> {
protected:
    void SetUp() override { ASSERT_TRUE(d.Start(GetParam())); }

    // The docking ran to its end with one dock test: started, then finished.
    void ExpectOneTestedDocking()
    {
        ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
        EXPECT_EQ(d.TestModes(), (QList<int>{0, 1})) << d.log.Text().toStdString();
        EXPECT_EQ(d.log.Count(QStringLiteral("Testing Completed")), 1);
    }

    Env env;
    ScopedClockScale scale{0.05};
    DockedPage d;
};

// An instrument left in the dock after its docking: the dock has finished its work on it, so the
// page's clearing of the dock record (which puts the dock in slave mode again) starts no second
// docking and stores no second result.
class LeftSeated : public StartedSessionPage {};

TEST_P(LeftSeated, DockedOnceUntilLifted)
{
    InstrumentSimulator::Config config;
    config.serial = 210005;
    d.NewInstrument(config, QStringLiteral("bump"));
    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
    // The dock's record of the test is cleared, in slave mode.
    ASSERT_TRUE(waitUntil([&] { return d.CommandCount("CLT") == 1 && !d.page->tmr_ClearDockEeprom->isActive(); }))
        << d.log.Text().toStdString();
    const qsizetype slv = d.commands.lastIndexOf("SLV");
    EXPECT_GE(slv, 0);
    const auto redocked = [&] {
        return d.log.Count(QStringLiteral("Infrared Device in Range")) + d.log.Count(QStringLiteral("Infrared Connection Established")) > 2 ||
               d.TestModes().size() > 2 || d.page->SessionState != SV_DISCONNECTED;
    };
    // Long enough for many connect reports of the dock after its "SLV".
    EXPECT_FALSE(waitUntil(redocked, Clock::ms(200 * InstrumentDockCarrier::SeatDelayMs))) << d.log.Text().toStdString();
    EXPECT_EQ(d.TestModes(), (QList<int>{0, 1}));
    EXPECT_EQ(d.log.Count(QStringLiteral("Database Update Task Ended")), 1);
    EXPECT_EQ(d.CommandCount("GTR"), 1);

    d.seat->lift();
    ASSERT_TRUE(d.WaitRemoved()) << d.log.Text().toStdString();
    EXPECT_TRUE(d.sim->Errors().isEmpty()) << d.sim->Errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, LeftSeated, ::testing::Values(kUsb, kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

// On a busy machine the dock's connect failure can come before the page's "in range" step ran; that
// step clears the log and the lights, and must not wipe the failure.
class EarlyConnectFailure : public StartedSessionPage {};

TEST_P(EarlyConnectFailure, StaysShownAfterTheInRangeStep)
{
    d.page->VantrelixDock1DeviceInRange(nullptr);
    d.page->VantrelixDock1FailedToConnect(nullptr);
    ASSERT_TRUE(waitUntil([&] { return d.log.Stepped(SV_DETECTED) && !d.page->StepRunning; })) << d.log.Text().toStdString();
    EXPECT_TRUE(d.log.Has("Infrared Device in Range"));
    EXPECT_TRUE(d.page->memInProcess->document()->lastBlock().text().endsWith("Instrument Failed to Connect"))
        << d.log.Text().toStdString();
    EXPECT_TRUE(d.LightOn(TSessionLight::Faulted));
    EXPECT_EQ(d.page->ledSVFaulted->toolTip(), "Instrument Failed to Connect");
    EXPECT_EQ(d.log.Count("Instrument Failed to Connect"), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, EarlyConnectFailure, ::testing::Values(kUsb, kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

// The dock reports a seated instrument's connection again when it is put in slave mode again (a
// record download beside the docking does that). Coming while the instrument's settings are applied,
// it starts the identification over; the settings and the dock's test still follow, once each.
class ReportedAgain : public StartedSessionPage {};

TEST_P(ReportedAgain, WhileTheSettingsAreAppliedTheTestStillRuns)
{
    InstrumentSimulator::Config config;
    config.serial = 210007;
    d.NewInstrument(config);
    JobHold hold(*d.page, QStringLiteral("thApplyTemplate"));
    d.seat->seat();
    ASSERT_TRUE(waitUntil([&] { return hold.Held(); }, 30000)) << d.log.Text().toStdString();
    ASSERT_EQ(d.page->SessionState, SV_SENDUNIT);
    d.sim->RaiseEvent('1');
    // The page's steps wait for the held worker; the report itself reaches the page at once.
    const bool reported = waitUntil([&] { return d.page->SessionState == SV_CONNECTED; });
    hold.Release();
    ASSERT_TRUE(reported) << d.log.Text().toStdString();
    ExpectOneTestedDocking();
    EXPECT_EQ(d.log.Count(QStringLiteral("Apply Template Task Started...")), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReportedAgain, ::testing::Values(kUsb, kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

// The instrument's link can come up before the dock's "in range" report reaches the page. The
// docking still starts with the in-range step, and the late report starts nothing new.
class LateInRange : public StartedSessionPage {};

TEST_P(LateInRange, TheDockingRunsOnceToItsEnd)
{
    d.page->VantrelixDock1DeviceRemoved(nullptr);
    ASSERT_TRUE(d.WaitRemoved()) << d.log.Text().toStdString();
    const TNotifyEvent inRange = d.page->VantrelixDock1->OnDeviceInRange;
    bool reported = false;
    d.page->VantrelixDock1->OnDeviceInRange = [&](QObject *) { reported = true; };
    InstrumentSimulator::Config config;
    config.serial = 210009;
    d.NewInstrument(config);
    d.seat->seat();
    ASSERT_TRUE(waitUntil([&] { return reported && d.log.Has("Infrared Connection Established"); }))
        << d.log.Text().toStdString();
    d.page->VantrelixDock1->OnDeviceInRange = inRange;
    inRange(d.page->VantrelixDock1);
    ExpectOneTestedDocking();
    EXPECT_EQ(d.log.Count(QStringLiteral("Infrared Device in Range")), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, LateInRange, ::testing::Values(kUsb, kWiznet, kDigi),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Events that overtake an armed step ----

// After an upgrade the instrument says goodbye, restarts and comes back; on a busy machine those
// events can all reach the page before the steps they follow ran. The restart lines of its going
// still go out, once, before the new docking; and no late finish reaches the dock, which would end
// the restarted instrument's docking.
enum class Overtake {
    UpgradeEnded, // the upload's goodbye was answered
    Settle,       // every armed step has run
    LinkGone,
    InRange,
    Removed
};

struct OvertakeRow {
    const char *name;
    QList<Overtake> events;
    int finishes;               // "TST 1" sent: only by a finish step that ran before the link went
    bool restartLines;          // shown once, after any finish
    TSvSessionState last;       // the step the page ends in
};

class Overtaken : public ::testing::TestWithParam<std::tuple<SessionTransport, OvertakeRow>> {
protected:
    Env env;
    ScopedClockScale scale{0.05};
    DockedPage d;
};

TEST_P(Overtaken, TheGoingIsShownOnceBeforeTheNextDocking)
{
    const auto &[transport, row] = GetParam();
    ASSERT_TRUE(d.Start(transport));
    for (const Overtake e : row.events) {
        switch (e) {
        case Overtake::UpgradeEnded:
            d.page->IdleWorkDone = false; // a docking is under way
            d.page->Solvane1ProgFlashSent(nullptr, 0);
            break;
        case Overtake::Settle:
            ASSERT_TRUE(waitUntil([&] {
                return !d.page->StepRunning && d.NoStepDue() && !d.page->DisconnectedStepOwed;
            }));
            break;
        case Overtake::LinkGone: d.page->Solvane1IsOnline(nullptr, false); break;
        case Overtake::InRange: d.page->VantrelixDock1DeviceInRange(nullptr); break;
        case Overtake::Removed: d.page->VantrelixDock1DeviceRemoved(nullptr); break;
        }
    }
    ASSERT_TRUE(waitUntil([&] {
        return d.log.Stepped(row.last) && !d.page->DisconnectedStepOwed && !d.page->StepRunning &&
               d.NoStepDue();
    })) << d.log.Text().toStdString();
    const QByteArray restart("LCD2   Restarting   ");
    EXPECT_EQ(d.TestModes().count(1), row.finishes) << d.commands.join(' ').toStdString();
    EXPECT_EQ(d.commands.count(restart), row.restartLines ? 1 : 0) << d.commands.join(' ').toStdString();
    if (row.restartLines) {
        EXPECT_EQ(d.commands.count("LCD3   Instrument   "), 1);
        if (row.finishes) {
            EXPECT_LT(d.commands.indexOf(QByteArray("TST\x01", 4)), d.commands.indexOf(restart));
        }
    }
    if (row.last == SV_DETECTED) {
        EXPECT_EQ(d.page->InstrumentFlashState, 0) << "the new docking starts afresh";
        EXPECT_FALSE(d.page->CanShutDown) << "the new docking's flag, not the ended one's";
        EXPECT_TRUE(d.log.Has("Infrared Device in Range"));
    }
}

const OvertakeRow kOvertakes[] = {
    {"GoodbyeBeforeTheUpgradeEndRan", {Overtake::UpgradeEnded, Overtake::LinkGone}, 0, true, SV_DISCONNECTED},
    {"BackInRangeBeforeTheGoingRan",
     {Overtake::UpgradeEnded, Overtake::Settle, Overtake::LinkGone, Overtake::InRange},
     1,
     true,
     SV_DETECTED},
    {"AllBeforeAnyRan", {Overtake::UpgradeEnded, Overtake::LinkGone, Overtake::InRange}, 0, true, SV_DETECTED},
    // The removal ends the docking whole: no finish to a dock that no longer holds the instrument.
    {"RemovedBeforeTheUpgradeEndRan", {Overtake::UpgradeEnded, Overtake::Removed}, 0, true, SV_REMOVED},
};

INSTANTIATE_TEST_SUITE_P(Rows, Overtaken,
                         ::testing::Combine(::testing::Values(kUsb, kWiznet, kDigi), ::testing::ValuesIn(kOvertakes)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Removal table ----

enum class Stage { BeforeOnline, Identification, TemplateJob, Writes, DockTest, Results, DatabaseJob, LinkDropped };

struct Removal {
    const char *name;
    Stage stage;
};

class RemovalAt : public DockingTable<Removal> {};

TEST_P(RemovalAt, PageEndsIdleAndTheNextInstrumentPasses)
{
    const auto &[transport, removal] = GetParam();
    ASSERT_TRUE(d.Start(transport));
    InstrumentSimulator::Config config;
    config.serial = 210003;
    d.NewInstrument(config, QStringLiteral("bump"));

    // A job held at its start until the instrument has gone.
    std::optional<JobHold> hold;
    if (removal.stage == Stage::TemplateJob)
        hold.emplace(*d.page, QStringLiteral("thApplyTemplate"));
    else if (removal.stage == Stage::DatabaseJob)
        hold.emplace(*d.page, QStringLiteral("thUpdateDatabase"));
    bool lifted = false;
    const auto lift = [&] {
        if (lifted)
            return;
        lifted = true;
        QTimer::singleShot(0, d.seat.get(), [&] { d.seat->lift(); });
    };
    d.instrument->OnRequest = [&](const QByteArray &r) {
        if ((removal.stage == Stage::Identification && r.startsWith("RAE")) ||
            (removal.stage == Stage::Writes && r.startsWith("WAE\x02")))
            lift();
    };
    d.onCommand = [&](const QByteArray &c) {
        if (removal.stage == Stage::Results && c == "GTR")
            lift();
    };
    // Mid-test, as the dock reports its vibrator test.
    d.log.onLine = [&](const QString &line) {
        if (!line.endsWith("Testing Vibrating Alarm") || lifted)
            return;
        if (removal.stage == Stage::DockTest)
            lift();
        if (removal.stage == Stage::LinkDropped) {
            lifted = true;
            // The infrared link drops while the instrument stays in the dock.
            QTimer::singleShot(0, d.seat.get(), [&] { d.seat->remove(); });
        }
    };

    d.seat->seat();
    switch (removal.stage) {
    case Stage::BeforeOnline: d.seat->lift(); break;
    case Stage::TemplateJob:
    case Stage::DatabaseJob:
        ASSERT_TRUE(waitUntil([&] { return hold->Held(); }, 30000)) << d.log.Text().toStdString();
        d.seat->lift();
        ASSERT_TRUE(waitUntil([&] { return d.page->SessionState == SV_REMOVED; }));
        hold->Release();
        break;
    case Stage::LinkDropped:
        ASSERT_TRUE(waitUntil([&] { return d.log.Has("Testing Aborted - Infrared Connection Broken!!!"); }, 30000))
            << d.log.Text().toStdString();
        EXPECT_TRUE(d.LightOn(TSessionLight::Faulted));
        d.seat->lift();
        break;
    default: break;
    }
    ASSERT_TRUE(waitUntil([&] { return d.seat && !d.seat->docked(); }, 30000)) << d.log.Text().toStdString();
    const bool removed = d.WaitRemoved();
    if (hold)
        hold->Release();
    ASSERT_TRUE(removed) << d.log.Text().toStdString();
    // Idle: the idle work ran, lights off, nothing pending.
    EXPECT_TRUE(d.page->IdleWorkDone);
    EXPECT_TRUE(d.page->CanShutDown);
    EXPECT_TRUE(d.page->lbl_Notes->isHidden());
    EXPECT_FALSE(d.page->tmr_ENQ->isActive());
    EXPECT_TRUE(d.AllLightsOff());
    EXPECT_NE(d.page->VantrelixDock1->CommandState, TVantrelixDock::TCommandState::Pending);
    ASSERT_TRUE(waitUntil([&] { return d.page->WorkerThread->WaitingJobCount() == 0 && !d.page->WorkerThread->Channel2Enabled; }));
    EXPECT_EQ(d.page->SessionState, SV_REMOVED);
    if (removal.stage != Stage::DatabaseJob) {
        EXPECT_FALSE(d.log.Has("Database Update Task Started...")) << d.log.Text().toStdString();
    }

    // A second instrument passes its bump test.
    d.instrument->OnRequest = nullptr;
    d.onCommand = nullptr;
    d.log.onLine = nullptr;
    d.log.lines.clear();
    d.commands.clear();
    config.serial = 210004;
    d.NewInstrument(config, QStringLiteral("bump"));
    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
    EXPECT_EQ(d.TestModes(), (QList<int>{0, 1}));
    EXPECT_TRUE(d.log.Has("Testing Completed"));
    EXPECT_EQ(d.page->InstrSerialNumber, 210004u) << d.log.Text().toStdString();
    d.seat->lift();
    ASSERT_TRUE(d.WaitRemoved());
    EXPECT_TRUE(d.AllLightsOff());
    EXPECT_TRUE(d.sim->Errors().isEmpty()) << d.sim->Errors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, RemovalAt,
    ::testing::Combine(::testing::Values(SessionTransport{TDockMode::USB, "VantrelixDock22", "USB"},
                                         SessionTransport{TDockMode::WIZNET, "127.21.2.1", "WIZNET"}),
                       ::testing::Values(Removal{"BeforeOnline", Stage::BeforeOnline},
                                         Removal{"Identification", Stage::Identification},
                                         Removal{"TemplateJob", Stage::TemplateJob}, Removal{"Writes", Stage::Writes},
                                         Removal{"DockTest", Stage::DockTest}, Removal{"Results", Stage::Results},
                                         Removal{"DatabaseJob", Stage::DatabaseJob},
                                         Removal{"LinkDropped", Stage::LinkDropped})),
    TransportRowName<Removal>);

// ---- The GUI thread never waits for a job ----

TEST(SessionJobs, DockEventsAreHandledWhileAJobIsHeld)
{
    Env env;
    ScopedClockScale scale{0.05};
    DockedPage d;
    ASSERT_TRUE(d.Start({TDockMode::WIZNET, "127.21.3.1", "WIZNET"}));
    InstrumentSimulator::Config config;
    d.NewInstrument(config);
    JobHold hold(*d.page);
    d.seat->seat();
    ASSERT_TRUE(waitUntil([&] { return hold.Held(); }, 30000));
    // The job is held in the worker: a dock event still reaches its handler and the page changes.
    d.page->LastDockState = TDockState::Cmd_WaitForGas;
    d.sim->RaiseEvent('9', QByteArray("\x00\x10", 2));
    EXPECT_TRUE(waitUntil([&] { return d.page->lblGasReadingStatus->text() == "Bumping..."; }));
    EXPECT_EQ(d.page->SessionState, SV_SENDUNIT);
    hold.Release();
    ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
}

TEST(SessionJobs, TwoPagesRunSessionsAtOnce)
{
    Env env;
    ScopedClockScale scale{0.05};
    DockedPage a, b;
    ASSERT_TRUE(a.Start({TDockMode::USB, "VantrelixDock23", "USB"}));
    ASSERT_TRUE(b.Start({TDockMode::WIZNET, "127.21.3.2", "WIZNET"}));
    InstrumentSimulator::Config config;
    config.serial = 213001;
    a.NewInstrument(config, QStringLiteral("bump"));
    config.serial = 213002;
    b.NewInstrument(config, QStringLiteral("calibration"));
    a.seat->seat();
    b.seat->seat();
    ASSERT_TRUE(a.WaitDockingEnded()) << a.log.Text().toStdString();
    ASSERT_TRUE(b.WaitDockingEnded()) << b.log.Text().toStdString();
    EXPECT_EQ(a.page->InstrSerialNumber, 213001u);
    EXPECT_EQ(b.page->InstrSerialNumber, 213002u);
    EXPECT_TRUE(b.log.Has("Performing Span Calibration"));
    EXPECT_FALSE(a.log.Has("Performing Span Calibration"));
}

// An instrument seated while the network verification talks to the dock is tested all the same:
// its docking runs once the verification's dock commands let it, and nothing of it is lost.
TEST(SessionJobs, AnInstrumentSeatedDuringTheVerificationIsTested)
{
    Env env;
    ScopedClockScale scale{0.05};
    for (const char *command : {"REE", "STC"}) {
        SCOPED_TRACE(command);
        DockedPage d;
        ASSERT_TRUE(d.Start({TDockMode::WIZNET, "127.21.3.4", "WIZNET"}));
        TfraDockInfo &page = *d.page;
        // No verification of the start-up's is still out.
        page.tmr_NetworkActivity->stop();
        ASSERT_TRUE(waitUntil([&] {
            return page.PingResult != AWAITING_PING_RETURN &&
                   page.VantrelixDock1->CommandState != TDockLink::TCommandState::Pending;
        }, 30000));
        page.tmr_NetworkActivity->stop();
        InstrumentSimulator::Config config;
        config.serial = 213004;
        d.NewInstrument(config);
        d.sim->ScriptDelay(command, 4000); // 0.2 s at this scale: the instrument comes inside the wait
        bool seated = false;
        d.onCommand = [&](const QByteArray &c) {
            if (!seated && c.startsWith(command)) {
                seated = true;
                d.seat->seat();
            }
        };
        page.PingState = INACTIVE_PING;
        page.ICSPing2EchoReply(nullptr, nullptr, 1);
        ASSERT_TRUE(waitUntil([&] { return seated; }, 30000));
        d.sim->ScriptDelay(command, 0);
        ASSERT_TRUE(d.WaitDockingEnded(120000)) << d.log.Text().toStdString();
        EXPECT_EQ(d.TestModes(), (QList<int>{0, 1})) << "one test started and finished";
        EXPECT_TRUE(d.log.Has("Test Result:  Pass")) << d.log.Text().toStdString();
        d.onCommand = nullptr;
    }
}

TEST(SessionJobs, PageDestroyedMidSessionReturns)
{
    Env env;
    ScopedClockScale scale{0.05};
    for (const char *moment : {"test", "job"}) {
        SCOPED_TRACE(moment);
        DockedPage d;
        ASSERT_TRUE(d.Start({TDockMode::WIZNET, "127.21.3.3", "WIZNET"}));
        InstrumentSimulator::Config config;
        d.NewInstrument(config);
        d.seat->seat();
        if (std::string(moment) == "test")
            ASSERT_TRUE(waitUntil([&] { return d.log.Has("Testing Vibrating Alarm"); }, 30000));
        else
            ASSERT_TRUE(waitUntil([&] { return d.log.Has("Apply Template Task Started..."); }, 30000));
        delete d.page.data();
        waitUntil([] { return false; }, 100); // whatever was queued for the page must find it gone
    }
}

// ---- Handler tables (a live page without a dock) ----

class Handlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<TfraDockInfo>();
        frame = std::make_unique<TfraDockStatus>();
        page->DockStatusFrame = frame.get();
        page->LiveMode = true;
        page->DockInitialized = true;
        log.Attach(page->memInProcess);
    }
    Env env;
    ScopedClockScale scale{0.05};
    std::unique_ptr<TfraDockStatus> frame;
    std::unique_ptr<TfraDockInfo> page;
    LogRecorder log;
};

TEST_F(Handlers, DockStatesLogTheirTexts)
{
    struct Row {
        TDockState state;
        int sensor;
        const char *line;
        bool processingBlinks;
    };
    const Row rows[] = {{TDockState::Cmd_Enq, 1, "Sending ENQ", true},
                        {TDockState::Cmd_Who, 1, "Checking Instrument Type", true},
                        {TDockState::Cmd_Ver, 1, "Reading Instrument Version", true},
                        {TDockState::Cmd_BatVoltage, 1, "Reading Battery Voltage", false},
                        {TDockState::Cmd_Stb, 1, "Standby", false},
                        {TDockState::Cmd_CheckZero, 1, "Checking Zero Reading", false},
                        {TDockState::Cmd_CheckZero, 0, "Checking Fresh Air Reading", false},
                        {TDockState::Cmd_Zero, 0, "Preparing Fresh Air Calibration", false},
                        {TDockState::Cmd_Zeroing, 0, "Performing Fresh Air Calibration", false},
                        {TDockState::Cmd_Zeroing, 2, "Performing Zero Calibration", false},
                        {TDockState::Cmd_UnitEE, 1, "Retrieving UNIT Eeprom", true},
                        {TDockState::Cmd_SensorEE_2, 1, "Retrieving MAX SPAN", false},
                        {TDockState::Cmd_Span, 1, "Starting Span Calibration", false},
                        {TDockState::Cmd_WSensorEE, 1, "Writing SENSOR Eeprom", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        page->ChangeSessionLight(TSessionLight::Processing, [](TLedIndicator *led) { led->setOn(false); });
        page->InstrSensorCode = std::uint8_t(r.sensor);
        page->VantrelixDock1StateChange(nullptr, r.state);
        EXPECT_TRUE(page->memInProcess->document()->lastBlock().text().endsWith(r.line));
        EXPECT_EQ(page->StatusPanelText(0), "Last Action: " + page->memInProcess->document()->lastBlock().text());
        EXPECT_EQ(page->LastDockState, r.state);
        EXPECT_EQ(page->ledSVProcessing->isOn() && page->ledSVProcessing->blinking(), r.processingBlinks);
        EXPECT_EQ(frame->ledSVProcessing->isOn(), page->ledSVProcessing->isOn());
    }
    EXPECT_EQ(page->lblGasReadingStatus->text(), "Span Needed");

    // Cmd_Disc with no database job (the flash-only modes; a docking in which no instrument was read,
    // whose job would write the previous instrument's rows again): the page may shut down, and the
    // work a memory download marked is over, since no job's end will say so.
    const struct {
        std::int16_t mode;
        bool unitRead;
    } noJob[] = {{ST_FLASH_ONLY, true}, {ST_DL_AND_FLASH_ONLY, true}, {ST_NORMAL, false}};
    for (const auto &r : noJob) {
        SCOPED_TRACE(testing::Message() << r.mode << (r.unitRead ? " unit read" : " no unit read"));
        env.vars.Options.SoftwareType = r.mode;
        page->UnitImageRead = r.unitRead;
        page->CanShutDown = false;
        page->DockWorkPending = true;
        page->InstrumentOnline = true;
        page->VantrelixDock1StateChange(nullptr, TDockState::Cmd_Disc);
        EXPECT_TRUE(page->CanShutDown);
        EXPECT_FALSE(page->DockWorkPending);
        EXPECT_FALSE(page->InstrumentOnline);
        EXPECT_FALSE(log.Has("Database Update Task Started..."));
        EXPECT_EQ(page->WorkerThread->WaitingJobCount(), 0);
        EXPECT_FALSE(page->WorkerThread->Channel2Enabled);
        EXPECT_EQ(page->lblGasReadingStatus->text(), "Purge Complete");
    }
    env.vars.Options.SoftwareType = ST_NORMAL;

    // A byte the table does not know logs nothing of its own.
    const int lines = log.lines.size();
    page->VantrelixDock1StateChange(nullptr, TDockState(40));
    page->VantrelixDock1StateChange(nullptr, TDockState::Cmd_GetSecCounter);
    EXPECT_EQ(log.lines.size(), lines);
}

TEST_F(Handlers, TestResultsSetTheirStateTextAndLights)
{
    struct Row {
        int result;
        const char *text; // null: no text
        TSvSessionState state;
    };
    // The session tick each result arms is not under test: it must not run a step into the next row.
    page->WorkerThread->Channel1Sync = nullptr;
    const Row rows[] = {{0, "Testing Completed", SV_TESTCALCOMPLETEDOK},
                        {1, "** GAS TYPE NOT SUPPORTED!!! **", SV_TESTCALCOMPLETED},
                        {5, "** PUMP LOW FLOW FAILURE!!! **", SV_TESTCALCOMPLETED},
                        {11, nullptr, SV_TESTCALCOMPLETED},
                        {13, "** INSTRUMENT DEAD BATTERY FLAG RAISED!!! **", SV_TESTCALCOMPLETED},
                        {14, nullptr, SV_TESTCALCOMPLETED},
                        {200, nullptr, SV_TESTCALCOMPLETED}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.result);
        page->WorkerThread->Channel1Enabled = false;
        page->ChangeSessionLight(TSessionLight::Faulted, [](TLedIndicator *led) {
            led->setOn(false);
            led->setToolTip(QString());
        });
        const int lines = log.lines.size();
        page->VantrelixDock1TestCompleted(nullptr, TTestResult(r.result));
        EXPECT_EQ(page->SessionState, r.state);
        if (r.text) {
            EXPECT_TRUE(log.lines.last().endsWith(r.text));
        } else {
            EXPECT_EQ(log.lines.size(), lines);
        }
        const bool fault = r.text && r.result != 0;
        EXPECT_EQ(page->ledSVFaulted->isOn(), fault);
        EXPECT_EQ(frame->ledSVFaulted->isOn(), fault);
        if (fault) {
            EXPECT_EQ(frame->ledSVFaulted->toolTip(), r.text);
        }
    }
}

TEST_F(Handlers, SpanCausesAndGasReadings)
{
    struct Cause {
        int value;
        const char *text;
    };
    for (const Cause &c : {Cause{0, "*  SPAN CAL Cause:   Instrument Span Cal Flag Raised"},
                           Cause{1, "*  SPAN CAL Cause:   Instrument Failed Bump Test"},
                           Cause{2, "* Unknown"},
                           Cause{3, "*  SPAN CAL Cause:   Dock's Cal Due Interval Exceeded"},
                           Cause{9, "* Unknown"}}) {
        log.lines.clear();
        page->VantrelixDock1SpanCalibration(nullptr, TSpanCalDueTo(c.value));
        ASSERT_EQ(log.lines.size(), 3);
        EXPECT_EQ(log.lines[0], QString(69, '*'));
        EXPECT_TRUE(log.lines[1].endsWith(c.text));
        EXPECT_EQ(log.lines[2], QString(69, '*'));
    }

    page->InstrSensorCode = 1;
    const QString gas = GasCodeToName(1);
    struct Reading {
        TDockState state;
        const char *status;  // the gas status caption afterwards
        bool readingShown;
    };
    for (const QString &shown : {QStringLiteral("True"), QStringLiteral("False")}) {
        SCOPED_TRACE(shown.toStdString());
        env.vars.Options.DisplayGasReadings = shown;
        page->gbGasReadings->hide();
        page->lblSensorReadings->clear();
        page->lblGasReadingStatus->setText("Testing");
        for (const Reading &r : {Reading{TDockState::Cmd_CheckZero, "Testing", false},
                                 Reading{TDockState::Cmd_WaitForGas, "Bumping...", true},
                                 Reading{TDockState::Cmd_Bumping, "Bump Passed", true},
                                 Reading{TDockState::Cmd_Purge, "Bump Passed", true}}) {
            page->LastDockState = r.state;
            page->VantrelixDock1GotGasReading(nullptr, 25);
            EXPECT_FALSE(page->gbGasReadings->isHidden());
            EXPECT_EQ(page->lblGasReadingStatus->text(), r.status);
            const bool hasReading = page->lblSensorReadings->text().size() > gas.size() + 2;
            EXPECT_EQ(hasReading, r.readingShown && shown == "True") << page->lblSensorReadings->text().toStdString();
        }
        if (shown == "True") {
            EXPECT_TRUE(page->lblSensorReadings->text().startsWith(gas + "(" + page->LastBumpReadingText + "): "));
        }
    }
}

TEST_F(Handlers, NothingHappensWithoutLiveModeOrAnInitializedDock)
{
    page->LiveMode = false;
    page->VantrelixDock1DeviceInRange(nullptr);
    page->VantrelixDock1InstrumentConnected(nullptr);
    page->VantrelixDock1DeviceRemoved(nullptr);
    page->VantrelixDock1FailedToConnect(nullptr);
    page->VantrelixDock1StateChange(nullptr, TDockState::Cmd_Enq);
    page->LiveMode = true;
    page->DockInitialized = false;
    page->VantrelixDock1StateChange(nullptr, TDockState::Cmd_Disc);
    EXPECT_EQ(page->SessionState, SV_DISCONNECTED);
    EXPECT_EQ(page->SessionStateChanges, 0u);
    EXPECT_FALSE(page->WorkerThread->Channel1Enabled);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_FALSE(page->ledSVFaulted->isOn());
}

TEST_F(Handlers, TwoEventsOneTickOneStep)
{
    page->VantrelixDock1DeviceInRange(nullptr);
    page->VantrelixDock1DeviceRemoved(nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.Stepped(SV_REMOVED) && !page->WorkerThread->Channel1Enabled && !page->TickPutOff; }));
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(log.Stepped(SV_DETECTED));
    EXPECT_EQ(log.Count(" SV_REMOVED"), 1);
}

// On a busy machine the connection can come before the "in range" step ran: that step still runs,
// first, so that the docking starts from a reset page (log, lights, keep-alive) and not the last one.
TEST_F(Handlers, ConnectedBeforeTheInRangeStepRanStillRunsThatStepFirst)
{
    page->tmr_ENQ->start();
    page->VantrelixDock1DeviceInRange(nullptr);
    page->VantrelixDock1InstrumentConnected(nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.Stepped(SV_CONNECTED) && !page->StepRunning; }));
    const auto at = [&](const QString &end) {
        for (qsizetype i = 0; i < log.lines.size(); ++i)
            if (log.lines[i].endsWith(end))
                return i;
        return qsizetype(-1);
    };
    ASSERT_GE(at(" SV_DETECTED"), 0) << log.Text().toStdString();
    EXPECT_LT(at(" SV_DETECTED"), at("Infrared Device in Range"));
    EXPECT_LT(at("Infrared Device in Range"), at(" SV_CONNECTED"));
    EXPECT_EQ(log.Count(" SV_DETECTED"), 1);
    EXPECT_FALSE(page->DetectedStepOwed);
}

TEST_F(Handlers, VerificationIntervalRestartsOnlyOnANetworkPage)
{
    // The page's own link has a USB device: no verification.
    page->SetSessionState(SV_MEMORY);
    page->ArmSessionTick();
    ASSERT_TRUE(waitUntil([&] { return log.Stepped(SV_CLEAREVENTLOGGER); }));
    EXPECT_FALSE(page->tmr_NetworkActivity->isActive());
    // Without the USB device the page is a network page: every step restarts the interval.
    page->VantrelixDock1->SetUSBDevice(nullptr);
    page->tmr_NetworkActivity->stop();
    page->SetSessionState(SV_MEMORY);
    page->ArmSessionTick();
    ASSERT_TRUE(waitUntil([&] { return log.Count(" SV_CLEAREVENTLOGGER") == 2; }));
    EXPECT_TRUE(page->tmr_NetworkActivity->isActive());
}

TEST_F(Handlers, WriteRepliesRetryOnceThenFinish)
{
    struct Row {
        std::function<void(TfraDockInfo &, int)> reply;
        TSvSessionState success, again;
        const char *failure;
        TfraDockInfo::TInstrumentRequest request;
    };
    const Row rows[] = {
        {[](TfraDockInfo &p, int e) { p.Solvane1SentUnitEE(nullptr, e); }, SV_SENDSENSOR, SV_SENDUNIT,
         "UNIT Eeprom Update FAILED", TfraDockInfo::irWriteUnit},
        {[](TfraDockInfo &p, int e) { p.Solvane1SentSensorEE(nullptr, e); }, SV_SendAlmParms, SV_SENDSENSOR,
         "SENSOR Eeprom Update FAILED", TfraDockInfo::irWriteSensor},
        {[](TfraDockInfo &p, int e) { p.Solvane1SentAlmParms(nullptr, e); }, SV_SentAlmParms, SV_SendAlmParms,
         "ERROR: Updating Custom Alarm Parameters!", TfraDockInfo::irWriteAlarm},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.failure);
        page->RetryCount = 0;
        page->WorkerThread->Channel1Enabled = false;
        // A reply that answers no request is not taken.
        page->OutstandingRequest = TfraDockInfo::irNone;
        const std::uint64_t changes = page->SessionStateChanges;
        r.reply(*page, 0);
        EXPECT_EQ(page->SessionStateChanges, changes);
        page->OutstandingRequest = r.request;
        r.reply(*page, 1);
        EXPECT_EQ(page->SessionState, r.again);
        EXPECT_TRUE(log.Has(r.failure));
        EXPECT_TRUE(log.lines.last().endsWith("Retry Attempt 1"));
        // The handler wrote once itself; the tick is not armed to write a second time.
        EXPECT_FALSE(page->WorkerThread->Channel1Enabled);
        EXPECT_EQ(page->OutstandingRequest, r.request);
        r.reply(*page, 1);
        EXPECT_EQ(page->SessionState, SV_TESTCALCOMPLETED);
        EXPECT_TRUE(log.lines.last().endsWith("*** Error: Retry Attempt Exceeded****2"));
        page->WorkerThread->Channel1Enabled = false;
        page->RetryCount = 0;
        page->OutstandingRequest = r.request;
        r.reply(*page, 0);
        EXPECT_EQ(page->SessionState, r.success);
        EXPECT_EQ(page->RetryCount, 0);
    }
}


// ---- The dock tab's controls and the instrument tab's groups over a docking ----

// Runs one step of State through the tick and waits until it is over.
void Step(TfraDockInfo &page, const LogRecorder &log, TSvSessionState State)
{
    const int before = log.Count(QLatin1Char(' ') + TfraDockInfo::SessionStateName(State));
    page.SetSessionState(State);
    page.ArmSessionTick();
    ASSERT_TRUE(waitUntil([&] {
        return log.Count(QLatin1Char(' ') + TfraDockInfo::SessionStateName(State)) > before && !page.StepRunning &&
               !page.WorkerThread->Channel1Enabled && !page.TickPutOff;
    })) << log.Text().toStdString();
}

// What the page shows and holds when the step runs.
enum class Before {
    Idle,    // idle, still showing the last instrument's settings, every control of the dock tab usable
    Serving, // an instrument in range and identified
};

struct ControlsRow {
    const char *name;
    std::int16_t mode;
    Before before;
    TSvSessionState state;
    bool ethernetInstalled = true;
    bool dockInitialized = true;
    QStringList enabled;  // of kDockControls, those a user can press after the step
    bool notes = false;   // "Dock configuration is disabled until instrument disconnects"
    bool groups = false;  // the five settings groups of the instrument tab
};

const QStringList kDockControls{"cbGetConfig", "cbSetConfig", "rbPumpAir", "cmd_Ethernet", "cmd_TestIPAddress",
                                "cmd_Advanced"};
const char *const kSettingsGroups[] = {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions", "gbTOX1CalGas"};

const ControlsRow kControlsRows[] = {
    // Nothing may talk to the dock beside a docking, nor mark the page idle at its end.
    {"InRange", ST_NORMAL, Before::Idle, SV_DETECTED, true, true, {}, true, false},
    {"FinishedInNormalMode", ST_NORMAL, Before::Serving, SV_FINALIZE, true, true, {}, true, true},
    {"FinishedInFlashOnlyMode", ST_FLASH_ONLY, Before::Serving, SV_FINALIZE, true, true, {}, true, false},
    // The link went down: the dock is the user's again, the instrument still seated.
    {"Disconnected", ST_NORMAL, Before::Serving, SV_DISCONNECTED, true, true, kDockControls, false, true},
    {"DisconnectedWithoutEthernet", ST_NORMAL, Before::Serving, SV_DISCONNECTED, false, true,
     {"cbGetConfig", "cbSetConfig", "rbPumpAir", "cmd_Advanced"}, false, true},
    {"DisconnectedInTheShop", ST_SHOP, Before::Serving, SV_DISCONNECTED, true, true,
     {"cbGetConfig", "cbSetConfig", "rbPumpAir", "cmd_Ethernet", "cmd_TestIPAddress"}, false, true},
    {"DisconnectedInQc", ST_QC, Before::Serving, SV_DISCONNECTED, true, true,
     {"cbGetConfig", "cbSetConfig", "rbPumpAir", "cmd_Ethernet", "cmd_TestIPAddress"}, false, true},
    // Lifted mid-docking: the idle work runs with the removal, and the tab no longer shows it.
    {"Removed", ST_NORMAL, Before::Serving, SV_REMOVED, true, true, kDockControls, false, false},
    {"VerificationFailedOnAnUninitializedDock", ST_NORMAL, Before::Idle, SV_ETHERNETPING_FAILED, true, false,
     {"cmd_TestIPAddress", "cmd_Advanced"}, false, false},
    {"VerificationFailedOnAnInitializedDock", ST_NORMAL, Before::Idle, SV_ETHERNETPING_FAILED, true, true,
     {"rbPumpAir", "cmd_TestIPAddress", "cmd_Advanced"}, false, true},
};

TEST(DockControlsOverADocking, EnabledAndShownByState)
{
    for (const ControlsRow &row : kControlsRows) {
        SCOPED_TRACE(row.name);
        Env env;
        ScopedClockScale scale{0.05};
        env.vars.Options.SoftwareType = row.mode;
        TfraDockStatus frame;
        TfraDockInfo page;
        page.DockStatusFrame = &frame;
        page.LiveMode = true;
        page.DockInitialized = true;
        LogRecorder log;
        log.Attach(page.memInProcess);
        page.VantrelixDock1->Settings.setDockSetting(dsEthernetInstalled, row.ethernetInstalled);
        // The last instrument's settings are on the instrument tab; its configuration was shown.
        page.ShowSVConfigControls(9, gcCO, false);
        page.ConfigTab->cbSetConfig->setEnabled(true);
        if (row.before == Before::Serving) {
            Step(page, log, SV_DETECTED);
            page.ShowSVConfigControls(9, gcCO, false);
            // As a written configuration leaves them on a WIZNET dock.
            page.ConfigTab->cmd_Ethernet->setEnabled(false);
            page.ConfigTab->cmd_TestIPAddress->setEnabled(false);
        }
        page.DockInitialized = row.dockInitialized;
        Step(page, log, row.state);
        if (HasFatalFailure())
            return;

        QStringList enabled;
        for (const QString &name : kDockControls) {
            auto *control = page.findChild<QWidget *>(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            if (control->isEnabled())
                enabled << name;
        }
        EXPECT_EQ(enabled, row.enabled);
        EXPECT_EQ(!page.lbl_Notes->isHidden(), row.notes);
        for (const char *name : kSettingsGroups) {
            auto *group = page.findChild<QGroupBox *>(QLatin1String(name));
            ASSERT_NE(group, nullptr) << name;
            EXPECT_EQ(!group->isHidden(), row.groups) << name;
        }
    }
}

// The custom alarm the settings pass wrote shows in its own box of the alarms group.
TEST_F(Handlers, CustomAlarmShowsInItsBox)
{
    page->InstrSensorCode = gcCO;
    page->Solvane1->AlarmParmData = QByteArray(8, '\0');
    page->Solvane1->AlarmParmData[SolvaneEE::AlarmParm::CustomLevel] = char(35);
    page->edtDum->setText(QStringLiteral("gas reading"));
    page->SetSessionState(SV_SentAlmParms);
    page->ArmSessionTick();
    ASSERT_TRUE(waitUntil([&] { return log.Stepped(SV_CONFIGUPLOADED) && !page->StepRunning; })) << log.Text().toStdString();
    QLineEdit expected;
    QString text;
    ShowAlarmLevel(&expected, 35, gcCO, text, true);
    EXPECT_EQ(page->InstrumentTab->edtCustAlm->text(), expected.text());
    EXPECT_NE(page->InstrumentTab->edtCustAlm->text(), QStringLiteral("N/A"));
    EXPECT_EQ(page->edtDum->text(), QStringLiteral("gas reading"));
}

// ---- The session table ----

// What a page sends while one of its steps runs: the step, the state standing as the bytes leave.
struct StepSend {
    TSvSessionState step;
    TSvSessionState standing;
    bool toInstrument; // an instrument message, else a dock command
    QByteArray bytes;
};

// Records the page's sends from its instrument link and its dock link, as they leave; the page's own
// debug handlers still see them.
void RecordStepSends(DockedPage &d, std::vector<StepSend> &sends)
{
    auto running = std::make_shared<std::optional<TSvSessionState>>();
    d.log.onLine = [running](const QString &line) {
        for (int s = 0; s <= SV_SEND_INSTR_CLOCK; ++s) {
            const QString name = TfraDockInfo::SessionStateName(s);
            if (!name.isEmpty() && line.endsWith(QLatin1Char(' ') + name))
                *running = TSvSessionState(s);
        }
    };
    TfraDockInfo *page = d.page;
    const auto record = [page, running, &sends](bool toInstrument, const QByteArray &bytes) {
        if (page->StepRunning && *running)
            sends.push_back({**running, page->SessionState, toInstrument, bytes});
    };
    auto toInstrument = page->QelLink1->OnDebugSend;
    page->QelLink1->OnDebugSend = [toInstrument, record](QObject *s, const QByteArray &b) {
        record(true, b);
        if (toInstrument)
            toInstrument(s, b);
    };
    auto toDock = page->VantrelixDock1->OnDebugSndControlData;
    page->VantrelixDock1->OnDebugSndControlData = [toDock, record](QObject *s, const QByteArray &b) {
        record(false, b);
        if (toDock)
            toDock(s, b);
    };
}

struct TableRow {
    TSvSessionState state;
    const char *name; // null: none
    bool step;
    // The request the step sends in the dockings below (none: it asks nothing there), and the state
    // its answer is awaited in, which must stand before the request leaves.
    std::string_view asks;
    bool toInstrument;
    TSvSessionState waitsIn;
};

using namespace std::string_view_literals;

const TableRow kTable[] = {
    {SV_DISCONNECTED, "SV_DISCONNECTED", true, {}, false, {}},
    {SV_DETECTED, "SV_DETECTED", true, {}, false, {}},
    {SV_CONNECTED, "SV_CONNECTED", true, "RAE\x01"sv, true, SV_GETUNIT},
    {SV_GETUNIT, "SV_GETUNIT", true, {}, false, {}},
    {SV_GetAlmParms, "SV_GetAlmParms", true, "RAE\x08"sv, true, SV_GotAlmParms},
    {SV_GotAlmParms, "SV_GotAlmParms", true, "RAE\x02"sv, true, SV_GETSENSOR},
    {SV_GETSENSOR, "SV_GETSENSOR", true, {}, false, {}},
    {SV_TESTCALCOMPLETED, "SV_TESTCALCOMPLETED", true, "TST\x01"sv, false, SV_TESTCALCOMPLETED},
    {SV_TESTCALCOMPLETEDOK, "SV_TESTCALCOMPLETEDOK", true, "RAE\x01"sv, true, SV_GETUNIT},
    {SV_PIN_FAILED, nullptr, false, {}, false, {}},
    {SV_SENDUNIT, "SV_SENDUNIT", true, "WAE\x01"sv, true, SV_SENDUNIT},
    {SV_SendAlmParms, "SV_SendAlmParms", true, "WAE\x08"sv, true, SV_SentAlmParms},
    {SV_SentAlmParms, "SV_SentAlmParms", true, {}, false, {}},
    {SV_SENDSENSOR, "SV_SENDSENSOR", true, "WAE\x02"sv, true, SV_SENDSENSOR},
    {SV_CONFIGUPLOADED, "SV_CONFIGUPLOADED", true, "TST\x00"sv, false, SV_CONFIGUPLOADED},
    {SV_MEMORY, "SV_MEMORY", true, {}, false, {}},
    {SV_DOWNLOADEVENTLOGGER, "SV_DOWNLOADEVENTLOGGER", true, "CKE"sv, true, SV_DOWNLOADEVENTLOGGER},
    {SV_DOWNLOADSESSIONDATA, "SV_DOWNLOADSESSIONDATA", true, "CKD"sv, true, SV_DOWNLOADSESSIONDATA},
    {SV_DOWNLOADDLRECORDDATA, "SV_DOWNLOADDLRECORDDATA", true, {}, false, {}},
    {SV_CLEAREVENTLOGGER, "SV_CLEAREVENTLOGGER", true, "CLE"sv, true, SV_CLEAREVENTLOGGER},
    {SV_CLEARDATALOGGER, "SV_CLEARDATALOGGER", true, "CLD"sv, true, SV_CLEARDATALOGGER},
    {SV_CREATEKANDRELFILE, "SV_CREATEKANDRELFILE", true, {}, false, {}},
    {SV_STARTQCMODE, "SV_STARTQCMODE", true, {}, false, {}},
    {SV_QCMODEPUMPGAS, "SV_QCMODEPUMPGAS", true, {}, false, {}},
    {SV_PUMPFRESHAIR, "SV_PUMPFRESHAIR", true, {}, false, {}},
    {SV_PUMPINGFRESHAIR, "SV_PUMPINGFRESHAIR", true, {}, false, {}},
    {SV_QCGETRAC1, "SV_QCGETRAC1", true, {}, false, {}},
    {SV_QCGETRAC2, "SV_QCGETRAC2", true, {}, false, {}},
    {SV_QCGETRAC4, "SV_QCGETRAC4", true, {}, false, {}},
    {SV_QCGetAlmTime, "SV_QCGetAlmTime", true, {}, false, {}},
    {SV_QCGotAlmTime, "SV_QCGotAlmTime", true, {}, false, {}},
    {SV_FINALIZE, "SV_FINALIZE", true, "TST\x01"sv, false, SV_FINALIZE},
    {SV_REMOVED, "SV_REMOVED", true, {}, false, {}},
    {SV_ETHERNETPING_FAILED, "SV_ETHERNETPING_FAILED", true, {}, false, {}},
    {SV_REABLED_DOCK_AFTER_FAILURE, "SV_REABLED_DOCK_AFTER_FAILURE", true, {}, false, {}},
    {SV_CHECK_SOLVANE_FLASH, "SV_CHECK_SOLVANE_FLASH", true, {}, false, {}},
    {SV_START_SOLVANE_FLASHING, "SV_START_SOLVANE_FLASHING", true, {}, false, {}},
    {SV_FLASHING_SOLVANE, "SV_FLASHING_SOLVANE", true, {}, false, {}},
    {SV_FLASHING_COMPLETE, "SV_FLASHING_COMPLETE", true, {}, false, {}},
    {SV_SEND_INSTR_CLOCK, "SV_SEND_INSTR_CLOCK", true, "STC"sv, true, SV_SEND_INSTR_CLOCK},
};

// Every state of the table: its name, its step, and for a step that asks and waits for the answer,
// the waiting state set before the request leaves (an answer that came first would find the old state).
TEST(SessionTable, EveryStateHasItsNameItsStepAndWaitsInItsStateBeforeItAsks)
{
    Env env;
    // The memory goes to the database, so that the loggers may be cleared after it.
    env.vars.Options.DLToVXDb = QStringLiteral("True");
    const int savedVersion = DatabaseVersion;
    DatabaseVersion = 28;
    const auto restoreVersion = qScopeGuard([&] { DatabaseVersion = savedVersion; });
    ScopedClockScale scale{0.05};
    DockedPage d;
    ASSERT_TRUE(d.Start(kUsb));
    std::vector<StepSend> sends;
    RecordStepSends(d, sends);
    // A passed docking whose memory is downloaded and cleared, then a failed one.
    for (const char *script : {"bump", "result-1"}) {
        SCOPED_TRACE(script);
        InstrumentSimulator::Config config;
        config.serial = 210031;
        d.NewInstrument(config, QString::fromLatin1(script));
        const bool download = std::string_view(script) == "bump";
        if (download) {
            InstrumentSimulator &sim = *d.instrument;
            sim.unitEE[SolvaneEE::Unit::Status] = char(sim.unitEE[SolvaneEE::Unit::Status] | 0x01); // a datalogger
            sim.events.push_back(sim.makeEvent(InstrumentSimulator::packTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0))),
                                               250, 120, 300, 1 << 3));
            sim.sessions.push_back(InstrumentSimulator::makeSession(
                1, 4, InstrumentSimulator::packTime(QDateTime(QDate(2026, 12, 1), QTime(6, 0))), 60));
        }
        // What a settings template would choose, once the template job has applied its own.
        const auto onLine = d.log.onLine;
        d.log.onLine = [&d, onLine, download](const QString &line) {
            onLine(line);
            if (download && line.endsWith(QStringLiteral(" SV_SENDUNIT"))) {
                d.page->DownloadData = true;
                d.page->ClearEventlogger = true;
                d.page->ClearDatalogger = true;
            }
        };
        d.seat->seat();
        ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
        d.seat->lift();
        ASSERT_TRUE(d.WaitRemoved()) << d.log.Text().toStdString();
        d.log.onLine = onLine;
    }

    int state = 0;
    for (const TableRow &row : kTable) {
        SCOPED_TRACE(row.name ? row.name : "unnamed");
        // Every state in order, none left out.
        for (; state < int(row.state); ++state) {
            EXPECT_EQ(TfraDockInfo::SessionStep(state), nullptr) << state;
            EXPECT_EQ(TfraDockInfo::SessionStateName(state), QString()) << state;
        }
        ++state;
        const TfraDockInfo::TSessionStep *entry = TfraDockInfo::SessionStep(row.state);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->State, row.state);
        EXPECT_EQ(TfraDockInfo::SessionStateName(row.state), QString::fromLatin1(row.name ? row.name : ""));
        EXPECT_EQ(entry->Step != nullptr, row.step);
        if (row.asks.empty())
            continue;
        const QByteArray request(row.asks.data(), qsizetype(row.asks.size()));
        int asked = 0;
        for (const StepSend &s : sends) {
            if (s.step != row.state || s.toInstrument != row.toInstrument || !s.bytes.startsWith(request))
                continue;
            ++asked;
            EXPECT_EQ(TfraDockInfo::SessionStateName(s.standing), TfraDockInfo::SessionStateName(row.waitsIn));
        }
        EXPECT_GT(asked, 0) << "the step never asked";
    }
    EXPECT_EQ(TfraDockInfo::SessionStep(state), nullptr);
    EXPECT_EQ(TfraDockInfo::SessionStep(-1), nullptr);
}

} // namespace
