// Command round trips per second of the dock link over WIZNET and DIGI on loopback, against a bare
// socket ping-pong that moves the same bytes. The peers run on their own thread in both cases.
//   dock_roundtrip [round trips per run, default 5000] [runs, default 7]
// Runs alternate between the two and the best run of each counts, so that load from other programs
// on the machine weighs less. Goal: the link reaches at least 0.8 of the bare rate. A run in which a
// round trip failed prints no figure, and the run ends non-zero.

#include "DigiDeframer.h"
#include "DockSimulator.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <functional>

namespace {

// Runs make() on a thread of its own and frees what it made there.
class PeerThread {
public:
    explicit PeerThread(std::function<QObject *()> make)
    {
        m_thread.start();
        QObject anchor;
        anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&anchor, [&] { m_peer = make(); }, Qt::BlockingQueuedConnection);
    }
    ~PeerThread()
    {
        QMetaObject::invokeMethod(m_peer, [this] { delete m_peer; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject *m_peer = nullptr;
};

// Answers every command of Size bytes with Reply, nothing else.
QObject *BarePeer(const QHostAddress &address, int size, const QByteArray &reply)
{
    auto *server = new QTcpServer;
    QObject::connect(server, &QTcpServer::newConnection, server, [server, size, reply] {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto pending = std::make_shared<qint64>(0);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, size, reply, pending] {
                *pending += s->readAll().size();
                while (*pending >= size) {
                    *pending -= size;
                    s->write(reply);
                }
            });
        }
    });
    if (!server->listen(address, TVantrelixDock::ControlPort))
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(address.toString()));
    return server;
}

double BareRate(const QHostAddress &address, const QByteArray &command, const QByteArray &reply, int count)
{
    PeerThread peer([&] { return BarePeer(address, int(command.size()), reply); });
    QTcpSocket socket;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.connectToHost(address, TVantrelixDock::ControlPort);
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "bare socket: cannot connect to %s\n", qPrintable(address.toString()));
        return -1;
    }
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < count; ++k) {
        socket.write(command);
        qint64 got = 0;
        QElapsedTimer wait;
        wait.start();
        while (got < reply.size()) {
            if (wait.elapsed() > 5000 || socket.state() != QAbstractSocket::ConnectedState) {
                std::fprintf(stderr, "bare socket: no reply to round trip %d\n", k + 1);
                return -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
            got += socket.readAll().size();
        }
    }
    return count * 1000.0 / std::max<qint64>(1, t.elapsed());
}

double LinkRate(TDockMode mode, const QHostAddress &address, int count)
{
    PeerThread peer([&]() -> QObject * {
        auto *sim = new TDockSimulator;
        if (mode == TDockMode::DIGI)
            sim->StartDigi(address);
        else
            sim->StartWiznet(address);
        return sim;
    });
    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(mode);
    dock.SetEthernetAddress(address.toString());
    dock.SetCommandTimeOut(3000);
    dock.EnableDock(true);
    if (!dock.IsEnabled()) {
        std::fprintf(stderr, "link: the dock at %s cannot be enabled\n", qPrintable(address.toString()));
        return -1;
    }
    int failures = 0;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < count; ++k) {
        if (!dock.ExecuteCommand("ENQ", 0))
            ++failures;
    }
    const double rate = count * 1000.0 / std::max<qint64>(1, t.elapsed());
    dock.EnableDock(false);
    if (failures) {
        std::fprintf(stderr, "link: %d of %d commands failed\n", failures, count);
        return -1;
    }
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    struct Row {
        const char *name;
        TDockMode mode;
        QHostAddress linkAddress, bareAddress;
        QByteArray command, reply;
    } rows[] = {
        {"WIZNET", TDockMode::WIZNET, QHostAddress("127.3.9.1"), QHostAddress("127.3.9.3"), "ENQ", "ACK"},
        {"DIGI", TDockMode::DIGI, QHostAddress("127.3.9.2"), QHostAddress("127.3.9.4"), "\x03" "ENQ",
         TDigiDeframer::Build(3, "ACK")},
    };
    bool met = true;
    bool failed = false;
    for (const Row &row : rows) {
        // Warm up both sides once, then measure.
        BareRate(row.bareAddress, row.command, row.reply, 200);
        double bare = 0, link = 0;
        bool runFailed = false;
        for (int run = 0; run < runs && !runFailed; ++run) {
            const double b = BareRate(row.bareAddress, row.command, row.reply, count);
            const double l = LinkRate(row.mode, row.linkAddress, count);
            runFailed = b <= 0 || l <= 0;
            bare = std::max(bare, b);
            link = std::max(link, l);
        }
        if (runFailed) {
            failed = true;
            std::printf("%-6s no figures: a run's round trips failed (above)\n", row.name);
            continue;
        }
        const double ratio = link / bare;
        met = met && ratio >= 0.8;
        std::printf("%-6s link %9.0f round trips/s   bare socket %9.0f round trips/s   ratio %.2f\n", row.name, link,
                    bare, ratio);
    }
    if (failed)
        return 1;
    std::printf("goal (ratio >= 0.80): %s\n", met ? "met" : "not met");
    return 0;
}
