// Test results to the database.

#include "VXDock.h"

// Filled by its own work; empty until then.
bool TfraDockInfo::UpdateDatabase(const QString &, const QString &)
{
    return true;
}

bool TfraDockInfo::UpdateResultsTable(std::uint32_t, std::uint8_t, const QString &, int)
{
    return true;
}
