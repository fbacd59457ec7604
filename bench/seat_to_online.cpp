// Real time from seating an instrument in a network dock to the instrument online, the way a dock
// page does it: the dock reports the instrument in range, the handler starts the instrument
// protocol, which asks the dock for slave mode and runs the handshake once the dock reports the
// instrument connected. The dock and the instrument run on a thread of their own.
//   seat_to_online [seatings per transport, default 20]
// Goal: every seating online in under one second over WIZNET and DIGI. A transport whose dock did
// not start, or with a seating that never came online, prints no figure, and the run ends non-zero.

#include "DockSimulator.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The dock with its seated instrument, made and used on a thread of its own.
class DockPeer {
public:
    DockPeer(TDockMode mode, const QHostAddress &address)
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        run([&] {
            m_dock = new TDockSimulator;
            m_listening = mode == TDockMode::DIGI ? m_dock->StartDigi(address) : m_dock->StartWiznet(address);
            m_instrument = new InstrumentSimulator;
            m_carrier = new InstrumentDockCarrier(m_instrument, m_dock);
        });
    }
    ~DockPeer()
    {
        run([&] {
            delete m_carrier;
            delete m_instrument;
            delete m_dock;
        });
        m_thread.quit();
        m_thread.wait();
    }
    bool Listening() const { return m_listening; }
    // The dock has taken the PC's connections (the PC sees them connected a little earlier).
    bool PcConnected()
    {
        bool connected = false;
        run([&] { connected = m_dock->PcConnected(); });
        return connected;
    }
    // The instrument goes into the dock, which reports it in range.
    void Seat()
    {
        run([&] {
            m_carrier->insert();
            m_dock->RaiseEvent('4');
        });
    }
    void Remove()
    {
        run([&] { m_carrier->remove(); });
    }

private:
    template <typename F> void run(F f) { QMetaObject::invokeMethod(&m_anchor, f, Qt::BlockingQueuedConnection); }

    QThread m_thread;
    QObject m_anchor;
    TDockSimulator *m_dock = nullptr;
    InstrumentSimulator *m_instrument = nullptr;
    InstrumentDockCarrier *m_carrier = nullptr;
    bool m_listening = false;
};

// Milliseconds from each seating to the instrument online; -1 for one that never came online.
std::vector<qint64> Seatings(TDockMode mode, const QHostAddress &address, int count)
{
    std::vector<qint64> times;
    DockPeer peer(mode, address);
    if (!peer.Listening())
        return times;
    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(mode);
    dock.SetEthernetAddress(address.toString());
    dock.SetCommandTimeOut(3000);
    dock.EnableDock(true);
    if (!dock.IsEnabled())
        return times;
    QElapsedTimer accepted;
    accepted.start();
    while (!peer.PcConnected() && accepted.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    TQelLink link;
    link.setVantrelixDock(&dock);
    TSolvane solvane;
    solvane.setQelLink(&link);
    solvane.setTimeOut(5);
    bool online = false;
    solvane.OnIsOnline = [&](QObject *, bool status) { online = status; };
    // The page's handler: an instrument in range is connected to at once.
    dock.OnDeviceInRange = [&](QObject *) { solvane.GoOnline(true); };
    for (int k = 0; k < count; ++k) {
        online = false;
        QElapsedTimer t;
        t.start();
        peer.Seat();
        while (!online && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        times.push_back(online ? t.elapsed() : -1);
        if (qEnvironmentVariableIsSet("SEAT_TO_ONLINE_TRACE"))
            std::fprintf(stderr, "seating %d: %lld ms%s\n", k, static_cast<long long>(t.elapsed()), online ? "" : " (not online)");
        peer.Remove();
        QElapsedTimer gone;
        gone.start();
        while ((link.Connected() || solvane.OnLine()) && gone.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    dock.EnableDock(false);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    struct Row {
        const char *name;
        TDockMode mode;
        QHostAddress address;
    } rows[] = {
        {"WIZNET", TDockMode::WIZNET, QHostAddress("127.18.9.1")},
        {"DIGI", TDockMode::DIGI, QHostAddress("127.18.9.2")},
    };
    bool met = true;
    bool failed = false;
    for (const Row &row : rows) {
        std::vector<qint64> times = Seatings(row.mode, row.address, count);
        if (times.empty()) {
            std::printf("%-6s no figures: the simulated dock at %s did not start or could not be enabled\n", row.name,
                        qPrintable(row.address.toString()));
            failed = true;
            continue;
        }
        const auto never = std::count_if(times.begin(), times.end(), [](qint64 t) { return t < 0; });
        if (never > 0) {
            std::printf("%-6s no figures: %d of %zu seatings never came online\n", row.name, int(never), times.size());
            failed = true;
            continue;
        }
        std::sort(times.begin(), times.end());
        const qint64 median = times[times.size() / 2];
        const qint64 worst = times.back();
        met = met && worst < 1000;
        std::printf("%-6s seatings %3zu   fastest %5lld ms   median %5lld ms   slowest %5lld ms\n", row.name,
                    times.size(), static_cast<long long>(times.front()), static_cast<long long>(median),
                    static_cast<long long>(worst));
    }
    if (failed)
        return 1;
    std::printf("goal (every seating online in under 1000 ms): %s\n", met ? "met" : "not met");
    return 0;
}
