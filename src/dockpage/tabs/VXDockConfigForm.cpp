// The controls of the dock configuration tab and the events they raise.

#include "VXDock.h"

#include "DisplayRoutines.h"
#include "DockConfigRules.h"
#include "PlacedControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

namespace {

QLabel *Caption(QWidget *Parent, const QString &Text, const QRect &Geometry)
{
    auto *label = new QLabel(Text, Parent);
    label->setGeometry(Geometry);
    return label;
}

// A labelled number edit of the advanced group: caption on the left, edit on the right.
QLineEdit *AdvancedEdit(QWidget *Parent, const char *Name, const QString &Text, int X, int Y)
{
    Caption(Parent, Text, QRect(X, Y + 2, 64, 16));
    return Place(new QLineEdit(Parent), Name, QRect(X + 64, Y, 34, 20));
}

// Raises Action on one kind of event of a watched widget, and lets the event go on.
class TEventHook : public QObject {
public:
    TEventHook(QObject *Watched, QEvent::Type Type, std::function<void()> Action)
        : QObject(Watched), m_type(Type), m_action(std::move(Action))
    {
        Watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == m_type)
            m_action();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_action;
};

// Set by the control itself, not by a disabled group around it.
bool OwnEnabled(const QWidget *Widget) { return !Widget->testAttribute(Qt::WA_ForceDisabled); }

void SetBase(QWidget *Widget, const QColor &Colour)
{
    QPalette p = Widget->palette();
    p.setColor(QPalette::Base, Colour);
    Widget->setPalette(p);
}

} // namespace

