// The dock list window's import and export: DockData.atdg written and read back, legacy Access
// dock files (made by the test's Jet writer and checked with mdbtools first), and bad files.
#include "Dialogs.h"
#include "DockListFile.h"
#include "Global.h"
#include "JetFileWriter.h"
#include "OpenFileDialog.h"
#include "TestSupport.h"
#include "frmNetworkDock.h"
#include "frmNetworkDockEdit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

TNetworkDockRow Row(const char *num, bool active, const char *ip, const char *type, const char *mode, const char *model,
                    const char *serial, const char *alias)
{
    return TNetworkDockRow{num, active, ip, type, mode, model, serial, alias};
}

// A grid row as one text, so that lists of rows compare and print plainly.
QString Text(const TNetworkDockRow &r)
{
    return QStringList{r.Num, r.Active ? "TRUE" : "FALSE", r.DockIp, r.DockType, r.DockMode, r.DockModel, r.DockSerial,
                       r.DockAlias}
        .join('|');
}
QStringList Texts(const QList<TNetworkDockRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << Text(r);
    return out;
}

class DockListImportExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalVars = &vars;
        ASSERT_TRUE(program.isValid());
        form.ProgramFolder = program.path();
    }
    void TearDown() override { GlobalVars = nullptr; }

    // Replaces the list with the given rows. NextRowToAdd is advanced by hand, because
    // MakeRoomForNextRow and SetGridRow leave it alone; three rows take it from 1 to 4, and Rows
    // relies on it as the end of the list.
    void Fill(const QList<TNetworkDockRow> &rows)
    {
        form.ResetGrid();
        for (const TNetworkDockRow &r : rows) {
            form.SetGridRow(form.MakeRoomForNextRow(), r);
            ++form.NextRowToAdd;
        }
    }
    QStringList Rows() const
    {
        QStringList rows;
        // Row 0 is the header and NextRowToAdd is one past the last filled row, so an empty list
        // gives no texts although its grid still has a blank row 1.
        for (int row = 1; row < form.NextRowToAdd; ++row)
            rows << Text(form.GridRow(row));
        return rows;
    }
    QString ExportFile() const { return QDir(program.path()).filePath("DockData.atdg"); }
    QString LegacyFolder()
    {
        QDir(program.path()).mkpath("DockSetup");
        return QDir(program.path()).filePath("DockSetup");
    }
    // Writes a legacy dock file and checks that mdbtools reads it as a DockDef file.
    void WriteLegacy(const QString &path, const QList<QStringList> &rows)
    {
        JetFileWriter writer;
        writer.AddTable(JetFileWriter::DockDef(rows));
        ASSERT_TRUE(writer.Write(path));
        ASSERT_EQ(MdbToolsTables(path), QStringList{"DockDef"});
        // The exported text has a heading line before the rows, so four rows make five line ends.
        ASSERT_EQ(MdbToolsExport(path, "DockDef").count('\n'), rows.size() + 1);
    }
    void Import(const QString &file)
    {
        // The answer has to be queued before the click, because the handler asks for the file
        // while it runs. With no answer queued the file dialog counts as cancelled.
        files.answer(file);
        form.mnuImportDockListClick();
    }

    TGlobalVars vars;
    ScriptedDialogs dialogs;
    ScriptedOpenFile files;
    QTemporaryDir program;
    TNetworkDockForm form;
};

// The numbers run 3, 1, 2 so that an import which renumbered or reordered the rows would be
// noticed. The aliases hold quotes and a comma, a single blank and a letter outside ASCII, and
// some serials have leading zeros that a conversion to a number would lose.
const QList<TNetworkDockRow> kSortedList{
    Row("3", true, "10.0.0.13", "Digi", "Live", "Solv", "00013", "Bay \"C\", left"),
    Row("1", false, "10.0.0.11", "Wiznet", "Listening", "Solv", "00011", " "),
    Row("2", true, "10.0.0.12", "Digi", "Listening", "Tesra", "123456", "Zweigstelle Süd"),
};

TEST_F(DockListImportExport, MenuHoldsExportAndImport)
{
    const QList<QAction *> actions = form.mnuOptions->actions();
    QStringList texts;
    for (QAction *a : actions)
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"E&xport Dock List", "&Import Dock List", "&Clear Dock List"}));
}

