// The instrument session: the tick and one step per state.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmrSVStartTestingTimer(QObject *)
{
    // One arming runs one step.
    WorkerThread->Channel1Enabled = false;
}
