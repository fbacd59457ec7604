// The firmware image catalogues: the newest dock image per family and the newest instrument image
// per variant, from the files alone.
#include "Dialogs.h"
#include "DockImageCheck.h"
#include "FlashCatalogue.h"
#include "SolvaneFlashImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Writes made-up firmware images into a temporary folder and checks which of them the catalogue
// names as the newest. The image builders put a version and a date or variant letter at the
// offsets the program's own headers define and leave the other bytes zero. The parameter tables
// pair a set of files with the expected winners, and each case runs in a folder of its own. A
// family without a dock image is reported as "NONE", a variant without an instrument image as a
// single space.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a dock image with the version as a big-endian word: 690 is 0x02B2 and is stored as 02 B2.
// The function has the same name as the DockImage scope; that works because a name in front of ::
// is looked up among namespaces and types and not among functions.
QByteArray DockImage(int version, const QByteArray &date = "Jan 12 2024 09:00:00", int size = DockImage::kSize)
{
    // The buffer is made long enough for the header fields whatever size is asked for, and is cut
    // to size at the end. That is how a file ending in the middle of the version or the date is
    // made.
    QByteArray image(qMax(size, DockImage::kHeaderRead + 10), '\0');
    image[DockImage::kVersionOffset] = char(version >> 8);
    image[DockImage::kVersionOffset + 1] = char(version & 0xFF);
    image.replace(DockImage::kDateOffset, date.size(), date);
    image.truncate(size);
    return image;
}

// A classic image: version text of four characters, variant letter or 0xFF for none.
QByteArray ClassicImage(const char *version, char variant)
{
    QByteArray image(SolvaneFlashImage::ClassicSize, '\0');
    // The text is padded or cut to four characters, "2.1" becoming "2.1 ", so that the replacement
    // does not change the length of the image.
    image.replace(SolvaneFlashImage::Classic::Version, 4, QByteArray(version).leftJustified(4, ' ', true));
    image[SolvaneFlashImage::Classic::Variant] = variant;
    return image;
}

// The version is a number of hundredths stored low byte first, the reverse of the dock image: 925
// is 0x039D and is stored as 9D 03.
QByteArray NewGenerationImage(int hundredths, char variant)
{
    QByteArray image(SolvaneFlashImage::NewGenerationSize, '\0');
    image[SolvaneFlashImage::NewGeneration::Version] = char(hundredths & 0xFF);
    image[SolvaneFlashImage::NewGeneration::Version + 1] = char(hundredths >> 8);
    image[SolvaneFlashImage::NewGeneration::Variant] = variant;
    return image;
}

struct DockFile {
    const char *name;
    int version; // -1: not an image (a few bytes only)
};

struct DockCase {
    const char *what;
    std::vector<DockFile> files;
    const char *wiznet;
    const char *digi;
};

class DockCatalogue : public ::testing::TestWithParam<DockCase> {};

TEST_P(DockCatalogue, NewestImageOfEachFamily)
{
    QTemporaryDir dir;
    // A negative version writes five bytes of text, too few to be an image.
    for (const DockFile &f : GetParam().files)
        WriteFile(dir.filePath(QString::fromLatin1(f.name)), f.version < 0 ? QByteArray("short") : DockImage(f.version));
    EXPECT_EQ(FlashCatalogue::GetLatestFlashVersion(dir.path(), "WIZNET"), QString::fromLatin1(GetParam().wiznet));
    EXPECT_EQ(FlashCatalogue::GetLatestFlashVersion(dir.path(), "DIGI"), QString::fromLatin1(GetParam().digi));
}

