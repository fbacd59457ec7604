// Plays one single-gas dock for demos and manual tests: on a loopback address (WIZNET or DIGI) or as
// a USB dock interface folder under $VANTRELIX_USB_ROOT; or the Tessaron dock or the VX6 dock on
// their two ports of a loopback address.
//   vantrelix-docksim --mode wiznet|digi|usb|tessaron|vx6 [--address 127.0.0.2] [--name VantrelixDock0] [--busy]
//                     [--firmware 678] [--alias TEXT] [--serial 12345] [--protocol 1] [--busy-for MS]
//                     [--usb-attributes 0x80|0xC0]
//   vantrelix-docksim --mode discovery --address 127.0.0.9 --dock wiznet,127.0.0.5,10005 --dock digi,127.0.0.6
//                     answers dock discovery for the docks listed (the docks themselves run apart)
// Every command received is written to standard output, one line each. Lines on standard input
// seat and lift a simulated instrument and choose or play the dock's test script:
//   seat [serial [type [firmware [gas code]]]]   an instrument put in (in range, then connected)
//   seat-fail                                   an instrument that fails to connect
//   lift                                        the instrument taken out
//   script NAME                                 the script "TST" 0 plays (bump, calibration,
//                                               bump-fail, result-N)
//   play NAME                                   play a script now
//   record SERIAL [pass|fail]                   the dock stores a test record of its own
//   records                                     prints "RECORDS n", the records the dock holds
//   memory EVENTS SESSIONS                      the seated instrument's memory: STEL alarm events
//                                               and datalogger sessions of four records
//   report                                      prints the seated instrument's settings and memory
//   network-down                                a network dock leaves the network: its connections
//                                               close and connecting is refused
//   network-up                                  the network dock listens again
// It prints "RECORD serial" when it keeps the record of a test it ran.

