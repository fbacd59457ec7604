// The main program at scale: VantrelixPro started offscreen against 8, 32 and 64 simulated docks of
// mixed transports (USB, WIZNET, DIGI, each network dock on a loopback address of its own), each size
// with a fresh copy of the database. Per size it prints the processor share of the idle program, its
// resident memory per page, and the time for every dock to finish one bump test at once against one
// dock alone (a dock of each transport alone; the slowest of them is the one dock's time, since docks
// of mixed transports cannot all finish before it); then the time the page takes to write one test's rows, and resident memory over many
// docking cycles (seat, test, lift) on 8 docks.
//   page_scale [cycles, default 1000] [sizes, default 8,32,64] [idle seconds, default 30]
//              [bump step ms, default 1000]
// The docks play their bump at a dock's own pace (22 steps of the given nominal length), so that the
// comparison measures the program, not the dock. Run it with the test cluster started
// (scripts/services/postgres start; the VX_TEST_PG* variables), from a build without sanitizers, e.g.
//   eval "$(scripts/services/postgres start)"; build/rel/bench/page_scale
// It runs itself in a network namespace of its own (unshare, as root): the docks' fixed ports and the
// program's discovery ports are then its alone. A part that did not do its work (a dock that did not
// start, a test row that never came, a lost cycle) prints no figure, and the run ends non-zero; exit
// 77 when the cluster or the namespace cannot be had.
// Goals: idle 64 docks under 2% of one core; under 3 MB resident memory per page; 32 docks testing at
// once finish within 1.1 times one dock's time; no growth of resident memory over 1,000 docking
// cycles on 8 docks.

#include "DockSimFirmware.h"
#include "DockSimulator.h"
#include "DockStatus.h"
#include "Global.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "PassedTestSnapshot.h"
#include "ShellProgramFolder.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "VXDock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <map>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Runs the event loop until done() holds or the bound (real milliseconds) passed. The loop sleeps
// between events (a wake-up timer bounds each sleep): a harness that spun would take the processor
// the docks and the program need.
bool Pump(const std::function<bool()> &done, qint64 boundMs)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        if (t.elapsed() > boundMs)
            return false;
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void PumpFor(qint64 ms)
{
    Pump([] { return false; }, ms);
}

// Processor seconds (user and system, all threads) and resident kilobytes of a running process.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    // The fields after the command name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

