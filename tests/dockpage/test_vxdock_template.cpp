// Settings templates on a dock page against the real test cluster: the template value rule, the
// gates, the lookups and the all-or-nothing application to copies of the instrument's images.
#include "../links/SolvaneTestFixture.h"
#include "Clock.h"
#include "Dialogs.h"
#include "GasCodes.h"
#include "Global.h"
#include "InstrumentSimulator.h"
#include "InstrumentTab.h"
#include "SolvaneImage.h"
#include "TemplateRules.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace {

// ---- The rule alone ----

TEST(TemplateRule, ValueDefaultKeepAndRangeCases)
{
    using O = TTemplateOutcome;
    // Each row runs against a current value of 15, so an expected value of 15 with Unchanged,
    // NoDefaultRow or Refused means the instrument's value survived. The row with template value
    // 15 still reports FromTemplate: an equal value counts as applied, not as unchanged. The range
    // is checked for defaults too, as 300 from a default is refused for the STEL time.
    const struct {
        int templateValue;
        std::optional<int> def;
        TSettingRange range;
        O outcome;
        int value;
    } cases[] = {
        {TemplateKeep, 7, WordSettingRange, O::Unchanged, 15},
        {TemplateDefault, std::nullopt, WordSettingRange, O::NoDefaultRow, 15},
        {TemplateDefault, 20, WordSettingRange, O::FromDefault, 20},
        {TemplateDefault, 300, StelTimeRange, O::Refused, 15},
        {15, std::nullopt, WordSettingRange, O::FromTemplate, 15},
        {300, std::nullopt, StelTimeRange, O::Refused, 15},
        {4, std::nullopt, StelTimeRange, O::Refused, 15},
        {30, std::nullopt, StelTimeRange, O::FromTemplate, 30},
        {-5, std::nullopt, WordSettingRange, O::Refused, 15},
        {65535, std::nullopt, WordSettingRange, O::FromTemplate, 65535},
        {65536, std::nullopt, WordSettingRange, O::Refused, 15},
        {256, std::nullopt, ByteSettingRange, O::Refused, 15},
    };
    // The trace prints the template value alone, so rows that share one, such as the three with
    // TemplateDefault, are told apart by their expected outcome in the failure text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateValue);
        const TTemplateResult r = ResolveTemplateValue(c.templateValue, 15, c.def, c.range);
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.Value, c.value);
    }
    // The bounds in the message are those behind the rows above: 4 and 300 lie outside 5 to 30,
    // while 30 itself is accepted, so the upper limit is inclusive.
    EXPECT_EQ(TemplateRefusedLine("STEL Calculation Time", 300, StelTimeRange),
              QString("STEL Calculation Time NOT changed: 300 is outside 5 to 30"));
}

// An option is a switch, so a template value other than 0, 1 or the two markers changes nothing
// and gives no refusal, unlike an out-of-range number under the value rule.
TEST(TemplateRule, OptionsCountOnlyZeroAndOne)
{
    using O = TTemplateOutcome;
    // The default of 5 is reported as FromDefault although it is neither 0 nor 1, and the value
    // stays what the instrument had. Here that is 1 because the option was on; the NeverOff
    // default in the page table below shows the same with an option that was off, where the result
    // is 0.
    const struct {
        int templateValue;
        bool current;
        std::optional<int> def;
        O outcome;
        int value;
    } cases[] = {
        {1, true, std::nullopt, O::FromTemplate, 1}, {0, true, std::nullopt, O::FromTemplate, 0},
        {2, false, std::nullopt, O::Unchanged, 0},   {TemplateKeep, true, 0, O::Unchanged, 1},
        {TemplateDefault, false, 1, O::FromDefault, 1}, {TemplateDefault, true, 5, O::FromDefault, 1},
        {TemplateDefault, true, std::nullopt, O::NoDefaultRow, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateValue);
        const TTemplateResult r = ResolveTemplateOption(c.templateValue, c.current, c.def);
        EXPECT_EQ(r.Outcome, c.outcome);
        EXPECT_EQ(r.Value, c.value);
    }
}

// ---- On a page against the cluster ----

constexpr int kTemplateId = 5;
// The name appears in the frame lines of the log, and adjusterLines() searches for exactly those
// lines, so the text here and the literal "Plant A" in the expected lists must stay equal.
const QString kName = QStringLiteral("Plant A");

// Carries the job's values other than the instrument, both in and out. A test that reuses one
// object for several runs feeds the earlier result in as the next start values; a fresh object
// starts again with the four flags on and the id at -1.
struct Outputs {
    QString name;
    int id = -1;
    bool download = true, clearDL = true, clearEL = true, force = true;
    TTemplateEventOptions events;
};

// The template step on a job whose outputs start at o's values (none of them a start value, so a
// reset shows); the job's instrument and outputs come back in i and o.
void applyTemplate(TfraDockInfo &page, std::uint32_t serial, TTemplateInstrument &i, Outputs &o)
{
    // The job holds its own copy of the instrument, so the step works on that copy. What it does
    // to the page itself is visible in the log memo and in the template name field.
    TfraDockInfo::TApplyTemplateJob job;
    job.SerialNumber = serial;
    job.Instrument = i;
    job.TemplateName = o.name;
    job.TemplateId = o.id;
    job.DownloadData = o.download;
    job.EventOptions = o.events;
    job.ClearDatalogger = o.clearDL;
    job.ClearEventlogger = o.clearEL;
    job.ForceCalibration = o.force;
    page.ApplyTemplate(job);
    i = job.Instrument;
    // This is positional initialisation in the member order of Outputs: name, id, download,
    // clearDL, clearEL, force, events. The four flags in the middle are all bool, so a changed
    // order there would still compile and quietly swap results.
    o = {job.TemplateName, job.TemplateId, job.DownloadData, job.ClearDatalogger, job.ClearEventlogger,
         job.ForceCalibration, job.EventOptions};
}

