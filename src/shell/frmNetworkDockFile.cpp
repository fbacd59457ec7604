// The dock list window's import and export: our DockData.atdg and the legacy Access dock files.
#include "frmNetworkDock.h"

#include "Dialogs.h"
#include "DockListFile.h"
#include "LegacyDockFile.h"
#include "OpenFileDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

namespace {
// When this folder exists under ProgramFolder, the import dialog opens there and offers Access
// files; otherwise it opens in ProgramFolder and offers .atdg files.
const QString kLegacyFolder = QStringLiteral("DockSetup");

// The message promises that the list was not changed, so a caller may use it only before
// ClearGridForImport has run.
void ShowImportFailure(const QString &FileName, const QString &Reason)
{
    Dialogs::error(QStringLiteral("The dock list could not be imported from:\r\n%1\r\n%2\r\nThe list was not changed.")
                       .arg(QDir::toNativeSeparators(FileName), Reason));
}
} // namespace

void TNetworkDockForm::CreateDockListFileMenu()
{
    // A program folder that is already set is kept; the executable's own folder is just the
    // fallback. Export writes to this folder and import starts from it.
    if (ProgramFolder.isEmpty())
        ProgramFolder = QCoreApplication::applicationDirPath();
    mnuExportDockList = new QAction(QStringLiteral("E&xport Dock List"), this);
    mnuExportDockList->setObjectName(QStringLiteral("mnuExportDockList"));
    mnuImportDockList = new QAction(QStringLiteral("&Import Dock List"), this);
    mnuImportDockList->setObjectName(QStringLiteral("mnuImportDockList"));
    // Both actions go in front of the same existing item, so the menu reads Export, Import, Clear.
    mnuOptions->insertAction(mnuClearDockList, mnuExportDockList);
    mnuOptions->insertAction(mnuClearDockList, mnuImportDockList);
    connect(mnuExportDockList, &QAction::triggered, this, [this] { mnuExportDockListClick(); });
    connect(mnuImportDockList, &QAction::triggered, this, [this] { mnuImportDockListClick(); });
}

TDockRecordSet TNetworkDockForm::CreateTheRecordSet() const { return TDockRecordSet(); }

// Copies the grid into records with the field index equal to the column index, except that column
// 1, the check box, becomes the text TRUE or FALSE. PopulateTheGrid reads the same layout back, so
// the two must change together. Row 0 is skipped, and a grid with no further rows adds nothing.
void TNetworkDockForm::PopulateTheRecordSet(TDockRecordSet &RecordSet) const
{
    for (int row = 1; row < GridRowCount(); ++row) {
        TDockRecord record;
        record.S[0] = Cell(0, row);
        record.S[1] = RowChecked(row) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        for (int column = 2; column < 8; ++column)
            record.S[size_t(column)] = Cell(column, row);
        RecordSet << record;
    }
}

// Writes the list to the fixed file name in ProgramFolder and returns false once the failure has
// been shown, so the caller need not report it again.
bool TNetworkDockForm::SaveAsAdvancedTableDataGram()
{
    TDockRecordSet records = CreateTheRecordSet();
    // An empty list is still saved, as a set without records. DocksExportedCount is not touched in
    // that case, which is why the menu handler sets it to 0 first.
    if (!ListIsEmpty()) {
        PopulateTheRecordSet(records);
        DocksExportedCount = int(records.size());
    }
    const QString fileName = QDir(ProgramFolder).filePath(QLatin1String(DockListFile::FileName));
    QString error;
    if (!DockListFile::Save(fileName, records, error)) {
        Dialogs::error(QStringLiteral("The dock list could not be exported to:\r\n%1\r\n%2")
                           .arg(QDir::toNativeSeparators(fileName), error));
        return false;
    }
    return true;
}

void TNetworkDockForm::mnuExportDockListClick()
{
    DocksExportedCount = 0;
    if (!SaveAsAdvancedTableDataGram())
        return;
    // The path is built the same way as in SaveAsAdvancedTableDataGram; if one changes, the
    // message would name a different file from the one written.
    const QString fileName = QDir(ProgramFolder).filePath(QLatin1String(DockListFile::FileName));
    Dialogs::information(QStringLiteral("%1 Docks Exported to:\r\n%2")
                             .arg(DocksExportedCount)
                             .arg(QDir::toNativeSeparators(fileName)));
}

void TNetworkDockForm::mnuImportDockListClick()
{
    // The question comes up only when there are rows to lose. An answer other than Yes ends the
    // import before a file dialog opens.
    if (!ListIsEmpty() &&
        Dialogs::show(DialogKind::Information, QStringLiteral("Overwrite existing data with saved data?"),
                      DialogButtons::YesNo) != DialogResult::Yes)
        return;
    LoadFromAdvancedTableDataGramOrMdb();
}

