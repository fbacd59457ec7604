// The instrument tab of a live dock page after whole dockings of simulated instruments: which
// controls each type, sensor and firmware shows, the values read from the instrument's images,
// the option boxes that write back what they read, an unknown type, and the functions group.
#include "SessionPageFixture.h"

#include "DateTimeText.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "InstrumentTab.h"
#include "SolvaneImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <map>

namespace {

const SessionTransport kUsb{TDockMode::USB, "VxDock26T", "USB"};

// Unit option bits and status bits of the image.
constexpr int LatchBit = 1 << 3, TwaBit = 1 << 4, PeakBit = 1 << 5, StelBit = 1 << 7, AckBit = 1 << 10,
              MaxResBit = 1 << 15;
// These bits go into the one-byte status field of the unit image, while the bits above belong to
// its sixteen-bit option word, where MaxResBit takes the top bit, 0x8000. A status bit passed as
// an option would switch something else, so SetOptions takes the two sets as separate arguments.
constexpr int DlStatus = 1 << 0, NeverOffStatus = 1 << 1, VibratorStatus = 1 << 2, CalLockStatus = 1 << 6;

// The controls whose visibility depends on type, sensor and firmware; every other one of them is
// expected hidden in a row that does not name it.
const QStringList kVariable{
    "gbSVMainInfo",   "gbSVAlarms",        "gbSVCalDetails",      "gbSVOptions",        "gbTOX1CalGas",
    "edtSVSTELAlm",   "lblSVSTELAlm",      "edtSVTWAAlm",         "lblSVTWAAlm",        "cboStelTime",
    "lblStelTime",    "chkSVTWAAlm",       "lblChkSVTWAAlm",      "chkSVSTELAlm",       "lblChkSVSTELAlm",
    "chkSVLatchAlm",  "lblChkSVLatchAlm",  "edtCalDueRemind",     "lblCalDueRemind",    "chkCalLock",
    "lblChkCalLock",  "chkNeverTurnOffMode", "chkVibratorEnabled", "edtBumpRemind",     "lblBumpRemind",
    "edtAlmTone",     "lblAlmTone",        "chkAlarmAckEnabled",  "lblChkAlarmAckEnabled", "chkMaxSesRes",
    "lblChkMaxSesRes"};

// The gas group is part of this list, so rows for an oxygen sensor, which expect it hidden, spell
// out their groups instead of using it.
const QStringList kGroups{"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions", "gbTOX1CalGas"};
// Expected for CO and H2S sensors in a Solvane. The alarm acknowledge box stands here and again in
// kNewGeneration; a name that appears twice after the lists are joined does no harm, because the
// test only asks whether the row's list contains it.
const QStringList kToxic{"edtSVSTELAlm", "lblSVSTELAlm", "edtSVTWAAlm", "lblSVTWAAlm", "cboStelTime", "lblStelTime",
                         "chkSVTWAAlm", "lblChkSVTWAAlm", "chkSVSTELAlm", "lblChkSVSTELAlm", "chkSVLatchAlm",
                         "lblChkSVLatchAlm", "chkAlarmAckEnabled", "lblChkAlarmAckEnabled"};
// Expected from firmware 5.6 on: the 5.5 row leaves this list out, and the test then demands that
// these controls are hidden.
const QStringList kReminders{"edtCalDueRemind", "lblCalDueRemind", "chkCalLock", "lblChkCalLock",
                             "chkNeverTurnOffMode", "chkVibratorEnabled"};
// Kept apart from kReminders because classic firmware 6.0 shows the calibration reminder but not
// this one; the rows with 9.20 in a Solvane expect both.
const QStringList kBumpRemind{"edtBumpRemind", "lblBumpRemind"};
const QStringList kNewGeneration{"edtAlmTone", "lblAlmTone", "chkAlarmAckEnabled", "lblChkAlarmAckEnabled"};
// Named by the 9.20 H2S row alone. The CO row with the same firmware expects the box hidden, so
// both sensor and firmware decide here.
const QStringList kMaxRes{"chkMaxSesRes", "lblChkMaxSesRes"};

// One docking and what the tab must show after it. The rows run in table order on one shared page,
// so a row also proves that controls shown or ticked by the row before it are hidden or cleared
// again.
struct Row {
    const char *name;
    int type;
    const char *firmware;
    int sensor;
    // Runs after the simulated instrument is created and before it is seated, so the page reads
    // the changed images. An empty function leaves the simulator's own images as they are.
    std::function<void(InstrumentSimulator &)> arrange; // images before the docking
    QString tabCaption;                                  // %1: the serial text
    QString modelCaption;
    // Has to be complete: a name from kVariable that is missing here is expected hidden. The
    // exception is a row without gbSVOptions, where the controls inside that group are not looked
    // at.
    QStringList shown;
    std::map<QString, QString> texts; // edit name -> text
    std::map<QString, bool> boxes;    // check box name -> checked
    // The marker is -2 because -1 is a real combo box index, the one for nothing selected.
    int stelIndex;                    // -2: not checked
};

constexpr std::uint32_t kSerial = 26001;

// Replaces both fields as a whole, so a bit that is not named is cleared. LatchBit | TwaBit |
// StelBit gives 8 + 16 + 128 = 152 in the option word, and the PEAK box, whose bit is 32, must
// then come up unticked.
void SetOptions(InstrumentSimulator &i, int options, int status)
{
    SolvaneEE::setU16(i.unitEE, SolvaneEE::Unit::Options, std::uint16_t(options));
    SolvaneEE::setU8(i.unitEE, SolvaneEE::Unit::Status, std::uint8_t(status));
}

// Builds the table for ShowsWhatTheInstrumentHolds. Values that a row expects but does not set in
// its arrange function come from the simulator's default images, so a change of those defaults
// changes the expected texts here.
std::vector<Row> Rows()
{
    const std::map<QString, QString> toxicLevels{{"edtSVDangerAlm", "20.0 ppm"}, {"edtSVWarningAlm", "3.5 ppm"},
                                                 {"edtSVSTELAlm", "100.0 ppm"},  {"edtSVTWAAlm", "25.0 ppm"},
                                                 {"edtTOX1CalGas", "10.0 ppm"}};
    // Returns a copy of the base map with the further entries laid over it; on a key present in
    // both, the second map wins. The base is taken by value, so the shared maps stay unchanged for
    // the later rows.
    const auto with = [](std::map<QString, QString> base, const std::map<QString, QString> &more) {
        for (const auto &[k, v] : more)
            base[k] = v;
        return base;
    };
    const std::map<QString, QString> dates{{"edtFullCalDate", "1 Jun 2026 09:30:00"},
                                           {"edtSVLastZero", "2 Nov 2026 08:00:00"},
                                           {"edtSVLastSpan", "2 Nov 2026 08:05:00"}};
    std::vector<Row> rows;
    // The vibrator bit is set although this firmware shows no vibrator box; the comparison of the
    // status byte after the docking would fail if filling the tab lost it. STEL index 10 stands
    // for 15 minutes, since the box starts at 5.
    rows.push_back({"classic 5.5 CO: no reminders, latch TWA STEL from the image", 9, "5.5", gcCO,
                    [](InstrumentSimulator &i) { SetOptions(i, LatchBit | TwaBit | StelBit, VibratorStatus); },
                    "Solvane (%1)", "Solvane", kGroups + kToxic,
                    with(with(toxicLevels, dates), {{"edtSVFwVer", "5.5"},
                                                    {"edtSVSensorType", "CO"},
                                                    {"edtDLInterval", "BlackBox"},
                                                    {"edtSecurBeep", " 1:00"}}),
                    {{"chkSVLatchAlm", true}, {"chkSVTWAAlm", true}, {"chkSVSTELAlm", true}, {"chkSVMaxReadings", false}},
                    10});
    rows.push_back({"classic 5.6 H2S: reminders and the three status boxes", 9, "5.6", gcH2S,
                    [](InstrumentSimulator &i) {
                        // The four status bits add up to 1 + 2 + 4 + 64 = 71. With DlStatus set
                        // the interval is expected as a time, \" 0:30\", where the row above,
                        // without that bit, expects \"BlackBox\".
                        SetOptions(i, PeakBit, DlStatus | NeverOffStatus | VibratorStatus | CalLockStatus);
                        // Five minutes is the first entry of the STEL box, hence index 0, the
                        // lower end of its range.
                        i.unitEE[SolvaneEE::Unit::StelMinutes] = char(5);
                    },
                    "Solvane (%1)", "Solvane", kGroups + kToxic + kReminders,
                    with(toxicLevels, {{"edtSVFwVer", "5.6"},
                                       {"edtSVSensorType", "H2S"},
                                       {"edtCalDueRemind", "30 day(s)"},
                                       {"edtDLInterval", " 0:30"}}),
                    {{"chkCalLock", true},
                     {"chkNeverTurnOffMode", true},
                     {"chkVibratorEnabled", true},
                     {"chkSVMaxReadings", true},
                     {"chkSVLatchAlm", false},
                     {"chkSVTWAAlm", false},
                     {"chkSVSTELAlm", false}},
                    0});
    rows.push_back({"classic 6.0 CO: the bump reminder stays hidden", 9, "6.0", gcCO,
                    [](InstrumentSimulator &i) {
                        // With a status of 0 the vibrator and lockout boxes must be cleared again
                        // after the row before ticked them on the same page.
                        SetOptions(i, PeakBit, 0);
                        // Thirty minutes is the last entry of the STEL box: 30 - 5 = index 25, the
                        // upper end of its range.
                        i.unitEE[SolvaneEE::Unit::StelMinutes] = char(30);
                    },
                    "Solvane (%1)", "Solvane", kGroups + kToxic + kReminders,
                    with(toxicLevels, {{"edtSVFwVer", "6.0"}}),
                    {{"chkVibratorEnabled", false}, {"chkCalLock", false}, {"chkSVMaxReadings", true}},
                    25});
    rows.push_back({"new generation 9.20 H2S: tone, bump reminder, resolution, custom alarm", 9, "9.20", gcH2S,
                    [](InstrumentSimulator &i) {
                        // The sum is 16 + 1024 + 32768 = 33808, which needs the unsigned
                        // sixteen-bit cast in SetOptions because MaxResBit is the top bit.
                        SetOptions(i, TwaBit | AckBit | MaxResBit, VibratorStatus);
                        // Tone 1 is expected as \"Trill\"; the CO row below leaves the simulator's
                        // value in place and expects \"Two Tone\".
                        i.unitEE[SolvaneEE::Unit::AlarmTone] = char(1);
                        // A single digit is padded to two places in the display, so 7 is expected
                        // as \" 7 day(s)\" with a leading blank.
                        i.unitEE[SolvaneEE::Unit::BumpInterval] = char(7);
                        // Alarm levels are held in tenths: 150 is shown as \"15.0 ppm\". Without
                        // this line the level reads \"Disabled\", as the next row expects.
                        SolvaneEE::setU16(i.alarmParms, SolvaneEE::AlarmParm::CustomLevel, 150);
                    },
                    "Solvane NG (%1)", "Solvane NG",
                    kGroups + kToxic + kReminders + kBumpRemind + kNewGeneration + kMaxRes,
                    with(toxicLevels, {{"edtSVFwVer", "9.20A"},
                                       {"edtAlmTone", "Trill"},
                                       {"edtBumpRemind", " 7 day(s)"},
                                       {"edtCustAlm", "15.0 ppm"}}),
                    {{"chkAlarmAckEnabled", true}, {"chkMaxSesRes", true}, {"chkSVTWAAlm", true}, {"chkSVSTELAlm", false}},
                    10});
    rows.push_back({"new generation 9.20 CO: no resolution box", 9, "9.20", gcCO, {}, "Solvane NG (%1)", "Solvane NG",
                    kGroups + kToxic + kReminders + kBumpRemind + kNewGeneration,
                    with(toxicLevels, {{"edtAlmTone", "Two Tone"}, {"edtCustAlm", "Disabled"}}),
                    {{"chkAlarmAckEnabled", false}, {"chkMaxSesRes", false}},
                    10});
    // Oxygen levels are shown in percent, and the toxic controls and the calibration gas group are
    // absent from the list, so they must be hidden. The tone is listed by hand because
    // kNewGeneration would also bring in the acknowledge box.
    rows.push_back({"new generation 9.20 O2: danger and warning only", 9, "9.20", gcO2, {}, "Solvane NG (%1)",
                    "Solvane NG", QStringList{"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions"} +
                                      kReminders + kBumpRemind + QStringList{"edtAlmTone", "lblAlmTone"},
                    {{"edtSVDangerAlm", "20.0 %"}, {"edtSVWarningAlm", "3.5 %"}, {"edtSVSensorType", "O2"}},
                    {},
                    -2});
    // Type 10 has no option group. Its controls keep whatever the Solvane rows before left in
    // them, and for that reason the row checks neither boxes nor the STEL index.
    rows.push_back({"Solmark 6.0 CO: no options, no STEL or TWA", 10, "6.0", gcCO, {}, "Solmark (%1)", "Solmark",
                    {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbTOX1CalGas"},
                    {{"edtSVDangerAlm", "20.0 ppm"}, {"edtTOX1CalGas", "10.0 ppm"}, {"edtSVFwVer", "6.0"}},
                    {},
                    -2});
    // The tone controls are expected here although the option group is not, so in this instrument
    // type they depend on the firmware generation.
    rows.push_back({"Solmark NG 9.20 O2: no gas group", 10, "9.20", gcO2, {}, "Solmark NG (%1)", "Solmark NG",
                    {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "edtAlmTone", "lblAlmTone"},
                    {{"edtSVDangerAlm", "20.0 %"}},
                    {},
                    -2});
    rows.push_back({"unset times at the 1990 base show N/A", 9, "9.20", gcCO,
                    [](InstrumentSimulator &i) {
                        // Times are stored as seconds from a base date. Zero stands for a time
                        // that was not set and must be shown as \"N/A\", not as the base date
                        // itself.
                        SolvaneEE::setU32(i.unitEE, SolvaneEE::Unit::FullCalTime, 0);
                        SolvaneEE::setU32(i.sensorEE, SolvaneEE::Sensor::ZeroCalTime, 0);
                        SolvaneEE::setU32(i.sensorEE, SolvaneEE::Sensor::SpanCalTime, 0);
                    },
                    "Solvane NG (%1)", "Solvane NG", kGroups + kToxic + kReminders + kBumpRemind + kNewGeneration,
                    {{"edtFullCalDate", "N/A"}, {"edtSVLastZero", "N/A"}, {"edtSVLastSpan", "N/A"}},
                    {},
                    -2});
    return rows;
}

// The tests share one page and one dock, so what a docking leaves behind is still there in the
// next test. A test that seats an instrument therefore lifts it again before it ends, and a test
// that needs a known start sets it up itself.
class InstrumentTab : public SharedDockedPageTest {
protected:
    static void SetUpTestSuite() { StartShared(kUsb); }
    // Seats an instrument, runs its docking to the end and leaves it seated.
    static bool Dock(const InstrumentSimulator::Config &config, const std::function<void(InstrumentSimulator &)> &arrange)
    {
        // Clears the log so that the text printed on a failure belongs to this docking. Recorded
        // dialogs are not cleared here.
        dock->log.lines.clear();
        dock->NewInstrument(config, QStringLiteral("bump"));
        // The images have to be changed before the instrument is seated below, because the docking
        // reads them.
        if (arrange)
            arrange(*dock->instrument);
        dock->seat->seat();
        return dock->WaitDockingEnded();
    }
    static bool Lift()
    {
        dock->seat->lift();
        return dock->WaitRemoved();
    }
    // Looks a control up by its object name anywhere below the instrument tab. The result is null
    // when the name is not there or the control is not of type T; the default, QWidget, accepts a
    // control of whatever class.
    template <class T = QWidget> static T *Control(const QString &name)
    {
        return dock->page->tsSolvane->findChild<T *>(name);
    }
};

// Docks one instrument per table row, compares the tab with the row, and lifts the instrument so
// that the next row starts with an empty dock. A failed EXPECT lets the row go on, but a failed
// ASSERT ends the whole test, and the rows after it do not run.
TEST_F(InstrumentTab, ShowsWhatTheInstrumentHolds)
{
    ScopedClockScale scale{0.05};
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.name);
        InstrumentSimulator::Config config;
        config.typeCode = row.type;
        config.firmware = QString::fromLatin1(row.firmware);
        config.sensorCode = row.sensor;
        config.serial = kSerial;
        const QString serial = FormatSerialNumber(kSerial);
        QByteArray unitBefore;
        ASSERT_TRUE(Dock(config, [&](InstrumentSimulator &i) {
            if (row.arrange)
                row.arrange(i);
            // Taken after the row's changes and before the docking, so it holds what the
            // instrument brought along. The comparison at the end of the loop needs this state to
            // notice a bit that filling the tab altered.
            unitBefore = i.unitEE;
        })) << dock->log.Text().toStdString();
        TfraDockInfo &p = *dock->page;

        // The caption belongs to the tab widget and not to the page inside it, so the index is
        // looked up first. The serial text replaces %1 in the row's caption.
        EXPECT_EQ(p.pgeDockInfo->tabText(p.pgeDockInfo->indexOf(p.tsSolvane)), row.tabCaption.arg(serial));
        EXPECT_EQ(p.InstrumentTab->gbSVMainInfo->title(), row.modelCaption);
        EXPECT_EQ(p.InstrumentTab->edtSVSerialNum->text(), serial);
        EXPECT_EQ(p.InstrumentTab->edtTemplate->text(), p.TemplateName);
        EXPECT_EQ(p.InstrumentTab->edtTemplate->toolTip(), p.TemplateName);
        for (const QString &name : kVariable) {
            QWidget *w = Control(name);
            ASSERT_NE(w, nullptr) << name.toStdString();
            // Inside a group the type never shows, the controls keep what an earlier instrument left.
            if (!row.shown.contains("gbSVOptions") && p.InstrumentTab->gbSVOptions->isAncestorOf(w))
                continue;
            // isHidden() speaks of the control's own state. isVisible() would also depend on the
            // parents and on the window being on screen, and could not tell a hidden control from
            // one in a hidden group.
            EXPECT_EQ(!w->isHidden(), row.shown.contains(name)) << name.toStdString();
        }
        // Shown on every instrument once its settings are read.
        for (const char *name : {"lblFullCalDate", "edtFullCalDate", "lblSVLastSpan", "edtSVLastSpan"})
            EXPECT_FALSE(Control(name)->isHidden()) << name;
        for (const auto &[name, text] : row.texts) {
            auto *edit = Control<QLineEdit>(name);
            ASSERT_NE(edit, nullptr) << name.toStdString();
            EXPECT_EQ(edit->text(), text) << name.toStdString();
        }
        for (const auto &[name, checked] : row.boxes)
            EXPECT_EQ(Control<QCheckBox>(name)->isChecked(), checked) << name.toStdString();
        // The index is the number of minutes less 5, as the box runs from 5 to 30; an instrument
        // holding 30 minutes gives index 25.
        if (row.stelIndex != -2) {
            EXPECT_EQ(p.InstrumentTab->cboStelTime->currentIndex(), row.stelIndex);
        }
        if (row.type == 10) {
            // A Solmark's times count from its power-on moment.
            const QDateTime fullCal = p.Solvane1->SolmarkPowerOnDate().addSecs(
                SolvaneEE::u32(dock->instrument->unitEE, SolvaneEE::Unit::FullCalTime));
            EXPECT_EQ(p.InstrumentTab->edtFullCalDate->text(), DateTimeToStr(fullCal, QLocale::c()));
        }
        // Groups are read-only displays.
        EXPECT_FALSE(p.InstrumentTab->gbSVAlarms->isEnabled());
        EXPECT_FALSE(p.InstrumentTab->gbSVOptions->isEnabled());
        // The gas reading edits are left out by their direct parent; the other line edits of the
        // tab must refuse typing.
        for (QLineEdit *e : p.tsSolvane->findChildren<QLineEdit *>())
            if (e->parent() != p.gbGasReadings) {
                EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
            }
        // Filling the boxes from the image wrote back the bits it read.
        EXPECT_EQ(SolvaneEE::u16(dock->instrument->unitEE, SolvaneEE::Unit::Options),
                  SolvaneEE::u16(unitBefore, SolvaneEE::Unit::Options));
        EXPECT_EQ(SolvaneEE::u8(dock->instrument->unitEE, SolvaneEE::Unit::Status),
                  SolvaneEE::u8(unitBefore, SolvaneEE::Unit::Status));
        EXPECT_TRUE(p.InstrumentTab->gbSolvaneFunctions->isHidden());
        // Dialogs pile up over the whole suite, so this also fails on one left by an earlier test.
        // UnknownInstrument, which provokes a dialog, clears the record when it is done.
        EXPECT_TRUE(env->dialogs.messages().empty()) << env->dialogs.texts().join('\n').toStdString();
        ASSERT_TRUE(Lift()) << dock->log.Text().toStdString();
    }
}

