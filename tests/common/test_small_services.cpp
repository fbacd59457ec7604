/*
 * Checks several small helpers that do not depend on each other: text clean-up, date text, the
 * program version, the ini file reader and the starter of external programs. The first ones are
 * plain tables of input and expected result. The ini and launcher tests work on real files in a
 * temporary folder that each test gets anew. The launcher tests run a shell script that leaves a
 * file behind as proof, and read reported errors from ScriptedDialogs.
 */
#include "Dialogs.h"
#include "Global.h"
#include "MyINIFile.h"
#include "MySQL.h"
#include "TestSupport.h"
#include "info.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The project version as CMake hands it to the build.
const QString kProjectVersion = QStringLiteral("%1.%2.%3.%4")
                                    .arg(VX_VERSION_MAJOR)
                                    .arg(VX_VERSION_MINOR)
                                    .arg(VX_VERSION_RELEASE)
                                    .arg(VX_VERSION_BUILD);

// Characters that are not allowed are dropped, not replaced, and blanks at both ends go: "
// Dock*1: (Main)  " becomes "Dock1 Main". If nothing is left, the default is returned exactly as
// given, which is why a default of one blank comes back as one blank. Control characters and
// letters outside ASCII, such as the accented e, are dropped as well.
TEST(SanitizeText, KeepsOnlyTheAllowedCharacters)
{
    const struct {
        QString text;
        QString def;
        QString expected;
    } cases[] = {
        {QStringLiteral("  Dock*1: (Main)  "), QStringLiteral("X"), QStringLiteral("Dock1 Main")},
        {QStringLiteral("***"), QStringLiteral("X"), QStringLiteral("X")},
        {QStringLiteral("***"), QString(), QString()},
        {QStringLiteral("   "), QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("Lot #12-A/3, $5 & 10% 'x' !"), QStringLiteral("X"), QStringLiteral("Lot #12-A/3, $5 & 10% 'x' !")},
        {QStringLiteral("a\"b(c)d*e+f:g;h<i=j>k?l@m[n\\o]p^q_r`s{t|u}v~w"), QString(), QStringLiteral("abcdefghijklmnopqrstuvw")},
        {QStringLiteral("\tTab\r\nNew\u00e9"), QString(), QStringLiteral("TabNew")},
        {QStringLiteral("P.O. 4711"), QStringLiteral("N/A"), QStringLiteral("P.O. 4711")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SanitizeText(c.text, c.def), c.expected) << c.text.toStdString();
}

// The time is left out only at exact midnight; one millisecond later it appears as 00:00:00.
// Milliseconds are cut and not rounded, so 23:59:59.999 stays on the same day.
TEST(DateTimeToDbText, DateAndTimeSeparatedByABlank)
{
    const struct {
        QDateTime value;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "2024-03-05 14:07:09"},
        {QDateTime(QDate(2024, 3, 5), QTime(0, 0)), "2024-03-05"},
        {QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 1)), "2024-03-05 00:00:00"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)), "1999-12-31 23:59:59"},
        {QDateTime(QDate(2024, 11, 20), QTime(9, 5, 0)), "2024-11-20 09:05:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateTimeToDbText(c.value), QString::fromLatin1(c.text));
}

TEST(ProgramVersion, CompiledInFromTheProjectVersion)
{
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    ReadProgramVersion(major, minor, release, build);
    EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build),
              kProjectVersion);

    TEPInfoExe info;
    EXPECT_EQ(info.LangId, QStringLiteral("0409"));
    info.ReadVersionInfo();    // no file named: nothing changes
    EXPECT_EQ(info.FileVersion(), QString());
    info.ExeName = QStringLiteral("/bin/sh");    // carries no version information of ours
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), QString());

    // The test program itself is built with the project version, so it serves as the file that
    // does carry one. Its parts must agree with the numbers ReadProgramVersion() gave above.
    info.ExeName = QCoreApplication::applicationFilePath();
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), kProjectVersion);
    EXPECT_EQ(info.MajorVersion(), QString::number(major));
    EXPECT_EQ(info.MinorVersion(), QString::number(minor));
    EXPECT_EQ(info.Release(), QString::number(release));
    EXPECT_EQ(info.Build(), QString::number(build));
}