// Gives each test a page, a database with template 5 as the default of instrument type 9, and a CO
// instrument in `base` built from the simulator's images. A test adjusts `base` and the template's
// columns, calls run(), and compares the returned copy with `base`, the outputs and the log.
class TemplateOnPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        useDb = std::make_unique<ScopedPageDatabase>(*db);
        // The expected lines contain a decimal point, as in "3.5 ppm". The C locale writes it that
        // way, whereas the machine's own locale might use a comma.
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        page = std::make_unique<TfraDockInfo>();
        // A borrowed pointer to a widget of the page; it dangles once TearDown has destroyed the
        // page.
        edtTemplate = page->InstrumentTab->edtTemplate;

        // The starting numbers in the expected lines come from this simulator's default images: a
        // CO warning level of 35 reads as 3.5 ppm, a TWA level of 250 as 25.0 ppm, and the STEL
        // time is 15 minutes.
        sim = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Config{});
        base.UnitEE = sim->unitEE;
        SolvaneEE::setBit(base.UnitEE, SolvaneEE::Unit::Status, 1, 0, true); // a datalogger
        base.SensorEE = sim->sensorEE;
        base.AlarmParms = sim->alarmParms;
        base.IsNewGeneration = true;
        base.FlashVariant = 'A';
        base.InstrType = 9;
        base.SensorCode = gcCO;
        // Calibrated yesterday, so a reminder of 30 days is not exceeded and no calibration is
        // forced. Tests of the due checks move this date back to 31 days.
        base.FullCalDate = Clock::now().addDays(-1);
        // Deliberately different from the reminder byte in the unit image, which is 30. After a
        // successful run the field holds 30, so a leftover 77 shows that the step did not take the
        // value over.
        base.CalDueReminder = 77;
        // Sets just the id and the name; the remaining columns start at whatever the schema gives
        // them. The first page test relies on those start values meaning "keep".
        exec("INSERT INTO Templates (TemplateID, TemplateName) VALUES (?, ?)", {kTemplateId, kName});
        exec("INSERT INTO InstrDetails (Instrument_Type, InstrNumber, DefaultTemplate) VALUES ('SV', 9, ?)",
             {kTemplateId});
    }

    // Googletest calls this even when SetUp failed part way, so the pointers may still be null
    // here; resetting a null unique_ptr does nothing.
    void TearDown() override
    {
        // The page goes first, while the global variables and the database it was given are still
        // in place. The database object itself is left to the fixture's destructor, after useDb,
        // which was built from a reference to it, has been released.
        page.reset();
        GlobalVars = nullptr;
        useDb.reset();
    }

    // An ASSERT in a helper leaves the helper but not the calling test. After a failed statement
    // the test goes on, and later failures may be only its consequences, so read the first one.
    void exec(const char *sql, const QVariantList &values = {})
    {
        ASSERT_TRUE(db->exec(TestDatabase::Main, QString::fromLatin1(sql), values))
            << sql << ": " << db->lastError().toStdString();
    }
    // Sets one column of a template row. A column name cannot be bound as a parameter, so it is
    // put into the text, while value and id are bound. It is lowered because a quoted name is
    // matched exactly, whereas the unquoted names in the other statements are folded to lower
    // case.
    void setColumn(const QString &column, const QVariant &value, int id = kTemplateId)
    {
        const QString sql = QStringLiteral("UPDATE Templates SET \"%1\" = ? WHERE TemplateID = ?").arg(column.toLower());
        ASSERT_TRUE(db->exec(TestDatabase::Main, sql, {value, id})) << db->lastError().toStdString();
    }
    // Creates the defaults row of sensor 1, the one read for the CO instrument, and fills it from
    // SQL assignment text. The loops that call this empty the table first, so that each case
    // starts without the row of the case before.
    void defaults(const QString &assignments)
    {
        exec("INSERT INTO SolvaneDefaults (Sensor_ID) VALUES (1)");
        ASSERT_TRUE(db->exec(TestDatabase::Main,
                             "UPDATE SolvaneDefaults SET " + assignments + " WHERE Sensor_ID = 1"))
            << db->lastError().toStdString();
    }

    // Runs the template step on copies of `base` from a clean log.
    TTemplateInstrument run(Outputs &o, std::uint32_t serial = 12345)
    {
        // Without this, log() would also return the lines of earlier runs in the same test, and
        // the checks on the whole list or on its last line would no longer describe this run.
        page->memInProcess->clear();
        TTemplateInstrument i = base;
        applyTemplate(*page, serial, i, o);
        return i;
    }
    // Skipping empty parts matters for a cleared memo: splitting an empty text would otherwise
    // give a list with one empty string, and the tests that expect no log at all would fail.
    QStringList log() const { return page->memInProcess->toPlainText().split('\n', Qt::SkipEmptyParts); }
    // The lines between "Applying Template [...]..." and "Template [...] Applied...".
    QStringList adjusterLines() const
    {
        // With the log "Looking...", "Applying...", one change line, "Applied...", `from` is 1 and
        // `to` is 3, so mid(2, 1) returns the change line alone. The search uses kName, so a run
        // under another template name counts as not applied here.
        QStringList lines = log();
        const qsizetype from = lines.indexOf(QStringLiteral("Applying Template [%1]...").arg(kName));
        const qsizetype to = lines.indexOf(QStringLiteral("Template [%1] Applied...").arg(kName));
        // A missing frame line yields a marker entry with the entire log in it. It cannot be
        // mistaken for an empty list of changes, and the failure text shows what was logged
        // instead.
        if (from < 0 || to < 0)
            return {QStringLiteral("<not applied> ") + lines.join(" | ")};
        return lines.mid(from + 1, to - from - 1);
    }

    // Members are destroyed in reverse order, so the database outlives useDb and the page even
    // apart from the explicit resets in TearDown.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedPageDatabase> useDb;
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    std::unique_ptr<TfraDockInfo> page;
    QLineEdit *edtTemplate = nullptr;
    std::unique_ptr<InstrumentSimulator> sim;
    // The reference state. run() copies it and leaves it alone, but changes a test makes to it
    // inside a loop stay for the following cases.
    TTemplateInstrument base;
};

// The conversion to an unsigned byte keeps -1 free for "past the end": a stored 0xFF reads as 255
// and not as -1, so it differs from a missing byte.
int byteAt(const QByteArray &b, int i) { return i < b.size() ? quint8(b[i]) : -1; }

// The bytes where two images differ, as (area, offset).
std::set<std::pair<char, int>> changedBytes(const TTemplateInstrument &a, const TTemplateInstrument &b)
{
    // Compares the three images up to the longer of each pair, so a grown or shortened image shows
    // as changed bytes as well. Fields outside the images, such as CalDueReminder, are not covered
    // and need their own check.
    std::set<std::pair<char, int>> changed;
    const auto scan = [&](char area, const QByteArray &x, const QByteArray &y) {
        for (int i = 0; i < std::max(x.size(), y.size()); ++i)
            if (byteAt(x, i) != byteAt(y, i))
                changed.insert({area, i});
    };
    scan('U', a.UnitEE, b.UnitEE);
    scan('S', a.SensorEE, b.SensorEE);
    scan('A', a.AlarmParms, b.AlarmParms);
    return changed;
}

TEST_F(TemplateOnPage, EveryColumnKeptGivesOnlyTheFrameLinesAndNoChange)
{
    Outputs o;
    const TTemplateInstrument after = run(o);
    EXPECT_EQ(log(), QStringList({"Looking for Template...", "Applying Template [Plant A]...",
                                  "Template [Plant A] Applied..."}));
    EXPECT_TRUE(changedBytes(base, after).empty());
    EXPECT_EQ(o.name, kName);
    EXPECT_EQ(o.id, kTemplateId);
    // All four flags went in as true, so false here proves that the step resets them when the
    // template does not ask for them.
    EXPECT_FALSE(o.download || o.clearDL || o.clearEL || o.force);
    EXPECT_EQ(edtTemplate->text(), kName);
    EXPECT_EQ(edtTemplate->toolTip(), kName);
    EXPECT_EQ(after.CalDueReminder, 30); // -999 keeps the instrument's reminder byte, which it then holds
}

