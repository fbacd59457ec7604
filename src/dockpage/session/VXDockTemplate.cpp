// Settings templates applied to a docked instrument.

#include "VXDock.h"

#include "Clock.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "GlobalOptions.h"
#include "InstrumentRowReads.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "Solvane.h"
#include "SolvaneImage.h"
#include "TemplateColumns.h"
#include "TemplateRules.h"

#include <QLineEdit>
#include <QThread>

#include <memory>

namespace {

// Name shown while no real template is in effect. It is the starting value of Name in
// TTemplateOutputs, and ApplyTemplate puts it back on screen when an abort discards the template
// it had already announced.
const QString kGenericTemplate = QStringLiteral("Generic(No Change)");
const QString kTemplates = QStringLiteral("Templates");
const QString kEnabled = QStringLiteral("ENABLED");
const QString kDisabled = QStringLiteral("DISABLED");

// Wording for log lines, shared by the on/off options, so a flag value is turned into text in one
// place.
QString onOff(bool on) { return on ? kEnabled : kDisabled; }

// Everything the template step sets, worked on as a copy and handed out only when it completed.
struct TTemplateOutputs {
    // These initial values double as the reset values: ApplyTemplate copies a fresh instance into
    // the job before doing anything else, so an early return leaves a generic name, id 0 and all
    // flags off.
    QString Name = kGenericTemplate;
    int Id = 0;
    bool DownloadData = false;
    TTemplateEventOptions EventOptions;
    bool ClearDatalogger = false;
    bool ClearEventlogger = false;
    bool ForceCalibration = false;
};

// Describes one alarm level for AlarmLevelAdjust. The kind is the number the callers pass in; the
// texts go into log lines and the column is where the sensor's default is looked up.
struct TAlarmKind {
    int kind;
    const char *upper;         // in the set and default lines
    const char *lower;         // in the failure line
    const char *defaultColumn; // none: -888 leaves the level
};

// The kinds are looked up by value, so row order is free, but a changed number must also be
// changed in the calls in ApplyTemplate. Custom has neither a default column nor a failure text,
// which is why AlarmLevelAdjust leaves early when it is asked for the default of this kind.
constexpr TAlarmKind kAlarmKinds[] = {
    {0, "WARNING", "Warning", "WarningAlarm"}, {10, "DANGER", "Danger", "DangerAlarm"},
    {20, "STEL", "STEL", "STELAlarm"},         {30, "TWA", "TWA", "TWAAlarm"},
    {40, "Custom", nullptr, nullptr},
};

// Describes one numeric setting for SVOptions1Adjust. Two names are kept because the success and
// failure lines word some settings differently: kind 20 reports "STEL Calculation Time changed to
// ..." but fails as "STEL Time".
struct TOption1Kind {
    int kind;
    const char *setting;       // "<setting> changed to ..."
    const char *failName;      // "Default Setting for %s <failName> FAILED!!!"
    const char *defaultColumn;
    // Limits passed to ResolveTemplateValue. They have to suit the width of the field the caller
    // writes back to, as the result is afterwards cast to 16 or 8 bits.
    TSettingRange range;
};

// Kinds 0 and 10 are stored as words and the other four as single bytes, matching the word and
// byte helpers in ApplyTemplate. A row moved from one helper to the other needs its range changed
// as well.
constexpr TOption1Kind kOption1Kinds[] = {
    {0, "Datalogger Interval", "Datalogger Interval", "Sampling_Interval", WordSettingRange},
    {10, "Security Beep Interval", "Security Beep", "Security_Interval", WordSettingRange},
    {20, "STEL Calculation Time", "STEL Time", "StelTime", StelTimeRange},
    {30, "Cal Due Reminder Interval", "Cal Due Reminder Interval", "InstrCalDueReminder", ByteSettingRange},
    {40, "Bump Test Reminder Interval", "Bump Test Reminder Interval", "BumpInterval", ByteSettingRange},
    {50, "Alarm Tone", "Alarm Tone Interval", "alarmtone", ByteSettingRange},
};

// Describes one on/off option for SVOptions2Adjust. There is no range, since the value ends up as
// a single flag.
struct TOption2Kind {
    int kind;
    const char *name;
    const char *defaultColumn;
};

// A kind selects just the text and the default column. Which bit of the instrument is changed is
// decided by the getter and setter the caller pairs with that kind, so the two must agree.
constexpr TOption2Kind kOption2Kinds[] = {
    {0, "Peak Readings", "PeakReadings"},
    {10, "TWA Readings", "TWAReadings"},
    {20, "STEL Readings", "STELReadings"},
    {30, "Alarm Latch", "LatchAlarm"},
    {40, "Cal Due Lockout", "CalLock"},
    {50, "Never Turn Off Mode", "NeverOff"},
    {60, "Vibrating Alarm", "VibratingAlarm"},
    {70, "STEL/TWA Alarm Acknowledge", "alarmackenabled"},
    {80, "Maximum Sensor Resolution", "maxsensres"},
    {90, "Power Save Mode", "almpwrsave"},
    {100, "Gas Indicator Mode", "gasindicator"},
    {110, "Clamping", "useclamping"},
};

// Linear search that deduces the table size from the array. An unknown kind gives null, which the
// adjusters treat as nothing to do: they return true and leave the value as it was.
template <typename T, std::size_t N> const T *findKind(const T (&table)[N], int kind)
{
    for (const T &row : table)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

QString L(const char *text) { return QString::fromLatin1(text); }

// The shown text of a value of an SVOptions1Adjust setting.
QString option1Text(int kind, int value, bool dlStatus)
{
    // The Show functions are called with a null first argument because just the text they write
    // into the last argument is wanted here.
    QString text;
    // The unit depends on the kind: 0 and 10 are shown as minutes and seconds, 20 as minutes, 50
    // as one of two tone names, and the remaining kinds 30 and 40 as days. dlStatus affects kind 0
    // alone.
    switch (kind) {
    case 0: ShowMinSecOrBlackBox(nullptr, value, dlStatus, text); return text;
    case 10: ShowMinSec(nullptr, value, text); return text;
    case 20: return QString::number(value) + QStringLiteral(" min(s)");
    // Zero is the two-tone signal and any other value is shown as trill, so a value above 1 gets
    // no text of its own.
    case 50: return value == 0 ? QStringLiteral("TWO TONE") : QStringLiteral("TRILL");
    default: ShowDays(nullptr, value, text); return text;
    }
}

// Oxygen has its own template columns and fewer levels than the other gases, so ApplyTemplate
// branches on this.
bool isO2(std::uint8_t sensor) { return sensor == gcO2; }

} // namespace

// ---- The instrument's copies ----

TTemplateInstrument TfraDockInfo::TemplateInstrumentFromPage() const
{
    // Takes a snapshot so that the worker can calculate without touching the page's objects. The
    // generation, variant, type, sensor code and full calibration date are inputs to the template
    // step; TemplateInstrumentToPage does not write them back.
    TTemplateInstrument i;
    i.UnitEE = Solvane1->UnitEEData;
    i.SensorEE = Solvane1->SensorEEData;
    i.AlarmParms = Solvane1->AlarmParmData;
    i.IsNewGeneration = Solvane1->IsNewGeneration;
    i.FlashVariant = Solvane1->FlashVariant;
    i.InstrType = InstrType;
    i.SensorCode = InstrSensorCode;
    i.FullCalDate = FullCalDate;
    i.CalDueReminder = CalDueReminder;
    return i;
}

void TfraDockInfo::TemplateInstrumentToPage(const TTemplateInstrument &Instrument)
{
    // Writes back just the four things the template step can change: the three memory images and
    // the reminder. A further field changed in ApplyTemplate would be lost unless it is added here
    // too.
    Solvane1->UnitEEData = Instrument.UnitEE;
    Solvane1->SensorEEData = Instrument.SensorEE;
    Solvane1->AlarmParmData = Instrument.AlarmParms;
    CalDueReminder = Instrument.CalDueReminder;
}

// ---- The template job ----

void TfraDockInfo::ArmApplyTemplateJob()
{
    // Takes a pointer to member so that one test serves both options. The comparison is exact and
    // case-sensitive, and missing global options count as false.
    const auto optionTrue = [](const QString TGlobalOptions::*Option) {
        return GlobalVars && GlobalVars->Options.*Option == QLatin1String("True");
    };
    // Shared by both lambdas, so the job outlives this method and stays alive from the worker's
    // calculation until the GUI thread has taken over the results.
    auto job = std::make_shared<TApplyTemplateJob>();
    job->SerialNumber = InstrSerialNumber;
    job->CalNow = optionTrue(&TGlobalOptions::CalNow);
    job->SkipCal = optionTrue(&TGlobalOptions::SkipCal);
    // Remembers where the session stood when the job was armed. The closing step hands it to
    // SessionMovedOn to find out whether the result is still wanted.
    job->StateChanges = SessionStateChanges;
    job->Instrument = TemplateInstrumentFromPage();
    job->TemplateName = TemplateName;
    job->TemplateId = TemplateId;
    job->DownloadData = DownloadData;
    job->EventOptions = EventOptions;
    job->ClearDatalogger = ClearDatalogger;
    job->ClearEventlogger = ClearEventlogger;
    job->ForceCalibration = ForceCalibration;

    // thApplyTemplate: in the worker, on the copy only.
    auto execute = [this, job](QObject *) {
        if (OnJobStarted)
            OnJobStarted(QStringLiteral("thApplyTemplate"));
        // The return value is not used: with or without an applied template, the job's contents
        // are complete and the session goes on to send the unit.
        ApplyTemplate(*job);
        // Has to come after ApplyTemplate, which resets and recalculates ForceCalibration. CalNow
        // wins when both options are set. With SkipCal alone, a calibration that the template
        // found to be due is cancelled again.
        if (job->CalNow)
            job->ForceCalibration = true;
        else if (job->SkipCal)
            job->ForceCalibration = false;
    };
    // After_thApplyTemplate: in the GUI thread.
    auto sync = [this, job](QObject *) {
        // The channel is released before the session check, so it is also freed when the result is
        // then dropped.
        WorkerThread->Channel2Enabled = false;
        WorkerThread->Channel2Execute = nullptr;
        DisplayToMemo(QStringLiteral("Apply Template Task Ended"));
        // An event that came meanwhile (the instrument left) has the last word.
        if (SessionMovedOn(job->StateChanges, SV_SENDUNIT))
            return;
        // The page gets the complete result before the state changes to SV_SENDUNIT, because the
        // step for that state must find the new memory images and flags in place.
        TemplateInstrumentToPage(job->Instrument);
        TemplateName = job->TemplateName;
        TemplateId = job->TemplateId;
        DownloadData = job->DownloadData;
        EventOptions = job->EventOptions;
        ClearDatalogger = job->ClearDatalogger;
        ClearEventlogger = job->ClearEventlogger;
        ForceCalibration = job->ForceCalibration;
        // The state is set before the tick is armed, so the next tick already sees SV_SENDUNIT.
        SetSessionState(SV_SENDUNIT);
        ArmSessionTick();
    };
    WorkerThread->ArmChannel2Job(execute, sync);
}

// ---- The template step ----

bool TfraDockInfo::ApplyTemplate(TApplyTemplateJob &Job)
{
    // Resets the job's outputs first, so each way out below leaves defined values instead of those
    // of an earlier template. The result is false just when there is no database; a failed
    // connection, a missing template and an abort all return true, so true does not mean that a
    // template was applied.
    const TTemplateOutputs start;
    Job.TemplateName = start.Name;
    Job.TemplateId = start.Id;
    Job.DownloadData = start.DownloadData;
    Job.EventOptions = start.EventOptions;
    Job.ClearDatalogger = start.ClearDatalogger;
    Job.ClearEventlogger = start.ClearEventlogger;
    Job.ForceCalibration = start.ForceCalibration;
    if (!DatabaseAvailable)
        return false;

    // Declared before the queries that hold its address, so they are destroyed before it is.
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect())
        return true;

