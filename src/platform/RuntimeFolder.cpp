#include "RuntimeFolder.h"

#include <QDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QString RuntimeFolder::path()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return xdg;
    const passwd *pw = getpwuid(getuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(getuid());
    const QString dir = QStringLiteral("/tmp/vantrelix-") + user;
    ::mkdir(dir.toLocal8Bit().constData(), 0700);
    return dir;
}