// Builds a page of its own instead of using the shared one, whose controls already carry values
// from dockings.
TEST_F(InstrumentTab, FreshFormShowsNotAvailable)
{
    // A page that never saw an instrument: every group but the status one hidden and disabled.
    TfraDockInfo page;
    for (const char *name : {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails", "gbSVOptions", "gbTOX1CalGas"}) {
        auto *g = page.tsSolvane->findChild<QGroupBox *>(QLatin1String(name));
        ASSERT_NE(g, nullptr) << name;
        EXPECT_TRUE(g->isHidden()) << name;
        EXPECT_FALSE(g->isEnabled()) << name;
    }
    EXPECT_FALSE(page.gbSVStatus->isHidden());
    EXPECT_TRUE(page.InstrumentTab->gbSolvaneFunctions->isHidden());
    for (QLineEdit *e : page.tsSolvane->findChildren<QLineEdit *>()) {
        if (e->parent() == page.gbGasReadings)
            continue;
        // The three date edits start with a blank before \"N/A\". After a docking with unset times
        // the text has no blank, as the row with the zero times expects, so the two states must
        // not be merged into one expected string.
        const bool date = e == page.InstrumentTab->edtSVLastZero || e == page.InstrumentTab->edtSVLastSpan
                          || e == page.InstrumentTab->edtFullCalDate;
        EXPECT_EQ(e->text(), date ? QStringLiteral(" N/A") : QStringLiteral("N/A")) << e->objectName().toStdString();
    }
    QStringList items;
    for (int i = 0; i < page.InstrumentTab->cboStelTime->count(); ++i)
        items << page.InstrumentTab->cboStelTime->itemText(i);
    EXPECT_EQ(items.first(), "5");
    EXPECT_EQ(items.last(), "30");
    // From 5 to 30 in 26 entries leaves room for one entry per minute. The STEL indexes in the
    // table and in StelTimeWritesItsMinutes rest on this: minutes = index + 5.
    EXPECT_EQ(items.size(), 26);
    // Captions are labels of their own beside the boxes.
    const std::map<const char *, const char *> captions{{"lblChkSVMaxReadings", "Enable PEAK Readings"},
                                                        {"lblChkSVLatchAlm", "Enable Latch Alarm"},
                                                        {"lblChkSVTWAAlm", "Enable TWA Alarm"},
                                                        {"lblChkSVSTELAlm", "Enable STEL Alarm"},
                                                        {"lblChkCalLock", "Cal Due Lockout"},
                                                        {"lblChkNeverTurnOffMode", "Never Turn Off Mode"},
                                                        {"lblChkVibratorEnabled", "Vibrator Enabled"},
                                                        {"lblChkAlarmAckEnabled", "STEL/TWA Alarm Acknowledge"},
                                                        {"lblChkMaxSesRes", "Max Sensor Resolution"},
                                                        {"lblSVDangerAlm", "Danger "},
                                                        {"lblFullCalDate", "Last Full Cal Date"},
                                                        {"lblDLInterval", "Datalogger Interval"}};
    // The keys are pointers, so the map is ordered by address and not by name. That is enough
    // here, because the loop just visits the entries and looks nothing up.
    for (const auto &[name, text] : captions) {
        auto *l = page.tsSolvane->findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_EQ(l->text(), QLatin1String(text)) << name;
    }
    for (QCheckBox *box : page.tsSolvane->findChildren<QCheckBox *>())
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    EXPECT_TRUE(page.InstrumentTab->chkAlarmAckEnabled->isHidden());
    EXPECT_TRUE(page.InstrumentTab->edtAlmTone->isHidden());
    EXPECT_TRUE(page.InstrumentTab->edtCustAlm->isHidden());
    EXPECT_TRUE(page.InstrumentTab->cbInstrReadTime->isHidden());
    EXPECT_TRUE(page.InstrumentTab->cbInstrSetTime->isHidden());
}

// Ticks and unticks four option boxes and reads the unit image after each change. No instrument is
// needed, since the boxes write into the page's copy of the image.
TEST_F(InstrumentTab, CheckBoxesWriteTheirBits)
{
    TfraDockInfo &p = *dock->page;
    // Starts from an image of full size with no bits set, in place of whatever an earlier docking
    // left. For the PEAK box the option word then goes 0, 32, 0.
    p.Solvane1->UnitEEData = QByteArray(SolvaneEE::UnitSize, '\0');
    struct Case {
        QCheckBox *box;
        int bit;
    };
    for (const Case &c :
         {Case{p.InstrumentTab->chkSVMaxReadings, PeakBit}, Case{p.InstrumentTab->chkSVLatchAlm, LatchBit},
          Case{p.InstrumentTab->chkSVTWAAlm, TwaBit}, Case{p.InstrumentTab->chkSVSTELAlm, StelBit}}) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        // A box reports a change only when its state really changes. It may still be ticked from
        // an earlier docking, so it is cleared first; otherwise the setChecked(true) below could
        // pass without writing.
        c.box->setChecked(false);
        const int before = SolvaneEE::u16(p.Solvane1->UnitEEData, SolvaneEE::Unit::Options);
        // The groups are disabled: the state changes as a fill from the image changes it.
        c.box->setChecked(true);
        // Compares the whole word and not just the one bit, so a box that also touches its
        // neighbour's bit fails here.
        EXPECT_EQ(SolvaneEE::u16(p.Solvane1->UnitEEData, SolvaneEE::Unit::Options), before | c.bit);
        c.box->setChecked(false);
        EXPECT_EQ(SolvaneEE::u16(p.Solvane1->UnitEEData, SolvaneEE::Unit::Options), before & ~c.bit);
    }
}

