// The firmware image catalogues of the main window.
#include "Main.h"

#include "FlashCatalogue.h"

#include <QDir>

QString TfrmMain::GetLatestFlashVersion(const QString &Family)
{
    return FlashCatalogue::GetLatestFlashVersion(QDir(ProgramFolder).filePath(QStringLiteral("DockFlash")), Family);
}

bool TfrmMain::GetLatestSolvaneFlash(std::array<QString, 10> &Names)
{
    // The registry text, empty when absent, goes through InstrumentImageFolder before the search;
    // the result of the catalogue call is handed back unchanged.
    const QString folder = RegistryValue(RegistryKeys::FlashUpload(), QStringLiteral("Solvane"));
    return FlashCatalogue::GetLatestSolvaneFlash(FlashCatalogue::InstrumentImageFolder(folder), Names);
}
