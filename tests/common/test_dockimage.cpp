/*
 * Writes files into a temporary directory and checks how the dock image readers and the device
 * resource reader judge them. makeImage builds the bytes and writeFile stores them; the image
 * readers then get a path, and the resource reader a name that it finds through an environment
 * variable.
 */
#include "DeviceResources.h"
#include "DockImageCheck.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray makeImage(int size, quint16 version, quint16 mark, const QByteArray &date)
{
    QByteArray b(size, char(0x5A));
    // Writes the high byte first: 678 is stored as 02 A6. A word that would cross the end is left
    // out whole.
    auto put = [&](int at, quint16 w) {
        if (at + 1 < size) {
            b[at] = char(w >> 8);
            b[at + 1] = char(w & 0xFF);
        }
    };
    put(DockImage::kVersionOffset, version);
    put(DockImage::kMarkOffset, mark);
    for (int i = 0; i < date.size() && DockImage::kDateOffset + i < size; ++i)
        b[DockImage::kDateOffset + i] = date[i];
    return b;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // Closed when it goes out of scope, so the bytes are in the file before a reader opens the
    // path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}
} // namespace

TEST(DockImageCheck, ValidityVersionAndDateOfImages)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
        // 0 for a good image, 1 for a file that is missing or empty, 2 for one that is too short
        // or has the wrong mark. The version is still read when the mark is wrong.
        int validity;
        int version;
        QString date;
    };
    // The length is given because the text holds a NUL: 20 characters, the NUL and "tail" make 25.
    // The date read back must end at the NUL.
    const QByteArray date("Mar 05 2011 10:22:01\0tail", 25);
    const Case cases[] = {
        {"good", makeImage(DockImage::kSize, 678, 0x7AA8, date), 0, 678, "Mar 05 2011 10:22:01"},
        {"wrong mark", makeImage(DockImage::kSize, 672, 0x7AA9, date), 2, 672, "Mar 05 2011 10:22:01"},
        {"100 bytes", QByteArray(100, 'x'), 2, 0, ""},
        {"header ends inside the mark", makeImage(2003, 605, 0x7AA8, ""), 2, 605, ""},
        // a date with no NUL runs to the end of what the header reader takes
        {"unterminated date", makeImage(DockImage::kSize, 700, 0x7AA8, QByteArray(50, 'D')), 0, 700,
         QString(DockImage::kHeaderRead - DockImage::kDateOffset, 'D')},
        {"empty", QByteArray(), 1, 0, ""},
    };
    for (const Case &c : cases) {
        const QString path = writeFile(dir, c.name, c.bytes);
        EXPECT_EQ(ValidateSolvFlashFile(path), c.validity) << c.name;
        EXPECT_EQ(ReadDockImageVersion(path), c.version) << c.name;
        EXPECT_EQ(ReadDockImageDateText(path), c.date) << c.name;
    }
    EXPECT_EQ(ValidateSolvFlashFile(dir.filePath("missing.bin")), 1);
    EXPECT_EQ(ReadDockImageVersion(dir.filePath("missing.bin")), 0);
}

TEST(DeviceResources, ReadsOnlyFilesOfTheExpectedSize)
{
    QTemporaryDir dir;
    ScopedEnv env("VANTRELIX_RESOURCES", dir.path().toUtf8());
    writeFile(dir, "KERNEL.bin", QByteArray(4096, char(1)));
    writeFile(dir, "TCPKERNEL.bin", QByteArray(4095, char(1)));

    QByteArray data;
    QString error;
    EXPECT_TRUE(DeviceResources::read("KERNEL", 4096, data, error));
    EXPECT_EQ(data.size(), 4096);

    // data still holds 4096 bytes from the read before, so the next check proves that a refused
    // read empties it.
    EXPECT_FALSE(DeviceResources::read("TCPKERNEL", 4096, data, error));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_TRUE(error.contains("4095 bytes instead of 4096")) << error.toStdString();

    EXPECT_FALSE(DeviceResources::read("DIGIKERNEL", 4096, data, error));
    EXPECT_TRUE(error.contains("DIGIKERNEL is missing")) << error.toStdString();
}
