// The options dialog as the main window makes it: what an opening shows, what OK stores, saves and
// tells the live pages, what Cancel leaves, and the test e-mail against a real SMTP server.
#include "Dialogs.h"
#include "Global.h"
#include "Main.h"
#include "SmtpTestServer.h"
#include "TestSupport.h"
#include "VXDock.h"
#include "frmGlobal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Key under which the tests read back what OK has saved; it lies in the fixture's own registry
// file, so an empty result means the test itself has stored nothing there.
const QString kProgram = QStringLiteral("Software\\Velmarquis\\Vantrelix");
const QString kShared = QStringLiteral("Software\\Velmarquis\\VX");

// Only the text comes back. A comparison with QString() therefore holds for a null and for an
// empty text alike, because Qt treats the two as equal.
QString Read(const QString &key, const QString &name)
{
    QString value;
    ReadRegistryString(key, name, value);
    return value;
}

// Gives each test a temporary program folder, its own registry file and a new main window, whose
// options dialog is the one under test. The globals set in SetUp outlive the fixture, so TearDown
// has to put them back.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.filePath("program/Sounds"));
        // Opening for writing is enough to create each file empty. notes.txt is there to show that
        // the sound list takes up WAV files only.
        for (const char *name : {"alarm.wav", "beep.wav", "notes.txt"})
            QFile(folder.filePath(QStringLiteral("program/Sounds/") + name)).open(QIODevice::WriteOnly);
        QDir().mkpath(folder.filePath("data"));
        QDir().mkpath(folder.filePath("usb"));
        // The lambda reads the member on each call, so a test can still empty the printer list
        // after SetUp. It holds this, which is why TearDown replaces it.
        SetInstalledPrintersSource([this] { return printers; });
        main = std::make_unique<TfrmMain>();
        main->ProgramFolder = folder.filePath("program");
        SoundsFolder = main->ProgramFolder + "/Sounds/";
        GlobalVars = new TGlobalVars(main.get());
        // At 28 the dialog offers the database choice for downloads; the test for the old schema
        // lowers it to 26 before opening.
        DatabaseVersion = 28;
        DatabaseAvailable = false;
        main->LoadRegistryDefaults();
        // Assigned after LoadRegistryDefaults, so the test's folder stands whatever that call puts
        // into the options.
        options().SolvaneDataLocation = folder.filePath("data");
        dlg = main->frmOptions1;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use dlg
        // without a check of their own.
        ASSERT_NE(dlg, nullptr);
    }

    void TearDown() override
    {
        // VXDockFrames holds the same pointers as pages, so it is cleared right after the deletes
        // and no freed page stays reachable through the global.
        for (TfraDockInfo *page : pages)
            delete page;
        VXDockFrames.clear();
        pLiveDockTotal = pListenDockTotal = 0;
        main.reset();
        SetInstalledPrintersSource({});
        DatabaseVersion = 0;
    }

    TGlobalOptions &options() { return GlobalVars->Options; }

    // Opened as the allowed Options command opens it.
    void Open()
    {
        main->OnOptionsAllowed();
        // The assertion leaves only Open, not the calling test, so after a time-out the test goes
        // on with a hidden dialog and reports further failures.
        ASSERT_TRUE(waitUntil([&] { return dlg->isVisible(); }, 10000));
    }

    QStringList SoundItems() const
    {
        QStringList items;
        for (int i = 0; i < dlg->cbo_SoundList->count(); ++i)
            items << dlg->cbo_SoundList->itemText(i);
        // Sorted so that the comparison does not depend on the order in which the list was filled.
        // Repeated names are kept, so a list filled twice would show up.
        items.sort();
        return items;
    }

    // Must stay ahead of the two ScopedEnv members: members are built in the order of declaration,
    // and both take their paths from this folder.
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScopedEnv usbRoot{"VANTRELIX_USB_ROOT", folder.filePath("usb").toLocal8Bit()};
    QStringList printers{"PDF"};
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> main;
    // Belongs to the main window, so it is dangling once TearDown has reset main.
    TfrmOptions1 *dlg = nullptr;
    std::vector<TfraDockInfo *> pages;
};

