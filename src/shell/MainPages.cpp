// The page arrays: one tab sheet, dock page and summary frame per dock.
#include "Main.h"

#include "DockStatus.h"
#include "Solvane.h"
#include "VXDock.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

// Builds and tears down the tab sheet, page and status frame that stand for one dock, kept in
// three arrays under the same slot number. The sheet comes first because it becomes the page's
// parent, and both frames start hidden. Only the "LIVE" kind advances DockFrameCount, so another
// kind sits just past the last live slot. DestroyOneDockFrame removes live docks from the end,
// while DestroyListeningDockFrame clears the slot numbered pLiveDockTotal and leaves the count
// alone.
void TfrmMain::CreateOneDockFrame(const QString &Kind)
{
    const int n = DockFrameCount;
    const size_t slot = size_t(n);
    // The three arrays grow together, so a size check on one covers them all.
    if (VXDockFrames.size() <= slot) {
        VXDockFrames.resize(slot + 1, nullptr);
        DockStatusFrames.resize(slot + 1, nullptr);
        DockTabSheets.resize(slot + 1, nullptr);
    }

    auto *sheet = new QWidget(this);
    sheet->setObjectName(QStringLiteral("DockTabSheet%1").arg(n));
    const int tab = pgVantrelixDocks->addTab(sheet, QString());
    pgVantrelixDocks->setTabEnabled(tab, false);
    pgVantrelixDocks->setTabVisible(tab, false);
    sheet->setAttribute(Qt::WA_AlwaysShowToolTips);
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    DockTabSheets[slot] = sheet;

    auto *page = new TfraDockInfo(this);
    page->setObjectName(QStringLiteral("DockFrame%1").arg(n));
    page->setParent(sheet);
    sheetLayout->addWidget(page);
    page->OnBadInstrSerial = [this](QObject *Sender) { BadInstrSerialDock(Sender); };
    page->CanShutDown = true;
    page->DockShutDown = true;
    page->hide();
    if (GlobalVars) {
        const auto &names = GlobalVars->Options.FlashFileNames;
        TSolvane *s = page->Solvane1;
        s->FlashFileNameA = names[0];
        s->FlashFileNameB = names[1];
        s->FlashFileNameC = names[2];
        s->FlashFileNameU = names[3];
        s->FlashFileNameV = names[4];
        s->FlashFileNameP = names[5];
        s->FlashFileNameNGA = names[6];
        s->FlashFileNameNGB = names[7];
        s->FlashFileNameNGS = names[8];
        s->FlashFileNameNGD = names[9];
    }
    VXDockFrames[slot] = page;

    auto *status = new TfraDockStatus(this);
    status->setObjectName(QStringLiteral("DockStatusFrame%1").arg(n));
    status->setParent(DockStatusColumn);
    // Frames stack in page order above the column's closing stretch.
    auto *column = static_cast<QVBoxLayout *>(DockStatusColumn->layout());
    // With two frames plus the stretch, count() is 3, so the new frame goes in at index 2.
    column->insertWidget(column->count() - 1, status);
    status->DockPageControl = pgVantrelixDocks;
    status->DockPageIndex = n;
    status->hide();
    DockStatusFrames[slot] = status;

    if (Kind == QStringLiteral("LIVE"))
        ++DockFrameCount;
}

void TfrmMain::DestroyOneDockFrame()
{
    if (DockFrameCount <= 0)
        return;
    // A count of 3 drops to 2, which is the slot of the last live dock.
    --DockFrameCount;
    const size_t slot = size_t(DockFrameCount);
    if (slot < VXDockFrames.size()) {
        // The page must go before its sheet: as the sheet's child it would be destroyed with it,
        // leaving this pointer dangling.
        delete VXDockFrames[slot]; // waits for the page's worker to stop
        VXDockFrames[slot] = nullptr;
    }
    if (slot < DockTabSheets.size()) {
        delete DockTabSheets[slot];
        DockTabSheets[slot] = nullptr;
    }
    if (slot < DockStatusFrames.size()) {
        delete DockStatusFrames[slot];
        DockStatusFrames[slot] = nullptr;
    }
}

void TfrmMain::DestroyListeningDockFrame()
{
    // A negative total casts to a huge slot and fails the range check.
    const size_t slot = size_t(pLiveDockTotal);
    if (pListenDockTotal <= 0 || slot >= VXDockFrames.size() || !VXDockFrames[slot])
        return;
    delete VXDockFrames[slot];
    VXDockFrames[slot] = nullptr;
    delete DockTabSheets[slot];
    DockTabSheets[slot] = nullptr;
    delete DockStatusFrames[slot];
    DockStatusFrames[slot] = nullptr;
}
