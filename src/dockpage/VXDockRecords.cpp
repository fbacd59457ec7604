// Dock record download and clearing.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ClearDockEepromTimer() {}