TEST_F(Options, EachOpeningListsTheSoundFilesOnceAndForgetsAMissingSound)
{
    // The name matches no file in the Sounds folder. Opening the dialog is enough to clear the
    // option; OK is never clicked here.
    options().FaultSoundFile = QStringLiteral("gone.wav");
    Open();
    dlg->cmdCancel->click();
    // The second opening shows that the list is rebuilt, not added to: two WAV files must still
    // give two entries.
    Open();
    EXPECT_EQ(SoundItems(), QStringList({"alarm.wav", "beep.wav"}));
    EXPECT_EQ(options().FaultSoundFile, QString());
    EXPECT_EQ(dlg->cbo_SoundList->toolTip(), "Sound Files Folder: " + SoundsFolder);
    EXPECT_EQ(dlg->pge_Options->currentIndex(), 0);
    EXPECT_EQ(dlg->pge_Options->tabText(1), "Solvane");

    // Set while the dialog is still open. The Cancel that follows must not write the dialog's own
    // choice over it, or the next opening could not show beep.wav.
    options().FaultSoundFile = QStringLiteral("beep.wav");
    dlg->cmdCancel->click();
    Open();
    EXPECT_EQ(dlg->cbo_SoundList->currentText(), "beep.wav");
}

// No sound set, or one that is gone: the list chooses none, and OK does not store the first file.
TEST_F(Options, WithoutAFaultSoundNothingIsChosenAndOkStoresNone)
{
    for (const char *stored : {"", "gone.wav"}) {
        SCOPED_TRACE(stored);
        options().FaultSoundFile = QString::fromLatin1(stored);
        Open();
        // A QComboBox that is not editable selects its first entry by itself when an empty list is
        // filled. Index -1 shows that this choice was taken back, without which OK would store a
        // file nobody picked.
        EXPECT_EQ(dlg->cbo_SoundList->currentIndex(), -1);
        EXPECT_EQ(dlg->cbo_SoundList->currentText(), QString());
        EXPECT_EQ(dlg->ChosenSound, QString());
        dlg->cmbOK->click();
        EXPECT_EQ(options().FaultSoundFile, QString());
        EXPECT_EQ(Read(kProgram, "FaultSoundFile"), QString());
    }
}

TEST_F(Options, CalibrationSwitchesExcludeEachOther)
{
    Open();
    dlg->chk_SkipCal->setChecked(true);
    // From here the ticks move from Skip to Calibrate Now and back with the next click, so the
    // exclusion is tested in both directions.
    dlg->chk_CalibrateNow->click();
    EXPECT_TRUE(dlg->chk_CalibrateNow->isChecked());
    EXPECT_FALSE(dlg->chk_SkipCal->isChecked());
    dlg->chk_SkipCal->click();
    EXPECT_TRUE(dlg->chk_SkipCal->isChecked());
    EXPECT_FALSE(dlg->chk_CalibrateNow->isChecked());

    // Both stored as "True": loading the boxes leaves only one ticked.
    dlg->cmdCancel->click();
    options().SkipCal = options().CalNow = QStringLiteral("True");
    Open();
    // Inequality of two booleans means exactly one is ticked; which of them wins is left open.
    EXPECT_NE(dlg->chk_SkipCal->isChecked(), dlg->chk_CalibrateNow->isChecked());
}

// A stored time-out the list cannot show selects nothing and stays as it was; a page never gets 0.
struct TimeoutCase {
    // The stored numbers go into the options before the opening, the shown texts are expected in
    // the lists, and the saved numbers are expected after OK. An empty shown text means that
    // nothing is selected.
    int dockStored, instrStored;
    const char *dockShown, *instrShown;
    int dockSaved, instrSaved;
};

// Options already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OptionTimeouts : public Options, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(OptionTimeouts, ShownAndKeptByOK)
{
    const TimeoutCase &c = GetParam();
    options().DockTimeout = c.dockStored;
    options().SolvaneCommandTimeout = c.instrStored;
    Open();
    EXPECT_EQ(dlg->cboVantrelixDockTimeout->currentText(), c.dockShown);
    EXPECT_EQ(dlg->cboSVCmdTimeout->currentText(), c.instrShown);
    dlg->cmbOK->click();
    // The text of a list with no selection is empty, and QString::toInt turns that into 0. These
    // checks catch an OK that would write such a 0 over a stored 11, 3 or 35.
    EXPECT_EQ(options().DockTimeout, c.dockSaved);
    EXPECT_EQ(options().SolvaneCommandTimeout, c.instrSaved);
    EXPECT_EQ(Read(kProgram, "DockTimeout"), QString::number(c.dockSaved));
}

