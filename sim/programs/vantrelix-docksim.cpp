// Plays one single-gas dock on loopback (WIZNET or DIGI) for demos and manual tests.
//   vantrelix-docksim --mode wiznet|digi --address 127.0.0.2 [--busy] [--firmware 678] [--alias TEXT]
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
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("wiznet or digi"), QStringLiteral("mode"),
                                  QStringLiteral("wiznet"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("loopback address to listen on"),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption busy(QStringLiteral("busy"), QStringLiteral("report the dock busy"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("firmware version x 100"),
                                      QStringLiteral("version"), QStringLiteral("678"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("dock alias"), QStringLiteral("text"));
    parser.addOptions({mode, address, busy, firmware, alias});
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
    const bool ok = m == QLatin1String("digi") ? sim.StartDigi(host) : m == QLatin1String("wiznet") && sim.StartWiznet(host);
    if (!ok) {
        std::fprintf(stderr, "cannot start the simulator (%s on %s)\n", qPrintable(m), qPrintable(host.toString()));
        return 1;
    }
    out << "LISTENING " << m << " " << host.toString() << Qt::endl;
    return app.exec();
}
