/*
 * Looks up an instrument's owner in two steps: the ids from the main database, then their texts
 * from the user database. Each function opens a connection of its own for the call and sets its
 * "not found" results first, so any early return leaves usable values. A failed query is logged
 * and not reported to the caller.
 */
#include "OwnerLookup.h"

#include "Global.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "SystemDebug.h"

namespace {

constexpr int NotAvailable = -999;

// A missing column reads as a null value too and gives -999, while a stored 0 stays 0.
int idOrNotAvailable(const QVariant &value)
{
    return value.isNull() ? NotAvailable : value.toInt();
}

} // namespace

int GetSUserLocID(const QString &InstrType, const QString &SerialNumber, int &LocId)
{
    LocId = NotAvailable;
    int result = NotAvailable;
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect())
        return result;
    // Declared after the connection it points to, so it is destroyed first.
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral(
        "SELECT * FROM Instrument_information WHERE Instrument_type = :type AND Serial_Number = :serial"));
    query.ParamByName(QStringLiteral("type"), InstrType);
    query.ParamByName(QStringLiteral("serial"), SerialNumber);
    if (!query.Open()) {
        SystemDebug::write(QStringLiteral("GetSUserLocID: ") + query.LastError());
        return result;
    }
    // Should several rows match, the first one counts.
    if (query.First()) {
        result = idOrNotAvailable(query.FieldByName(QStringLiteral("susrid")));
        LocId = idOrNotAvailable(query.FieldByName(QStringLiteral("locid")));
    }
    return result;
}

void GetSUserLocIDStrs(int LocId, int SUsrId, QString &LocationText, QString &UserText)
{
    LocationText = QStringLiteral("N/A");
    UserText = QStringLiteral("N/A");
    if (!UserDatabaseAvailable)
        return;
    TPageConnection connection(TPageDbParams::UserDb());
    if (!connection.Connect())
        return;
    TPageQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT * FROM locations WHERE locid = :locid"));
    query.ParamByName(QStringLiteral("locid"), LocId);
    if (!query.Open())
        SystemDebug::write(QStringLiteral("GetSUserLocIDStrs: ") + query.LastError());
    else if (query.First())
        LocationText = query.FieldByName(QStringLiteral("locname")).toString();
    // Runs even when the location lookup failed, as the two texts are independent. SetSQL also
    // drops the locid parameter, which this statement does not have.
    query.SetSQL(QStringLiteral("SELECT * FROM susers WHERE susrid = :susrid"));
    query.ParamByName(QStringLiteral("susrid"), SUsrId);
    if (!query.Open())
        SystemDebug::write(QStringLiteral("GetSUserLocIDStrs: ") + query.LastError());
    else if (query.First())
        UserText = query.FieldByName(QStringLiteral("lname")).toString() + QLatin1Char(',')
            + query.FieldByName(QStringLiteral("fname")).toString();
}
