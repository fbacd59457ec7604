#pragma once

#include <QDialog>
#include <QPointer>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class TVantrelixDock;

// "Email Setup": whether a dock sends e-mail itself and its SMTP server, from its configuration block.
class TfrmEmailSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEmailSetup(QWidget *Owner = nullptr);
    ~TfrmEmailSetup() override;
    // The program's one dialog, made on first use when the main window has not made it.
    static TfrmEmailSetup *Instance(QWidget *Owner);

    QGroupBox *gbEmailOptions, *gbInformation;
    QLabel *Image1;
    QLabel *lblEmailStatus, *lblEmailStatusValue, *lblSMTPAddress, *lblSMTPAddressValue, *lblEmailAddress,
        *lblEmailAddressValue, *lblEmailAddText, *lblEmailAddTextValue, *lblEmailInfo, *lblTestEmail;
    QPushButton *cmd_OK, *cmd_TestEmail;
    QTimer *tmr_EmailTesting;

    QPointer<TVantrelixDock> EditDock;

    void FormActivate();
    void cmd_OKClick();
    void cmd_TestEmailClick();
    void tmr_EmailTestingTimer();
    void VantrelixDock1EmailDelivered(QObject *Sender, bool Successful);

protected:
    void showEvent(QShowEvent *event) override;
};

extern TfrmEmailSetup *frmEmailSetup;
