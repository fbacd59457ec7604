// The dock configuration tab.

#include "VXDock.h"

#include <QStatusBar>

// Filled by its own work; empty until then.
void TfraDockInfo::tmr_ADCTimer() {}

void TfraDockInfo::ShowDockConfiguration() {}

// An edit not yet written to the dock shows as a red, bold status bar until it is written or read again.
void TfraDockInfo::DockConfigChanged()
{
    if (!DockInitialized)
        return;
    UnsavedConfig = true;
    stbAction->setStyleSheet(QStringLiteral("QStatusBar { background-color: red; font-weight: bold; }"));
    SetLastAction(QStringLiteral("Configuration Edited [Not Saved]"));
}

void TfraDockInfo::DockConfigUpdated()
{
    UnsavedConfig = false;
    stbAction->setStyleSheet(QStringLiteral("QStatusBar { font-weight: bold; }"));
    SetLastAction(QStringLiteral("Configuration Updated"));
}
