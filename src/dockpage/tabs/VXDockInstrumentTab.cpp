// The instrument tab's handlers: the docked instrument's identity and settings as its images hold them, the
// option boxes that write back into the unit image, and the functions group the page keeps hidden.

#include "Fibers.h"
#include "InstrumentTab.h"
#include "VXDock.h"

#include "Clock.h"
#include "DateTimeText.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "GasCodes.h"
#include "Global.h"
#include "SolvaneImage.h"
#include "VantrelixDock.h"
#include "WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

namespace {

// Falls back to the default QLocale while GlobalVars is null, so a date can be formatted before
// the options exist.
QLocale PageFormat()
{
    return GlobalVars ? GlobalVars->Options.FormatSettings : QLocale();
}

// A date shown in the default form; the instrument's unset 1990 base shows "N/A".
QString CalDateText(const QDateTime &When)
{
    const QString text = DateTimeToStr(When, PageFormat());
    return text.contains(QLatin1String("90")) ? QStringLiteral("N/A") : text;
}

// Long texts show from their start, as read.
void ShowTextStarts(QWidget *Tab)
{
    // Setting a long text leaves the cursor, and so the view, at its end. findChildren searches
    // nested groups too, so a new line edit anywhere below Tab is covered without being listed.
    for (QLineEdit *e : Tab->findChildren<QLineEdit *>())
        e->setCursorPosition(0);
}

// Sets the widget's own flag only: a widget inside a hidden group stays unseen until that group is
// shown as well.
void SetShown(std::initializer_list<QWidget *> Widgets, bool Shown)
{
    for (QWidget *w : Widgets)
        w->setVisible(Shown);
}

} // namespace

// Must run once, before the methods that fill or hide the tab, since they use InstrumentTab
// without a null test. The option boxes are wired here before any value is read, so filling the
// tab runs the same handlers as a user's click. Those handlers use Solvane1, which must exist by
// then. Each connection names this page as its context, so Qt drops it with the page.
void TfraDockInfo::BuildInstrumentTab()
{
    InstrumentTab = new TInstrumentTab(tsSolvane);
    TInstrumentTab *tab = InstrumentTab;
    // Set from the instrument, the handler writes back the value it just read, as the boxes do.
    connect(tab->cboStelTime, &QComboBox::currentIndexChanged, this, [this] { cboStelTimeClick(); });
    // currentIndexChanged stays silent when the user picks the entry already shown; activated
    // reports that pick too. A pick that changes the entry runs the handler twice, and the second
    // call writes the same byte again.
    connect(tab->cboStelTime, &QComboBox::activated, this, [this] { cboStelTimeClick(); });
    // Setting a box raises its handler, as a click does: the bit read is written back unchanged.
    connect(tab->chkSVMaxReadings, &QCheckBox::toggled, this,
            [this, tab] { chkSVMaxReadingsClick(tab->chkSVMaxReadings); });
    connect(tab->chkSVLatchAlm, &QCheckBox::toggled, this, [this, tab] { chkSVLatchAlmClick(tab->chkSVLatchAlm); });
    connect(tab->chkSVTWAAlm, &QCheckBox::toggled, this, [this, tab] { chkSVTWAAlmClick(tab->chkSVTWAAlm); });
    connect(tab->chkSVSTELAlm, &QCheckBox::toggled, this, [this, tab] { chkSVSTELAlmClick(tab->chkSVSTELAlm); });
    connect(tab->cbInstrReadTime, &QPushButton::clicked, this,
            PageWorkSlot("Read Instrument Time", [this, tab] { cbInstrReadTimeClick(tab->cbInstrReadTime); }));
    connect(tab->cbInstrSetTime, &QPushButton::clicked, this,
            PageWorkSlot("Set Instrument Time", [this, tab] { cbInstrSetTimeClick(tab->cbInstrSetTime); }));
    connect(tab->cbSVSetConfig, &QPushButton::clicked, this,
            PageWorkSlot("Set Instrument Config", [this, tab] { cbSVSetConfigClick(tab->cbSVSetConfig); }));
    connect(tab->cbSVCompleteTest, &QPushButton::clicked, this,
            PageWorkSlot("Complete Test", [this, tab] { cbSVCompleteTestClick(tab->cbSVCompleteTest); }));
}

// ---- Filling the tab ----

