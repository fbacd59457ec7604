#include "PageConnection.h"

#include "Global.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <atomic>

namespace {

std::atomic<quint64> g_connectionNumber{0};

// A server that accepts and never answers fails the connection after the time-out instead of
// holding the page; keep-alives notice a server or network that went away while a statement runs.
constexpr int kConnectTimeoutSeconds = 10;
const QString kConnectOptions = QStringLiteral(
    "client_encoding=UTF8;connect_timeout=%1;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
    "keepalives_count=3").arg(kConnectTimeoutSeconds);

} // namespace

TPageDbParams TPageDbParams::Main()
{
    return {DBSettings.ServerName, DBSettings.ServerPort, DBSettings.DatabaseName, DBSettings.UserName,
            DBSettings.Password};
}

TPageDbParams TPageDbParams::UserDb()
{
    return {DBSettings.UserDbServerName, DBSettings.UserDbServerPort, DBSettings.UserDbDatabaseName,
            DBSettings.UserDbUserName, DBSettings.UserDbPassword};
}

TPageConnection::TPageConnection(const TPageDbParams &params)
    : m_params(params)
    , m_name(QStringLiteral("vx_page_db_%1").arg(g_connectionNumber.fetch_add(1)))
{
    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
}

TPageConnection::~TPageConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool TPageConnection::fail(const QString &what, const QString &detail)
{
    m_error = QStringLiteral("%1 (server %2, port %3, database %4, user %5)")
                  .arg(what, m_params.ServerName, m_params.ServerPort, m_params.DatabaseName, m_params.UserName);
    if (!detail.trimmed().isEmpty())
        m_error += QStringLiteral(": ") + detail.trimmed();
    return false;
}

bool TPageConnection::Connect()
{
    m_error.clear();
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
    if (!db.isValid())
        return fail(QStringLiteral("The PostgreSQL driver is not available"), QString());
    // A port that is not a number is a failed connection, not an error that ends the program.
    bool portOk = false;
    const int port = m_params.ServerPort.trimmed().toInt(&portOk);
    if (!portOk || port < 1 || port > 65535)
        return fail(QStringLiteral("Database connection failed, invalid port"), QString());

    db.setHostName(m_params.ServerName);
    db.setPort(port);
    db.setDatabaseName(m_params.DatabaseName);
    db.setUserName(m_params.UserName);
    db.setPassword(m_params.Password);
    db.setConnectOptions(kConnectOptions);
    if (!db.open())
        return fail(QStringLiteral("Database connection failed"), db.lastError().text());

    // Proves the connection is up, and makes date-times wall-clock values (see DbTime).
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SET TIME ZONE 'UTC'"))) {
        const QString detail = q.lastError().text();
        q = QSqlQuery();
        db.close();
        return fail(QStringLiteral("Database connection failed"), detail);
    }
    return true;
}

bool TPageConnection::Connected() const
{
    return QSqlDatabase::database(m_name, false).isOpen();
}

void TPageConnection::Disconnect()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
}

bool TPageConnection::StartTransaction()
{
    QSqlDatabase db = Database();
    if (db.transaction())
        return true;
    return fail(QStringLiteral("Could not start a transaction"), db.lastError().text());
}

bool TPageConnection::Commit()
{
    QSqlDatabase db = Database();
    if (db.commit())
        return true;
    return fail(QStringLiteral("Could not commit"), db.lastError().text());
}

bool TPageConnection::Rollback()
{
    QSqlDatabase db = Database();
    if (db.rollback())
        return true;
    return fail(QStringLiteral("Could not roll back"), db.lastError().text());
}

QSqlDatabase TPageConnection::Database() const
{
    return QSqlDatabase::database(m_name, false);
}

QDateTime DbTime(const QDateTime &value)
{
    // The date and time fields as they stand: a local time that the zone's rules skip (the hour a
    // daylight-saving change leaves out) is still the device's reading.
    const QDate d = value.date();
    const QTime t = value.time();
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, QTime(t.hour(), t.minute(), t.second()), QTimeZone::utc());
}

bool IsDbTime(const QDateTime &value)
{
    return value.date().isValid() && value.time().isValid();
}

QVariant DbTimeValue(const QDateTime &value)
{
    return QVariant(DbTime(value));
}

QDateTime DbTimeFromValue(const QVariant &value)
{
    const QDateTime read = value.toDateTime();
    if (!IsDbTime(read))
        return QDateTime();
    return QDateTime(read.date(), read.time());
}
