#pragma once

#include "GenericThread.h"

#include <QPointer>
#include <QString>

class QStatusBar;
class QTabWidget;
class QWidget;
class TfraDockStatus;

// What the main window handed the page's start-up (VXDockBringUp.cpp), kept for a restart: the
// main window's own controls, which the page shows itself in, and the handler of a bad serial.
struct TStartUpArguments {
    QPointer<QTabWidget> MainPageControl;
    QPointer<QWidget> DockTabSheet;
    int PageIndex = 0;
    QPointer<QStatusBar> MainStatusBar;
    QPointer<TfraDockStatus> DockStatusFrame;
    QString FlashImageName;
    int BadSerialPageIndex = 0;
    TNotifyEvent OnBadInstrSerial;
};