// The family follows from the version and not from the file name: up to 677 is WIZNET, from 678 on
// is DIGI. In the first case Kernel.bin at 690 would beat d.bin at 680, so the answer d.bin shows
// that the kernel is left out. The extension is compared without case, the kernel's name with
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockCatalogue,
    ::testing::Values(
        DockCase{"kernel and one image per family", {{"Kernel.bin", 690}, {"w.bin", 672}, {"d.bin", 680}}, "w.bin", "d.bin"},
        // Only the exact name is the kernel; another spelling is an ordinary image.
        DockCase{"kernel spelled otherwise", {{"KERNEL.BIN", 695}, {"d.bin", 680}, {"w.bin", 600}}, "w.bin", "KERNEL.BIN"},
        DockCase{"equal versions: first in name order", {{"b.bin", 690}, {"a.bin", 690}, {"w.bin", 672}}, "w.bin", "a.bin"},
        DockCase{"678 is the first DIGI version", {{"d.bin", 678}, {"w.bin", 677}}, "w.bin", "d.bin"},
        DockCase{"one family only", {{"w1.bin", 672}, {"w2.bin", 675}}, "w2.bin", "NONE"},
        DockCase{"empty folder", {}, "NONE", "NONE"},
        DockCase{"other extensions are not images", {{"w.img", 672}, {"d.BIN", 690}, {"w.Bin", 650}}, "w.Bin", "d.BIN"},
        DockCase{"short and unreadable files never count", {{"short.bin", -1}, {"d.bin", 690}, {"w.bin", 670}},
                 "w.bin", "d.bin"},
        DockCase{"newest of several", {{"a.bin", 672}, {"b.bin", 677}, {"c.bin", 674}, {"x.bin", 700}, {"y.bin", 690}},
                 "b.bin", "x.bin"}),
    [](const auto &info) {
        // gtest test names may hold letters, digits and underscores, so spaces and punctuation
        // become underscores. Two cases whose texts differ in punctuation alone would get the same
        // name, which gtest rejects.
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(DockImageHeader, FieldsNeverReadPastTheFile)
{
    QTemporaryDir dir;
    // size is the length of the file; version and date are what must be read from it. A field that
    // is cut differs by kind: half a version word counts as 0, whereas a cut date gives the
    // characters that are there, five of them for "Jan 1".
    struct Case {
        int size;
        int version;
        QString date;
    } cases[] = {
        {0, 0, ""},                                     // nothing to read
        {DockImage::kVersionOffset + 1, 0, ""},          // version word cut in half
        {DockImage::kVersionOffset + 2, 690, ""},        // version, no date
        {DockImage::kDateOffset + 5, 690, "Jan 1"},      // date cut by the end of the file
        {DockImage::kSize, 690, "Jan 12 2024 09:00:00"}, // whole image
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(c.size));
        WriteFile(path, DockImage(690, "Jan 12 2024 09:00:00", c.size));
        // Both start with values that no case expects, so an output left unwritten would fail.
        int version = -1;
        QString date = "x";
        FlashCatalogue::GetFlashFileVersionandDate(path, version, date);
        EXPECT_EQ(version, c.version) << c.size;
        EXPECT_EQ(date, c.date) << c.size;
    }
    int version = -1;
    QString date = "x";
    FlashCatalogue::GetFlashFileVersionandDate(dir.filePath("missing.bin"), version, date);
    EXPECT_EQ(version, 0);
    EXPECT_TRUE(date.isEmpty());
}

// The newest name is passed in and out: a version 0 image, a missing file and an empty list all
// leave the earlier value standing.
TEST(DockImageList, ProcessLeavesNewestAloneWithoutAnImage)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("zero.bin"), DockImage(0));
    QString newest = "before";
    FlashCatalogue::ProcessFlashList(newest, dir.path(), {"zero.bin", "missing.bin"});
    EXPECT_EQ(newest, "before");
    FlashCatalogue::ProcessFlashList(newest, dir.path(), {});
    EXPECT_EQ(newest, "before");
}

// ---- instrument images ----

struct InstrumentFile {
    const char *path; // under the image folder
    QByteArray bytes;
};

struct InstrumentCase {
    const char *what;
    std::vector<InstrumentFile> files;
    // Expected path per variant (A, B, C, U, V, P, NG A, NG B, NG S, NG D); " " for none.
    std::array<const char *, 10> expected;
};

class InstrumentCatalogue : public ::testing::TestWithParam<InstrumentCase> {};

constexpr const char *kNone = " ";

TEST_P(InstrumentCatalogue, NewestImageOfEachVariant)
{
    QTemporaryDir dir;
    // Both subfolders are made even for cases without files in them, because a missing folder is
    // reported in a message and this test expects none.
    QDir().mkpath(dir.filePath("A"));
    QDir().mkpath(dir.filePath("B"));
    for (const InstrumentFile &f : GetParam().files)
        WriteFile(dir.filePath(QString::fromLatin1(f.path)), f.bytes);
    ScriptedDialogs dialogs;
    std::array<QString, 10> names;
    const bool found = FlashCatalogue::GetLatestSolvaneFlash(dir.path(), names);
    bool anyExpected = false;
    for (int v = 0; v < 10; ++v) {
        // This compares pointers, not texts. A blank entry in the tables has to be written as N or
        // kNone; a separate " " literal may have another address and would then be taken for a
        // file name.
        const QString expected = GetParam().expected[size_t(v)] == kNone
                                     ? QStringLiteral(" ")
                                     : dir.path() + QLatin1Char('/') + QString::fromLatin1(GetParam().expected[size_t(v)]);
        anyExpected = anyExpected || expected != QStringLiteral(" ");
        EXPECT_EQ(names[size_t(v)], expected) << "variant " << v;
    }
    // The return value has to be true exactly when at least one variant has an image.
    EXPECT_EQ(found, anyExpected);
    EXPECT_TRUE(dialogs.messages().empty());
}

