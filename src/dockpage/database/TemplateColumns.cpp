/*
 * Reads settings templates and their default values out of database rows as plain ints and bools.
 * Every column read goes through column(), which throws ETemplateAbort for a missing column, while
 * OpenTemplateQuery throws it for a statement that fails to open. The two default lookups share
 * firstRowValue, which runs a query of its own and looks at its first row; the other reads work on
 * the row where the caller's query stands.
 */
#include "TemplateColumns.h"

#include "GasCodes.h"
#include "PageQuery.h"
#include "TemplateRules.h"

#include <QMetaType>

namespace {

QVariant column(const TPageQuery &query, const QString &table, const QString &name)
{
    // FieldByName answers a missing column with an invalid value, which toInt would quietly turn
    // into 0, so the column's presence is tested first.
    if (!query.HasField(name))
        throw ETemplateAbort{QStringLiteral("column %1 missing from %2").arg(name, table)};
    return query.FieldByName(name);
}

std::optional<int> firstRowValue(TPageConnection &connection, const QString &sql, const QString &param,
                                 const QVariant &value, const QString &table, const QString &name)
{
    TPageQuery query(&connection);
    query.SetSQL(sql);
    query.ParamByName(param, value);
    OpenTemplateQuery(query, table);
    if (!query.First())
        return std::nullopt;
    const QVariant v = column(query, table, name);
    if (v.isNull())
        return std::nullopt;
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toInt();
}

} // namespace

void OpenTemplateQuery(TPageQuery &Query, const QString &What)
{
    if (!Query.Open())
        throw ETemplateAbort{QStringLiteral("reading %1 failed: %2").arg(What, Query.LastError())};
}

int TemplateColumnInt(const TPageQuery &Query, const QString &Table, const QString &Column)
{
    return column(Query, Table, Column).toInt();
}

int TemplateSettingValue(const TPageQuery &Query, const QString &Table, const QString &Column)
{
    const QVariant v = column(Query, Table, Column);
    return v.isNull() ? TemplateKeep : v.toInt();
}

bool TemplateColumnBool(const TPageQuery &Query, const QString &Table, const QString &Column)
{
    return column(Query, Table, Column).toBool();
}

std::optional<int> ReadSensorDefault(TPageConnection &Connection, std::uint8_t GasCode, const QString &Column)
{
    return firstRowValue(Connection, QStringLiteral("SELECT * FROM SolvaneDefaults WHERE Sensor_ID = :sensor"),
                         QStringLiteral("sensor"), int(GasCode), QStringLiteral("SolvaneDefaults"), Column);
}

std::optional<int> ReadDefaultCalGas(TPageConnection &Connection, std::uint8_t GasCode)
{
    // The column name is built from the gas name: a gas named CO would be read from
    // CODefaultAutoSpanCal.
    return firstRowValue(Connection, QStringLiteral("SELECT * FROM AutoCalGasRanges WHERE InstrumentType = :type"),
                         QStringLiteral("type"), QStringLiteral("SV"), QStringLiteral("AutoCalGasRanges"),
                         GasCodeToName(GasCode) + QStringLiteral("DefaultAutoSpanCal"));
}
