// The instrument tab: the docked instrument's identity and settings as its images hold them, the
// option boxes that write back into the unit image, and the functions group the page keeps hidden.

#include "VXDock.h"
#include "Fibers.h"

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

QLocale PageFormat()
{
    return GlobalVars ? GlobalVars->Options.FormatSettings : QLocale();
}

// The groups are read-only displays that the page disables: they keep their normal look.
void KeepLookWhenDisabled(QWidget *Group)
{
    QPalette p = Group->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Base})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    Group->setPalette(p);
}

QGroupBox *Group(QWidget *Parent, const char *Name, const QString &Caption, const QRect &At)
{
    auto *box = new QGroupBox(Caption, Parent);
    box->setObjectName(QLatin1String(Name));
    box->setGeometry(At);
    // The settings are many: a compact font keeps them beside each other below the status group.
    QFont f = box->font();
    f.setPointSizeF(7.5);
    box->setFont(f);
    KeepLookWhenDisabled(box);
    box->hide();
    box->setEnabled(false);
    return box;
}

QLabel *Caption(QWidget *Parent, const char *Name, const QString &Text, const QRect &At, bool Bold = false)
{
    auto *label = new QLabel(Text, Parent);
    label->setObjectName(QLatin1String(Name));
    label->setGeometry(At);
    if (Bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QLineEdit *Edit(QWidget *Parent, const char *Name, const QRect &At, const QString &Text = QStringLiteral("N/A"))
{
    auto *edit = new QLineEdit(Text, Parent);
    edit->setObjectName(QLatin1String(Name));
    edit->setGeometry(At);
    edit->setReadOnly(true);
    return edit;
}

// A box whose caption is a label of its own beside it.
QCheckBox *Box(QWidget *Parent, const char *Name, const char *LabelName, const QString &Text, int X, int Y,
               QLabel *&Label)
{
    auto *box = new QCheckBox(Parent);
    box->setObjectName(QLatin1String(Name));
    box->setGeometry(X, Y + 1, 16, 16);
    Label = Caption(Parent, LabelName, Text, QRect(X + 18, Y, 120, 18));
    return box;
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
    for (QLineEdit *e : Tab->findChildren<QLineEdit *>())
        e->setCursorPosition(0);
}

void SetShown(std::initializer_list<QWidget *> Widgets, bool Shown)
{
    for (QWidget *w : Widgets)
        w->setVisible(Shown);
}

} // namespace

void TfraDockInfo::BuildInstrumentTab()
{
    const int rowH = 22, top = 292;

    gbSVMainInfo = Group(tsSolvane, "gbSVMainInfo", QString(), QRect(4, top, 228, 112));
    {
        const char *labels[] = {"lblSVSerialNum", "lblSVFwVer", "lblSVSensorType", "lblTemplate"};
        const char *edits[] = {"edtSVSerialNum", "edtSVFwVer", "edtSVSensorType", "edtTemplate"};
        const QString captions[] = {QStringLiteral("Serial #"), QStringLiteral("Firmware"), QStringLiteral("Sensor"),
                                    QStringLiteral("Template")};
        QLineEdit **targets[] = {&edtSVSerialNum, &edtSVFwVer, &edtSVSensorType, &edtTemplate};
        QLabel **captionTargets[] = {&lblSVSerialNum, &lblSVFwVer, &lblSVSensorType, &lblTemplate};
        for (int i = 0; i < 4; ++i) {
            const int y = 18 + i * rowH;
            *captionTargets[i] = Caption(gbSVMainInfo, labels[i], captions[i], QRect(6, y + 2, 64, 18), i == 2);
            *targets[i] = Edit(gbSVMainInfo, edits[i], QRect(72, y, 148, 20));
        }
        edtTemplate->setToolTip(edtTemplate->text());
    }

    gbSVCalDetails = Group(tsSolvane, "gbSVCalDetails", QStringLiteral("Calibration"), QRect(4, top + 116, 228, 90));
    {
        const char *labels[] = {"lblSVLastZero", "lblSVLastSpan", "lblFullCalDate"};
        const char *edits[] = {"edtSVLastZero", "edtSVLastSpan", "edtFullCalDate"};
        const QString captions[] = {QStringLiteral("Last Fresh Air Cal"), QStringLiteral("Last Gas Cal"),
                                    QStringLiteral("Last Full Cal Date")};
        QLineEdit **targets[] = {&edtSVLastZero, &edtSVLastSpan, &edtFullCalDate};
        QLabel **captionTargets[] = {&lblSVLastZero, &lblSVLastSpan, &lblFullCalDate};
        for (int i = 0; i < 3; ++i) {
            const int y = 18 + i * rowH;
            *captionTargets[i] = Caption(gbSVCalDetails, labels[i], captions[i], QRect(6, y + 2, 100, 18), i == 2);
            *targets[i] = Edit(gbSVCalDetails, edits[i], QRect(106, y, 116, 20), QStringLiteral(" N/A"));
        }
    }

    gbSVAlarms = Group(tsSolvane, "gbSVAlarms", QStringLiteral("Alarms"), QRect(236, top, 148, 134));
    {
        const char *labels[] = {"lblSVDangerAlm", "lblSVWarningAlm", "lblSVSTELAlm", "lblSVTWAAlm", "lblCustAlm"};
        const char *edits[] = {"edtSVDangerAlm", "edtSVWarningAlm", "edtSVSTELAlm", "edtSVTWAAlm", "edtCustAlm"};
        const QString captions[] = {QStringLiteral("Danger "), QStringLiteral("Warning"), QStringLiteral("STEL"),
                                    QStringLiteral("TWA"), QStringLiteral("Custom")};
        QLineEdit **targets[] = {&edtSVDangerAlm, &edtSVWarningAlm, &edtSVSTELAlm, &edtSVTWAAlm, &edtCustAlm};
        QLabel **captionTargets[] = {&lblSVDangerAlm, &lblSVWarningAlm, &lblSVSTELAlm, &lblSVTWAAlm, &lblCustAlm};
        for (int i = 0; i < 5; ++i) {
            const int y = 18 + i * rowH;
            *captionTargets[i] = Caption(gbSVAlarms, labels[i], captions[i], QRect(6, y + 2, 48, 18));
            *targets[i] = Edit(gbSVAlarms, edits[i], QRect(56, y, 86, 20));
        }
        lblCustAlm->hide();
        edtCustAlm->hide();
    }

    gbTOX1CalGas =
        Group(tsSolvane, "gbTOX1CalGas", QStringLiteral("Calibration Gas Concentration"), QRect(236, top + 138, 148, 68));
    {
        QFont f = gbTOX1CalGas->font();
        f.setPointSizeF(7);
        gbTOX1CalGas->setFont(f);
    }
    edtTOX1CalGas = Edit(gbTOX1CalGas, "edtTOX1CalGas", QRect(6, 26, 136, 20));

    gbSVOptions = Group(tsSolvane, "gbSVOptions", QStringLiteral("Options"), QRect(388, top, 252, 228));
    {
        const char *labels[] = {"lblDLInterval", "lblSecurBeep", "lblCalDueRemind", "lblBumpRemind", "lblAlmTone"};
        const char *edits[] = {"edtDLInterval", "edtSecurBeep", "edtCalDueRemind", "edtBumpRemind", "edtAlmTone"};
        const QString captions[] = {QStringLiteral("Datalogger Interval"), QStringLiteral("Security Beep"),
                                    QStringLiteral("Cal Due Remind"), QStringLiteral("Bump Remind"),
                                    QStringLiteral("Alarm Tone")};
        QLineEdit **targets[] = {&edtDLInterval, &edtSecurBeep, &edtCalDueRemind, &edtBumpRemind, &edtAlmTone};
        QLabel **captionTargets[] = {&lblDLInterval, &lblSecurBeep, &lblCalDueRemind, &lblBumpRemind, &lblAlmTone};
        // Rows 0, 1, then the STEL time, then the rest.
        const int rows[] = {0, 1, 3, 4, 5};
        for (int i = 0; i < 5; ++i) {
            const int y = 16 + rows[i] * 34;
            *captionTargets[i] = Caption(gbSVOptions, labels[i], captions[i], QRect(6, y, 104, 14));
            *targets[i] = Edit(gbSVOptions, edits[i], QRect(6, y + 14, 96, 19));
        }
        lblStelTime = Caption(gbSVOptions, "lblStelTime", QStringLiteral("STEL Time"), QRect(6, 16 + 2 * 34, 104, 14));
        cboStelTime = new QComboBox(gbSVOptions);
        cboStelTime->setObjectName(QStringLiteral("cboStelTime"));
        cboStelTime->setGeometry(6, 16 + 2 * 34 + 14, 60, 19);
        for (int minutes = 5; minutes <= 30; ++minutes)
            cboStelTime->addItem(QString::number(minutes));
        // Set from the instrument, the handler writes back the value it just read, as the boxes do.
        connect(cboStelTime, &QComboBox::currentIndexChanged, this, [this] { cboStelTimeClick(); });
        connect(cboStelTime, &QComboBox::activated, this, [this] { cboStelTimeClick(); });
        lblAlmTone->hide();
        edtAlmTone->hide();
    }
    {
        const int x = 110;
        int y = 18;
        const auto next = [&y] { return std::exchange(y, y + 20); };
        chkSVMaxReadings = Box(gbSVOptions, "chkSVMaxReadings", "lblChkSVMaxReadings",
                               QStringLiteral("Enable PEAK Readings"), x, next(), lblChkSVMaxReadings);
        chkSVLatchAlm = Box(gbSVOptions, "chkSVLatchAlm", "lblChkSVLatchAlm", QStringLiteral("Enable Latch Alarm"), x, next(),
                            lblChkSVLatchAlm);
        chkSVTWAAlm = Box(gbSVOptions, "chkSVTWAAlm", "lblChkSVTWAAlm", QStringLiteral("Enable TWA Alarm"), x, next(),
                          lblChkSVTWAAlm);
        chkSVSTELAlm = Box(gbSVOptions, "chkSVSTELAlm", "lblChkSVSTELAlm", QStringLiteral("Enable STEL Alarm"), x, next(),
                           lblChkSVSTELAlm);
        chkCalLock = Box(gbSVOptions, "chkCalLock", "lblChkCalLock", QStringLiteral("Cal Due Lockout"), x, next(), lblChkCalLock);
        chkNeverTurnOffMode = Box(gbSVOptions, "chkNeverTurnOffMode", "lblChkNeverTurnOffMode",
                                  QStringLiteral("Never Turn Off Mode"), x, next(), lblChkNeverTurnOffMode);
        chkVibratorEnabled = Box(gbSVOptions, "chkVibratorEnabled", "lblChkVibratorEnabled",
                                 QStringLiteral("Vibrator Enabled"), x, next(), lblChkVibratorEnabled);
        chkAlarmAckEnabled = Box(gbSVOptions, "chkAlarmAckEnabled", "lblChkAlarmAckEnabled",
                                 QStringLiteral("STEL/TWA Alarm Acknowledge"), x, next(), lblChkAlarmAckEnabled);
        chkAlarmAckEnabled->setToolTip(QStringLiteral("Silences TWA alarm for 1 min and TWA for 5 mins"));
        lblChkAlarmAckEnabled->setToolTip(chkAlarmAckEnabled->toolTip());
        lblChkAlarmAckEnabled->setWordWrap(true);
        lblChkAlarmAckEnabled->resize(lblChkAlarmAckEnabled->width(), 30);
        chkAlarmAckEnabled->hide();
        lblChkAlarmAckEnabled->hide();
        next();
        chkMaxSesRes = Box(gbSVOptions, "chkMaxSesRes", "lblChkMaxSesRes", QStringLiteral("Max Sensor Resolution"), x, next(),
                           lblChkMaxSesRes);
    }
    // Setting a box raises its handler, as a click does: the bit read is written back unchanged.
    connect(chkSVMaxReadings, &QCheckBox::toggled, this, [this] { chkSVMaxReadingsClick(chkSVMaxReadings); });
    connect(chkSVLatchAlm, &QCheckBox::toggled, this, [this] { chkSVLatchAlmClick(chkSVLatchAlm); });
    connect(chkSVTWAAlm, &QCheckBox::toggled, this, [this] { chkSVTWAAlmClick(chkSVTWAAlm); });
    connect(chkSVSTELAlm, &QCheckBox::toggled, this, [this] { chkSVSTELAlmClick(chkSVSTELAlm); });

    gbSolvaneFunctions = new QGroupBox(tsSolvane);
    gbSolvaneFunctions->setObjectName(QStringLiteral("gbSolvaneFunctions"));
    gbSolvaneFunctions->setGeometry(376, 440, 264, 56);
    const auto button = [this](const char *name, const QString &caption, const QRect &at) {
        auto *b = new QPushButton(caption, gbSolvaneFunctions);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(at);
        return b;
    };
    cbInstrReadTime = button("cbInstrReadTime", QStringLiteral("&Read Time"), QRect(8, 16, 60, 28));
    cbInstrSetTime = button("cbInstrSetTime", QStringLiteral("Set &Time"), QRect(70, 16, 60, 28));
    cbSVSetConfig = button("cbSVSetConfig", QStringLiteral("&Set Config"), QRect(132, 16, 60, 28));
    cbSVSetConfig->setToolTip(QStringLiteral("Sets Solvane Configuration and Completes Test"));
    cbSVCompleteTest = button("cbSVCompleteTest", QStringLiteral("&Complete Test"), QRect(194, 16, 64, 28));
    cbSVCompleteTest->setToolTip(QStringLiteral("Completes Solvane Testing with No Configuration Changes."));
    cbInstrReadTime->hide();
    cbInstrSetTime->hide();
    gbSolvaneFunctions->hide();
    connect(cbInstrReadTime, &QPushButton::clicked, this,
            PageWorkSlot("Read Instrument Time", [this] { cbInstrReadTimeClick(cbInstrReadTime); }));
    connect(cbInstrSetTime, &QPushButton::clicked, this,
            PageWorkSlot("Set Instrument Time", [this] { cbInstrSetTimeClick(cbInstrSetTime); }));
    connect(cbSVSetConfig, &QPushButton::clicked, this,
            PageWorkSlot("Set Instrument Config", [this] { cbSVSetConfigClick(cbSVSetConfig); }));
    connect(cbSVCompleteTest, &QPushButton::clicked, this,
            PageWorkSlot("Complete Test", [this] { cbSVCompleteTestClick(cbSVCompleteTest); }));
}

// ---- Filling the tab ----

void TfraDockInfo::ShowInstrumentIdentity()
{
    const QByteArray &unit = Solvane1->UnitEEData;
    edtSVSerialNum->setText(FormatSerialNumber(InstrSerialNumber));
    const QString variant = QString(QChar::fromLatin1(Solvane1->FlashVariant)).trimmed();
    edtSVFwVer->setText(FormatFirmwareVersion(SolvaneEE::u16(unit, SolvaneEE::Unit::FirmwareNumber), variant,
                                              Solvane1->IsNewGeneration));
    edtTemplate->setText(TemplateName);
    edtTemplate->setToolTip(TemplateName);
    FullCalDate = Solvane1->FromSolvaneTime(SolvaneEE::u32(unit, SolvaneEE::Unit::FullCalTime));
    edtFullCalDate->setText(CalDateText(FullCalDate));
    ShowTextStarts(tsSolvane);
}

void TfraDockInfo::ShowInstrumentSettings()
{
    using namespace SolvaneEE;
    const QByteArray &unit = Solvane1->UnitEEData;
    const QByteArray &sensor = Solvane1->SensorEEData;
    const int firmware = u16(unit, Unit::FirmwareNumber);
    const bool ng = Solvane1->IsNewGeneration;
    const std::uint8_t code = InstrSensorCode;
    QString text;

    edtSVSensorType->setText(GasCodeToName(code));
    for (QLineEdit *e : {edtSVDangerAlm, edtSVWarningAlm, edtSVSTELAlm, edtSVTWAAlm, edtDLInterval, edtSecurBeep}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Text, DisplayColour::Black);
        e->setPalette(p);
    }
    if (InstrType == 9 && ng && firmware > 919)
        ShowAlarmLevel(edtCustAlm, u16(Solvane1->AlarmParmData, AlarmParm::CustomLevel), code, text, true);

    const QString serialText = FormatSerialNumber(InstrSerialNumber);
    const int tab = pgeDockInfo->indexOf(tsSolvane);
    if (InstrType == 9) {
        pgeDockInfo->setTabText(tab, QStringLiteral("Solvane") + NGSuffix + QStringLiteral(" (") + serialText + ')');
        gbSVMainInfo->setTitle(QStringLiteral("Solvane") + NGSuffix);
        ShowMinSecOrBlackBox(edtDLInterval, u16(unit, Unit::DataloggerInterval), Solvane1->DLStatus(), text);
        ShowMinSec(edtSecurBeep, u16(unit, Unit::SecurityBeepInterval), text);
        const bool reminders = firmware >= 56;
        SetShown({edtCalDueRemind, lblCalDueRemind, chkCalLock, lblChkCalLock, chkNeverTurnOffMode, lblChkNeverTurnOffMode,
                  chkVibratorEnabled, lblChkVibratorEnabled},
                 reminders);
        if (reminders) {
            ShowDays(edtCalDueRemind, u8(unit, Unit::CalDueReminder), text);
            chkCalLock->setChecked(Solvane1->CalDueLockOut());
            chkNeverTurnOffMode->setChecked(Solvane1->NeverTurnOffMode());
            chkVibratorEnabled->setChecked(Solvane1->VibratorInstalled());
        } else {
            SetShown({edtBumpRemind, lblBumpRemind}, false);
        }
        if (firmware >= 60) {
            SetShown({edtBumpRemind, lblBumpRemind}, true);
            ShowDays(edtBumpRemind, u8(unit, Unit::BumpInterval), text);
        }
        if (ng) {
            ShowAlarmTone(edtAlmTone, u8(unit, Unit::AlarmTone), text);
            chkAlarmAckEnabled->setChecked(Solvane1->AlarmAckEnabled());
            chkMaxSesRes->setChecked(Solvane1->MaxSensorResolution());
        } else {
            SetShown({edtBumpRemind, lblBumpRemind}, false);
        }
        ShowSVConfigControls(InstrType, code, ng);
    } else if (InstrType == 10) {
        gbSVMainInfo->setTitle(QStringLiteral("Solmark") + NGSuffix);
        pgeDockInfo->setTabText(tab, QStringLiteral("Solmark") + NGSuffix + QStringLiteral(" (") + serialText + ')');
        ShowSVConfigControls(InstrType, code, ng);
    } else {
        Dialogs::error(QStringLiteral("Unknown Instrument"));
        pgeDockInfo->setTabText(tab, QStringLiteral("Unknown Instrument"));
        gbSVMainInfo->setTitle(QStringLiteral("Unknown Instrument"));
        for (QWidget *w : {static_cast<QWidget *>(gbTestDetails), static_cast<QWidget *>(gbSVMainInfo),
                           static_cast<QWidget *>(gbSVAlarms), static_cast<QWidget *>(gbSVCalDetails),
                           static_cast<QWidget *>(gbSVOptions), static_cast<QWidget *>(gbTOX1CalGas),
                           static_cast<QWidget *>(gbGasReadings)})
            w->hide();
    }

    ShowAlarmLevel(edtSVDangerAlm, u16(sensor, Sensor::DangerLevel), code, text, true);
    ShowAlarmLevel(edtSVWarningAlm, u16(sensor, Sensor::WarningLevel), code, text, true);
    if (code != gcO2) {
        ShowAlarmLevel(edtSVSTELAlm, u16(sensor, Sensor::StelLevel), code, text, true);
        ShowAlarmLevel(edtSVTWAAlm, u16(sensor, Sensor::TwaLevel), code, text, true);
        ShowGasValue(edtTOX1CalGas, u16(sensor, Sensor::CalGasConcentration), code, text, true);
        chkSVTWAAlm->setChecked(Solvane1->TwaAlarmEnabled());
        chkSVSTELAlm->setChecked(Solvane1->StelAlarmEnabled());
        chkSVLatchAlm->setChecked(Solvane1->AlarmLatchEnabled());
        // Outside "5" to "30" nothing is selected.
        const int index = int(u8(unit, Unit::StelMinutes)) - 5;
        cboStelTime->setCurrentIndex(index >= 0 && index < cboStelTime->count() ? index : -1);
    }
    chkSVMaxReadings->setChecked(Solvane1->PeakAlarmEnabled());

    LastZeroCalDate = Solvane1->FromSolvaneTime(u32(sensor, Sensor::ZeroCalTime));
    LastSpanCalDate = Solvane1->FromSolvaneTime(u32(sensor, Sensor::SpanCalTime));
    edtSVLastZero->setText(CalDateText(LastZeroCalDate));
    edtSVLastSpan->setText(CalDateText(LastSpanCalDate));
    SetShown({lblFullCalDate, edtFullCalDate, lblSVLastSpan, edtSVLastSpan}, true);
    ShowTextStarts(tsSolvane);
}