// The STEL time box writes its minutes into the unit image, as the option boxes write their bits.
TEST_F(InstrumentTab, StelTimeWritesItsMinutes)
{
    TfraDockInfo &p = *dock->page;
    // A reference to the page's own image, so the writes made by the combo box can be seen through
    // it.
    QByteArray &unit = p.Solvane1->UnitEEData;
    // The filler 0x11 is 17, which is none of the expected minutes, so a value that was not
    // written cannot pass by chance. It also marks the other bytes for the comparison below.
    unit = QByteArray(SolvaneEE::UnitSize, '\x11');
    const QByteArray before = unit;
    // The order matters. The last case selects nothing and expects 30, which is the value written
    // by the case before it; moved elsewhere, it would have to expect another number.
    const struct {
        int item;
        int minutes;
    } cases[] = {{20, 25}, {0, 5}, {25, 30}, {-1, 30}}; // nothing selected: the instrument's own time stays
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        p.InstrumentTab->cboStelTime->setCurrentIndex(c.item);
        EXPECT_EQ(SolvaneEE::u8(unit, SolvaneEE::Unit::StelMinutes), c.minutes);
        QByteArray others = unit;
        // Puts the old minutes back into a copy, so that the comparison of the full image fails if
        // some other byte was changed along with the minutes.
        others[SolvaneEE::Unit::StelMinutes] = before[SolvaneEE::Unit::StelMinutes];
        EXPECT_EQ(others, before);
    }
}