// In the second case the instrument time-out 12 is shown as 10, and OK then saves 10. In the third
// and fourth, the dock's 11 and the instrument's 3 and 35 show an empty text and come through OK
// unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, OptionTimeouts,
                         ::testing::Values(TimeoutCase{3, 15, "3", "15", 3, 15}, TimeoutCase{10, 12, "10", "10", 10, 10},
                                           TimeoutCase{11, 3, "", "", 11, 3}, TimeoutCase{1, 35, "1", "", 1, 35}));

TEST_F(Options, OldSchemaHidesTheDatabaseChoiceAndStoresTheFolder)
{
    DatabaseVersion = 26;
    // Contradicts the old schema on purpose: the dialog must fall back to the folder choice, and
    // OK must turn the stored value into "False".
    options().DLToVXDb = QStringLiteral("True");
    Open();
    // isVisibleTo asks whether the button would show if its page did, so the answer does not
    // depend on which page is in front.
    EXPECT_FALSE(dlg->rdKDIISupport->isVisibleTo(dlg->tsOptSessionDownloading));
    EXPECT_TRUE(dlg->rdKDISupport->isChecked());
    EXPECT_TRUE(dlg->gbKandrelI->isEnabled());
    dlg->edt_SesDLDir->setText(folder.filePath("data"));
    dlg->cmbOK->click();
    EXPECT_EQ(options().DLToVXDb, "False");
    EXPECT_EQ(options().SolvaneDataLocation, folder.filePath("data"));
}

TEST_F(Options, DatabaseChoiceDisablesTheFolderAndKeepsIt)
{
    options().DLToVXDb = QStringLiteral("True");
    Open();
    EXPECT_TRUE(dlg->rdKDIISupport->isVisibleTo(dlg->tsOptSessionDownloading));
    EXPECT_TRUE(dlg->rdKDIISupport->isChecked());
    EXPECT_FALSE(dlg->gbKandrelI->isEnabled());
    EXPECT_FALSE(dlg->CB_Browse->isEnabled());
    // Goes to the folder choice and back, so the controls are seen to follow each click. OK then
    // has to store the last choice and leave the folder path alone, although its group is
    // disabled.
    dlg->rdKDISupport->click();
    EXPECT_TRUE(dlg->CB_Browse->isEnabled());
    dlg->rdKDIISupport->click();
    dlg->cmbOK->click();
    EXPECT_EQ(options().DLToVXDb, "True");
    EXPECT_EQ(options().SolvaneDataLocation, folder.filePath("data"));
}

TEST_F(Options, CancelAfterAMissingFolderKeepsTheProgramsDataFolder)
{
    options().SolvaneDataLocation = folder.filePath("no-such-folder");
    options().CalGasLotNum = QStringLiteral("LOT-1");
    Open();
    dlg->edt_CalGasLotNum->setText(QStringLiteral("LOT-2"));
    dlg->cmdCancel->click();
    // The missing folder is replaced for good: Cancel drops the edited lot number but does not
    // bring the old path back.
    EXPECT_EQ(options().SolvaneDataLocation, QDir(folder.filePath("program")).filePath("SolvaneData"));
    EXPECT_EQ(options().CalGasLotNum, "LOT-1");
    EXPECT_EQ(Read(kProgram, "CalGasLotNum"), QString()) << "Cancel saves nothing";
}

TEST_F(Options, NoPrinterTurnsBothCertificatesOff)
{
    // Takes effect without a new source, since the one from SetUp looks at this list each time it
    // is asked.
    printers.clear();
    Open();
    dlg->pge_Options->setCurrentWidget(dlg->tsOptCertificates);
    dlg->chkPrintCalCertificates->click();
    dlg->chkPrintBumpCertificates->click();
    dlg->cmbOK->click();
    EXPECT_TRUE(dialogs.saw("There is no defined default printer.  All print options will be disabled until a "
                            "default printer is installed."));
    // Whatever the two clicks did to the boxes, OK must leave both options "False", in memory and
    // in the registry.
    EXPECT_EQ(options().PrintCalCerticate, "False");
    EXPECT_EQ(options().PrintBumpCerticate, "False");
    EXPECT_EQ(Read(kProgram, "PrintCalCerticate"), "False");
    EXPECT_EQ(Read(kProgram, "PrintBumpCerticate"), "False");
}

