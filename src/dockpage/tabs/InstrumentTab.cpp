// The settings groups of the instrument tab, placed as the tab shows them.

#include "InstrumentTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace {

// The groups are read-only displays that the page disables: they keep their normal look.
void KeepLookWhenDisabled(QWidget *Group)
{
    // Copies the Active colour of four roles into the Disabled colour group and leaves the other
    // roles alone. Child controls take their palette from the group box, so the edits and labels
    // made in it later keep the same look without a call of their own.
    QPalette p = Group->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Base})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    Group->setPalette(p);
}

// Makes a group that starts hidden and disabled, with font and palette set before any child
// exists, so the children inherit both. Disabling the box blocks its children too; a child enabled
// singly stays blocked until its box is enabled.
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

// The parent owns the label, and At is in the parent's coordinates. The object name repeats the
// member name, so findChild can reach the control by it.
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
    // Read-only stops typing, not setText, so the page can still fill the edit.
    edit->setReadOnly(true);
    return edit;
}

// A box whose caption is a label of its own beside it.
QCheckBox *Box(QWidget *Parent, const char *Name, const char *LabelName, const QString &Text, int X, int Y,
               QLabel *&Label)
{
    // The box has no text of its own; Label hands the caption back so that the caller can hide or
    // resize it with the box. With X at 110 the box spans 110 to 126 and the caption 128 to 248,
    // inside the 252 wide options group.
    auto *box = new QCheckBox(Parent);
    box->setObjectName(QLatin1String(Name));
    box->setGeometry(X, Y + 1, 16, 16);
    Label = Caption(Parent, LabelName, Text, QRect(X + 18, Y, 120, 18));
    return box;
}

} // namespace

