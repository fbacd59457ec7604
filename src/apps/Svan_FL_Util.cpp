// Svan_FL_Util: writes a firmware image chosen by the user into one single-gas instrument over IrDA.

#include "Debug.h"
#include "Flash.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Solvane Flash Utility"));

    FlashUtil::TfrmMain frmMain;
    FlashUtil::TfrmDebug debugWindow;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        frmMain.move(area.center() - frmMain.rect().center());
    }
    frmMain.show();
    return app.exec();
}
