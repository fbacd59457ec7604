#pragma once

#include <QDateTime>
#include <QString>

// Date-time text for people reading database values: "yyyy-MM-dd HH:mm:ss", the time left out at
// exactly midnight.
QString DateTimeToDbText(const QDateTime &Value);