qint64 ResidentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString SerialText(quint32 serial) { return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0')); }

// One simulated dock with the instrument seated in it, if any.
struct Dock {
    TDockMode mode = TDockMode::USB;
    QString address; // loopback address, or the USB interface folder name
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> carrier;
    int commands = 0;

    void Seat(quint32 serial, int stepMs)
    {
        Lift();
        InstrumentSimulator::Config config;
        config.serial = serial;
        instrument = std::make_unique<InstrumentSimulator>(config);
        carrier = std::make_unique<InstrumentDockCarrier>(instrument.get(), sim.get());
        carrier->testScript = QStringLiteral("bump");
        carrier->stepMs = stepMs;
        carrier->seat(true);
    }
    void Lift()
    {
        if (carrier)
            carrier->lift();
        carrier.reset();
        instrument.reset();
    }
};

// The program, its database and its docks.
class World {
public:
    ~World() { Stop(); }

    bool Start(int count, int base)
    {
        db = std::make_unique<TestDatabase>();
        if (const QString failed = folder.prepareBumpRun(*db); !failed.isEmpty())
            return Fail(failed);
        docks.reserve(size_t(count)); // each dock's command counter is kept by address
        for (int i = 0; i < count; ++i) {
            Dock dock;
            dock.mode = i % 3 == 0 ? TDockMode::USB : i % 3 == 1 ? TDockMode::WIZNET : TDockMode::DIGI;
            dock.sim = std::make_unique<TDockSimulator>();
            dock.sim->SetFirmwareVersion(dock.mode == TDockMode::WIZNET ? 672 : 690);
            dock.sim->SetSerialNumber(quint32(base + i));
            TDockSimFirmware::Attach(*dock.sim);
            bool listening = false;
            if (dock.mode == TDockMode::USB) {
                dock.address = QStringLiteral("VantrelixDock%1").arg(i, 2, 10, QLatin1Char('0'));
                listening = dock.sim->StartUsb(dock.address);
            } else {
                dock.address = QStringLiteral("127.77.%1.%2").arg(1 + i / 200).arg(1 + i % 200);
                const bool wiznet = dock.mode == TDockMode::WIZNET;
                listening = wiznet ? dock.sim->StartWiznet(QHostAddress(dock.address))
                                   : dock.sim->StartDigi(QHostAddress(dock.address));
                if (!db->addNetworkDock(dock.address, wiznet ? QStringLiteral("Wiznet") : QStringLiteral("Digi"),
                                        QStringLiteral("Live"), true, QString::number(base + i)))
                    return Fail(QStringLiteral("networkdocks: ") + db->lastError());
            }
            if (!listening)
                return Fail(QStringLiteral("dock %1 does not listen (run in a private network namespace)").arg(dock.address));
            docks.push_back(std::move(dock));
            Dock &d = docks.back();
            d.sim->OnCommand = [&d](const QByteArray &) { ++d.commands; };
        }
        poll = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("page_scale_poll"));
        poll.setHostName(db->server().host);
        poll.setPort(db->server().port);
        poll.setUserName(db->server().user);
        poll.setDatabaseName(db->name(TestDatabase::Main));
        if (!poll.open())
            return Fail(QStringLiteral("poll connection: ") + poll.lastError().text());

        program.setProcessChannelMode(QProcess::SeparateChannels);
        EndWithTest(program);
        folder.start(program);
        if (!program.waitForStarted(30000))
            return Fail(QStringLiteral("the program did not start"));
        // Every page has spoken to its dock.
        if (!Pump([&] { return Reached() == int(docks.size()) || program.state() != QProcess::Running; }, 600000) ||
            program.state() != QProcess::Running)
            return Fail(QStringLiteral("%1 of %2 docks reached; program: %3")
                            .arg(Reached())
                            .arg(docks.size())
                            .arg(QString::fromUtf8(Errors().right(2000))));
        return true;
    }

    int Reached() const
    {
        return int(std::count_if(docks.begin(), docks.end(), [](const Dock &d) { return d.commands > 0; }));
    }
    int Commands() const
    {
        int n = 0;
        for (const Dock &d : docks)
            n += d.commands;
        return n;
    }

    // The serials of these that have a Results row.
    std::set<quint32> Finished(const std::set<quint32> &serials)
    {
        std::set<quint32> done;
        if (serials.empty())
            return done;
        QStringList list;
        for (quint32 s : serials)
            list << QLatin1Char('\'') + SerialText(s) + QLatin1Char('\'');
        QSqlQuery q(poll);
        if (!q.exec(QStringLiteral("SELECT DISTINCT Serial_Number FROM Results WHERE Serial_Number IN (%1)").arg(list.join(QLatin1Char(',')))))
            return done;
        while (q.next())
            done.insert(q.value(0).toString().toUInt());
        return done;
    }

    QByteArray Errors()
    {
        errors += program.readAllStandardError();
        program.readAllStandardOutput();
        // Only the tail is of use when something goes wrong.
        if (errors.size() > 1 << 20)
            errors = errors.right(1 << 16);
        return errors;
    }

    qint64 Pid() const { return program.processId(); }

    void Stop()
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(20000)) {
                program.kill();
                program.waitForFinished(20000);
            }
        }
        for (Dock &d : docks)
            d.Lift();
        docks.clear();
        if (poll.isValid()) {
            poll.close();
            poll = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("page_scale_poll"));
        }
        db.reset();
    }

    bool Fail(const QString &why)
    {
        failure = why;
        return false;
    }

    std::unique_ptr<TestDatabase> db;
    ShellProgramFolder folder;
    QProcess program;
    std::vector<Dock> docks;
    QSqlDatabase poll;
    QByteArray errors;
    QString failure;
};