void TfraDockInfo::BuildDockConfigControls()
{
    gbDockData->setGeometry(4, 4, 640, 490);
    gbDockGasSetup->setGeometry(228, 18, 304, 190);
    gbDockMainInfo->setGeometry(8, 18, 216, 278);

    // ---- Hardware configuration ----
    QWidget *main = gbDockMainInfo;
    // Typing stops at 16 characters; a longer alias that the dock supplies is shown whole.
    edtDockAlias->setMaxLength(32767);
    edtDockAlias->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,16}")), edtDockAlias));
    Caption(main, QStringLiteral("Serial #"), QRect(8, 70, 58, 16));
    edtDockSerialNum = Place(new QLineEdit(main), "edtDockSerialNum", QRect(68, 68, 70, 20));
    edtDockSerialNum->setReadOnly(true);
    Caption(main, QStringLiteral("Version"), QRect(8, 94, 58, 16));
    edtDockSoftVer = Place(new QLineEdit(main), "edtDockSoftVer", QRect(68, 92, 70, 20));
    edtDockSoftVer->setReadOnly(true);
    Caption(main, QStringLiteral("Battery"), QRect(8, 118, 58, 16));
    edtBattery = Place(new QLineEdit(main), "edtBattery", QRect(68, 116, 100, 20));
    edtBattery->setReadOnly(true);
    chkCheckInstrRemoved = Place(new QCheckBox(QStringLiteral("Check Instrument Removed"), main), "chkCheckInstrRemoved",
                                 QRect(8, 140, 200, 18));
    chkEnableO2BumpCal = Place(new QCheckBox(QStringLiteral("Enable O2 Bump and Calibration"), main),
                               "chkEnableO2BumpCal", QRect(8, 160, 204, 18));
    Caption(main, QStringLiteral("LCD Contrast"), QRect(8, 184, 84, 16));
    tbrLCDContrast = Place(new QSlider(Qt::Horizontal, main), "tbrLCDContrast", QRect(94, 182, 114, 20));
    tbrLCDContrast->setRange(0, 100);

    gbPumpControl = Place(new QGroupBox(QStringLiteral("Pump Diagnostics"), main), "gbPumpControl",
                          QRect(8, 206, 200, 64));
    rbPumpOff = Place(new QRadioButton(QStringLiteral("Pump Off"), gbPumpControl), "rbPumpOff", QRect(6, 18, 90, 18));
    rbPumpAir = Place(new QRadioButton(QStringLiteral("Pump Air"), gbPumpControl), "rbPumpAir", QRect(100, 18, 90, 18));
    rbPumpGas = Place(new QRadioButton(QStringLiteral("Pump Gas"), gbPumpControl), "rbPumpGas", QRect(6, 40, 90, 18));
    rbPumpOff->setChecked(true);

    // ---- Background noise ----
    gbAudioTesting = Place(new QGroupBox(QStringLiteral("Background Noise Level"), gbDockData), "gbAudioTesting",
                           QRect(228, 212, 304, 84));
    cboAudioSensitivity = Place(new QComboBox(gbAudioTesting), "cboAudioSensitivity", QRect(8, 20, 160, 22));
    cboAudioSensitivity->addItems(DockConfigRules::AudioSensitivityItems());
    Caption(gbAudioTesting, QStringLiteral("Audio Min"), QRect(8, 52, 60, 16));
    tbrAudioMin = Place(new QSlider(Qt::Horizontal, gbAudioTesting), "tbrAudioMin", QRect(70, 50, 200, 20));
    tbrAudioMin->setRange(80, 100);
    tbrAudioMin->setValue(90);

    // ---- Calibration interval ----
    chkUseDockCalInterval = Place(new QCheckBox(QStringLiteral("Enable Cal Interval"), gbDockCalInterval),
                                  "chkUseDockCalInterval", QRect(8, 20, 118, 18));
    Caption(gbDockCalInterval, QStringLiteral("days"), QRect(82, 49, 40, 16));

    // ---- Access PIN ----
    edtPIN = Place(new QLineEdit(gbAccessPin), "edtPIN", QRect(8, 20, 50, 20));
    edtPIN->setMaxLength(4);
    edtPIN->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edtPIN));
    chkWritePIN = Place(new QCheckBox(QStringLiteral("Write to Instrument"), gbAccessPin), "chkWritePIN",
                        QRect(64, 18, 122, 18));
    chkCheckPIN = Place(new QCheckBox(QStringLiteral("Check PIN"), gbAccessPin), "chkCheckPIN", QRect(64, 40, 122, 18));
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
    for (int flow = 10; flow <= 50; ++flow)
        cbo_PumpLowFlow->addItem(QString::number(flow));
    chkSlow9600 = Place(new QCheckBox(QStringLiteral("Use Slow 9600"), adv), "chkSlow9600", QRect(224, 67, 112, 18));
    cboDockType = Place(new QComboBox(adv), "cboDockType", QRect(338, 66, 80, 20));
    cboDockType->addItems({QStringLiteral("Standard"), QStringLiteral("Enhanced")});
    cboDockType->setCurrentIndex(-1);
    cbDockSetDefaults = Place(new QPushButton(QStringLiteral("Set Defaults"), adv), "cbDockSetDefaults",
                              QRect(422, 65, 94, 22));
    const auto &boxes = DockConfigRules::SupportBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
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
    for (QWidget *hidden : std::initializer_list<QWidget *>{chkADCAuto, ledADC, ledADCMax, cbAudioCal})
        hidden->hide();
    tbrPumpSpeed->setRange(25, 100);
    tbrPumpSpeed->setTickInterval(5);
    tbrPumpSpeed->setTickPosition(QSlider::TicksBelow);
    tbrPumpSpeed->setValue(75);

    // ---- Events ----
    connect(cbGetConfig, &QPushButton::clicked, this, PageWorkSlot("Get Config", [this] { cbGetConfigClick(); }));
    connect(cbSetConfig, &QPushButton::clicked, this, PageWorkSlot("Set Config", [this] { cbSetConfigClick(); }));
    connect(cmd_Advanced, &QPushButton::clicked, this, [this] { cmd_AdvancedClick(); });
    connect(cbDockSetDefaults, &QPushButton::clicked, this,
            PageWorkSlot("Set Defaults", [this] { cbDockSetDefaultsClick(); }));
    connect(cmd_Ethernet, &QPushButton::clicked, this,
            PageWorkSlot("Ethernet set-up", [this] { cmd_EthernetClick(); }));
    connect(tbrLCDContrast, &QSlider::valueChanged, this, [this] { tbrLCDContrastChange(); });
    connect(cboAudioSensitivity, &QComboBox::currentIndexChanged, this, [this] { cboAudioSensitivityChange(); });
    connect(tbrAudioMin, &QSlider::valueChanged, this, [this] { tbrAudioMinChange(); });
    new TEventHook(gbAudioTesting, QEvent::MouseButtonRelease, [this] { gbAudioTestingClick(); });
    connect(cboDockCalInterval, &QComboBox::currentIndexChanged, this, [this] { cboDockCalIntervalChange(); });
    // A box set by the display runs its handler as a click would.
    connect(chkUseDockCalInterval, &QCheckBox::toggled, this, [this] { chkUseDockCalIntervalClick(); });
    connect(chkCheckInstrRemoved, &QCheckBox::toggled, this, [this] { chkCheckInstrRemovedClick(); });
    connect(chkEnableO2BumpCal, &QCheckBox::toggled, this, [this] { chkEnableO2BumpCalClick(); });
    connect(chkCheckPIN, &QCheckBox::toggled, this, [this] { chkCheckPINClick(); });
    connect(edtDockAlias, &QLineEdit::textEdited, this, [this] { edtDockAliasKeyPress(); });
    new TEventHook(edtDockAlias, QEvent::FocusOut, [this] { edtDockAliasExit(); });
    for (std::size_t i = 0; i < chkDockSupported.size(); ++i)
        connect(chkDockSupported[i], &QCheckBox::toggled, this, [this, i] { chkDockSupportedClick(int(i)); });
    connect(cboDockType, &QComboBox::activated, this, [this] { cboDockTypeSelect(); });
    connect(chkSlow9600, &QCheckBox::toggled, this, [this] { chkSlow9600Click(); });

    connect(rbPumpOff, &QRadioButton::clicked, this, PageWorkSlot("Pump Off", [this] { rbPumpOffClick(); }));
    connect(rbPumpAir, &QRadioButton::clicked, this, PageWorkSlot("Pump Air", [this] { rbPumpAirClick(); }));
    connect(rbPumpGas, &QRadioButton::clicked, this, PageWorkSlot("Pump Gas", [this] { rbPumpGasClick(); }));
    connect(tbrPumpSpeed, &QSlider::valueChanged, this, [this] { tbrPumpSpeedChange(); });
    connect(cbReadADCounts, &QPushButton::clicked, this,
            PageWorkSlot("Read ADC Counts", [this] { cbReadADCountsClick(); }));
    connect(cbGetDockTime, &QPushButton::clicked, this,
            PageWorkSlot("Get Dock Time", [this] { cbGetDockTimeClick(); }));
    connect(cbSetDockTime, &QPushButton::clicked, this,
            PageWorkSlot("Set Dock Time", [this] { cbSetDockTimeClick(); }));
    connect(cmd_GetLCDDisplay, &QPushButton::clicked, this,
            PageWorkSlot("Get LCD Display", [this] { cmd_GetLCDDisplayClick(); }));
    connect(chkADCAuto, &QCheckBox::clicked, this, PageWorkSlot("ADC Auto", [this] { chkADCAutoClick(); }));
    connect(cbAudioCal, &QPushButton::clicked, this, PageWorkSlot("Audio Cal", [this] { cbAudioCalClick(); }));
}

