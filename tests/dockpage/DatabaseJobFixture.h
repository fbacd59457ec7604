#pragma once
// A dock page without a dock, for the database job of a finished test against the real test
// cluster: the settings object in the C locale, scripted dialogs, a fast test clock and the page's
// summary frame.
#include "Clock.h"
#include "Dialogs.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "Global.h"
#include "SolvaneImage.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <memory>

class DatabaseJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        m_db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_dbSettings = std::make_unique<ScopedDbSettings>(*m_db);
        DatabaseAvailable = true;
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        page = std::make_unique<TfraDockInfo>();
        page->DockStatusFrame = &frame;
    }

    void TearDown() override
    {
        page.reset();
        GlobalVars = nullptr;
        if (m_db)
            DatabaseAvailable = false;
    }

    // A passed, completed test of a CO Solvane of firmware 9.5 on dock 4711 (6.78) with template
    // "Site A", as the page's snapshot holds it; its images blank but for the firmware number.
    TTestSnapshot CompletedSolvaneTest(quint32 serial) const
    {
        TTestSnapshot s = page->TakeDockRecordSnapshot();
        s.Record.InstrumentSerialNumber = serial;
        s.Record.InstrumentType = 9;
        s.Record.InstrumentFirmware = 95;
        s.Record.SensorId = gcCO;
        s.Record.DangerAlarm = 1000;
        s.TestTime = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        s.InstrSerialNumber = serial;
        s.InstrType = 9;
        s.InstrSensorCode = gcCO;
        s.InstrModelText = QStringLiteral("Solvane");
        s.DockSerialNumber = 4711;
        s.DockVersionText = QStringLiteral("6.78");
        s.TestCompletedOK = true;
        s.TemplateName = QStringLiteral("Site A");
        s.TemplateId = 3;
        s.UnitEEData = QByteArray(64, '\0');
        s.UnitEEData[SolvaneEE::Unit::FirmwareNumber] = char(95);
        s.SensorEEData = QByteArray(64, '\0');
        s.FullCalDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        s.LastZeroTime = s.FullCalDate;
        s.LastSpanTime = s.FullCalDate;
        return s;
    }

    int count(const QString &table, const QString &where = QStringLiteral("true"), const QVariantList &values = {})
    {
        return m_db
            ->scalar(TestDatabase::Main, QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where), values)
            .toInt();
    }

    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        return m_db->scalar(TestDatabase::Main, sql, values);
    }

    QString log() const { return page->memInProcess->toPlainText(); }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<ScopedDbSettings> m_dbSettings;
    ScopedClockScale scale{0.005};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    TfraDockStatus frame;
    std::unique_ptr<TfraDockInfo> page;
};
