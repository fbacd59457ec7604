#pragma once

#include <QDeadlineTimer>
#include <QString>

// A QC run of the docked instrument (VXDockQC.cpp).
struct TQcData {
    bool QCFailed = false;
    QString QCFailText1, QCFailText2;
    int QCRetryCount = 0;
    // Deadlines on the test clock (Clock::ms), so a scaled test runs a 90 s purge in a moment.
    QDeadlineTimer QCPurgeDeadline, QCPhaseDeadline;
    int QCLastGasReading = 0;
    int QCSensorCounts = 0, QCBatteryCounts = 0, QCTemperatureCounts = 0;
    int QCPurgeSeconds = 0, QCT90Seconds = 0, QCO2AlarmSeconds = 0, QCTimeInAlarm = 0;
    // The purge and gas times that set the running deadlines.
    int QCPurgeTimeUsed = 0, QCGasTimeUsed = 0;
};
