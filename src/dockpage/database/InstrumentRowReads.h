#pragma once

#include "PageQuery.h"

#include <QDateTime>
#include <QString>

// The reads of an instrument's rows: its type's details and template, its information row, and the
// rows a test leaves in Solvane, SensorData and Results. Each reads whole rows of one table, so that
// the query may add or change the row it found.

// InstrDetails by instrument type code ("SV", "SM").
TPageStatement InstrDetailsOfType(const QString &TypeCode);
// InstrDetails by instrument number (9, 10).
TPageStatement InstrDetailsOfNumber(int InstrNumber);
// Templates by id.
TPageStatement TemplateOfId(int TemplateId);
// Instrument_information by type code and serial text.
TPageStatement InstrumentInformationOf(const QString &TypeCode, const QString &SerialText);
// The newest Solvane row of a serial.
TPageStatement LatestSolvaneRowOf(const QString &SerialText);
// The Solvane row of a serial's test at Time; LiveOnly keeps to a test recorded live.
TPageStatement SolvaneRowAt(const QString &SerialText, const QDateTime &Time, bool LiveOnly = false);
// The SensorData row of one sensor's test at Time.
TPageStatement SensorRowAt(const QDateTime &Time, const QString &TypeCode, const QString &SerialText,
                           const QString &SensorName, const QString &SensorSerial);
// The Results row of a test at Time of an instrument model (9, 10) and serial.
TPageStatement ResultsRowAt(const QDateTime &Time, int Model, const QString &SerialText);
// The calibration gas ranges of an instrument type code.
TPageStatement CalGasRangesOf(const QString &TypeCode);