    // Controls belong to the GUI thread; the job asks it to show the name.
    const auto showName = [this](const QString &name) {
        // Captures the name by value, so the call does not depend on the caller's string. The edit
        // is looked up by object name, and a page without it is simply skipped.
        const auto show = [this, name] {
            if (auto *edit = findChild<QLineEdit *>(QStringLiteral("edtTemplate"))) {
                edit->setText(name);
                edit->setToolTip(name);
            }
        };
        // ApplyTemplate may run in either thread. In the page's own thread the edit is set
        // directly, otherwise the call is passed through the worker; without a worker object the
        // name is not shown.
        if (QThread::currentThread() == thread())
            show();
        else if (WorkerThread)
            WorkerThread->SynchronizeCall(show, this);
    };

    // From here on the work is done on out and work. Job receives them at the very end, so an
    // exception halfway cannot leave it with half of a template.
    TTemplateOutputs out;
    TTemplateInstrument work = Job.Instrument;
    Job.LogLines.clear();
    bool applied = false;
    try {
        SendMessageFromThread(QStringLiteral("Looking for Template..."));
        // Type 9 is looked up as instrument 9 with prefix SV, every other type as instrument 10
        // with prefix SM. The same flag later decides which settings apply.
        const bool type9 = work.InstrType == 9;
        {
            TPageQuery details(&connection);
            // The template is chosen in three stages, each overriding the one before: the default
            // of the instrument type, the instrument's own row, then the QC options. If the type's
            // default is 5 and the instrument's row says 12, template 12 is used, except in QC
            // software, where the id in the options replaces both.
            details.SetStatement(InstrDetailsOfNumber(type9 ? 9 : 10));
            OpenTemplateQuery(details, QStringLiteral("InstrDetails"));
            if (details.First()) {
                out.Id = TemplateColumnInt(details, QStringLiteral("InstrDetails"), QStringLiteral("DefaultTemplate"));
                // An id of 0 or less means the type has no default template, so the name stays
                // generic.
                if (out.Id > 0) {
                    TPageQuery named(&connection);
                    named.SetStatement(TemplateOfId(out.Id));
                    OpenTemplateQuery(named, kTemplates);
                    if (named.First())
                        out.Name = named.FieldByName(QStringLiteral("TemplateName")).toString();
                }
            }
        }
        {
            TPageQuery instrument(&connection);
            instrument.SetStatement(InstrumentInformationOf(type9 ? QStringLiteral("SV") : QStringLiteral("SM"),
                                                            FormatSerialNumber(Job.SerialNumber)));
            OpenTemplateQuery(instrument, QStringLiteral("Instrument_Information"));
            if (instrument.First()) {
                // Id and name are both replaced as soon as a row exists, even when its id is 0. An
                // instrument with its own row therefore does not fall back to the default of its
                // type.
                out.Id = TemplateColumnInt(instrument, QStringLiteral("Instrument_Information"),
                                           QStringLiteral("TemplateID"));
                out.Name = instrument.FieldByName(QStringLiteral("TemplateName")).toString();
            }
        }
        if (CurrentSoftwareType() == ST_QC) {
            out.Id = CurrentOptions().TemplateId;
            out.Name = CurrentOptions().TemplateName;
        }
        // The name appears before the template row is read, so the catch block below has to
        // restore the generic name if the template is then abandoned.
        showName(out.Name);
        SendMessageFromThread(QStringLiteral("Applying Template [%1]...").arg(out.Name));

        TPageQuery t(&connection);
        t.SetStatement(TemplateOfId(out.Id));
        OpenTemplateQuery(t, kTemplates);
        const std::uint8_t sensor = work.SensorCode;
        // The gas name is also the prefix of the template's gas columns: a sensor named "H2S"
        // reads its warning level from "H2Swarningalarm". A name longer than four characters is
        // taken as an unknown sensor, and no settings are read.
        const QString gas = GasCodeToName(sensor);
        if (!t.First()) {
            SendMessageFromThread(QStringLiteral("Template [%1] NOT Applied [NOT Found]...").arg(out.Name));
        } else if (gas.size() > 4) {
            SendMessageFromThread(QStringLiteral("Template NOT Applied - Sensor Type Unknown..."));
        } else {
            const auto col = [&t](const QString &name) { return TemplateSettingValue(t, kTemplates, name); };
            const auto flag = [&t](const QString &name) { return TemplateColumnBool(t, kTemplates, name); };
            const auto gasCol = [&](const char *suffix) { return col(gas + L(suffix)); };

            TSolvane sv; // holds the copies, so the instrument's own bit properties edit them
            sv.UnitEEData = work.UnitEE;
            sv.SensorEEData = work.SensorEE;
            sv.AlarmParmData = work.AlarmParms;
            // These are references into sv, not copies. Edits by offset and edits through the bit
            // properties of sv therefore reach the same bytes, and neither can overwrite the other
            // with stale data.
            QByteArray &unit = sv.UnitEEData;
            QByteArray &sens = sv.SensorEEData;
            // Read once before any edit. It decides below which settings this instrument has:
            // thresholds are 56, 60, 910 and 920.
            const int firmware = SolvaneEE::u16(unit, SolvaneEE::Unit::FirmwareNumber);

            // Steps 8 to 10: downloads, e-mail options and the reminder.
            out.DownloadData = flag(QStringLiteral("DownloadData"));
            if (type9 && work.IsNewGeneration && firmware >= 910) {
                // A full download already includes the events, so events-only is off when
                // DownloadData is set, and the session and e-mail options keep their initial
                // values.
                out.EventOptions.EventsOnly = out.DownloadData ? false : flag(QStringLiteral("dleventsonly"));
                if (!out.DownloadData) {
                    TTemplateEventOptions &e = out.EventOptions;
                    e.SessionsWithEvents = flag(QStringLiteral("dlseswithevts"));
                    e.DangerTimeEmail = flag(QStringLiteral("dangtimeemail"));
                    e.DangerTimeEmailDuration = col(QStringLiteral("dangtimeemaildur"));
                    e.StelEventEmail = flag(QStringLiteral("stelevtemail"));
                    e.TwaEventEmail = flag(QStringLiteral("twaevtemail"));
                    e.CustomAlarmEmail = flag(QStringLiteral("cusalmemail"));
                }
            }
            out.ClearDatalogger = flag(QStringLiteral("ClearDatalogger"));
            out.ClearEventlogger = flag(QStringLiteral("ClearEventlogger"));
            const int reminder = col(QStringLiteral("InstrCalDueReminder"));
            // Anything below -998 is folded into "keep", for example -1500 becomes -999, while
            // -888 and ordinary day counts pass unchanged. At this point the field holds a
            // template value; with firmware 56 or later it is replaced further down by the value
            // that is really stored.
            work.CalDueReminder = reminder >= -998 ? reminder : TemplateKeep;

            // Step 11: calibration due. -888 means no calendar check for the calibrate days, and
            // the sensor's default (none without a row) for the reminder.
            const QDateTime now = Clock::now();
            // The day count runs from the last full calibration and the limit is inclusive: with
            // 30 days and a calibration on 1 March at 10:00, calibration is forced from 31 March
            // at 10:00.
            const int calibrateDays = col(QStringLiteral("CalibrateDays"));
            if (flag(QStringLiteral("CalibrateDaysEnabled")) && calibrateDays != TemplateKeep &&
                calibrateDays != TemplateDefault && now >= work.FullCalDate.addDays(calibrateDays)) {
                out.ForceCalibration = true;
                Job.LogLines.append(
                    QStringLiteral("\"Calibrate Days\" template option exceeded. Calibration will be Forced!"));
            }
            // Checks the interval the template asks for. With "keep" the check is skipped, and the
            // reminder stored in the instrument is not consulted. Zero also switches it off. A
            // template value of 90 makes the calibration due 90 days after the last full one.
            std::optional<int> dueDays = reminder;
            if (reminder == TemplateDefault)
                dueDays = ReadSensorDefault(connection, sensor, QStringLiteral("InstrCalDueReminder"));
            if (dueDays && *dueDays != TemplateKeep && *dueDays != 0 && now >= work.FullCalDate.addDays(*dueDays)) {
                out.ForceCalibration = true;
                Job.LogLines.append(QStringLiteral("\"Cal Due Reminder Interval\" template option exceeded (%1 "
                                                   "day(s)). The Instrument will Calibrate!")
                                        .arg(*dueDays));
            }

            // Step 12: alarm levels and the calibration gas.
            const auto level = [&](int kind, int templateValue, int offset) {
                // The level is read into a local variable because the adjuster needs a reference
                // to a number, not to bytes within the image; the result is then written back to
                // the same offset.
                std::uint16_t v = SolvaneEE::u16(sens, offset);
                AlarmLevelAdjust(Job.LogLines, connection, kind, sensor, templateValue, v);
                SolvaneEE::setU16(sens, offset, v);
            };
            using namespace SolvaneEE;
            if (!isO2(sensor)) {
                level(10, gasCol("ceilingalarm"), Sensor::DangerLevel);
                level(0, gasCol("warningalarm"), Sensor::WarningLevel);
                level(20, gasCol("stelalarm"), Sensor::StelLevel);
                level(30, gasCol("twaalarm"), Sensor::TwaLevel);
                // Same read, adjust and write pattern as the levels, but CalGasContAdjust takes
                // the current value before the template value, the reverse of AlarmLevelAdjust.
                std::uint16_t calGas = u16(sens, Sensor::CalGasConcentration);
                CalGasContAdjust(Job.LogLines, connection, sensor, calGas, gasCol("calgasvalue"));
                setU16(sens, Sensor::CalGasConcentration, calGas);
            } else {
                // Oxygen uses fixed column names without the gas prefix. Note the pairing: the low
                // alarm goes to the danger level and the ceiling alarm to the warning level,
                // whereas for other gases the ceiling is the danger level. STEL, TWA and
                // calibration gas stay untouched.
                level(10, col(QStringLiteral("O2LowAlarm")), Sensor::DangerLevel);
                level(0, col(QStringLiteral("O2CeilingAlarm")), Sensor::WarningLevel);
            }

            // Steps 13 to 19: unit settings and options. Byte settings are adjusted widened to 16 bits.
            const auto word = [&](int kind, int templateValue, int offset) {
                int v = u16(unit, offset);
                SVOptions1Adjust(Job.LogLines, connection, kind, sensor, templateValue, v, sv.DLStatus());
                setU16(unit, offset, std::uint16_t(v));
            };
            const auto byte = [&](int kind, int templateValue, int offset) {
                // Works like word but on one byte, and also returns the resulting value because
                // the reminder below needs it. SVOptions1Adjust takes an int, so an oversized
                // template value can be checked against the range before it is narrowed.
                int v = u8(unit, offset);
                SVOptions1Adjust(Job.LogLines, connection, kind, sensor, templateValue, v, sv.DLStatus());
                setU8(unit, offset, std::uint8_t(v & 0xFF));
                return v;
            };
            const auto option = [&](int kind, int templateValue, bool (TSolvane::*get)() const,
                                    void (TSolvane::*set)(bool)) {
                // The adjuster works on a number while the instrument offers bool properties, so
                // the flag is converted on the way in and out. Getter and setter must belong to
                // the same property, or one option would be overwritten with the state of another.
                std::uint8_t f = (sv.*get)() ? 1 : 0;
                SVOptions2Adjust(Job.LogLines, connection, kind, sensor, templateValue, f);
                (sv.*set)(f != 0);
            };
            if (type9) {
                word(0, col(QStringLiteral("SamplingInterval")), Unit::DataloggerInterval);
                word(10, col(QStringLiteral("SecurityBeepInterval")), Unit::SecurityBeepInterval);
                byte(20, col(QStringLiteral("StelTime")), Unit::StelMinutes);
            }
            // The reminder goes in as a template value and comes back as the value in the
            // instrument. If the byte holds 30, a template value of 90 gives 90, while -999 gives
            // 30, so the page ends up with a real day count instead of a marker.
            if (firmware >= 56)
                work.CalDueReminder = byte(30, work.CalDueReminder, Unit::CalDueReminder);
            if (type9) {
                option(0, col(QStringLiteral("PeakReadingsEnabled")), &TSolvane::PeakAlarmEnabled,
                       &TSolvane::setPeakAlarmEnabled);
                option(20, col(QStringLiteral("STELReadingsEnabled")), &TSolvane::StelAlarmEnabled,
                       &TSolvane::setStelAlarmEnabled);
                option(10, col(QStringLiteral("TWAReadingsEnabled")), &TSolvane::TwaAlarmEnabled,
                       &TSolvane::setTwaAlarmEnabled);
                option(30, col(QStringLiteral("AlarmLatch")), &TSolvane::AlarmLatchEnabled,
                       &TSolvane::setAlarmLatchEnabled);
            }
            if (firmware >= 56) {
                option(40, col(QStringLiteral("CalLock")), &TSolvane::CalDueLockOut, &TSolvane::setCalDueLockOut);
                option(50, col(QStringLiteral("NeverOff")), &TSolvane::NeverTurnOffMode,
                       &TSolvane::setNeverTurnOffMode);
            }
            // Not tied to a type or firmware number, unlike the options around it.
            option(60, col(QStringLiteral("VibratingAlarm")), &TSolvane::VibratorInstalled,
                   &TSolvane::setVibratorInstalled);
            if (firmware >= 60)
                byte(40, col(QStringLiteral("BumpInterval")), Unit::BumpInterval);
            if (work.FlashVariant != 'S' && work.IsNewGeneration) {
                if (type9) {
                    byte(50, col(QStringLiteral("AlarmTone")), Unit::AlarmTone);
                    option(70, col(QStringLiteral("alarmackenabled")), &TSolvane::AlarmAckEnabled,
                           &TSolvane::setAlarmAckEnabled);
                    // Resolution is a per-gas column, and it is read for H2S sensors alone.
                    if (sensor == gcH2S)
                        option(80, gasCol("decimal"), &TSolvane::MaxSensorResolution,
                               &TSolvane::setMaxSensorResolution);
                }
                option(90, col(QStringLiteral("almpwrsave")), &TSolvane::VibrPowerSavemode,
                       &TSolvane::setVibrPowerSavemode);
                option(110, col(QStringLiteral("useclamping")), &TSolvane::StandardClamping,
                       &TSolvane::setStandardClamping);
                if (!type9)
                    option(100, col(QStringLiteral("gasindicator")), &TSolvane::GasIndicatorModeMRK,
                           &TSolvane::setGasIndicatorModeMRK);
                if (type9 && firmware >= 920) {
                    QByteArray &parms = sv.AlarmParmData;
                    // Three cases: 0 disables the custom alarm by storing level 0, 1 enables it
                    // and takes the level from the gas column, and any other value, such as
                    // "keep", leaves the level alone. The latch options below are adjusted in all
                    // three.
                    const int enable = col(QStringLiteral("cusalmlatchenable"));
                    if (enable == 0) {
                        setU16(parms, AlarmParm::CustomLevel, 0);
                        Job.LogLines.append(QStringLiteral("Custom Alarm Set to %1").arg(kDisabled));
                    } else if (enable == 1) {
                        Job.LogLines.append(QStringLiteral("Custom Alarm Set to %1").arg(kEnabled));
                        // The present level is the starting point, so it survives when the gas
                        // column says -999 or -888: the custom kind has no default to fall back
                        // on.
                        std::uint16_t v = u16(parms, AlarmParm::CustomLevel);
                        AlarmLevelAdjust(Job.LogLines, connection, 40, sensor, gasCol("cusalmlatch"), v);
                        setU16(parms, AlarmParm::CustomLevel, v);
                    }
                    SVCustomLatchOptionsAdjust(Job.LogLines, connection, col(QStringLiteral("almlatchreset")),
                                               col(QStringLiteral("warntimelatchdur")),
                                               col(QStringLiteral("dangtimelatchdur")), parms);
                }
            }
            // Reached after the last setting has been adjusted without an exception. Setting
            // applied last makes it a reliable sign that work is complete.
            work.UnitEE = sv.UnitEEData;
            work.SensorEE = sv.SensorEEData;
            work.AlarmParms = sv.AlarmParmData;
            applied = true;
        }
    } catch (const ETemplateAbort &e) {
        // Nothing of this template reaches the instrument or the page: all or nothing.
        Job.LogLines.clear();
        // Name and id in Job are still the initial ones here, since they are handed out after this
        // block. The message names the template that was attempted.
        SendMessageFromThread(QStringLiteral("Template [%1] NOT Applied - %2").arg(out.Name, e.Reason));
        if (out.Name != start.Name)
            showName(start.Name);
        return true;
    }