// Parts count from 1. Asking past the end gives the last part again, so "8.21" answers "21" for
// parts 2, 3 and 4, and a caller cannot tell a missing part from a real one. An empty version
// gives an empty text.
TEST(ProgramVersion, GetVersionPartRepeatsTheLastPart)
{
    const struct {
        const char *version;
        int part;
        const char *expected;
    } cases[] = {
        {"8.21.1.2431", 1, "8"}, {"8.21.1.2431", 2, "21"}, {"8.21.1.2431", 3, "1"},
        {"8.21.1.2431", 4, "2431"}, {"8.21.1.2431", 5, "2431"}, {"8.21", 3, "21"},
        {"8.21", 4, "21"}, {"8", 2, "8"}, {"", 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TEPInfoExe::GetVersionPart(QString::fromLatin1(c.version), c.part), QString::fromLatin1(c.expected))
            << c.version << " part " << c.part;
}

class IniFileTest : public ::testing::Test {
protected:
    // Returns the path for Open(). The name is the same on each call and opening for writing
    // empties the file, so a second call replaces the first text. The file is closed when f goes
    // out of scope, so its content is complete before a test reads it.
    QString write(const QByteArray &text)
    {
        const QString name = dir.filePath(QStringLiteral("VantrelixGasSetup.ini"));
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return name;
    }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, ReadsTheGasSetupFileInItsOrder)
{
    // The text mixes the forms the reader has to cope with: a line before any section, blanks
    // around the equals sign, a key given twice, a line without an equals sign, a value that
    // contains one, and a section that comes back in other letter case.
    const QString name = write("; gas set-up\r\n"
                               "stray=before any section\r\n"
                               "[SupportedGases]\r\n"
                               "CO/H2S=2\r\n"
                               "O2=1\r\n"
                               "Quad = 4 \r\n"
                               "[CO/H2SGas]\r\n"
                               "H2S=2\r\n"
                               "CO=1\r\n"
                               "CO=99\r\n"
                               "no equals sign here\r\n"
                               "[DefaultGasValue]\r\n"
                               "COGas=1000\r\n"
                               "H2SGas=two hundred\r\n"
                               "Formula=a=b\r\n"
                               "[supportedgases]\r\n"
                               "Late=3\r\n");
    int created = 0;
    // The callback runs once, during construction. There is no reader until Open() has been
    // called.
    TMyINISetupFile ini(nullptr, [&](QObject *) { ++created; });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ini.IniFile(), nullptr);
    ASSERT_TRUE(ini.Open(name));
    const TMemIniFile *f = ini.IniFile();
    ASSERT_NE(f, nullptr);

    const struct {
        const char *section;
        const char *key;
        // Names match without regard to case. Of two equal keys the first counts, so CO is 1 and
        // not 99. A line is split at its first equals sign, so Formula is "a=b".
        const char *expected;
    } strings[] = {
        {"SupportedGases", "CO/H2S", "2"}, {"SUPPORTEDGASES", "quad", "4"}, {"CO/H2SGas", "CO", "1"},
        {"DefaultGasValue", "Formula", "a=b"}, {"DefaultGasValue", "Missing", "dflt"}, {"NoSection", "CO", "dflt"},
    };
    for (const auto &c : strings)
        EXPECT_EQ(f->ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("dflt")),
                  QString::fromLatin1(c.expected))
            << c.section << "/" << c.key;

    EXPECT_EQ(f->ReadInteger(QStringLiteral("DefaultGasValue"), QStringLiteral("COGas"), 65535), 1000);
    // A value that is not a number gives the default, just as a missing section does in the next
    // check.
    EXPECT_EQ(f->ReadInteger(QStringLiteral("DefaultGasValue"), QStringLiteral("H2SGas"), 65535), 65535);
    EXPECT_EQ(f->ReadInteger(QStringLiteral("T63"), QStringLiteral("O2"), 255), 255);
    // Keys come in file order. Late was written under [supportedgases] and joins the section of
    // that name, which keeps its first spelling.
    EXPECT_EQ(f->ReadSection(QStringLiteral("SupportedGases")),
              (QStringList{QStringLiteral("CO/H2S"), QStringLiteral("O2"), QStringLiteral("Quad"), QStringLiteral("Late")}));
    // Here both CO lines are listed, unlike in ReadString, while the line without an equals sign
    // is left out.
    EXPECT_EQ(f->ReadSectionValues(QStringLiteral("co/h2sgas")),
              (QStringList{QStringLiteral("H2S=2"), QStringLiteral("CO=1"), QStringLiteral("CO=99")}));
    EXPECT_EQ(f->ReadSections(), (QStringList{QStringLiteral("SupportedGases"), QStringLiteral("CO/H2SGas"),
                                              QStringLiteral("DefaultGasValue")}));
    EXPECT_FALSE(f->ValueExists(QStringLiteral("SupportedGases"), QStringLiteral("stray")));
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndReopeningReadsAfresh)
{
    TMyINISetupFile ini;
    EXPECT_FALSE(ini.Open(dir.filePath(QStringLiteral("absent.ini"))));
    // After a failed Open() there is still a reader, only an empty one, so it can be asked without
    // a null check.
    ASSERT_NE(ini.IniFile(), nullptr);
    EXPECT_TRUE(ini.IniFile()->ReadSections().isEmpty());

    const QString name = write("[SupportedGases]\nCO=1\n");
    ASSERT_TRUE(ini.Open(name));
    EXPECT_EQ(ini.IniFile()->ReadInteger(QStringLiteral("SupportedGases"), QStringLiteral("CO"), 0), 1);
    // The file changes under the same name; reading 3 and no longer 1 shows that the second Open()
    // did not reuse the old content.
    write("[SupportedGases]\nCO=3\n");
    ASSERT_TRUE(ini.Open(name));
    EXPECT_EQ(ini.IniFile()->ReadInteger(QStringLiteral("SupportedGases"), QStringLiteral("CO"), 0), 3);
}

