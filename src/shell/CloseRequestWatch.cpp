#include "CloseRequestWatch.h"

#include <QAction>
#include <QFile>
#include <QTimer>

void StartCloseRequestWatchFromEnvironment(QAction *Exit)
{
    const QString fileName = qEnvironmentVariable("VANTRELIX_CLOSE_REQUEST");
    if (fileName.isEmpty() || !Exit)
        return;
    auto *poll = new QTimer(Exit);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, Exit, [Exit, fileName] {
        // Removed first: a close that is delayed may be asked for again by a new file.
        if (QFile::exists(fileName) && QFile::remove(fileName))
            Exit->trigger();
    });
    poll->start();
}
