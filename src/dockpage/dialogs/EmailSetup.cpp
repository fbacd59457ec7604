/*
 * Shows whether a dock sends e-mail and through which SMTP address, and reports how a test e-mail
 * went. EditDock has to be set before the dialog is shown, because FormActivate reads the dock's
 * settings at each showing that the program itself causes. The delivery handler and the timer
 * share lblTestEmail: a failed delivery starts the timer, whose tick replaces the failure text,
 * and a successful one stops it. The dialog changes nothing in the dock.
 */
#include "EmailSetup.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

// Points to the dialog constructed last, or is null once that one is destroyed.
TfrmEmailSetup *frmEmailSetup = nullptr;

namespace {

QLabel *MakeLabel(QWidget *Parent, const char *Name, const QString &Text, const QRect &Geometry, bool Bold = false)
{
    // The parent owns the label and deletes it with itself.
    auto *label = new QLabel(Text, Parent);
    label->setObjectName(QLatin1String(Name));
    label->setGeometry(Geometry);
    if (Bold) {
        // font() gives a copy, so the bold setting takes effect only once the copy is set back on
        // the label.
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

void SetColour(QLabel *Label, const QColor &Colour)
{
    // WindowText is the palette role a label draws its text with. The other colours of the label's
    // palette are kept.
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Colour);
    Label->setPalette(p);
}

} // namespace

TfrmEmailSetup::TfrmEmailSetup(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmEmailSetup"));
    setWindowTitle(QStringLiteral("Email Setup"));
    // The controls are placed at fixed coordinates without a layout, so the window must not be
    // resized.
    setFixedSize(420, 330);

    gbEmailOptions = new QGroupBox(this);
    gbEmailOptions->setObjectName(QStringLiteral("gbEmailOptions"));
    gbEmailOptions->setGeometry(8, 8, 404, 124);
    Image1 = MakeLabel(gbEmailOptions, "Image1", QString(), QRect(344, 16, 48, 48));
    lblEmailStatus = MakeLabel(gbEmailOptions, "lblEmailStatus", QStringLiteral("Email Status"), QRect(12, 14, 150, 18));
    lblEmailStatusValue =
        MakeLabel(gbEmailOptions, "lblEmailStatusValue", QStringLiteral("Disabled"), QRect(170, 14, 160, 18), true);
    lblSMTPAddress = MakeLabel(gbEmailOptions, "lblSMTPAddress", QStringLiteral("SMTP IP Address"), QRect(12, 40, 150, 18));
    lblSMTPAddressValue =
        MakeLabel(gbEmailOptions, "lblSMTPAddressValue", QStringLiteral("None"), QRect(170, 40, 160, 18));
    lblEmailAddress =
        MakeLabel(gbEmailOptions, "lblEmailAddress", QStringLiteral("Recipient IP Address"), QRect(12, 66, 150, 18));
    lblEmailAddressValue =
        MakeLabel(gbEmailOptions, "lblEmailAddressValue", QStringLiteral("None"), QRect(170, 66, 160, 18));
    lblEmailAddText =
        MakeLabel(gbEmailOptions, "lblEmailAddText", QStringLiteral("Addtional Text in Message"), QRect(12, 92, 156, 18));
    lblEmailAddTextValue =
        MakeLabel(gbEmailOptions, "lblEmailAddTextValue", QStringLiteral("None"), QRect(170, 92, 160, 18));

    gbInformation = new QGroupBox(QStringLiteral("Important Information"), this);
    gbInformation->setObjectName(QStringLiteral("gbInformation"));
    gbInformation->setGeometry(8, 138, 404, 96);
    lblEmailInfo = MakeLabel(gbInformation, "lblEmailInfo", QString(), QRect(10, 20, 384, 70));
    lblEmailInfo->setWordWrap(true);
    lblTestEmail = MakeLabel(this, "lblTestEmail", QString(), QRect(12, 240, 396, 40), true);
    lblTestEmail->setWordWrap(true);

    cmd_TestEmail = new QPushButton(QStringLiteral("Test Email"), this);
    cmd_TestEmail->setObjectName(QStringLiteral("cmd_TestEmail"));
    cmd_TestEmail->setGeometry(12, 292, 90, 25);
    // Stays off until FormActivate has found a dock that can be tested.
    cmd_TestEmail->setEnabled(false);
    cmd_OK = new QPushButton(QStringLiteral("&OK"), this);
    cmd_OK->setObjectName(QStringLiteral("cmd_OK"));
    cmd_OK->setGeometry(322, 292, 90, 25);
    cmd_OK->setDefault(true);

    tmr_EmailTesting = new QTimer(this);
    tmr_EmailTesting->setObjectName(QStringLiteral("tmr_EmailTesting"));
    // The timer is set to 10 seconds but not started here; a failed delivery starts it.
    tmr_EmailTesting->setInterval(10000);

    connect(cmd_OK, &QPushButton::clicked, this, [this] { cmd_OKClick(); });
    connect(cmd_TestEmail, &QPushButton::clicked, this, [this] { cmd_TestEmailClick(); });
    connect(tmr_EmailTesting, &QTimer::timeout, this, [this] { tmr_EmailTestingTimer(); });
    frmEmailSetup = this;
}

TfrmEmailSetup::~TfrmEmailSetup()
{
    // If a newer dialog has taken over the pointer, destroying this one must not clear it.
    if (frmEmailSetup == this)
        frmEmailSetup = nullptr;
}

TfrmEmailSetup *TfrmEmailSetup::Instance(QWidget *Owner)
{
    // Owner matters only when the dialog is made here; an existing dialog keeps the parent it has.
    return frmEmailSetup ? frmEmailSetup : new TfrmEmailSetup(Owner);
}

void TfrmEmailSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored, and does not reload the values.
    if (!event->spontaneous())
        FormActivate();
}

