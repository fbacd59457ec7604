#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The docked instrument's settings on the instrument tab: identity, calibration, alarms, the
// calibration gas, the options, and the functions group. It builds and owns these controls below
// the page's status group; the page fills them, shows them with the instrument and connects them
// to its handlers.
class TInstrumentTab : public QWidget {
    Q_OBJECT

public:
    // Sits on the instrument tab sheet.
    explicit TInstrumentTab(QWidget *Sheet);

    QGroupBox *gbSVMainInfo = nullptr, *gbSVAlarms = nullptr, *gbSVCalDetails = nullptr, *gbSVOptions = nullptr,
              *gbTOX1CalGas = nullptr, *gbSolvaneFunctions = nullptr;
    QLineEdit *edtSVSerialNum = nullptr, *edtSVFwVer = nullptr, *edtSVSensorType = nullptr, *edtTemplate = nullptr;
    QLineEdit *edtSVDangerAlm = nullptr, *edtSVWarningAlm = nullptr, *edtSVSTELAlm = nullptr, *edtSVTWAAlm = nullptr,
              *edtCustAlm = nullptr;
    QLineEdit *edtSVLastZero = nullptr, *edtSVLastSpan = nullptr, *edtFullCalDate = nullptr;
    QLineEdit *edtDLInterval = nullptr, *edtSecurBeep = nullptr, *edtCalDueRemind = nullptr, *edtBumpRemind = nullptr,
              *edtAlmTone = nullptr, *edtTOX1CalGas = nullptr;
    QLabel *lblSVSerialNum = nullptr, *lblSVFwVer = nullptr, *lblSVSensorType = nullptr, *lblTemplate = nullptr;
    QLabel *lblSVDangerAlm = nullptr, *lblSVWarningAlm = nullptr, *lblSVSTELAlm = nullptr, *lblSVTWAAlm = nullptr,
           *lblCustAlm = nullptr;
    QLabel *lblSVLastZero = nullptr, *lblSVLastSpan = nullptr, *lblFullCalDate = nullptr;
    QLabel *lblDLInterval = nullptr, *lblSecurBeep = nullptr, *lblStelTime = nullptr, *lblCalDueRemind = nullptr,
           *lblBumpRemind = nullptr, *lblAlmTone = nullptr;
    QComboBox *cboStelTime = nullptr;
    // Each box's caption is the label beside it.
    QCheckBox *chkSVMaxReadings = nullptr, *chkSVLatchAlm = nullptr, *chkSVTWAAlm = nullptr, *chkSVSTELAlm = nullptr,
              *chkCalLock = nullptr, *chkNeverTurnOffMode = nullptr, *chkVibratorEnabled = nullptr,
              *chkAlarmAckEnabled = nullptr, *chkMaxSesRes = nullptr;
    QLabel *lblChkSVMaxReadings = nullptr, *lblChkSVLatchAlm = nullptr, *lblChkSVTWAAlm = nullptr,
           *lblChkSVSTELAlm = nullptr, *lblChkCalLock = nullptr, *lblChkNeverTurnOffMode = nullptr,
           *lblChkVibratorEnabled = nullptr, *lblChkAlarmAckEnabled = nullptr, *lblChkMaxSesRes = nullptr;
    QPushButton *cbInstrReadTime = nullptr, *cbInstrSetTime = nullptr, *cbSVSetConfig = nullptr,
                *cbSVCompleteTest = nullptr;
};
