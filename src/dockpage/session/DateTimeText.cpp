/*
 * Turns date-times into locale text; DateTimeToStr uses LongTimeFormatOf for the time part of
 * values not at midnight.
 */
#include "DateTimeText.h"

QString LongTimeFormatOf(const QLocale &Format)
{
    const QString format = Format.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Quoted text is literal, so its t stays; "HH:mm:ss t" becomes "HH:mm:ss" after trimming.
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

QString DateTimeToStr(const QDateTime &Value, const QLocale &Format)
{
    const QString date = Format.toString(Value.date(), QLocale::ShortFormat);
    if (Value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + Format.toString(Value.time(), LongTimeFormatOf(Format));
}
