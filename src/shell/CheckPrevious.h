#pragma once

#include <QString>

class QWidget;

// One running copy per installed program. A lock file in the runtime folder, named after the
// executable's path, is held while a copy runs; the system frees it when the process ends in any
// way, so a killed copy blocks nothing. A refused start asks the running copy to bring its window
// to the front and ends silently. Copies in different folders do not see each other.
// True means: do not start. Limit is the number of copies that may run at once.
bool CheckPreviousInstance(int Limit);
// The same for a given executable path (tests).
bool CheckPreviousInstance(const QString &ExecutablePath, int Limit);

// The window that a refused start brings to the front (restored when minimized).
void SetPreviousInstanceWindow(QWidget *Window);

// Gives up this copy's place (done at program end; also for tests).
void ReleasePreviousInstance();

// The lock file name for an executable path: the path without its separators.
QString PreviousInstanceLockName(const QString &ExecutablePath);
