/*
 * Picks the newest firmware files by the versions read from the images, not by their names. Dock
 * images go through a list: BuildInitialFlashList() filters a folder by family and
 * ProcessFlashList() finds the highest version in it. Instrument images are sorted into ten
 * variants by folder, generation and the letter the image carries. Both ways take their files in
 * the order of BinFiles() and replace a choice only for a strictly higher version, so the first of
 * equals stays.
 */
#include "FlashCatalogue.h"

#include "Dialogs.h"
#include "DockImageCheck.h"
#include "Solvane.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace FlashCatalogue {

namespace {

// Image files of a folder whose names end in ".bin" in any case, in name order: case-blind
// first, exact spelling between names that differ only in case.
QStringList BinFiles(const QString &Folder)
{
    QStringList names;
    const QFileInfoList entries = QDir(Folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (entry.fileName().endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive))
            names << entry.fileName();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int blind = QString::compare(a, b, Qt::CaseInsensitive);
        return blind != 0 ? blind < 0 : a < b;
    });
    return names;
}

QString InFolder(const QString &Folder, const QString &Name) { return QDir(Folder).filePath(Name); }

} // namespace

void GetFlashFileVersionandDate(const QString &FileName, int &Version, QString &DateText)
{
    Version = ReadDockImageVersion(FileName);
    DateText = ReadDockImageDateText(FileName);
}

void BuildInitialFlashList(const QString &Family, const QString &Folder, QStringList &List)
{
    for (const QString &name : BinFiles(Folder)) {
        if (name == QStringLiteral("Kernel.bin"))
            continue;
        int version = 0;
        QString date;
        GetFlashFileVersionandDate(InFolder(Folder, name), version, date);
        // A version of 0, which an unreadable file gives, passes as WIZNET here and is dropped
        // later by ProcessFlashList(). Any other family name matches nothing.
        if ((Family == QStringLiteral("DIGI") && version > 677) || (Family == QStringLiteral("WIZNET") && version < 678))
            List << name;
    }
}

void ProcessFlashList(QString &Newest, const QString &Folder, const QStringList &List)
{
    int best = 0;
    for (const QString &name : List) {
        int version = 0;
        QString date;
        GetFlashFileVersionandDate(InFolder(Folder, name), version, date);
        if (version > best) {
            best = version;
            Newest = name;
        }
    }
}

QString GetLatestFlashVersion(const QString &Folder, const QString &Family)
{
    QStringList list;
    BuildInitialFlashList(Family, Folder, list);
    // Stays when the list is empty or holds no version above 0.
    QString newest = QStringLiteral("NONE");
    ProcessFlashList(newest, Folder, list);
    return newest;
}

QString InstrumentImageFolder(const QString &RegistryValue)
{
    QString folder = RegistryValue;
    // The size test keeps a lone separator, the root folder, from becoming empty and being
    // replaced by the install folder below.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    if (folder.isEmpty())
        folder = QDir::rootPath() + QStringLiteral("Program Files/Velmarquis/Flash Upload Utilities/Solvane");
    return folder;
}

bool GetLatestSolvaneFlash(const QString &Folder, std::array<QString, VariantCount> &Names)
{
    Names.fill(QStringLiteral(" "));
    // Kept across all three passes: a later folder replaces an image only with a higher version,
    // so version 5 in A stays ahead of version 5 in Folder itself.
    std::array<double, VariantCount> best{};
    bool found = false;

    struct Pass {
        QString folder;
        char unletteredFor; // the classic variant an unlettered image of this folder stands for
    };
    // The 0 of the last entry equals no wanted letter, so an unlettered classic image lying
    // directly in Folder is not taken.
    const Pass passes[] = {{Folder + QStringLiteral("/A"), 'A'}, {Folder + QStringLiteral("/B"), 'B'}, {Folder, 0}};
    // Both tables are indexed by the distance from A or from NGA, so their order has to follow the
    // enum Variant.
    static constexpr char classicLetters[] = {'A', 'B', 'C', 'U', 'V', 'P'};
    static constexpr char newLetters[] = {'A', 'B', 'S', 'D'};

    for (const Pass &pass : passes) {
        if (!QFileInfo(pass.folder).isDir()) {
            Dialogs::error(QStringLiteral("Location not found: %1").arg(pass.folder));
            continue;
        }
        const QStringList files = BinFiles(pass.folder);
        auto solvane = std::make_unique<TSolvane>();
        // Judges the file last loaded into solvane, so it may only be called after LoadFlashFile()
        // succeeded for that same file.
        auto take = [&](int variant, const QString &file) {
            const double version = solvane->GetFlashFileVersion();
            if (version > best[variant]) {
                best[variant] = version;
                Names[variant] = InFolder(pass.folder, file);
                found = true;
            }
        };

        // The generation is set before loading and decides which table a letter is looked up in:
        // 'A' means variant A in this loop and NGA in the next.
        solvane->IsNewGeneration = false;
        for (const QString &file : files) {
            if (!solvane->LoadFlashFile(InFolder(pass.folder, file)))
                continue;
            const char letter = solvane->FlashFileVariant;
            for (int v = A; v <= P; ++v) {
                const char wanted = classicLetters[v - A];
                if (letter == wanted || (letter == ' ' && wanted == pass.unletteredFor))
                    take(v, file);
            }
        }

        solvane->IsNewGeneration = true;
        for (const QString &file : files) {
            if (!solvane->LoadFlashFile(InFolder(pass.folder, file)))
                continue;
            for (int v = NGA; v <= NGD; ++v)
                if (solvane->FlashFileVariant == newLetters[v - NGA])
                    take(v, file);
        }
    }
    return found;
}

} // namespace FlashCatalogue
