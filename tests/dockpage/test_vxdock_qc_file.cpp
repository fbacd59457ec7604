// The QC file as the database job of a finished test writes it: after the committed rows, only in
// the QC run mode, from the job's snapshot, and without undoing the rows when the file fails.
#include "Clock.h"
#include "Dialogs.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "Global.h"
#include "QcRules.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace {

class QcFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        m_db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_dbSettings = std::make_unique<ScopedDbSettings>(*m_db);
        DatabaseAvailable = true;
        vars.Options.FormatSettings = QLocale::c();
        vars.Options.SoftwareType = ST_QC;
        GlobalVars = &vars;
        page = std::make_unique<TfraDockInfo>();
        page->DockStatusFrame = &frame;
    }

    void TearDown() override
    {
        page.reset();
        GlobalVars = nullptr;
        QLocale::setDefault(QLocale::c());
        if (m_db)
            DatabaseAvailable = false;
    }

    // A passed, completed test of a CO Solvane after a QC run, as the job's snapshot holds it.
    TTestSnapshot qcTest() const
    {
        TTestSnapshot s = page->TakeDockRecordSnapshot();
        s.Record.InstrumentSerialNumber = 290002;
        s.Record.InstrumentType = 9;
        s.Record.InstrumentFirmware = 95;
        s.Record.SensorId = gcCO;
        s.Record.DangerAlarm = 1000;
        s.Record.WarningAlarm = 355;
        s.Record.GasValue = 500;
        s.Record.PassFailBits = (1u << pfGlobal) | (1u << pfBump) | (1u << pfZero);
        s.TestTime = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        s.InstrSerialNumber = 290002;
        s.InstrType = 9;
        s.InstrSensorCode = gcCO;
        s.InstrModelText = QStringLiteral("Solvane");
        s.DockSerialNumber = 4711;
        s.TestCompletedOK = true;
        s.TemplateName = QStringLiteral("Site A");
        s.TemplateId = 3;
        s.UnitEEData = QByteArray(64, '\0');
        s.UnitEEData[2] = char(95);
        s.UnitEEData[22] = char(290002 & 0xFF);
        s.UnitEEData[23] = char((290002 >> 8) & 0xFF);
        s.UnitEEData[24] = char(290002 >> 16);
        s.SensorEEData = QByteArray(64, '\0');
        s.DockVersionText = QStringLiteral("6.78");
        s.FullCalDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        s.LastZeroTime = s.FullCalDate;
        s.LastSpanTime = s.FullCalDate;
        s.TestReport = QStringLiteral("QC run");
        s.QC = {505, 812, 3050, 2210, 4, 17, 0, 0};
        s.QCDir = qcDir.path();
        return s;
    }

    QString qcFile() const { return QDir(qcDir.path()).filePath(QStringLiteral("SV_QC.txt")); }
    QString log() const { return page->memInProcess->toPlainText(); }
    int count(const QString &table)
    {
        return m_db->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScopedDbSettings> m_dbSettings;
    ScopedClockScale scale{0.005};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    TfraDockStatus frame;
    std::unique_ptr<TfraDockInfo> page;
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
        for (const char *table : {"Results", "SensorData", "Solvane", "Instrument_information"})
            ASSERT_TRUE(m_db->exec(TestDatabase::Main, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        QFile::remove(qcFile());
        page->memInProcess->clear();
        TTestSnapshot s = qcTest();
        if (c.change)
            c.change(s);
        page->RunDatabaseJob(s);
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
        const QStringList fields = QString::fromUtf8(lines[c.headerLines]).chopped(1).split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), QcRules::FieldCount);
        for (const auto &[column, text] : c.fields)
            EXPECT_EQ(fields[column - 1], text) << "field " << column;
        EXPECT_TRUE(log().contains(QStringLiteral("QC File Updated: ") + qcFile()));
    }
}

} // namespace
