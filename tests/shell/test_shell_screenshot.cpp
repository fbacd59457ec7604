// The main program's windows as they first appear. With VANTRELIX_SCREENSHOT_DIR set, the pictures
// are saved there (docs/main-window-empty.png, splash.png, about-box.png and qc-template.png are
// made this way under Xvfb).
#include "AboutVantrelix.h"
#include "Dialogs.h"
#include "Global.h"
#include "Main.h"
#include "TempSel.h"
#include "TestSupport.h"
#include "frmGlobal.h"
#include "frmStartUp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Without the environment variable nothing is written, and the check is only that the window can
// be shown and gives a picture. The fatal check for an empty picture leaves this function, not the
// test, so the remaining windows are still tried.
void Save(QWidget &window, const char *name)
{
    window.show();
    waitUntil([&] { return window.isVisible(); }, 1000);
    waitUntil([] { return false; }, 200); // let the first paint land
    const QPixmap shot = window.grab();
    ASSERT_FALSE(shot.isNull());
    const QByteArray dir = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)), "PNG"));
    }
}

} // namespace

TEST(ShellScreenshots, WindowsAsTheyFirstAppear)
{
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    TfrmMain main;
    GlobalVars = new TGlobalVars(&main);
    // Fixes the decimal separator, so the version reads 8.21 whatever the locale of the machine.
    GlobalVars->Options.FormatSettings = QLocale::c();
    DatabaseAvailable = true;
    DBSettings.DatabaseName = "vx_main";
    DBSettings.ServerName = "localhost";
    DBSettings.ServerPort = "5432";

    TfrmStartUp1 splash(&main);
    EXPECT_EQ(splash.lblStartUp->text(), "Solvane Vantrelix 8.21 Loading, Please Wait.....");
    Save(splash, "splash.png");
    splash.hide();

    // Set without a version on purpose: the check after LoadAllDocks expects the same title with "
    // 8.21" added.
    main.setWindowTitle("Tressalon - Solvane Vantrelix");
    main.imgVantrelix->setVisible(true);
    {
        // No dock is defined here: the loading says so and leaves the window empty.
        ScriptedDialogs dialogs;
        main.LoadAllDocks();
        EXPECT_TRUE(dialogs.saw("No Solvane Vantrelix Docks Connected."));
    }
    EXPECT_EQ(main.windowTitle(), "Tressalon - Solvane Vantrelix 8.21");
    EXPECT_EQ(main.StatusPanelText(0), "No Solvane Vantrelix Docks Connected.");
    EXPECT_TRUE(main.isEnabled());
    Save(main, "main-window-empty.png");

    // A single space marks an image that was not found. Only index 2, the one for C, then gets a
    // path.
    GlobalVars->Options.FlashFileNames.fill(" ");
    GlobalVars->Options.FlashFileNames[2] = "/opt/velmarquis/Solvane/C/solvane-2.50C.bin";
    WriteRegistryString("Software\\Velmarquis\\Vantrelix", "DownloadAddress", "https://downloads.velmarquis.example/");
    TAboutBox about(&main);
    Save(about, "about-box.png");
    about.hide();

    TfrmTempSel templates(&main);
    {
        // Shown without a database: the rows below stand for the templates table.
        ScriptedDialogs dialogs;
        templates.show();
        waitUntil([&] { return templates.isVisible(); }, 1000);
    }
    for (const auto &[id, name] : {std::pair{3, "Annual"}, std::pair{7, "Weekly Bump"}, std::pair{8, "Generic QC"}}) {
        // The row count is taken anew on each pass, so every template is appended. The table takes
        // ownership of the items made here.
        const int row = templates.dbgTemplates->rowCount();
        templates.dbgTemplates->insertRow(row);
        templates.dbgTemplates->setItem(row, 0, new QTableWidgetItem(QString::number(id)));
        templates.dbgTemplates->setItem(row, 1, new QTableWidgetItem(QString::fromLatin1(name)));
    }
    // Rows count from 0, so in a table that started empty this selects Weekly Bump.
    templates.dbgTemplates->selectRow(1);
    Save(templates, "qc-template.png");

    TGlobalOptions &o = GlobalVars->Options;
    o.DockTimeout = 3;
    o.CalGasLotNum = "LOT-2291";
    o.CalGasPONum = "PO-5530";
    o.PlaySoundOnFault = "True";
    QDir().mkpath(folder.filePath("Sounds"));
    // The file has to exist before the dialog is shown, because the dialog forgets a fault sound
    // it cannot find and the check on the list below would fail.
    QFile(folder.filePath("Sounds/fault.wav")).open(QIODevice::WriteOnly);
    SoundsFolder = folder.filePath("Sounds") + "/";
    o.FaultSoundFile = "fault.wav";
    main.frmOptions1->DefaultDataFolder = folder.path();
    // Shown directly, not through the Options command, so the fault sound must be loaded into the
    // list by the showing itself.
    Save(*main.frmOptions1, "options.png");
    EXPECT_EQ(main.frmOptions1->cbo_SoundList->currentText(), "fault.wav");
    main.frmOptions1->hide();
    // From here on the globals are put back, since tests that run later in the same process would
    // otherwise see a folder that is deleted with this test and a database that was never there.
    SoundsFolder.clear();

    DatabaseAvailable = false;
    DBSettings.Clear();
}
