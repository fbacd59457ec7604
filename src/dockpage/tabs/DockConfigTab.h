#pragma once

#include <QGroupBox>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class TLedIndicator;

// The "Dock Configuration" frame of the dock tab: the hardware settings, the gas rows, the
// calibration interval, the access PIN, the dock's LCD copy, the advanced settings with the
// diagnostics, and the action buttons. It builds and owns these controls; the page fills them,
// enables them and connects them to its handlers.
class TDockConfigTab : public QGroupBox {
    Q_OBJECT

public:
    // Sits on the dock tab sheet.
    explicit TDockConfigTab(QWidget *Sheet);

    // Enables or disables the six configuration groups together.
    void SetGroupsEnabled(bool Enabled);

    // The gas rows; row n shows component slot n - 1, with its bump duration in seconds.
    static constexpr int GasRows = 4;
    static constexpr int BumpMin = 6;
    static constexpr int BumpMax = 30;

    QGroupBox *gbDockMainInfo = nullptr, *gbDockGasSetup = nullptr, *gbDockCalInterval = nullptr,
              *gbAccessPin = nullptr, *gbLCDDisplay = nullptr, *gbDockAdvanced = nullptr, *gbDockActions = nullptr;

    // Hardware configuration.
    QLabel *lblDockMode = nullptr;
    TLedIndicator *ledACPower = nullptr;
    QLineEdit *edtDockAlias = nullptr;
    QLineEdit *edtDockSerialNum = nullptr, *edtDockSoftVer = nullptr, *edtBattery = nullptr;
    QCheckBox *chkCheckInstrRemoved = nullptr, *chkEnableO2BumpCal = nullptr;
    QSlider *tbrLCDContrast = nullptr;

    // Gas rows.
    QComboBox *cboDockGasType = nullptr;
    std::array<QLabel *, GasRows> lblDockGasCont{};
    std::array<QDoubleSpinBox *, GasRows> pbsDockGasCont{};
    std::array<QSlider *, GasRows> tbrBumpDur{};
    std::array<QLabel *, GasRows> lblDockBumpDuration{};

    // Background noise, calibration interval, access PIN.
    QGroupBox *gbAudioTesting = nullptr;
    QComboBox *cboAudioSensitivity = nullptr;
    QSlider *tbrAudioMin = nullptr;
    QComboBox *cboDockCalInterval = nullptr;
    QCheckBox *chkUseDockCalInterval = nullptr;
    QLineEdit *edtPIN = nullptr;
    QCheckBox *chkWritePIN = nullptr, *chkCheckPIN = nullptr;
    QLabel *lblPINStatus = nullptr;

    // Advanced (shop and QC).
    QLineEdit *edtDockPumpFlow = nullptr, *edtDockVisualSpan = nullptr, *edtDockAudioSpan = nullptr,
              *edtDockAudioMin = nullptr, *edtDockBumpHigh = nullptr, *edtDockBumpLow = nullptr,
              *edtDockRecordCtr = nullptr, *edtDockFirstRec = nullptr, *edtDockNextRec = nullptr, *edtMicGain = nullptr,
              *edtProtoVer = nullptr;
    QComboBox *cbo_PumpLowFlow = nullptr, *cboDockType = nullptr;
    QCheckBox *chkSlow9600 = nullptr;
    QPushButton *cbDockSetDefaults = nullptr;
    std::array<QCheckBox *, 12> chkDockSupported{};

    // Diagnostics.
    QGroupBox *gbPumpControl = nullptr;
    QRadioButton *rbPumpOff = nullptr, *rbPumpAir = nullptr, *rbPumpGas = nullptr;
    QLabel *lblPumpSpeed = nullptr;
    QSlider *tbrPumpSpeed = nullptr;
    QPushButton *cbReadADCounts = nullptr, *cbGetDockTime = nullptr, *cbSetDockTime = nullptr,
                *cmd_GetLCDDisplay = nullptr, *cbAudioCal = nullptr;
    QPlainTextEdit *memLCDDisplay = nullptr;
    QLabel *lblLCDDisplay = nullptr;
    QCheckBox *chkADCAuto = nullptr;
    QLineEdit *ledADC = nullptr, *ledADCMax = nullptr;

    // Actions.
    QPushButton *cbGetConfig = nullptr, *cmd_Ethernet = nullptr, *cmd_TestIPAddress = nullptr, *cmd_Advanced = nullptr,
                *cbSetConfig = nullptr;

private:
    void BuildGasRows();
    void BuildGroups();
    void BuildControls();
};
