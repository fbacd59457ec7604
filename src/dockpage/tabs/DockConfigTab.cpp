// The controls of the dock configuration frame, placed as the dock tab shows them.

#include "DockConfigTab.h"

#include "DisplayRoutines.h"
#include "DockConfigRules.h"
#include "LedIndicator.h"
#include "PlacedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

namespace {

// For fixed texts: the label gets no object name and callers drop the pointer, leaving the parent
// to delete it.
QLabel *Caption(QWidget *Parent, const QString &Text, const QRect &Geometry)
{
    auto *label = new QLabel(Text, Parent);
    label->setGeometry(Geometry);
    return label;
}

// A labelled number edit of the advanced group: caption on the left, edit on the right.
QLineEdit *AdvancedEdit(QWidget *Parent, const char *Name, const QString &Text, int X, int Y)
{
    // Caption and edit together take 98 pixels. The callers step X by 102, which leaves a gap of 4
    // between one edit and the next caption, so widening either part means moving every column.
    Caption(Parent, Text, QRect(X, Y + 2, 64, 16));
    return Place(new QLineEdit(Parent), Name, QRect(X + 64, Y, 34, 20));
}

// The parent given here owns the group and decides what it follows: a group inside another group
// is hidden and disabled along with it.
QGroupBox *MakeGroup(QWidget *Parent, const char *Name, const QString &Title, const QRect &Geometry)
{
    return Place(new QGroupBox(Title, Parent), Name, Geometry);
}

QPushButton *MakeButton(QWidget *Parent, const char *Name, const QString &Text, const QRect &Geometry)
{
    return Place(new QPushButton(Text, Parent), Name, Geometry);
}

} // namespace

TDockConfigTab::TDockConfigTab(QWidget *Sheet) : QGroupBox(QStringLiteral("Dock Configuration"), Sheet)
{
    setObjectName(QStringLiteral("gbDockData"));
    setGeometry(4, 4, 640, 490);
    // The creation order is the keyboard order: gas rows, the groups, then their controls.
    BuildGasRows();
    // Must come before BuildControls, which uses the group pointers set here as parents and also
    // finishes the alias edit and the pump speed slider made here.
    BuildGroups();
    BuildControls();
}

// The background noise group and the action buttons are children of the frame itself and are not
// in this list, so they keep their own state. The pump diagnostics sit inside gbDockMainInfo and
// follow it. A control that was disabled on its own stays disabled when its group is enabled
// again.
void TDockConfigTab::SetGroupsEnabled(bool Enabled)
{
    for (QGroupBox *group :
         {gbDockMainInfo, gbDockGasSetup, gbDockAdvanced, gbLCDDisplay, gbAccessPin, gbDockCalInterval})
        group->setEnabled(Enabled);
}

// Makes the gas group and its rows. Row controls are stored at index n but named with n + 1, so
// tbrBumpDur[0] has the object name "tbrBumpDur1"; code that looks controls up by name must allow
// for the difference.
void TDockConfigTab::BuildGasRows()
{
    gbDockGasSetup = MakeGroup(this, "gbDockGasSetup", QStringLiteral("Gas Configuration"), QRect(228, 18, 304, 190));
    cboDockGasType = Place(new QComboBox(gbDockGasSetup), "cboDockGasType", QRect(8, 20, 110, 22));
    for (int n = 0; n < GasRows; ++n) {
        // The rows start at 50, 84, 118 and 152. The last one ends at 174 inside a group 190 high,
        // so a fifth row would not fit without a taller group.
        const int y = 50 + n * 34;
        const QString number = QString::number(n + 1);
        const std::size_t row = std::size_t(n);
        lblDockGasCont[row] = Place(new QLabel(QStringLiteral("Gas Value"), gbDockGasSetup),
                                    QStringLiteral("lblDockGasCont") + number, QRect(8, y + 2, 100, 18));
        pbsDockGasCont[row] =
            Place(new QDoubleSpinBox(gbDockGasSetup), QStringLiteral("pbsDockGasCont") + number, QRect(110, y, 92, 22));
        QSlider *slider = Place(new QSlider(Qt::Horizontal, gbDockGasSetup), QStringLiteral("tbrBumpDur") + number,
                                QRect(206, y, 56, 22));
        slider->setRange(BumpMin, BumpMax);
        slider->setValue(BumpMin);
        // The slider and its "Bump" label both start hidden; code that shows one has to show the
        // other too.
        slider->hide();
        tbrBumpDur[row] = slider;
        lblDockBumpDuration[row] = Place(new QLabel(QStringLiteral("Bump"), gbDockGasSetup),
                                         QStringLiteral("lblDockBumpDuration") + number, QRect(266, y + 2, 36, 18));
        lblDockBumpDuration[row]->hide();
    }
}