TEST_F(Options, UpgradeNeedsAnInstrumentImage)
{
    options().LatestFlashFound = false;
    Open();
    dlg->chk_UpgradeSolvane->click();
    EXPECT_TRUE(dialogs.saw("Flash File for Solvane was not found, flashing can't be enabled!"));
    EXPECT_FALSE(dlg->chk_UpgradeSolvane->isChecked());
    // Changed while the dialog is open: the next click is accepted, so the flag is looked up at
    // the click and not remembered from the opening.
    options().LatestFlashFound = true;
    dlg->chk_UpgradeSolvane->click();
    EXPECT_TRUE(dlg->chk_UpgradeSolvane->isChecked());
}

TEST_F(Options, PlayWithoutAChosenSoundSaysSo)
{
    Open();
    dlg->ChosenSound.clear();
    // Enabled by hand, because click() does nothing on a disabled button and the message would
    // never come.
    dlg->cb_PlayWAV->setEnabled(true);
    dlg->cb_PlayWAV->click();
    EXPECT_TRUE(dialogs.saw("No WAV file selected!"));
    dlg->cbo_SoundList->setCurrentIndex(1);
    EXPECT_TRUE(dlg->cb_PlayWAV->isEnabled());
    EXPECT_EQ(dlg->ChosenSound, dlg->cbo_SoundList->itemText(1));
}

// OK copies the controls, tells the live pages (not the listening one) about calibration, and saves.
TEST_F(Options, OkStoresSavesAndTellsTheLivePages)
{
    // The start-up step binds the dialog to the pages; no dock is defined here.
    main->tmrFormUploadTimer();
    // Each page goes into both vectors: VXDockFrames is what the program sees, pages is what
    // TearDown deletes.
    for (int i = 0; i < 3; ++i) {
        pages.push_back(new TfraDockInfo);
        VXDockFrames.push_back(pages.back());
    }
    // With these totals the first two frames are live and the third is listening, so the
    // calibration text may reach pages 0 and 1 but not page 2.
    pLiveDockTotal = 2;
    pListenDockTotal = 1;
    const QString listeningText = pages[2]->lbl_Info->text();

    Open();
    // On a list that cannot be edited, setCurrentText selects an entry with this text and changes
    // nothing if there is none, so the values here must be ones the lists offer.
    dlg->cboVantrelixDockTimeout->setCurrentText("7");
    dlg->cboSVCmdTimeout->setCurrentText("25");
    dlg->cboCalDueReminder->setCurrentText("90");
    dlg->edt_CalGasLotNum->setText(QStringLiteral("  LOT 42 "));
    dlg->edt_CalGasPONum->clear();
    dlg->chk_SkipCal->setChecked(true);
    dlg->chk_PlayInstrFaultTone->setChecked(true);
    dlg->cbo_SoundList->setCurrentText("alarm.wav");
    dlg->chkShowGasReadings->setChecked(true);
    dlg->chkPrintBumpCertificates->setChecked(true);
    dlg->cmbOK->click();

    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(pages[0]->lbl_Info->text(), "Instruments Will NOT Calibrate");
    EXPECT_EQ(pages[1]->lbl_Info->text(), "Instruments Will NOT Calibrate");
    EXPECT_EQ(pages[2]->lbl_Info->text(), listeningText);
    const std::pair<const char *, QString> stored[] = {
        {"DockTimeout", "7"},          {"SolvaneCommandTimeout", "25"}, {"CalDueReminderInterval", "90"},
        {"SkipCal", "True"},           {"CalNow", "False"},             {"PlaySoundOnFault", "True"},
        {"FaultSoundFile", "alarm.wav"}, {"DisplayGasReadings", "True"}, {"PrintBumpCerticate", "True"},
        {"PrintCalCerticate", "False"}};
    for (const auto &[name, value] : stored)
        EXPECT_EQ(Read(kProgram, name), value) << name;
    // An emptied purchase order field is stored as a single space, not as an empty text.
    EXPECT_EQ(options().CalGasPONum, " ");
    // Trimmed before comparing, so the test does not settle whether the typed outer spaces are
    // stored.
    EXPECT_EQ(options().CalGasLotNum.trimmed(), "LOT 42");

    // Calibrate Now reaches the pages too.
    Open();
    // Skip is still ticked from the first round. Ticking this box must clear it, which the "False"
    // read back for SkipCal confirms.
    dlg->chk_CalibrateNow->setChecked(true);
    dlg->cmbOK->click();
    EXPECT_EQ(pages[0]->lbl_Info->text(), "Instruments Will Always Calibrate");
    EXPECT_EQ(Read(kProgram, "SkipCal"), "False");
}

