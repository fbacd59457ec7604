// The Ethernet and e-mail settings dialogs on a dock link's configuration block, without a dock.
#include "Dialogs.h"
#include "DisplayRoutines.h"
#include "EmailSetup.h"
#include "EthernetSetup.h"
#include "Global.h"
#include "TestSupport.h"
#include "USB.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets a fresh dock block, fresh globals and a dialog that is wired to them but not yet
// shown. Options and dock settings are changed before Show(), because the tests expect the dialog
// to take them in when it appears.
class EthernetDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        dock.SetDock_Comm_Mode(TDockMode::WIZNET);
        TDockSettings &s = dock.Settings;
        // The MAC is kept as plain byte values. A WIZNET dock shows them in decimal, a DIGI dock
        // in hexadecimal, so the last byte, 26, appears as "26" or as "1A".
        s.MACAddress = {0, 20, 7, 1, 2, 26};
        s.IPAddress = {192, 168, 5, 20};
        s.SubnetMask = {255, 255, 255, 0};
        s.GatewayIP = {192, 168, 5, 1};
        // 30 is one of the entries of the delay list. A value without an entry, such as the 7 used
        // further down, is shown as 0.
        s.DHCPDelay = 30;
        dialog = std::make_unique<TfrmEthernetSetup>();
        // The dialog works on the fixture's dock through this pointer, so a test can compare
        // dock.Settings directly after a click.
        dialog->EditDock = &dock;
        dialog->DockFirmwareVersion = 6;
    }
    void TearDown() override
    {
        // The dialog is destroyed while GlobalVars still points to vars, so its destruction runs
        // with the globals in place.
        dialog.reset();
        GlobalVars = nullptr;
    }
    // A failed ASSERT in here ends only this helper. The calling test carries on and reports its
    // own failures as well.
    void Show()
    {
        dialog->show();
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }, 10000));
    }
    // The parameter type fits the six MAC edits only. The bytes of the IP addresses are checked
    // one edit at a time.
    QStringList Texts(const std::array<QLineEdit *, 6> &edits) const
    {
        QStringList texts;
        for (QLineEdit *e : edits)
            texts << e->text();
        return texts;
    }

    TGlobalVars vars;
    // Records the message boxes the dialog raises and supplies the answers a test has queued, so
    // no box waits for a user.
    ScriptedDialogs dialogs;
    TVantrelixDock dock;
    std::unique_ptr<TfrmEthernetSetup> dialog;
};

// This is the view with the default SoftwareType. The MAC is locked and the preset button hidden,
// unlike in the ST_SHOP tests below.
TEST_F(EthernetDialog, ShowsTheDocksSettings)
{
    Show();
    EXPECT_EQ(dialog->windowTitle(), "Ethernet Setup Form");
    EXPECT_EQ(Texts(dialog->edt_PhyAddress), QStringList({"0", "20", "7", "1", "2", "26"}));
    EXPECT_EQ(dialog->edt_IPAddress[0]->text(), "192");
    EXPECT_EQ(dialog->edtGateIPAddress[3]->text(), "1");
    EXPECT_EQ(dialog->cbo_DHCPDelay->currentText(), "30");
    EXPECT_EQ(dialog->cbo_DHCPDelay->count(), 22);
    EXPECT_FALSE(dialog->chkUseDHCP->isChecked());
    EXPECT_FALSE(dialog->edt_PhyAddress[0]->isEnabled());
    EXPECT_FALSE(dialog->btnStaticA->isVisible());
    // Enter presses the default button in a Qt dialog, so a stray Enter cancels and does not write
    // to the dock.
    EXPECT_TRUE(dialog->cmd_Cancel->isDefault());
}

// One pass through the dialog: dock prepares the settings, edit acts on the visible form, OK is
// clicked and check looks at the outcome. The name is more than a label, since the loop compares
// it with "declined" to choose the answer and the expected message count.
struct OkCase {
    const char *name;
    std::function<void(TVantrelixDock &)> dock;
    std::function<void(TfrmEthernetSetup &)> edit;
    int result;
    // The before snapshot is taken after the dock function has run, so it already holds that
    // case's preparation, for example a delay of 7.
    std::function<void(const TVantrelixDock &, const TDockSettings &before)> check;
};

