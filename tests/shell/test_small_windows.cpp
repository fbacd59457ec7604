// The splash, the About box with its run-mode menu, and the QC template dialog, also as the
// start-up timer uses it.
#include "AboutVantrelix.h"
#include "Dialogs.h"
#include "DockImageFiles.h"
#include "DockSimulator.h"
#include "Global.h"
#include "Main.h"
#include "TempSel.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "frmStartUp.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Lets the small windows run without a main window: the global pointer leads to a plain member for
// the length of a test, and the message boxes are answered and recorded by dialogs. TearDown
// clears the pointer because the member dies with the fixture.
class SmallWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalVars = &vars;
        vars.Options.FormatSettings = QLocale::c();
    }
    void TearDown() override { GlobalVars = nullptr; }

    TGlobalVars vars;
    ScriptedDialogs dialogs;
};

TEST_F(SmallWindows, SplashFixesTheVersionTextsWithTheLocaleSeparator)
{
    for (const auto &[locale, shortText, fullText] :
         {std::tuple{QLocale::c(), "8.21", "8.21.1.2431"}, std::tuple{QLocale(QLocale::German), "8,21", "8,21,1,2431"}}) {
        // Has to be set before the splash is made, since the version texts are checked as its
        // constructor leaves them. The German separator replaces each dot, so 8.21.1.2431 becomes
        // 8,21,1,2431.
        vars.Options.FormatSettings = locale;
        TfrmStartUp1 splash;
        EXPECT_EQ(ProgramVersionShort, shortText);
        EXPECT_EQ(ProgramVersionFull, fullText);
        EXPECT_EQ(splash.lblStartUp->text(), QStringLiteral("Solvane Vantrelix %1 Loading, Please Wait.....").arg(shortText));
        EXPECT_EQ(splash.size(), QSize(372, 332));
    }
}

TEST_F(SmallWindows, AboutBoxFollowsTheRunMode)
{
    // Set before the box is made, which takes its product name and the ticked menu item from it.
    vars.Options.SoftwareType = ST_FLASH_AND_CAL_ONLY;
    TAboutBox about;
    about.show();
    EXPECT_EQ(about.lblProductName->text(), "Solvane Vantrelix (FLASH and CAL Only)");
    EXPECT_TRUE(about.mnu_FlashCalInstr1->isChecked());
    EXPECT_FALSE(about.mnuNormal1->isChecked());
    EXPECT_FALSE(about.mnuDL_FlashInstr1->isChecked());
    EXPECT_FALSE(about.mnuInstrumentSerialNumberUpdate1->isChecked());
    // The full version 8.21.1.2431 is split over two labels: the first three parts here, the
    // fourth as the build.
    EXPECT_EQ(about.lblVersion->text(), "8.21.1");
    EXPECT_EQ(about.lblBuild->text(), "Build(2431)");
    EXPECT_EQ(about.windowTitle(), "About Solvane Vantrelix");
    const QStringList sys = about.memSysInfo->toPlainText().split('\n');
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(sys.size(), 5);
    // Each name is padded to a width of its own and followed by a space, so "OS" takes 28
    // characters and its value starts after the 29th. The values depend on the machine and are not
    // compared.
    EXPECT_TRUE(sys[0].startsWith(QString("OS").leftJustified(28) + " "));
    EXPECT_TRUE(sys[1].startsWith(QString("OS Version").leftJustified(23) + " "));
    EXPECT_TRUE(sys[3].startsWith(QString("Computer Name").leftJustified(18) + " "));
    EXPECT_TRUE(sys[4].startsWith(QString("User Name").leftJustified(22) + " "));
}

