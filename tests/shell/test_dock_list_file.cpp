// The dock list files: our export format, and the legacy Access dock files read through libmdb
// (made here by a small Jet 4 writer and checked with the mdbtools programs first).
#include "DockListFile.h"
#include "JetFileWriter.h"
#include "LegacyDockFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks that dock lists survive a save and a load, and that unusable files are refused with a
// reason. The export tests save records and load them back, then feed in broken bytes. The legacy
// tests build a Jet file with JetFileWriter, let mdbtools read the same bytes as a second opinion,
// and then compare what LegacyDockFile::Read returns with the source rows by position. Both
// readers follow one rule towards the caller's list: a successful read replaces its contents, a
// failed one leaves it as it was.
TDockRecord Record(std::initializer_list<const char *> fields)
{
    TDockRecord r;
    int i = 0;
    // Fields fill S from index 0 in the order given, so a list must not be longer than S.
    for (const char *f : fields)
        r.S[size_t(i++)] = QString::fromUtf8(f);
    return r;
}

// gtest builds a fresh fixture for each test, so every test gets its own temporary folder and the
// tests can use the same file names without meeting each other's files.
class DockListFileTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.filePath(name); }
    void WriteBytes(const QString &name, const QByteArray &bytes) const
    {
        // WriteOnly truncates, so writing a name again replaces the earlier contents. The file is
        // closed when f goes out of scope, which puts the bytes on disk before the reader under
        // test opens it.
        QFile f(Path(name));
        // ASSERT_TRUE returns from the enclosing function, which is why this helper has to return
        // void; a failure here ends the helper and not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(DockListFileTest, ExportFileKeepsEveryFieldAsItWas)
{
    // The numbers run 1, 7, 3, 12, so a load that sorted the records would fail. The texts hold
    // what a quoted format can easily lose: a lone space, empty fields, quotes and a comma, an
    // umlaut, and a line break inside a field.
    const TDockRecordSet records{
        Record({"1", "TRUE", "10.0.0.5", "Digi", "Live", "Solv", "12345", " "}),
        Record({"7", "FALSE", "192.168.1.20", "Wiznet", "Listening", "Tesra", "00000", "Bay \"North\", shelf 2"}),
        Record({"3", "TRUE", "", "", "", "", "", ""}),
        Record({"12", "FALSE", "10.0.0.9", "Digi", "Live", "Solv", "99999", "Zweigstelle Süd\r\nline two"}),
    };
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(DockListFile::Save(Path("DockData.atdg"), records, error)) << error.toStdString();
    TDockRecordSet back;
    ASSERT_TRUE(DockListFile::Load(Path("DockData.atdg"), back, error)) << error.toStdString();
    EXPECT_EQ(back, records);

    // The file is our own text: the signature, then one quoted line per record.
    QFile f(Path("DockData.atdg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Splitting at the line feed leaves the carriage return on each line, hence the \r in the
    // expected texts. The line break inside the last record is split as well, so the pieces are
    // not one per record down to the end.
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines[0], "VantrelixDockData 1\r");
    EXPECT_EQ(lines[1], "\"1\",\"TRUE\",\"10.0.0.5\",\"Digi\",\"Live\",\"Solv\",\"12345\",\" \"\r");

    // An empty list is a file with only the signature; saving again replaces the file whole.
    ASSERT_TRUE(DockListFile::Save(Path("DockData.atdg"), {}, error));
    // back still holds the four records from above, so an empty result shows that Load replaces
    // the list and does not append to it.
    ASSERT_TRUE(DockListFile::Load(Path("DockData.atdg"), back, error));
    EXPECT_TRUE(back.isEmpty());
}

TEST_F(DockListFileTest, AnythingButOurExportIsRefusedAndLeavesTheRecordsAlone)
{
    // From "seven fields" on the signature is right and the fault lies in the record line.
    // Together these cases fix the format: exactly eight fields, every one in quotes, a closed
    // quote at the end, nothing between a closing quote and the comma, and valid UTF-8 throughout.
    const std::vector<std::pair<const char *, QByteArray>> cases{
        {"empty file", QByteArray()},
        {"binary record set", QByteArray::fromHex("54470c0000000000010000000600000001000000") + QByteArray(200, '\x01')},
        {"garbage", QByteArray("this is not a dock list\r\n\"1\",\"TRUE\"")},
        {"other signature", QByteArray("VantrelixDockData 2\r\n")},
        {"seven fields", QByteArray("VantrelixDockData 1\r\n\"1\",\"TRUE\",\"a\",\"b\",\"c\",\"d\",\"e\"\r\n")},
        {"nine fields", QByteArray("VantrelixDockData 1\r\n\"1\",\"TRUE\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"\r\n")},
        {"unquoted field", QByteArray("VantrelixDockData 1\r\n1,\"TRUE\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n")},
        {"open quote", QByteArray("VantrelixDockData 1\r\n\"1\",\"TRUE\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\r\n")},
        {"text after a field", QByteArray("VantrelixDockData 1\r\n\"1\"x,\"TRUE\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n")},
        {"not UTF-8", QByteArray("VantrelixDockData 1\r\n\"1\",\"TRUE\",\"a\xff\",\"b\",\"c\",\"d\",\"e\",\"f\"\r\n")},
    };
    for (const auto &[name, bytes] : cases) {
        WriteBytes("bad.atdg", bytes);
        // The list starts with one record, so a loader that cleared it or added to it before
        // finding the fault would be caught by the comparison with before.
        TDockRecordSet records{Record({"1", "TRUE", "10.0.0.1", "Digi", "Live", "Solv", "1", " "})};
        const TDockRecordSet before = records;
        QString error;
        EXPECT_FALSE(DockListFile::Load(Path("bad.atdg"), records, error)) << name;
        EXPECT_TRUE(error.startsWith("It is not a dock list exported by this program")) << name << ": " << error.toStdString();
        EXPECT_EQ(records, before) << name;
    }
    // A file that cannot be opened gets a different reason from one whose contents are wrong.
    TDockRecordSet records;
    QString error;
    EXPECT_FALSE(DockListFile::Load(Path("missing.atdg"), records, error));
    EXPECT_TRUE(error.startsWith("It could not be opened")) << error.toStdString();
}

TEST(LegacyDockFileName, DigitTwoBeforeTheExtensionMeansDigi)
{
    // What counts is the character directly before the extension, so Site12 is Digi as well as
    // Site2. The extension is compared without case and has to be mdb. A space after the digit, or
    // a 2 in a folder name, gives Wiznet.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Site2.mdb", "Digi"},       {"SITE12.MDB", "Digi"},        {"/x/DockSetup/b2.Mdb", "Digi"},
        {"Site.mdb", "Wiznet"},      {"Site1.mdb", "Wiznet"},       {"2.mdb", "Digi"},
        {"Site2.atdg", "Wiznet"},    {"Site2 .mdb", "Wiznet"},      {"/x/2/Site.mdb", "Wiznet"}};
    for (const auto &[name, type] : cases)
        EXPECT_EQ(LegacyDockFile::ModuleType(name), type) << name;
}

TEST(LegacyDockFileSelect, ConnectionsCompareWithoutCaseInTableOrder)
{
    // The fifth row has a space after LIVE and is not selected by "LIVE": letter case is ignored,
    // but the text is not trimmed. That leaves rows 1 and 3, in the order of the table.
    const QList<TLegacyDock> docks{{"1", "10.0.0.1", "LIVE"},     {"2", "10.0.0.2", "DISABLED"},
                                   {"3", "10.0.0.3", "live"},     {"4", "10.0.0.4", "Listening"},
                                   {"5", "10.0.0.5", "LIVE "},    {"6", "10.0.0.6", ""}};
    EXPECT_EQ(LegacyDockFile::Select(docks, "LIVE"), (QList<TLegacyDock>{docks[0], docks[2]}));
    EXPECT_EQ(LegacyDockFile::Select(docks, "LISTENING"), QList<TLegacyDock>{docks[3]});
    EXPECT_EQ(LegacyDockFile::Select(docks, "DISABLED"), QList<TLegacyDock>{docks[1]});
}

TEST_F(DockListFileTest, LegacyFileGivesEveryDockDefRowInTableOrder)
{
    // The connections are mixed on purpose: Read returns rows of every connection, and choosing
    // among them is left to Select. The last row is blank and still has to come back as a row.
    const QList<QStringList> rows{{"00123", "10.0.0.11", "LIVE"},
                                  {"00456", "10.0.0.12", "DISABLED"},
                                  {"00789", "10.0.0.13", "LISTENING"},
                                  {"01011", "10.0.0.14", "live"},
                                  {"", "", ""}};
    JetFileWriter writer;
    writer.AddTable(JetFileWriter::DockDef(rows));
    ASSERT_TRUE(writer.Write(Path("Site.mdb")));
    ASSERT_EQ(MdbToolsTables(Path("Site.mdb")), QStringList{"DockDef"});
    // DockID and DockName are not in the rows above; the DockDef fixture adds them, numbering from
    // 1 and putting "Dock " before the serial number. The comparison further down covers the
    // serial number, address and connection.
    EXPECT_EQ(MdbToolsExport(Path("Site.mdb"), "DockDef"),
              "DockID,DockSerialNum,IP Address,Network Connection,DockName\n"
              "1,\"00123\",\"10.0.0.11\",\"LIVE\",\"Dock 00123\"\n"
              "2,\"00456\",\"10.0.0.12\",\"DISABLED\",\"Dock 00456\"\n"
              "3,\"00789\",\"10.0.0.13\",\"LISTENING\",\"Dock 00789\"\n"
              "4,\"01011\",\"10.0.0.14\",\"live\",\"Dock 01011\"\n"
              "5,,,,\"Dock \"\n"); // mdb-export writes empty text as nothing

    QList<TLegacyDock> docks;
    QString error;
    ASSERT_TRUE(LegacyDockFile::Read(Path("Site.mdb"), docks, error)) << error.toStdString();
    ASSERT_EQ(docks.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(docks[i], (TLegacyDock{rows[i][0], rows[i][1], rows[i][2]})) << i;
}

TEST_F(DockListFileTest, LegacyRowsOverSeveralPagesKeepTheirOrder)
{
    QList<QStringList> rows;
    for (int i = 0; i < 300; ++i)
        rows << QStringList{QString::number(10000 + i), QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200 + 1),
                            i % 3 == 0 ? "LIVE" : i % 3 == 1 ? "LISTENING" : "DISABLED"};
    JetFileWriter writer;
    writer.AddTable(JetFileWriter::DockDef(rows));
    const QByteArray bytes = writer.Build();
    // With a single page of rows the file has six pages, the rows being on page 5 counted from 0.
    // More than seven pages therefore means that the rows go on over further pages.
    ASSERT_GT(bytes.size(), 7 * JetFileWriter::PageSize) << "the rows need more than one data page";
    WriteBytes("Big.mdb", bytes);
    // 300 rows and the header line make 301 line ends.
    ASSERT_EQ(MdbToolsExport(Path("Big.mdb"), "DockDef").count('\n'), 301);
    QList<TLegacyDock> docks;
    QString error;
    ASSERT_TRUE(LegacyDockFile::Read(Path("Big.mdb"), docks, error)) << error.toStdString();
    ASSERT_EQ(docks.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        ASSERT_EQ(docks[i], (TLegacyDock{rows[i][0], rows[i][1], rows[i][2]})) << i;
}

TEST_F(DockListFileTest, EmptyDockDefGivesNoRows)
{
    JetFileWriter writer;
    writer.AddTable(JetFileWriter::DockDef({}));
    ASSERT_TRUE(writer.Write(Path("Empty.mdb")));
    ASSERT_EQ(MdbToolsTables(Path("Empty.mdb")), QStringList{"DockDef"});
    // One row is put in beforehand, so the empty result proves that Read cleared the list.
    QList<TLegacyDock> docks{{"1", "2", "3"}};
    QString error;
    ASSERT_TRUE(LegacyDockFile::Read(Path("Empty.mdb"), docks, error)) << error.toStdString();
    EXPECT_TRUE(docks.isEmpty());
}

TEST_F(DockListFileTest, UnreadableLegacyFilesAreRefusedWithAReason)
{
    JetFileWriter good;
    good.AddTable(JetFileWriter::DockDef({{"00123", "10.0.0.11", "LIVE"}, {"00456", "10.0.0.12", "LISTENING"}}));
    const QByteArray goodBytes = good.Build();

    JetFileWriter otherTable;
    otherTable.AddTable({"Locations", {{"Place", JetFileWriter::Kind::Text}}, {{QStringLiteral("Hall 2")}}});
    // The other two columns are present, so the missing address is the sole reason for refusing
    // this table.
    JetFileWriter noIpColumn;
    noIpColumn.AddTable({"DockDef",
                         {{"DockSerialNum", JetFileWriter::Kind::Text}, {"Network Connection", JetFileWriter::Kind::Text}},
                         {{QStringLiteral("00123"), QStringLiteral("LIVE")}}});
    // Apart from this one header byte the file equals the good one, so the refusal has to come
    // from the header.
    QByteArray jet3 = goodBytes;
    jet3[0x14] = 0; // a Jet 3 header
    // Damage to the data page's row count (page 5: definition, maps, catalogue, its rows, DockDef's
    // definition, then its rows): mdbtools reads one row and says nothing.
    QByteArray rowLost = goodBytes;
    // The byte is checked to hold 2, the number of rows in the good file, before it is changed. If
    // the writer's layout moves, the test stops here and does not damage some other byte.
    ASSERT_EQ(rowLost[5 * JetFileWriter::PageSize + 0x0C], 2);
    rowLost[5 * JetFileWriter::PageSize + 0x0C] = 1;
    WriteBytes("check.mdb", rowLost);
    // Two line ends are the header and one row: mdbtools loses a row silently, whereas Read is
    // expected to notice the difference.
    ASSERT_EQ(MdbToolsExport(Path("check.mdb"), "DockDef").count('\n'), 2);

    struct Case {
        const char *name;
        QByteArray bytes;
        const char *reason;
    };
    // The good file has six pages. Cutting 100 bytes leaves a broken last page; cutting one page
    // removes the rows of DockDef, and cutting two removes its definition as well. Two pages alone
    // end before the catalogue, and that gives the same reason as a cut inside a page.
    const std::vector<Case> cases{
        {"text named .mdb", QByteArray("DockSerialNum,IP Address\r\n00123,10.0.0.1\r\n"), "It is not an Access (Jet 4) database."},
        {"empty file", QByteArray(), "It is not an Access (Jet 4) database."},
        {"Jet 3 file", jet3, "It is not an Access (Jet 4) database."},
        {"no DockDef", otherTable.Build(), "It holds no table DockDef."},
        {"DockDef without its address", noIpColumn.Build(), "Its table DockDef has no column IP Address."},
        {"cut inside a page", goodBytes.left(goodBytes.size() - 100), "It is truncated: the file ends inside its pages."},
        {"data page cut off", goodBytes.left(goodBytes.size() - JetFileWriter::PageSize),
         "It is truncated: table DockDef names pages beyond its end."},
        {"table cut off", goodBytes.left(goodBytes.size() - 2 * JetFileWriter::PageSize),
         "It is truncated: table DockDef lies beyond its end."},
        {"only the head", goodBytes.left(2 * JetFileWriter::PageSize), "It is truncated: the file ends inside its pages."},
        {"a row lost", rowLost, "It is damaged: table DockDef counts 2 rows, but 1 could be read."},
    };
    // The fixtures that are whole are what mdbtools reads them as.
    WriteBytes("check.mdb", otherTable.Build());
    // If mdbtools could not read these two fixtures, their refusal below would prove nothing about
    // the missing table or column.
    EXPECT_EQ(MdbToolsTables(Path("check.mdb")), QStringList{"Locations"});
    WriteBytes("check.mdb", noIpColumn.Build());
    EXPECT_EQ(MdbToolsExport(Path("check.mdb"), "DockDef"), "DockSerialNum,Network Connection\n\"00123\",\"LIVE\"\n");

    for (const Case &c : cases) {
        WriteBytes("Site.mdb", c.bytes);
        QList<TLegacyDock> docks{{"9", "10.9.9.9", "LIVE"}};
        const QList<TLegacyDock> before = docks;
        QString error;
        EXPECT_FALSE(LegacyDockFile::Read(Path("Site.mdb"), docks, error)) << c.name;
        // The whole message is compared, so a changed wording in the reader has to be changed here
        // too.
        EXPECT_EQ(error, c.reason) << c.name;
        EXPECT_EQ(docks, before) << c.name;
    }
}

} // namespace
