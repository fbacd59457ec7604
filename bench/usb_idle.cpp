// Processor use of idle connected USB devices, and throughput of the USB layer against a plain
// socket read loop on the same simulated device.
//   usb_idle [idle seconds = 10] [stream seconds = 3]
// Prints no figure for a part whose devices dropped their connection or whose stream moved no bytes.

#include "Clock.h"
#include "USB.h"
#include "UsbDeviceFixture.h"
#include "UsbDeviceFolders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Adds the user and system time of all threads in this process, so work the simulated devices do
// here counts along with the host side. 2 s and 500000 µs give 2.5.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Qt delivers timers and queued calls on this thread only while exec runs, so the idle window and
// the USB layer's window are spent in here. A coarse timer may be 5% off, hence the precise one.
void runEventLoop(int ms)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// The callback keeps the bare pointer received, so the counter must outlive the device; null means
// the bytes are read and dropped. A failed connection ends the process, so callers need not check
// the result.
std::unique_ptr<TUSBDevice> connectHost(const SimUsbDevice &sim, qint64 *received)
{
    auto dev = std::make_unique<TUSBDevice>();
    dev->setDeviceType(tpVantrelix);
    dev->setDeviceName(sim.devicePath());
    TUSBDevice *d = dev.get();
    dev->OnPipeData = [d, received](QObject *, int pipe, int) {
        QByteArray data;
        d->Pipes(pipe)->ReadBuffer(data);
        if (received)
            *received += data.size();
    };
    if (!dev->Connect()) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(sim.devicePath()));
        std::exit(1);
    }
    dev->Halted = false;
    return dev;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and max lifts 0 and negatives to 1, so no window is
    // empty.
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int streamSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir root;
    qputenv("VANTRELIX_USB_ROOT", root.path().toLocal8Bit());
    Clock::setScale(0.01); // the 500 ms settle of every connection is not what is measured

    const QString guid = DeviceTypeGUID(tpVantrelix);

    // Ten connected, polling, idle devices.
    std::vector<std::unique_ptr<SimUsbDevice>> sims;
    // Declared after sims, so an early return destroys the hosts before the devices they are
    // connected to, the same order as the clear calls below.
    std::vector<std::unique_ptr<TUSBDevice>> hosts;
    for (int i = 0; i < 10; ++i) {
        sims.push_back(std::make_unique<SimUsbDevice>(guid, QStringLiteral("idle-%1").arg(i)));
        if (!sims.back()->plugIn()) {
            std::fprintf(stderr, "cannot create the device folders under %s\n", qPrintable(root.path()));
            return 1;
        }
        hosts.push_back(connectHost(*sims.back(), nullptr));
    }
    runEventLoop(200); // let every worker settle into its wait
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoop(idleSeconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    // Uses the time that really passed, not the time asked for: 0.05 s of processor time in 10.0 s
    // is 0.5%.
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    const double percent = 100.0 * cpu / wallSeconds;
    // A device that dropped out no longer stands for a connected idle one, so a single loss voids
    // the figure.
    const auto dropped = std::count_if(hosts.begin(), hosts.end(), [](const auto &h) { return !h->IsConnected(); });
    if (dropped > 0) {
        std::printf("no idle figure: %d of 10 devices lost their connection during the idle window\n", int(dropped));
        return 1;
    }
    std::printf("idle: 10 connected devices, %.3f s of processor time in %.1f s = %.3f%% of one core (goal: under 1%%) %s\n",
                cpu, wallSeconds, percent, percent < 1.0 ? "PASS" : "FAIL");
    hosts.clear();
    sims.clear();

    // One device streaming 64-byte packets on pipe 1: first through the USB layer...
    SimUsbDevice streamer(guid, QStringLiteral("stream"));
    if (!streamer.plugIn()) {
        std::fprintf(stderr, "cannot create the streaming device's folders under %s\n", qPrintable(root.path()));
        return 1;
    }
    const QByteArray packet(64, 'S');
    qint64 layerBytes = 0;
    auto host = connectHost(streamer, &layerBytes);
    streamer.stream(1, packet);
    QElapsedTimer t;
    t.start();
    runEventLoop(streamSeconds * 1000);
    const double layerRate = double(layerBytes) / (double(t.elapsed()) / 1000.0);
    streamer.stream(1, QByteArray());
    host->Disconnect();
    host.reset();

    // ...then by a plain read loop on the same pipe.
    const int fd = UsbDeviceFolders::openPipe(UsbDeviceFolders::pipePath(streamer.devicePath(), 1));
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the stream pipe\n");
        return 1;
    }
    // Waits up to 1000 steps of about 1 ms for the device to see the new connection. Running out
    // is not an error here; if the stream then brings nothing, the zero check at the end catches
    // it.
    for (int i = 0; i < 1000 && !streamer.hostConnected(1); ++i)
        usleep(1000);
    streamer.stream(1, packet);
    qint64 plainBytes = 0;
    std::vector<char> buffer(4096);
    t.restart();
    while (t.elapsed() < streamSeconds * 1000) {
        // The 100 ms limit brings the loop back to its deadline even when nothing arrives. The
        // last wait can overrun that deadline, which the rate allows for by dividing by the
        // elapsed time.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer.data(), 64, MSG_DONTWAIT);
        if (n > 0)
            plainBytes += n;
    }
    const double plainRate = double(plainBytes) / (double(t.elapsed()) / 1000.0);
    ::close(fd);
    streamer.stream(1, QByteArray());
    if (layerBytes == 0 || plainBytes == 0) {
        std::printf("no stream figure: the %s received nothing from the streaming device\n",
                    layerBytes == 0 ? "USB layer" : "plain socket loop");
        return 1;
    }

    std::printf("stream: USB layer %.0f bytes/s, plain socket loop %.0f bytes/s, ratio %.2f\n", layerRate, plainRate,
                plainRate > 0 ? layerRate / plainRate : 0.0);
    return 0;
}
