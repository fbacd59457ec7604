#pragma once

#include <QString>

// The owner of an instrument, for stamping event and session rows: the ids from the instrument's
// row of the main database, and their display texts from the user database.

// The owning user id of the instrument of type InstrType ("SV"/"SM") and serial text SerialNumber;
// LocId gets its location id. Both are -999 when there is no row or no database.
int GetSUserLocID(const QString &InstrType, const QString &SerialNumber, int &LocId);

// The location name of LocId and the user "last,first" of SUsrId; "N/A" for each one not found,
// and for both when the user database is not available.
void GetSUserLocIDStrs(int LocId, int SUsrId, QString &LocationText, QString &UserText);
