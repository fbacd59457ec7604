// The test results display and the fault sound.

#include "VXDock.h"

#include "VantrelixDock.h"

// The report, lights and certificates come with the results display; the record is read here.
bool TfraDockInfo::DisplayTestResults(QPlainTextEdit *, const QString &, int)
{
    return VantrelixDock1->GetTestRecord();
}

void TfraDockInfo::PlaySound(const QString &) {}
