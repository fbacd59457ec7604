/*
 * Builds date and time texts from a locale's own formats; the long forms all go through
 * LongTimeFormatOf, while the clock forms use a fixed pattern.
 */
#include "DateTimeText.h"

QString LongTimeFormatOf(const QLocale &Format)
{
    const QString format = Format.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Quoted text is literal, so a t inside it stays. "HH:mm:ss t" loses its t here and its
        // trailing blank in trimmed().
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

QString LongTimeOf(const QTime &Value, const QLocale &Format)
{
    return Format.toString(Value, LongTimeFormatOf(Format));
}

QString DateLongTimeOf(const QDateTime &Value, const QLocale &Format)
{
    return Format.toString(Value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + LongTimeOf(Value.time(), Format);
}

QString DateTimeToStr(const QDateTime &Value, const QLocale &Format)
{
    // Milliseconds count too: 00:00:00.001 still shows its time.
    if (Value.time() == QTime(0, 0))
        return Format.toString(Value.date(), QLocale::ShortFormat);
    return DateLongTimeOf(Value, Format);
}

QString ClockTimeOf(const QTime &Value) { return Value.toString(QStringLiteral("hh:mm:ss")); }

QString DateClockTimeOf(const QDateTime &Value, const QLocale &Format)
{
    return Format.toString(Value.date(), QLocale::ShortFormat) + QLatin1Char(' ') + ClockTimeOf(Value.time());
}
