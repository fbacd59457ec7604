// Dock record download and clearing.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ClearDockEepromTimer() {}

// Nothing is read from the dock until the record download is built.
bool TfraDockInfo::DockDownload(int)
{
    return true;
}