TEST_F(SmallWindows, RunModeMenu)
{
    TAboutBox about;
    about.show();
    ASSERT_TRUE(about.mnuNormal1->isChecked());

    // No: nothing changes.
    dialogs.answer(DialogResult::No);
    about.mnuInstrumentSerialNumberUpdate1->trigger();
    EXPECT_EQ(vars.Options.SoftwareType, ST_NORMAL);
    EXPECT_TRUE(about.mnuNormal1->isChecked());
    EXPECT_FALSE(about.mnuInstrumentSerialNumberUpdate1->isChecked());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0], "Are you sure enable the special mode to prompt for serial number of the instrument "
                                  "every time?\r\n\r\nNote: Restart the software to fully enable the special mode.  "
                                  "Remember to return the Normal mode when finished");

    // Yes: the mode at once, instrument flashing off for the flash modes, only that item ticked.
    vars.Options.FlashSolvane = "True";
    dialogs.answer(DialogResult::Yes);
    about.mnuDL_FlashInstr1->trigger();
    EXPECT_EQ(vars.Options.SoftwareType, ST_DL_AND_FLASH_ONLY);
    EXPECT_EQ(vars.Options.FlashSolvane, "False");
    EXPECT_TRUE(about.mnuDL_FlashInstr1->isChecked());
    EXPECT_FALSE(about.mnuNormal1->isChecked());

    // The counterpart: the serial number mode is no flash mode and must leave this "True".
    vars.Options.FlashSolvane = "True";
    dialogs.answer(DialogResult::Yes);
    about.mnuInstrumentSerialNumberUpdate1->trigger();
    EXPECT_EQ(vars.Options.SoftwareType, ST_SERIAL_NUMBER_UPDATE);
    EXPECT_EQ(vars.Options.FlashSolvane, "True");

    // Drops the earlier questions, so the comparison below sees only what the return to normal
    // mode says. That return asks nothing, so no answer is queued.
    dialogs.clear();
    about.mnuNormal1->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{"Normal Mode Enabled"});
    EXPECT_EQ(vars.Options.SoftwareType, ST_NORMAL);
    EXPECT_TRUE(about.mnuNormal1->isChecked());
    EXPECT_FALSE(about.mnuInstrumentSerialNumberUpdate1->isChecked());
}