TEST_F(DockListImportExport, ExportThenImportGivesEveryRowBackWithItsNumber)
{
    Fill(kSortedList);
    form.mnuExportDockListClick();
    EXPECT_EQ(form.DocksExportedCount, 3);
    EXPECT_EQ(dialogs.texts(), QStringList{"3 Docks Exported to:\r\n" + QDir::toNativeSeparators(ExportFile())});
    EXPECT_EQ(dialogs.messages().at(0).kind, DialogKind::Information);

    form.mnuClearDockListClick();
    ASSERT_EQ(form.NextRowToAdd, 1);
    dialogs.clear();
    // A status text is planted here because a successful import has to wipe it; without it the
    // last check would pass on a panel that was empty all along.
    form.StatusPanel[1]->setText("Unexpected Response From Edit Form");
    Import(ExportFile());
    ASSERT_EQ(files.requests().size(), 1u);
    const OpenFileRequest &request = files.requests()[0];
    EXPECT_EQ(request.folder, program.path());
    EXPECT_EQ(request.filter, "ADO Import File|*.atdg");
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_TRUE(request.mustExist);
    EXPECT_EQ(dialogs.texts(), QStringList{"3 Records Imported"}) << "an empty list is not asked about";
    EXPECT_EQ(form.DocksImportedCount, 3);
    EXPECT_EQ(Rows(), Texts(kSortedList));
    EXPECT_EQ(form.NextRowToAdd, 4);
    EXPECT_EQ(form.GridRowCount(), 4);
    EXPECT_TRUE(form.StatusPanel[1]->text().isEmpty());
}

TEST_F(DockListImportExport, ExportReplacesTheFileAndCountsAnEmptyListAsNone)
{
    QFile old(ExportFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file of something else");
    old.close();

    Fill({kSortedList[1]});
    form.mnuExportDockListClick();
    TDockRecordSet records;
    QString error;
    ASSERT_TRUE(DockListFile::Load(ExportFile(), records, error)) << error.toStdString();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].S, (std::array<QString, 8>{"1", "FALSE", "10.0.0.11", "Wiznet", "Listening", "Solv", "00011", " "}));

    form.ResetGrid();
    dialogs.clear();
    form.mnuExportDockListClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"0 Docks Exported to:\r\n" + QDir::toNativeSeparators(ExportFile())});
    // records still holds the one row of the first load here, so finding it empty shows that Load
    // replaces the contents and does not add to them.
    ASSERT_TRUE(DockListFile::Load(ExportFile(), records, error));
    EXPECT_TRUE(records.isEmpty());
}

TEST_F(DockListImportExport, ImportIntoAListAsksFirstAndNoOrCancelChangesNothing)
{
    Fill(kSortedList);
    form.mnuExportDockListClick();
    Fill({kSortedList[0]});
    dialogs.clear();

    dialogs.answer(DialogResult::No);
    form.mnuImportDockListClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Overwrite existing data with saved data?");
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Information);
    EXPECT_EQ(dialogs.messages()[0].buttons, DialogButtons::YesNo);
    EXPECT_TRUE(files.requests().empty()) << "No ends before the file dialog";
    EXPECT_EQ(Rows(), Texts({kSortedList[0]}));

    dialogs.clear();
    dialogs.answer(DialogResult::Yes);
    form.mnuImportDockListClick(); // the file dialog is cancelled
    EXPECT_EQ(dialogs.texts(), (QStringList{"Overwrite existing data with saved data?", "Open file was cancelled"}));
    EXPECT_EQ(Rows(), Texts({kSortedList[0]}));

    dialogs.clear();
    dialogs.answer(DialogResult::Yes);
    Import(ExportFile());
    EXPECT_EQ(dialogs.texts(), (QStringList{"Overwrite existing data with saved data?", "3 Records Imported"}));
    EXPECT_EQ(Rows(), Texts(kSortedList));
}

