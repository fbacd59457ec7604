// The dock flash program: writes a firmware image into one single-gas dock. Takes no arguments.
#include "VantrelixFlashUtili.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantrelixFlashUpload"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrelix Flash Upload Utility"));
    TVantrelixFlashUtil window;
    window.show();
    return app.exec();
}