// A short name that keeps the rows of ten readable. It is initialised from a constant, so it is
// set before the registration below runs at start-up.
const char *N = kNone;

// The version decides first: a.bin at 5.0 beats A/a.bin at 4.0. At equal versions the folder comes
// next, so A/z.bin beats a.bin although its name sorts later, and then the name. The unlettered
// 9.9 image in the main folder would win if it counted, but without a letter or a variant folder
// it belongs to no variant. long.bin is one byte over the classic size.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstrumentCatalogue,
    ::testing::Values(
        InstrumentCase{"three C images: the highest version",
                       {{"c1.bin", ClassicImage("2.1", 'C')}, {"c2.bin", ClassicImage("2.5", 'C')},
                        {"c3.bin", ClassicImage("2.3", 'C')}},
                       {N, N, "c2.bin", N, N, N, N, N, N, N}},
        InstrumentCase{"new generation only: classic outputs stay blank",
                       {{"ng-a.bin", NewGenerationImage(925, 'A')}, {"ng-d.bin", NewGenerationImage(930, 'D')}},
                       {N, N, N, N, N, N, "ng-a.bin", N, N, "ng-d.bin"}},
        InstrumentCase{"unlettered classic images stand for the variant of their folder",
                       {{"A/plain.bin", ClassicImage("3.0", char(0xFF))}, {"B/plain.bin", ClassicImage("3.1", char(0xFF))},
                        {"plain.bin", ClassicImage("9.9", char(0xFF))}},
                       {"A/plain.bin", "B/plain.bin", N, N, N, N, N, N, N, N}},
        InstrumentCase{"an image lettered for another variant is never A or B",
                       {{"A/u.bin", ClassicImage("4.0", 'U')}, {"B/p.bin", ClassicImage("4.0", 'P')}},
                       {N, N, N, "A/u.bin", N, "B/p.bin", N, N, N, N}},
        InstrumentCase{"lettered A and B images count in any folder",
                       {{"a.bin", ClassicImage("5.0", 'A')}, {"A/a.bin", ClassicImage("4.0", 'A')},
                        {"b.bin", ClassicImage("5.0", 'B')}},
                       {"a.bin", "b.bin", N, N, N, N, N, N, N, N}},
        InstrumentCase{"equal versions: folder A before the main folder, names in order",
                       {{"A/z.bin", ClassicImage("5.0", 'A')}, {"a.bin", ClassicImage("5.0", 'A')},
                        {"v2.bin", ClassicImage("1.0", 'V')}, {"v1.bin", ClassicImage("1.0", 'V')}},
                       {"A/z.bin", N, N, N, "v1.bin", N, N, N, N, N}},
        InstrumentCase{"files of other sizes are skipped",
                       {{"short.bin", QByteArray(100, 'C')}, {"long.bin", ClassicImage("2.0", 'C') + "x"},
                        {"ok.bin", ClassicImage("1.0", 'C')}},
                       {N, N, "ok.bin", N, N, N, N, N, N, N}},
        InstrumentCase{"no image at all", {}, {N, N, N, N, N, N, N, N, N, N}}));

TEST(InstrumentCatalogueFolders, EachMissingFolderIsReportedOnce)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("nowhere");
    ScriptedDialogs dialogs;
    // The names start out empty, so finding a space in each shows that they are filled in even
    // when the search fails.
    std::array<QString, 10> names;
    EXPECT_FALSE(FlashCatalogue::GetLatestSolvaneFlash(missing, names));
    EXPECT_EQ(dialogs.texts(), QStringList({"Location not found: " + missing + "/A", "Location not found: " + missing + "/B",
                                            "Location not found: " + missing}));
    for (const QString &n : names)
        EXPECT_EQ(n, " ");
}

TEST(InstrumentCatalogueFolders, FolderFromTheRegistryValue)
{
    // A slash at the end is dropped; with or without it the result is the same folder.
    EXPECT_EQ(FlashCatalogue::InstrumentImageFolder("/opt/images/"), "/opt/images");
    EXPECT_EQ(FlashCatalogue::InstrumentImageFolder("/opt/images"), "/opt/images");
    EXPECT_EQ(FlashCatalogue::InstrumentImageFolder(""), "/Program Files/Velmarquis/Flash Upload Utilities/Solvane");
}

} // namespace
