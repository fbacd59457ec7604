// Plays one single-gas instrument (type 9 or 10) for demos and manual tests, behind a pty, in the
// IrDA folder, or seated in a simulated dock on a loopback address.
//   vantrelix-instrsim --pty [--link $VANTRELIX_SERIAL_ROOT/COM5]
//   vantrelix-instrsim --irda /run/vantrelix-irda --name Solvane-1
//   vantrelix-instrsim --dock wiznet|digi --address 127.0.0.2
// with --type 9|10 --firmware 9.21 --variant A --serial N --pin N --sensor N --events N
// --sessions N --records N --not-datalogger and --fault COMMAND:nak|silence|short|echo|garbage|delay[:times[:ms]].
// Every request received is written to standard output, one line each; protocol errors to stderr.

#include "DockSimulator.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentIrdaCarrier.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Turns one colon-separated spec into a call to sim.misbehave. It returns false when the kind is
// missing or not in the table, or when the command is not exactly three characters long. For
// example, "ABC:delay:2:500" splits into four parts and registers command ABC with the delay kind,
// 2 times and 500 ms. Parts after the fourth are ignored.
bool addFault(InstrumentSimulator &sim, const QString &spec)
{
    static const std::map<QString, InstrumentSimulator::Fault> kinds{
        {"nak", InstrumentSimulator::Fault::Nak},         {"silence", InstrumentSimulator::Fault::Silence},
        {"short", InstrumentSimulator::Fault::Short},     {"echo", InstrumentSimulator::Fault::WrongEcho},
        {"garbage", InstrumentSimulator::Fault::Garbage}, {"delay", InstrumentSimulator::Fault::Delay}};
    const QStringList parts = spec.split(u':');
    if (parts.size() < 2 || parts[0].size() != 3)
        return false;
    // Only the kind is folded to lower case; the command is passed on exactly as typed.
    const auto kind = kinds.find(parts[1].toLower());
    if (kind == kinds.end())
        return false;
    // Without a count the fault applies once. Text that is not a number reads as 0 and is raised
    // to 1, so an accepted spec has a count of at least 1.
    const int times = parts.size() > 2 ? std::max(1, parts[2].toInt()) : 1;
    const int delay = parts.size() > 3 ? std::max(0, parts[3].toInt()) : 1000;
    sim.misbehave(parts[0].toLatin1(), kind->second, times, delay);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated single-gas instrument"));
    parser.addHelpOption();
    const QCommandLineOption type("type", "instrument type code, 9 or 10", "code", "9");
    const QCommandLineOption firmware("firmware", "firmware version text", "text", "9.21");
    const QCommandLineOption variant("variant", "flash variant letter", "letter", "A");
    const QCommandLineOption serial("serial", "serial number", "number", "123456");
    const QCommandLineOption pin("pin", "access PIN", "number", "1234");
    const QCommandLineOption sensor("sensor", "sensor gas code", "code", "1");
    const QCommandLineOption events("events", "events in the logger", "count", "0");
    const QCommandLineOption sessions("sessions", "datalogger sessions", "count", "0");
    const QCommandLineOption records("records", "records per session", "count", "10");
    const QCommandLineOption notDatalogger("not-datalogger", "answer as an instrument without datalogger");
    const QCommandLineOption fault("fault", "misbehaviour COMMAND:kind[:times[:ms]]", "spec");
    const QCommandLineOption pty("pty", "serve behind a pseudo-terminal");
    const QCommandLineOption link("link", "symbolic link to make to the pty", "path");
    const QCommandLineOption irda("irda", "serve as a device in this IrDA folder", "folder");
    const QCommandLineOption name("name", "IrDA device name", "name", "Solvane");
    const QCommandLineOption dock("dock", "seat the instrument in a simulated dock: wiznet or digi", "mode");
    const QCommandLineOption address("address", "loopback address of the dock", "address", "127.0.0.2");
    parser.addOptions({type, firmware, variant, serial, pin, sensor, events, sessions, records, notDatalogger, fault,
                       pty, link, irda, name, dock, address});
    // Handles --help and unknown options itself by ending the program, so the code below sees only
    // a command line that parsed.
    parser.process(app);

    InstrumentSimulator::Config config;
    config.typeCode = parser.value(type).toInt();
    config.firmware = parser.value(firmware);
    // Only the first letter counts. An empty value becomes a blank, which also keeps at(0) from
    // being called on an empty string.
    config.variant = parser.value(variant).isEmpty() ? ' ' : parser.value(variant).at(0).toLatin1();
    config.serial = parser.value(serial).toUInt();
    config.pin = quint16(parser.value(pin).toUInt());
    config.sensorCode = parser.value(sensor).toInt();
    config.datalogger = !parser.isSet(notDatalogger);
    // Checked before the simulator is built from config. Exit code 2 stands for bad arguments
    // throughout main, and 1 for a carrier that could not be started.
    if (config.typeCode != 9 && config.typeCode != 10) {
        std::fprintf(stderr, "the type must be 9 or 10\n");
        return 2;
    }
    InstrumentSimulator sim(config);
    const QDateTime start(QDate(2026, 11, 1), QTime(8, 0));
    // Events lie one hour apart from the start time, and their two readings rise by one each, so
    // they can be told apart. With --events 3 they fall at 08:00, 09:00 and 10:00 with 50, 51 and
    // 52 as the first reading. The count is held to 0 to 255.
    for (int i = 0; i < std::clamp(parser.value(events).toInt(), 0, 255); ++i)
        sim.events.push_back(sim.makeEvent(InstrumentSimulator::packTime(start.addSecs(i * 3600)), 50 + i, 20 + i, 60, 1));
    // Sessions count from 1 and start one day apart, session 1 a day after the start time. Each
    // gets the same number of records, held to 0 to 8184.
    for (int s = 1; s <= std::clamp(parser.value(sessions).toInt(), 0, 255); ++s)
        sim.sessions.push_back(InstrumentSimulator::makeSession(
            s, std::clamp(parser.value(records).toInt(), 0, 8184), InstrumentSimulator::packTime(start.addDays(s)), 30));
    for (const QString &spec : parser.values(fault)) {
        if (!addFault(sim, spec)) {
            std::fprintf(stderr, "bad fault \"%s\"\n", qPrintable(spec));
            return 2;
        }
    }

    QTextStream out(stdout);
    // All the carriers are declared after sim, whose address they take, so they are destroyed
    // before it. dockCarrier comes after dockSim for the same reason.
    std::unique_ptr<InstrumentPtyCarrier> ptyCarrier;
    std::unique_ptr<InstrumentIrdaCarrier> irCarrier;
    std::unique_ptr<TDockSimulator> dockSim;
    std::unique_ptr<InstrumentDockCarrier> dockCarrier;
    // One carrier serves per run. If several are asked for, --pty wins over --irda and --irda over
    // --dock.
    if (parser.isSet(pty)) {
        ptyCarrier = std::make_unique<InstrumentPtyCarrier>(&sim);
        if (!ptyCarrier->open(parser.value(link))) {
            std::fprintf(stderr, "cannot open a pty\n");
            return 1;
        }
        // Written only once the pty is open, and Qt::endl flushes it, so a script reading the
        // output can wait for this line before it connects.
        out << "PTY " << ptyCarrier->slavePath() << Qt::endl;
    } else if (parser.isSet(irda)) {
        irCarrier = std::make_unique<InstrumentIrdaCarrier>(&sim);
        if (!irCarrier->open(parser.value(irda), parser.value(name), config.serial)) {
            std::fprintf(stderr, "cannot serve in %s\n", qPrintable(parser.value(irda)));
            return 1;
        }
        out << "IRDA " << QDir(parser.value(irda)).filePath(parser.value(name)) << Qt::endl;
    } else if (parser.isSet(dock)) {
        dockSim = std::make_unique<TDockSimulator>();
        const QHostAddress host(parser.value(address));
        const QString mode = parser.value(dock).toLower();
        // Any mode other than digi or wiznet gives false without starting anything, and so ends in
        // the same error as a failed start.
        const bool ok = mode == "digi" ? dockSim->StartDigi(host) : mode == "wiznet" && dockSim->StartWiznet(host);
        if (!ok) {
            std::fprintf(stderr, "cannot start the dock (%s on %s)\n", qPrintable(mode), qPrintable(host.toString()));
            return 1;
        }
        dockSim->OnProtocolError = [](const QString &text) { std::fprintf(stderr, "DOCK ERROR %s\n", qPrintable(text)); };
        // The carrier needs a dock that has already started. insert() then seats the instrument,
        // before the DOCK line announces it.
        dockCarrier = std::make_unique<InstrumentDockCarrier>(&sim, dockSim.get());
        dockCarrier->insert();
        out << "DOCK " << mode << " " << host.toString() << Qt::endl;
    } else {
        std::fprintf(stderr, "choose --pty, --irda or --dock\n");
        return 2;
    }

    // The lambda holds a reference to out, which stays valid because the event loop runs inside
    // main. Each line is flushed at once, so a test can follow the requests while the program
    // runs.
    sim.OnRequest = [&out](const QByteArray &request) {
        out << "REQUEST " << InstrumentSimulator::printableRequest(request) << Qt::endl;
    };
    sim.OnProtocolError = [](const QString &text) { std::fprintf(stderr, "ERROR %s\n", qPrintable(text)); };
    return app.exec();
}
