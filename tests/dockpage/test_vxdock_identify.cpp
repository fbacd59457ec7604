// Identification of a docked instrument on a live page over each transport: the serial number
// (three reads, the prompt, the entry written back), the serial-number update mode, the dock's
// access PIN check and write, the firmware minimum, the resumption of an interrupted download, the
// alarm parameters of new-generation firmware and a Solmark in the flash-only run mode.
#include "SessionPageFixture.h"

#include "SolvaneImage.h"

#include "Fibers.h"
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The destructor puts the global bad-serial index back to 0 after each test, because the
// Serial999999EnteredAndWritten row makes the page store 4 in it and the value would otherwise
// carry over into the next test of the same process.
struct Env : SessionEnv {
    ~Env() { gBadSerialDockIndex = 0; }
};

// The USB transport is opened by a device name, the two network ones by loopback addresses that
// differ, so the simulated docks stay on this machine.
const SessionTransport kUsb{TDockMode::USB, "VantrelixDock22", "USB"};
const SessionTransport kWiznet{TDockMode::WIZNET, "127.22.1.1", "WIZNET"};
const SessionTransport kDigi{TDockMode::DIGI, "127.22.1.2", "DIGI"};

// Rows that need a mismatch give the instrument 1111, which must stay different from this value.
constexpr quint16 kDockPin = 4321;

// The dock's configuration block as the simulator keeps it, with the PIN settings of a row.
void SetDockPin(TDockSimulator &sim, bool check, bool write, quint16 pin = kDockPin)
{
    // The whole block is decoded, changed and encoded again, so the settings a row does not name
    // keep the values the simulator had. The test calls this before the instrument is seated.
    TDockSettings s = TDockSettings::fromWire(sim.Config);
    s.setDockSetting(dsCheckPIN, check);
    s.setDockSetting(dsWritePIN, write);
    s.PIN = pin;
    sim.Config = s.toWire();
}

// One docking and what it must leave behind. The test applies the members in a fixed order:
// instrument edits the configuration before the simulator is built from it, arrange runs once the
// dock is started and its PIN settings are off, and check runs last, after the common
// expectations. An empty function is skipped.
struct IdentifyCase {
    const char *name;
    std::function<void(InstrumentSimulator::Config &)> instrument;
    std::function<void(DockedPage &, TGlobalVars &, ScriptedDialogs &)> arrange;
    // Compared as a whole list, so an extra, missing or reordered argument fails the row. Dockings
    // that complete give 0 then 1, those stopped by a fault give 1 alone, and the resumed download
    // gives 2 alone.
    QList<int> testModes;                // "TST" arguments, in order
    QStringList logLines;                // shown in the page log
    QStringList absentLines;             // never shown
    QList<TSvSessionState> stepped;      // steps that ran
    QList<TSvSessionState> notStepped;   // steps that never ran
    // Compared exactly, so a prompt that is repeated in the second pass fails the row as well.
    int prompts = 0;                     // serial prompts
    // When empty, neither the hint nor the fault light is looked at; an empty hint therefore does
    // not assert that the light is off.
    QString faultHint;                   // the fault light's hint right after the test was finished
    // Only the first entry is tested for null. A row that sets it must set the second too, since a
    // null there would be compared as an empty line.
    std::array<const char *, 2> lcd{};   // dock LCD lines 0 and 1 afterwards (null: not looked at)
    std::function<void(DockedPage &, const IdentifyCase &)> check;
    // When true, the wait in the test also needs the "Database Update Task Ended" line. A docking
    // that never logs it must clear this, or the wait runs to its time limit and fails.
    bool databaseJob = true;             // the docking ends with the results job
};

// These texts are shared because several rows expect the same string both as a log line and as the
// exact hint of the fault light.
const QString kEntryFailed = QStringLiteral("FAULT: User Entered Serial Number is Invalid.  Failed Testing!");
const QString kPinMismatch = QStringLiteral("FAULT: The instrument Access PIN does not match the dock Access PIN!");
const QString kPinUnsupported = QStringLiteral("FAULT: The instrument does not support the Access PIN feature!");
const QString kPinSolution = QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater.");

