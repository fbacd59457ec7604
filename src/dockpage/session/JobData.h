#pragma once

#include <QString>
#include <functional>

// The docking's jobs on the worker's channel 2 (VXDockSession.cpp, VXDockResults.cpp).
struct TJobData {
    // The database job stored the test's results.
    bool ResultsWritten = false;
    // Database reads and mail sends of a docking's path under way (not the docking's own work).
    int BackgroundJobs = 0;
    // Called in the worker as a job starts (tests hold a job there).
    std::function<void(const QString &Job)> OnJobStarted;
};