// Seats an instrument in each of these docks at once and waits for every test's Results row; the
// seconds until the last one, or -1 when one never came. Each instrument is lifted once its row is
// there, as a technician takes it out (left in, it would be tested again).
double TestAtOnce(World &w, const std::vector<int> &which, quint32 &nextSerial, int stepMs)
{
    std::map<quint32, int> inTest; // serial, dock
    QElapsedTimer t, lastPoll;
    t.start();
    lastPoll.start();
    for (int i : which) {
        inTest[nextSerial] = i;
        w.docks[size_t(i)].Seat(nextSerial++, stepMs);
    }
    const bool all = Pump(
        [&] {
            // The database is asked ten times a second, not on every event of 64 docks.
            if (lastPoll.elapsed() < 100)
                return false;
            lastPoll.restart();
            std::set<quint32> serials;
            for (const auto &entry : inTest)
                serials.insert(entry.first);
            for (quint32 done : w.Finished(serials)) {
                w.docks[size_t(inTest[done])].Lift();
                inTest.erase(done);
            }
            return inTest.empty();
        },
        600000);
    const double seconds = double(t.elapsed()) / 1000.0;
    for (const auto &entry : inTest)
        w.docks[size_t(entry.second)].Lift();
    PumpFor(3000); // the pages let their instruments go
    return all ? seconds : -1;
}

struct SizeFigures {
    int docks = 0;
    double idleCpuPercent = 0;
    double commandsPerSecond = 0;
    qint64 residentKb = 0;
    double oneDock = 0;     // the longest of the lone docks
    double alone[3] = {};   // one dock alone, per transport: USB, WIZNET, DIGI
    double allDocks = 0;
};

bool MeasureSize(int count, int idleSeconds, int stepMs, SizeFigures &f)
{
    World w;
    QElapsedTimer startUp;
    startUp.start();
    if (!w.Start(count, 60000 + count * 100)) {
        std::printf("%3d docks: %s\n", count, qPrintable(w.failure));
        return false;
    }
    // The pages finish their start-up (firmware checks, clocks, record checks) before the idle window.
    PumpFor(15000);
    std::printf("%3d docks: every page up after %.1f s\n", count, double(startUp.elapsed()) / 1000.0);
    std::fflush(stdout);
    f.docks = count;
    const double cpuBefore = CpuSeconds(w.Pid());
    const int commandsBefore = w.Commands();
    QElapsedTimer window;
    window.start();
    PumpFor(qint64(idleSeconds) * 1000);
    const double wall = double(window.elapsed()) / 1000.0;
    f.idleCpuPercent = 100.0 * (CpuSeconds(w.Pid()) - cpuBefore) / wall;
    f.commandsPerSecond = double(w.Commands() - commandsBefore) / wall;
    f.residentKb = ResidentKb(w.Pid());

    quint32 serial = 100000 + quint32(count) * 1000;
    bool tested = true;
    // A lone dock of each transport: a network dock's pauses after instrument messages are the dock's,
    // so docks of mixed transports testing at once are held against the slowest transport's lone time.
    for (int i = 0; i < std::min(count, 3) && tested; ++i) {
        f.alone[i] = TestAtOnce(w, {i}, serial, stepMs);
        tested = f.alone[i] >= 0;
        if (!tested)
            std::printf("%3d docks: no figures: dock %d alone never wrote its test row\n", count, i);
        f.oneDock = std::max(f.oneDock, f.alone[i]);
    }
    if (tested) {
        std::vector<int> all;
        for (int i = 0; i < count; ++i)
            all.push_back(i);
        f.allDocks = TestAtOnce(w, all, serial, stepMs);
        tested = f.allDocks >= 0;
        if (!tested)
            std::printf("%3d docks: no figures: not every dock wrote its test row when all tested at once\n", count);
    }
    const QStringList dialogs = ShellProgramFolder::dialogs(w.Errors());
    if (!dialogs.isEmpty())
        std::printf("%3d docks: the program showed %lld messages, the last: %s\n", count, qlonglong(dialogs.size()),
                    qPrintable(dialogs.last().left(300)));
    if (w.program.state() != QProcess::Running) {
        std::printf("%3d docks: no figures: the program ended: %s\n", count,
                    qPrintable(QString::fromUtf8(w.Errors().right(2000))));
        return false;
    }
    return tested;
}