TEST_F(EthernetDialog, OkWritesWhatChanged)
{
    // The cases share one dock and one dialog, and only the DHCP flag is reset between them.
    // Written values therefore carry over: the third case leaves the last IP byte at 21, and the
    // declined case must leave it at 21 although 22 was typed. A new or moved case has to allow
    // for this.
    const OkCase cases[] = {
        {"nothing changed", [](TVantrelixDock &) {}, [](TfrmEthernetSetup &) {}, TfrmEthernetSetup::mrNo,
         [](const TVantrelixDock &d, const TDockSettings &b) { EXPECT_EQ(d.Settings, b); }},
        {"only the delay, with DHCP", [](TVantrelixDock &d) { d.SetUseDHCP(true); },
         [](TfrmEthernetSetup &f) { f.cbo_DHCPDelay->setCurrentIndex(12); }, TfrmEthernetSetup::mrYes,
         [](const TVantrelixDock &d, const TDockSettings &b) {
             EXPECT_TRUE(d.UseDHCP());
             // Entry 12 of the delay list is 60 seconds' worth of delay as the dock stores it: the
             // number itself, not the list index.
             EXPECT_EQ(d.Settings.DHCPDelay, 60);
             // With DHCP on, saving the delay must leave the stored static address as it was.
             EXPECT_EQ(d.Settings.IPAddress, b.IPAddress);
         }},
        {"a delay of 7 shows 0 and writes 0", [](TVantrelixDock &d) { d.Settings.DHCPDelay = 7; },
         [](TfrmEthernetSetup &f) {
             // 7 is not in the list, so the form falls back to 0. Changing only the IP then saves
             // the displayed 0 over the 7, although nobody touched the delay.
             EXPECT_EQ(f.cbo_DHCPDelay->currentText(), "0");
             f.edt_IPAddress[3]->setText("21");
         },
         TfrmEthernetSetup::mrYes,
         [](const TVantrelixDock &d, const TDockSettings &) {
             EXPECT_EQ(d.Settings.DHCPDelay, 0);
             EXPECT_EQ(d.Settings.IPAddress[3], 21);
         }},
        {"addresses and a WIZNET MAC", [](TVantrelixDock &) {},
         [](TfrmEthernetSetup &f) {
             f.edt_SubnetMask[2]->setText("0");
             // setText() works on a disabled edit too, so this checks that a WIZNET MAC is
             // written, not who is allowed to type it.
             f.edt_PhyAddress[5]->setText("27");
         },
         TfrmEthernetSetup::mrYes,
         [](const TVantrelixDock &d, const TDockSettings &) {
             EXPECT_EQ(d.Settings.SubnetMask[2], 0);
             EXPECT_EQ(d.Settings.MACAddress[5], 27);
         }},
        {"declined", [](TVantrelixDock &) {}, [](TfrmEthernetSetup &f) { f.edt_IPAddress[3]->setText("22"); },
         TfrmEthernetSetup::mrNo, [](const TVantrelixDock &d, const TDockSettings &b) { EXPECT_EQ(d.Settings, b); }},
    };
    for (const OkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The message count below is per case, so the boxes of the previous case have to go first.
        dialogs.clear();
        // The second case turns DHCP on in the shared dock. Without this reset the later address
        // cases would start with it still on.
        dock.SetUseDHCP(false);
        c.dock(dock);
        const TDockSettings before = dock.Settings;
        // The answer must be queued before the click, because the question is asked while OK is
        // being handled. The other changing cases queue nothing and end in mrYes, so they rely on
        // the default answer being an acceptance.
        if (std::string(c.name) == "declined")
            dialogs.answer(DialogResult::No);
        Show();
        c.edit(*dialog);
        dialog->cmd_OK->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.result);
        // mrNo has two causes that only the message count separates. With nothing changed no
        // question is asked, giving 0 messages; a declined change was asked about, giving 1. The
        // mrYes cases also expect exactly 1.
        EXPECT_EQ(dialogs.messages().size(), c.result == TfrmEthernetSetup::mrNo && std::string(c.name) != "declined" ? 0u : 1u);
        c.check(dock, before);
    }
}

// A bad byte writes nothing (not even its low byte) and keeps the dialog open.
TEST_F(EthernetDialog, OkRefusesValuesThatAreNoByte)
{
    // The three inputs cover text that is no number, the first value above a byte's range, and an
    // empty edit. The low byte of 256 would be 0.
    for (const char *typed : {"abc", "256", ""}) {
        SCOPED_TRACE(typed);
        dialogs.clear();
        const TDockSettings before = dock.Settings;
        Show();
        // This byte is valid and comes before the bad one. A save that stored bytes as it went
        // would already have changed 168 to 10, which the comparison with before would show.
        dialog->edt_IPAddress[1]->setText("10");
        dialog->edt_IPAddress[2]->setText(typed);
        dialog->cmd_OK->click();
        EXPECT_EQ(dialogs.texts(), QStringList{"One of the values is not numeric or is greater than 255"});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dock.Settings, before);
        // The refused OK left the dialog open. Cancel closes it so that the next input starts with
        // a new Show().
        dialog->cmd_Cancel->click();
    }
}