void TfraDockInfo::ShowInstrumentIdentity()
{
    // The firmware number and the full calibration time are read from this image. The serial
    // number and the template name are values the page already holds, so they must be up to date
    // before this runs.
    const QByteArray &unit = Solvane1->UnitEEData;
    InstrumentTab->edtSVSerialNum->setText(FormatSerialNumber(InstrSerialNumber));
    // A blank variant letter trims to an empty text, so no stray space is handed to the version
    // formatter.
    const QString variant = QString(QChar::fromLatin1(Solvane1->FlashVariant)).trimmed();
    InstrumentTab->edtSVFwVer->setText(FormatFirmwareVersion(SolvaneEE::u16(unit, SolvaneEE::Unit::FirmwareNumber),
                                                             variant, Solvane1->IsNewGeneration));
    InstrumentTab->edtTemplate->setText(TemplateName);
    InstrumentTab->edtTemplate->setToolTip(TemplateName);
    // The member keeps the date itself even when the field shows only "N/A".
    FullCalDate = Solvane1->FromSolvaneTime(SolvaneEE::u32(unit, SolvaneEE::Unit::FullCalTime));
    InstrumentTab->edtFullCalDate->setText(CalDateText(FullCalDate));
    ShowTextStarts(tsSolvane);
}

// Works in three steps: what depends on the type and the firmware, then the alarm levels, which
// depend on the gas, then the calibration dates. InstrType, InstrSensorCode and InstrSerialNumber
// must already be those of the docked instrument, because they choose the branches and the texts.
void TfraDockInfo::ShowInstrumentSettings()
{
    using namespace SolvaneEE;
    // References, not copies: setting the boxes below can run handlers that write into the same
    // image while it is still being read here.
    const QByteArray &unit = Solvane1->UnitEEData;
    const QByteArray &sensor = Solvane1->SensorEEData;
    const int firmware = u16(unit, Unit::FirmwareNumber);
    const bool ng = Solvane1->IsNewGeneration;
    const std::uint8_t code = InstrSensorCode;
    QString text;

    InstrumentTab->edtSVSensorType->setText(GasCodeToName(code));
    // The fields keep their palette from one instrument to the next, so their text goes back to
    // black before new values are put in.
    for (QLineEdit *e : {InstrumentTab->edtSVDangerAlm, InstrumentTab->edtSVWarningAlm, InstrumentTab->edtSVSTELAlm,
                         InstrumentTab->edtSVTWAAlm, InstrumentTab->edtDLInterval, InstrumentTab->edtSecurBeep}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Text, DisplayColour::Black);
        e->setPalette(p);
    }
    // The custom level is read only for type 9 of the new generation with firmware 920 or later;
    // otherwise edtCustAlm is left as it was.
    if (InstrType == 9 && ng && firmware > 919)
        ShowAlarmLevel(InstrumentTab->edtCustAlm, u16(Solvane1->AlarmParmData, AlarmParm::CustomLevel), code, text,
                       true);

    const QString serialText = FormatSerialNumber(InstrSerialNumber);
    // Looked up by page, so the caption lands on the right tab wherever the page stands in the
    // row.
    const int tab = pgeDockInfo->indexOf(tsSolvane);
    if (InstrType == 9) {
        pgeDockInfo->setTabText(tab, QStringLiteral("Solvane") + NGSuffix + QStringLiteral(" (") + serialText + ')');
        InstrumentTab->gbSVMainInfo->setTitle(QStringLiteral("Solvane") + NGSuffix);
        ShowMinSecOrBlackBox(InstrumentTab->edtDLInterval, u16(unit, Unit::DataloggerInterval), Solvane1->DLStatus(),
                             text);
        ShowMinSec(InstrumentTab->edtSecurBeep, u16(unit, Unit::SecurityBeepInterval), text);
        // Later steps overrule earlier ones, so their order counts. From firmware 56 the
        // calibration reminder and its three boxes are shown and filled, below 56 the bump
        // reminder is hidden, from 60 it is shown and filled, and the generation test comes last.
        const bool reminders = firmware >= 56;
        SetShown({InstrumentTab->edtCalDueRemind, InstrumentTab->lblCalDueRemind, InstrumentTab->chkCalLock,
                  InstrumentTab->lblChkCalLock, InstrumentTab->chkNeverTurnOffMode,
                  InstrumentTab->lblChkNeverTurnOffMode, InstrumentTab->chkVibratorEnabled,
                  InstrumentTab->lblChkVibratorEnabled},
                 reminders);
        if (reminders) {
            ShowDays(InstrumentTab->edtCalDueRemind, u8(unit, Unit::CalDueReminder), text);
            InstrumentTab->chkCalLock->setChecked(Solvane1->CalDueLockOut());
            InstrumentTab->chkNeverTurnOffMode->setChecked(Solvane1->NeverTurnOffMode());
            InstrumentTab->chkVibratorEnabled->setChecked(Solvane1->VibratorInstalled());
        } else {
            SetShown({InstrumentTab->edtBumpRemind, InstrumentTab->lblBumpRemind}, false);
        }
        if (firmware >= 60) {
            SetShown({InstrumentTab->edtBumpRemind, InstrumentTab->lblBumpRemind}, true);
            ShowDays(InstrumentTab->edtBumpRemind, u8(unit, Unit::BumpInterval), text);
        }
        if (ng) {
            ShowAlarmTone(InstrumentTab->edtAlmTone, u8(unit, Unit::AlarmTone), text);
            InstrumentTab->chkAlarmAckEnabled->setChecked(Solvane1->AlarmAckEnabled());
            InstrumentTab->chkMaxSesRes->setChecked(Solvane1->MaxSensorResolution());
        } else {
            SetShown({InstrumentTab->edtBumpRemind, InstrumentTab->lblBumpRemind}, false);
        }
        ShowSVConfigControls(InstrType, code, ng);
    } else if (InstrType == 10) {
        InstrumentTab->gbSVMainInfo->setTitle(QStringLiteral("Solmark") + NGSuffix);
        pgeDockInfo->setTabText(tab, QStringLiteral("Solmark") + NGSuffix + QStringLiteral(" (") + serialText + ')');
        ShowSVConfigControls(InstrType, code, ng);
    } else {
        // Any other type is reported and the groups are hidden, two of them on the page outside
        // this tab. ShowSVConfigControls is not called, but the code after the branches still runs
        // and fills the fields.
        Dialogs::error(QStringLiteral("Unknown Instrument"));
        pgeDockInfo->setTabText(tab, QStringLiteral("Unknown Instrument"));
        InstrumentTab->gbSVMainInfo->setTitle(QStringLiteral("Unknown Instrument"));
        for (QWidget *w :
             {static_cast<QWidget *>(gbTestDetails), static_cast<QWidget *>(InstrumentTab->gbSVMainInfo),
              static_cast<QWidget *>(InstrumentTab->gbSVAlarms), static_cast<QWidget *>(InstrumentTab->gbSVCalDetails),
              static_cast<QWidget *>(InstrumentTab->gbSVOptions), static_cast<QWidget *>(InstrumentTab->gbTOX1CalGas),
              static_cast<QWidget *>(gbGasReadings)})
            w->hide();
    }

    ShowAlarmLevel(InstrumentTab->edtSVDangerAlm, u16(sensor, Sensor::DangerLevel), code, text, true);
    ShowAlarmLevel(InstrumentTab->edtSVWarningAlm, u16(sensor, Sensor::WarningLevel), code, text, true);
    // For an oxygen sensor ShowSVConfigControls hides these controls. They are skipped here as
    // well, so they keep what they held and their handlers do not run.
    if (code != gcO2) {
        ShowAlarmLevel(InstrumentTab->edtSVSTELAlm, u16(sensor, Sensor::StelLevel), code, text, true);
        ShowAlarmLevel(InstrumentTab->edtSVTWAAlm, u16(sensor, Sensor::TwaLevel), code, text, true);
        ShowGasValue(InstrumentTab->edtTOX1CalGas, u16(sensor, Sensor::CalGasConcentration), code, text, true);
        InstrumentTab->chkSVTWAAlm->setChecked(Solvane1->TwaAlarmEnabled());
        InstrumentTab->chkSVSTELAlm->setChecked(Solvane1->StelAlarmEnabled());
        InstrumentTab->chkSVLatchAlm->setChecked(Solvane1->AlarmLatchEnabled());
        // Outside "5" to "30" nothing is selected.
        const int index = int(u8(unit, Unit::StelMinutes)) - 5;
        // The list starts at 5 minutes: a stored 15 gives index 10, which cboStelTimeClick turns
        // back into 15. A stored 4 gives -1 and a stored 40 gives 35, and the two tests turn both
        // into no selection.
        InstrumentTab->cboStelTime->setCurrentIndex(index >= 0 && index < InstrumentTab->cboStelTime->count() ? index
                                                                                                              : -1);
    }
    // Stands outside the gas test because the peak alarm box is filled for oxygen too; it is not
    // among the controls hidden for that gas.
    InstrumentTab->chkSVMaxReadings->setChecked(Solvane1->PeakAlarmEnabled());

    LastZeroCalDate = Solvane1->FromSolvaneTime(u32(sensor, Sensor::ZeroCalTime));
    LastSpanCalDate = Solvane1->FromSolvaneTime(u32(sensor, Sensor::SpanCalTime));
    InstrumentTab->edtSVLastZero->setText(CalDateText(LastZeroCalDate));
    InstrumentTab->edtSVLastSpan->setText(CalDateText(LastSpanCalDate));
    SetShown({InstrumentTab->lblFullCalDate, InstrumentTab->edtFullCalDate, InstrumentTab->lblSVLastSpan,
              InstrumentTab->edtSVLastSpan},
             true);
    ShowTextStarts(tsSolvane);
}