// Kind x template value: the image bytes and the exact log lines of one column.
TEST_F(TemplateOnPage, KindByValueTable)
{
    using namespace SolvaneEE;
    // One row sets one column and names the field it must reach: the area letter picks the image
    // (U unit, S sensor, A alarm parameters), then come offset and width. Template values are in
    // the unit the image stores, so 50 for the warning level is logged as 5.0 ppm.
    struct Case {
        const char *column;
        int value;
        bool withDefaults;
        char area;
        int offset;
        int width;      // 0: an option bit (offset is the byte, expect is the bit mask's state)
        int expect;     // the field afterwards
        QStringList lines;
    };
    // The defaults are chosen to differ from the instrument where the change should show, for
    // example 40 against a warning level of 35. The exceptions are the bump interval and the alarm
    // tone, where the image already holds 30 and 0 and the log line alone proves that the default
    // was used.
    const QString d = "WarningAlarm = 40, DangerAlarm = 190, StelTime = 10, BumpInterval = 30, alarmtone = 0, "
                      "PeakReadings = false, NeverOff = 5, Sampling_Interval = 90";
    // Points that are easy to miss: a value equal to the present one is still logged, as in "from
    // 25.0 ppm to 25.0 ppm"; a level of 0 is worded as Disabled; the cal gas default succeeds
    // without a SolvaneDefaults row because it comes from AutoCalGasRanges; the intervals are in
    // seconds, so 90 is shown as 1:30.
    const Case cases[] = {
        {"cowarningalarm", TemplateKeep, true, 'S', Sensor::WarningLevel, 2, 35, {}},
        {"cowarningalarm", TemplateDefault, true, 'S', Sensor::WarningLevel, 2, 40,
         {"CO WARNING Alarm changed to 4.0 ppm (Default)"}},
        {"cowarningalarm", TemplateDefault, false, 'S', Sensor::WarningLevel, 2, 35,
         {"Default Setting for CO Warning Alarm FAILED!!!"}},
        {"cowarningalarm", 50, false, 'S', Sensor::WarningLevel, 2, 50,
         {"CO WARNING Alarm changed from 3.5 ppm to 5.0 ppm"}},
        {"cowarningalarm", -5, false, 'S', Sensor::WarningLevel, 2, 35,
         {"CO WARNING Alarm NOT changed: -5 is outside 0 to 65535"}},
        {"coceilingalarm", TemplateDefault, true, 'S', Sensor::DangerLevel, 2, 190,
         {"CO DANGER Alarm changed to 19.0 ppm (Default)"}},
        {"costelalarm", 0, false, 'S', Sensor::StelLevel, 2, 0, {"CO STEL Alarm changed from 100.0 ppm to Disabled"}},
        {"cotwaalarm", 250, false, 'S', Sensor::TwaLevel, 2, 250, {"CO TWA Alarm changed from 25.0 ppm to 25.0 ppm"}},
        {"cocalgasvalue", 500, false, 'S', Sensor::CalGasConcentration, 2, 500,
         {"CO Cal Gas Concentration changed from 10.0 ppm to 50.0 ppm"}},
        {"cocalgasvalue", TemplateDefault, false, 'S', Sensor::CalGasConcentration, 2, 1000,
         {"CO Cal Gas Concentration changed to 100.0 ppm (Default)"}},
        {"StelTime", 20, false, 'U', Unit::StelMinutes, 1, 20, {"STEL Calculation Time changed to 20 min(s)"}},
        {"StelTime", 300, false, 'U', Unit::StelMinutes, 1, 15,
         {"STEL Calculation Time NOT changed: 300 is outside 5 to 30"}},
        {"StelTime", TemplateDefault, true, 'U', Unit::StelMinutes, 1, 10,
         {"STEL Calculation Time changed to Default of 10 min(s)"}},
        {"StelTime", TemplateDefault, false, 'U', Unit::StelMinutes, 1, 15,
         {"Default Setting for CO STEL Time FAILED!!!"}},
        {"SamplingInterval", 60, false, 'U', Unit::DataloggerInterval, 2, 60, {"Datalogger Interval changed to  1:00"}},
        {"SamplingInterval", TemplateDefault, true, 'U', Unit::DataloggerInterval, 2, 90,
         {"Datalogger Interval changed to Default of  1:30"}},
        {"SecurityBeepInterval", 0, false, 'U', Unit::SecurityBeepInterval, 2, 0,
         {"Security Beep Interval changed to Disabled"}},
        {"BumpInterval", TemplateDefault, true, 'U', Unit::BumpInterval, 1, 30,
         {"Bump Test Reminder Interval changed to Default of 30 day(s)"}},
        {"BumpInterval", 256, false, 'U', Unit::BumpInterval, 1, 30,
         {"Bump Test Reminder Interval NOT changed: 256 is outside 0 to 255"}},
        {"AlarmTone", 1, false, 'U', Unit::AlarmTone, 1, 1, {"Alarm Tone changed to TRILL"}},
        {"AlarmTone", TemplateDefault, true, 'U', Unit::AlarmTone, 1, 0, {"Alarm Tone changed to Default of TWO TONE"}},
        {"AlarmTone", TemplateDefault, false, 'U', Unit::AlarmTone, 1, 0,
         {"Default Setting for Alarm Tone Interval FAILED!!!"}},
        // Options: peak readings is bit 5 of the option word (on in the instrument).
        {"PeakReadingsEnabled", 1, false, 'U', Unit::Options, 0, 1, {"Peak Readings to ENABLED"}},
        {"PeakReadingsEnabled", 0, false, 'U', Unit::Options, 0, 0, {"Peak Readings to DISABLED"}},
        {"PeakReadingsEnabled", 2, false, 'U', Unit::Options, 0, 1, {}},
        {"PeakReadingsEnabled", TemplateDefault, true, 'U', Unit::Options, 0, 0,
         {"Peak Readings set to Default of DISABLED"}},
        {"PeakReadingsEnabled", TemplateDefault, false, 'U', Unit::Options, 0, 1,
         {"Default Setting for CO Peak Readings FAILED!!!"}},
        // Never turn off is bit 1 of the status byte (off); an integer default of 5 leaves it.
        {"NeverOff", TemplateDefault, true, 'U', Unit::Status, 0, 0, {"Never Turn Off Mode set to Default of DISABLED"}},
        {"NeverOff", 1, false, 'U', Unit::Status, 0, 1, {"Never Turn Off Mode to ENABLED"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + std::to_string(c.value) + (c.withDefaults ? " (defaults)" : ""));
        // Both tables are emptied for each case, so a case without defaults really finds no row
        // and must give the FAILED line.
        exec("DELETE FROM SolvaneDefaults");
        exec("DELETE FROM AutoCalGasRanges");
        // The source of the cal gas default: 1000 is stored in the sensor image and logged as
        // 100.0 ppm.
        exec("INSERT INTO AutoCalGasRanges (InstrumentType, codefaultautospancal) VALUES ('SV', 1000)");
        if (c.withDefaults)
            defaults(d);
        // Puts the columns used by the table back to "keep", so a case sees just its own value. A
        // case for a further column needs that column added to this list, or its value would leak
        // into the cases after it.
        exec("UPDATE Templates SET cowarningalarm = -999, coceilingalarm = -999, costelalarm = -999, "
             "cotwaalarm = -999, cocalgasvalue = -999, StelTime = -999, SamplingInterval = -999, "
             "SecurityBeepInterval = -999, BumpInterval = -999, AlarmTone = -999, PeakReadingsEnabled = -999, "
             "NeverOff = -999");
        setColumn(c.column, c.value);
        Outputs o;
        const TTemplateInstrument after = run(o);
        EXPECT_EQ(adjusterLines(), c.lines);
        const QByteArray &image = c.area == 'U' ? after.UnitEE : c.area == 'S' ? after.SensorEE : after.AlarmParms;
        std::set<std::pair<char, int>> expectChanged;
        if (c.width == 0) {
            // Options are checked as single bits: bit 5 of the two-byte option word or bit 1 of
            // the one-byte status. An option row for another bit would need this choice extended.
            const int bit = c.offset == Unit::Options ? 5 : 1;
            EXPECT_EQ(SolvaneEE::bit(image, c.offset, c.offset == Unit::Options ? 2 : 1, bit), c.expect != 0);
        } else {
            EXPECT_EQ(c.width == 2 ? u16(image, c.offset) : u8(image, c.offset), c.expect);
        }
        // Nothing but the field itself changed.
        for (const auto &[area, offset] : changedBytes(base, after)) {
            EXPECT_EQ(area, c.area);
            EXPECT_GE(offset, c.offset);
            EXPECT_LT(offset, c.offset + std::max(c.width, 2));
        }
    }
}

// A NULL in a template or default column keeps the instrument's value, as -999 does: read as 0 it
// would switch an alarm off in the instrument, zero its reminder or force a calibration.
TEST_F(TemplateOnPage, NullColumnsKeepTheInstrumentsValues)
{
    using namespace SolvaneEE;
    // Firmware 920 opens the custom alarm gate, as the gate test below shows, and the level of 60
    // gives it something to lose. A NULL in cusalmlatchenable that was read as 0 would disable the
    // alarm and turn the 60 into 0.
    setU16(base.UnitEE, Unit::FirmwareNumber, 920);
    setU16(base.AlarmParms, AlarmParm::CustomLevel, 60);
    defaults("WarningAlarm = NULL"); // the sensor's defaults row holds NULL in every column
    // The row exists but its CO default is not set. This is why the cal gas case with
    // TemplateDefault below finds a row, changes nothing and logs nothing.
    exec("INSERT INTO AutoCalGasRanges (InstrumentType) VALUES ('SV')");
    // Switches the Calibrate Days check on, so that the NULL in CalibrateDays is really looked at.
    // Read as 0 days it would be exceeded by yesterday's calibration and force a new one.
    setColumn("CalibrateDaysEnabled", true);
    // Two kinds of NULL are mixed here. A NULL in the template column itself is silent, like
    // "keep". TemplateDefault with a NULL in the defaults row reports the default as FAILED,
    // except for the cal gas value, which stays silent.
    const struct {
        const char *column;
        std::optional<int> value; // none: NULL
        QStringList lines;
    } cases[] = {
        {"cowarningalarm", std::nullopt, {}},
        {"coceilingalarm", TemplateDefault, {"Default Setting for CO Danger Alarm FAILED!!!"}},
        {"costelalarm", std::nullopt, {}},
        {"cocalgasvalue", std::nullopt, {}},
        {"cocalgasvalue", TemplateDefault, {}},
        {"StelTime", TemplateDefault, {"Default Setting for CO STEL Time FAILED!!!"}},
        {"PeakReadingsEnabled", std::nullopt, {}},
        {"PeakReadingsEnabled", TemplateDefault, {"Default Setting for CO Peak Readings FAILED!!!"}},
        {"VibratingAlarm", TemplateDefault, {"Default Setting for CO Vibrating Alarm FAILED!!!"}},
        {"InstrCalDueReminder", std::nullopt, {}},
        {"CalibrateDays", std::nullopt, {}},
        {"cusalmlatchenable", std::nullopt, {}},
        {"almlatchreset", std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + (c.value ? std::to_string(*c.value) : "NULL"));
        // The null QVariant carries the int type, so the statement binds an SQL NULL for an
        // integer column and not a zero.
        setColumn(c.column, c.value ? QVariant(*c.value) : QVariant(QMetaType::fromType<int>()));
        Outputs o;
        const TTemplateInstrument after = run(o);
        EXPECT_EQ(adjusterLines(), c.lines);
        EXPECT_TRUE(changedBytes(base, after).empty());
        EXPECT_EQ(u16(after.SensorEE, Sensor::WarningLevel), 35);
        EXPECT_FALSE(o.force);
        // Back to "keep" before the next case, so that its result comes from its own column alone.
        setColumn(c.column, TemplateKeep);
    }
}

TEST_F(TemplateOnPage, GatesOfFirmwareVariantAndType)
{
    using namespace SolvaneEE;
    // The template asks for all of these at once and stays the same throughout the loop. A line
    // that is missing in a case is therefore stopped by firmware, variant or type, not by the
    // template.
    setColumn("CalLock", 1);
    setColumn("BumpInterval", 20);
    setColumn("dleventsonly", true);
    setColumn("cusalmlatchenable", 0);
    setColumn("AlarmTone", 1);
    setColumn("SamplingInterval", 60);
    setColumn("gasindicator", 1);
    // The firmware rows come in pairs around each limit: the lockout starts at 56, the bump
    // interval at 60, events-only at 910 and the custom alarm at 920. Variant 'S' loses the alarm
    // tone and the custom alarm. Type 10 loses those and the sampling interval too, but gains the
    // gas indicator.
    struct Case {
        int firmware;
        char variant;
        int type;
        bool calLock, bump, eventsOnly, customLatch, tone, sampling, indicator;
    } cases[] = {
        {55, 'A', 9, false, false, false, false, true, true, false},
        {56, 'A', 9, true, false, false, false, true, true, false},
        {59, 'A', 9, true, false, false, false, true, true, false},
        {60, 'A', 9, true, true, false, false, true, true, false},
        {909, 'A', 9, true, true, false, false, true, true, false},
        {910, 'A', 9, true, true, true, false, true, true, false},
        {919, 'A', 9, true, true, true, false, true, true, false},
        {920, 'A', 9, true, true, true, true, true, true, false},
        {921, 'S', 9, true, true, true, false, false, true, false},
        {921, 'A', 10, true, true, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.firmware) + c.variant + " type " + std::to_string(c.type));
        setU16(base.UnitEE, Unit::FirmwareNumber, std::uint16_t(c.firmware));
        setU16(base.AlarmParms, AlarmParm::CustomLevel, 60);
        base.FlashVariant = c.variant;
        base.InstrType = std::uint8_t(c.type);
        // Type 10 needs its own details row, or the lookup would find no template for it. It
        // points to template 5 again, so the columns set above apply to this case as well.
        if (c.type == 10)
            exec("INSERT INTO InstrDetails (Instrument_Type, InstrNumber, DefaultTemplate) VALUES ('SM', 10, 5)");
        Outputs o;
        const TTemplateInstrument after = run(o);
        const QStringList lines = adjusterLines();
        EXPECT_EQ(lines.contains("Cal Due Lockout to ENABLED"), c.calLock) << lines.join(" | ").toStdString();
        // Compares the whole status byte: the lockout bit lies in it, and no other column set in
        // this test may alter it.
        EXPECT_EQ(after.UnitEE[Unit::Status] != base.UnitEE[Unit::Status], c.calLock);
        EXPECT_EQ(lines.contains("Bump Test Reminder Interval changed to 20 day(s)"), c.bump);
        EXPECT_EQ(o.events.EventsOnly, c.eventsOnly);
        EXPECT_EQ(lines.contains("Custom Alarm Set to DISABLED"), c.customLatch);
        // Disabling the custom alarm means writing a level of 0. Where the gate is closed, the 60
        // set above must survive.
        EXPECT_EQ(u16(after.AlarmParms, AlarmParm::CustomLevel), c.customLatch ? 0 : 60);
        EXPECT_EQ(lines.contains("Alarm Tone changed to TRILL"), c.tone);
        EXPECT_EQ(lines.contains("Datalogger Interval changed to  1:00"), c.sampling);
        EXPECT_EQ(lines.contains("Gas Indicator Mode to ENABLED"), c.indicator);
    }
}

