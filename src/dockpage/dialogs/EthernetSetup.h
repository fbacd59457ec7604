#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVantrelixDock;

// "Ethernet Setup": edits the network settings of a dock's configuration block in memory; they
// reach the dock with the next "Set Config".
class TfrmEthernetSetup : public QDialog {
    Q_OBJECT
public:
    // The modal results the caller sees.
    enum TModalResult { mrCancel = 2, mrAbort = 3, mrYes = 6, mrNo = 7 };

    explicit TfrmEthernetSetup(QWidget *Owner = nullptr);
    ~TfrmEthernetSetup() override;
    // The program's one dialog, made on first use when the main window has not made it.
    static TfrmEthernetSetup *Instance(QWidget *Owner);

    QLabel *lbl_EthernetPhysicalAddress, *lbl_EthernetIPAddress, *lbl_EthernetSubnetMask,
        *lbl_EthernetGatewayIPAddress, *lblDHCPRequestDelay;
    std::array<QLineEdit *, 6> edt_PhyAddress{};
    std::array<QLineEdit *, 4> edt_IPAddress{}, edt_SubnetMask{}, edtGateIPAddress{};
    QCheckBox *chkUseDHCP;
    QComboBox *cbo_DHCPDelay;
    QPushButton *cmd_OK, *cmd_Cancel, *btnDynamicDefaults, *btnStaticA, *btnStaticB;

    QPointer<TVantrelixDock> EditDock;
    int DockFirmwareVersion = 0;
    int EthernetSetupResult = 4;
    QStringList SavedEthernetTexts;
    QString SettingsAtShow, SettingsAtOK;
    // The test addresses of "Static A" and "Static B" (the two differ in the last IP byte).
    std::array<int, 4> StaticIP{192, 168, 0, 200}, StaticSubnet{255, 255, 255, 0}, StaticGateway{192, 168, 0, 1};
    int StaticBLastByte = 201;

    int ShowModal();
    void FormShow();
    void FormActivate();
    int FormCloseQuery() const;
    void cmd_OKClick();
    void cmd_CancelClick();
    void btnDynamicDefaultsClick();
    void btnStaticAClick();
    void btnStaticBClick();
    void chkUseDHCPClick();
    // The range check of an edit being left; false (focus kept there) when it failed.
    bool ValidateEthernetAddress(QLineEdit *Edit);
    void SetMACEditsFromMACDock();
    void SetMACDockFromMACEdits();
    void SetIPEditsFromIPDock();
    void SetIPDockFromIPEdits();
    void SetDHCPEditsFromDHCPDock();
    void SetDHCPDockFromDHCPEdits();
    void SetIPEditsEnabled();
    void SetIPEditsDisabled();
    void SaveOriginalSettings();
    void RestoreOriginalSettings();

    // The twelve address edits: IP address, subnet mask, gateway.
    std::array<QLineEdit *, 12> AddressEdits() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape closes the dialog like its close box.
    void reject() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QString Snapshot() const;
    bool IsDigi() const;
    void StaticPreset(int LastIpByte);
    void SetComboLook(bool Enabled);
    bool m_validating = false;
};

extern TfrmEthernetSetup *frmEthernetSetup;

// Decimal text of a byte as two hexadecimal digits ("26" gives "1A").
QString ByteTextToHex(const QString &Text);