// A cycle whose test row never came: which dock, how far the instrument got, and the messages the
// program showed since the last such report.
void ReportLost(World &w, size_t dock, quint32 serial, qsizetype &shown)
{
    const Dock &d = w.docks[dock];
    const QStringList dialogs = ShellProgramFolder::dialogs(w.Errors());
    std::printf("cycles: no test row for %s in dock %zu (%s, %s): instrument %s, %s, %s\n", qPrintable(SerialText(serial)),
                dock, d.mode == TDockMode::USB ? "USB" : d.mode == TDockMode::WIZNET ? "WIZNET" : "DIGI",
                qPrintable(d.address), d.carrier && d.carrier->docked() ? "docked" : "not docked",
                d.carrier && d.carrier->connected() ? "connected" : "not connected",
                d.carrier && d.carrier->playing() ? "its test playing" : "no test playing");
    QStringList last;
    for (qsizetype k = std::max<qsizetype>(0, d.sim->CommandLog.size() - 40); k < d.sim->CommandLog.size(); ++k)
        last << QString::fromLatin1(d.sim->CommandLog[k].left(3) + ' ' + d.sim->CommandLog[k].mid(3, 6).toHex());
    std::printf("cycles:   the dock's last commands: %s\n", qPrintable(last.join(QStringLiteral(" | "))));
    // A row under another instrument's serial shows as a serial with two rows.
    QSqlQuery twice(w.poll);
    if (twice.exec(QStringLiteral("SELECT Serial_Number, Date_Time, Result FROM Results WHERE Serial_Number IN "
                                  "(SELECT Serial_Number FROM Results GROUP BY 1 HAVING count(*) > 1) ORDER BY 1, 2")))
        while (twice.next())
            std::printf("cycles:   a serial with two rows: %s %s %s\n", qPrintable(twice.value(0).toString()),
                        qPrintable(twice.value(1).toDateTime().toString(Qt::ISODate)), qPrintable(twice.value(2).toString()));
    for (const QString &error : d.sim->Errors())
        std::printf("cycles:   the dock found: %s\n", qPrintable(error.left(300)));
    for (qsizetype k = std::min(shown, dialogs.size()); k < dialogs.size(); ++k)
        std::printf("cycles:   message: %s\n", qPrintable(dialogs[k].left(300)));
    shown = dialogs.size();
}