TEST_F(EthernetDialog, CancelRestoresTheEditsAndLeavesTheDock)
{
    // ST_SHOP unlocks the last MAC bytes and the preset buttons, and changes the window title. It
    // is set before Show() so the form opens in that state.
    vars.Options.SoftwareType = ST_SHOP;
    const TDockSettings before = dock.Settings;
    Show();
    // The shop may type the last three MAC bytes of an older dock.
    EXPECT_TRUE(dialog->edt_PhyAddress[3]->isEnabled());
    EXPECT_FALSE(dialog->edt_PhyAddress[3]->isReadOnly());
    EXPECT_TRUE(dialog->btnStaticA->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Ethernet Setup for WIZNET");
    dialog->edt_PhyAddress[3]->setText("9");
    dialog->edt_PhyAddress[4]->setText("8");
    dialog->chkUseDHCP->setChecked(true);
    dialog->cmd_Cancel->click();
    EXPECT_EQ(dialog->result(), TfrmEthernetSetup::mrAbort);
    EXPECT_EQ(dock.Settings, before);
    // The edits are back at the dock's values as soon as Cancel is done, without showing the
    // dialog again. The second Show() below then confirms the whole MAC.
    EXPECT_EQ(dialog->edt_PhyAddress[3]->text(), "1");
    EXPECT_FALSE(dialog->chkUseDHCP->isChecked());
    Show();
    EXPECT_EQ(Texts(dialog->edt_PhyAddress), QStringList({"0", "20", "7", "1", "2", "26"}));
    // Closing the window gives mrCancel while the Cancel button gives mrAbort, so a caller can
    // tell the two apart.
    dialog->close();
    EXPECT_EQ(dialog->result(), TfrmEthernetSetup::mrCancel);
}

TEST_F(EthernetDialog, DigiDockShowsItsMacInHexAndNeverWritesIt)
{
    vars.Options.SoftwareType = ST_SHOP;
    dock.SetDock_Comm_Mode(TDockMode::DIGI);
    const auto mac = dock.Settings.MACAddress;
    Show();
    // The same bytes in two-digit hexadecimal: 20 is 1*16+4, so "14", and 26 is 1*16+10, so "1A".
    EXPECT_EQ(Texts(dialog->edt_PhyAddress), QStringList({"00", "14", "07", "01", "02", "1A"}));
    EXPECT_TRUE(dialog->cbo_DHCPDelay->isHidden());
    EXPECT_TRUE(dialog->lblDHCPRequestDelay->isHidden());
    // Leaving a hexadecimal MAC edit is not a range error.
    EXPECT_TRUE(dialog->ValidateEthernetAddress(dialog->edt_PhyAddress[5]));
    dialog->btnStaticAClick();
    EXPECT_TRUE(dialogs.saw("This assigns some common default address for testing the Ethernet connection."));
    // The preset replaces the IP address but leaves a DIGI MAC alone, still in hexadecimal.
    EXPECT_EQ(dialog->edt_PhyAddress[5]->text(), "1A");
    dialog->cmd_OK->click();
    EXPECT_EQ(dialog->result(), TfrmEthernetSetup::mrYes);
    // OK saved the preset's address and ended in mrYes, yet the MAC bytes must match the copy
    // taken before the dialog opened.
    EXPECT_EQ(dock.Settings.MACAddress, mac);
    EXPECT_EQ(dock.Settings.IPAddress, (std::array<quint8, 4>{192, 168, 0, 200}));
    EXPECT_FALSE(dock.UseDHCP());
}

TEST_F(EthernetDialog, PresetsFillOnlyTheEdits)
{
    vars.Options.SoftwareType = ST_SHOP;
    const TDockSettings before = dock.Settings;
    Show();
    dialog->btnDynamicDefaults->click();
    // The dynamic preset keeps the first three MAC bytes and zeroes the last three. It also turns
    // DHCP on, which blanks and locks the IP edits.
    EXPECT_EQ(Texts(dialog->edt_PhyAddress), QStringList({"0", "20", "7", "0", "0", "0"}));
    EXPECT_TRUE(dialog->chkUseDHCP->isChecked());
    EXPECT_EQ(dialog->cbo_DHCPDelay->currentText(), "60");
    EXPECT_TRUE(dialog->edt_IPAddress[0]->text().isEmpty());
    EXPECT_FALSE(dialog->edt_IPAddress[0]->isEnabled());
    // Pressed straight after the dynamic preset, so it must also undo it: DHCP goes off and the
    // blanked address is filled again.
    dialog->btnStaticB->click();
    EXPECT_EQ(Texts(dialog->edt_PhyAddress), QStringList({"0", "20", "7", "0", "0", "1"}));
    EXPECT_FALSE(dialog->chkUseDHCP->isChecked());
    EXPECT_EQ(dialog->edt_IPAddress[3]->text(), "201");
    // Two presets have been applied by now and the dock is still unchanged. Only OK writes.
    EXPECT_EQ(dock.Settings, before);
    dialog->cmd_Cancel->click();
}

TEST_F(EthernetDialog, RangeCheckAndPeriodKey)
{
    Show();
    dialog->activateWindow();
    QLineEdit *ip1 = dialog->edt_IPAddress[1];
    ip1->setFocus();
    // The text is set by program, so the check is called directly below and does not depend on the
    // focus leaving the edit.
    ip1->setText("300");
    EXPECT_FALSE(dialog->ValidateEthernetAddress(ip1));
    EXPECT_EQ(dialogs.texts(), QStringList{"The address is invalid!  The valid range is 0 to 255"});
    // A refused value keeps the focus in its edit, so the user can correct it on the spot.
    EXPECT_EQ(dialog->focusWidget(), ip1);
    ip1->setText("30");
    EXPECT_TRUE(dialog->ValidateEthernetAddress(ip1));

    // "." in the first three bytes of an address moves on as Tab would; the last byte keeps it.
    ip1->setFocus();
    QKeyEvent period(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
    // sendEvent() delivers the key before it returns, so the focus and the text can be checked at
    // once.
    QApplication::sendEvent(ip1, &period);
    EXPECT_EQ(dialog->focusWidget(), dialog->edt_IPAddress[2]);
    EXPECT_EQ(ip1->text(), "30");

    // A later activation (a message box closing) does not refill the edits.
    dialog->edt_IPAddress[0]->setText("10");
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dialog.get(), &activate);
    EXPECT_EQ(dialog->edt_IPAddress[0]->text(), "10");
    dialog->cmd_Cancel->click();
}

TEST_F(EthernetDialog, NoDockIsReported)
{
    // Replaces the pointer from SetUp() before the dialog is shown, so the report comes from
    // filling the form.
    dialog->EditDock = nullptr;
    Show();
    EXPECT_EQ(dialogs.texts(), QStringList{"Could not read Ethernet Address Setup"});
    dialog->cmd_OK->click();
    // Without a dock there is nothing to save, and OK ends with the same result as an unchanged
    // form.
    EXPECT_EQ(dialog->result(), TfrmEthernetSetup::mrNo);
}

// ---- E-mail ----

class EmailDialog : public ::testing::Test {
protected:
    // EditDock is left alone here. A test that wants the settings displayed assigns it, and the
    // others see the dialog without a dock.
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        dialog = std::make_unique<TfrmEmailSetup>();
    }
    void TearDown() override
    {
        dialog.reset();
        GlobalVars = nullptr;
    }
    TGlobalVars vars;
    ScriptedDialogs dialogs;
    TVantrelixDock dock;
    std::unique_ptr<TfrmEmailSetup> dialog;
};