TEST_F(TemplateOnPage, EventOptionsFollowTheDownloadFlag)
{
    // DownloadData is still off here, and that is the state in which the event options are taken
    // from the template.
    setColumn("dleventsonly", true);
    setColumn("dlseswithevts", true);
    setColumn("dangtimeemail", true);
    setColumn("dangtimeemaildur", 45);
    setColumn("stelevtemail", true);
    setColumn("twaevtemail", true);
    setColumn("cusalmemail", true);
    setColumn("ClearDatalogger", true);
    Outputs o;
    run(o);
    EXPECT_TRUE(o.events.EventsOnly && o.events.SessionsWithEvents && o.events.DangerTimeEmail &&
                o.events.StelEventEmail && o.events.TwaEventEmail && o.events.CustomAlarmEmail);
    EXPECT_EQ(o.events.DangerTimeEmailDuration, 45);
    EXPECT_TRUE(o.clearDL);
    EXPECT_FALSE(o.clearEL);

    // The event columns keep their true values, so the false options below are due to the download
    // flag alone: a full download leaves the narrower event choices off.
    setColumn("DownloadData", true);
    Outputs d;
    run(d);
    EXPECT_TRUE(d.download);
    EXPECT_FALSE(d.events.EventsOnly || d.events.SessionsWithEvents || d.events.DangerTimeEmail);
}

