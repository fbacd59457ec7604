// A dock that floods its link with garbage costs the program what reading it costs, no more: the
// debug window keeps a bounded text, and the other docks go on testing.
#include "DebugWindow.h"
#include "SessionPageFixture.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A WIZNET dock that answers nothing and sends garbage on its control port as fast as the PC takes
// them, from a thread of its own: random bytes, or one unit of bytes over and over.
class FloodingDock {
public:
    bool Start(const char *address)
    {
        for (int port : {5000, 5001}) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(quint16(port));
            ::inet_pton(AF_INET, address, &at.sin_addr);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0)
                return false;
            m_listen.push_back(fd);
        }
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    ~FloodingDock()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_listen)
            ::close(fd);
    }
    std::atomic<bool> flooding{false};
    std::atomic<qint64> sent{0};
    QByteArray unit; // set before Start; empty: random bytes

private:
    void Serve()
    {
        std::mt19937 random(58);
        std::vector<char> chunk(16384);
        int control = -1, user = -1;
        while (!m_stop) {
            pollfd fds[4] = {{m_listen[0], POLLIN, 0}, {m_listen[1], POLLIN, 0}, {control, POLLIN, 0}, {user, POLLIN, 0}};
            if (control >= 0 && flooding)
                fds[2].events |= POLLOUT;
            ::poll(fds, 4, 20);
            if (fds[0].revents & POLLIN)
                control = Replace(control, ::accept4(m_listen[0], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (fds[1].revents & POLLIN)
                user = Replace(user, ::accept4(m_listen[1], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            char sink[4096];
            for (int fd : {control, user})
                if (fd >= 0)
                    while (::recv(fd, sink, sizeof sink, 0) > 0) {
                    }
            if (control >= 0 && (fds[2].revents & POLLOUT)) {
                for (size_t k = 0; k < chunk.size(); ++k)
                    chunk[k] = unit.isEmpty() ? char(random()) : unit[qsizetype(k % size_t(unit.size()))];
                const ssize_t n = ::send(control, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
            }
        }
        for (int fd : {control, user})
            if (fd >= 0)
                ::close(fd);
    }
    static int Replace(int old, int fresh)
    {
        if (fresh < 0)
            return old;
        if (old >= 0)
            ::close(old);
        return fresh;
    }

    std::vector<int> m_listen;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace

struct FloodKind {
    const char *name;
    QByteArray unit;
};
void PrintTo(const FloodKind &k, std::ostream *os) { *os << k.name; }

class DockFlood : public ::testing::TestWithParam<FloodKind> {};

TEST_P(DockFlood, AFloodingDockLeavesTheOtherDocksTestingAndTheDebugTextBounded)
{
    VX_REQUIRE_TEST_DATABASE();
    PageTestEnv env;
    ScopedClockScale scale{0.05};
    TfrmDebug debug;
    DockedPage live;
    ASSERT_TRUE(live.Start(SessionTransport{TDockMode::USB, "FloodUsb0", "usb"}));

    FloodingDock dock;
    dock.unit = GetParam().unit;
    ASSERT_TRUE(dock.Start("127.58.1.2"));
    PageWindow flooded;
    flooded.BuildPageWindow();
    TfraDockInfo *page = flooded.page;
    page->VantrelixDock1->SetUSBDevice(nullptr);
    delete page->USBDevice1;
    page->USBDevice1 = nullptr;
    page->VantrelixDock1->SetDock_Comm_Mode(TDockMode::WIZNET);
    page->VantrelixDock1->SetEthernetAddress(QStringLiteral("127.58.1.2"));
    page->VantrelixDock1->EnableDock(true);
    ASSERT_TRUE(Clock::pumpUntil([&] { return page->VantrelixDock1->IsEnabled(); }, 30000));
    dock.flooding = true;

    // The debug window's text, looked at all along the flood: never more than its lines allow.
    const qsizetype bound = 502 * qsizetype(TfrmDebug::MaxTextChars + 64);
    qsizetype largest = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { largest = std::max(largest, debug.Text().size()); });
    look.start(20);

    InstrumentSimulator::Config config;
    config.serial = 210158;
    live.NewInstrument(config);
    live.seat->seat(true);
    // Not waitUntil: the flooded page may have work waiting all along.
    const bool ended = Clock::pumpUntil([&] {
        return live.log.Has("Database Update Task Ended") && live.page->SessionState == SV_DISCONNECTED &&
               live.log.Stepped(SV_DISCONNECTED) && live.NoStepDue();
    }, 180000);
    dock.flooding = false;
    look.stop();
    EXPECT_TRUE(ended) << live.log.Text().toStdString();
    EXPECT_GT(dock.sent.load(), qint64(1) << 20) << "the dock flooded its link";
    EXPECT_TRUE(live.log.Has("Testing Completed")) << live.log.Text().toStdString();
    EXPECT_FALSE(live.LightOn(TSessionLight::Faulted)) << live.page->ledSVFaulted->toolTip().toStdString();
    EXPECT_GT(debug.LineCount(), 0) << "the flood reached the debug window";
    EXPECT_LE(largest, bound);
    EXPECT_LE(debug.memDebug->document()->characterCount(), 1) << "a hidden debug window draws nothing";
    // Reading the flood looked at each byte about once, whatever the bytes hold.
    EXPECT_LE(page->VantrelixDock1->ControlParser().ScannedBytes(), 2 * dock.sent.load());

    page->VantrelixDock1->EnableDock(false);
    flooded.CloseWindow();
}

INSTANTIATE_TEST_SUITE_P(Garbage, DockFlood,
                         ::testing::Values(FloodKind{"random_bytes", {}},
                                           // a dock repeating replies to commands it was never sent
                                           FloodKind{"stray_replies", "ACK"}),
                         [](const auto &info) { return std::string(info.param.name); });
