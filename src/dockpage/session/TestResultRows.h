#pragma once

#include "DockRecords.h"
#include "PageConnection.h"
#include "QcRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <utility>
#include <vector>

// Everything a test-result write reads, copied in the GUI thread: the dock's test record, the instrument's settings
// images, the page's identity and template, the settings and the page log. The writers and the row builders read only
// this, so a job in the worker never touches the page.
struct TTestSnapshot {
    // The dock link at the test.
    TDockTestRecord Record;
    QDateTime TestTime;
    bool EnableO2Bump = false;
    int AudioMin = -999;
    int AudioSpan = -999;
    int BumpHigh = 0;
    int BumpLow = 0;

    // The instrument (live tests): its images and the values read through them.
    QByteArray UnitEEData;
    QByteArray SensorEEData;
    bool IsNewGeneration = false;
    bool PeakAlarmEnabled = false;
    bool StelAlarmEnabled = false;
    bool TwaAlarmEnabled = false;
    bool AlarmLatchEnabled = false;
    bool AlarmAckEnabled = false;
    bool MaxSensorResolution = false;
    bool NeverTurnOffMode = false;
    bool VibratorInstalled = false;
    bool DLStatus = false;
    QDateTime FullCalDate;
    QDateTime LastZeroTime;
    QDateTime LastSpanTime;

    // The page: instrument and dock identity, test outcome, template.
    std::uint32_t InstrSerialNumber = 0;
    std::uint8_t InstrType = 0;
    std::uint8_t InstrSensorCode = 0;
    QString InstrModelText;
    std::uint32_t DockSerialNumber = 0;
    QString DockName;
    QString DockVersionText;
    bool TestCompletedOK = false;
    int CalDueReminder = 0;
    QString TemplateName;
    int TemplateId = 0;
    int AudioTestPeak = -999;
    int AudioTestMin = -999;
    bool QCFailed = false;

    // The QC run (run mode 999): what it measured, the instrument's identity letters and the QC file.
    QcRules::TQcValues QC;
    char FlashVariant = ' ';
    bool IsRussian = false;
    bool GasIndicatorModeMRK = false;
    QString QCDir;
    bool EnhancedDebugging = false;

    // Settings.
    int SoftwareType = 10;
    QString CalGasLotNum;
    QString CalGasPONum;
    int CalDueReminderInterval = 30;
    int GlobalTemplateId = 0;
    QString GlobalTemplateName;
    QString ProgramVersionFull;
    bool DatabaseAvailable = false;
    TPageDbParams Db;
    QLocale FormatSettings = QLocale::c();

    // The page log of the test, for the results row.
    QString TestReport;

    bool PassFailGlobal() const { return Record.testPassFail(pfGlobal); }
    bool PassFailBump() const { return Record.testPassFail(pfBump); }
    bool SpannedAndPassed() const { return Record.testPassFail(pfSpannedAndPassed); }
    bool SpannedAndFailed() const { return Record.testPassFail(pfSpannedAndFailed); }
};

// Column name and value of one row, in the order they are set.
using TRowValues = std::vector<std::pair<QString, QVariant>>;

namespace ResultRows {

constexpr int LiveMode = 0;
constexpr int DockRecordMode = 10;
constexpr int NotAvailable = -999;
inline const QString GenericTemplate = QStringLiteral("Generic(No Change)");

// "SM" for instrument type 10, "SV" for any other (a live test).
QString TypeCode(int InstrType);
// A dock record's type code and model text: 9 "SV"/"Solvane", 10 "SM"/"Solmark", else "UNKNOWN"/"Unknown".
QString RecordTypeCode(int InstrType);
QString RecordModelText(int InstrType);
// The instrument serial number the record carries (its first four bytes).
std::uint32_t RecordSerialNumber(const TDockTestRecord &Record);
// The instrument serial numbers that are never stored: 0, 999999 and any above 999999999.
bool ValidSerialNumber(std::uint32_t Serial);
// New generation: firmware number above 900.
bool IsNextGeneration(const TDockTestRecord &Record);
// "SV VTx Dock " and the five dock digits.
QString DockCode(std::uint32_t DockSerial);
// The dock code, or the first 44 characters of the trimmed dock name, a blank and the dock digits.
QString SystemCode(const QString &DockName, std::uint32_t DockSerial);

// Values of a new Instrument_information row.
TRowValues NewInstrumentRow(const QString &TypeCode, const QString &SerialText, int TemplateId,
                            const QString &TemplateName, const QDate &Today, const QLocale &Locale);
// Values of the Solvane row of a test; RemindInterval is the value the mode takes it from.
TRowValues SolvaneRow(const TTestSnapshot &S, int Mode, const QString &ModelText, const QString &SerialText,
                      std::uint8_t SensorType, int SUsrId, int LocId, int RemindInterval);
// Values of the SensorData row of a test, key columns included.
TRowValues SensorRow(const TTestSnapshot &S, int Mode, std::uint8_t SensorType, const QString &SerialText,
                     const QString &TypeCode);
// Sensor_Name and Sensor_Serial of the sensor row's key.
QString SensorName(std::uint8_t SensorType);
// A gas value and an alarm level as the report lines show them: the number alone, by gas code.
QString GasText(int Value, std::uint8_t Code);
QString LevelText(int Value, std::uint8_t Code);
QString SensorSerial(const QString &SerialText);
// Values of the Results row of a live test; a failed or uncompleted test is stamped Now.
TRowValues LiveResultsRow(const TTestSnapshot &S, int InstrType, const QString &SerialText, const QDateTime &Now);
// The report of a dock record, line by line; CalGas is the dock's gas value for the record's gas. The last line (the
// asterisks) goes to the report without the log's time prefix.
QStringList DockRecordReport(const TTestSnapshot &S, int InstrType, std::uint8_t SensorType, const QString &SerialText,
                             int CalGas);

} // namespace ResultRows