TEST_F(TemplateOnPage, OxygenTouchesOnlyDangerAndWarning)
{
    base.SensorCode = gcO2;
    // Levels for oxygen are in tenths of a percent: 230 is logged as 23.0 % and 195 as 19.5 %.
    SolvaneEE::setU16(base.SensorEE, SolvaneEE::Sensor::WarningLevel, 230);
    SolvaneEE::setU16(base.SensorEE, SolvaneEE::Sensor::DangerLevel, 195);
    // These columns hold a value that would show if it were used. The oxygen warning column is
    // among them, because the warning level for oxygen is taken from O2CeilingAlarm and the danger
    // level from O2LowAlarm.
    for (const char *c : {"o2warningalarm", "o2stelalarm", "o2twaalarm", "o2calgasvalue", "cowarningalarm"})
        setColumn(c, 5);
    setColumn("O2LowAlarm", 190);
    setColumn("O2CeilingAlarm", 235);
    Outputs o;
    const TTemplateInstrument after = run(o);
    EXPECT_EQ(adjusterLines(), QStringList({"O2 DANGER Alarm changed from 19.5 % to 19.0 %",
                                            "O2 WARNING Alarm changed from 23.0 % to 23.5 %"}));
    // One byte per field is enough here: 230 to 235 and 195 to 190 both stay below 256, so just
    // the low byte at the field's own offset changes.
    EXPECT_EQ(changedBytes(base, after),
              (std::set<std::pair<char, int>>{{'S', SolvaneEE::Sensor::WarningLevel}, {'S', SolvaneEE::Sensor::DangerLevel}}));
}

TEST_F(TemplateOnPage, LookupOrderDetailsThenInstrumentRowThenQcTemplate)
{
    // Three templates, one for each source of the lookup, so the id in the outputs tells which
    // source won.
    exec("INSERT INTO Templates (TemplateID, TemplateName) VALUES (6, 'Own row'), (7, 'QC run')");
    Outputs o;
    run(o);
    EXPECT_EQ(o.id, kTemplateId);
    EXPECT_EQ(o.name, kName);

    // The instrument's own row overrides the default of its type, by its serial text and type code.
    exec("INSERT INTO Instrument_information (Instrument_type, Serial_Number, TemplateID, TemplateName) "
         "VALUES ('SV', '12345', 6, 'Own row'), ('SM', '12345', 7, 'QC run')");
    // Two rows share the serial text 12345 but differ in type. Getting 6 and not 7 shows that the
    // type code takes part in the match.
    run(o);
    EXPECT_EQ(o.id, 6);
    EXPECT_EQ(o.name, QString("Own row"));
    EXPECT_TRUE(log().contains("Template [Own row] Applied..."));
    EXPECT_EQ(edtTemplate->text(), QString("Own row"));

    // In QC mode the template set in the options wins, although the instrument's own row from the
    // previous step is still in the table.
    vars.Options.SoftwareType = ST_QC;
    vars.Options.TemplateId = 7;
    vars.Options.TemplateName = "QC run";
    run(o);
    EXPECT_EQ(o.id, 7);
    EXPECT_TRUE(log().contains("Template [QC run] Applied..."));

    // No row for the id found: named, not applied.
    vars.Options.TemplateId = 8;
    // With no row to read a name from, the name in the log comes from the options.
    vars.Options.TemplateName = "Gone";
    run(o);
    EXPECT_EQ(o.id, 8);
    EXPECT_EQ(log().last(), QString("Template [Gone] NOT Applied [NOT Found]..."));

    // A sensor outside the gas table.
    vars.Options.TemplateId = 7;
    // The template id is valid again, so the unknown sensor is what stops the step this time.
    base.SensorCode = 40;
    const TTemplateInstrument after = run(o);
    EXPECT_EQ(log().last(), QString("Template NOT Applied - Sensor Type Unknown..."));
    EXPECT_TRUE(changedBytes(base, after).empty());
}