// Decides what can be seen in passes, each overruling the one before: first the generation, then
// the type, then the gas. For a new-generation type 9 with an O2 sensor, the alarm tone stays
// visible, while the resolution box and the STEL and TWA fields are shown by the early passes and
// hidden by the last. Moving the gas pass up would bring them back.
void TfraDockInfo::ShowSVConfigControls(std::uint8_t Type, std::uint8_t SensorCode, bool IsNewGeneration)
{
    SetShown({InstrumentTab->lblAlmTone, InstrumentTab->edtAlmTone, InstrumentTab->chkAlarmAckEnabled,
              InstrumentTab->lblChkAlarmAckEnabled, InstrumentTab->chkMaxSesRes, InstrumentTab->lblChkMaxSesRes},
             IsNewGeneration);
    const QList<QWidget *> stelTwa{InstrumentTab->edtSVSTELAlm, InstrumentTab->lblSVSTELAlm, InstrumentTab->edtSVTWAAlm,
                                   InstrumentTab->lblSVTWAAlm};
    if (Type == 9 || Type == 10) {
        // Disabled rather than hidden: the user can read the levels and options but not change
        // them. Setting a box from code still raises its handler.
        InstrumentTab->gbSVAlarms->setEnabled(false);
        InstrumentTab->gbSVOptions->setEnabled(false);
        SetShown({InstrumentTab->gbSVMainInfo, InstrumentTab->gbSVAlarms, InstrumentTab->gbSVCalDetails,
                  InstrumentTab->gbTOX1CalGas},
                 true);
        for (QWidget *w : stelTwa)
            w->setVisible(Type == 9);
        InstrumentTab->gbSVOptions->setVisible(Type == 9);
    }
    // The array behind the braces lives as long as this variable, so both branches below can use
    // it; returned or stored elsewhere, the list would dangle.
    const std::initializer_list<QWidget *> toxicOnly{
        InstrumentTab->cboStelTime,        InstrumentTab->lblStelTime,          InstrumentTab->chkSVTWAAlm,
        InstrumentTab->lblChkSVTWAAlm,     InstrumentTab->chkSVSTELAlm,         InstrumentTab->lblChkSVSTELAlm,
        InstrumentTab->chkSVLatchAlm,      InstrumentTab->lblChkSVLatchAlm,     InstrumentTab->gbTOX1CalGas,
        InstrumentTab->chkAlarmAckEnabled, InstrumentTab->lblChkAlarmAckEnabled};
    if (SensorCode != gcO2) {
        SetShown({InstrumentTab->chkMaxSesRes, InstrumentTab->lblChkMaxSesRes}, SensorCode == gcH2S && IsNewGeneration);
        // For type 10 the STEL and TWA fields stay as the type pass left them, hidden.
        if (Type == 9) {
            for (QWidget *w : stelTwa)
                w->show();
            SetShown(toxicOnly, true);
        }
    } else {
        for (QWidget *w : stelTwa)
            w->hide();
        SetShown(toxicOnly, false);
        SetShown({InstrumentTab->chkMaxSesRes, InstrumentTab->lblChkMaxSesRes}, false);
    }
    // Lets waiting events run, so the new layout can show at once. ShowInstrumentSettings calls
    // this before it fills the alarm levels and dates, so a handler that runs here can still find
    // the former values in those fields.
    Fibers::pumpOnce();
}