// Docks a type code that is neither of the two the table uses, 9 and 10. The test waits for the
// error dialog and not for the end of a docking, so it seats the instrument itself instead of
// calling Dock.
TEST_F(InstrumentTab, UnknownInstrument)
{
    ScopedClockScale scale{0.05};
    InstrumentSimulator::Config config;
    config.typeCode = 11;
    config.firmware = QStringLiteral("6.0");
    config.serial = kSerial;
    dock->log.lines.clear();
    env->dialogs.clear();
    dock->NewInstrument(config, QStringLiteral("bump"));
    dock->seat->seat();
    ASSERT_TRUE(waitUntil([] { return env->dialogs.saw("Unknown Instrument"); }, 60000)) << dock->log.Text().toStdString();
    // The dialog can be seen while the session is still in SV_GETSENSOR. The captions and the
    // hidden groups are read only after the page has left that state.
    ASSERT_TRUE(waitUntil([] { return dock->page->SessionState != SV_GETSENSOR; }, 60000));
    TfraDockInfo &p = *dock->page;
    // Exactly one message: the error must not be repeated while the instrument stays in the dock.
    // The record was cleared before seating, so earlier dialogs do not count.
    EXPECT_EQ(env->dialogs.messages().size(), 1u) << env->dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(env->dialogs.messages().front().kind, DialogKind::Error);
    EXPECT_EQ(p.pgeDockInfo->tabText(p.pgeDockInfo->indexOf(p.tsSolvane)), "Unknown Instrument");
    EXPECT_EQ(p.InstrumentTab->gbSVMainInfo->title(), "Unknown Instrument");
    for (QGroupBox *g :
         {p.gbTestDetails, p.InstrumentTab->gbSVMainInfo, p.InstrumentTab->gbSVAlarms, p.InstrumentTab->gbSVCalDetails,
          p.InstrumentTab->gbSVOptions, p.InstrumentTab->gbTOX1CalGas, p.gbGasReadings})
        EXPECT_TRUE(g->isHidden()) << g->objectName().toStdString();
    ASSERT_TRUE(Lift()) << dock->log.Text().toStdString();
    // The dialog was expected here, but ShowsWhatTheInstrumentHolds demands an empty record, so it
    // is cleared in case the tests run in another order or are repeated.
    env->dialogs.clear();
}

