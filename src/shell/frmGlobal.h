#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSoundEffect;
class QTabWidget;
class QWidget;

// The e-mail settings the test e-mail goes out with.
struct TOptionsEmailSettings {
    bool Enabled = false;
    QString Host;
    QString User;
    QString Password;
    QString Recipient;
    QString Sender;
};
TOptionsEmailSettings GetOptionsEmailSettings();

// "Options": edits the program's options record; OK copies the controls into it and saves it.
class TfrmOptions1 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions1(QWidget *Owner = nullptr);
    ~TfrmOptions1() override;

    QTabWidget *pge_Options;
    QWidget *tsOptDock, *tsOptInstr, *tsOptCertificates, *tsOptSessionDownloading, *tsEmail;
    QComboBox *cboVantrelixDockTimeout, *cbo_SoundList, *cboSVCmdTimeout, *cboCalDueReminder;
    QLineEdit *edt_CalGasLotNum, *edt_CalGasPONum, *edt_SesDLDir;
    QCheckBox *chk_PlayInstrFaultTone, *chk_CalibrateNow, *chk_SkipCal, *chk_UpgradeSolvane, *chkShowGasReadings;
    QCheckBox *chkPrintCalCertificates, *chkPrintBumpCertificates;
    QPushButton *cb_PlayWAV, *CB_Browse, *cmdShowData, *btnTestEmail, *cmbOK, *cmdCancel;
    QRadioButton *rdKDIISupport, *rdKDISupport;
    QGroupBox *gbKandrelI, *grpCalibration;
    QLabel *lblInstrTimeout, *lblEmailStatusValue, *lblSMTPAddressValue, *lblEmailAddressValue, *lblEmailAddTextValue;
    QSoundEffect *StockAudioPlayer1;

    // Called by UpdateGlobalOptions with the dialog, the new CalNow and the new SkipCal.
    std::function<void(QObject *Sender, const QString &CalNow, const QString &SkipCal)> OnGlobalDockUpdate;
    // The folder a missing session folder falls back to.
    QString DefaultDataFolder;
    // Saves the options record (the main window's registry save).
    std::function<void()> OnSaveOptions;
    // The sound file chosen in the list.
    QString ChosenSound;

    void FormShow();
    void LoadControls();
    bool LoadSoundList();
    void UpdateGlobalOptions();
    void SetupKandrelIControls(bool Enabled);
    void cmbOKClick();
    void cmdCancelClick();
    void CB_BrowseClick();
    void cmdShowDataClick();
    void rdKDIISupportClick();
    void rdKDISupportClick();
    void chk_CalibrateNowClick();
    void chk_SkipCalClick();
    void chk_UpgradeSolvaneClick();
    void cbo_SoundListChange();
    void cb_PlayWAVClick();
    void StockAudioPlayer1Deactivate();
    void btnTestEmailClick();
    void LocalDebugString(const QString &) {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
};