TEST_F(SmallWindows, AboutBoxListsTheInstrumentImagesFound)
{
    // Ten places in the order of the labels, A first. A space gives "Not Found", while the paths
    // at 2 and 9 must appear under C and NG D.
    vars.Options.FlashFileNames.fill(" ");
    vars.Options.FlashFileNames[2] = "/images/c-2.5.bin";
    vars.Options.FlashFileNames[9] = "/images/ngd-9.30.bin";
    TAboutBox about;
    about.show();
    const char *expected[10] = {"A:  Not Found",        "B:  Not Found",       "C:  /images/c-2.5.bin",
                                "U:  Not Found",        "V:  Not Found",       "P:  Not Found",
                                "NG A:  Not Found",     "NG B:  Not Found",    "NG S:  Not Found",
                                "NG D (Mrk):  /images/ngd-9.30.bin"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(about.FlashLabels[size_t(i)]->text(), QString::fromLatin1(expected[i])) << i;
    EXPECT_EQ(about.lblFlashC->toolTip(), "C:  /images/c-2.5.bin");
}

// ---- the QC template dialog ----

class TemplateDialog : public SmallWindows {
protected:
    // Connects the dialog to a test database with known templates. GTEST_SKIP and the fatal checks
    // leave only this function, so a derived SetUp has to look at IsSkipped() before it goes on.
    void SetUp() override
    {
        SmallWindows::SetUp();
        if (!TestDatabase::configured())
            GTEST_SKIP() << TestDatabase::skipReason().toStdString();
        db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        // Cleared first so that no setting left by an earlier test mixes with this connection.
        DBSettings.Clear();
        DBSettings.ServerName = db->server().host;
        DBSettings.ServerPort = QString::number(db->server().port);
        DBSettings.UserName = db->server().user;
        DBSettings.DatabaseName = db->name(TestDatabase::Main);
        ASSERT_TRUE(db->exec(TestDatabase::Main, "DELETE FROM templates"));
        // The ids are out of step with the order of the names, so sorting by the wrong column
        // would show. "Unused" has neither flag set and must not be listed.
        for (const auto &[id, name, sm, sv] : {std::tuple{7, "Weekly", true, false}, std::tuple{3, "Annual", false, true},
                                               std::tuple{9, "Unused", false, false}, std::tuple{5, "CANCEL", true, true}})
            ASSERT_TRUE(db->exec(TestDatabase::Main,
                                 "INSERT INTO templates (templateid, templatename, apply_sm, apply_sv) VALUES (?, ?, ?, ?)",
                                 {id, name, sm, sv}));
    }
    void TearDown() override
    {
        DBSettings.Clear();
        SmallWindows::TearDown();
    }

    // Shows the dialog modally; Choose runs once it is up.
    void Run(TfrmTempSel &dialog, const std::function<void()> &Choose)
    {
        // Queued before exec(), which blocks: the timer fires once the dialog's own event loop
        // runs. Capturing by reference works because exec() returns only after Choose has closed
        // the dialog, so Choose must always close it.
        QTimer::singleShot(0, &dialog, [&] {
            waitUntil([&] { return dialog.isVisible(); });
            Choose();
        });
        dialog.exec();
    }

    QStringList Names(const TfrmTempSel &dialog) const
    {
        QStringList names;
        for (int r = 0; r < dialog.dbgTemplates->rowCount(); ++r)
            names << dialog.dbgTemplates->item(r, 1)->text();
        return names;
    }

    std::unique_ptr<TestDatabase> db;
};

TEST_F(TemplateDialog, ChoosingATemplateAndTheSerialPrompt)
{
    TfrmTempSel dialog;
    // Left-over values on purpose: opening the dialog must reset both before anything is chosen.
    vars.Options.TemplateId = 99;
    vars.Options.SerialNumberUpdateMode = true;
    Run(dialog, [&] {
        // Sorted by name. Row 2, selected below, is therefore Weekly, whose id 7 must end up in
        // the options.
        EXPECT_EQ(Names(dialog), QStringList({"Annual", "CANCEL", "Weekly"}));
        EXPECT_EQ(vars.Options.TemplateId, 0);
        EXPECT_FALSE(vars.Options.SerialNumberUpdateMode);
        EXPECT_EQ(dialog.dbgTemplates->currentRow(), 0);
        dialog.dbgTemplates->selectRow(2);
        dialog.chkUpdSerNum->setChecked(true);
        dialog.cbOK->click();
    });
    EXPECT_EQ(vars.Options.TemplateId, 7);
    EXPECT_EQ(vars.Options.TemplateName, "Weekly");
    EXPECT_TRUE(vars.Options.SerialNumberUpdateMode);
    EXPECT_TRUE(dialogs.messages().empty());

    // The close box keeps the generic template.
    Run(dialog, [&] { dialog.close(); });
    // The id was 7 after the first run, so 0 shows that the reset at opening holds when the dialog
    // is closed without OK.
    EXPECT_EQ(vars.Options.TemplateId, 0);
    EXPECT_EQ(vars.Options.TemplateName, "Generic(No Change)");
}

TEST_F(TemplateDialog, NoTemplatesOrNoDatabase)
{
    // With both flags off no template qualifies, although the rows are still in the table.
    ASSERT_TRUE(db->exec(TestDatabase::Main, "UPDATE templates SET apply_sm = false, apply_sv = false"));
    TfrmTempSel dialog;
    // An empty list still counts as success; false is kept for a database that cannot be reached,
    // as the second half shows.
    EXPECT_TRUE(dialog.GetTemplates(true));
    EXPECT_EQ(dialogs.texts(), QStringList{"No templates in database.  Please use Database to create a template"});
    dialogs.clear();
    // With no row to choose from, OK falls back to the generic template.
    dialog.cbOKClick();
    EXPECT_EQ(vars.Options.TemplateName, "Generic(No Change)");

    DBSettings.DatabaseName = "vx_no_such_database";
    EXPECT_FALSE(dialog.GetTemplates(true));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.texts()[0], "The connection to database server or the VX database has failed.  The program cannot "
                                  "start until it is resolved.  Do you want to try to resolve the problem?");
    dialogs.clear();
    // With false the same failure is only returned and no message appears.
    EXPECT_FALSE(dialog.GetTemplates(false));
    EXPECT_TRUE(dialogs.messages().empty());
}

