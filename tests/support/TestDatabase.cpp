/*
 * Makes and drops throw-away PostgreSQL databases for tests, and starts private clusters through a
 * service script. A TestDatabase clones two template databases under unique names, runs statements
 * on the clones and drops them in its destructor. Each statement opens and closes its own
 * connection, so no session of this class lingers on a copy. Failures are not thrown: they leave a
 * text in m_error, and ok() tells whether construction succeeded. ScopedDbSettings then points the
 * global DBSettings at a finished copy.
 */
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>

namespace {

// The counter separates names within a process and the process id separates test programs running
// side by side. In process 4321 the first name with prefix "vxtest" is vxtest_4321_0.
std::atomic<int> g_sequence{0};

QString uniqueName(const char *prefix)
{
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(g_sequence.fetch_add(1));
}

// One connection for the life of one statement; removed again so that nothing keeps a copy open.
class AdminConnection {
public:
    AdminConnection(const TestServer &server, const QString &database)
        : m_name(uniqueName("vxtest_conn"))
    {
        // The connection is registered under its own name, so it does not replace the default
        // connection or one made by another object.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(server.host);
        db.setPort(server.port);
        db.setUserName(server.user);
        db.setDatabaseName(database);
        if (!db.open())
            m_error = db.lastError().text();
    }
    ~AdminConnection()
    {
        {
            // The inner block ends this handle before removeDatabase(), which warns and breaks the
            // connection's queries while a handle is still in use. The false keeps the lookup from
            // opening a closed connection.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    AdminConnection(const AdminConnection &) = delete;
    AdminConnection &operator=(const AdminConnection &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    QString m_error;
};

} // namespace

bool TestDatabase::configured()
{
    // Port and user are not asked for, since environmentServer() has defaults for them.
    return !qEnvironmentVariableIsEmpty("VX_TEST_PGHOST") && !qEnvironmentVariableIsEmpty("VX_TEST_PGDATABASE")
        && !qEnvironmentVariableIsEmpty("VX_TEST_PGUSERDB");
}

QString TestDatabase::skipReason()
{
    return QStringLiteral("no test database: VX_TEST_PGHOST, VX_TEST_PGDATABASE and VX_TEST_PGUSERDB are not set "
                          "(scripts/test starts one with scripts/services/postgres)");
}

TestServer TestDatabase::environmentServer()
{
    TestServer s;
    s.host = qEnvironmentVariable("VX_TEST_PGHOST");
    s.port = qEnvironmentVariable("VX_TEST_PGPORT", QStringLiteral("5432")).toInt();
    s.user = qEnvironmentVariable("VX_TEST_PGUSER", QStringLiteral("postgres"));
    return s;
}

TestDatabase::TestDatabase()
    : TestDatabase(environmentServer(), qEnvironmentVariable("VX_TEST_PGDATABASE"),
                   qEnvironmentVariable("VX_TEST_PGUSERDB"))
{
}

TestDatabase::TestDatabase(const TestServer &server, const QString &mainTemplate, const QString &userTemplate)
    : m_server(server)
{
    const QString base = uniqueName("vxtest");
    const QString mainName = base + QStringLiteral("_main");
    const QString userName = base + QStringLiteral("_user");
    // CREATE DATABASE refuses a template that has other sessions, so the work is done from the
    // "postgres" database and not from a template.
    AdminConnection admin(server, QStringLiteral("postgres"));
    if (!admin.ok()) {
        m_error = admin.error();
        return;
    }
    // Names are ours (letters, digits, underscores), so they can stand in the statement text.
    const auto copy = [&](const QString &name, const QString &from) {
        // At most 20 tries with 100 ms after each, so about two seconds for a busy template. Any
        // other error ends the attempts at once.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QSqlQuery q(admin.db());
            if (q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, from)))
                return true;
            m_error = q.lastError().text();
            // Another session briefly on the template (a copy in progress elsewhere): try again.
            if (!m_error.contains(QLatin1String("being accessed by other users")))
                return false;
            QThread::msleep(100);
        }
        return false;
    };
    if (!copy(mainName, mainTemplate))
        return;
    // Each name is stored only once its copy exists. If the second copy fails, the object is still
    // constructed and its destructor drops the first.
    m_main = mainName;
    if (!copy(userName, userTemplate))
        return;
    m_user = userName;
    m_ok = true;
    // A try that failed before a later one succeeded has left its text here.
    m_error.clear();
}

TestDatabase::~TestDatabase()
{
    if (!m_main.isEmpty())
        drop(m_main);
    if (!m_user.isEmpty())
        drop(m_user);
}

void TestDatabase::drop(const QString &database)
{
    AdminConnection admin(m_server, QStringLiteral("postgres"));
    if (!admin.ok())
        return;
    QSqlQuery q(admin.db());
    // FORCE ends sessions still on the copy, such as those of a program under test; without it
    // they would make the server refuse the drop.
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
}

