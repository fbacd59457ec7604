#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

struct TTestSnapshot;

// The QC run's rules that need no page: the fresh-air goal, the gas band, and the line that the QC
// file gets for each instrument. The page runs the steps; these only compute.
namespace QcRules {

// An oxygen sensor's fresh air must read at least 20.7 %.
constexpr int O2PurgeGoal = 207;
// An oxygen sensor's reading at or below 19.5 % is in alarm.
constexpr int O2AlarmReading = 195;
// Gas-phase readings outside the band retried after the deadline.
constexpr int MaxBandRetries = 10;
// Reading errors of the gas phase taken before the run fails (the next one fails it).
constexpr int MaxReadingErrors = 20;
// The final fresh-air phase, in seconds.
constexpr int O2FreshAirSeconds = 25;
constexpr int FreshAirSeconds = 15;
constexpr int FieldCount = 56;

// The purge goal: 207 for oxygen, else 5 % of the test gas.
int PurgeGoal(bool Oxygen, int TestGasValue);
bool PurgeGoalMet(bool Oxygen, int Reading, int Goal);

// Base, upper and lower margin of the gas check; a reading passes within Min()..Max().
struct TGasBand {
    int Base = 0;
    int Upper = 0;
    int Lower = 0;
    int Max() const { return Base + Upper; }
    int Min() const { return Base - Lower; }
    bool Contains(int Reading) const { return Min() <= Reading && Reading <= Max(); }
};
// By the tested sensor's gas code: oxygen checks against the dock's O2 gas, Cl2 has twice the upper margin.
TGasBand GasBand(std::uint8_t TestedSensorCode, int TestGasValue, int DockO2GasValue);

// The letter in front of the firmware version in the QC file.
QChar VariantLetter(int InstrType, char FlashVariant, int FirmwareWord, bool IsRussian, std::uint8_t Code);

// What the QC run measured, as the database job's snapshot carries it.
struct TQcValues {
    int LastGasReading = 0;
    int SensorCounts = 0;
    int BatteryCounts = 0;
    int TemperatureCounts = 0;
    int PurgeSeconds = 0;
    int T90Seconds = 0;
    int O2AlarmSeconds = 0;
    int TimeInAlarm = 0;
};

// The two header lines of a new file: the column numbers, then the column names.
QStringList HeaderLines();
// The 56 fields of one instrument. Numbers carry a period whatever the locale, and a comma inside
// a text becomes a blank, so the line always splits into 56 fields.
QStringList LineFields(const TTestSnapshot &S, bool QCFailed);

// Appends Line (and first the header lines when the file is new and WithHeader) to Path, each
// ended by CR LF; on failure Error says why.
bool AppendLine(const QString &Path, const QString &Line, bool WithHeader, QString &Error);

} // namespace QcRules
