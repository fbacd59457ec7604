// The memory download of a dock page into data-viewer files: a simulated instrument seated in a
// simulated dock, the page's download routines and handlers, and the file they leave, byte for byte.
#include "DataViewerFile.h"
#include "DateTimeText.h"
#include "DockRecords.h"
#include "SolvaneImage.h"
#include "MemoryPageFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Sim = InstrumentSimulator;

// The fixed clock of the download tests. A type 10 instrument was powered on 3600 s earlier, at
// 09:20:30, so the dates expected of it hang on this value; changing it also means changing the
// literal texts in eventLines and the case table.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 20, 30));
// Names the file when the dock has a test record. Its day and time differ from kNow, so the file
// name shows which of the two was used: 2026-12-15_14-05 here, 2026-12-16_10-20 for the clock.
const QDateTime kDockTestTime(QDate(2026, 12, 15), QTime(14, 5, 0));

// The blanks fill a fixed width: 31 characters of text and 49 blanks make 80 between the quotes.
// The session text below also has 31 characters but gets 46 blanks, 77 in all, so the two paddings
// are not interchangeable. Its 00042 is the dock serial that the test sets.
const QString kEventClosing = "\"Downloaded By Solvane Vantrelix" + QString(49, ' ') + "\"";
const QString kSessionClosing = "\"Downloaded By SV VTx Dock 00042" + QString(46, ' ') + "\"";

// One docking and its expected result. Type code, firmware and run mode together choose the
// instrument line and the time form; the event and session counts decide between .sva, .svm and no
// file.
struct FileCase {
    const char *name;
    int typeCode;
    const char *firmware;
    std::int16_t softwareType;
    const char *skipCal;
    int events;   // each 60 s long, from 2026-12-01 08:00, peaks 50, 51, ...
    int sessions; // each 3 records at 60 s
    // The expected file name (below the data folder) and its lines; no file when empty.
    const char *fileName;
    QStringList lines;
};

// Expected event section: the count, then a line for each event. With shortForm the times come
// from a seconds counter, event i starting i * 60 s after 09:20:30, so i = 1 runs from 9:21:30 to
// 9:22:30. Otherwise it starts 10 * i minutes after 8:00, so i = 1 runs from 8:10:00 to 8:11:00,
// and count must stay at 6 or less.
QStringList eventLines(int count, bool shortForm)
{
    QStringList lines{QString::number(count)};
    for (int i = 0; i < count; ++i) {
        const QString start = shortForm ? QStringLiteral("12/16/26 %1:%2:30 AM").arg(9).arg(20 + i, 2, 10, QChar('0'))
                                        : QStringLiteral("12/1/26 8:%1:00 AM").arg(i * 10, 2, 10, QChar('0'));
        const QString end = shortForm ? QStringLiteral("12/16/26 %1:%2:30 AM").arg(9).arg(21 + i, 2, 10, QChar('0'))
                                      : QStringLiteral("12/1/26 8:%1:00 AM").arg(i * 10 + 1, 2, 10, QChar('0'));
        lines << "#" + start + "#,#" + end + "#,60," + QString::number(50 + i) + "," + QString::number(20 + i) + ","
                + kEventClosing;
    }
    return lines;
}

// Expected session file, in fixed order: a 1, the session count, all header lines, all records,
// then the event section. Records do not follow their own header, so the first field of each one
// names its session.
QStringList sessionFile(int sessions, int events)
{
    QStringList lines{"1", QString::number(sessions)};
    // Session n starts at 7:00 on December n + 1, and three records of 60 s end it at 7:03.
    // QString::arg replaces both %2 marks in one call, so for n = 1 both dates read 12/2/26.
    for (int n = 1; n <= sessions; ++n)
        lines << QStringLiteral("%1,0,3,#12/%2/26 7:00:00 AM#,#12/%2/26 7:03:00 AM#,0,60,0,0,0,0,0,0,0,0,0,0,0,0,0,"
                                "#11/2/26 8:00:00 AM#,#11/2/26 8:05:00 AM#,\"SVNE\",0,0,0,0,0,")
                     .arg(n)
                     .arg(n + 1)
                     + kSessionClosing;
    // For n = 1 and r = 3 this gives 1,1,30,-3,203; the second field is 1 on the third record and
    // 0 on the others.
    for (int n = 1; n <= sessions; ++n)
        for (int r = 1; r <= 3; ++r)
            lines << QStringLiteral("%1,%2,%3,%4,%5").arg(n).arg(r % 3 == 0 ? 1 : 0).arg(r * 10).arg(-r).arg(200 + r);
    // The event section is there even without events, as a lone count of 0.
    if (events == 0)
        lines << "0";
    else
        lines << eventLines(events, false);
    return lines;
}

