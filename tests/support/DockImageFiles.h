#pragma once

#include "DockImageCheck.h"
#include "DockFlashNames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A dock firmware image of the version, with the validity mark and the date text; the firmware
// bytes follow a pattern so that a copy that lost or moved bytes shows.
inline QByteArray DockImageBytes(int version, quint16 mark = DockImage::kValidMark,
                                 const QByteArray &date = "Nov 30 2026 16:45:10", int size = DockImage::kSize)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 1024) & 0xFF);
    const auto put = [&](int at, quint16 w) {
        if (at + 1 < size) {
            b[at] = char(w >> 8);
            b[at + 1] = char(w & 0xFF);
        }
    };
    put(DockImage::kVersionOffset, quint16(version));
    put(DockImage::kMarkOffset, mark);
    for (int i = 0; i <= date.size() && DockImage::kDateOffset + i < size; ++i)
        b[DockImage::kDateOffset + i] = i < date.size() ? date[i] : '\0';
    return b;
}

inline bool WriteDockImageFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A "DockFlash" folder of the test's own, named to the pages as the main window names its
// catalogue's results; the names and the folder are put back when it goes.
class ScopedDockFlashFolder {
public:
    ScopedDockFlashFolder() : m_folder(gDockFlashFolder), m_wiznet(gFlashVersionNameWiznet), m_digi(gFlashVersionNameDigi)
    {
        gDockFlashFolder = m_dir.path();
    }
    ~ScopedDockFlashFolder()
    {
        gDockFlashFolder = m_folder;
        gFlashVersionNameWiznet = m_wiznet;
        gFlashVersionNameDigi = m_digi;
        gDockFlashAllAnswer = 1;
    }
    ScopedDockFlashFolder(const ScopedDockFlashFolder &) = delete;
    ScopedDockFlashFolder &operator=(const ScopedDockFlashFolder &) = delete;

    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    // Writes an image of the version and names it as the newest of both families, in this folder.
    void UseImage(int version, const QString &name = QStringLiteral("dock.bin"))
    {
        WriteDockImageFile(path(name), DockImageBytes(version));
        gDockFlashFolder = m_dir.path();
        gFlashVersionNameWiznet = name;
        gFlashVersionNameDigi = name;
    }

private:
    QTemporaryDir m_dir;
    QString m_folder, m_wiznet, m_digi;
};
