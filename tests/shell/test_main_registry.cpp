// The program's options in the registry: what a load makes of stored texts, what a save writes
// back, and a registry that cannot be written.
#include "Dialogs.h"
#include "Global.h"
#include "Main.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// Follows the program's options from registry texts into GlobalVars->Options and back. The fixture
// points the registry at a file in a temporary folder; a test writes texts there, calls
// LoadRegistryDefaults, looks at the options, then calls SaveRegistryDefaults and reads the texts
// again. The load has to come before the save, because a save without it leaves the stored texts
// alone. Many rules show only in the pair: a bad text is replaced on load, and the save then makes
// the replacement permanent. The last test covers the stored window placement, which has its own
// restore method.
const QString kProgram = QStringLiteral("Software\\Velmarquis\\Vantrelix");
const QString kQC = QStringLiteral("Software\\Velmarquis\\Vantrelix\\QC");
const QString kShared = QStringLiteral("Software\\Velmarquis\\VX");
const QString kFlash = QStringLiteral("SOFTWARE\\Velmarquis\\Flash Upload Utilities");

// The result starts out empty, so a value that is absent reads as an empty text.
QString Read(const QString &key, const QString &name)
{
    QString value;
    ReadRegistryString(key, name, value);
    return value;
}

// Builds a small program folder, an image folder and a window that has not loaded its settings
// yet. Each test stores its texts first and calls the load itself.
class RegistrySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder.filePath("program/Sounds"));
        // Opening for writing creates an empty file, and the temporary object closes it again. The
        // file's existence is enough for alarm.wav to be accepted as the fault sound.
        QFile(folder.filePath("program/Sounds/alarm.wav")).open(QIODevice::WriteOnly);
        QDir().mkpath(folder.filePath("images/A"));
        QDir().mkpath(folder.filePath("images/B"));
        // The image folder has two subfolders but no image in either, which the test on switching
        // flashing off relies on.
        WriteRegistryString(kFlash, "Solvane", folder.filePath("images"));
        // The source reads the fixture's list at each call, so a test can change printers after
        // SetUp. It refers to this fixture and is therefore removed in TearDown.
        SetInstalledPrintersSource([this] { return printers; });
        main = std::make_unique<TfrmMain>();
        main->ProgramFolder = folder.filePath("program");
        SoundsFolder = main->ProgramFolder + "/Sounds/";
        main->setWindowTitle("Tressalon - Solvane Vantrelix");
        GlobalVars = new TGlobalVars(main.get());
        // Recent enough for downloads to go to the database; the test with version 26 shows the
        // other side.
        DatabaseVersion = 28;
        EnhancedDebuggingFlag = false;
    }

    void TearDown() override
    {
        main.reset();
        SetInstalledPrintersSource({});
        EnhancedDebuggingFlag = false;
        DatabaseVersion = 0;
    }

    TGlobalOptions &options() { return GlobalVars->Options; }

    QTemporaryDir folder;
    // Needs the folder above it to exist already, so the order of these members matters.
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    QStringList printers{"PDF"};
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmMain> main;
};

// One stored text, what the load makes of it, and what the save writes (nullptr: the value is
// never written, so the stored text stays).
struct ValueCase {
    const char *name;
    const char *stored; // nullptr: absent
    // Reads the option under test as text, so that numbers and texts share one comparison.
    std::function<QString(const TGlobalOptions &)> field;
    const char *loaded;
    const char *saved;
};

