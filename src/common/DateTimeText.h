#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The program's date and time texts, in one place so that every window writes them alike.

// The settings' long time format without Qt's time-zone name, which the page's times never carry.
QString LongTimeFormatOf(const QLocale &Format);
// The long time of the settings.
QString LongTimeOf(const QTime &Value, const QLocale &Format);
// Short date, a blank, long time of the settings.
QString DateLongTimeOf(const QDateTime &Value, const QLocale &Format);
// The default date-time form of the settings: short date, a blank, long time; only the date when
// the value is exactly midnight.
QString DateTimeToStr(const QDateTime &Value, const QLocale &Format);
// The clock time of logs and reports: 24 hours, minutes and seconds ("13:05:09").
QString ClockTimeOf(const QTime &Value);
// Short date of the settings, a blank, the clock time: as result rows, reports and logs write it.
QString DateClockTimeOf(const QDateTime &Value, const QLocale &Format);
