// Listening mode: polling the listening docks in turn.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ListeningModeTimer() {}