// Makes the remaining main groups, together with the few controls that have to come early in the
// keyboard order. Most of their contents follow in BuildControls.
void TDockConfigTab::BuildGroups()
{
    gbDockMainInfo =
        MakeGroup(this, "gbDockMainInfo", QStringLiteral("Hardware Configuration"), QRect(8, 18, 216, 278));
    lblDockMode =
        Place(new QLabel(QStringLiteral("Dock Mode = UNKNOWN"), gbDockMainInfo), "lblDockMode", QRect(8, 20, 180, 16));
    ledACPower = TLedIndicator::Create(gbDockMainInfo, "ledACPower", DisplayColour::Lime, QRect(192, 20, 16, 16));
    Place(new QLabel(QStringLiteral("Alias"), gbDockMainInfo), "lblDockAlias", QRect(8, 46, 40, 16));
    edtDockAlias = Place(new QLineEdit(gbDockMainInfo), "edtDockAlias", QRect(68, 44, 140, 20));

    gbDockCalInterval =
        MakeGroup(this, "gbDockCalInterval", QStringLiteral("Calibration Interval"), QRect(8, 300, 130, 86));
    // The list is still empty here. Whatever fills it must put 1 day at item 0 and go up by one,
    // because CalIntervalDays gets the days by adding 1 to the item index.
    cboDockCalInterval = Place(new QComboBox(gbDockCalInterval), "cboDockCalInterval", QRect(8, 46, 70, 22));

    gbAccessPin = MakeGroup(this, "gbAccessPin", QStringLiteral("Access PIN"), QRect(142, 300, 190, 86));
    gbAccessPin->hide();
    gbLCDDisplay = MakeGroup(this, "gbLCDDisplay", QStringLiteral("Dock LCD Display"), QRect(336, 300, 196, 86));

    // Covers the same area as the calibration interval, access PIN and LCD groups: they span x 8
    // to 532 from y 300, and so does this one. It is made after them and therefore lies on top, so
    // while it is shown they cannot be seen or clicked. It has to start hidden.
    gbDockAdvanced = MakeGroup(this, "gbDockAdvanced", QStringLiteral("Advanced"), QRect(8, 300, 524, 188));
    gbDockAdvanced->hide();
    lblPumpSpeed =
        Place(new QLabel(QStringLiteral("Pump Speed"), gbDockAdvanced), "lblPumpSpeed", QRect(8, 164, 80, 16));
    lblPumpSpeed->hide();
    // Made here for its place in the keyboard order; its range, ticks and starting value are set
    // at the end of BuildControls. Until then it has the slider's default range.
    tbrPumpSpeed = Place(new QSlider(Qt::Horizontal, gbDockAdvanced), "tbrPumpSpeed", QRect(90, 162, 150, 24));
    tbrPumpSpeed->hide();

    // The buttons sit at the right of the frame, which the page widens with itself.
    gbDockActions = Place(new QGroupBox(this), "gbDockActions", QRect(536, 14, 100, 150));
    // The ampersands give Alt+C to this button and Alt+S to "Set Config", so a new caption in the
    // frame should avoid those two letters.
    cbGetConfig = MakeButton(gbDockActions, "cbGetConfig", QStringLiteral("&Change Config"), QRect(4, 18, 92, 23));
    cmd_Ethernet = MakeButton(gbDockActions, "cmd_Ethernet", QStringLiteral("Ethernet...."), QRect(4, 43, 92, 23));
    cmd_TestIPAddress = MakeButton(gbDockActions, "cmd_TestIPAddress", QStringLiteral("Ping..."), QRect(4, 68, 92, 23));
    cmd_Advanced = MakeButton(gbDockActions, "cmd_Advanced", QStringLiteral("Advanced"), QRect(4, 93, 92, 23));
    cbSetConfig = MakeButton(gbDockActions, "cbSetConfig", QStringLiteral("&Set Config"), QRect(4, 118, 92, 23));
    // Nothing has been read into the controls yet, so there is no configuration to send at the
    // start.
    cbSetConfig->setEnabled(false);
}

