// The dock configuration tab.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ADCTimer() {}
