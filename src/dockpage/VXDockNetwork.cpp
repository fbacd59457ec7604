// Network verification, link events, keep-alive and restart.

#include "VXDock.h"

#include "Clock.h"
#include "DebugWindow.h"
#include "VantrelixDock.h"

#include <QTimer>

// Filled by its own work; empty until then.
void TfraDockInfo::ICSPing2EchoReply(QObject *, TICMP *, int) {}
void TfraDockInfo::VantrelixDock1TCPConnected(QObject *) {}
void TfraDockInfo::VantrelixDock1TCPClosed(QObject *) {}
void TfraDockInfo::VantrelixDock1TCPError(QObject *, int, int, const QString &) {}
void TfraDockInfo::VantrelixDock1MultipleTCPConnections(QObject *) {}
void TfraDockInfo::USBDevice1DeviceRemoved(QObject *) {}
void TfraDockInfo::tmr_InactivePingTimer() {}
void TfraDockInfo::tmr_NetworkActivityTimer() {}
void TfraDockInfo::tmrLastActivityTimer() {}

// ---- Keep-alive ----

void TfraDockInfo::StartKeepAlive()
{
    // Starting a QTimer that already runs restarts its interval, so a repeated call puts off the
    // next tick and adds no second one.
    tmr_ENQ->start(Clock::ms(KeepAliveIntervalMs));
}

void TfraDockInfo::tmr_ENQTimer()
{
    VantrelixDock1->SendENQ();
    // Sending counts as activity in itself: the stamp is renewed on each tick, whether or not an
    // answer comes.
    LastActivityTick = SystemTickCount();
    AddDebugWindowLine(QStringLiteral("Sending ENQ at %1").arg(DateTimeText(Clock::now())));
    // Goes to the debug memo as well as to the debug window line above.
    DebuggingToMemo(QStringLiteral("ENQ TIMER"));
}