// Fills the groups made by BuildGasRows and BuildGroups, whose pointers must already be set. The
// order of the statements decides the Tab order within each group, so a new control belongs at the
// point where the keyboard should reach it, not simply at the end.
void TDockConfigTab::BuildControls()
{
    // ---- Hardware configuration ----
    QWidget *main = gbDockMainInfo;
    // Typing stops at 16 characters; a longer alias that the dock supplies is shown whole.
    edtDockAlias->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,16}")), edtDockAlias));
    Caption(main, QStringLiteral("Serial #"), QRect(8, 70, 58, 16));
    edtDockSerialNum = Place(new QLineEdit(main), "edtDockSerialNum", QRect(68, 68, 70, 20));
    // Serial number, version and battery are for display only: read-only edits still let the user
    // select and copy the text.
    edtDockSerialNum->setReadOnly(true);
    Caption(main, QStringLiteral("Version"), QRect(8, 94, 58, 16));
    edtDockSoftVer = Place(new QLineEdit(main), "edtDockSoftVer", QRect(68, 92, 70, 20));
    edtDockSoftVer->setReadOnly(true);
    Caption(main, QStringLiteral("Battery"), QRect(8, 118, 58, 16));
    edtBattery = Place(new QLineEdit(main), "edtBattery", QRect(68, 116, 100, 20));
    edtBattery->setReadOnly(true);
    chkCheckInstrRemoved = Place(new QCheckBox(QStringLiteral("Check Instrument Removed"), main),
                                 "chkCheckInstrRemoved", QRect(8, 140, 200, 18));
    chkEnableO2BumpCal = Place(new QCheckBox(QStringLiteral("Enable O2 Bump and Calibration"), main),
                               "chkEnableO2BumpCal", QRect(8, 160, 204, 18));
    Caption(main, QStringLiteral("LCD Contrast"), QRect(8, 184, 84, 16));
    tbrLCDContrast = Place(new QSlider(Qt::Horizontal, main), "tbrLCDContrast", QRect(94, 182, 114, 20));
    // The same limits as LcdContrastPosition, which turns a stored value outside them into 0
    // before it gets here. Change both together.
    tbrLCDContrast->setRange(0, 100);

    gbPumpControl =
        Place(new QGroupBox(QStringLiteral("Pump Diagnostics"), main), "gbPumpControl", QRect(8, 206, 200, 64));
    // The three buttons exclude one another because they share gbPumpControl as parent. Moving one
    // to another parent would let two be checked at once.
    rbPumpOff = Place(new QRadioButton(QStringLiteral("Pump Off"), gbPumpControl), "rbPumpOff", QRect(6, 18, 90, 18));
    rbPumpAir = Place(new QRadioButton(QStringLiteral("Pump Air"), gbPumpControl), "rbPumpAir", QRect(100, 18, 90, 18));
    rbPumpGas = Place(new QRadioButton(QStringLiteral("Pump Gas"), gbPumpControl), "rbPumpGas", QRect(6, 40, 90, 18));
    rbPumpOff->setChecked(true);

    // ---- Background noise ----
    gbAudioTesting = Place(new QGroupBox(QStringLiteral("Background Noise Level"), this), "gbAudioTesting",
                           QRect(228, 212, 304, 84));
    cboAudioSensitivity = Place(new QComboBox(gbAudioTesting), "cboAudioSensitivity", QRect(8, 20, 160, 22));
    // Taking the texts from the rules keeps each index in step with AudioSensitivityItem and
    // AudioSpanFromItem, which know the items only by position.
    cboAudioSensitivity->addItems(DockConfigRules::AudioSensitivityItems());
    Caption(gbAudioTesting, QStringLiteral("Audio Min"), QRect(8, 52, 60, 16));
    tbrAudioMin = Place(new QSlider(Qt::Horizontal, gbAudioTesting), "tbrAudioMin", QRect(70, 50, 200, 20));
    // Matches AudioMinPosition, which sends a stored value outside 80 to 100 to 90. Without that
    // step the slider would clamp it to the nearer end, so a stored 120 would show as 100.
    tbrAudioMin->setRange(80, 100);
    tbrAudioMin->setValue(90);

    // ---- Calibration interval ----
    chkUseDockCalInterval = Place(new QCheckBox(QStringLiteral("Enable Cal Interval"), gbDockCalInterval),
                                  "chkUseDockCalInterval", QRect(8, 20, 118, 18));
    Caption(gbDockCalInterval, QStringLiteral("days"), QRect(82, 49, 40, 16));

    // ---- Access PIN ----
    edtPIN = Place(new QLineEdit(gbAccessPin), "edtPIN", QRect(8, 20, 50, 20));
    // The limit also cuts text set from code, which the validator does not do; the validator is
    // what keeps letters out while typing. Its pattern accepts fewer than four digits, even none,
    // so a reader of this edit must check the length itself.
    edtPIN->setMaxLength(4);
    edtPIN->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtPIN));
    chkWritePIN =
        Place(new QCheckBox(QStringLiteral("Write to Instrument"), gbAccessPin), "chkWritePIN", QRect(64, 18, 122, 18));
    chkCheckPIN = Place(new QCheckBox(QStringLiteral("Check PIN"), gbAccessPin), "chkCheckPIN", QRect(64, 40, 122, 18));
    // Starts empty, which is also what PinStatusText returns when neither PIN flag is set.
    lblPINStatus = Place(new QLabel(gbAccessPin), "lblPINStatus", QRect(8, 64, 176, 16));

    // ---- Dock LCD display ----
    memLCDDisplay = Place(new QPlainTextEdit(gbLCDDisplay), "memLCDDisplay", QRect(6, 16, 184, 38));
    memLCDDisplay->setReadOnly(true);
    memLCDDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cmd_GetLCDDisplay = Place(new QPushButton(QStringLiteral("Get Current LCD Display"), gbLCDDisplay),
                              "cmd_GetLCDDisplay", QRect(6, 58, 140, 22));
    lblLCDDisplay = Place(new QLabel(gbLCDDisplay), "lblLCDDisplay", QRect(148, 60, 46, 18));

    // ---- Advanced (shop and QC) ----
    QWidget *adv = gbDockAdvanced;
    // Five columns at x 8, 110, 212, 314 and 416, with rows 24 pixels apart. These edits have no
    // validator, so any text can be typed and has to be checked when it is read back.
    edtDockPumpFlow = AdvancedEdit(adv, "edtDockPumpFlow", QStringLiteral("Pump Flow"), 8, 18);
    edtDockVisualSpan = AdvancedEdit(adv, "edtDockVisualSpan", QStringLiteral("Visual Span"), 110, 18);
    edtDockAudioSpan = AdvancedEdit(adv, "edtDockAudioSpan", QStringLiteral("Audio Span"), 212, 18);
    edtDockAudioMin = AdvancedEdit(adv, "edtDockAudioMin", QStringLiteral("Audio Min"), 314, 18);
    edtMicGain = AdvancedEdit(adv, "edtMicGain", QStringLiteral("Mic Gain"), 416, 18);
    edtDockBumpHigh = AdvancedEdit(adv, "edtDockBumpHigh", QStringLiteral("Bump High"), 8, 42);
    edtDockBumpLow = AdvancedEdit(adv, "edtDockBumpLow", QStringLiteral("Bump Low"), 110, 42);
    edtDockRecordCtr = AdvancedEdit(adv, "edtDockRecordCtr", QStringLiteral("Rec Ctr"), 212, 42);
    edtDockFirstRec = AdvancedEdit(adv, "edtDockFirstRec", QStringLiteral("First Rec"), 314, 42);
    edtDockNextRec = AdvancedEdit(adv, "edtDockNextRec", QStringLiteral("Next Rec"), 416, 42);
    edtProtoVer = AdvancedEdit(adv, "edtProtoVer", QStringLiteral("Protocol"), 8, 66);
    Caption(adv, QStringLiteral("Low Flow"), QRect(110, 68, 58, 16));
    cbo_PumpLowFlow = Place(new QComboBox(adv), "cbo_PumpLowFlow", QRect(168, 66, 50, 20));
    // Fills the 41 items that PumpLowFlowItemCount promises. A longer list without a larger
    // constant would leave the added items impossible to select from a stored value.
    for (int flow = 10; flow <= 50; ++flow)
        cbo_PumpLowFlow->addItem(QString::number(flow));
    chkSlow9600 = Place(new QCheckBox(QStringLiteral("Use Slow 9600"), adv), "chkSlow9600", QRect(224, 67, 112, 18));
    cboDockType = Place(new QComboBox(adv), "cboDockType", QRect(338, 66, 80, 20));
    cboDockType->addItems({QStringLiteral("Standard"), QStringLiteral("Enhanced")});
    // A combo box selects its first item when items are added to an empty list. Clearing that
    // avoids showing "Standard" as if it had been chosen.
    cboDockType->setCurrentIndex(-1);
    cbDockSetDefaults =
        Place(new QPushButton(QStringLiteral("Set Defaults"), adv), "cbDockSetDefaults", QRect(422, 65, 94, 22));
    const auto &boxes = DockConfigRules::SupportBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Six boxes to a row: entry 8, ClO2, lands in column 2 of row 1, at x 176 and y 112. The
        // array in the header has twelve places like the table, so both must grow together.
        const int column = int(i % 6), row = int(i / 6);
        chkDockSupported[i] = Place(new QCheckBox(QLatin1String(boxes[i].Caption), adv), boxes[i].Name,
                                    QRect(8 + 84 * column, 92 + 20 * row, 80, 18));
    }
    cbReadADCounts = Place(new QPushButton(QStringLiteral("Read ADC"), adv), "cbReadADCounts", QRect(8, 134, 80, 22));
    cbGetDockTime = Place(new QPushButton(QStringLiteral("Get Time"), adv), "cbGetDockTime", QRect(92, 134, 80, 22));
    cbSetDockTime = Place(new QPushButton(QStringLiteral("Set Time"), adv), "cbSetDockTime", QRect(176, 134, 80, 22));
    // Continuous ADC measurement and audio gain calibration: made, never shown.
    chkADCAuto = Place(new QCheckBox(QStringLiteral("ADC Auto Measure"), adv), "chkADCAuto", QRect(262, 136, 120, 18));
    ledADC = Place(new QLineEdit(adv), "ledADC", QRect(386, 134, 40, 20));
    ledADC->setReadOnly(true);
    ledADCMax = Place(new QLineEdit(adv), "ledADCMax", QRect(430, 134, 40, 20));
    ledADCMax->setReadOnly(true);
    cbAudioCal = Place(new QPushButton(QStringLiteral("Cal"), adv), "cbAudioCal", QRect(474, 134, 42, 22));
    // The element type is spelled out because the list mixes check box, edit and button pointers,
    // from which the compiler could not deduce a common type.
    for (QWidget *hidden : std::initializer_list<QWidget *>{chkADCAuto, ledADC, ledADCMax, cbAudioCal})
        hidden->hide();
    // Gives the slider made in BuildGroups its limits: 25 to 100 with a tick every 5. It stays
    // hidden here.
    tbrPumpSpeed->setRange(25, 100);
    tbrPumpSpeed->setTickInterval(5);
    tbrPumpSpeed->setTickPosition(QSlider::TicksBelow);
    tbrPumpSpeed->setValue(75);
}