// Hides the groups without clearing them: the fields keep their values, and ShowSVConfigControls
// later shows the groups that suit the type and the gas.
void TfraDockInfo::HideInstrumentGroups()
{
    for (QGroupBox *group : {InstrumentTab->gbSVMainInfo, InstrumentTab->gbSVAlarms, InstrumentTab->gbSVCalDetails,
                             InstrumentTab->gbSVOptions, InstrumentTab->gbTOX1CalGas})
        group->hide();
}

// ---- Option boxes ----

void TfraDockInfo::cboStelTimeClick()
{
    // Nothing selected (a stored time outside 5 to 30 minutes): the instrument keeps its own.
    const int index = InstrumentTab->cboStelTime->currentIndex();
    // Reverses the step in ShowInstrumentSettings: index 0 stores 5 and index 25 stores 30.
    // Without the test, -1 would store 4.
    if (index >= 0)
        SolvaneEE::setU8(Solvane1->UnitEEData, SolvaneEE::Unit::StelMinutes, std::uint8_t(index + 5));
}

void TfraDockInfo::chkSVMaxReadingsClick(QObject *)
{
    // Like the three handlers after it, reads the state from the box and ignores the sender, so a
    // click and a setChecked from code act alike.
    Solvane1->setPeakAlarmEnabled(InstrumentTab->chkSVMaxReadings->isChecked());
}

