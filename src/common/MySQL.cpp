/*
 * Builds the text from the date and adds the time unless it is exactly midnight, to the
 * millisecond.
 */
#include "MySQL.h"

QString DateTimeToDbText(const QDateTime &Value)
{
    const QString date = Value.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (Value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + Value.time().toString(QStringLiteral("HH:mm:ss"));
}
