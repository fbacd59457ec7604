/*
 * Checks TRegistry against the text file it stores keys in, working from both sides. Some tests
 * write through TRegistry and compare the raw bytes of the file, others lay down raw bytes and
 * read them back through TRegistry. The fixture points VANTRELIX_REGISTRY at a path in a temporary
 * folder, so a TRegistry made in a test body works on that test's own file. The expectations fix
 * the line format, the lookup rules, what is refused, the file's mode and how two writers share
 * it.
 */
#include "Registry.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is made here. The file does not exist until a test writes it, and the test
        // for a missing file depends on that.
        file = dir.filePath(QStringLiteral("registry.ini"));
        env = std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", file.toUtf8());
    }
    // Replaces the whole content. The file is closed when f goes out of scope, so the bytes are on
    // disk for a TRegistry used afterwards. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void writeFile(const QByteArray &text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing or unreadable file gives the same empty result as an empty one. Line ends come
    // back as stored, which the tests for \r\n need.
    QByteArray fileText() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString file;
    // Members are destroyed in reverse order, so env goes before the folder that its value points
    // into.
    std::unique_ptr<ScopedEnv> env;
};

TEST_F(RegistryTest, KeyPathsAndValueNamesMatchWithoutRegardToCase)
{
    TRegistry w;
    ASSERT_TRUE(w.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), true));
    ASSERT_TRUE(w.WriteString(QStringLiteral("DockTimeout"), QStringLiteral("5")));
    w.CloseKey();

    EXPECT_TRUE(fileText().contains("[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Vantrelix]\nDockTimeout=5\n"));

    TRegistry r;
    ASSERT_TRUE(r.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\VELMARQUIS\\Vantrelix")));
    EXPECT_EQ(r.ReadString(QStringLiteral("docktimeout")), QStringLiteral("5"));
    EXPECT_TRUE(r.ValueExists(QStringLiteral("DOCKTIMEOUT")));
    // A write under another spelling replaces the value instead of adding a second one.
    ASSERT_TRUE(r.OpenKey(QStringLiteral("software\\velmarquis\\vantrelix"), false));
    ASSERT_TRUE(r.WriteString(QStringLiteral("DOCKTIMEOUT"), QStringLiteral("7")));
    // The first spelling stays: the write as DOCKTIMEOUT changed the text, not the stored name.
    EXPECT_EQ(r.GetValueNames(), QStringList{QStringLiteral("DockTimeout")});
    EXPECT_EQ(r.ReadString(QStringLiteral("DockTimeout")), QStringLiteral("7"));
    EXPECT_EQ(fileText().count("[HKEY_LOCAL_MACHINE"), 1);
}

TEST_F(RegistryTest, MissingFileMissingKeyAndMissingValue)
{
    TRegistry r;
    EXPECT_FALSE(r.OpenKeyReadOnly(QStringLiteral("Software\\Velmarquis\\Vantrelix")));
    EXPECT_FALSE(r.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), false));
    EXPECT_EQ(r.ReadString(QStringLiteral("DockTimeout")), QString());
    // Failed opens must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(file));

    writeFile("[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Vantrelix\\QC]\nQCDir=/data/qc\n");
    // A parent key exists when a key below it does, as on Windows.
    EXPECT_TRUE(r.KeyExists(QStringLiteral("Software\\Velmarquis")));
    // The file has no section for this key, only for its child QC. The key opens all the same, but
    // the child's values do not show through.
    ASSERT_TRUE(r.OpenKeyReadOnly(QStringLiteral("Software\\Velmarquis\\Vantrelix")));
    EXPECT_FALSE(r.ValueExists(QStringLiteral("QCDir")));
    EXPECT_FALSE(r.WriteString(QStringLiteral("X"), QStringLiteral("1"))) << "read-only key";
    // The other root is a different tree.
    TRegistry user(HKEY_CURRENT_USER);
    EXPECT_FALSE(user.KeyExists(QStringLiteral("Software\\Velmarquis")));
}

