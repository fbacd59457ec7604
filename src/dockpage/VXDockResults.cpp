// Test results to the database.

#include "VXDock.h"

// Filled by its own work; empty until then.
bool TfraDockInfo::UpdateDatabase(const QString &, const QString &)
{
    return true;
}