class StoredValues : public RegistrySettings, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(StoredValues, LoadAndSave)
{
    const ValueCase &c = GetParam();
    // An absent value is left out altogether, which the load can treat differently from an empty
    // or zero one.
    if (c.stored)
        WriteRegistryString(kProgram, c.name, c.stored);
    main->LoadRegistryDefaults();
    EXPECT_EQ(c.field(options()), QString::fromLatin1(c.loaded));
    main->SaveRegistryDefaults();
    // Without a saved text the stored one must survive. ListeningModeInterval stored as 0 loads as
    // 30, yet the registry still says 0 after the save.
    const QString expected = c.saved ? QString::fromLatin1(c.saved) : QString::fromLatin1(c.stored ? c.stored : "");
    EXPECT_EQ(Read(kProgram, c.name), expected);
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

// Turns a pointer to an int option into a reader giving decimal text, so a loaded 7 compares as
// "7".
auto Int(int TGlobalOptions::*f)
{
    return [f](const TGlobalOptions &o) { return QString::number(o.*f); };
}
auto Text(QString TGlobalOptions::*f)
{
    return [f](const TGlobalOptions &o) { return o.*f; };
}

// Similar options do not share one rule. DockTimeout falls back to 3 for 0, -5 and 12s alike,
// while ListeningModeInterval gives 30 for 0, 10 when absent, and keeps -2. The gas lot number
// loses the characters < > and ; so "Lot <42>; drop" becomes "Lot 42 drop", and "<>" has nothing
// left and becomes N/A. A sound file that is not in the sounds folder is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValues,
    ::testing::Values(
        ValueCase{"DockTimeout", "0", Int(&TGlobalOptions::DockTimeout), "3", "3"},
        ValueCase{"DockTimeout", "-5", Int(&TGlobalOptions::DockTimeout), "3", "3"},
        ValueCase{"DockTimeout", "12s", Int(&TGlobalOptions::DockTimeout), "3", "3"},
        ValueCase{"DockTimeout", "7", Int(&TGlobalOptions::DockTimeout), "7", "7"},
        ValueCase{"SolvaneCommandTimeout", "0", Int(&TGlobalOptions::SolvaneCommandTimeout), "30", "30"},
        ValueCase{"CalDueReminderInterval", "45", Int(&TGlobalOptions::CalDueReminderInterval), "45", "45"},
        ValueCase{"ListeningModeInterval", "0", Int(&TGlobalOptions::ListeningModeInterval), "30", nullptr},
        ValueCase{"ListeningModeInterval", nullptr, Int(&TGlobalOptions::ListeningModeInterval), "10", nullptr},
        ValueCase{"ListeningModeInterval", "-2", Int(&TGlobalOptions::ListeningModeInterval), "-2", nullptr},
        ValueCase{"ListeningModeUnits", "0", Int(&TGlobalOptions::ListeningModeUnits), "1", nullptr},
        ValueCase{"CalNow", "  ", Text(&TGlobalOptions::CalNow), "False", "False"},
        ValueCase{"SkipCal", "True", Text(&TGlobalOptions::SkipCal), "True", "True"},
        ValueCase{"DisplayGasReadings", "", Text(&TGlobalOptions::DisplayGasReadings), "True", "True"},
        ValueCase{"PrintCalCerticate", "True", Text(&TGlobalOptions::PrintCalCerticate), "True", "True"},
        ValueCase{"PlaySoundOnFault", nullptr, Text(&TGlobalOptions::PlaySoundOnFault), "False", "False"},
        ValueCase{"FaultSoundFile", "alarm.wav", Text(&TGlobalOptions::FaultSoundFile), "alarm.wav", "alarm.wav"},
        ValueCase{"FaultSoundFile", "other.wav", Text(&TGlobalOptions::FaultSoundFile), "", ""},
        ValueCase{"CalGasLotNum", "Lot <42>; drop", Text(&TGlobalOptions::CalGasLotNum), "Lot 42 drop", "Lot 42 drop"},
        ValueCase{"CalGasLotNum", "<>", Text(&TGlobalOptions::CalGasLotNum), "N/A", "N/A"},
        ValueCase{"CalGasPONum", nullptr, Text(&TGlobalOptions::CalGasPONum), "N/A", "N/A"},
        ValueCase{"DLToVXDb", "False", Text(&TGlobalOptions::DLToVXDb), "False", "False"},
        ValueCase{"DLToVXDb", "", Text(&TGlobalOptions::DLToVXDb), "True", "True"},
        ValueCase{"SoftwareType", "x", [](const TGlobalOptions &o) { return QString::number(o.SoftwareType); }, "10", "10"}));

