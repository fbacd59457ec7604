/*
 * Loads binary resources of a known size from a folder looked up afresh on each call, and reports
 * failures as text.
 */
#include "DeviceResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

QString DeviceResources::folder()
{
    const QString overridden = qEnvironmentVariable("VANTRELIX_RESOURCES");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
}

bool DeviceResources::read(const QString &name, int expectedSize, QByteArray &data, QString &error)
{
    // Cleared first, so a failed read leaves no old bytes behind.
    data.clear();
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".bin"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The device file %1 is missing: %2").arg(name, path);
        return false;
    }
    // Asking for one byte more than expected exposes a file that is too long without reading all
    // of it.
    const QByteArray bytes = f.read(qint64(expectedSize) + 1);
    if (bytes.size() != expectedSize) {
        error = QStringLiteral("The device file %1 has %2 bytes instead of %3: %4")
                    .arg(name).arg(bytes.size()).arg(expectedSize).arg(path);
        return false;
    }
    data = bytes;
    error.clear();
    return true;
}