// Builds the groups once in three columns, x 0 to 228, 232 to 380 and 384 to 636, which use the
// full width of the tab. Each group is made before its children because they take it as parent,
// and Qt deletes them all with this widget.
TInstrumentTab::TInstrumentTab(QWidget *Sheet) : QWidget(Sheet)
{
    setObjectName(QStringLiteral("InstrumentTab"));
    // Below the status group and the lines under it; it covers only its groups, so the sheet's
    // controls beside them keep their clicks.
    setGeometry(4, 292, 636, 228);
    // Row pitch: a 20 pixel edit and a gap of 2. The last of the four identity rows starts at 18 +
    // 3 * 22 = 84 and ends at 104 in a group 112 high.
    const int rowH = 22;

    gbSVMainInfo = Group(this, "gbSVMainInfo", QString(), QRect(0, 0, 228, 112));
    {
        const char *labels[] = {"lblSVSerialNum", "lblSVFwVer", "lblSVSensorType", "lblTemplate"};
        const char *edits[] = {"edtSVSerialNum", "edtSVFwVer", "edtSVSensorType", "edtTemplate"};
        const QString captions[] = {QStringLiteral("Serial #"), QStringLiteral("Firmware"), QStringLiteral("Sensor"),
                                    QStringLiteral("Template")};
        // The arrays run in parallel: entry i of each describes the same row, so a new row needs
        // an entry in all of them and a higher loop limit. This one holds the addresses of the
        // members, because the members themselves are still null here.
        QLineEdit **targets[] = {&edtSVSerialNum, &edtSVFwVer, &edtSVSensorType, &edtTemplate};
        QLabel **captionTargets[] = {&lblSVSerialNum, &lblSVFwVer, &lblSVSensorType, &lblTemplate};
        for (int i = 0; i < 4; ++i) {
            const int y = 18 + i * rowH;
            *captionTargets[i] = Caption(gbSVMainInfo, labels[i], captions[i], QRect(6, y + 2, 64, 18), i == 2);
            *targets[i] = Edit(gbSVMainInfo, edits[i], QRect(72, y, 148, 20));
        }
        // The hint copies the text of this moment, N/A. A later setText does not change it, so
        // code that fills the edit has to set both.
        edtTemplate->setToolTip(edtTemplate->text());
    }

    gbSVCalDetails = Group(this, "gbSVCalDetails", QStringLiteral("Calibration"), QRect(0, 116, 228, 90));
    {
        const char *labels[] = {"lblSVLastZero", "lblSVLastSpan", "lblFullCalDate"};
        const char *edits[] = {"edtSVLastZero", "edtSVLastSpan", "edtFullCalDate"};
        const QString captions[] = {QStringLiteral("Last Fresh Air Cal"), QStringLiteral("Last Gas Cal"),
                                    QStringLiteral("Last Full Cal Date")};
        QLineEdit **targets[] = {&edtSVLastZero, &edtSVLastSpan, &edtFullCalDate};
        QLabel **captionTargets[] = {&lblSVLastZero, &lblSVLastSpan, &lblFullCalDate};
        for (int i = 0; i < 3; ++i) {
            // Index 2 is the one bold caption here; its row runs from 62 to 82 in the 90 high
            // group.
            const int y = 18 + i * rowH;
            *captionTargets[i] = Caption(gbSVCalDetails, labels[i], captions[i], QRect(6, y + 2, 100, 18), i == 2);
            *targets[i] = Edit(gbSVCalDetails, edits[i], QRect(106, y, 116, 20), QStringLiteral(" N/A"));
        }
    }

    gbSVAlarms = Group(this, "gbSVAlarms", QStringLiteral("Alarms"), QRect(232, 0, 148, 134));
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
        // Hidden by their own flags, so showing the alarms group leaves this pair out until each
        // is shown itself.
        lblCustAlm->hide();
        edtCustAlm->hide();
    }

    gbTOX1CalGas =
        Group(this, "gbTOX1CalGas", QStringLiteral("Calibration Gas Concentration"), QRect(232, 138, 148, 68));
    {
        // Takes the 7.5 point font that Group set down to 7 for the long caption over a 148 wide
        // box; the edit made next inherits it.
        QFont f = gbTOX1CalGas->font();
        f.setPointSizeF(7);
        gbTOX1CalGas->setFont(f);
    }
    edtTOX1CalGas = Edit(gbTOX1CalGas, "edtTOX1CalGas", QRect(6, 26, 136, 20));

    gbSVOptions = Group(this, "gbSVOptions", QStringLiteral("Options"), QRect(384, 0, 252, 228));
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
        // The pitch of 34 is 14 for the caption, 19 for the edit and 1 spare. Row 5 gives y = 16 +
        // 5 * 34 = 186, so its edit ends at 219 of 228.
        for (int i = 0; i < 5; ++i) {
            const int y = 16 + rows[i] * 34;
            *captionTargets[i] = Caption(gbSVOptions, labels[i], captions[i], QRect(6, y, 104, 14));
            *targets[i] = Edit(gbSVOptions, edits[i], QRect(6, y + 14, 96, 19));
        }
        lblStelTime = Caption(gbSVOptions, "lblStelTime", QStringLiteral("STEL Time"), QRect(6, 16 + 2 * 34, 104, 14));
        cboStelTime = new QComboBox(gbSVOptions);
        cboStelTime->setObjectName(QStringLiteral("cboStelTime"));
        cboStelTime->setGeometry(6, 16 + 2 * 34 + 14, 60, 19);
        // 26 items from 5 to 30, so the item index is the minutes less 5: 15 minutes is index 10.
        for (int minutes = 5; minutes <= 30; ++minutes)
            cboStelTime->addItem(QString::number(minutes));
        lblAlmTone->hide();
        edtAlmTone->hide();
    }
    {
        const int x = 110;
        int y = 18;
        // Returns the current y and moves it on by 20, so the boxes land at 18, 38, 58 and so on
        // in the order of the calls. Moving or inserting a Box call shifts the boxes after it.
        const auto next = [&y] { return std::exchange(y, y + 20); };
        chkSVMaxReadings = Box(gbSVOptions, "chkSVMaxReadings", "lblChkSVMaxReadings",
                               QStringLiteral("Enable PEAK Readings"), x, next(), lblChkSVMaxReadings);
        chkSVLatchAlm = Box(gbSVOptions, "chkSVLatchAlm", "lblChkSVLatchAlm", QStringLiteral("Enable Latch Alarm"), x,
                            next(), lblChkSVLatchAlm);
        chkSVTWAAlm = Box(gbSVOptions, "chkSVTWAAlm", "lblChkSVTWAAlm", QStringLiteral("Enable TWA Alarm"), x, next(),
                          lblChkSVTWAAlm);
        chkSVSTELAlm = Box(gbSVOptions, "chkSVSTELAlm", "lblChkSVSTELAlm", QStringLiteral("Enable STEL Alarm"), x,
                           next(), lblChkSVSTELAlm);
        chkCalLock = Box(gbSVOptions, "chkCalLock", "lblChkCalLock", QStringLiteral("Cal Due Lockout"), x, next(),
                         lblChkCalLock);
        chkNeverTurnOffMode = Box(gbSVOptions, "chkNeverTurnOffMode", "lblChkNeverTurnOffMode",
                                  QStringLiteral("Never Turn Off Mode"), x, next(), lblChkNeverTurnOffMode);
        chkVibratorEnabled = Box(gbSVOptions, "chkVibratorEnabled", "lblChkVibratorEnabled",
                                 QStringLiteral("Vibrator Enabled"), x, next(), lblChkVibratorEnabled);
        chkAlarmAckEnabled = Box(gbSVOptions, "chkAlarmAckEnabled", "lblChkAlarmAckEnabled",
                                 QStringLiteral("STEL/TWA Alarm Acknowledge"), x, next(), lblChkAlarmAckEnabled);
        chkAlarmAckEnabled->setToolTip(QStringLiteral("Silences TWA alarm for 1 min and TWA for 5 mins"));
        lblChkAlarmAckEnabled->setToolTip(chkAlarmAckEnabled->toolTip());
        lblChkAlarmAckEnabled->setWordWrap(true);
        // The wrapped caption takes two lines: from y 158 it now reaches 188, past the next row at
        // 178.
        lblChkAlarmAckEnabled->resize(lblChkAlarmAckEnabled->width(), 30);
        chkAlarmAckEnabled->hide();
        lblChkAlarmAckEnabled->hide();
        // Drops the row at 178 that the tall caption runs into; the next box lands at 198. The
        // space is kept even while the caption is hidden.
        next();
        chkMaxSesRes = Box(gbSVOptions, "chkMaxSesRes", "lblChkMaxSesRes", QStringLiteral("Max Sensor Resolution"), x,
                           next(), lblChkMaxSesRes);
    }

    // Made without Group because its buttons must take clicks: it keeps the default font and is
    // hidden but not disabled. It lies over the lower part of the options group, and as the last
    // child made it stacks on top.
    gbSolvaneFunctions = new QGroupBox(this);
    gbSolvaneFunctions->setObjectName(QStringLiteral("gbSolvaneFunctions"));
    gbSolvaneFunctions->setGeometry(372, 148, 264, 56);
    const auto button = [this](const char *name, const QString &caption, const QRect &at) {
        auto *b = new QPushButton(caption, gbSolvaneFunctions);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(at);
        return b;
    };
    // The ampersands give the four buttons different Alt keys: R, T, S and C.
    cbInstrReadTime = button("cbInstrReadTime", QStringLiteral("&Read Time"), QRect(8, 16, 60, 28));
    cbInstrSetTime = button("cbInstrSetTime", QStringLiteral("Set &Time"), QRect(70, 16, 60, 28));
    cbSVSetConfig = button("cbSVSetConfig", QStringLiteral("&Set Config"), QRect(132, 16, 60, 28));
    cbSVSetConfig->setToolTip(QStringLiteral("Sets Solvane Configuration and Completes Test"));
    cbSVCompleteTest = button("cbSVCompleteTest", QStringLiteral("&Complete Test"), QRect(194, 16, 64, 28));
    cbSVCompleteTest->setToolTip(QStringLiteral("Completes Solvane Testing with No Configuration Changes."));
    // Hidden singly as well, so showing the group brings up only Set Config and Complete Test.
    cbInstrReadTime->hide();
    cbInstrSetTime->hide();
    gbSolvaneFunctions->hide();
}