// Reads the serial from the simulated instrument's own EEPROM image, so it shows what was really
// written, whatever the page believes.
std::uint32_t UnitSerial(const DockedPage &d) { return SolvaneEE::u32(d.instrument->unitEE, SolvaneEE::Unit::SerialNumber); }
std::uint16_t UnitPin(const DockedPage &d) { return SolvaneEE::u16(d.instrument->unitEE, SolvaneEE::Unit::AccessPin); }

// Builds a row for an answer that must be refused: the serial is out of range, the user is asked
// once, and the docking ends in a fault without a second pass. An entry of nullopt stands for a
// cancelled prompt. The lambdas capture by value because the row outlives this call.
IdentifyCase PromptCase(const char *name, std::uint32_t serial, std::optional<QString> entry)
{
    // The expected text pads a serial up to 99999 to five digits and a larger one to nine: 999999
    // appears as 000999999. Nine is a minimum width, so 1000000000 keeps its ten digits. Three
    // reads give two retry lines, which is why "Retry 3" is among the absent ones.
    return {name,
            [serial](InstrumentSimulator::Config &c) { c.serial = serial; },
            [entry](DockedPage &, TGlobalVars &, ScriptedDialogs &dialogs) { dialogs.answerInput(entry); },
            {1},
            {QStringLiteral("FAULT: Instrument Serial is OUT OF RANGE(%1)in Dock 12345!")
                 .arg(serial <= 99999 ? QString::asprintf("%5.5u", serial) : QString::asprintf("%9.9u", serial)),
             "** ERROR: Reading UNIT eeprom...Retry 1! **", "** ERROR: Reading UNIT eeprom...Retry 2! **", kEntryFailed},
            {"CORRECTED", "Apply Template Task Started...", "Retry 3"},
            {SV_GETUNIT},
            {SV_GETSENSOR, SV_SENDUNIT},
            1,
            kEntryFailed,
            {},
            [serial](DockedPage &d, const IdentifyCase &) {
                // Read three times before the user was asked (a reply cut on a busy machine is
                // asked again: the retry lines count the page's own reads); nothing written.
                EXPECT_GE(d.RequestCount("RAE\x01"), 3);
                // No EEPROM write request at all may go out, so a refused entry cannot reach the
                // instrument even in part.
                EXPECT_EQ(d.RequestCount("WAE"), 0);
                EXPECT_EQ(UnitSerial(d), serial);
                // The page must not take over the refused serial as the instrument's number
                // either; it stays 0.
                EXPECT_EQ(d.page->InstrSerialNumber, 0u);
            }};
}

