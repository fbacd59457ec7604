#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class TPageConnection;
class TPageQuery;

// Why a settings template could not be applied whole: a statement failed or a column the template
// step reads is missing. Thrown inside the template step and caught by it, never further.
struct ETemplateAbort {
    QString Reason;
};

// Opens Query; throws ETemplateAbort naming What and the database's reason when it fails.
void OpenTemplateQuery(TPageQuery &Query, const QString &What);
// A column of the query's current row; throws ETemplateAbort when the table has no such column.
// A NULL reads as 0 (false).
int TemplateColumnInt(const TPageQuery &Query, const QString &Table, const QString &Column);
bool TemplateColumnBool(const TPageQuery &Query, const QString &Table, const QString &Column);
// A template's value for an instrument setting. A NULL reads as -999 (keep the instrument's value):
// read as 0 it would switch an alarm level off.
int TemplateSettingValue(const TPageQuery &Query, const QString &Table, const QString &Column);

// The sensor's default for a template value of -888: Column of the SolvaneDefaults row whose
// Sensor_ID is the gas code (a boolean column reads as 0 or 1); none when there is no row or the
// column holds NULL, so the setting keeps its value.
std::optional<int> ReadSensorDefault(TPageConnection &Connection, std::uint8_t GasCode, const QString &Column);
// The default calibration gas concentration of a gas from the 'SV' row of AutoCalGasRanges; none
// when there is no row or the column holds NULL.
std::optional<int> ReadDefaultCalGas(TPageConnection &Connection, std::uint8_t GasCode);