// Seat, test and lift on 8 docks until `cycles` tests have been written; resident memory sampled as
// the cycles go. The docks play a short test: what is measured is what each cycle leaves behind.
bool MeasureCycles(int cycles)
{
    World w;
    if (!w.Start(8, 70000)) {
        std::printf("cycles: no figures: %s\n", qPrintable(w.failure));
        return false;
    }
    PumpFor(15000);
    struct Slot {
        quint32 serial = 0;       // in test, or 0
        QElapsedTimer since;      // seated, or lifted
        bool lifted = true;
    };
    std::vector<Slot> seats(w.docks.size());
    for (Slot &s : seats)
        s.since.start();
    quint32 next = 900000;
    int started = 0, done = 0, lost = 0;
    const int samples = 10;
    std::vector<std::pair<int, qint64>> resident{{0, ResidentKb(w.Pid())}};
    qsizetype shown = ShellProgramFolder::dialogs(w.Errors()).size();
    QElapsedTimer total;
    total.start();
    while (done + lost < cycles && w.program.state() == QProcess::Running) {
        std::set<quint32> inTest;
        for (const Slot &s : seats)
            if (s.serial)
                inTest.insert(s.serial);
        const std::set<quint32> finished = w.Finished(inTest);
        for (size_t i = 0; i < seats.size(); ++i) {
            Slot &s = seats[i];
            if (s.serial && (finished.count(s.serial) || s.since.elapsed() > 120000)) {
                if (finished.count(s.serial)) {
                    ++done;
                } else {
                    ++lost;
                    ReportLost(w, i, s.serial, shown);
                }
                w.docks[i].Lift();
                s.serial = 0;
                s.since.restart();
                const int ended = done + lost;
                if (ended % std::max(1, cycles / samples) == 0) {
                    resident.push_back({ended, ResidentKb(w.Pid())});
                    std::printf("cycles: %d of %d, resident memory %lld KB\n", ended, cycles,
                                qlonglong(resident.back().second));
                    std::fflush(stdout);
                }
            } else if (!s.serial && started < cycles && s.since.elapsed() > 2000) {
                s.serial = next++;
                ++started;
                w.docks[i].Seat(s.serial, 0);
                s.since.restart();
            }
        }
        PumpFor(200);
    }
    PumpFor(5000);
    if (w.program.state() != QProcess::Running) {
        std::printf("cycles: no figures: the program ended: %s\n", qPrintable(QString::fromUtf8(w.Errors().right(2000))));
        return false;
    }
    if (lost > 0) {
        // Memory after cycles that did not run to their end is not the memory of docking cycles.
        std::printf("cycles: no figures: %d tests written, %d lost (above)\n", done, lost);
        return false;
    }
    resident.push_back({done + lost, ResidentKb(w.Pid())});
    std::printf("cycles: %d tests written, %d lost, in %.0f s; resident memory (KB) after n cycles:", done, lost,
                double(total.elapsed()) / 1000.0);
    for (const auto &[n, kb] : resident)
        std::printf(" %d:%lld", n, qlonglong(kb));
    std::printf("\n");
    // The first sample after the first tenth of the cycles: caches and pools have their size.
    const qint64 first = resident.size() > 2 ? resident[1].second : resident.front().second;
    const qint64 last = resident.back().second;
    const qint64 growth = last - first;
    std::printf("cycles: resident memory %lld KB after the first tenth, %lld KB at the end: growth %lld KB "
                "(%.2f KB per cycle)  goal: no growth  %s\n",
                qlonglong(first), qlonglong(last), qlonglong(growth),
                double(growth) / std::max(1, (done + lost) - resident[resident.size() > 2 ? 1 : 0].first),
                growth <= 1024 ? "met" : "not met");
    return true;
}

// The page's database job of one passed bump test, in this process against a scratch copy.
bool MeasureRowWrite(int tests)
{
    TestDatabase db;
    if (!db.ok()) {
        std::printf("rows: no figures: %s\n", qPrintable(db.error()));
        return false;
    }
    const TDBSettings saved = DBSettings;
    DBSettings.ServerName = db.server().host;
    DBSettings.ServerPort = QString::number(db.server().port);
    DBSettings.UserName = db.server().user;
    DBSettings.DatabaseName = db.name(TestDatabase::Main);
    DatabaseAvailable = true;
    TGlobalVars vars;
    vars.Options.FormatSettings = QLocale::c();
    GlobalVars = &vars;
    std::vector<double> times;
    bool written = true;
    {
        TfraDockStatus frame;
        TfraDockInfo page;
        page.DockStatusFrame = &frame;
        for (int k = 0; k < tests; ++k) {
            const TTestSnapshot s = PassedBumpSnapshot(page, 500000 + quint32(k),
                                                       QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)).addSecs(k));
            QElapsedTimer t;
            t.start();
            const auto outcome = page.RunDatabaseJob(s);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!outcome.ResultsWritten) {
                std::printf("rows: no figures: test %d's rows were not written\n", k + 1);
                written = false;
                break;
            }
        }
    }
    GlobalVars = nullptr;
    DBSettings = saved;
    if (!written || times.empty())
        return false;
    std::sort(times.begin(), times.end());
    std::printf("rows: one passed test's rows (instrument, Solvane, sensor, results) written in %.1f ms median, "
                "%.1f ms slowest of %zu\n",
                times[times.size() / 2], times.back(), times.size());
    return true;
}

