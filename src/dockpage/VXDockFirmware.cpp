// Dock firmware check and upload; instrument firmware upgrade steps.

#include "VXDock.h"

// Filled by its own work; until then the check ends at once, as a check that found nothing to do.
void TfraDockInfo::tmrFlashUploadTimer()
{
    FlashCheckPending = false;
    CanShutDown = true;
}
void TfraDockInfo::VantrelixDock1FlashProgress(QObject *, int, int) {}
