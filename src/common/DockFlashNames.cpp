/*
 * Defines the dock image names, answer and folder that the program shares; DockFlashFolder
 * supplies a default while the folder is empty.
 */
#include "DockFlashNames.h"

#include <QCoreApplication>
#include <QDir>

QString gFlashVersionNameWiznet;
QString gFlashVersionNameDigi;
int gDockFlashAllAnswer = 1;
QString gDockFlashFolder;

QString DockFlashFolder()
{
    if (!gDockFlashFolder.isEmpty())
        return gDockFlashFolder;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DockFlash"));
}
