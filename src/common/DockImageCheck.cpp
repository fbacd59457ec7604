/*
 * Checks a dock image and reads its version and date from the header alone; each call opens the
 * file anew and tests the length before using an offset.
 */
#include "DockImageCheck.h"

#include <QFile>

namespace {
QByteArray readHeader(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(DockImage::kHeaderRead);
}

// High byte first: 0x01 0x2C gives 300. The quint8 casts keep bytes above 127 from turning
// negative.
int wordAt(const QByteArray &b, int offset)
{
    return (quint8(b[offset]) << 8) | quint8(b[offset + 1]);
}
} // namespace

int ValidateSolvFlashFile(const QString &fileName)
{
    const QByteArray head = readHeader(fileName);
    // An empty file counts as unreadable too.
    if (head.isEmpty())
        return 1;
    if (head.size() < DockImage::kMarkOffset + 2 || wordAt(head, DockImage::kMarkOffset) != DockImage::kValidMark)
        return 2;
    return 0;
}

int ReadDockImageVersion(const QString &fileName)
{
    const QByteArray head = readHeader(fileName);
    if (head.size() < DockImage::kVersionOffset + 2)
        return 0;
    return wordAt(head, DockImage::kVersionOffset);
}

QString ReadDockImageDateText(const QString &fileName)
{
    const QByteArray head = readHeader(fileName);
    if (head.size() <= DockImage::kDateOffset)
        return QString();
    QByteArray text = head.mid(DockImage::kDateOffset);
    // Without a NUL, the text runs to the end of the bytes read.
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return QString::fromLatin1(text);
}
