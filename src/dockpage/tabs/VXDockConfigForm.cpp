// The dock configuration frame bound to the page's handlers, and its editable or read-only look.

#include "DockConfigTab.h"
#include "VXDock.h"

#include "DisplayRoutines.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

namespace {

// Raises Action on one kind of event of a watched widget, and lets the event go on.
class TEventHook : public QObject {
public:
    // The hook is a child of the widget it watches and is deleted with it, so callers may drop the
    // pointer that new returns. Action must not outlive what it captures; here that is the page.
    TEventHook(QObject *Watched, QEvent::Type Type, std::function<void()> Action)
        : QObject(Watched), m_type(Type), m_action(std::move(Action))
    {
        Watched->installEventFilter(this);
    }

protected:
    // A filter sees the event before the widget does, so the action runs first. Returning false
    // then passes the event on; true would swallow it, and the edit would never handle its own
    // loss of focus.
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

// Changes one role on a copy of the widget's own palette, so a text colour set elsewhere survives.
// Without a colour group, setColor sets the active, inactive and disabled colours alike.
void SetBase(QWidget *Widget, const QColor &Colour)
{
    QPalette p = Widget->palette();
    p.setColor(QPalette::Base, Colour);
    Widget->setPalette(p);
}

} // namespace

// Call once, after ConfigTab is built: a second call would connect each handler again and run it
// twice. Each connection has the page as its context, so Qt drops them when the page goes. The
// choice of signal matters: activated, clicked and textEdited come from the user, while
// valueChanged, currentIndexChanged and toggled also fire when code changes a control.
void TfraDockInfo::BindDockConfigTab()
{
    TDockConfigTab *tab = ConfigTab;
    // A user's pick only: the display sets the gas type itself without applying the file.
    connect(tab->cboDockGasType, &QComboBox::activated, this, [this] { cboDockGasTypeChange(); });
    // The handler counts sliders from 1, the arrays from 0: slider 0 calls tbrBumpDurChange(1).
    for (int n = 0; n < TDockConfigTab::GasRows; ++n) {
        connect(tab->pbsDockGasCont[std::size_t(n)], &QDoubleSpinBox::valueChanged, this,
                [this] { pbsDockGasContChange(); });
        connect(tab->tbrBumpDur[std::size_t(n)], &QSlider::valueChanged, this, [this, n] { tbrBumpDurChange(n + 1); });
    }
    connect(tab->cmd_TestIPAddress, &QPushButton::clicked, this,
            PageWorkSlot("Test IP Address", [this] { cmd_TestIPAddressClick(); }));
    connect(tab->cbGetConfig, &QPushButton::clicked, this, PageWorkSlot("Get Config", [this] { cbGetConfigClick(); }));
    connect(tab->cbSetConfig, &QPushButton::clicked, this, PageWorkSlot("Set Config", [this] { cbSetConfigClick(); }));
    connect(tab->cmd_Advanced, &QPushButton::clicked, this, [this] { cmd_AdvancedClick(); });
    connect(tab->cbDockSetDefaults, &QPushButton::clicked, this,
            PageWorkSlot("Set Defaults", [this] { cbDockSetDefaultsClick(); }));
    connect(tab->cmd_Ethernet, &QPushButton::clicked, this,
            PageWorkSlot("Ethernet set-up", [this] { cmd_EthernetClick(); }));
    connect(tab->tbrLCDContrast, &QSlider::valueChanged, this, [this] { tbrLCDContrastChange(); });
    connect(tab->cboAudioSensitivity, &QComboBox::currentIndexChanged, this, [this] { cboAudioSensitivityChange(); });
    connect(tab->tbrAudioMin, &QSlider::valueChanged, this, [this] { tbrAudioMinChange(); });
    // QGroupBox signals clicks only for a check box of its own, so the mouse release is hooked
    // instead.
    new TEventHook(tab->gbAudioTesting, QEvent::MouseButtonRelease, [this] { gbAudioTestingClick(); });
    connect(tab->cboDockCalInterval, &QComboBox::currentIndexChanged, this, [this] { cboDockCalIntervalChange(); });
    // A box set by the display runs its handler as a click would.
    connect(tab->chkUseDockCalInterval, &QCheckBox::toggled, this, [this] { chkUseDockCalIntervalClick(); });
    connect(tab->chkCheckInstrRemoved, &QCheckBox::toggled, this, [this] { chkCheckInstrRemovedClick(); });
    connect(tab->chkEnableO2BumpCal, &QCheckBox::toggled, this, [this] { chkEnableO2BumpCalClick(); });
    connect(tab->chkCheckPIN, &QCheckBox::toggled, this, [this] { chkCheckPINClick(); });
    // textEdited leaves out setText, so showing the dock's name does not mark the configuration as
    // edited.
    connect(tab->edtDockAlias, &QLineEdit::textEdited, this, [this] { edtDockAliasKeyPress(); });
    // Focus also goes when the window is left, so the exit handler can run often with the same
    // text.
    new TEventHook(tab->edtDockAlias, QEvent::FocusOut, [this] { edtDockAliasExit(); });
    for (std::size_t i = 0; i < tab->chkDockSupported.size(); ++i)
        connect(tab->chkDockSupported[i], &QCheckBox::toggled, this, [this, i] { chkDockSupportedClick(int(i)); });
    // A user's pick only. The handler ticks a whole set of support boxes, which a change of item
    // by code must not start.
    connect(tab->cboDockType, &QComboBox::activated, this, [this] { cboDockTypeSelect(); });
    connect(tab->chkSlow9600, &QCheckBox::toggled, this, [this] { chkSlow9600Click(); });

    // clicked rather than toggled: toggled would also fire for the radio button being switched
    // off, and for changes made by code, and so start pump work nobody asked for.
    connect(tab->rbPumpOff, &QRadioButton::clicked, this, PageWorkSlot("Pump Off", [this] { rbPumpOffClick(); }));
    connect(tab->rbPumpAir, &QRadioButton::clicked, this, PageWorkSlot("Pump Air", [this] { rbPumpAirClick(); }));
    connect(tab->rbPumpGas, &QRadioButton::clicked, this, PageWorkSlot("Pump Gas", [this] { rbPumpGasClick(); }));
    connect(tab->tbrPumpSpeed, &QSlider::valueChanged, this, [this] { tbrPumpSpeedChange(); });
    connect(tab->cbReadADCounts, &QPushButton::clicked, this,
            PageWorkSlot("Read ADC Counts", [this] { cbReadADCountsClick(); }));
    connect(tab->cbGetDockTime, &QPushButton::clicked, this,
            PageWorkSlot("Get Dock Time", [this] { cbGetDockTimeClick(); }));
    connect(tab->cbSetDockTime, &QPushButton::clicked, this,
            PageWorkSlot("Set Dock Time", [this] { cbSetDockTimeClick(); }));
    connect(tab->cmd_GetLCDDisplay, &QPushButton::clicked, this,
            PageWorkSlot("Get LCD Display", [this] { cmd_GetLCDDisplayClick(); }));
    connect(tab->chkADCAuto, &QCheckBox::clicked, this, PageWorkSlot("ADC Auto", [this] { chkADCAutoClick(); }));
    connect(tab->cbAudioCal, &QPushButton::clicked, this, PageWorkSlot("Audio Cal", [this] { cbAudioCalClick(); }));
}

// Brings enabling and background colours in line with the group states. It reads the controls' own
// flags, so callers change the groups first and call this last.
void TfraDockInfo::UpdateControlHighlights()
{
    // Taken from the application palette, not from a control, so colours set by an earlier call do
    // not feed into this one.
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor readOnly = QApplication::palette().color(QPalette::Midlight);
    const bool mainEnabled = OwnEnabled(ConfigTab->gbDockMainInfo);
    for (QLineEdit *edit : {ConfigTab->edtDockSerialNum, ConfigTab->edtDockSoftVer, ConfigTab->edtBattery}) {
        // A memory battery that is too low keeps its red warning.
        if (edit == ConfigTab->edtBattery && !ConfigTab->edtBattery->toolTip().isEmpty())
            continue;
        // Grey when the edit is read-only or its group is off. In shop and QC modes the serial
        // number is not read-only and shows the normal base.
        SetBase(edit, edit->isReadOnly() || !mainEnabled ? readOnly : window);
    }

    // Both the tab and its main group must be enabled by their own flags; an outer page that is
    // disabled for a while does not count.
    const bool editable = OwnEnabled(ConfigTab) && mainEnabled;
    ConfigTab->edtDockAlias->setEnabled(editable);
    ConfigTab->edtDockAlias->setReadOnly(!editable);
    {
        QPalette p = ConfigTab->edtDockAlias->palette();
        // Black in every colour group, so the alias stays readable while the edit is disabled.
        p.setColor(QPalette::Text, DisplayColour::Black);
        p.setColor(QPalette::Base, editable ? window : readOnly);
        ConfigTab->edtDockAlias->setPalette(p);
    }
    std::vector<QWidget *> controls{ConfigTab->rbPumpOff,          ConfigTab->rbPumpAir,
                                    ConfigTab->rbPumpGas,          ConfigTab->cboAudioSensitivity,
                                    ConfigTab->cboDockGasType,     ConfigTab->chkCheckInstrRemoved,
                                    ConfigTab->chkEnableO2BumpCal, ConfigTab->chkUseDockCalInterval,
                                    ConfigTab->chkSlow9600,        ConfigTab->chkCheckPIN,
                                    ConfigTab->cmd_GetLCDDisplay,  ConfigTab->cbGetDockTime,
                                    ConfigTab->cbSetDockTime,      ConfigTab->cbReadADCounts,
                                    ConfigTab->cbDockSetDefaults};
    controls.insert(controls.end(), ConfigTab->chkDockSupported.begin(), ConfigTab->chkDockSupported.end());
    for (QWidget *control : controls)
        control->setEnabled(editable);
    // These follow what the tab shows: the interval combo its box, the write box the PIN check, and a
    // concentration row the gas rows (a component the dock cannot test stays off). They only lose
    // their editing here.
    if (editable) {
        // Sets the flag that UpdateDockConfig later reads as interval on or off, so it has to
        // match the box.
        ConfigTab->cboDockCalInterval->setEnabled(ConfigTab->chkUseDockCalInterval->isChecked());
        ConfigTab->chkWritePIN->setEnabled(!ConfigTab->chkCheckPIN->isChecked());
    } else {
        ConfigTab->cboDockCalInterval->setEnabled(false);
        ConfigTab->chkWritePIN->setEnabled(false);
        for (QDoubleSpinBox *edit : ConfigTab->pbsDockGasCont)
            edit->setEnabled(false);
    }
    const QColor white = editable ? QColor(Qt::white) : readOnly;
    // The type is spelled out because a plain braced list of different widget classes gives the
    // loop no common type to deduce.
    for (QWidget *control : std::initializer_list<QWidget *>{
             ConfigTab->cboAudioSensitivity, ConfigTab->cboDockGasType, ConfigTab->cboDockCalInterval,
             ConfigTab->memLCDDisplay, ConfigTab->edtDockBumpHigh, ConfigTab->edtDockBumpLow,
             ConfigTab->edtDockVisualSpan, ConfigTab->edtDockPumpFlow, ConfigTab->edtDockAudioSpan,
             ConfigTab->edtDockAudioMin, ConfigTab->edtDockRecordCtr, ConfigTab->edtDockFirstRec,
             ConfigTab->edtDockNextRec, ConfigTab->edtMicGain, ConfigTab->edtProtoVer, ConfigTab->cboDockType,
             ConfigTab->cbo_PumpLowFlow, ConfigTab->edtPIN})
        SetBase(control, white);
    update();
}