bool TestDatabase::run(const QString &database, const QString &sql, const QVariantList &values, QVariant *first)
{
    // Session state such as a SET, a temporary table or an open transaction does not carry over to
    // the next call.
    AdminConnection c(m_server, database);
    if (!c.ok()) {
        m_error = c.error();
        return false;
    }
    QSqlQuery q(c.db());
    // Statements without values need not be prepared (the server cannot prepare every kind).
    if (!values.isEmpty() && !q.prepare(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    // exec(sql) sends the text directly, while exec() without text runs the statement prepared
    // above with its bound values.
    if (values.isEmpty() ? !q.exec(sql) : !q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    // With no row, first is left untouched, so scalar() returns its invalid QVariant. It does the
    // same after a failure; lastError() tells the two apart, because success clears it.
    if (first && q.next())
        *first = q.value(0);
    m_error.clear();
    return true;
}

bool TestDatabase::exec(Which which, const QString &sql, const QVariantList &values)
{
    return run(name(which), sql, values, nullptr);
}

QVariant TestDatabase::scalar(Which which, const QString &sql, const QVariantList &values)
{
    QVariant v;
    run(name(which), sql, values, &v);
    return v;
}

PrivateTestCluster::PrivateTestCluster()
    : m_script(qEnvironmentVariable("VX_TEST_PGSERVICE"))
{
    if (m_script.isEmpty()) {
        m_error = QStringLiteral("VX_TEST_PGSERVICE is not set");
        return;
    }
    QString out;
    if (!service(QStringLiteral("start"), &out))
        return;
    // The script prints shell export lines; the values it makes need no unquoting.
    QHash<QString, QString> vars;
    // For "export VX_TEST_PGPORT=5433", mid(7) leaves the assignment, and the split at the first
    // '=' stores 5433 under VX_TEST_PGPORT. Other lines are skipped.
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("export ")))
            continue;
        const QString assignment = line.mid(7);
        const int eq = assignment.indexOf(QLatin1Char('='));
        if (eq > 0)
            vars.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    // Set even if the rest turns out incomplete, because the destructor stops the cluster whenever
    // a folder is known.
    m_dir = vars.value(QStringLiteral("VX_TEST_PGDIR"));
    m_server.host = vars.value(QStringLiteral("VX_TEST_PGHOST"));
    m_server.port = vars.value(QStringLiteral("VX_TEST_PGPORT")).toInt();
    m_server.user = vars.value(QStringLiteral("VX_TEST_PGUSER"));
    m_mainDb = vars.value(QStringLiteral("VX_TEST_PGDATABASE"));
    m_userDb = vars.value(QStringLiteral("VX_TEST_PGUSERDB"));
    // A missing or non-numeric port becomes 0 in toInt() and is rejected here.
    m_ok = !m_dir.isEmpty() && !m_server.host.isEmpty() && m_server.port > 0;
    if (!m_ok)
        m_error = QStringLiteral("the service printed no cluster: ") + out;
}

PrivateTestCluster::~PrivateTestCluster()
{
    if (!m_dir.isEmpty())
        service(QStringLiteral("stop"));
}

bool PrivateTestCluster::halt()
{
    return service(QStringLiteral("halt"));
}

bool PrivateTestCluster::resume()
{
    return service(QStringLiteral("resume"));
}

bool PrivateTestCluster::service(const QString &command, QString *out)
{
    QProcess p;
    QStringList args{command};
    // "start" is what yields the folder; the other commands need it to know which cluster is
    // meant.
    if (command != QLatin1String("start"))
        args << m_dir;
    p.start(m_script, args);
    // waitForFinished() is also false when the script could not be started. The exit code counts
    // only after a normal exit, so a crash is checked separately.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3").arg(m_script, command, QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return true;
}

// The whole structure is saved in the initialiser, before the first field is overwritten; fields
// not set below keep their values. The copy must be ok(), or the database names would be empty.
ScopedDbSettings::ScopedDbSettings(const TestDatabase &db) : m_saved(DBSettings)
{
    const TestServer &s = db.server();
    DBSettings.ServerName = s.host;
    DBSettings.ServerPort = QString::number(s.port);
    DBSettings.UserName = s.user;
    DBSettings.Password = QStringLiteral("unused-with-trust");
    DBSettings.DatabaseName = db.name(TestDatabase::Main);
    DBSettings.UserDbServerName = s.host;
    DBSettings.UserDbServerPort = QString::number(s.port);
    DBSettings.UserDbUserName = s.user;
    DBSettings.UserDbPassword = QStringLiteral("unused-with-trust");
    DBSettings.UserDbDatabaseName = db.name(TestDatabase::User);
}