void TfrmEmailSetup::FormActivate()
{
    // EditDock is a QPointer, so it is also null after the dock object was deleted. The labels and
    // the test button then keep their former state.
    if (!EditDock) {
        Dialogs::information(QStringLiteral("Could not read Email Setup"));
        return;
    }
    // The test is offered for a dock without a USB device, in line with the information text
    // below, which asks for an ethernet connection.
    cmd_TestEmail->setEnabled(EditDock->USBDevice() == nullptr);
    lblEmailInfo->setText(QStringLiteral("The options for emailing are configured by the Setup>Options menu item in "
                                         "Quellstore.\r\n\r\nThe dock must be connected by ethernet to send email."));
    if (EditDock->Enable_Emailing()) {
        lblEmailStatusValue->setText(QStringLiteral("Enabled"));
        SetColour(lblEmailStatusValue, DisplayColour::Green);
    } else {
        lblEmailStatusValue->setText(QStringLiteral("Disabled"));
        SetColour(lblEmailStatusValue, DisplayColour::Red);
    }
    const auto &ip = EditDock->Settings.SmtpServerIP;
    lblSMTPAddressValue->setText(QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]));
}

void TfrmEmailSetup::cmd_OKClick() { accept(); }

void TfrmEmailSetup::cmd_TestEmailClick() { Dialogs::information(QStringLiteral("Not Yet Implemented")); }

void TfrmEmailSetup::tmr_EmailTestingTimer()
{
    // A QTimer repeats unless told otherwise; stopping it gives one tick for each failed delivery.
    tmr_EmailTesting->stop();
    lblTestEmail->setText(QStringLiteral("Resending Test Email, Please Wait (%1).....")
                              .arg(TfraDockInfo::DateTimeText(Clock::now())));
    SetColour(lblTestEmail, DisplayColour::Red);
}

void TfrmEmailSetup::VantrelixDock1EmailDelivered(QObject *, bool Successful)
{
    // Taken once, before the branch, so both outcomes show the time at which the report came in.
    const QString now = TfraDockInfo::DateTimeText(Clock::now());
    if (Successful) {
        lblTestEmail->setText(QStringLiteral("Sent at %1").arg(now));
        SetColour(lblTestEmail, DisplayColour::Green);
        // A tick still due from an earlier failure would overwrite the success text.
        tmr_EmailTesting->stop();
        cmd_TestEmail->setEnabled(true);
    } else {
        lblTestEmail->setText(QStringLiteral("Email FAILED at %1  (Retrying)").arg(now));
        SetColour(lblTestEmail, DisplayColour::Red);
        cmd_TestEmail->setEnabled(false);
        // start() on a running timer begins the interval anew: after failures at 0 and 4 seconds
        // the tick comes at 14 seconds, not at 10.
        tmr_EmailTesting->start();
    }
}