TEST_F(Options, EmailTabShowsTheDatabaseSettings)
{
    options().EmailEnabled = false;
    options().SmtpAddress = {10, 0, 0, 5};
    options().EmailRecipient = QStringLiteral("bay@example.org");
    options().EmailAddedText = QStringLiteral("Plant 2");
    Open();
    EXPECT_EQ(dlg->lblEmailStatusValue->text(), "Disabled");
    EXPECT_FALSE(dlg->btnTestEmail->isEnabled());
    EXPECT_EQ(dlg->lblSMTPAddressValue->text(), "10.0.0.5");
    EXPECT_EQ(dlg->lblEmailAddressValue->text(), "bay@example.org");
    EXPECT_EQ(dlg->lblEmailAddTextValue->text(), "Plant 2");
    // The handler is called directly because the button is disabled and would swallow a click; the
    // handler has to refuse on its own as well.
    dlg->btnTestEmailClick();
    EXPECT_TRUE(dialogs.saw("You must first enable email in quellstore."));

    dlg->cmdCancel->click();
    // The tab takes the setting at an opening, so the dialog is closed before the change and
    // opened again after it.
    options().EmailEnabled = true;
    Open();
    EXPECT_EQ(dlg->lblEmailStatusValue->text(), "Enabled");
    EXPECT_TRUE(dlg->btnTestEmail->isEnabled());
}

// The test e-mail goes to port 25 of the configured address, as the alarm mails do.
struct MailCase {
    const char *addedText;
    bool serverUp;
    const char *subject; // nullptr: nothing arrives
    const char *message;
};

class TestEmail : public Options, public ::testing::WithParamInterface<MailCase> {};

TEST_P(TestEmail, SendsToPort25OfTheConfiguredAddress)
{
    // Ports below 1024 are normally reserved for root. The check comes first, so the case without
    // a server is skipped too.
    if (geteuid() != 0)
        GTEST_SKIP() << "port 25 needs root";
    const MailCase &c = GetParam();
    // Declared outside the block so that the server lives until the mail has been sent and its
    // entries have been read.
    std::unique_ptr<SmtpTestServer> server;
    if (c.serverUp) {
        // Uses a loopback address of its own, so a mail server on the usual one does not get in
        // the way. With serverUp false nothing is started there and the sending has to fail.
        server = std::make_unique<SmtpTestServer>("127.0.41.25", QString(), QString(), "", false, 25);
        ASSERT_TRUE(server->ready);
    }
    options().EmailEnabled = true;
    options().SmtpAddress = {127, 0, 41, 25};
    options().EmailRecipient = QStringLiteral("bay4@example.org");
    options().EmailAddedText = QString::fromLatin1(c.addedText);
    Open();
    dlg->pge_Options->setCurrentWidget(dlg->tsEmail);
    dlg->btnTestEmail->click();
    EXPECT_TRUE(dialogs.saw(c.message)) << dialogs.texts().join('\n').toStdString();
    if (!server)
        return;
    const auto messages = server->entries(QStringLiteral("message"));
    // Must be fatal: the next line takes element 0.
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject &m = messages[0];
    // The configured recipient also serves as the sender.
    EXPECT_EQ(m.value("mail_from").toString(), "bay4@example.org");
    EXPECT_EQ(m.value("rcpt_tos").toVariant().toStringList(), QStringList{"bay4@example.org"});
    const QString data = m.value("data").toString();
    // Either line ending is accepted. Including it in the search makes the subject exact at its
    // end: "Test Email" followed by more text would not match.
    EXPECT_TRUE(data.contains(QStringLiteral("Subject: ") + c.subject + "\r\n") ||
                data.contains(QStringLiteral("Subject: ") + c.subject + "\n"))
        << data.toStdString();
    EXPECT_TRUE(data.contains("Line1") && data.contains("Line2") && data.contains("Line3")) << data.toStdString();
}

// The added text is joined to the subject with " - "; when it is empty the separator goes as well,
// leaving plain "Test Email".
INSTANTIATE_TEST_SUITE_P(Cases, TestEmail,
                         ::testing::Values(MailCase{"X", true, "Test Email - X", "Test Email Sent "},
                                           MailCase{"", true, "Test Email", "Test Email Sent "},
                                           MailCase{"X", false, nullptr, "Error Sending Email"}));

} // namespace