TEST_F(RegistrySettings, OldDatabaseForcesDownloadsOffTheDatabase)
{
    // The version outranks the stored True, and the save then writes False over it.
    DatabaseVersion = 26;
    WriteRegistryString(kProgram, "DLToVXDb", "True");
    main->LoadRegistryDefaults();
    EXPECT_EQ(options().DLToVXDb, "False");
    main->SaveRegistryDefaults();
    EXPECT_EQ(Read(kProgram, "DLToVXDb"), "False");
}

TEST_F(RegistrySettings, NotTrueOrFalseIsSavedAsFalseAndShownOnlyWhenDebugging)
{
    for (const bool debugging : {false, true}) {
        dialogs.clear();
        EnhancedDebuggingFlag = debugging;
        // Stored again on each pass, since the save of the first pass leaves a valid False behind.
        // The comparison is case-sensitive: "true" is not accepted as "True".
        WriteRegistryString(kProgram, "PrintCalCerticate", "true");
        main->LoadRegistryDefaults();
        main->SaveRegistryDefaults();
        EXPECT_EQ(Read(kProgram, "PrintCalCerticate"), "False");
        // When shown, the message joins the stored text, a label and the complaint with line
        // breaks.
        const QStringList expected =
            debugging ? QStringList{"true\r\nPrintCalCertificate\r\nNot True or False When Saving"} : QStringList{};
        EXPECT_EQ(dialogs.texts(), expected);
    }
}

TEST_F(RegistrySettings, NoInstrumentImageSwitchesFlashingOffOnce)
{
    WriteRegistryString(kProgram, "FlashSolvane", "True");
    main->LoadRegistryDefaults();
    EXPECT_EQ(dialogs.texts(), QStringList{"No Flash File for Solvane found.  Instrument flashing option disabled."});
    EXPECT_FALSE(options().LatestFlashFound);
    main->SaveRegistryDefaults();
    EXPECT_EQ(Read(kProgram, "FlashSolvane"), "False");
    EXPECT_EQ(Read(kProgram, "FlashInstruments"), "False");
    // Still one message after the save: switching the option off is announced by the load alone.
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(RegistrySettings, NoPrinterTurnsCertificatesOff)
{
    printers.clear();
    // A stored True does not help: without a printer both certificate options are forced to False.
    WriteRegistryString(kProgram, "PrintBumpCerticate", "True");
    main->LoadRegistryDefaults();
    EXPECT_EQ(dialogs.texts(), QStringList{"There is no defined default printer.  All print options will be disabled "
                                           "until a default printer is installed."});
    EXPECT_EQ(options().PrintCalCerticate, "False");
    EXPECT_EQ(options().PrintBumpCerticate, "False");
}

TEST_F(RegistrySettings, DataFolder)
{
    // The default lies below the program folder and ends in a separator, as the loaded option
    // does.
    const QString fallback = main->ProgramFolder + "/SolvaneData/";
    // A configured folder that exists is used, with a trailing separator.
    QDir().mkpath(folder.filePath("data"));
    WriteRegistryString(kShared, "SolvaneDataLocation", folder.filePath("data"));
    main->LoadRegistryDefaults();
    EXPECT_EQ(options().SolvaneDataLocation, folder.filePath("data") + "/");

    // A configured folder that is missing gives way to the default, which is made.
    WriteRegistryString(kShared, "SolvaneDataLocation", folder.filePath("gone"));
    main->LoadRegistryDefaults();
    EXPECT_EQ(options().SolvaneDataLocation, fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir());
    // A missing configured folder is not created; only the default is.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("gone")));
    main->SaveRegistryDefaults();
    // The save replaces the missing folder's path, so the next load starts from the default.
    EXPECT_EQ(Read(kShared, "SolvaneDataLocation"), fallback);

    // A default that cannot be made stops the start-up through the exception handler.
    QDir(fallback).removeRecursively();
    QFile blocker(main->ProgramFolder + "/SolvaneData");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        main->LoadRegistryDefaults();
        // Reached only if the load returns normally, so a missing exception fails the test.
        FAIL() << "no error raised";
    } catch (const EVantrelixError &e) {
        EXPECT_EQ(e.Message(), "Cannot create Session Download Directory " + fallback);
    }
}

