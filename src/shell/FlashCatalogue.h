#pragma once

#include <QString>
#include <QStringList>
#include <array>

// The newest firmware image of each kind, found by reading the image files only. Files are taken
// in name order, so that equal versions always resolve to the same file.
namespace FlashCatalogue {

// Version (times 100) and build date of a dock image; 0 and empty for what cannot be read, and
// for a file too short to hold the field.
void GetFlashFileVersionandDate(const QString &FileName, int &Version, QString &DateText);

// Dock image names (no folder) of Folder whose names end in ".bin" in any case, except
// "Kernel.bin", that belong to Family ("DIGI": version above 677, "WIZNET": below 678), in name
// order, appended to List.
void BuildInitialFlashList(const QString &Family, const QString &Folder, QStringList &List);

// The name of List with the highest version above 0 (the first of equal ones); Newest stays as it
// was when there is none.
void ProcessFlashList(QString &Newest, const QString &Folder, const QStringList &List);

// The newest image name of Family in Folder, or "NONE".
QString GetLatestFlashVersion(const QString &Folder, const QString &Family);

// Variants of the instrument catalogue, in the order of TGlobalOptions::FlashFileNames.
enum Variant { A, B, C, U, V, P, NGA, NGB, NGS, NGD, VariantCount };

// The folder of the instrument images: the registry value, without a trailing separator; the
// fixed install folder when the value is empty.
QString InstrumentImageFolder(const QString &RegistryValue);

// The newest instrument image of each variant over the folders Folder/A, Folder/B and Folder
// (in this order; a missing one is reported and skipped). A variant without an image holds a
// single blank. True when at least one image was taken. In the "A" folder an unlettered classic
// image counts for A, in the "B" folder for B; an image lettered for another variant never does.
bool GetLatestSolvaneFlash(const QString &Folder, std::array<QString, VariantCount> &Names);

} // namespace FlashCatalogue