constexpr const char *kOwnNetwork = "VX_PAGE_SCALE_OWN_NETWORK";

// Runs this program again in a network namespace of its own and returns its exit code; 77 when no
// namespace can be made here.
int RunInOwnNetwork(int argc, char **argv)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() != 0 || unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("--net"), QStringLiteral("true")}) != 0) {
        std::fprintf(stderr, "page_scale needs a network namespace of its own: run it as root with unshare "
                             "(util-linux) installed\n");
        return 77;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kOwnNetwork), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args{QStringLiteral("--net"), QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    EndWithTest(child);
    child.start(unshare, args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return 1;
    return child.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTRELIX_DIALOGS", "auto");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(0, std::atoi(argv[1])) : 1000;
    std::vector<int> sizes;
    for (const QByteArray &s : QByteArray(argc > 2 ? argv[2] : "8,32,64").split(','))
        if (s.toInt() > 0)
            sizes.push_back(std::min(s.toInt(), 150));
    const int idleSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    const int stepMs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1000;
    if (!TestDatabase::configured()) {
        std::fprintf(stderr, "%s\n", qPrintable(TestDatabase::skipReason()));
        return 77;
    }
    if (!qEnvironmentVariableIsSet(kOwnNetwork))
        return RunInOwnNetwork(argc, argv);
    if (QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                                 QStringLiteral("up")}) != 0) {
        std::fprintf(stderr, "cannot bring up the loopback device of the private network (ip link set lo up)\n");
        return 1;
    }
    std::printf("the figures are of a shared machine: other work on it shows in them\n");

    std::vector<SizeFigures> figures;
    bool failed = false;
    for (int count : sizes) {
        SizeFigures f;
        if (!MeasureSize(count, idleSeconds, stepMs, f)) {
            failed = true;
        } else {
            figures.push_back(f);
            std::printf("%3d docks: idle %.2f%% of one core (%.1f dock commands/s); resident %.1f MB, %.2f MB per page; "
                        "one dock's bump alone %.1f s (USB %.1f s, WIZNET %.1f s, DIGI %.1f s), all %d docks' bumps %.1f s, "
                        "ratio %.3f\n",
                        f.docks, f.idleCpuPercent, f.commandsPerSecond, double(f.residentKb) / 1024,
                        double(f.residentKb) / 1024 / f.docks, f.oneDock, f.alone[0], f.alone[1], f.alone[2], f.docks, f.allDocks,
                        f.oneDock > 0 && f.allDocks > 0 ? f.allDocks / f.oneDock : 0.0);
        }
        std::fflush(stdout);
    }
    std::printf("\n%5s %12s %12s %12s %12s %12s %12s %8s\n", "docks", "idle cpu %", "dock cmds/s", "resident MB",
                "MB per page", "one dock s", "all docks s", "ratio");
    for (const SizeFigures &f : figures)
        std::printf("%5d %12.2f %12.1f %12.1f %12.2f %12.1f %12.1f %8.3f\n", f.docks, f.idleCpuPercent, f.commandsPerSecond,
                    double(f.residentKb) / 1024, double(f.residentKb) / 1024 / f.docks, f.oneDock, f.allDocks,
                    f.oneDock > 0 && f.allDocks > 0 ? f.allDocks / f.oneDock : 0.0);
    for (size_t i = 1; i < figures.size(); ++i)
        std::printf("resident memory of each page beyond %d: %.2f MB\n", figures[i - 1].docks,
                    double(figures[i].residentKb - figures[i - 1].residentKb) / 1024 /
                        (figures[i].docks - figures[i - 1].docks));
    std::printf("goals: idle 64 docks under 2%% of one core; under 3 MB resident memory per page; 32 docks testing at "
                "once finish within 1.1 times one dock's time\n");
    std::fflush(stdout);

    failed = !MeasureRowWrite(50) || failed;
    std::fflush(stdout);
    if (cycles > 0)
        failed = !MeasureCycles(cycles) || failed;
    std::fflush(stdout);
    return failed ? 1 : 0;
}