// The start-up timer in the QC run mode, with a simulated USB dock attached.
class QcStartUp : public TemplateDialog {
protected:
    void SetUp() override
    {
        TemplateDialog::SetUp();
        // The base SetUp may have skipped for want of a database, and a skip there does not stop
        // this function.
        if (IsSkipped())
            return;
        // Detached from the fixture's member before the main window is made; the window then gets
        // global settings of its own.
        GlobalVars = nullptr;
        ASSERT_TRUE(sim.StartUsb("VantrelixDock0"));
        dockFlash.UseImage(sim.FirmwareVersion());
        main = std::make_unique<TfrmMain>();
        main->ProgramFolder = folder.filePath("program");
        QDir().mkpath(main->ProgramFolder + "/QCData");
        GlobalVars = new TGlobalVars(main.get());
        // The settings go into the test's registry before the test calls the start-up timer, which
        // then has to find them there.
        WriteRegistryString("Software\\Velmarquis\\Vantrelix", "SoftwareType", "999");
        WriteRegistryString("Software\\Velmarquis\\Vantrelix\\QC", "QCDir", main->ProgramFolder + "/QCData");
        WriteRegistryString("SOFTWARE\\Velmarquis\\Flash Upload Utilities", "Solvane", folder.filePath("images"));
        // The image folders exist but stay empty, so no instrument image can be found.
        QDir().mkpath(folder.filePath("images/A"));
        QDir().mkpath(folder.filePath("images/B"));
        main->setWindowTitle("Tressalon - Solvane Vantrelix");
        dialog = std::make_unique<TfrmTempSel>(main.get());
    }
    void TearDown() override
    {
        // The dialog was made with the main window as its argument, so it goes first. Both are
        // gone before the base class clears GlobalVars.
        dialog.reset();
        main.reset();
        TemplateDialog::TearDown();
    }

    void Choose(const QString &name, bool serialPrompt)
    {
        // Must be called before the start-up timer, which shows the dialog and waits for it. The
        // name is captured by value because Choose has long returned when the lambda runs.
        QTimer::singleShot(0, dialog.get(), [this, name, serialPrompt] {
            // Waits for rows as well as for the window, since the loop below would otherwise find
            // nothing to select.
            waitUntil([&] { return dialog->isVisible() && dialog->dbgTemplates->rowCount() > 0; });
            for (int r = 0; r < dialog->dbgTemplates->rowCount(); ++r)
                if (dialog->dbgTemplates->item(r, 1)->text() == name)
                    dialog->dbgTemplates->selectRow(r);
            dialog->chkUpdSerNum->setChecked(serialPrompt);
            dialog->cbOK->click();
        });
    }

    QTemporaryDir folder;
    // Takes its path from folder, so folder has to stay declared above it.
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScopedEnv usbRoot{"VANTRELIX_USB_ROOT", folder.filePath("usb").toLocal8Bit()};
    // The page's dock firmware check finds an image of the simulated dock's version.
    ScopedDockFlashFolder dockFlash;
    TDockSimulator sim;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmTempSel> dialog;
};

TEST_F(QcStartUp, TemplateNamedCancelEndsWithNoDockTouched)
{
    // CANCEL is an ordinary row in the templates table; it is the start-up that treats the name as
    // a wish to stop.
    Choose("CANCEL", false);
    main->tmrFormUploadTimer();
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(DockFrameCount, 0);
    EXPECT_TRUE(VXDockFrames.empty());
    // The simulated dock is attached all the time, so an empty log shows that start-up ended
    // before any command was sent to it.
    EXPECT_TRUE(sim.CommandLog.isEmpty());
    EXPECT_FALSE(sim.PcConnected());
}

TEST_F(QcStartUp, CaptionGainsTheTemplateAndTheSerialPrompt)
{
    Choose("Weekly", true);
    main->tmrFormUploadTimer();
    EXPECT_FALSE(main->Terminated);
    // Only the start of the title is compared. The template and the prompt mark stand between the
    // run mode and the version.
    EXPECT_TRUE(main->windowTitle().startsWith(
        "Tressalon - Solvane Vantrelix (QC) - [ Template: Weekly ] [Serial # Prompt] " + ProgramVersionShort))
        << main->windowTitle().toStdString();
}

} // namespace
