/*
 * Reads and updates the active 'Solv' rows of one dock address. The read uses a plain QSqlQuery on
 * a session it first makes read-only, while the update goes through TPageQuery. That setting lasts
 * as long as the session, so the update needs another connection or a fresh Connect.
 */
#include "NetworkDockRows.h"

#include "PageConnection.h"

#include <QSqlError>
#include <QSqlQuery>

TPageStatement ActiveDockTypesOf(const QString &Address)
{
    return {QStringLiteral("SELECT docktype FROM networkdocks WHERE dockip = :dockip AND dockmodel = 'Solv' "
                           "AND active = true"),
            {{QStringLiteral("dockip"), Address}}};
}

bool ReadActiveDockTypes(TPageConnection &Connection, const QString &Address, QStringList &Types, QString &Error)
{
    // Types is appended to, not cleared, and stays untouched when a step before the row loop
    // fails.
    const TPageStatement read = ActiveDockTypesOf(Address);
    QSqlQuery query(Connection.Database());
    // A lookup: the session may read, never write.
    if (!query.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))
        || !query.prepare(read.SQL)) {
        Error = query.lastError().text();
        return false;
    }
    for (const auto &p : read.Params)
        query.bindValue(QLatin1Char(':') + p.first, p.second);
    if (!query.exec()) {
        Error = query.lastError().text();
        return false;
    }
    while (query.next())
        Types << query.value(0).toString();
    return true;
}

bool UpdateActiveDockIdentity(TPageConnection &Connection, const QString &Address, const QString &SerialNumber,
                              const QString &Alias)
{
    TPageQuery query(&Connection);
    // The text goes in before the values, because SetSQL drops the parameters set so far.
    query.SetSQL(QStringLiteral("UPDATE networkdocks SET dockserial = :dockserial, dockalias = :dockalias "
                                "WHERE dockip = :dockip AND dockmodel = 'Solv' AND active = true"));
    query.SetParams({{QStringLiteral("dockserial"), SerialNumber},
                     {QStringLiteral("dockalias"), Alias},
                     {QStringLiteral("dockip"), Address}});
    // True means that the server took the statement, even when no row matched the address.
    return query.Open();
}