class MemoryFiles : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale(QLocale::English, QLocale::UnitedStates);
        vars.Options.SolvaneDataLocation = data.path();
        GlobalVars = &vars;
        Clock::setNow([] { return kNow; });
    }
    void TearDown() override
    {
        // The page is stopped while its clock and GlobalVars still stand, since GlobalVars points
        // at a member of this fixture.
        rig.Stop();
        Clock::setNow({});
        GlobalVars = nullptr;
    }

    QTemporaryDir data;
    TGlobalVars vars;
    MemoryPage rig;
};

TEST_P(MemoryFiles, DownloadLeavesTheDataViewerFile)
{
    const FileCase &c = GetParam();
    vars.Options.SoftwareType = c.softwareType;
    vars.Options.SkipCal = c.skipCal;
    MemoryPage::Options o;
    o.mode = TDockMode::WIZNET;
    o.address = "127.24.5.1";
    o.instrument.typeCode = c.typeCode;
    o.instrument.firmware = c.firmware;
    o.instrument.serial = 4711;
    o.arrange = [&c](Sim &sim) {
        // A type 10 word counts seconds from power-on, which the handshake puts 3600 s before now.
        const auto word = [&c](const QDateTime &packed, int seconds) {
            return c.typeCode == 10 ? std::uint32_t(seconds) : Sim::packTime(packed);
        };
        // Calibration 1800 s after power-on, 09:20:30 plus 30 minutes, gives the 12/16/26 9:50:30
        // AM in the expected instrument line.
        if (c.typeCode == 10)
            SolvaneEE::setU32(sim.unitEE, SolvaneEE::Unit::FullCalTime, 1800);
        for (int i = 0; i < c.events; ++i)
            sim.events.push_back(
                sim.makeEvent(word(QDateTime(QDate(2026, 12, 1), QTime(8, i * 10, 0)), i * 60), 50 + i, 20 + i, 60, 0));
        for (int n = 1; n <= c.sessions; ++n)
            sim.sessions.push_back(Sim::makeSession(n, 3, Sim::packTime(QDateTime(QDate(2026, 12, n + 1), QTime(7, 0, 0))), 60));
    };
    ASSERT_TRUE(rig.Start(o));
    rig.page->DockSerialText = "00042";
    // The model text starts the file name but does not decide the instrument line: the
    // new-generation Solmark case expects a Solmark file whose line says 9,Solvane.
    rig.page->InstrModelText = c.typeCode == 10 ? "Solmark" : "Solvane";
    rig.page->DownloadData = true;
    rig.page->VantrelixDock1->TestRecord.TestDateTime = ToVantrelixTime(kDockTestTime).value();

    ASSERT_TRUE(rig.RunDocking()) << rig.Log().toStdString();

    // The whole folder is listed, so a second or stray file fails the case as well.
    const QStringList files = QDir(data.path()).entryList(QDir::Files);
    if (QString(c.fileName).isEmpty()) {
        EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
        EXPECT_TRUE(rig.page->cmdViewSessionData->isHidden());
        return;
    }
    ASSERT_EQ(files, QStringList{c.fileName}) << rig.Log().toStdString();
    QFile f(data.filePath(c.fileName));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // join puts CR LF between the lines only; the closing one is added here, because the last line
    // of the file ends with it too.
    const QByteArray expected = (c.lines.join("\r\n") + "\r\n").toLatin1();
    const QByteArray written = f.readAll();
    // Latin-1 turns each byte into one character, so comparing strings loses nothing and a failure
    // prints readable text.
    EXPECT_EQ(QString::fromLatin1(written), QString::fromLatin1(expected));
    EXPECT_EQ(rig.page->LastFlatFileName, data.filePath(c.fileName));
    EXPECT_TRUE(rig.Log().contains("The Data was Downloaded to: " + data.filePath(c.fileName)));
    // Every list is empty after the write, ready for the next instrument.
    for (const auto *list : {&rig.page->HeaderLines, &rig.page->EventLines, &rig.page->SessionLines, &rig.page->DatalogLines})
        EXPECT_TRUE(!*list || (*list)->isEmpty());
}

