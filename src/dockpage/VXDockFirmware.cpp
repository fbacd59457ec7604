// Dock firmware check and upload; instrument firmware upgrade steps.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmrFlashUploadTimer() {}
void TfraDockInfo::VantrelixDock1FlashProgress(QObject *, int, int) {}