#include "DiscoveryResponder.h"
#include "DockSimFirmware.h"
#include "DockSimulator.h"
#include "DockTestScript.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "SolvaneImage.h"
#include "SolvaneMemoryLayout.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated single-gas docking station"));
    parser.addHelpOption();
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("wiznet, digi, usb, tessaron or vx6"), QStringLiteral("mode"),
                                  QStringLiteral("wiznet"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("loopback address to listen on"),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("USB interface folder name"),
                                  QStringLiteral("name"), QStringLiteral("VantrelixDock0"));
    const QCommandLineOption busy(QStringLiteral("busy"), QStringLiteral("report the dock busy"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("firmware version x 100"),
                                      QStringLiteral("version"), QStringLiteral("678"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("dock alias"), QStringLiteral("text"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("dock serial number"),
                                    QStringLiteral("number"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QStringLiteral("protocol version"),
                                      QStringLiteral("version"));
    const QCommandLineOption busyFor(QStringLiteral("busy-for"),
                                     QStringLiteral("report the dock busy for this many milliseconds, then idle"),
                                     QStringLiteral("ms"));
    const QCommandLineOption usbAttributes(QStringLiteral("usb-attributes"),
                                           QStringLiteral("USB configuration attributes: 0x80 bus-powered, 0xC0 self-powered"),
                                           QStringLiteral("byte"), QStringLiteral("0x80"));
    const QCommandLineOption dock(QStringLiteral("dock"),
                                  QStringLiteral("discovery mode: a dock that answers, wiznet,ADDRESS,SERIAL or digi,ADDRESS"),
                                  QStringLiteral("dock"));
    parser.addOptions({mode, address, name, busy, firmware, alias, serial, protocol, busyFor, usbAttributes, dock});
    parser.process(app);

    if (parser.value(mode).toLower() == QLatin1String("discovery")) {
        TDiscoveryResponder responder;
        for (const QString &entry : parser.values(dock)) {
            const QStringList parts = entry.split(QLatin1Char(','));
            const QHostAddress where(parts.value(1));
            if (parts.value(0) == QLatin1String("wiznet") && parts.size() == 3 && !where.isNull())
                responder.AddWiznetDock(where, parts[2]);
            else if (parts.value(0) == QLatin1String("digi") && parts.size() == 2 && !where.isNull())
                responder.AddDigiDock(where);
            else {
                std::fprintf(stderr, "bad --dock value: %s\n", qPrintable(entry));
                return 1;
            }
        }
        if (!responder.Start(QHostAddress(parser.value(address)))) {
            std::fprintf(stderr, "%s\n", qPrintable(responder.Errors().join(QLatin1Char('\n'))));
            return 1;
        }
        QTextStream(stdout) << "LISTENING discovery " << parser.value(address) << Qt::endl;
        return app.exec();
    }

    QTextStream out(stdout);
    TDockSimulator sim;
    sim.Busy = parser.isSet(busy);
    sim.SetFirmwareVersion(quint16(parser.value(firmware).toUInt()));
    if (parser.isSet(alias))
        sim.SetAlias(parser.value(alias).toLatin1());
    if (parser.isSet(serial))
        sim.SetSerialNumber(parser.value(serial).toUInt());
    if (parser.isSet(protocol))
        sim.SetProtocolVersion(quint8(parser.value(protocol).toUInt()));
    if (parser.isSet(busyFor))
        sim.SetBusyFor(parser.value(busyFor).toInt());
    bool attributesOk = false;
    const uint attributes = parser.value(usbAttributes).toUInt(&attributesOk, 0);
    if (!attributesOk || attributes > 0xFF) {
        std::fprintf(stderr, "bad --usb-attributes value\n");
        return 1;
    }
    sim.UsbAttributes = quint8(attributes);
    sim.OnCommand = [&out](const QByteArray &command) {
        out << "COMMAND " << QString::fromLatin1(command.left(4)) << " " << command.mid(4).toHex(' ') << Qt::endl;
    };
    sim.OnProtocolError = [](const QString &text) { std::fprintf(stderr, "ERROR %s\n", qPrintable(text)); };
    sim.OnUserDataFromPC = [&out](const QByteArray &data) { out << "USERDATA " << data.size() << " bytes" << Qt::endl; };
    // Takes a kernel load and a firmware image as a dock does.
    TDockSimFirmware::Attach(sim);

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
    } else if (m == QLatin1String("tessaron") || m == QLatin1String("vx6")) {
        sim.UseProfile(m == QLatin1String("vx6") ? TDockSimulator::Profile::VX6 : TDockSimulator::Profile::Tessaron);
        ok = sim.StartSibling(host);
    }
    if (!ok) {
        std::fprintf(stderr, "cannot start the simulator (%s on %s)\n", qPrintable(m), qPrintable(where));
        return 1;
    }
    out << "LISTENING " << m << " " << where << Qt::endl;

    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> seat;
    QString script = QStringLiteral("bump");
    QByteArray pending;
    const auto command = [&](const QString &line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            return;
        const QString verb = words[0].toLower();
        if (verb == QLatin1String("seat") || verb == QLatin1String("seat-fail")) {
            if (seat)
                seat->lift();
            seat.reset();
            InstrumentSimulator::Config config;
            if (words.size() > 1)
                config.serial = words[1].toUInt();
            if (words.size() > 2)
                config.typeCode = words[2].toInt();
            if (words.size() > 3)
                config.firmware = words[3];
            if (words.size() > 4)
                config.sensorCode = words[4].toInt();
            instrument = std::make_unique<InstrumentSimulator>(config);
            seat = std::make_unique<InstrumentDockCarrier>(instrument.get(), &sim);
            seat->testScript = script;
            // Says when the dock keeps a test's record, also while no PC is connected.
            seat->adjustRecord = [&out](TDockTestRecord &record) {
                out << "RECORD " << record.InstrumentSerialNumber << Qt::endl;
            };
            seat->seat(verb == QLatin1String("seat"));
            out << "SEATED " << config.serial << Qt::endl;
        } else if (verb == QLatin1String("lift")) {
            if (seat)
                seat->lift();
            out << "LIFTED" << Qt::endl;
        } else if (verb == QLatin1String("network-down")) {
            sim.NetworkDown();
            out << "NETWORK DOWN" << Qt::endl;
        } else if (verb == QLatin1String("network-up")) {
            if (sim.NetworkUp())
                out << "NETWORK UP" << Qt::endl;
        } else if ((verb == QLatin1String("script") || verb == QLatin1String("play")) && words.size() > 1) {
            if (!DockTestScript::Named(words[1])) {
                std::fprintf(stderr, "ERROR unknown script %s\n", qPrintable(words[1]));
                return;
            }
            if (verb == QLatin1String("script")) {
                script = words[1];
                if (seat)
                    seat->testScript = script;
                out << "SCRIPT " << script << Qt::endl;
            } else if (seat && seat->play(words[1])) {
                out << "PLAYING " << words[1] << Qt::endl;
            }
        } else if (verb == QLatin1String("record") && words.size() > 1) {
            TDockTestRecord record = sim.MakeRecord(words[1].toUInt());
            record.InstrumentType = 9;
            if (words.value(2).toLower() == QLatin1String("fail"))
                record.PassFailBits = 0; // no global pass bit
            sim.AddRecord(record);
            out << "RECORD " << words[1] << " " << sim.StoredRecordCount() << Qt::endl;
        } else if (verb == QLatin1String("records")) {
            out << "RECORDS " << sim.StoredRecordCount() << Qt::endl;
        } else if (verb == QLatin1String("memory") && words.size() > 2 && instrument) {
            // A datalogger with STEL alarm events (flag bit 3) and sessions a day apart.
            instrument->unitEE[SolvaneEE::Unit::Status] = char(instrument->unitEE[SolvaneEE::Unit::Status] | 0x01);
            const QDateTime start(QDate(2026, 12, 1), QTime(8, 0));
            for (int n = 0; n < words[1].toInt(); ++n)
                instrument->events.push_back(
                    instrument->makeEvent(InstrumentSimulator::packTime(start.addSecs(3600 * n)), 250, 120, 300, 1 << 3));
            for (int n = 1; n <= words[2].toInt(); ++n) {
                InstrumentSimulator::Session session =
                    InstrumentSimulator::makeSession(n, 4, InstrumentSimulator::packTime(start.addDays(n)), 60);
                // The instrument writes its own serial number into each session it logs.
                TSessionHeader header = TSessionHeader::decode(session.header);
                header.SerialNumber = instrument->config().serial;
                session.header = header.encode();
                instrument->sessions.push_back(session);
            }
            out << "MEMORY " << instrument->events.size() << " " << instrument->sessions.size() << Qt::endl;
        } else if (verb == QLatin1String("report") && instrument) {
            out << "INSTRUMENT " << instrument->config().serial << " UNITEE " << instrument->unitEE.toHex()
                << " SENSOREE " << instrument->sensorEE.toHex() << " ALARMPARMS " << instrument->alarmParms.toHex()
                << " EVENTS " << instrument->events.size() << " SESSIONS " << instrument->sessions.size() << Qt::endl;
        } else {
            std::fprintf(stderr, "ERROR unknown input: %s\n", qPrintable(line));
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // standard input closed: the dock keeps running
            return;
        }
        pending.append(buffer, qsizetype(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            command(QString::fromLocal8Bit(pending.left(end)).trimmed());
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