void TfraDockInfo::ShowSVConfigControls(std::uint8_t Type, std::uint8_t SensorCode, bool IsNewGeneration)
{
    SetShown({lblAlmTone, edtAlmTone, chkAlarmAckEnabled, lblChkAlarmAckEnabled, chkMaxSesRes, lblChkMaxSesRes},
             IsNewGeneration);
    const QList<QWidget *> stelTwa{edtSVSTELAlm, lblSVSTELAlm, edtSVTWAAlm, lblSVTWAAlm};
    if (Type == 9 || Type == 10) {
        gbSVAlarms->setEnabled(false);
        gbSVOptions->setEnabled(false);
        SetShown({gbSVMainInfo, gbSVAlarms, gbSVCalDetails, gbTOX1CalGas}, true);
        for (QWidget *w : stelTwa)
            w->setVisible(Type == 9);
        gbSVOptions->setVisible(Type == 9);
    }
    const std::initializer_list<QWidget *> toxicOnly{cboStelTime,  lblStelTime,  chkSVTWAAlm,  lblChkSVTWAAlm,
                                                     chkSVSTELAlm, lblChkSVSTELAlm, chkSVLatchAlm, lblChkSVLatchAlm,
                                                     gbTOX1CalGas, chkAlarmAckEnabled, lblChkAlarmAckEnabled};
    if (SensorCode != gcO2) {
        SetShown({chkMaxSesRes, lblChkMaxSesRes}, SensorCode == gcH2S && IsNewGeneration);
        if (Type == 9) {
            for (QWidget *w : stelTwa)
                w->show();
            SetShown(toxicOnly, true);
        }
    } else {
        for (QWidget *w : stelTwa)
            w->hide();
        SetShown(toxicOnly, false);
        SetShown({chkMaxSesRes, lblChkMaxSesRes}, false);
    }
    Fibers::pumpOnce();
}

