#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TDockEnumerator;
class TUSBDevice;
class TVantrelixDock;

// The window of the dock flash program: picks one dock (USB, or WIZNET/DIGI at a typed address),
// enables it, writes a firmware image into it after the family check, shows the dock's firmware
// version and date, and clears the test records stored in the dock.
class TVantrelixFlashUtil : public QWidget {
    Q_OBJECT
public:
    explicit TVantrelixFlashUtil(QWidget *parent = nullptr);
    ~TVantrelixFlashUtil() override;

    // Registry key and value of the address the dock discovery broadcasts to.
    static QString SettingsKey() { return QStringLiteral("Software\\Velmarquis\\VantrelixFlashUpload"); }
    static QString BroadcastAddressValue() { return QStringLiteral("DockBroadcastAddress"); }
    static constexpr const char *DefaultIpAddress = "192.168.10.100";
    static constexpr int ClientWidth = 488;
    static constexpr int ClientHeight = 237;
    // Versions up to this one are WIZNET-era firmware, above it DIGI firmware.
    static constexpr int LastWiznetVersion = 672;

    // "605" is "6.05".
    static QString VersionText(int version);

    // Controls, under their names.
    QComboBox *cboUSBList;
    QProgressBar *gauProgress;
    QLabel *lblIPAddr;
    QLineEdit *edtIpAddress;
    QCheckBox *chkUseEthernet;
    QCheckBox *chkEnableDock;
    QCheckBox *chkUseDigiMode;
    QPushButton *btnUploadFlash;
    QPushButton *btnUpdateUSBList;
    QPushButton *btnGetFlashInfo;
    QPushButton *btnClearRecords;
    QGroupBox *gbFlashInfo;
    QLabel *lblFlashVer, *lblFlashDate;
    QGroupBox *GroupBox1;
    QLabel *lblFlashVer2, *lblFlashDate2;
    QLabel *lblStatus;
    QPlainTextEdit *memDebug;
    QLabel *lblEthernetDockList;
    QComboBox *cboDockList;
    QPushButton *btnUpdateNetworkList;
    QFileDialog *OpenDialog1;

    TUSBDevice *USBDevice1;
    TVantrelixDock *VantrelixDock1;
    TDockEnumerator *DockEnumerator1 = nullptr;

    // An image was chosen and accepted in this run.
    bool ImageChosen = false;
    // A kernel load or flash programming runs.
    bool Uploading = false;

    // Handlers.
    void FormCreate();
    void FormDestroy();
    void cboUSBListChange();
    void btnUpdateUSBListClick();
    void chkUseEthernetClick();
    void chkEnableDockClick();
    void btnUploadFlashClick();
    void btnGetFlashInfoClick();
    void btnClearRecordsClick();
    void VantrelixDock1FlashProgress(int Total, int Remain);
    void VantrelixDock1DebugSndControlData(const QByteArray &Data);
    void VantrelixDock1DebugRcvControlData(const QByteArray &Data);
    void USBDevice1DebugOnPipeData(int Pipe, int Count);
    void DockEnumerator1ListChanged();

    void LocalDebugString(const QString &Text);

protected:
    // Closing during an upload asks as the instrument tool's "Stop" does; the window stays until
    // the upload has ended.
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void Log(const QString &line);
    void FillUSBList();
    void SelectFirstUSBEntry();
    enum class TImageChoice { Cancelled, Chosen, Refused };
    TImageChoice ChooseImage();
    int ImageVersion();
    QString ImageDateText();
    bool ImageReadable();
    void ForgetImage();
    void ReleaseAfterUpload();
    // The dock the link is set up for: its USB device, or its mode and address.
    QString DockIdentity() const;
    // "REE"; a failure shows FailureText, or, when the last upload to this dock stopped after the
    // kernel load began, that the dock is left in its loader and must be powered off and on.
    bool ReadConfiguration(const QString &failureText);

    bool m_closeAfterUpload = false;
    // "LDK" went out during the upload under way.
    bool m_kernelLoadBegun = false;
    // The dock whose last upload failed after the kernel load began ('' none): it runs its loader
    // until it is switched off and on, and answers no configuration read.
    QString m_dockInLoader;
};
