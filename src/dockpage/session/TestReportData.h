#pragma once

#include "TestReportLines.h"

#include <QMetaObject>

// The results display of a finished test (VXDockTestReport.cpp).
struct TTestReportData {
    // The last report, for the certificate.
    TTestReport LastTestReport;
    // The player's failure report of the sound now playing.
    QMetaObject::Connection SoundStatusWatch;
};
