#pragma once

#include "ModalResult.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Network Dock Edit Form": one entry of the network dock list. The list fills the fields before it
// shows the dialog and reads them back after Save; Verify asks a DIGI dock for its serial number.
class TNetworkDockEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkDockEditForm(QWidget *Owner = nullptr);
    ~TNetworkDockEditForm() override;

    QCheckBox *chkActive;
    QLabel *lblIPAddress;
    QLineEdit *edtIPAddress;
    QLabel *lblDockMode;
    QComboBox *cboMode;
    QLabel *lblDockSerial;
    QLineEdit *edtSerial;
    QLabel *Label1;
    QLineEdit *edtAlias;
    QCheckBox *chkEnhancedDock;
    QLabel *lblDockType;
    QComboBox *cboType;
    QLabel *lblDockModel;
    QComboBox *cboModel;
    QPushButton *btnCancel;
    QPushButton *btnVerify;
    QPushButton *btnSave;

    void FormShow();
    void chkEnhancedDockClick();
    // Key filters: a refused key is cleared (Key becomes null) and the system beep sounds. They
    // judge every character of pasted text as well.
    void edtIPAddressKeyPress(QChar &Key);
    void edtSerialKeyPress(QChar &Key);
    void btnSaveClick();
    void btnCancelClick();
    void btnVerifyClick();
    // Normalizes the typed address to four numbers of 0 to 255; always true.
    bool ValidateIPAdress();
    // The address as Save leaves it.
    static QString NormalizedIPAddress(const QString &Text);

    void LocalDebugString(const QString &Text);

    static constexpr int MaxTypedSerial = 5;

protected:
    void showEvent(QShowEvent *event) override;
    // Closing the window or Escape is a cancel, as a modal form's close box is.
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void EnableButtons(bool Enabled);
};

extern TNetworkDockEditForm *NetworkDockEditForm;
