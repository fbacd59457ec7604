// Plays one single-gas dock for demos and manual tests: on a loopback address (WIZNET or DIGI) or as
// a USB dock interface folder under $VANTRELIX_USB_ROOT.
//   vantrelix-docksim --mode wiznet|digi|usb [--address 127.0.0.2] [--name VantrelixDock0] [--busy]
//                     [--firmware 678] [--alias TEXT]
// Every command received is written to standard output, one line each.

#include "DockSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated single-gas docking station"));
    parser.addHelpOption();
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("wiznet, digi or usb"), QStringLiteral("mode"),
                                  QStringLiteral("wiznet"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("loopback address to listen on"),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("USB interface folder name"),
                                  QStringLiteral("name"), QStringLiteral("VantrelixDock0"));
    const QCommandLineOption busy(QStringLiteral("busy"), QStringLiteral("report the dock busy"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("firmware version x 100"),
                                      QStringLiteral("version"), QStringLiteral("678"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("dock alias"), QStringLiteral("text"));
    parser.addOptions({mode, address, name, busy, firmware, alias});
    parser.process(app);

    QTextStream out(stdout);
    TDockSimulator sim;
    sim.Busy = parser.isSet(busy);
    sim.SetFirmwareVersion(quint16(parser.value(firmware).toUInt()));
    if (parser.isSet(alias))
        sim.SetAlias(parser.value(alias).toLatin1());
    sim.OnCommand = [&out](const QByteArray &command) {
        out << "COMMAND " << QString::fromLatin1(command.left(4)) << " " << command.mid(4).toHex(' ') << Qt::endl;
    };
    sim.OnProtocolError = [](const QString &text) { std::fprintf(stderr, "ERROR %s\n", qPrintable(text)); };
    sim.OnUserDataFromPC = [&out](const QByteArray &data) { out << "USERDATA " << data.size() << " bytes" << Qt::endl; };

    const QHostAddress host(parser.value(address));
    const QString m = parser.value(mode).toLower();
    bool ok = false;
    QString where = host.toString();
    if (m == QLatin1String("usb")) {
        ok = sim.StartUsb(parser.value(name));
        where = sim.UsbDevicePath();
    } else if (m == QLatin1String("digi")) {
        ok = sim.StartDigi(host);
    } else if (m == QLatin1String("wiznet")) {
        ok = sim.StartWiznet(host);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot start the simulator (%s on %s)\n", qPrintable(m), qPrintable(where));
        return 1;
    }
    out << "LISTENING " << m << " " << where << Qt::endl;
    return app.exec();
}