    // Name and id are handed out even when the row was not found or the sensor is unknown; the
    // settings and the instrument image follow under applied alone.
    Job.TemplateName = out.Name;
    Job.TemplateId = out.Id;
    if (applied) {
        // The adjusters collect their lines instead of sending them, so nobody is told of a change
        // that an abort then takes back. They are sent here, once the whole template has
        // succeeded.
        for (const QString &line : std::as_const(Job.LogLines))
            SendMessageFromThread(line);
        Job.LogLines.clear();
        Job.DownloadData = out.DownloadData;
        Job.EventOptions = out.EventOptions;
        Job.ClearDatalogger = out.ClearDatalogger;
        Job.ClearEventlogger = out.ClearEventlogger;
        Job.ForceCalibration = out.ForceCalibration;
        Job.Instrument = work;
        SendMessageFromThread(QStringLiteral("Template [%1] Applied...").arg(out.Name));
    }
    return true;
}

// ---- Adjusters ----

bool TfraDockInfo::AlarmLevelAdjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                                    int TemplateValue, std::uint16_t &Level)
{
    const TAlarmKind *k = findKind(kAlarmKinds, Kind);
    if (!k || (!k->defaultColumn && TemplateValue == TemplateDefault))
        return true;
    const QString gas = GasCodeToName(SensorType);
    std::optional<int> def;
    // The database is asked just when the template says "default". A missing row leaves def empty,
    // which ResolveTemplateValue can report as NoDefaultRow.
    if (TemplateValue == TemplateDefault)
        def = ReadSensorDefault(Connection, SensorType, L(k->defaultColumn));
    const TTemplateResult r = ResolveTemplateValue(TemplateValue, Level, def, WordSettingRange);
    const QString name = L(k->upper);
    switch (r.Outcome) {
    case TTemplateOutcome::Unchanged: break;
    case TTemplateOutcome::NoDefaultRow:
        Log.append(QStringLiteral("Default Setting for %1 %2 Alarm FAILED!!!").arg(gas, L(k->lower)));
        break;
    case TTemplateOutcome::FromDefault:
        Log.append(
            QStringLiteral("%1 %2 Alarm changed to %3 (Default)").arg(gas, name, AlarmLevelText(r.Value, SensorType)));
        break;
    case TTemplateOutcome::FromTemplate:
        // Uses both the old and the new level, so Level must not be overwritten until after the
        // switch.
        Log.append(QStringLiteral("%1 %2 Alarm changed from %3 to %4")
                       .arg(gas, name, AlarmLevelText(Level, SensorType), AlarmLevelText(r.Value, SensorType)));
        break;
    case TTemplateOutcome::Refused:
        Log.append(TemplateRefusedLine(QStringLiteral("%1 %2 Alarm").arg(gas, name), r.Offered, WordSettingRange));
        break;
    }
    // Assigned whatever the outcome was. This relies on r.Value holding the current level when the
    // value is unchanged, refused or without a default.
    Level = std::uint16_t(r.Value);
    return true;
}

