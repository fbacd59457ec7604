// Downloaded events and sessions to the database, and the alarm e-mail settings.

#include "VXDock.h"

// Filled by its own work; empty until then (nothing stored, e-mail off).
bool TfraDockInfo::AddEventsToDb(std::uint8_t, std::uint8_t, int &NewEvents)
{
    NewEvents = 0;
    return false;
}

bool TfraDockInfo::AddSesDataToDb(std::uint8_t, std::uint8_t)
{
    return false;
}

void TfraDockInfo::GetEmailSettings(bool &Enabled, QString &, QString &, QString &, QString &, QString &)
{
    Enabled = false;
}