void TfraDockInfo::HideInstrumentGroups()
{
    for (QGroupBox *group : {gbSVMainInfo, gbSVAlarms, gbSVCalDetails, gbSVOptions, gbTOX1CalGas})
        group->hide();
}

// ---- Option boxes ----

void TfraDockInfo::cboStelTimeClick()
{
    // Nothing selected (a stored time outside 5 to 30 minutes): the instrument keeps its own.
    const int index = cboStelTime->currentIndex();
    if (index >= 0)
        SolvaneEE::setU8(Solvane1->UnitEEData, SolvaneEE::Unit::StelMinutes, std::uint8_t(index + 5));
}

void TfraDockInfo::chkSVMaxReadingsClick(QObject *) { Solvane1->setPeakAlarmEnabled(chkSVMaxReadings->isChecked()); }

void TfraDockInfo::chkSVLatchAlmClick(QObject *) { Solvane1->setAlarmLatchEnabled(chkSVLatchAlm->isChecked()); }

void TfraDockInfo::chkSVTWAAlmClick(QObject *) { Solvane1->setTwaAlarmEnabled(chkSVTWAAlm->isChecked()); }

void TfraDockInfo::chkSVSTELAlmClick(QObject *) { Solvane1->setStelAlarmEnabled(chkSVSTELAlm->isChecked()); }

// ---- Functions group ----

void TfraDockInfo::cbInstrReadTimeClick(QObject *)
{
    const TWaitCursor hourglass;
    CanShutDown = false;
    Solvane1->GoOnline(true);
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

void TfraDockInfo::cbSVSetConfigClick(QObject *)
{
    gbSolvaneFunctions->hide();
    ArmSessionTick();
}

void TfraDockInfo::cbSVCompleteTestClick(QObject *)
{
    for (QGroupBox *g : {gbSVMainInfo, gbSVAlarms, gbSVCalDetails, gbSVOptions})
        g->setEnabled(false);
    gbTOX1CalGas->hide();
    gbSolvaneFunctions->hide();
    DisplayToMemo(QStringLiteral("Configuration Unchanged By User!"));
    TestCommandMode = 1;
    LastActivityTick = SystemTickCount();
    VantrelixDock1->PerFormTest(1);
}

void TfraDockInfo::ShowInstrumentClock(const QDateTime &ClockData)
{
    Dialogs::information(DateTimeToStr(ClockData, PageFormat()));
}
