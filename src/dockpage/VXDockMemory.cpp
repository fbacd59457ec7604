// Instrument memory download and the data-viewer files.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_DLDownloadProgressTimer() {}
void TfraDockInfo::tmr_SesDownloadProgressTimer() {}
void TfraDockInfo::tmr_EvtDownloadProgressTimer() {}
void TfraDockInfo::tmr_EventsProcessingTimer() {}
void TfraDockInfo::tmr_SessionProcessingTimer() {}
void TfraDockInfo::tmr_DLRecsProcessing2Timer() {}
void TfraDockInfo::tmr_DLRecsProcessingTimer() {}

bool TfraDockInfo::DownloadSVEventlogger()
{
    return true;
}

bool TfraDockInfo::DownloadSessionHeaders()
{
    return true;
}

bool TfraDockInfo::StartDownloadSVDLRecords()
{
    return false;
}

bool TfraDockInfo::CreateKandrelFile()
{
    return false;
}