// Lets the user pick a file and sends it to the reader for its extension. The count starts at 0
// here because AddLegacyDocks only adds to it.
void TNetworkDockForm::LoadFromAdvancedTableDataGramOrMdb()
{
    DocksImportedCount = 0;
    OpenFileRequest request;
    const QDir program(ProgramFolder);
    if (QFileInfo(program.filePath(kLegacyFolder)).isDir()) {
        request.folder = program.filePath(kLegacyFolder);
        request.filter = QStringLiteral("Access Database|*.mdb");
    } else {
        request.folder = ProgramFolder;
        request.filter = QStringLiteral("ADO Import File|*.atdg");
    }
    request.filterIndex = 1;
    request.mustExist = true;
    const std::optional<QString> chosen = OpenFileDialog::choose(request);
    if (!chosen) {
        Dialogs::information(QStringLiteral("Open file was cancelled"));
        return;
    }
    const QString fileName = *chosen;
    // The extension decides the reader, whichever filter was offered. Upper case makes "docks.Mdb"
    // and "docks.mdb" equal, and a name without a suffix gives just ".", which falls through to
    // the refusal below.
    const QString extension = QStringLiteral(".") + QFileInfo(fileName).suffix().toUpper();
    if (extension == QLatin1String(".MDB")) {
        // There is no else branch: PopulateFromMDB has already shown its own message when it
        // returns false.
        if (PopulateFromMDB(fileName))
            Dialogs::information(QStringLiteral("%1 Records Imported").arg(DocksImportedCount));
    } else if (extension == QLatin1String(".ATDG")) {
        QString error;
        const std::optional<TDockRecordSet> records = LoadRecordsetFromFile(fileName, error);
        if (!records) {
            ShowImportFailure(fileName, error);
            return;
        }
        // Reached only after the whole file has loaded, so a file that fails to load leaves the
        // grid as it was.
        PopulateTheGrid(*records);
        Dialogs::information(QStringLiteral("%1 Records Imported").arg(DocksImportedCount));
    } else {
        ShowImportFailure(fileName, QStringLiteral("Only dock lists (.atdg) and Access dock files (.mdb) can be imported."));
    }
}

// Gives the records, or no value with the reason in Error. A set without records is still a
// success and leads to an empty grid.
std::optional<TDockRecordSet> TNetworkDockForm::LoadRecordsetFromFile(const QString &FileName, QString &Error) const
{
    if (FileName.isEmpty()) {
        Error = QStringLiteral("No file was named.");
        return std::nullopt;
    }
    TDockRecordSet records;
    if (!DockListFile::Load(FileName, records, Error))
        return std::nullopt;
    return records;
}

void TNetworkDockForm::ClearGridForImport()
{
    ResetGrid();
    StatusPanel[1]->clear();
}

// Replaces the grid contents with the records. The active flag is compared trimmed and in upper
// case, so " true " checks the row, while an empty field or another word leaves it unchecked.
void TNetworkDockForm::PopulateTheGrid(const TDockRecordSet &RecordSet)
{
    ClearGridForImport();
    DocksImportedCount = int(RecordSet.size());
    for (const TDockRecord &record : RecordSet) {
        const int row = MakeRoomForNextRow();
        SetRowChecked(row, record.S[1].trimmed().toUpper() == QLatin1String("TRUE"));
        SetCell(0, row, record.S[0]);
        for (int column = 2; column < 8; ++column)
            SetCell(column, row, record.S[size_t(column)]);
        // Moves on only after the row is filled, so that the next MakeRoomForNextRow call works
        // from the new position.
        ++NextRowToAdd;
    }
    PaintCells();
}

// Appends one grid row per dock, all with the same state, mode and type. The number comes from the
// grid row, not from the file. NextRowToAdd and DocksImportedCount carry on between calls: groups
// of 3, 2 and 1 docks end with a count of 6.
void TNetworkDockForm::AddLegacyDocks(const QList<TLegacyDock> &Docks, bool Active, const QString &DockMode,
                                      const QString &DockType)
{
    for (const TLegacyDock &dock : Docks) {
        const int row = MakeRoomForNextRow();
        TNetworkDockRow gridRow;
        gridRow.Num = QString::number(row);
        gridRow.Active = Active;
        gridRow.DockIp = dock.IP;
        gridRow.DockType = DockType;
        gridRow.DockMode = DockMode;
        gridRow.DockModel = QStringLiteral("Solv");
        gridRow.DockSerial = dock.Serial;
        gridRow.DockAlias = QStringLiteral(" ");
        SetGridRow(row, gridRow);
        ++NextRowToAdd;
        ++DocksImportedCount;
    }
}

void TNetworkDockForm::GetLiveDocks(const QList<TLegacyDock> &Docks, const QString &DockType)
{
    AddLegacyDocks(LegacyDockFile::Select(Docks, QStringLiteral("LIVE")), true, QStringLiteral("Live"), DockType);
}

void TNetworkDockForm::GetListenDocks(const QList<TLegacyDock> &Docks, const QString &DockType)
{
    AddLegacyDocks(LegacyDockFile::Select(Docks, QStringLiteral("LISTENING")), true, QStringLiteral("Listening"), DockType);
}

// A disabled dock becomes an unchecked row with the mode Live; the mode column has no disabled
// value of its own here.
void TNetworkDockForm::GetDisabledDocks(const QList<TLegacyDock> &Docks, const QString &DockType)
{
    AddLegacyDocks(LegacyDockFile::Select(Docks, QStringLiteral("DISABLED")), false, QStringLiteral("Live"), DockType);
}

// Returns true once the grid holds the imported docks. Both checks stand before
// ClearGridForImport, which keeps the failure message true. The caller must have set
// DocksImportedCount to 0.
bool TNetworkDockForm::PopulateFromMDB(const QString &FileName)
{
    const QString dockType = LegacyDockFile::ModuleType(FileName);
    // The file is read whole before the grid is touched: a bad file leaves the list as it was.
    QList<TLegacyDock> docks;
    QString error;
    if (!LegacyDockFile::Read(FileName, docks, error)) {
        ShowImportFailure(FileName, error);
        return false;
    }
    // A damaged file can still read as rows, with wrong values in them.
    const QString problem = LegacyDockFile::RowsProblem(docks, dockType);
    if (!problem.isEmpty()) {
        ShowImportFailure(FileName, problem);
        return false;
    }
    ClearGridForImport();
    // The call order is the row order: live docks first, then listening, then disabled, whatever
    // their order in the file.
    GetLiveDocks(docks, dockType);
    GetListenDocks(docks, dockType);
    GetDisabledDocks(docks, dockType);
    PaintCells();
    return true;
}