TEST_F(RegistryTest, GarbledLinesAreSkippedAndKeptOnRewrite)
{
    // The first header lacks its closing bracket, so it opens no key, and orphan stands before any
    // key. The \r\n ends check that the \r does not become part of a value.
    writeFile("; maker's notes\r\n"
              "orphan=outside any key\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Vantrelix\r\n"
              "this line has no equals sign\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\Vantrelix]\r\n"
              "\x01\x02garbage\r\n"
              "CalNow=True\r\n"
              "CalGasLotNum= \r\n"
              "Formula=a=b\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\VX]\r\n"
              "QSProLocation=/opt/harlowmere/\r\n");
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), false));
    EXPECT_EQ(r.ReadString(QStringLiteral("CalNow")), QStringLiteral("True"));
    EXPECT_EQ(r.ReadString(QStringLiteral("CalGasLotNum")), QStringLiteral(" ")) << "texts are kept exactly";
    // The name ends at the first equals sign; later ones belong to the text.
    EXPECT_EQ(r.ReadString(QStringLiteral("Formula")), QStringLiteral("a=b"));
    EXPECT_EQ(r.ReadString(QStringLiteral("orphan")), QString());

    ASSERT_TRUE(r.WriteString(QStringLiteral("SkipCal"), QStringLiteral("False")));
    // The rewrite ends its lines with \n alone, so the texts expected below have no \r. The blank
    // line before the next header stays behind the added value.
    const QByteArray after = fileText();
    EXPECT_TRUE(after.contains("; maker's notes\n"));
    EXPECT_TRUE(after.contains("this line has no equals sign\n"));
    // The new value joins its own key, not the end of the file.
    EXPECT_TRUE(after.contains("Formula=a=b\nSkipCal=False\n\n[HKEY_LOCAL_MACHINE\\Software\\Velmarquis\\VX]"));
    TRegistry vx;
    ASSERT_TRUE(vx.OpenKeyReadOnly(QStringLiteral("Software\\Velmarquis\\VX")));
    EXPECT_EQ(vx.ReadString(QStringLiteral("QSProLocation")), QStringLiteral("/opt/harlowmere/"));
}

TEST_F(RegistryTest, TextsThatCannotBeStoredOnOneLineAreRefused)
{
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), true));
    // Taken after the key was created, as that may write to the file itself. A difference later
    // can then come only from the refused calls.
    const QByteArray before = fileText();
    EXPECT_FALSE(r.WriteString(QStringLiteral("Name"), QStringLiteral("two\nlines")));
    EXPECT_FALSE(r.WriteString(QStringLiteral("Name"), QStringLiteral("cr\rinside")));
    // Stored as a=b=x, this would read back as the name a with the text b=x.
    EXPECT_FALSE(r.WriteString(QStringLiteral("a=b"), QStringLiteral("x")));
    EXPECT_FALSE(r.WriteString(QStringLiteral("[Section]"), QStringLiteral("x")));
    EXPECT_EQ(fileText(), before);
    EXPECT_FALSE(r.OpenKey(QStringLiteral("Bad]Key"), true));
}

TEST_F(RegistryTest, ANewFileIsTheUsersAloneAndAnOldOneKeepsItsMode)
{
    // Qt keeps owner, user, group and other in one hex digit each, so 0x7777 covers all four. Read
    // and write for owner and user give 0x6600.
    const auto mode = [&] { return int(QFileInfo(file).permissions() & 0x7777); };
    const auto write = [&](const QString &value) {
        TRegistry r;
        ASSERT_TRUE(r.OpenKey(QStringLiteral("Software\\Velmarquis\\VX\\SQLServer"), true));
        ASSERT_TRUE(r.WriteString(QStringLiteral("Password"), value));
    };
    write(QStringLiteral("q83vEjRWeJq8"));
    EXPECT_EQ(mode(), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
    struct stat st{};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The owner opened it to the group: a rewrite keeps that.
    ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0640), 0);
    // The file exists now, so its mode must survive however the new content gets there. A
    // replacement made with the mode of a new file would show 0600 here.
    write(QStringLiteral("other"));
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(fileText().contains("Password=other"));
}

TEST_F(RegistryTest, UnwritableFileReportsFailure)
{
    // A plain file stands where the folder should be, so the path fails for a superuser too, whom
    // a permission bit would not stop.
    writeFile("not a folder");
    ScopedEnv inside("VANTRELIX_REGISTRY", (file + QStringLiteral("/registry.ini")).toUtf8());
    TRegistry r;
    EXPECT_FALSE(r.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), true));
}

TEST_F(RegistryTest, DefaultFileFollowsXdgConfigHome)
{
    // Overrides the fixture's value, which would name the file and hide the default path.
    ScopedEnv noFile("VANTRELIX_REGISTRY", QByteArray());
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(TRegistry::FileName(), dir.filePath(QStringLiteral("velmarquis/registry.ini")));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoValue)
{
    // Each thread has its own TRegistry, and the ranges 0 to 39 and 100 to 139 do not overlap, so
    // 80 names must remain. If one writer saved a copy read before the other's write, that value
    // would vanish and the count would fall short.
    auto writer = [](int first) {
        TRegistry r;
        if (!r.OpenKey(QStringLiteral("Software\\Velmarquis\\Vantrelix"), true))
            return;
        for (int i = first; i < first + 40; ++i)
            r.WriteString(QStringLiteral("V%1").arg(i), QString::number(i));
    };
    std::thread a(writer, 0), b(writer, 100);
    a.join();
    b.join();
    TRegistry r;
    ASSERT_TRUE(r.OpenKeyReadOnly(QStringLiteral("Software\\Velmarquis\\Vantrelix")));
    EXPECT_EQ(r.GetValueNames().size(), 80);
    EXPECT_EQ(r.ReadString(QStringLiteral("v139")), QStringLiteral("139"));
}

} // namespace