TEST_F(DockListImportExport, LegacyFileGivesLiveThenListeningThenDisabledDocks)
{
    // The rows are stored in mixed order and one connection is in small letters. The import groups
    // them and keeps the stored order within a group: 00101 and 00104 as Live, then 00103 as
    // Listening, then 00102, whose DISABLED becomes an inactive Live dock.
    const QList<QStringList> table{{"00101", "10.1.0.1", "LIVE"},
                                   {"00102", "10.1.0.2", "DISABLED"},
                                   {"00103", "10.1.0.3", "LISTENING"},
                                   {"00104", "10.1.0.4", "live"}};
    // The same table is read under four names, because the dock type follows from the file name
    // and not from the rows. This local list hides the fixture's files member, hence this->files
    // below.
    const std::vector<std::pair<const char *, const char *>> files{
        {"Site2.mdb", "Digi"}, {"SITE12.MDB", "Digi"}, {"Site.mdb", "Wiznet"}, {"Site1.mdb", "Wiznet"}};
    for (const auto &[name, type] : files) {
        SCOPED_TRACE(name);
        const QString path = QDir(LegacyFolder()).filePath(name);
        WriteLegacy(path, table);
        Fill({kSortedList[0]});
        form.StatusPanel[1]->setText("Unexpected Response From Edit Form");
        dialogs.clear();
        const size_t asked = this->files.requests().size();
        // No answer to the overwrite question is queued in this loop; the import goes on because
        // the scripted dialogs then answer Yes.
        Import(path);
        ASSERT_EQ(this->files.requests().size(), asked + 1);
        // Here the program folder has a DockSetup folder and no DockData.atdg, and the dialog
        // starts in DockSetup looking for .mdb files. In the export test it is the other way
        // round, and the dialog starts in the program folder looking for .atdg files.
        EXPECT_EQ(this->files.requests().back().folder, LegacyFolder());
        EXPECT_EQ(this->files.requests().back().filter, "Access Database|*.mdb");
        EXPECT_EQ(dialogs.texts(), (QStringList{"Overwrite existing data with saved data?", "4 Records Imported"}));
        EXPECT_EQ(Rows(), Texts({Row("1", true, "10.1.0.1", type, "Live", "Solv", "00101", " "),
                                                  Row("2", true, "10.1.0.4", type, "Live", "Solv", "00104", " "),
                                                  Row("3", true, "10.1.0.3", type, "Listening", "Solv", "00103", " "),
                                                  Row("4", false, "10.1.0.2", type, "Live", "Solv", "00102", " ")}));
        EXPECT_EQ(form.NextRowToAdd, 5);
        EXPECT_EQ(form.DocksImportedCount, 4);
        EXPECT_TRUE(form.StatusPanel[1]->text().isEmpty());
    }
}

TEST_F(DockListImportExport, EmptyDockDefImportsNothingAndEmptiesTheList)
{
    const QString path = QDir(LegacyFolder()).filePath("Empty.mdb");
    WriteLegacy(path, {});
    Fill(kSortedList);
    Import(path);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Overwrite existing data with saved data?", "0 Records Imported"}));
    EXPECT_EQ(form.NextRowToAdd, 1);
    // Header plus one blank row is the shape of an empty list: a table without rows is a valid
    // file and replaces the three old rows with none.
    EXPECT_EQ(form.GridRowCount(), 2);
}

