#pragma once
// A dock page without a dock, for the database job of a finished test against the real test
// cluster: the settings object in the C locale, scripted dialogs, a fast test clock and the page's
// summary frame.
#include "Clock.h"
#include "Dialogs.h"
#include "DockStatus.h"
#include "GasCodes.h"
#include "Global.h"
#include "PassedTestSnapshot.h"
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
    TTestSnapshot CompletedSolvaneTest(quint32 serial) const { return CompletedSolvaneSnapshot(*page, serial); }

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
