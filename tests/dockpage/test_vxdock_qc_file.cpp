// The QC file as the database job of a finished test writes it: after the committed rows, only in
// the QC run mode, from the job's snapshot, and without undoing the rows when the file fails.
#include "DatabaseJobFixture.h"
#include "QcRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Each case starts from the passing snapshot of qcTest() and changes one aspect of it, so a
// different outcome can be traced to that change.
class QcFileTest : public DatabaseJobTest {
protected:
    void SetUp() override
    {
        // Set before the base fixture's set-up, so whatever that builds already sees the QC run
        // mode.
        vars.Options.SoftwareType = ST_QC;
        DatabaseJobTest::SetUp();
    }

    void TearDown() override
    {
        DatabaseJobTest::TearDown();
        // The default locale is process-wide, and one case switches it to German. Putting it back
        // here keeps that from reaching later tests.
        QLocale::setDefault(QLocale::c());
    }

    // A passed, completed test of a CO Solvane after a QC run, as the job's snapshot holds it.
    TTestSnapshot qcTest() const
    {
        TTestSnapshot s = CompletedSolvaneTest(290002);
        s.Record.WarningAlarm = 355;
        s.Record.GasValue = 500;
        // The "dock test failed" case cuts these bits down to pfZero alone, and then expects
        // neither a Solvane row nor a file.
        s.Record.PassFailBits = (1u << pfGlobal) | (1u << pfBump) | (1u << pfZero);
        // The serial number goes in low byte first: 290002 is 0x046CD2, so bytes 22 to 24 hold D2,
        // 6C and 04.
        s.UnitEEData[22] = char(290002 & 0xFF);
        s.UnitEEData[23] = char((290002 >> 8) & 0xFF);
        s.UnitEEData[24] = char(290002 >> 16);
        s.TestReport = QStringLiteral("QC run");
        // The third and fifth values, 3050 and 4, are the texts the "passed" case looks for in
        // fields 23 and 38.
        s.QC = {505, 812, 3050, 2210, 4, 17, 0, 0};
        s.QCDir = qcDir.path();
        return s;
    }

    QString qcFile() const { return QDir(qcDir.path()).filePath(QStringLiteral("SV_QC.txt")); }

    QTemporaryDir qcDir;
};

TEST_F(QcFileTest, TheJobAppendsItsLineAfterTheRows)
{
    struct Case {
        const char *name;
        std::function<void(TTestSnapshot &)> change;
        int solvaneRows;
        // The data line's fields, or empty when no line may be written.
        std::map<int, QString> fields;
        // Lines expected ahead of the data line in a newly created file.
        int headerLines;
        const char *logLine;
        const char *absentLine;
    };
    const std::vector<Case> cases = {
        {"passed", {}, 1, {{1, "000290002"}, {23, "3050"}, {38, "4"}, {56, "1"}}, 0, "QC File Updated: ", nullptr},
        {"failed QC", [](TTestSnapshot &s) { s.QCFailed = true; }, 1, {{56, "0"}}, 0, "QC File Updated: ", nullptr},
        {"enhanced debugging", [](TTestSnapshot &s) { s.EnhancedDebugging = true; }, 1, {{56, "1"}}, 2,
         "QC File Updated: ", nullptr},
        {"comma locale and texts",
         [](TTestSnapshot &s) {
             // German writes a decimal comma, which would split a number into two fields, so field
             // 9 must still read "50.5". Commas inside texts must become spaces: "North, Bay 2"
             // turns into "North  Bay 2", with two spaces.
             QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
             s.FormatSettings = QLocale(QLocale::German, QLocale::Germany);
             s.CalGasLotNum = QStringLiteral("L,12");
             s.TemplateName = QStringLiteral("North, Bay 2");
         },
         1, {{9, "50.5"}, {30, "L 12"}, {41, "North  Bay 2"}}, 0, "QC File Updated: ", nullptr},
        {"normal run mode", [](TTestSnapshot &s) { s.SoftwareType = ST_NORMAL; }, 1, {}, 0, "Updating Database...",
         "QC File"},
        {"dock test failed", [](TTestSnapshot &s) { s.Record.PassFailBits = 1u << pfZero; }, 0, {}, 0,
         "Database Updated...", "QC File"},
        {"folder missing", [](TTestSnapshot &s) { s.QCDir += QStringLiteral("/missing"); }, 1, {}, 0,
         "ERROR: QC File NOT Updated: ", "Database Update FAILED!!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows, file and log are emptied for each case. Otherwise the row count and the line count
        // would include what earlier cases left.
        for (const char *table : {"Results", "SensorData", "Solvane", "Instrument_information"})
            ASSERT_TRUE(m_db->exec(TestDatabase::Main, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        QFile::remove(qcFile());
        page->memInProcess->clear();
        TTestSnapshot s = qcTest();
        if (c.change)
            c.change(s);
        page->RunDatabaseJob(s);
        // Reset before the checks, so only the job itself runs under the case's locale.
        QLocale::setDefault(QLocale::c());

        EXPECT_EQ(count(QStringLiteral("Solvane")), c.solvaneRows);
        EXPECT_TRUE(log().contains(QLatin1String(c.logLine))) << log().toStdString();
        if (c.absentLine) {
            EXPECT_FALSE(log().contains(QLatin1String(c.absentLine))) << log().toStdString();
        }
        QFile file(qcFile());
        if (c.fields.empty()) {
            EXPECT_FALSE(file.exists());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_EQ(lines.size(), c.headerLines + 2);
        EXPECT_TRUE(lines.last().isEmpty());
        // chopped(1) drops the character that stands before the newline, so it doesn't stick to
        // the last field.
        const QStringList fields = QString::fromUtf8(lines[c.headerLines]).chopped(1).split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), QcRules::FieldCount);
        // Columns count from 1 and the list from 0.
        for (const auto &[column, text] : c.fields)
            EXPECT_EQ(fields[column - 1], text) << "field " << column;
        EXPECT_TRUE(log().contains(QStringLiteral("QC File Updated: ") + qcFile()));
    }
}

} // namespace
