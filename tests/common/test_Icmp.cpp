/*
 * Drives TICMP with real echoes over loopback and compares what it raises, returns and leaves
 * behind. The callbacks become texts in one list, so a test checks the whole sequence and an
 * unwanted event shows up too. A test sets the address and size, calls SendEcho, which resolves
 * the address itself when needed, and then reads Reply and LastError. The socket tests cover both
 * kinds of ICMP socket, one of them by running this same program again in a private network
 * namespace.
 */
#include "Icmp.h"
#include "Ping.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include "TestSupport.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// Echoes in this file go to 127.9.2.x only.

namespace {

// Records the callbacks of one TICMP in order.
struct IcmpRecorder {
    // The three handlers hold this object's address, so the recorder must stay where it was made,
    // and no echo may run on that TICMP after the recorder is gone.
    QStringList events;
    explicit IcmpRecorder(TICMP &icmp)
    {
        icmp.OnDisplay = [this](TICMP *, const QString &msg) { events << "display: " + msg; };
        icmp.OnEchoRequest = [this](TICMP *) { events << "request"; };
        icmp.OnEchoReply = [this](TICMP *, int status) { events << QString("reply %1").arg(status); };
    }
};

// Lowers the open-file limit so that no further descriptor can be opened, for the life of the object.
class NoMoreDescriptors {
public:
    // The limit is one above the highest number a new descriptor may get, and the kernel hands out
    // the lowest free one. With 0 to 6 open, the copy of descriptor 0 gets 7; the limit becomes 7,
    // so the next open would need 7 and fails. Descriptors that are already open stay usable.
    NoMoreDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        const int lowestFree = fcntl(0, F_DUPFD_CLOEXEC, 0);
        close(lowestFree);
        rlimit tight = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        tight.rlim_cur = rlim_t(lowestFree);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

int socketType(int fd)
{
    // Stays 0 if the query fails, which equals neither SOCK_DGRAM nor SOCK_RAW, so a bad handle
    // fails the comparison.
    int type = 0;
    socklen_t length = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length);
    return type;
}

bool datagramSocketsAllowed()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Checks one echo and one refused address on whatever socket kind the TICMP took.
void expectWorkingEcho(TICMP &icmp, const char *address, std::uint32_t ip)
{
    IcmpRecorder rec(icmp);
    icmp.SetAddress(address);
    icmp.SetSize(128);
    EXPECT_EQ(icmp.SendEcho(), 1);
    EXPECT_EQ(icmp.LastError(), 0);
    EXPECT_EQ(icmp.Reply().Address, htonl(ip));
    EXPECT_EQ(icmp.Reply().DataSize, 128);
    EXPECT_GT(icmp.Reply().Ttl, 0);
    icmp.SetAddress("10.0.0.300");
    EXPECT_EQ(icmp.SendEcho(), 0);
    // The single request belongs to the first echo: the refused address ends the second one before
    // a request event is raised.
    EXPECT_EQ(rec.events, (QStringList{"request", "reply 1", "display: Unable to resolve 10.0.0.300",
                                       "display: Invalid host address"}));
}

} // namespace

TEST(IcmpSocketKinds, DatagramSocketWhenAllowedElseRaw)
{
    TICMP icmp;
    EXPECT_EQ(socketType(icmp.Handle()), datagramSocketsAllowed() ? SOCK_DGRAM : SOCK_RAW);
    expectWorkingEcho(icmp, "127.9.2.9", 0x7F090209);
}