class LauncherTest : public ::testing::Test {
protected:
    // A program that records its working folder and arguments.
    void makeProgram(const QString &folder)
    {
        QFile f(folder + QStringLiteral("/tool.sh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\npwd > started.txt\necho \"$@\" >> started.txt\n");
        // Linux refuses to run a file that is still open for writing, so it has to be closed
        // before the launch.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
};

TEST_F(LauncherTest, StartsTheProgramInItsFolder)
{
    makeProgram(dir.path());
    // The folder may end in nothing, a slash or a backslash; each form has to lead to the same
    // program.
    const QString forms[] = {dir.path(), dir.path() + QStringLiteral("/"), dir.path() + QStringLiteral("\\")};
    for (const QString &folder : forms) {
        // A file left by the previous round would satisfy the wait below at once.
        QFile::remove(dir.filePath(QStringLiteral("started.txt")));
        EXPECT_TRUE(RunExternalProgram(QStringLiteral("tool.sh"), folder, QStringLiteral("-a \"two words\"")));
        // The program runs on its own and writes after the call has returned. The script creates
        // the file with its first line, so the test waits for both line breaks and not just for
        // the file.
        ASSERT_TRUE(waitUntil([&] {
            QFile f(dir.filePath(QStringLiteral("started.txt")));
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == 2;
        })) << folder.toStdString();
        QFile f(dir.filePath(QStringLiteral("started.txt")));
        f.open(QIODevice::ReadOnly);
        // The quotes around the two words are taken off before the program gets its arguments.
        EXPECT_EQ(f.readAll(), dir.path().toUtf8() + "\n-a two words\n");
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

// The call returns true even though nothing was started, so the message is the only sign of the
// failure.
TEST_F(LauncherTest, MissingProgramIsReported)
{
    EXPECT_TRUE(RunExternalProgram(QStringLiteral("Harlowmere_Pro.exe"), dir.path(), QString()));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              dir.path() + QStringLiteral("/Harlowmere_Pro.exe could not be found!  The software may have to be installed."));
    // Empties the record so that the next count covers the second call alone.
    dialogs.clear();
    // With an empty folder the message shows the bare name, without a leading slash.
    EXPECT_TRUE(RunExternalProgram(QStringLiteral("Kandrel.exe"), QString(), QString()));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              QStringLiteral("Kandrel.exe could not be found!  The software may have to be installed."));
}

} // namespace
