// Dock loading: the pages for every live dock and the listening docks, brought up one by one.
#include "Main.h"

#include "Icmp.h"
#include "frmStartUp.h"
#include "VXDock.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

// Until the docks are loaded here, the start-up ends with the steps that need no page.
bool TfrmMain::LoadAllDocks()
{
    setWindowTitle(windowTitle() + QLatin1Char(' ') + ProgramVersionShort);
    if (frmStartUp1)
        frmStartUp1->close();
    if (DatabaseAvailable) {
        SetStatusPanel(1, QStringLiteral("Database Name: %1").arg(DBSettings.DatabaseName));
        stbAction->setToolTip(QStringLiteral("Database Name: %1\r\nServer: %2 Port: %3\r\nServer Version: %4")
                                  .arg(DBSettings.DatabaseName, DBSettings.ServerName, DBSettings.ServerPort,
                                       DBSettings.ServerVersion));
    }
    setEnabled(true);
    DocksLoading = false;
    SetHourglass(false);
    return true;
}

void TfrmMain::ICSPing1EchoReply(QObject *, TICMP *, int Status)
{
    gPingResult = Status == 1 ? PING_SUCCESSFUL : PING_TIMEOUT;
}

void TfrmMain::BadInstrSerialDock(QObject *)
{
    if (gBadSerialDockIndex >= 0 && gBadSerialDockIndex < pgVantrelixDocks->count())
        pgVantrelixDocks->setCurrentIndex(gBadSerialDockIndex);
}

void TfrmMain::GlobalDockUpdate(QObject *, const QString &CalNow, const QString &SkipCal)
{
    for (int i = 0; i < pLiveDockTotal && i < int(VXDockFrames.size()); ++i)
        if (VXDockFrames[size_t(i)])
            VXDockFrames[size_t(i)]->UpdateScreenInfo(CalNow, SkipCal);
}