void TfraDockInfo::chkSVLatchAlmClick(QObject *)
{
    Solvane1->setAlarmLatchEnabled(InstrumentTab->chkSVLatchAlm->isChecked());
}

void TfraDockInfo::chkSVTWAAlmClick(QObject *)
{
    Solvane1->setTwaAlarmEnabled(InstrumentTab->chkSVTWAAlm->isChecked());
}

void TfraDockInfo::chkSVSTELAlmClick(QObject *)
{
    Solvane1->setStelAlarmEnabled(InstrumentTab->chkSVSTELAlm->isChecked());
}

// ---- Functions group ----

void TfraDockInfo::cbInstrReadTimeClick(QObject *)
{
    const TWaitCursor hourglass;
    // Stays false until ReadRTC has returned, so code that consults the flag during the exchange
    // finds that it must wait.
    CanShutDown = false;
    Solvane1->GoOnline(true);
    // Taken after GoOnline, so the time spent in that call is not counted.
    LastActivityTick = SystemTickCount();
    Solvane1->ReadRTC();
    CanShutDown = true;
}

void TfraDockInfo::cbInstrSetTimeClick(QObject *)
{
    const TWaitCursor hourglass;
    CanShutDown = false;
    LastActivityTick = SystemTickCount();
    Solvane1->SetRTC(Clock::now());
    CanShutDown = true;
}

// Writes no settings itself: the option boxes have already put each change where it belongs when
// they were toggled. Only the functions group goes away and the session tick is armed.
void TfraDockInfo::cbSVSetConfigClick(QObject *)
{
    InstrumentTab->gbSolvaneFunctions->hide();
    ArmSessionTick();
}

// Goes on with the test without a change of configuration: the groups are locked first, so the
// settings cannot be edited while the test runs. TestCommandMode and the activity tick are set
// before the command, so anything that reads them during PerFormTest finds the new values.
void TfraDockInfo::cbSVCompleteTestClick(QObject *)
{
    for (QGroupBox *g : {InstrumentTab->gbSVMainInfo, InstrumentTab->gbSVAlarms, InstrumentTab->gbSVCalDetails,
                         InstrumentTab->gbSVOptions})
        g->setEnabled(false);
    InstrumentTab->gbTOX1CalGas->hide();
    InstrumentTab->gbSolvaneFunctions->hide();
    DisplayToMemo(QStringLiteral("Configuration Unchanged By User!"));
    TestCommandMode = 1;
    LastActivityTick = SystemTickCount();
    VantrelixDock1->PerFormTest(1);
}

// Shows the time it is handed in the page's own date form, the one the calibration dates use.
void TfraDockInfo::ShowInstrumentClock(const QDateTime &ClockData)
{
    Dialogs::information(DateTimeToStr(ClockData, PageFormat()));
}
