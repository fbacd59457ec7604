/*
 * Finds a folder for the user's sockets and lock files, taking the one from the environment if it
 * exists and otherwise a private one under /tmp. The fallback tries a fixed name first, then a
 * random one remembered per base for the life of the process.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QHash>
#include <mutex>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownPrivateFolder(const QByteArray &path)
{
    struct stat st{};
    // lstat does not follow a link, so a link fails the folder test. The mask includes the special
    // bits, so mode 01700 fails too.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 07777) == 0700;
}

} // namespace

QString RuntimeFolder::path()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return xdg;
    return fallback(QStringLiteral("/tmp"));
}

QString RuntimeFolder::fallback(const QString &Base)
{
    const passwd *pw = ::getpwuid(::getuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
    const QString named = Base + QStringLiteral("/vantrelix-") + user;
    const QByteArray namedPath = named.toLocal8Bit();

    static std::mutex mutex;
    static QHash<QString, QString> made; // the private folder of this run, per base
    std::lock_guard<std::mutex> lock(mutex);
    ::mkdir(namedPath.constData(), 0700);
    // The result of mkdir is not needed: this check judges a new folder and an existing one alike.
    if (ownPrivateFolder(namedPath))
        return named;
    const auto found = made.constFind(Base);
    // Checked again on each call, since the folder may have been removed or changed; a new one
    // then replaces the entry.
    if (found != made.constEnd() && ownPrivateFolder(found->toLocal8Bit()))
        return *found;
    QByteArray pattern = namedPath + "-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in pattern and creates the folder with
    // mode 0700.
    if (!::mkdtemp(pattern.data()))
        return QString(); // no safe folder: the callers go without

    const QString own = QString::fromLocal8Bit(pattern);
    made.insert(Base, own);
    return own;
}
