#pragma once

#include "Global.h"
#include "TestDatabase.h"

#include <QString>
#include <QVariant>
#include <memory>

// Points DBSettings at a fresh copy of the schema for the life of the object.
class PageDatabaseScope {
public:
    PageDatabaseScope() : m_saved(DBSettings), m_savedAvailable(DatabaseAvailable)
    {
        if (!TestDatabase::configured())
            return;
        db = std::make_unique<TestDatabase>();
        if (!db->ok())
            return;
        const TestServer &s = db->server();
        DBSettings.ServerName = s.host;
        DBSettings.ServerPort = QString::number(s.port);
        DBSettings.UserName = s.user;
        DBSettings.Password = QStringLiteral("unused-with-trust");
        DBSettings.DatabaseName = db->name(TestDatabase::Main);
        DatabaseAvailable = true;
    }
    ~PageDatabaseScope()
    {
        DBSettings = m_saved;
        DatabaseAvailable = m_savedAvailable;
    }
    PageDatabaseScope(const PageDatabaseScope &) = delete;
    PageDatabaseScope &operator=(const PageDatabaseScope &) = delete;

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

    std::unique_ptr<TestDatabase> db;

private:
    TDBSettings m_saved;
    bool m_savedAvailable;
};
