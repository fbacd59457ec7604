/*
 * Builds the SQL text and the named values for reading instrument rows; nothing is run here. The
 * caller hands the statement to a query, which binds the values, so no value is pasted into the
 * text. The texts keep to the plain form "SELECT * FROM table" with a condition, because
 * TPageQuery recognises that form and then remembers each row's place for a later edit. Parameter
 * names are given without the colon.
 */
#include "InstrumentRowReads.h"

TPageStatement InstrDetailsOfType(const QString &TypeCode)
{
    return {QStringLiteral("SELECT * FROM InstrDetails WHERE Instrument_Type = :type"),
            {{QStringLiteral("type"), TypeCode}}};
}

TPageStatement InstrDetailsOfNumber(int InstrNumber)
{
    return {QStringLiteral("SELECT * FROM InstrDetails WHERE InstrNumber = :number"),
            {{QStringLiteral("number"), InstrNumber}}};
}

TPageStatement TemplateOfId(int TemplateId)
{
    return {QStringLiteral("SELECT * FROM Templates WHERE TemplateID = :id"), {{QStringLiteral("id"), TemplateId}}};
}

TPageStatement InstrumentInformationOf(const QString &TypeCode, const QString &SerialText)
{
    return {QStringLiteral("SELECT * FROM Instrument_information WHERE Instrument_type = :type AND "
                           "Serial_Number = :serial"),
            {{QStringLiteral("type"), TypeCode}, {QStringLiteral("serial"), SerialText}}};
}

TPageStatement LatestSolvaneRowOf(const QString &SerialText)
{
    // Descending order with LIMIT 1 leaves the newest: of rows at 10:00 and 11:00, the one at
    // 11:00.
    return {QStringLiteral("SELECT * FROM Solvane WHERE Serial_Number = :serial ORDER BY Date_Time DESC LIMIT 1"),
            {{QStringLiteral("serial"), SerialText}}};
}

TPageStatement SolvaneRowAt(const QString &SerialText, const QDateTime &Time, bool LiveOnly)
{
    // The extra condition carries no parameter, so the value list is the same in both cases.
    return {QStringLiteral("SELECT * FROM Solvane WHERE Serial_Number = :serial AND Date_Time = :time")
                + (LiveOnly ? QStringLiteral(" AND livemode = 1") : QString()),
            {{QStringLiteral("serial"), SerialText}, {QStringLiteral("time"), Time}}};
}

TPageStatement SensorRowAt(const QDateTime &Time, const QString &TypeCode, const QString &SerialText,
                           const QString &SensorName, const QString &SensorSerial)
{
    // Sensor name and serial are both needed, as the sensors of one test can share its time and
    // instrument.
    return {QStringLiteral("SELECT * FROM SensorData WHERE Date_Time = :time AND Instrument_Type = :type AND "
                           "Instr_Serial_Number = :serial AND Sensor_Name = :name AND Sensor_Serial = :sensor"),
            {{QStringLiteral("time"), Time},
             {QStringLiteral("type"), TypeCode},
             {QStringLiteral("serial"), SerialText},
             {QStringLiteral("name"), SensorName},
             {QStringLiteral("sensor"), SensorSerial}}};
}

TPageStatement ResultsRowAt(const QDateTime &Time, int Model, const QString &SerialText)
{
    // Run through TPageQuery, a time of 12:00:05.700 is looked up as 12:00:05.
    return {QStringLiteral("SELECT * FROM Results WHERE Date_Time = :time AND Model = :model AND "
                           "serial_number = :serial"),
            {{QStringLiteral("time"), Time}, {QStringLiteral("model"), Model}, {QStringLiteral("serial"), SerialText}}};
}

TPageStatement CalGasRangesOf(const QString &TypeCode)
{
    return {QStringLiteral("SELECT * FROM AutoCalGasRanges WHERE InstrumentType = :type"),
            {{QStringLiteral("type"), TypeCode}}};
}