// Every column the step can read exists for every gas in the table: nothing aborts.
TEST_F(TemplateOnPage, SchemaHoldsEveryColumnTheStepReads)
{
    // TemplateDefault makes the step go on from the template column to the stored default, so one
    // run exercises the column names on both sides.
    for (const char *c : {"SamplingInterval", "SecurityBeepInterval", "StelTime", "PeakReadingsEnabled",
                          "STELReadingsEnabled", "TWAReadingsEnabled", "AlarmLatch", "CalLock", "NeverOff",
                          "VibratingAlarm", "BumpInterval", "AlarmTone", "alarmackenabled", "almpwrsave", "useclamping",
                          "gasindicator", "InstrCalDueReminder", "O2LowAlarm", "O2CeilingAlarm"})
        setColumn(c, TemplateDefault);
    setColumn("cusalmlatchenable", 1);
    exec("INSERT INTO AutoCalGasRanges (InstrumentType) VALUES ('SV')");
    exec("INSERT INTO InstrDetails (Instrument_Type, InstrNumber, DefaultTemplate) VALUES ('SM', 10, 5)");
    // Per-gas columns are named by gas name plus suffix: "CO" and "warningalarm" become
    // cowarningalarm once setColumn() has lowered them. A gas added to the table up to gcLEL
    // therefore needs all seven columns in the schema.
    for (int code = 0; code <= gcLEL; ++code) {
        const QString gas = GasCodeToName(std::uint8_t(code));
        SCOPED_TRACE(gas.toStdString());
        for (const char *suffix : {"ceilingalarm", "warningalarm", "stelalarm", "twaalarm", "calgasvalue", "decimal",
                                   "cusalmlatch"})
            setColumn(gas + QLatin1String(suffix), TemplateDefault);
        // The values go in by column position, starting with the sensor code, so a column inserted
        // in the middle of the table would shift the ones after it.
        exec("INSERT INTO SolvaneDefaults VALUES (?, 1, 2, 3, 4, 5, 6, 10, 30, 30, 1, true, true, true, true, true, "
             "1, 1, 1, 1, 1, 1, 1) ON CONFLICT DO NOTHING",
             {code});
        base.SensorCode = std::uint8_t(code);
        // Both types are needed because each passes gates that the other does not: 9 takes the
        // alarm tone and the sampling interval, 10 takes the gas indicator.
        for (int type : {9, 10}) {
            base.InstrType = std::uint8_t(type);
            Outputs o;
            run(o);
            // A missing column ends the log with a "NOT Applied" line that names it, so checking
            // the last line is enough to find a gap in the schema.
            EXPECT_EQ(log().last(), QString("Template [Plant A] Applied...")) << log().join(" | ").toStdString();
        }
    }
}

TEST_F(TemplateOnPage, LatchTable)
{
    using namespace SolvaneEE;
    setColumn("dangtimelatchdur", 120);
    // The warning duration is set to a value that would be noticed, yet the loop expects the field
    // in the image to stay as it was: almlatchreset acts on the danger duration only.
    setColumn("warntimelatchdur", 300);
    // Resets 1 and 2 store different mode values, 81 and 243, and both take over the 120 seconds,
    // logged as 2:00. Reset 0 and TemplateDefault clear mode and duration, so the 120 in the
    // template is ignored. A reset of 5 matches none of these and writes nothing.
    const struct {
        int reset;
        int mode, duration; // -1: unchanged
        QStringList lines;
    } cases[] = {
        {TemplateDefault, 0, 0, {"Danger Alarm Latch Duration set to  0:00"}},
        {0, 0, 0, {"Alarm Latching Acknowledge set to DISABLED", "Danger Alarm Latch Duration set to  0:00"}},
        {1, 81, 120,
         {"Alarm Latching Acknowledge set to ENABLED",
          "Latched Alarm Acknowledgement is set to MODE PRESS or DOCK INSERTION",
          "Danger Alarm Latch Duration set to  2:00"}},
        {2, 243, 120,
         {"Alarm Latching Acknowledge set to DISABLED", "Latched Alarm Acknowledgement is set to DOCK INSERTION ONLY",
          "Danger Alarm Latch Duration set to  2:00"}},
        {5, -1, -1, {}},
    };
    // The start values 7 and 33 are none of the results expected from a write, so a field that was
    // written cannot be confused with one that was left alone.
    setU16(base.AlarmParms, AlarmParm::CustomLatch, 7);
    setU16(base.AlarmParms, AlarmParm::DangerLatchSeconds, 33);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reset);
        setColumn("almlatchreset", c.reset);
        Outputs o;
        const TTemplateInstrument after = run(o);
        EXPECT_EQ(adjusterLines(), c.lines);
        EXPECT_EQ(u16(after.AlarmParms, AlarmParm::CustomLatch), c.mode < 0 ? 7 : c.mode);
        EXPECT_EQ(u16(after.AlarmParms, AlarmParm::DangerLatchSeconds), c.duration < 0 ? 33 : c.duration);
        EXPECT_EQ(u16(after.AlarmParms, AlarmParm::WarningLatchSeconds), u16(base.AlarmParms, AlarmParm::WarningLatchSeconds));
    }
}

TEST_F(TemplateOnPage, CalibrationDueChecks)
{
    // With 31 days since the calibration, a limit of 30 is exceeded and one of 32 is not.
    base.FullCalDate = Clock::now().addDays(-31);
    // Two independent checks can force the calibration: the reminder interval, from the template
    // or the default, and Calibrate Days, which counts only while it is enabled. A default marker
    // without a stored default forces nothing, and neither does 30 days with the check switched
    // off.
    const struct {
        int reminder;
        bool daysEnabled;
        int days;
        bool withDefault;
        bool force;
        const char *line;
    } cases[] = {
        {30, false, TemplateKeep, false, true,
         "\"Cal Due Reminder Interval\" template option exceeded (30 day(s)). The Instrument will Calibrate!"},
        {32, false, TemplateKeep, false, false, nullptr},
        {TemplateDefault, false, TemplateKeep, true, true,
         "\"Cal Due Reminder Interval\" template option exceeded (30 day(s)). The Instrument will Calibrate!"},
        {TemplateDefault, false, TemplateKeep, false, false, nullptr},
        {TemplateKeep, true, 30, false, true, "\"Calibrate Days\" template option exceeded. Calibration will be Forced!"},
        {TemplateKeep, true, TemplateDefault, false, false, nullptr},
        {TemplateKeep, false, 30, false, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.reminder) + "/" + std::to_string(c.days));
        exec("DELETE FROM SolvaneDefaults");
        if (c.withDefault)
            defaults("InstrCalDueReminder = 30");
        setColumn("InstrCalDueReminder", c.reminder);
        setColumn("CalibrateDaysEnabled", c.daysEnabled);
        setColumn("CalibrateDays", c.days);
        Outputs o;
        run(o);
        EXPECT_EQ(o.force, c.force);
        // The line is looked for among the others, since the reminder setting may log lines of its
        // own. For cases without a line the flag alone decides.
        if (c.line) {
            EXPECT_TRUE(adjusterLines().contains(QString::fromLatin1(c.line))) << adjusterLines().join(" | ").toStdString();
        }
    }
}