bool TfraDockInfo::SVOptions1Adjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                                    int TemplateValue, int &Value, bool DLStatus)
{
    const TOption1Kind *k = findKind(kOption1Kinds, Kind);
    if (!k)
        return true;
    const QString gas = GasCodeToName(SensorType);
    std::optional<int> def;
    if (TemplateValue == TemplateDefault)
        def = ReadSensorDefault(Connection, SensorType, L(k->defaultColumn));
    const TTemplateResult r = ResolveTemplateValue(TemplateValue, Value, def, k->range);
    const QString setting = L(k->setting);
    // Formatted from the result, after the range check. A refused value is reported through
    // r.Offered instead, so the user sees what the template contained.
    const QString text = option1Text(Kind, r.Value, DLStatus);
    switch (r.Outcome) {
    case TTemplateOutcome::Unchanged: break;
    case TTemplateOutcome::NoDefaultRow:
        // The alarm tone belongs to the whole instrument, so its failure line leaves out the gas
        // name.
        Log.append(Kind == 50 ? QStringLiteral("Default Setting for Alarm Tone Interval FAILED!!!")
                              : QStringLiteral("Default Setting for %1 %2 FAILED!!!").arg(gas, L(k->failName)));
        break;
    case TTemplateOutcome::FromDefault:
        Log.append(QStringLiteral("%1 changed to Default of %2").arg(setting, text));
        break;
    case TTemplateOutcome::FromTemplate: Log.append(QStringLiteral("%1 changed to %2").arg(setting, text)); break;
    case TTemplateOutcome::Refused: Log.append(TemplateRefusedLine(setting, r.Offered, k->range)); break;
    }
    Value = r.Value;
    return true;
}