// Builds the table by value. The lambdas in the rows run long after this function has returned, so
// they may capture its locals only by copy.
std::vector<IdentifyCase> Cases()
{
    std::vector<IdentifyCase> rows;
    // Rows for serials that are accepted without a question: no prompt, no second read, and both
    // the instrument and the page end up with the same number.
    const auto serialRow = [](const char *name, std::uint32_t serial) {
        return IdentifyCase{name,
                            [serial](InstrumentSimulator::Config &c) { c.serial = serial; },
                            {},
                            {0, 1},
                            {"Apply Template Task Started...", "UNIT Eeprom Updated", "Testing Completed"},
                            {"FAULT", "Retry 1", "CORRECTED"},
                            {SV_GETSENSOR, SV_SENDUNIT, SV_CONFIGUPLOADED},
                            {},
                            0,
                            {},
                            {},
                            [serial](DockedPage &d, const IdentifyCase &) {
                                EXPECT_EQ(UnitSerial(d), serial);
                                EXPECT_EQ(d.page->InstrSerialNumber, serial);
                            }};
    };
    rows.push_back(serialRow("Serial1IsValid", 1));
    // The highest accepted serial. The Serial1000000000BlankAnswer row starts one above it, so the
    // two pin down the upper limit.
    rows.push_back(serialRow("Serial999999999IsValid", 999999999));

    // 999999 lies between the two accepted ends and is still reported as out of range, so a plain
    // range comparison is not enough. The valid answer is written and the docking then runs a
    // second pass to completion.
    rows.push_back({"Serial999999EnteredAndWritten",
                    [](InstrumentSimulator::Config &c) { c.serial = 999999; },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &dialogs) {
                        dialogs.answerInput(QStringLiteral("123456789"));
                        // The page gets index 4 while the global is set to 0, so finding 4 in the
                        // global inside the callback proves that the page stored it.
                        d.page->BadSerialPageIndex = 4;
                        gBadSerialDockIndex = 0;
                        // The callback adds its own line to the log, and the row expects that
                        // line. A page that never calls it therefore fails the row, although the
                        // checks inside the callback would not have run.
                        d.page->OnBadInstrSerial = [&d](QObject *sender) {
                            // The index is stored before the main window hears of it.
                            EXPECT_EQ(sender, d.page.data());
                            EXPECT_EQ(gBadSerialDockIndex, 4);
                            d.log.lines << QStringLiteral("(main window told)");
                        };
                    },
                    {0, 1},
                    {"FAULT: Instrument Serial is OUT OF RANGE(000999999)in Dock 12345!", "(main window told)",
                     "CORRECTED: User Entered Valid Instrument Serial Number (123456789) in Dock 12345.",
                     "UNIT Eeprom Updated", "Testing Completed"},
                    {kEntryFailed},
                    {SV_GETSENSOR, SV_SENDUNIT},
                    {},
                    1,
                    {},
                    {},
                    [](DockedPage &d, const IdentifyCase &) {
                        EXPECT_EQ(UnitSerial(d), 123456789u);
                        // Three reads before the prompt, and the second pass; on a busy machine a
                        // reply cut by the link is asked again, which adds reads but no retry.
                        EXPECT_EQ(d.log.Count(QStringLiteral("** ERROR: Reading UNIT eeprom...Retry")), 2);
                        EXPECT_GE(d.RequestCount("RAE\x01"), 3 + 1);
                        EXPECT_TRUE(d.page->SerialCorrected);
                    }});
    // A single space is an answer, not a cancel, so this takes a different path into the refusal
    // than the nullopt row.
    rows.push_back(PromptCase("Serial1000000000BlankAnswer", 1000000000u, QStringLiteral(" ")));
    // The text begins with digits, so a conversion that stops at the first bad character would
    // read 12 and accept it.
    rows.push_back(PromptCase("Serial999999NotANumber", 999999, QStringLiteral("12ab")));
    // The entry is a proper number but one above the highest accepted serial, so the limit must
    // hold for typed numbers as well as for those read.
    rows.push_back(PromptCase("Serial999999EntryOutOfRange", 999999, QStringLiteral("1000000000")));
    rows.push_back(PromptCase("Serial999999Cancelled", 999999, std::nullopt));

    // 210001 is valid, so only the update mode can cause the prompt. The docking makes two passes
    // but may ask just once; asking again for 210002 would fail the prompt count. "Retry 1" must
    // be absent because a valid serial needs no further reads. The fault line pads the old number
    // to 000210001, while the corrected line shows the entry as typed.
    rows.push_back({"UpdateModeAsksEvenAValidSerialOnce",
                    [](InstrumentSimulator::Config &c) { c.serial = 210001; },
                    [](DockedPage &, TGlobalVars &v, ScriptedDialogs &dialogs) {
                        v.Options.SoftwareType = ST_SERIAL_NUMBER_UPDATE;
                        v.Options.SerialNumberUpdateMode = true;
                        dialogs.answerInput(QStringLiteral("210002"));
                    },
                    {0, 1},
                    {"FAULT: Instrument Serial is NEEDS TO BE CHANGED(000210001)in Dock 12345!",
                     "CORRECTED: User Entered Valid Instrument Serial Number (210002) in Dock 12345.", "Testing Completed"},
                    {"Retry 1", kEntryFailed},
                    {SV_SENDUNIT},
                    {},
                    1,
                    {},
                    {},
                    [](DockedPage &d, const IdentifyCase &) { EXPECT_EQ(UnitSerial(d), 210002u); }});

    // The instrument holds the same 4321 as the dock, with the check on and the write off.
    rows.push_back({"PinChecked",
                    [](InstrumentSimulator::Config &c) { c.pin = kDockPin; },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) { SetDockPin(*d.sim, true, false); },
                    {0, 1},
                    {"Access PIN Checked and PASSED", "Testing Completed"},
                    {"FAULT"},
                    {SV_SENDUNIT},
                    {},
                    0,
                    {},
                    {},
                    {}});
    // The instrument holds 1111 against the dock's 4321. The docking must stop before the sensor
    // data is read, and since only the check is switched on, the instrument's PIN must not be
    // overwritten to make the two agree.
    rows.push_back({"PinMismatch",
                    [](InstrumentSimulator::Config &c) { c.pin = 1111; },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) { SetDockPin(*d.sim, true, false); },
                    {1},
                    {kPinMismatch, "SOLUTION: Instrument Access PIN must be set to match the dock."},
                    {"Access PIN Checked and PASSED", "Apply Template Task Started..."},
                    {},
                    {SV_GETSENSOR, SV_SENDUNIT},
                    0,
                    kPinMismatch,
                    {" * TEST FAILED * ", " * INVALID PIN * "},
                    [](DockedPage &d, const IdentifyCase &) {
                        EXPECT_TRUE(d.page->PinFault);
                        EXPECT_EQ(d.RequestCount("WAE"), 0);
                    }});
    // The PINs are equal here on purpose: the fault can come only from firmware 6.2, just below
    // the 6.3 that the feature needs.
    rows.push_back({"PinCheckBelowFirmware63",
                    [](InstrumentSimulator::Config &c) {
                        c.firmware = QStringLiteral("6.2");
                        c.pin = kDockPin;
                    },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) { SetDockPin(*d.sim, true, false); },
                    {1},
                    {kPinUnsupported, kPinSolution},
                    {"Access PIN Checked and PASSED"},
                    {},
                    {SV_GETSENSOR},
                    0,
                    kPinUnsupported,
                    {" * SW VERSION * ", " * PIN FAILURE* "},
                    {}});
    // The same PINs as in the mismatch row, but with the write on and the check off the difference
    // is no fault: 1111 is replaced by 4321.
    rows.push_back({"PinWritten",
                    [](InstrumentSimulator::Config &c) { c.pin = 1111; },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) { SetDockPin(*d.sim, false, true); },
                    {0, 1},
                    {"Access PIN on Solvane/Mrk set to match Dock", "UNIT Eeprom Updated", "Testing Completed"},
                    {"FAULT"},
                    {SV_SENDUNIT},
                    {},
                    0,
                    {},
                    {},
                    [](DockedPage &d, const IdentifyCase &) {
                        // The start of each request is gathered only for the failure message, to
                        // show what the page asked of the instrument when the PIN is not the
                        // expected one.
                        QStringList asked;
                        for (const QByteArray &r : d.instrument->requests())
                            asked << InstrumentSimulator::printableRequest(r).left(12);
                        EXPECT_EQ(UnitPin(d), kDockPin) << asked.join(' ').toStdString() << "\n"
                                                        << d.log.Text().toStdString();
                        // The PIN never reaches the page log.
                        EXPECT_FALSE(d.log.Text().contains(QString::number(kDockPin)));
                    }});
    // The instrument must keep 1111. Here the fault light ends up with the solution text as its
    // hint, whereas the check on old firmware leaves the fault text there.
    rows.push_back({"PinWriteBelowFirmware63",
                    [](InstrumentSimulator::Config &c) {
                        c.firmware = QStringLiteral("6.2");
                        c.pin = 1111;
                    },
                    [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) { SetDockPin(*d.sim, false, true); },
                    {1},
                    {"FAULT: Access PIN could NOT be set on the Solvane/Mrk!", kPinSolution},
                    {"Access PIN on Solvane/Mrk set to match Dock"},
                    {},
                    {SV_GETSENSOR},
                    0,
                    kPinSolution,
                    {"  * PIN WRITE *  ", "  *  FAILED   *  "},
                    [](DockedPage &d, const IdentifyCase &) { EXPECT_EQ(UnitPin(d), 1111); }});

    // Firmware this old reports no variant letter.
    const QString below = QStringLiteral("FAULT: Instrument Flash Below Min Requirement(4.2)!");
    // 4.2 is just below the 4.3 minimum, and the docking must stop before the sensor data is read.
    rows.push_back({"FirmwareBelow43",
                    [](InstrumentSimulator::Config &c) { c.firmware = QStringLiteral("4.2"); },
                    {},
                    {1},
                    {below, "SOLUTION: Instrument Flash Must Be Upgraded to V4.3 or Greater."},
                    {"Apply Template Task Started..."},
                    {},
                    {SV_GETSENSOR},
                    0,
                    below,
                    {},
                    {}});

    // Puts the page in the state an interrupted download leaves. Neither row that uses this sets a
    // serial, so the number here goes with the simulator's default configuration.
    const auto interrupted = [](DockedPage &d, TGlobalVars &, ScriptedDialogs &) {
        // This instrument left during its memory download.
        d.page->LastInstrSerial = 123456;
        d.page->MemoryDownloadActive = true;
    };
    // The docking goes to the memory steps with "TST" 2 alone, leaving out the sensor read, the
    // template and the unit write of an ordinary docking.
    rows.push_back({"ResumesAnInterruptedDownload",
                    {},
                    interrupted,
                    {2},
                    {"Memory Download Interrupted.  Restarting ..."},
                    {"Apply Template Task Started...", "Testing Completed"},
                    {SV_MEMORY, SV_FINALIZE},
                    {SV_GETSENSOR, SV_SENDUNIT},
                    0,
                    {},
                    {},
                    [](DockedPage &d, const IdentifyCase &) { EXPECT_TRUE(d.page->ResumeDownload); }});
    // The page is ready to resume, yet the PIN mismatch must win. Otherwise the memory of an
    // instrument that failed the access check would be downloaded; the zero count of "DED"
    // requests verifies that none was asked for.
    rows.push_back({"PinFailureIsNeverResumed",
                    [](InstrumentSimulator::Config &c) { c.pin = 1111; },
                    [interrupted](DockedPage &d, TGlobalVars &v, ScriptedDialogs &s) {
                        interrupted(d, v, s);
                        SetDockPin(*d.sim, true, false);
                    },
                    {1},
                    {kPinMismatch},
                    {"Memory Download Interrupted.  Restarting ...", "Apply Template Task Started..."},
                    {},
                    {SV_MEMORY, SV_GETSENSOR},
                    0,
                    kPinMismatch,
                    {},
                    [](DockedPage &d, const IdentifyCase &) {
                        EXPECT_FALSE(d.page->ResumeDownload);
                        EXPECT_EQ(d.RequestCount("DED"), 0);
                    }});

    // The two calls sit on either side of the limit: 9.20 has the alarm parameters, 9.19 does not.
    const auto generation = [](const char *name, const char *firmware, bool alarms) {
        // Two state names differ by one letter. SV_SendAlmParms is stepped through by both
        // generations and is listed here; SV_SentAlmParms, like SV_GetAlmParms, runs only with
        // alarm parameters and is added below to the steps that ran or to those that did not.
        IdentifyCase row{name,
                         [firmware](InstrumentSimulator::Config &c) { c.firmware = QString::fromLatin1(firmware); },
                         {},
                         {0, 1},
                         {"Testing Completed"},
                         {"FAULT"},
                         {SV_SENDUNIT, SV_SendAlmParms},
                         {},
                         0,
                         {},
                         {},
                         [alarms](DockedPage &d, const IdentifyCase &) {
                             // Read in both passes, written once.
                             EXPECT_EQ(d.RequestCount("RAE\x08"), alarms ? 2 : 0);
                             EXPECT_EQ(d.RequestCount("WAE\x08"), alarms ? 1 : 0);
                         }};
        (alarms ? row.stepped : row.notStepped) << SV_GetAlmParms << SV_SentAlmParms;
        return row;
    };
    rows.push_back(generation("NewGeneration920ReadsAndWritesAlarmParameters", "9.20", true));
    rows.push_back(generation("NewGeneration919HasNoAlarmParameters", "9.19", false));

    // The refusal comes before the flash version is even looked at, but the session is still
    // finalized. The closing false clears databaseJob, so the test does not wait for the results
    // job.
    rows.push_back({"SolmarkInFlashOnlyMode",
                    [](InstrumentSimulator::Config &c) {
                        c.typeCode = 10;
                        c.variant = 'A';
                    },
                    [](DockedPage &, TGlobalVars &v, ScriptedDialogs &) { v.Options.SoftwareType = ST_FLASH_ONLY; },
                    {1},
                    {QString(36, '*'), "** Solmarks cannot be flash upgraded!!!!"},
                    {"Checking Instrument FLASH Version", "Apply Template Task Started..."},
                    {SV_FINALIZE},
                    {SV_CHECK_SOLVANE_FLASH, SV_GETSENSOR},
                    0,
                    {},
                    {},
                    {},
                    false});
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IdentifyCase. Without it, a failing test would print the parameter as raw bytes.
void PrintTo(const IdentifyCase &c, std::ostream *os) { *os << c.name; }