// Datagram sockets are allowed per network namespace: a private one lets this machine's root run
// the datagram path as well, without touching the machine's own settings.
TEST(IcmpSocketKinds, DatagramSocketInAPrivateNetwork)
{
    // The variable marks the child started below. Without it the child would start a further child
    // instead of testing.
    if (qEnvironmentVariableIsSet("VX_ICMP_PRIVATE_NET")) {
        QFile range("/proc/sys/net/ipv4/ping_group_range");
        ASSERT_TRUE(range.open(QIODevice::WriteOnly));
        // This range lets every group open datagram ICMP sockets. It must reach the kernel before
        // TICMP opens its socket, so the file is closed, and thereby flushed, first.
        range.write("0 2147483647\n");
        range.close();
        // A new network namespace starts with its loopback interface down, and no echo to 127.x
        // would be answered. An ordinary socket serves as the handle for the interface calls.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &request), 0);
        close(fd);

        TICMP icmp;
        ASSERT_EQ(socketType(icmp.Handle()), SOCK_DGRAM);
        expectWorkingEcho(icmp, "127.9.2.10", 0x7F09020A);
        return;
    }
    const QString unshare = QStandardPaths::findExecutable("unshare");
    // The trial run of "true" shows whether a namespace can really be made, since root in a
    // container may still be refused one.
    if (geteuid() != 0 || unshare.isEmpty() || QProcess::execute(unshare, {"--net", "true"}) != 0)
        GTEST_SKIP() << "no private network namespace here";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VX_ICMP_PRIVATE_NET", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTest(child);
    // The filter has to name this very test. After a rename it would match nothing, and a run
    // without tests normally exits with 0, so the parent would pass without having checked
    // anything.
    child.start(unshare, {"--net", QCoreApplication::applicationFilePath(),
                          "--gtest_filter=IcmpSocketKinds.DatagramSocketInAPrivateNetwork"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(Icmp, DottedAddressesAreParsedStrictly)
{
    const struct {
        const char *text;
        bool ok;
        std::uint32_t address;
    } cases[] = {
        {"127.9.2.1", true, 0x7F090201},     {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"010.001.002.003", true, 0x0A010203},
        {"10.0.0.300", false, 0},            {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},                 {"1.2.3.4.5", false, 0},
        {"127.1", false, 0},                 {"1..2.3", false, 0},
        {"1.2.3.", false, 0},                {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},              {"1.2.3.-4", false, 0},
        {"1.2.3.0x4", false, 0},             {"1.2.3.1000", false, 0},
        {"", false, 0},                      {"localhost", false, 0},
    };
    for (const auto &c : cases) {
        // No accepted row expects 12345, so a parser that returns true without storing an address
        // is caught.
        std::uint32_t address = 12345;
        EXPECT_EQ(ParseDottedAddress(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
        }
    }
}

TEST(Icmp, NewComponentHasItsDefaults)
{
    TICMP icmp;
    EXPECT_GE(icmp.Handle(), 0);
    EXPECT_EQ(icmp.Size(), 56);
    EXPECT_EQ(icmp.Timeout(), 4000);
    EXPECT_EQ(icmp.TTL(), 64);
    EXPECT_EQ(icmp.Flags(), 0);
    EXPECT_EQ(icmp.IP(), INADDR_INVALID);
    EXPECT_FALSE(icmp.Resolved());
}

TEST(Icmp, SynchronousEchoOfEverySizeIsAnswered)
{
    TICMP icmp;
    IcmpRecorder rec(icmp);
    icmp.SetAddress("127.9.2.1");
    for (int size : {0, 1, 56, 128, 1472, 9000, 65500}) {
        SCOPED_TRACE(size);
        rec.events.clear();
        icmp.SetSize(size);
        EXPECT_EQ(icmp.SendEcho(), 1);
        EXPECT_EQ(rec.events, (QStringList{"request", "reply 1"}));
        EXPECT_EQ(icmp.LastError(), 0);
        EXPECT_EQ(icmp.Reply().Status, 0u);
        EXPECT_EQ(icmp.Reply().Address, htonl(0x7F090201));
        EXPECT_EQ(icmp.Reply().DataSize, size);
        EXPECT_GT(icmp.Reply().Ttl, 0);
    }
    EXPECT_TRUE(icmp.Resolved());
    EXPECT_EQ(icmp.HostName(), "127.9.2.1");
    EXPECT_EQ(icmp.HostIP(), "127.9.2.1");
    EXPECT_EQ(icmp.IP(), 0x7F090201u);
}

TEST(Icmp, BadAddressGivesBothTextsAndNoEcho)
{
    for (const char *address : {"10.0.0.300", "256.1.1.1", "1.2.3", "1.2.3.4.5", "127.1", "", "255.255.255.255"}) {
        SCOPED_TRACE(address);
        TICMP icmp;
        IcmpRecorder rec(icmp);
        icmp.SetAddress(address);
        EXPECT_EQ(icmp.SendEcho(), 0);
        EXPECT_EQ(icmp.LastError(), IP_BAD_DESTINATION);
        QStringList expected;
        if (QString(address) != "255.255.255.255") // a valid dotted text that no host can have
            expected << QString("display: Unable to resolve ") + address;
        expected << "display: Invalid host address";
        EXPECT_EQ(rec.events, expected);
    }
}

TEST(Icmp, ChangingTheAddressAsksForANewResolution)
{
    TICMP icmp;
    icmp.SetAddress("127.9.2.2");
    ASSERT_TRUE(icmp.ResolveAddress());
    // Setting the same text again keeps the resolution; a different text drops it, and SendEcho
    // then resolves by itself.
    icmp.SetAddress("127.9.2.2");
    EXPECT_TRUE(icmp.Resolved());
    icmp.SetAddress("127.9.2.3");
    EXPECT_FALSE(icmp.Resolved());
    EXPECT_EQ(icmp.SendEcho(), 1);
    EXPECT_EQ(icmp.Reply().Address, htonl(0x7F090203));

    // A resolution that fails leaves no address behind from the one before.
    icmp.SetAddress("10.0.0.300");
    EXPECT_FALSE(icmp.ResolveAddress());
    EXPECT_EQ(icmp.IP(), INADDR_INVALID);
    EXPECT_EQ(icmp.LastError(), WSAHOST_NOT_FOUND);
}

// Several refused values would look valid if cut to a narrower type: 70000 becomes 4464 in 16
// bits, and 320 becomes 64 in 8 bits. The setter must throw instead, name the value and keep the
// old one.
TEST(Icmp, OutOfRangeSettingsAreRefusedNotWrapped)
{
    TICMP icmp;
    const struct {
        const char *name;
        std::function<void(int)> set;
        std::function<int()> get;
        std::vector<int> refused;
        std::vector<int> accepted;
    } cases[] = {
        {"Size", [&](int v) { icmp.SetSize(v); }, [&] { return icmp.Size(); }, {-1, 65501, 70000, INT_MAX}, {0, 65500}},
        {"Timeout", [&](int v) { icmp.SetTimeout(v); }, [&] { return icmp.Timeout(); }, {-1, INT_MIN}, {0, INT_MAX}},
        {"TTL", [&](int v) { icmp.SetTTL(v); }, [&] { return icmp.TTL(); }, {0, 256, -1, 320}, {1, 255}},
        {"Flags", [&](int v) { icmp.SetFlags(v); }, [&] { return icmp.Flags(); }, {-1, 256}, {0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int v : c.accepted) {
            c.set(v);
            EXPECT_EQ(c.get(), v);
        }
        const int before = c.get();
        for (int v : c.refused) {
            try {
                c.set(v);
                ADD_FAILURE() << v << " was taken";
            } catch (const TICMPException &e) {
                EXPECT_TRUE(e.Message().contains(QString::number(v))) << e.what();
            }
            EXPECT_EQ(c.get(), before);
        }
    }
}

TEST(Icmp, WithoutAPingHandleConstructionFails)
{
    { TPing warmUp; } // the sanitizer's first type check of a class needs descriptors of its own
    for (int component = 0; component < 2; ++component) {
        QString message;
        {
            // The inner block ends before the check, so the limit is lifted again by the time a
            // failure is printed. If nothing is thrown, message stays empty and the check fails.
            NoMoreDescriptors limit;
            try {
                if (component == 0)
                    TICMP icmp;
                else
                    TPing ping;
            } catch (const TICMPException &e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, "Unable to get ping handle") << (component == 0 ? "TICMP" : "TPing");
    }
}