TEST_F(TemplateOnPage, DroppedColumnLeavesEverythingAsItWas)
{
    setColumn("cowarningalarm", 50); // applied before the missing column is reached
    // Wanted by the template, so a true flag afterwards would show that an aborted step had let
    // part of its result out.
    setColumn("DownloadData", true);
    exec("ALTER TABLE Templates DROP COLUMN cotwaalarm");
    Outputs o;
    const TTemplateInstrument after = run(o);
    EXPECT_EQ(after.UnitEE, base.UnitEE);
    EXPECT_EQ(after.SensorEE, base.SensorEE);
    EXPECT_EQ(after.AlarmParms, base.AlarmParms);
    // Still 77: a run that succeeds would have replaced it with the reminder byte from the image.
    EXPECT_EQ(after.CalDueReminder, base.CalDueReminder);
    EXPECT_EQ(o.name, QString("Generic(No Change)"));
    EXPECT_EQ(o.id, 0);
    EXPECT_FALSE(o.download || o.force || o.clearDL || o.clearEL);
    // The change to the warning alarm made before the failure is not logged either, so the log
    // does not claim a setting that was thrown away. The column is named as the step builds it,
    // with the gas name in capitals.
    EXPECT_EQ(log(), QStringList({"Looking for Template...", "Applying Template [Plant A]...",
                                  "Template [Plant A] NOT Applied - column COtwaalarm missing from Templates"}));
    EXPECT_EQ(edtTemplate->text(), QString("Generic(No Change)"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TemplateOnPage, NoDatabaseOrNoServerGivesStartValuesSilently)
{
    Outputs o;
    DatabaseAvailable = false;
    TTemplateInstrument after = run(o);
    EXPECT_EQ(o.name, QString("Generic(No Change)"));
    // Not even the "Looking for Template..." line is written: the step gives up before it starts
    // to log.
    EXPECT_TRUE(log().isEmpty());
    DatabaseAvailable = true;
    // The database counts as available again, but nothing is expected to answer at this loopback
    // address and port. This covers the other way to fail, at the connection.
    DBSettings.ServerName = "127.25.9.9";
    DBSettings.ServerPort = "1";
    after = run(o);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(changedBytes(base, after).empty());
}

// Run in the page's worker, as the template job runs it: log lines and the name reach the GUI thread.
TEST_F(TemplateOnPage, RunsInThePageWorker)
{
    setColumn("cowarningalarm", 50);
    page->memInProcess->clear();
    // The job's data lives on the heap: the worker must never write into this thread's stack, which
    // is gone if the wait below gives up first.
    struct Shared {
        // Atomic because the test polls it while the job is handled elsewhere. It is set after the
        // job has written its results, so once it reads true, `o` and `i` are complete and may be
        // read here.
        std::atomic<bool> done{false};
        Outputs o;
        TTemplateInstrument i;
    };
    // Both callbacks hold a copy of this pointer, so the data lives until the last of them is
    // gone, even if the test has ended by then.
    const auto shared = std::make_shared<Shared>();
    shared->i = base;
    // The page is captured as a plain pointer and not kept alive by the job; the fixture owns it.
    TfraDockInfo *const onPage = page.get();
    // The first callback does the work, the second reports its completion.
    page->WorkerThread->ArmChannel2Job(
        [shared, onPage](QObject *) { applyTemplate(*onPage, 12345, shared->i, shared->o); },
        [shared](QObject *) { shared->done = true; });
    // A generous bound: a loaded machine's database is slow.
    ASSERT_TRUE(waitUntil([&] { return shared->done.load(); }, 120000));
    EXPECT_EQ(adjusterLines(), QStringList({"CO WARNING Alarm changed from 3.5 ppm to 5.0 ppm"}));
    EXPECT_EQ(edtTemplate->text(), kName);
    EXPECT_EQ(SolvaneEE::u16(shared->i.SensorEE, SolvaneEE::Sensor::WarningLevel), 50);
}

// ---- The template job of the session ----

class TemplateJob : public TemplateOnPage {
protected:
    // Runs the session's template job on the page's own images and waits for its completion.
    bool runJob()
    {
        // The wait below looks for the closing line in the log. If the line of an earlier run were
        // still there, a second call would return at once, before its own job had finished.
        page->memInProcess->clear();
        page->Solvane1->UnitEEData = base.UnitEE;
        page->Solvane1->SensorEEData = base.SensorEE;
        page->Solvane1->AlarmParmData = base.AlarmParms;
        page->Solvane1->IsNewGeneration = base.IsNewGeneration;
        page->Solvane1->FlashVariant = base.FlashVariant;
        page->InstrType = base.InstrType;
        page->InstrSensorCode = base.SensorCode;
        page->InstrSerialNumber = 12345;
        page->FullCalDate = base.FullCalDate;
        // The tests expect this state again after the job, which shows that the template step does
        // not end or divert the session.
        page->SetSessionState(SV_SENDUNIT);
        page->ArmApplyTemplateJob();
        return waitUntil([&] { return log().contains("Apply Template Task Ended"); }, 20000);
    }
};

TEST_F(TemplateJob, AppliedTemplateReachesThePagesImages)
{
    setColumn("cowarningalarm", 50);
    ASSERT_TRUE(runJob());
    EXPECT_EQ(page->SessionState, SV_SENDUNIT);
    EXPECT_EQ(SolvaneEE::u16(page->Solvane1->SensorEEData, SolvaneEE::Sensor::WarningLevel), 50);
    EXPECT_EQ(page->TemplateName, kName);
    // The reminder byte of the unit image reaches the page as well, although the template keeps
    // it.
    EXPECT_EQ(page->CalDueReminder, 30);
}

TEST_F(TemplateJob, DroppedColumnLeavesTheImagesByteIdenticalAndTheSessionGoesOn)
{
    setColumn("cowarningalarm", 50);
    // The flag must not reach the page when the step aborts, just as the changed warning level
    // must not reach the sensor image.
    setColumn("ClearDatalogger", true);
    exec("ALTER TABLE Templates DROP COLUMN cotwaalarm");
    ASSERT_TRUE(runJob());
    EXPECT_EQ(page->SessionState, SV_SENDUNIT);
    EXPECT_TRUE(log().contains("Template [Plant A] NOT Applied - column COtwaalarm missing from Templates"));
    EXPECT_EQ(page->Solvane1->UnitEEData, base.UnitEE);
    EXPECT_EQ(page->Solvane1->SensorEEData, base.SensorEE);
    EXPECT_EQ(page->Solvane1->AlarmParmData, base.AlarmParms);
    EXPECT_FALSE(page->ClearDatalogger);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TemplateJob, CalNowAndSkipCalDecideTheForcedCalibration)
{
    base.FullCalDate = Clock::now().addDays(-31);
    // CalNow forces a calibration whatever the other two say, even together with SkipCal. SkipCal
    // cancels only what the template asked for. The option text must be exactly "True": the
    // lower-case "true" in the last case does not count.
    const struct {
        bool templateForces;
        const char *calNow, *skipCal;
        bool force;
    } cases[] = {
        {false, "False", "False", false}, {true, "False", "False", true}, {false, "True", "False", true},
        {true, "False", "True", false},   {true, "True", "True", true},   {false, "true", "False", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.calNow) + "/" + c.skipCal + (c.templateForces ? " forced" : ""));
        // With the last calibration 31 days ago, a reminder of 30 makes the template force one,
        // and "keep" makes it stay quiet.
        setColumn("InstrCalDueReminder", c.templateForces ? 30 : TemplateKeep);
        vars.Options.CalNow = QString::fromLatin1(c.calNow);
        vars.Options.SkipCal = QString::fromLatin1(c.skipCal);
        ASSERT_TRUE(runJob());
        // True and false alternate between the cases on one page, so the job must also clear the
        // flag that the previous case left set.
        EXPECT_EQ(page->ForceCalibration, c.force);
    }
}

// Written back to the instrument, its memory differs in exactly the template's bytes.
TEST_F(TemplateOnPage, WrittenBackTheInstrumentDiffersInExactlyTheTemplatesBytes)
{
    using namespace SolvaneEE;
    // A second, complete link with its own simulator. The page of the fixture only edits the
    // images; reading from and writing to the instrument goes through this rig.
    SolvaneRig rig;
    InstrumentSimulator::Config config;
    config.serial = 40917;
    ASSERT_TRUE(rig.Start(config, InstrumentCarrier::Pty));
    ASSERT_TRUE(rig.GoOnline());
    int got = 0;
    rig.solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { ++got; };
    rig.solvane->OnGotSensorEE = [&](QObject *, const QByteArray &) { ++got; };
    rig.solvane->OnGotAlmParms = [&](QObject *, const QByteArray &) { ++got; };
    for (int area : {0, 1, 10}) {
        // One area at a time: the count wanted is fixed before the request, and the next request
        // goes out only after the answer has come.
        const int want = got + 1;
        rig.solvane->ReadEE(area);
        ASSERT_TRUE(waitUntil([&] { return got == want; }));
    }
    // Copies of the simulator's memory from before the writes. The later assignment by the
    // simulator does not alter them, as a QByteArray copy separates on the first write.
    const QByteArray unitBefore = rig.sim->unitEE, sensorBefore = rig.sim->sensorEE, parmsBefore = rig.sim->alarmParms;

    // The instrument's images on the page, as the identification left them.
    page->Solvane1->UnitEEData = rig.solvane->UnitEEData;
    page->Solvane1->SensorEEData = rig.solvane->SensorEEData;
    page->Solvane1->AlarmParmData = rig.solvane->AlarmParmData;
    page->Solvane1->IsNewGeneration = rig.solvane->IsNewGeneration;
    page->Solvane1->FlashVariant = rig.solvane->FlashVariant;
    page->InstrType = 9;
    page->InstrSensorCode = gcCO;
    // A calibration date of now keeps the due checks quiet in this test.
    page->FullCalDate = Clock::now();
    setColumn("cowarningalarm", 60);      // sensor 2-3
    setColumn("StelTime", 25);            // unit 44
    setColumn("CalLock", 1);              // unit 16, bit 6
    setColumn("almlatchreset", 2);        // alarm 0-1 (81 -> 243); duration 6-7
    setColumn("dangtimelatchdur", 90);
    // Takes the same path as a session: images from the page into a working copy, the template on
    // the copy, then the copy back to the page.
    TTemplateInstrument work = page->TemplateInstrumentFromPage();
    Outputs o;
    applyTemplate(*page, config.serial, work, o);
    page->TemplateInstrumentToPage(work);

    // The edited images must be handed to the link object before the writes below, so that these
    // carry the template's changes.
    rig.solvane->UnitEEData = page->Solvane1->UnitEEData;
    rig.solvane->SensorEEData = page->Solvane1->SensorEEData;
    rig.solvane->AlarmParmData = page->Solvane1->AlarmParmData;
    int sent = 0;
    // Only a result of 0 is counted, so a failed write leaves the count short and the wait below
    // ends in a failure.
    rig.solvane->OnSentUnitEE = [&](QObject *, int e) { sent += e == 0; };
    rig.solvane->OnSentSensorEE = [&](QObject *, int e) { sent += e == 0; };
    rig.solvane->OnSentAlmParms = [&](QObject *, int e) { sent += e == 0; };
    // The numbers differ from the reading loop in one place: 3 is used here where 1 was used for
    // reading.
    for (int area : {0, 3, 10}) {
        const int want = sent + 1;
        rig.solvane->WriteEE(area);
        ASSERT_TRUE(waitUntil([&] { return sent == want; }));
    }
    const auto diff = [](const QByteArray &a, const QByteArray &b) {
        std::set<int> d;
        for (int i = 0; i < a.size(); ++i)
            if (byteAt(a, i) != byteAt(b, i))
                d.insert(i);
        return d;
    };
    // Offset 16 is the byte with the lockout bit, 44 the STEL time.
    EXPECT_EQ(diff(unitBefore, rig.sim->unitEE), (std::set<int>{16, 44}));
    // The warning level occupies bytes 2 and 3, but going from 35 to 60 changes the low byte only.
    EXPECT_EQ(diff(sensorBefore, rig.sim->sensorEE), (std::set<int>{2}));
    // The same holds for the two alarm fields: 243 and 90 fit into the low bytes at 0 and 6, so 1
    // and 7 keep their content.
    EXPECT_EQ(diff(parmsBefore, rig.sim->alarmParms), (std::set<int>{0, 6}));
    EXPECT_EQ(u16(rig.sim->alarmParms, AlarmParm::CustomLatch), 243);
    EXPECT_EQ(u16(rig.sim->alarmParms, AlarmParm::DangerLatchSeconds), 90);
    // The handlers set above refer to local counters that are declared after the rig and so are
    // destroyed before it. Stopping here ends the traffic while those counters still exist.
    rig.Stop();
}

} // namespace
