/*
 * Gives a page test its own database copy and makes the global settings name it. Construction
 * stops early when no test server is configured or the copy fails, and ok() then stays false. The
 * settings are switched over only for a copy that was made.
 */
#pragma once

#include "Global.h"
#include "TestDatabase.h"

#include <QString>
#include <QVariant>
#include <memory>

// Points DBSettings at a fresh copy of the schema for the life of the object.
class PageDatabaseScope {
public:
    PageDatabaseScope()
    {
        if (!TestDatabase::configured())
            return;
        db = std::make_unique<TestDatabase>();
        if (db->ok())
            m_settings = std::make_unique<ScopedPageDatabase>(*db);
    }
    PageDatabaseScope(const PageDatabaseScope &) = delete;
    PageDatabaseScope &operator=(const PageDatabaseScope &) = delete;

    // AddNetworkDock and Column use db directly, so this must be true before either is called.
    bool ok() const { return db && db->ok(); }

    bool AddNetworkDock(const QString &ip, const QVariant &type, const QString &mode = QStringLiteral("Live"),
                        bool active = true, const QString &serial = QStringLiteral("00000"),
                        const QString &alias = QStringLiteral(" "))
    {
        return db->addNetworkDock(ip, type, mode, active, serial, alias);
    }
    QString Column(const QString &ip, const QString &column)
    {
        return db->scalar(TestDatabase::Main, QStringLiteral("SELECT %1 FROM networkdocks WHERE dockip = $1").arg(column), {ip})
            .toString();
    }

    // Declared before m_settings, so destroyed after it: DBSettings is put back before the copies
    // it named are dropped.
    std::unique_ptr<TestDatabase> db;

private:
    std::unique_ptr<ScopedPageDatabase> m_settings;
};