bool TfraDockInfo::SVOptions2Adjust(QStringList &Log, TPageConnection &Connection, int Kind, std::uint8_t SensorType,
                                    int TemplateValue, std::uint8_t &Flag)
{
    const TOption2Kind *k = findKind(kOption2Kinds, Kind);
    if (!k)
        return true;
    std::optional<int> def;
    if (TemplateValue == TemplateDefault)
        def = ReadSensorDefault(Connection, SensorType, L(k->defaultColumn));
    // Any nonzero flag counts as on. The resolver receives a bool and no range, unlike the numeric
    // settings.
    const TTemplateResult r = ResolveTemplateOption(TemplateValue, Flag != 0, def);
    const QString name = L(k->name);
    switch (r.Outcome) {
    case TTemplateOutcome::Unchanged:
    // A refused option value is passed over without a log line, whereas the numeric adjusters
    // report it.
    case TTemplateOutcome::Refused: break;
    case TTemplateOutcome::NoDefaultRow:
        Log.append(QStringLiteral("Default Setting for %1 %2 FAILED!!!").arg(GasCodeToName(SensorType), name));
        break;
    case TTemplateOutcome::FromDefault:
        Log.append(QStringLiteral("%1 set to Default of %2").arg(name, onOff(r.Value != 0)));
        break;
    case TTemplateOutcome::FromTemplate: Log.append(QStringLiteral("%1 to %2").arg(name, onOff(r.Value != 0))); break;
    }
    Flag = std::uint8_t(r.Value);
    return true;
}

