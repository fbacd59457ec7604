// The runtime folder outside a session: "vantrelix-<user>" under the base only when it is this
// user's own folder of mode 0700, else a private folder of this run.
#include "RuntimeFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An account without a passwd entry gives its number instead, so uid 1234 yields "1234". The
// result must match the name RuntimeFolder builds, or the cases that expect the named folder fail.
QString userName()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
}

struct Folder {
    bool ok = false;
    unsigned mode = 0;
    uid_t owner = 0;
};

// Uses lstat, so a link is judged as a link and not as the folder behind it. The mask 07777 keeps
// the set-id and sticky bits, so a mode of 0700 means exactly that.
Folder inspect(const QString &path)
{
    struct stat st{};
    if (path.isEmpty() || ::lstat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {true, unsigned(st.st_mode & 07777), st.st_uid};
}

TEST(RuntimeFolder, TheNamedFolderOnlyWhenItIsTheUsersOwnAndClosed)
{
    enum Setup { Missing, Private, OpenToOthers, OtherOwner, Link, PlainFile };
    const struct {
        Setup setup;
        const char *what;
        bool named;
    } cases[] = {
        {Missing, "missing: made with mode 0700", true},
        {Private, "the user's own with mode 0700", true},
        {OpenToOthers, "mode 0777 (anyone may replace the sockets)", false},
        {OtherOwner, "made by another user", false},
        {Link, "a link to a folder of the user's", false},
        {PlainFile, "a file in its place", false},
    };
    for (const auto &c : cases) {
        // Each case has a new base, so nothing made for an earlier one is found in it.
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString named = base.path() + QStringLiteral("/vantrelix-") + userName();
        const QByteArray namedPath = named.toLocal8Bit();
        QTemporaryDir elsewhere;
        switch (c.setup) {
        case Missing: break;
        case Private: ASSERT_EQ(::mkdir(namedPath.constData(), 0700), 0); break;
        case OpenToOthers:
            ASSERT_EQ(::mkdir(namedPath.constData(), 0700), 0);
            // mkdir's mode is cut by the umask and chmod's is not, so 0777 needs this second step.
            ASSERT_EQ(::chmod(namedPath.constData(), 0777), 0);
            break;
        case OtherOwner:
            if (::getuid() != 0)
                continue; // only a superuser can give a folder away
            ASSERT_EQ(::mkdir(namedPath.constData(), 0700), 0);
            ASSERT_EQ(::chown(namedPath.constData(), 65534, 65534), 0);
            break;
        case Link:
            // The target would pass on its own, being the user's with mode 0700, so only the link
            // can be the reason for refusal.
            ASSERT_EQ(::chmod(elsewhere.path().toLocal8Bit().constData(), 0700), 0);
            ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), namedPath.constData()), 0);
            break;
        case PlainFile: {
            QFile f(named);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            break;
        }
        }
        const QString folder = RuntimeFolder::fallback(base.path());
        if (c.named) {
            EXPECT_EQ(folder, named) << c.what;
        } else {
            EXPECT_NE(folder, named) << c.what;
            // The refused cases share one process, so a private folder remembered from an earlier
            // base would fail here.
            EXPECT_TRUE(folder.startsWith(base.path() + QLatin1Char('/'))) << folder.toStdString();
            // The same private folder for the rest of the run.
            EXPECT_EQ(RuntimeFolder::fallback(base.path()), folder) << c.what;
        }
        // Holds for both outcomes: the folder must already exist when fallback returns, closed to
        // others and owned by this user.
        const Folder f = inspect(folder);
        EXPECT_TRUE(f.ok) << c.what;
        EXPECT_EQ(f.mode, 0700u) << c.what;
        EXPECT_EQ(f.owner, ::getuid()) << c.what;
    }
}

TEST(RuntimeFolder, TheSessionFolderComesFirst)
{
    QTemporaryDir session;
    ScopedEnv env("XDG_RUNTIME_DIR", session.path().toLocal8Bit());
    // The session's folder is returned as it is, with no "vantrelix-" folder added below it.
    EXPECT_EQ(RuntimeFolder::path(), session.path());
}

} // namespace
