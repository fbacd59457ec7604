// Listening mode: polling the listening docks in turn.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ListeningModeTimer() {}

// The listening page's start; filled by its own work.
bool TfraDockInfo::ListeningModeStartUp(QTabWidget *, QWidget *, int, QStatusBar *, TfraDockStatus *, const QString &)
{
    return false;
}