// Clicks the button for the complete test with no edits made and checks that the page logs the
// configuration as unchanged, sends one test command and closes the groups again.
TEST_F(InstrumentTab, CompleteTestLeavesTheConfigurationAlone)
{
    TfraDockInfo &p = *dock->page;
    dock->log.lines.clear();
    // Drops the commands of earlier dockings, because the test modes are compared below with a
    // list of exactly one entry.
    dock->commands.clear();
    for (QGroupBox *g : {p.InstrumentTab->gbSVMainInfo, p.InstrumentTab->gbSVAlarms, p.InstrumentTab->gbSVCalDetails,
                         p.InstrumentTab->gbSVOptions, p.InstrumentTab->gbTOX1CalGas}) {
        // The groups are opened by hand, the opposite of the state expected at the end. Left
        // disabled as a docking leaves them, they would satisfy the checks below without the click
        // doing anything.
        g->setEnabled(true);
        g->show();
    }
    p.InstrumentTab->gbSolvaneFunctions->show();
    // Set to a value other than the expected 1, so that the later check proves the click changed
    // it.
    p.TestCommandMode = 0;
    p.InstrumentTab->cbSVCompleteTest->click();
    // Can be checked at once, since click() runs the connected handler before it returns. The test
    // command goes out later through the session, which is why the next line waits for it.
    EXPECT_TRUE(dock->log.Has("Configuration Unchanged By User!"));
    ASSERT_TRUE(waitUntil([] { return dock->TestModes().contains(1); }, 30000));
    // The wait above is satisfied as soon as a 1 is among the modes; this line also rules out a
    // second command or one with another argument.
    EXPECT_EQ(dock->TestModes(), QList<int>{1});
    EXPECT_EQ(p.TestCommandMode, 1);
    for (QGroupBox *g : {p.InstrumentTab->gbSVMainInfo, p.InstrumentTab->gbSVAlarms, p.InstrumentTab->gbSVCalDetails,
                         p.InstrumentTab->gbSVOptions})
        EXPECT_FALSE(g->isEnabled()) << g->objectName().toStdString();
    // The gas group is expected hidden, while the four groups above are only checked for being
    // disabled.
    EXPECT_TRUE(p.InstrumentTab->gbTOX1CalGas->isHidden());
    EXPECT_TRUE(p.InstrumentTab->gbSolvaneFunctions->isHidden());
    // The configuration was not touched: no instrument write went out.
    EXPECT_FALSE(dock->log.Has("Eeprom Updated"));
}

} // namespace