class Identify : public DockingTable<IdentifyCase, Env> {};

TEST_P(Identify, DockingIdentifiesTheInstrument)
{
    const auto &[transport, row] = GetParam();
    ASSERT_TRUE(d.Start(transport));
    InstrumentSimulator::Config config;
    // Calling an empty std::function throws, so rows may leave this one, arrange and check out
    // only because each is tested first.
    if (row.instrument)
        row.instrument(config);
    d.NewInstrument(config);
    // This has to come before arrange, or it would undo the PIN settings of the row.
    SetDockPin(*d.sim, false, false); // the rows that need the PIN settings switch them on
    if (row.arrange)
        row.arrange(d, env.vars, env.dialogs);

    // Seating the instrument starts the docking, so everything a row prepares must be in place by
    // now.
    d.seat->seat();
    // The disconnected state alone proves nothing, because the page may be in it before the
    // docking begins. A test mode must have been sent and the step logged, and no step may be due
    // or running, so that the expectations below do not race with the page. After 60 s the wait
    // gives up and the log is printed.
    ASSERT_TRUE(waitUntil([&] {
        return !d.TestModes().isEmpty() && d.page->SessionState == SV_DISCONNECTED && d.log.Stepped(SV_DISCONNECTED) &&
               d.page->CanShutDown && d.NoStepDue() && !d.page->StepRunning &&
               (!row.databaseJob || d.log.Has("Database Update Task Ended"));
    }, 60000)) << d.log.Text().toStdString();

    EXPECT_EQ(d.TestModes(), row.testModes);
    EXPECT_EQ(env.dialogs.inputPrompts().size(), row.prompts);
    for (const QString &prompt : env.dialogs.inputPrompts())
        EXPECT_EQ(prompt, "Please enter the Serial Number from the back of the instrument in Dock 12345");
    ExpectLog(d, row.logLines, row.absentLines, row.stepped);
    for (TSvSessionState s : row.notStepped)
        EXPECT_FALSE(d.log.Stepped(s)) << TfraDockInfo::SessionStateName(s).toStdString();
    if (!row.faultHint.isEmpty()) {
        EXPECT_EQ(d.page->ledSVFaulted->toolTip(), row.faultHint);
        EXPECT_TRUE(d.LightOn(TSessionLight::Faulted));
    }
    // " * TEST FAILED * " has 17 characters, so the cut drops its last space before the
    // comparison.
    if (row.lcd[0]) {
        // The dock shows 16 characters a line.
        EXPECT_EQ(d.sim->LcdLines[0], QByteArray(row.lcd[0]).left(16));
        EXPECT_EQ(d.sim->LcdLines[1], QByteArray(row.lcd[1]).left(16));
    }
    // This and the protocol check apply to each row, whether its docking completes or ends in a
    // fault.
    EXPECT_TRUE(d.LightsAgree());
    EXPECT_TRUE(d.instrument->protocolErrors().isEmpty()) << d.instrument->protocolErrors().join('\n').toStdString();
    if (row.check)
        row.check(d, row);
}