bool TfraDockInfo::SVCustomLatchOptionsAdjust(QStringList &Log, TPageConnection &, int AlmLatchReset, int,
                                              int DangTimeLatchDur, QByteArray &AlarmParms)
{
    using namespace SolvaneEE;
    // The template's choice is translated into the number the instrument stores: 0 and "default"
    // give 0, 1 gives 81 and 2 gives 243. "Default" adds no acknowledge line.
    int mode = 0;
    QStringList lines;
    switch (AlmLatchReset) {
    case TemplateDefault: mode = 0; break;
    case 0:
        mode = 0;
        lines << QStringLiteral("Alarm Latching Acknowledge set to %1").arg(kDisabled);
        break;
    case 1:
        mode = 81;
        lines << QStringLiteral("Alarm Latching Acknowledge set to %1").arg(kEnabled)
              << QStringLiteral("Latched Alarm Acknowledgement is set to MODE PRESS or DOCK INSERTION");
        break;
    case 2:
        mode = 243;
        lines << QStringLiteral("Alarm Latching Acknowledge set to %1").arg(kDisabled)
              << QStringLiteral("Latched Alarm Acknowledgement is set to DOCK INSERTION ONLY");
        break;
    // Any other choice, including "keep", leaves both the latch mode and the duration as they are
    // and logs nothing.
    default: return true;
    }
    setU16(AlarmParms, AlarmParm::CustomLatch, std::uint16_t(mode));
    // With mode 0 there is nothing to time, so the stored duration is cleared to 0 and the
    // template's duration is ignored.
    int duration = 0;
    if (mode != 0) {
        // The duration is a template value like any other: -999 keeps it, one that does not fit is refused.
        const TTemplateResult r = ResolveTemplateValue(DangTimeLatchDur, u16(AlarmParms, AlarmParm::DangerLatchSeconds),
                                                       std::nullopt, WordSettingRange);
        // No default is passed to the resolver because this setting has no default column. A
        // duration of "default" is therefore reported in the same way as one out of range.
        if (r.Outcome == TTemplateOutcome::Refused || r.Outcome == TTemplateOutcome::NoDefaultRow)
            lines << TemplateRefusedLine(QStringLiteral("Danger Alarm Latch Duration"), r.Offered, WordSettingRange);
        duration = r.Value;
    }
    setU16(AlarmParms, AlarmParm::DangerLatchSeconds, std::uint16_t(duration));
    // Reports the duration really stored, so after a refusal this line follows the refusal and
    // shows the value that stayed in force.
    lines << QStringLiteral("Danger Alarm Latch Duration set to ") + SecondsToMinSec(duration);
    Log.append(lines);
    return true;
}