void TfraDockInfo::SetConfigGroupsEnabled(bool Enabled)
{
    for (QGroupBox *group : {gbDockMainInfo, gbDockGasSetup, gbDockAdvanced, gbLCDDisplay, gbAccessPin, gbDockCalInterval})
        group->setEnabled(Enabled);
}

void TfraDockInfo::UpdateControlHighlights()
{
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor readOnly = QApplication::palette().color(QPalette::Midlight);
    const bool mainEnabled = OwnEnabled(gbDockMainInfo);
    for (QLineEdit *edit : {edtDockSerialNum, edtDockSoftVer, edtBattery}) {
        // A memory battery that is too low keeps its red warning.
        if (edit == edtBattery && !edtBattery->toolTip().isEmpty())
            continue;
        SetBase(edit, edit->isReadOnly() || !mainEnabled ? readOnly : window);
    }

    const bool editable = OwnEnabled(gbDockData) && mainEnabled;
    edtDockAlias->setEnabled(editable);
    edtDockAlias->setReadOnly(!editable);
    {
        QPalette p = edtDockAlias->palette();
        p.setColor(QPalette::Text, DisplayColour::Black);
        p.setColor(QPalette::Base, editable ? window : readOnly);
        edtDockAlias->setPalette(p);
    }
    std::vector<QWidget *> controls{rbPumpOff,          rbPumpAir,          rbPumpGas,     cboAudioSensitivity,
                                    cboDockGasType,     chkCheckInstrRemoved, chkEnableO2BumpCal, chkUseDockCalInterval,
                                    chkSlow9600,        chkCheckPIN,        cmd_GetLCDDisplay, cbGetDockTime,
                                    cbSetDockTime,      cbReadADCounts,     cbDockSetDefaults};
    controls.insert(controls.end(), chkDockSupported.begin(), chkDockSupported.end());
    for (QWidget *control : controls)
        control->setEnabled(editable);
    // These follow what the tab shows: the interval combo its box, the write box the PIN check, and a
    // concentration row the gas rows (a component the dock cannot test stays off). They only lose
    // their editing here.
    if (editable) {
        cboDockCalInterval->setEnabled(chkUseDockCalInterval->isChecked());
        chkWritePIN->setEnabled(!chkCheckPIN->isChecked());
    } else {
        cboDockCalInterval->setEnabled(false);
        chkWritePIN->setEnabled(false);
        for (QDoubleSpinBox *edit : pbsDockGasCont)
            edit->setEnabled(false);
    }
    const QColor white = editable ? QColor(Qt::white) : readOnly;
    for (QWidget *control : std::initializer_list<QWidget *>{
             cboAudioSensitivity, cboDockGasType, cboDockCalInterval, memLCDDisplay, edtDockBumpHigh, edtDockBumpLow,
             edtDockVisualSpan, edtDockPumpFlow, edtDockAudioSpan, edtDockAudioMin, edtDockRecordCtr, edtDockFirstRec,
             edtDockNextRec, edtMicGain, edtProtoVer, cboDockType, cbo_PumpLowFlow, edtPIN})
        SetBase(control, white);
    update();
}