TEST_F(RegistrySettings, QCModeMakesTheQCFolderAndKeepsTheMakersValues)
{
    // SoftwareType 999 selects QC mode. No QC folder is stored, so the load picks QCData below the
    // program folder.
    WriteRegistryString(kProgram, "SoftwareType", "999");
    WriteRegistryString(kQC, "QC02GasValue", "20");
    WriteRegistryString(kQC, "QCGasTime", "75");
    main->LoadRegistryDefaults();
    const QString qcDir = main->ProgramFolder + "/QCData";
    EXPECT_EQ(options().QCDir, qcDir);
    EXPECT_TRUE(QFileInfo(qcDir).isDir());
    // Read before any save: the load itself stores the folder it chose.
    EXPECT_EQ(Read(kQC, "QCDir"), qcDir);
    EXPECT_EQ(options().QC02GasValue, 20);
    EXPECT_EQ(options().QCGasTime, 75);
    EXPECT_TRUE(main->windowTitle().endsWith(" (QC)"));
    EXPECT_FALSE(main->Terminated);
    main->SaveRegistryDefaults();
    EXPECT_EQ(Read(kQC, "QC02GasValue"), "20");
    EXPECT_EQ(Read(kQC, "QCGasTime"), "75");
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(RegistrySettings, QCModeWithAMissingQCFolderEndsTheProgram)
{
    WriteRegistryString(kProgram, "SoftwareType", "999");
    // Unlike an absent value, a stored folder that does not exist is not replaced by the default.
    // The load reports it and sets Terminated.
    WriteRegistryString(kQC, "QCDir", folder.filePath("no-qc"));
    main->LoadRegistryDefaults();
    EXPECT_TRUE(main->Terminated);
    EXPECT_EQ(dialogs.texts(), QStringList{"The QC Directory CANNOT BE FOUND (QC Dir: " + folder.filePath("no-qc") +
                                           ")!\n\r\n\rQC Mode CANNOT function properly.  Please contact your "
                                           "Supervisor for assistance!"});
}

TEST_F(RegistrySettings, RunModeSuffixes)
{
    const std::pair<const char *, const char *> modes[] = {{"10", ""},
                                                           {"100", " (SHOP)"},
                                                           {"200", " (FLASH ONLY)"},
                                                           {"201", " (DL and FLASH ONLY)"},
                                                           {"202", " (FLASH and CAL ONLY)"},
                                                           {"300", " (Serial # Update)"},
                                                           {"55", ""}};
    for (const auto &[mode, suffix] : modes) {
        // The load appends its suffix to the current title, so without this reset the suffixes of
        // earlier passes would pile up.
        main->setWindowTitle("Tressalon - Solvane Vantrelix");
        WriteRegistryString(kProgram, "SoftwareType", mode);
        main->LoadRegistryDefaults();
        EXPECT_EQ(main->windowTitle(), "Tressalon - Solvane Vantrelix" + QString::fromLatin1(suffix)) << mode;
        // Only mode 300 turns on the serial number update; 55, a mode without a suffix, leaves
        // both title and flag alone.
        EXPECT_EQ(options().SerialNumberUpdateMode, QString::fromLatin1(mode) == "300") << mode;
    }
}

TEST_F(RegistrySettings, NothingIsSavedBeforeTheSettingsWereLoaded)
{
    WriteRegistryString(kProgram, "DockTimeout", "9");
    // Differs from the stored 9 on purpose. Had the save gone through, the registry would read 4,
    // so options that were never loaded cannot overwrite stored ones.
    options().DockTimeout = 4;
    main->SaveRegistryDefaults();
    EXPECT_EQ(Read(kProgram, "DockTimeout"), "9");
}

TEST_F(RegistrySettings, UnwritableRegistryGivesEachLabelsMessageOnceAndTheSaveGoesOn)
{
    // QC mode is chosen so that the QC values are among those the save tries to write.
    WriteRegistryString(kProgram, "SoftwareType", "999");
    main->LoadRegistryDefaults();
    dialogs.clear();
    // A registry file inside a plain file can be neither made nor replaced.
    QFile blocker(folder.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set only after a normal load, because the save does nothing without one. The path runs
    // through a plain file, so each write fails.
    ScopedEnv unwritable{"VANTRELIX_REGISTRY", folder.filePath("blocker/registry.ini").toLocal8Bit()};
    main->SaveRegistryDefaults();
    QStringList expected;
    // The labels stand in the order in which the save writes its values. The lists are compared
    // whole, so adding, dropping or moving a saved value means changing this one too.
    for (const char *label : {"Software Type", "QCO2PurgeTime", "QCPurgeTime", "QCO2GasTime", "QCGasTime", "CalNow",
                              "SkipCal", "DockTimeout", "FlashSolvane", "SolvaneCommandTimeout", "CalDueReminderInterval",
                              "FlashInstruments", "PrintCalCerticate", "PrintBumpCerticate", "PlaySoundOnFault",
                              "FaultSoundFile", "CalGasLotNum", "CalGasPONum", "Display Gas Readings", "DLToVXDb",
                              "Solvane Data Location"})
        expected << QStringLiteral("Could not update Registry with updated \"%1\" value.").arg(QLatin1String(label));
    EXPECT_EQ(dialogs.texts(), expected);
    for (const DialogMessage &m : dialogs.messages())
        EXPECT_EQ(m.kind, DialogKind::Error);
}

} // namespace

namespace {

TEST_F(RegistrySettings, StoredPlacementOnlyWhenWhollyInsideTheWorkArea)
{
    QRect area;
    // Joins the screens into the one rectangle that encloses them, so with several screens the
    // test edges are those of the whole desktop.
    for (const QScreen *screen : QGuiApplication::screens())
        area = area.united(screen->availableGeometry());
    // Computed from left plus width because QRect::right() is one less, for historical reasons in
    // Qt; the same goes for bottom().
    const int right = area.left() + area.width(), bottom = area.top() + area.height();
    // The placement has to lie strictly inside. With left 30, a width of right - 30 ends exactly
    // on the edge and is already refused, as is a window starting at the area's own left edge. The
    // "3O" in the case that is not a number ends in a letter.
    struct Case {
        const char *what;
        QString top, left, height, width;
        bool applied;
    } cases[] = {
        {"inside", "20", "30", "300", "400", true},
        {"one pixel beyond the right edge", "20", "30", "300", QString::number(right - 30 + 1), false},
        {"touching the right edge", "20", "30", "300", QString::number(right - 30), false},
        {"touching the bottom edge", "20", "30", QString::number(bottom - 20), "400", false},
        {"on the left edge", "20", QString::number(area.left()), "300", "400", false},
        {"not a number", "20", "3O", "300", "400", false},
        {"one value missing", "20", "30", "", "400", false},
    };
    for (const Case &c : cases) {
        main->setGeometry(100, 100, 500, 400);
        // Read back after setting, since the minimum size may have changed what was asked for.
        const QRect before = main->geometry();
        WriteRegistryString(kProgram, "_Top", c.top);
        WriteRegistryString(kProgram, "_Left", c.left);
        WriteRegistryString(kProgram, "_Height", c.height);
        WriteRegistryString(kProgram, "_Width", c.width);
        main->RestoreWindowPlacement();
        if (c.applied) {
            EXPECT_EQ(main->y(), c.top.toInt()) << c.what;
            EXPECT_EQ(main->x(), c.left.toInt()) << c.what;
            // The window's minimum size still holds.
            EXPECT_EQ(main->size(), QSize(c.width.toInt(), c.height.toInt()).expandedTo(main->minimumSize())) << c.what;
        } else {
            // A refused placement is dropped as a whole: one bad or missing value keeps the other
            // three from being used.
            EXPECT_EQ(main->geometry(), before) << c.what;
        }
    }
}

} // namespace
