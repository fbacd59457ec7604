// Who hears each dock and instrument event; handlers hand on to the file of their concern.

#include "VXDock.h"

// Filled by its own work; empty until then.
void TfraDockInfo::VantrelixDock1DeviceInRange(QObject *) {}
// The parameters have no names because the bodies read none of them. A body that needs the sender
// or a value names it here, and the types must go on matching the class declaration.
void TfraDockInfo::VantrelixDock1InstrumentConnected(QObject *) {}
void TfraDockInfo::VantrelixDock1DeviceRemoved(QObject *) {}
void TfraDockInfo::VantrelixDock1FailedToConnect(QObject *) {}
void TfraDockInfo::VantrelixDock1StateChange(QObject *, TDockState) {}
void TfraDockInfo::VantrelixDock1TestCompleted(QObject *, TTestResult) {}
void TfraDockInfo::VantrelixDock1SpanCalibration(QObject *, TSpanCalDueTo) {}
// The reading comes as a signed 16-bit number, -32768 to 32767, so arithmetic that may go past
// that range belongs in a wider type.
void TfraDockInfo::VantrelixDock1GotGasReading(QObject *, qint16) {}
void TfraDockInfo::VantrelixDock1EmailDelivered(QObject *, bool) {}
void TfraDockInfo::VantrelixDock1AudioTest(QObject *, int, int) {}
void TfraDockInfo::Solvane1IsOnline(QObject *, bool) {}
void TfraDockInfo::Solvane1TimeOut(QObject *) {}
// The bytes come by reference, so code that needs them after the call returns must keep its own
// copy of the QByteArray.
void TfraDockInfo::Solvane1GotUnitEE(QObject *, const QByteArray &) {}
void TfraDockInfo::Solvane1GotSensorEE(QObject *, const QByteArray &) {}
void TfraDockInfo::Solvane1GotAlmParms(QObject *, const QByteArray &) {}
void TfraDockInfo::Solvane1ErrorReadingEE(QObject *, TEEType) {}
void TfraDockInfo::Solvane1ErrorWritingEE(QObject *, TEEType) {}
void TfraDockInfo::Solvane1SentUnitEE(QObject *, int) {}
void TfraDockInfo::Solvane1SentSensorEE(QObject *, int) {}
void TfraDockInfo::Solvane1SentAlmParms(QObject *, int) {}
void TfraDockInfo::Solvane1GotRTC(QObject *, const QDateTime &) {}
void TfraDockInfo::Solvane1SentRTC(QObject *, int) {}
void TfraDockInfo::Solvane1ErrorWritingRTC(QObject *) {}