// Sessions give .sva; events alone give .svm with an instrument line in front. Each case name
// becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, MemoryFiles,
    ::testing::Values(
        // An event-only instrument: its file is written at the event step, with the instrument line.
        FileCase{"EventsOnly", 10, "5.40", ST_NORMAL, "False", 2, 0, "Solmark-#04711_2026-12-15_14-05.svm",
                 QStringList{"1", "10,Solmark,54,0,34,30,60,4,4711,1,#12/16/26 9:50:30 AM#"} + eventLines(2, true)},
        FileCase{"SessionsAndEvents", 9, "9.21", ST_NORMAL, "False", 2, 2, "Solvane-#04711_2026-12-15_14-05.sva",
                 sessionFile(2, 2)},
        FileCase{"SessionsWithoutEvents", 9, "9.21", ST_NORMAL, "False", 0, 2, "Solvane-#04711_2026-12-15_14-05.sva",
                 sessionFile(2, 0)},
        FileCase{"EventsOfADataloggerWithoutSessions", 9, "9.21", ST_NORMAL, "False", 1, 0,
                 "Solvane-#04711_2026-12-15_14-05.svm",
                 QStringList{"1", "9,Solvane,921,0,34,30,60,4,4711,1,#6/1/26 9:30:00 AM#"} + eventLines(1, false)},
        FileCase{"Neither", 9, "9.21", ST_NORMAL, "False", 0, 0, "", {}},
        // A new-generation Solmark in the shop run mode is a datalogger instrument.
        FileCase{"NewGenerationSolmarkInShopMode", 10, "9.21", ST_SHOP, "False", 2, 0,
                 "Solmark-#04711_2026-12-15_14-05.svm",
                 QStringList{"1", "9,Solvane,921,0,34,30,60,4,4711,1,#12/16/26 9:50:30 AM#"} + eventLines(2, true)},
        // Skipped calibration: no dock test record, so the PC's time names the file.
        FileCase{"SkipCalNamesTheFileWithThePcTime", 9, "9.21", ST_NORMAL, "True", 0, 1,
                 "Solvane-#04711_2026-12-16_10-20.sva", sessionFile(1, 0)}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

TEST(DataViewerFileName, FolderSeparatorAndSerialForms)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The serial is padded to five digits and a longer one to nine: 12 becomes 00012, 99999 stays
    // as it is, 123456 becomes 000123456. The last argument picks .sva when true and .svm when
    // false.
    EXPECT_EQ(DataViewerFile::FileName("/data", "Solvane", 12, when, true), "/data/Solvane-#00012_2026-03-04_05-06.sva");
    EXPECT_EQ(DataViewerFile::FileName("/data/", "Vornane", 123456, when, false),
              "/data/Vornane-#000123456_2026-03-04_05-06.svm");
    // The closing backslash gives way to a slash, while the one inside the path stays. The empty
    // folder below gets no separator, so its name stays relative.
    EXPECT_EQ(DataViewerFile::FileName("C:\\Data\\", "Solmark", 99999, when, false),
              "C:\\Data/Solmark-#99999_2026-03-04_05-06.svm");
    EXPECT_EQ(DataViewerFile::FileName("", "Solvane", 1, when, true), "Solvane-#00001_2026-03-04_05-06.sva");
}

TEST(DataViewerFileName, MidnightShowsTheDateOnly)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // A time of exactly midnight is dropped from the text; one second later it shows as 12:00:01
    // AM.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 1, 2), QTime(0, 0)), us), "1/2/26");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)), us), "1/2/26 12:00:01 AM");
}

TEST(DataViewerFile, AFileThatCannotBeWrittenIsReportedAndTheOldOneStays)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("old.sva");
    QString error;
    ASSERT_TRUE(DataViewerFile::WriteFile(name, "first\r\n", error));
    ASSERT_TRUE(DataViewerFile::WriteFile(name, "second\r\n", error));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second\r\n") << "an existing file is replaced whole";
    // WriteFile does not create folders: missing/folder is not there, so the call returns false
    // and leaves a text in error.
    EXPECT_FALSE(DataViewerFile::WriteFile(dir.filePath("missing/folder/x.sva"), "x", error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DataViewerButton, StartsTheDataViewerFromTheRegistryFolderWithTheLastFile)
{
    QTemporaryDir dir;
    // The blank in this folder name, and in the data folder below, would break a path that is
    // passed on unquoted.
    const QString viewer = dir.filePath("viewer folder");
    ASSERT_TRUE(QDir().mkpath(viewer));
    QFile registry(dir.filePath("registry.ini"));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
    registry.write(("[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Kandrel]\nLocation=" + viewer + "\n").toUtf8());
    registry.close();
    ScopedEnv registryEnv("VANTRELIX_REGISTRY", registry.fileName().toLocal8Bit());
    QFile program(viewer + "/Kandrel.exe");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The script writes each parameter followed by a bar into a file next to itself. A file name
    // split at its blank would show as two pieces with two bars.
    program.write("#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/started\"\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TGlobalVars vars;
    GlobalVars = &vars;
    ScriptedDialogs dialogs;
    TfraDockInfo page;
    page.LastFlatFileName = dir.filePath("data folder/Solvane-#04711_2026-12-15_14-05.sva");
    page.cmdViewSessionData->show();
    page.cmdViewSessionData->click();
    QFile started(viewer + "/started");
    // The shell creates the file before printf fills it, so existence alone could lead to an empty
    // read.
    EXPECT_TRUE(waitUntil([&] { return started.exists() && started.size() > 0; }, 10000));
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(started.readAll()), page.LastFlatFileName + "|") << "one parameter, the whole name";
    EXPECT_EQ(vars.Options.KandrelLocation, viewer);
    EXPECT_TRUE(dialogs.messages().empty());
    GlobalVars = nullptr;
}

} // namespace
