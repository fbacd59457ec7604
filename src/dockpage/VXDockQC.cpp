// QC run mode: purges, counts, alarm time and the gas check.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::Solvane1GotGasReading(QObject *, int) {}
void TfraDockInfo::Solvane1ErrorReadingGas(QObject *) {}
void TfraDockInfo::Solvane1GotCounts(QObject *, int) {}
void TfraDockInfo::Solvane1ErrorReadingCounts(QObject *) {}
void TfraDockInfo::Solvane1GotAlmTime(QObject *, quint32) {}
void TfraDockInfo::Solvane1ErrorRcvAlmTime(QObject *) {}
void TfraDockInfo::tmr_PumpingGasTimer() {}
void TfraDockInfo::tmr_PumpFreshAirTimer() {}