TEST_F(DockListImportExport, BadFilesLeaveTheListAsItWas)
{
    JetFileWriter otherTable;
    otherTable.AddTable({"Locations", {{"Place", JetFileWriter::Kind::Text}}, {{QStringLiteral("Hall 2")}}});
    JetFileWriter good;
    good.AddTable(JetFileWriter::DockDef({{"00101", "10.1.0.1", "LIVE"}}));
    // Valid as built. Leaving out its last page gives Cut.mdb, which still has the table
    // definition but not all the pages it names.
    const QByteArray goodBytes = good.Build();
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reason;
    };
    // The reason is a part of the error box and must match word for word. Docks.csv holds a
    // plausible row and is refused for its extension alone.
    const std::vector<Case> cases{
        {"Text.mdb", "DockSerialNum,IP Address\r\n00101,10.1.0.1\r\n", "It is not an Access (Jet 4) database."},
        {"Other.mdb", otherTable.Build(), "It holds no table DockDef."},
        {"Cut.mdb", goodBytes.left(goodBytes.size() - JetFileWriter::PageSize),
         "It is truncated: table DockDef names pages beyond its end."},
        {"Garbage.atdg", "\x01\x02 not a dock list", "It is not a dock list exported by this program."},
        {"Record.atdg", QByteArray::fromHex("54470c00000000000100000006") + QByteArray(300, '\0'),
         "It is not a dock list exported by this program."},
        {"Docks.csv", "1,TRUE,10.0.0.1", "Only dock lists (.atdg) and Access dock files (.mdb) can be imported."},
    };
    {
        // The whole fixture files are what mdbtools sees in them.
        const QString check = QDir(program.path()).filePath("check.mdb");
        // Other.mdb must be a well-formed database with a different table; otherwise its case
        // would test a broken structure instead of the missing DockDef.
        ASSERT_TRUE(otherTable.Write(check));
        EXPECT_EQ(MdbToolsTables(check), QStringList{"Locations"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(program.path()).filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        Fill(kSortedList);
        form.StatusPanel[1]->setText("Unexpected Response From Edit Form");
        dialogs.clear();
        Import(path);
        ASSERT_EQ(dialogs.messages().size(), 2u);
        EXPECT_EQ(dialogs.messages()[1].kind, DialogKind::Error);
        EXPECT_EQ(dialogs.messages()[1].text, "The dock list could not be imported from:\r\n" + QDir::toNativeSeparators(path) +
                                                  "\r\n" + c.reason + "\r\nThe list was not changed.");
        EXPECT_EQ(Rows(), Texts(kSortedList));
        EXPECT_EQ(form.NextRowToAdd, 4);
        EXPECT_EQ(form.StatusPanel[1]->text(), "Unexpected Response From Edit Form");
    }
}

// A damaged legacy file can still read as rows with wrong values: a row the edit dialog would not
// take refuses the whole file, by row and reason, and the list stays as it was.
TEST_F(DockListImportExport, LegacyFileWithABadRowIsRefused)
{
    const QList<QStringList> good{{"00101", "10.1.0.1", "LIVE"}, {"00102", "10.1.0.2", "LISTENING"}, {"00103", "10.1.0.3", "DISABLED"}};
    // A byte changed inside a stored text, as damage leaves it (text is UCS-2 in the file).
    auto damaged = [&good](const QString &text, int byte, char value) {
        JetFileWriter writer;
        writer.AddTable(JetFileWriter::DockDef(good));
        QByteArray bytes = writer.Build();
        const QByteArray stored(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        const qsizetype at = bytes.indexOf(stored);
        EXPECT_GE(at, 0) << text.toStdString();
        // A second hit would leave it open which copy the import reads, so the text has to be
        // unique. EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
        EXPECT_EQ(bytes.indexOf(stored, at + 1), -1) << text.toStdString();
        bytes[at + byte] = value;
        return bytes;
    };
    auto written = [](const QList<QStringList> &rows) {
        JetFileWriter writer;
        writer.AddTable(JetFileWriter::DockDef(rows));
        return writer.Build();
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const std::vector<Case> cases{
        {"address damaged", damaged("10.1.0.2", 1, 0x50),
         QString::fromUtf8("Row 2 of table DockDef: the IP address \"\u50310.1.0.2\" holds characters other than digits and dots.")},
        {"connection damaged", damaged("LIVE", 0, 'T'),
         "Row 1 of table DockDef: the network connection \"TIVE\" is none of LIVE, LISTENING and DISABLED."},
        {"serial not a number", written({good[0], good[1], {"00-03", "10.1.0.3", "DISABLED"}}),
         "Row 3 of table DockDef: the dock serial \"00-03\" holds characters other than digits."},
        {"empty row", written({good[0], good[1], {"", "", "DISABLED"}}),
         "Row 3 of table DockDef: the IP address \"\" is not four numbers of 0 to 255 joined by dots."},
        {"address out of range", written({{"00101", "10.1.0.300", "LIVE"}}),
         "Row 1 of table DockDef: the IP address \"10.1.0.300\" is not four numbers of 0 to 255 joined by dots."},
        {"connection of another system", written({good[0], {"00105", "10.1.0.5", "OFF"}}),
         "Row 2 of table DockDef: the network connection \"OFF\" is none of LIVE, LISTENING and DISABLED."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(LegacyFolder()).filePath(QStringLiteral("Damaged.mdb"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // A readable structure matters here: it shows that the refusal comes from the row values
        // and not from a file that cannot be opened as a database.
        ASSERT_EQ(MdbToolsTables(path), QStringList{"DockDef"}) << "mdbtools still reads the file";
        Fill(kSortedList);
        form.StatusPanel[1]->setText("Unexpected Response From Edit Form");
        dialogs.clear();
        Import(path);
        ASSERT_EQ(dialogs.messages().size(), 2u) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.messages()[1].kind, DialogKind::Error);
        EXPECT_EQ(dialogs.messages()[1].text, "The dock list could not be imported from:\r\n" + QDir::toNativeSeparators(path) +
                                                  "\r\n" + c.reason + "\r\nThe list was not changed.");
        EXPECT_EQ(Rows(), Texts(kSortedList));
        EXPECT_EQ(form.NextRowToAdd, 4);
        EXPECT_EQ(form.StatusPanel[1]->text(), "Unexpected Response From Edit Form");
    }
}

// The list's Add shows the program's edit dialog; Save there brings the normalized address back.
TEST_F(DockListImportExport, AddTakesTheEditDialogsFields)
{
    TNetworkDockEditForm edit;
    form.ResetGrid();
    // Add blocks in the dialog until it closes, so the typing is queued beforehand and runs once
    // the dialog's event loop turns. Without the click on Save in it, Add would not return.
    QTimer::singleShot(0, &edit, [&] {
        EXPECT_TRUE(edit.isVisible());
        EXPECT_EQ(edit.edtSerial->text(), "00000");
        EXPECT_TRUE(edit.btnVerify->isVisible()) << "a new dock is a Digi dock";
        edit.edtIPAddress->setText("300.1.2");
        QTest::mouseClick(edit.btnSave, Qt::LeftButton);
    });
    form.btnAddClick();
    EXPECT_EQ(Rows(), QStringList{"1|TRUE|255.1.0.2|Digi|Live|Solv|00000| "});
}

} // namespace