TEST_F(EmailDialog, ShowsTheDocksEmailSettings)
{
    struct Case {
        const char *name;
        bool usb;
        bool enabled;
    } cases[] = {{"network dock", false, true}, {"USB dock", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TUSBDevice usb;
        // The dock keeps a pointer to a local of this loop pass, so it is cleared again at the end
        // of the pass, before usb is destroyed.
        dock.SetUSBDevice(c.usb ? &usb : nullptr);
        dock.SetEnable_Emailing(c.enabled);
        dock.Settings.SmtpServerIP = {10, 0, 0, 5};
        dialog->EditDock = &dock;
        dialog->show();
        // Read directly after show() without waiting, so the labels must be filled while the
        // dialog is being shown.
        EXPECT_EQ(dialog->lblSMTPAddressValue->text(), "10.0.0.5");
        EXPECT_EQ(dialog->cmd_TestEmail->isEnabled(), !c.usb);
        EXPECT_EQ(dialog->lblEmailStatusValue->text(), c.enabled ? "Enabled" : "Disabled");
        // The same dialog serves both passes. The second must therefore turn the green "Enabled"
        // of the first into a red "Disabled".
        EXPECT_EQ(dialog->lblEmailStatusValue->palette().color(QPalette::WindowText),
                  c.enabled ? DisplayColour::Green : DisplayColour::Red);
        EXPECT_TRUE(dialog->lblEmailInfo->text().endsWith("The dock must be connected by ethernet to send email."));
        EXPECT_EQ(dialog->lblEmailAddressValue->text(), "None");
        dialog->cmd_OK->click();
        EXPECT_FALSE(dialog->isVisible());
        dock.SetUSBDevice(nullptr);
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(EmailDialog, WithoutADockOnlyReports)
{
    dialog->show();
    EXPECT_EQ(dialogs.texts(), QStringList{"Could not read Email Setup"});
    EXPECT_EQ(dialog->lblSMTPAddressValue->text(), "None");
    EXPECT_EQ(dialog->lblEmailStatusValue->text(), "Disabled");
}

TEST_F(EmailDialog, DeliveryReportsAndTheRetryTimer)
{
    // The delivery handler is called directly with no sender, so neither a dock nor a mail server
    // takes part.
    dialog->VantrelixDock1EmailDelivered(nullptr, false);
    EXPECT_TRUE(dialog->lblTestEmail->text().startsWith("Email FAILED at "));
    EXPECT_TRUE(dialog->lblTestEmail->text().endsWith("  (Retrying)"));
    EXPECT_EQ(dialog->lblTestEmail->palette().color(QPalette::WindowText), DisplayColour::Red);
    EXPECT_TRUE(dialog->tmr_EmailTesting->isActive());
    // Qt timers count in milliseconds, so a failed mail is retried after 10 seconds. The test
    // button stays locked meanwhile.
    EXPECT_EQ(dialog->tmr_EmailTesting->interval(), 10000);
    EXPECT_FALSE(dialog->cmd_TestEmail->isEnabled());

    // Calls the timer's handler directly to save the ten-second wait. The handler must stop the
    // timer itself, or it would fire again during the resend.
    dialog->tmr_EmailTestingTimer();
    EXPECT_FALSE(dialog->tmr_EmailTesting->isActive());
    EXPECT_TRUE(dialog->lblTestEmail->text().startsWith("Resending Test Email, Please Wait ("));
    EXPECT_TRUE(dialog->lblTestEmail->text().endsWith(")....."));

    dialog->VantrelixDock1EmailDelivered(nullptr, true);
    EXPECT_TRUE(dialog->lblTestEmail->text().startsWith("Sent at "));
    EXPECT_EQ(dialog->lblTestEmail->palette().color(QPalette::WindowText), DisplayColour::Green);
    // A success leaves no retry pending and unlocks the button again.
    EXPECT_FALSE(dialog->tmr_EmailTesting->isActive());
    EXPECT_TRUE(dialog->cmd_TestEmail->isEnabled());

    dialog->cmd_TestEmail->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Not Yet Implemented"});
}

} // namespace

namespace {

// With VANTRELIX_SCREENSHOT set to a file name the picture is saved there (docs/ethernet-setup.png
// and docs/email-setup.png are made this way under Xvfb).
void SaveShot(QWidget &w)
{
    // grab() renders the widget into a pixmap, so other windows on the screen do not get into the
    // picture.
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    // The variable is empty when unset, and the test then only checks that the dialog can be
    // drawn. Both screenshot tests save to the same name, so run one at a time to keep its
    // picture.
    const QByteArray target = qgetenv("VANTRELIX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

TEST_F(EthernetDialog, Screenshot)
{
    Show();
    SaveShot(*dialog);
    dialog->cmd_Cancel->click();
}

TEST_F(EmailDialog, Screenshot)
{
    dock.SetEnable_Emailing(true);
    dock.Settings.SmtpServerIP = {10, 0, 0, 5};
    dialog->EditDock = &dock;
    dialog->show();
    // Puts a "Sent at" line into the picture without sending a mail.
    dialog->VantrelixDock1EmailDelivered(nullptr, true);
    SaveShot(*dialog);
}

} // namespace
