#pragma once

#include "Global.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

// Database tests run against the private PostgreSQL cluster that scripts/services/postgres starts
// for scripts/test; it exports VX_TEST_PGHOST, VX_TEST_PGPORT, VX_TEST_PGUSER, VX_TEST_PGDATABASE
// and VX_TEST_PGUSERDB. Without them a database test is skipped, so the tree builds and tests
// without the service.
#define VX_REQUIRE_TEST_DATABASE()                                                                  \
    do {                                                                                            \
        if (!TestDatabase::configured())                                                            \
            GTEST_SKIP() << TestDatabase::skipReason().toStdString();                               \
    } while (0)

// Where a server is: a socket folder (or loopback host), its port and a superuser.
struct TestServer {
    QString host;
    int port = 0;
    QString user;
};

// A fresh copy of the schema's main and user database for one test, made from the cluster's two
// loaded databases as templates and dropped again when the object goes.
class TestDatabase {
public:
    enum Which { Main, User };

    static bool configured();
    static QString skipReason();
    static TestServer environmentServer();

    TestDatabase();
    explicit TestDatabase(const TestServer &server, const QString &mainTemplate = QString(),
                          const QString &userTemplate = QString());
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // False when a copy could not be made; error() says why.
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    const TestServer &server() const { return m_server; }
    QString name(Which which) const { return which == Main ? m_main : m_user; }

    // Runs one statement with positional values on a copy; for setting up rows and checking them.
    bool exec(Which which, const QString &sql, const QVariantList &values = {});
    // First column of the first row, or an invalid value.
    QVariant scalar(Which which, const QString &sql, const QVariantList &values = {});
    QString lastError() const { return m_error; }
    // One networkdocks row of the single-gas model on the main copy.
    bool addNetworkDock(const QString &ip, const QVariant &type, const QString &mode = QStringLiteral("Live"),
                        bool active = true, const QString &serial = QStringLiteral("00000"),
                        const QString &alias = QStringLiteral(" "))
    {
        return exec(Main,
                    QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, "
                                   "active, dockalias) VALUES ($1, $2, $3, 'Solv', $4, $5, $6)"),
                    {ip, type, mode, serial, active, alias});
    }

private:
    bool run(const QString &database, const QString &sql, const QVariantList &values, QVariant *first);
    void drop(const QString &database);

    TestServer m_server;
    QString m_main;
    QString m_user;
    bool m_ok = false;
    QString m_error;
};

// A cluster of a test's own, for a test that stops and restarts the server: it must not take the
// shared cluster away from the tests that run beside it. Made by the same service script.
class PrivateTestCluster {
public:
    PrivateTestCluster();
    ~PrivateTestCluster();
    PrivateTestCluster(const PrivateTestCluster &) = delete;
    PrivateTestCluster &operator=(const PrivateTestCluster &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    const TestServer &server() const { return m_server; }
    QString mainTemplate() const { return m_mainDb; }
    QString userTemplate() const { return m_userDb; }

    bool halt();   // server stopped, folder kept
    bool resume(); // server started again

private:
    bool service(const QString &command, QString *out = nullptr);

    QString m_script;
    QString m_dir;
    TestServer m_server;
    QString m_mainDb;
    QString m_userDb;
    bool m_ok = false;
    QString m_error;
};

// Points the database settings of the pages (DBSettings, main and user database) at a test
// database copy for the life of the object, and puts the old ones back after.
class ScopedDbSettings {
public:
    explicit ScopedDbSettings(const TestDatabase &db);
    ~ScopedDbSettings() { DBSettings = m_saved; }
    ScopedDbSettings(const ScopedDbSettings &) = delete;
    ScopedDbSettings &operator=(const ScopedDbSettings &) = delete;

private:
    TDBSettings m_saved;
};

// ScopedDbSettings that also marks the database available for its life.
class ScopedPageDatabase : public ScopedDbSettings {
public:
    explicit ScopedPageDatabase(const TestDatabase &db) : ScopedDbSettings(db), m_available(DatabaseAvailable)
    {
        DatabaseAvailable = true;
    }
    ~ScopedPageDatabase() { DatabaseAvailable = m_available; }

private:
    bool m_available;
};
