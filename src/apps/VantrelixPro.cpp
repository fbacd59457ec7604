// The main program: the docking stations' test, download and firmware station. Takes no arguments.
#include "AboutVantrelix.h"
#include "CheckPrevious.h"
#include "CloseRequestWatch.h"
#include "ClockEnvironment.h"
#include "DebugWindow.h"
#include "Main.h"
#include "PageWatch.h"
#include "TempSel.h"
#include "VantrelixApplication.h"
#include "frmNetworkDock.h"
#include "frmNetworkDockEdit.h"
#include "frmStartUp.h"

#include <malloc.h>

int main(int argc, char **argv)
{
    // Every dock page has a worker thread, and the C library gives each thread a heap arena of its
    // own whose freed pieces stay resident: two arenas keep a program that runs for months from
    // growing with the number of pages. Set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
    TVantrelixApplication app(argc, argv);
    UseClockScaleFromEnvironment();
    StartPageWatchFromEnvironment();
    if (CheckPreviousInstance(1))
        return 0;
    QApplication::setApplicationName(QStringLiteral("VantrelixPro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Solvane Vantrelix"));
    // Hidden windows (splash, About box) must not end the program when they close.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFatalSignalHandler(QCoreApplication::applicationDirPath());

    int result = 0;
    {
        TfrmMain main;
        SetPreviousInstanceWindow(&main);
        if (main.FormCreate()) {
            TfrmStartUp1 startUp(&main);
            TAboutBox about(&main);
            TfrmDebug debug;
            TfrmTempSel templates(&main);
            TNetworkDockForm networkDocks(&main);
            TNetworkDockEditForm networkDockEdit(&main);
            main.show();
            StartCloseRequestWatchFromEnvironment(main.Exit1);
            result = app.exec();
        }
    }
    ReleasePreviousInstance();
    return result == 0 ? 0 : result;
}