// Each row runs once per transport, so a new row adds three tests.
INSTANTIATE_TEST_SUITE_P(Transports, Identify,
                         ::testing::Combine(::testing::Values(kUsb, kWiznet, kDigi), ::testing::ValuesIn(Cases())),
                         TransportRowName<IdentifyCase>);

// While the serial prompt waits for the user, the dock hears "ENQ" every 15 s of the test clock,
// and no more once the answer is given.
TEST(IdentifyPrompt, DockKeptAliveWhileThePromptWaits)
{
    Env env;
    // Shortens the test clock's intervals, so that the 15 s between keep-alives does not have to
    // pass in real time.
    ScopedClockScale scale{0.01};
    DockedPage d;
    ASSERT_TRUE(d.Start(kWiznet));
    InstrumentSimulator::Config config;
    config.serial = 999999;
    d.NewInstrument(config);
    int enqWhileWaiting = 0;
    // A responder takes the place of a prepared answer because the reply must be held back until
    // the keep-alives have been counted.
    Dialogs::setInputResponder([&](const QString &, const QString &, const QString &) -> std::optional<QString> {
        // "ENQ" commands sent before the prompt opened are left out of the count by subtracting
        // this.
        const int before = d.CommandCount("ENQ");
        // Three keep-alives of 15 s each, on the test clock. The answer is asked for inside the
        // page's work: it waits as the real box does, giving the main loop its turn; a loop of its
        // own on the work's stack could be left mid-dispatch when a handler it runs suspends the work.
        QElapsedTimer waited;
        waited.start();
        // The limit runs on real time, not the test clock. If the keep-alives never come, the loop
        // ends after 60 s, the answer is still given and the count below fails, instead of the
        // test hanging.
        while (d.CommandCount("ENQ") < before + 3 && waited.elapsed() < 60000)
            Fibers::waitForEvents();
        enqWhileWaiting = d.CommandCount("ENQ") - before;
        return QStringLiteral("123456789");
    });
    d.seat->seat();
    ASSERT_TRUE(d.WaitDockingEnded()) << d.log.Text().toStdString();
    EXPECT_GE(enqWhileWaiting, 3);
    // The timer must have been stopped by the end of the docking, or the dock would go on hearing
    // "ENQ" with no prompt open.
    EXPECT_FALSE(d.page->tmr_ENQ->isActive());
    // Shows that the entry was still accepted after the long wait, so keeping the dock alive did
    // not disturb the prompt's result.
    EXPECT_TRUE(d.log.Has("CORRECTED: User Entered Valid Instrument Serial Number (123456789) in Dock 12345."));
}

} // namespace
