#pragma once

#include "DockRecords.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The report of a finished dock test, made from the dock's test record and the page's values
// without touching a widget, so that the page only copies it onto its log, lights and certificate.

// What a test-detail light does after a report.
enum class TTestLight {
    Unchanged,
    Ok,     // lime, on, steady
    Fault,  // red, on, blinking, no hint
    Reset,  // lime, off, steady
    Off,    // off, colour and blinking left alone
};

// The six test-detail lights in the order of the report.
enum TTestDetail { tdAudio = 0, tdVibrator, tdVisual, tdBump, tdZero, tdSpan, tdCount };

struct TTestReportInput {
    TDockTestRecord Record;
    QDateTime TestTime;
    QLocale FormatSettings = QLocale::system();
    QString ProgramVersionFull;
    QString DockSerialText;
    QString DockVersionText;
    QString SerialText;
    bool NewGeneration = false;
    // Solmark only.
    QDateTime PowerOnDate;
    // Dock settings.
    int BumpHigh = 0;
    int BumpLow = 0;
    int AudioMin = 0;
    int AudioSpan = 0;
    bool O2Bump = false;
    // The dock's gas value for the record's gas, and its oxygen value.
    int DockGasValue = 0;
    int DockO2GasValue = 0;
    int AudioTestPeak = -999;
    int AudioTestMin = -999;
    // The page's sensor code of the docked instrument and the print options ("True" prints).
    std::uint8_t InstrSensorCode = 0;
    QString PrintCalCerticate;
    QString PrintBumpCerticate;
};

struct TTestReport {
    QStringList Lines;
    std::array<TTestLight, tdCount> Lights{};
    bool Passed = false;
    // -1 none, 0 calibration, 1 bump.
    int Certificate = -1;
    // Certificate values.
    QString InstrumentModel;
    QString DateOfCalibration;
    QString SerialNumber;
    QString SensorName;
    QString CalibratedFrom;
    QString CalibratedTo;
    QString SpanReserve;
};

TTestReport MakeTestReport(const TTestReportInput &In);
