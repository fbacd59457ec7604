#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The settings' long time format without Qt's time-zone name, which the page's times never carry.
QString LongTimeFormatOf(const QLocale &Format);
// The default date-time form of the settings: short date, a blank, long time; only the date when
// the value is exactly midnight.
QString DateTimeToStr(const QDateTime &Value, const QLocale &Format);
