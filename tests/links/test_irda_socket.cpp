/*
 * Checks the IrDA side in two layers. The first tests feed hand-built bytes to the stateless
 * IrdaRules functions: device lists, IAS answers and the parameters inside them. The rest run a
 * real TWIrCOMMSocket against simulated devices in a temporary folder, which an environment
 * variable names as the IrDA root. There a test starts devices, sets DeviceId and the handlers,
 * calls Connect and waits for the outcome to arrive through a handler. Failures go through OnError
 * into one shared list, so a test that compares the whole list depends on everything that failed
 * before it.
 */
#include "Clock.h"
#include "IrdaDeviceSim.h"
#include "TestSupport.h"
#include "WIrCOMMSocket.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using IrdaRules::IasAnswer;

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Ids run up from 0x1000 and names from Dev0, so a test can work out the last entry from the count
// alone: with ten entries it is id 0x1009, Dev9.
std::vector<TIrdaDeviceEntry> entries(int n)
{
    std::vector<TIrdaDeviceEntry> v;
    for (int i = 0; i < n; ++i)
        v.push_back(TIrdaDeviceEntry::make(quint32(0x1000 + i), "Dev" + QByteArray::number(i), 0x81, 0x04, 0));
    return v;
}
} // namespace

TEST(IrdaRules, DeviceListCountsUpToTen)
{
    // present is how many entries are really built, count is the number written in the header;
    // they differ so that the header can claim more than a full list.
    struct Case {
        int present;
        quint32 count;
        IrdaRules::ListResult result;
        size_t listed;
    };
    const Case cases[] = {
        {0, 0, IrdaRules::ListResult::Ok, 0},
        {2, 2, IrdaRules::ListResult::Ok, 2},
        {10, 10, IrdaRules::ListResult::Ok, 10}, // ten in range is a full list, not an error
        {10, 11, IrdaRules::ListResult::TooMany, 0},
        {10, 0xFFFFFFFF, IrdaRules::ListResult::TooMany, 0},
    };
    for (const Case &c : cases) {
        std::vector<TIrdaDeviceEntry> out;
        // The buffer has one fixed size whatever the count: 4 bytes of count and room for ten
        // entries of 29 bytes, 4 + 290 = 294. A count of 0xFFFFFFFF must be refused before it is
        // multiplied by the entry size, where a 32-bit product would wrap.
        const QByteArray buffer = IrdaRules::buildDeviceList(entries(c.present), c.count);
        ASSERT_EQ(buffer.size(), 294);
        EXPECT_EQ(IrdaRules::parseDeviceList(buffer, out), c.result) << c.count;
        ASSERT_EQ(out.size(), c.listed);
        if (c.listed > 0) {
            EXPECT_EQ(out.back().id(), quint32(0x1000 + c.listed - 1));
            EXPECT_EQ(out.back().name(), QStringLiteral("Dev%1").arg(c.listed - 1));
            EXPECT_EQ(out.back().Hints1, 0x81);
        }
    }
    std::vector<TIrdaDeviceEntry> out;
    // a count that claims more entries than the bytes hold is refused, not read past the end
    EXPECT_EQ(IrdaRules::parseDeviceList(hex("05000000") + QByteArray(29, 'x'), out),
              IrdaRules::ListResult::Malformed);
    // Two bytes cannot even hold the 4-byte count, so this must fail before any count is read.
    EXPECT_EQ(IrdaRules::parseDeviceList(hex("0100"), out), IrdaRules::ListResult::Malformed);
}

TEST(IrdaRules, EntryIs29BytesWithNameCutAt22)
{
    // The layout is 4 bytes of id, 22 of name, two hint bytes and one more byte, 29 in all. The id
    // goes out low byte first, so 0x04030201 becomes 01 02 03 04, and a name of 22 characters or
    // more fills its field with no room for a terminator.
    const auto e = TIrdaDeviceEntry::make(0x04030201, "A-very-long-device-name-beyond-22", 1, 2, 3);
    const QByteArray b = e.toBytes();
    ASSERT_EQ(b.size(), 29);
    EXPECT_EQ(b.left(4), hex("01020304"));
    EXPECT_EQ(e.name(), "A-very-long-device-nam");
    EXPECT_EQ(b.right(3), hex("010203"));
    EXPECT_EQ(TIrdaDeviceEntry::fromBytes(b.constData()).id(), 0x04030201u);
}

TEST(IrdaRules, IasAnswersAndServiceChoice)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool parses;
        bool lpt;
        bool tinyTp;
        bool nineWire;
    };
    // The first byte is the answer type. Type 01 carries a 4-byte integer, low byte first; type 02
    // a 2-byte length, low byte first, and then parameters; type 03 a character set byte, a 1-byte
    // length and the text. The literals are split at those borders: 02 0600 announces six bytes,
    // then 00 01 04 is parameter 0 with one value byte, 04. Both missing and surplus bytes make an
    // answer unreadable, while 00 alone is a valid answer that offers nothing.
    const Case cases[] = {
        {"missing", hex("00"), true, false, false, false},
        {"integer 2", hex("0102000000"), true, true, true, false},
        {"integer 3", hex("0103000000"), true, false, true, false},
        {"integer cut short", hex("010200"), false, false, false, false},
        {"integer with tail", hex("010200000000"), false, false, false, false},
        {"9-wire service type", hex("020600" "000104" "010102"), true, false, false, true},
        {"3-wire raw only", hex("020600" "000101" "010102"), true, false, false, true},
        {"service type without low bits", hex("020600" "000108" "010102"), true, false, false, false},
        {"no service type", hex("020300" "010102"), true, false, false, false},
        {"two bytes are too short", hex("020200" "0001"), true, false, false, false},
        {"octets cut short", hex("020900" "000104"), false, false, false, false},
        {"user string", hex("03000341424300"), false, false, false, false},
        {"user string ok", hex("030003414243"), true, false, false, false},
        {"unknown type", hex("09"), false, false, false, false},
        {"empty", QByteArray(), false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = IrdaRules::parseIasAnswer(c.bytes);
        ASSERT_EQ(bool(a), c.parses);
        // An answer that did not parse has no value to look at, so the checks below would
        // dereference an empty result.
        if (!a)
            continue;
        EXPECT_EQ(IrdaRules::answerIsLpt(*a), c.lpt);
        EXPECT_EQ(IrdaRules::answerIsTinyTP(*a), c.tinyTp);
        EXPECT_EQ(IrdaRules::answerOffers9Wire(*a), c.nineWire);
    }
}

TEST(IrdaRules, ParameterWalkStaysInside)
{
    struct Case {
        QByteArray params;
        bool nineWire;
    };
    // Each parameter is an identifier, a length and that many value bytes. In the third row the
    // length 5 exceeds the three bytes left, so the valid service type behind it must not be
    // found. In the fourth row an empty service type does not end the search, and the next one
    // counts.
    const Case cases[] = {
        {hex("000104"), true},
        {hex("010102" "000102"), true},       // service type after another parameter
        {hex("0105" "000104"), false},        // first length points past the end: the walk stops
        {hex("0000" "000104"), true},         // an empty parameter is stepped over
        {hex("0000"), false},                 // service type without a value
        {hex("00"), false},                   // identifier with no length byte
        {hex("00ff04"), false},               // length 255 past the end
        {QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IrdaRules::parametersOffer9Wire(c.params), c.nineWire) << c.params.toHex().constData();
}

// The socket against simulated devices in the IrDA folder.
class IrdaFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The socket member already exists when this is set, so the code under test has to look
        // the root up at each use and not once in its constructor.
        env = std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", QFile::encodeName(dir.path()));
        socket.OnError = [this](QObject *) { errors << socket.LastErrorStep(); };
    }
    // The reference stays good while more devices are added, because the vector holds pointers and
    // only those move when it grows. Devices keep running until the test ends.
    IrdaDeviceSim &device(const QString &name, quint32 id)
    {
        devices.push_back(std::make_unique<IrdaDeviceSim>(dir.path(), name, id));
        // EXPECT and not ASSERT, since a fatal gtest assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(devices.back()->start());
        return *devices.back();
    }

    // Members are destroyed in reverse order, so the socket goes before the devices, and the
    // folder outlives both.
    ScopedClockScale fast{0.05};
    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> env;
    std::vector<std::unique_ptr<IrdaDeviceSim>> devices;
    TWIrCOMMSocket socket;
    QStringList errors;
};

TEST_F(IrdaFolder, NoIrdaStackFailsSocketCreation)
{
    // Hides the fixture's root for this test with a path that does not exist, which stands for a
    // machine without IrDA support.
    ScopedEnv none("VANTRELIX_IRDA_ROOT", QFile::encodeName(dir.path() + "/absent"));
    EXPECT_EQ(socket.GetConnectedDevices(), nullptr);
    EXPECT_EQ(socket.LastError(), IrDA::WSAEAFNOSUPPORT);
    EXPECT_EQ(errors, QStringList{"Connect (socket)"});
}

TEST_F(IrdaFolder, ListingKeepsDevicesWithAService)
{
    device("Printer", 0x11).offerIrLpt();
    device("Nothing", 0x22);
    device("Instrument", 0x33).offerIrComm(0x04);
    device("RawOnly", 0x44).offerIrComm(0x08);

    // Two of the four devices drop out: Nothing has no service at all, and RawOnly has service
    // type 0x08, which sets none of the low bits that are accepted.
    auto list = socket.GetConnectedDevices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(socket.DeviceCount, 2);
    TIrdaDeviceEntry e;
    ASSERT_TRUE(list->GetDevice(0, e));
    EXPECT_EQ(e.name(), "Instrument"); // the folder lists by name
    EXPECT_EQ(e.id(), 0x33u);
    ASSERT_TRUE(list->GetDevice(1, e));
    EXPECT_EQ(e.name(), "Printer");
    EXPECT_FALSE(list->GetDevice(2, e));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(',').toStdString();
    EXPECT_EQ(socket.State(), TSocketState::wsClosed); // the listing's own socket is closed again

    // With this flag the service filter is off, so all four devices are listed.
    socket.UseAnyDevice = true;
    list = socket.GetConnectedDevices();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 4);
}

TEST_F(IrdaFolder, TenDevicesAreListedElevenAreAnError)
{
    socket.UseAnyDevice = true;
    for (int i = 0; i < 10; ++i)
        device(QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0')), quint32(100 + i));
    auto list = socket.GetConnectedDevices();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 10);
    EXPECT_TRUE(errors.isEmpty());

    // The eleventh device makes the whole listing fail; the caller does not get the first ten.
    device("D10", 110);
    EXPECT_EQ(socket.GetConnectedDevices(), nullptr);
    EXPECT_EQ(errors, QStringList{"Device enumeration failed (2)"});
}

// A device in range that answers slowly (a loaded machine) is still listed and queried: how long a
// device may take to answer is a limit, which the tests' faster clock leaves alone.
TEST_F(IrdaFolder, ASlowDeviceIsListedAndAnswersItsQueries)
{
    socket.UseAnyDevice = true;
    auto &slow = device("Slow", 9);
    slow.offerIrLpt();
    // A limit scaled by 0.05 would come out at 100 ms and lose this device, so the test fails if
    // the answer limit is ever run through the test clock.
    slow.setAnswerDelayMs(400); // past the test clock's share of the limit (100 ms here), within the limit
    auto list = socket.GetConnectedDevices();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_TRUE(socket.SupportsLPT(9));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(',').toStdString();
}

TEST_F(IrdaFolder, QueryFailuresAreSocketErrors)
{
    // Three ways a query can fail: no answer in time, an answer that claims 255 bytes and holds
    // none, and an unknown id. Each returns false and adds one entry named after the query, so a
    // failure differs from a plain "not supported" only by the error.
    auto &silent = device("Silent", 7);
    silent.setSilent(true);
    auto &garbled = device("Garbled", 8);
    garbled.setIas("IrLPT", "IrDA:IrLMP:LsapSel", hex("02ff00")); // length past the end
    EXPECT_FALSE(socket.SupportsLPT(7));
    EXPECT_EQ(socket.LastError(), IrDA::WSAETIMEDOUT);
    EXPECT_FALSE(socket.SupportsLPT(8));
    EXPECT_FALSE(socket.SupportsTinyTP(99)); // no such device
    EXPECT_EQ(errors, (QStringList{"SupportsLPT", "SupportsLPT", "SupportsTinyTP"}));
}

TEST_F(IrdaFolder, ConnectChoosesIrLptFirstThenIrComm)
{
    struct Case {
        const char *name;
        bool lpt;
        int serviceType; // -1: no IrCOMM
        bool silent;
        QString service; // empty: no connect
        bool nineWire;
    };
    // The first device offers both services and must get IrLPT, which leaves Is9WireCooked false.
    // Types 0x04 and 0x02 both lead to IrCOMM, while 0x08 is refused.
    const Case cases[] = {
        {"both", true, 0x04, false, "IrLPT", false},
        {"IrCOMM 9-wire", false, 0x04, false, "IrDA:IrCOMM", true},
        {"IrCOMM 3-wire", false, 0x02, false, "IrDA:IrCOMM", true},
        {"raw IrCOMM only", false, 0x08, false, QString(), false},
        {"nothing", false, -1, false, QString(), false},
        {"no answer", false, 0x04, true, QString(), false},
    };
    quint32 id = 0x500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Devices of earlier rounds are still in the folder, so each case needs an id of its own.
        ++id;
        auto &dev = device(QString::fromLatin1(c.name).replace(' ', '_'), id);
        if (c.lpt)
            dev.offerIrLpt();
        if (c.serviceType >= 0)
            dev.offerIrComm(quint8(c.serviceType));
        dev.setSilent(c.silent);
        errors.clear();
        bool connected = false;
        socket.OnSessionConnected = [&](QObject *, quint16 err) { connected = err == 0; };
        socket.DeviceId = id;
        // True means only that a service was found and the connection has begun; the result comes
        // later through OnSessionConnected. That is why the state is wsConnecting first.
        const bool started = socket.Connect();
        EXPECT_EQ(started, !c.service.isEmpty());
        if (c.service.isEmpty()) {
            // Looks for the entry anywhere in the list, as failed queries may have added theirs
            // before it.
            EXPECT_TRUE(errors.contains("Connect, No Supported Protocol!")) << errors.join(',').toStdString();
            EXPECT_EQ(socket.State(), TSocketState::wsClosed);
            continue;
        }
        EXPECT_EQ(socket.State(), TSocketState::wsConnecting);
        ASSERT_TRUE(waitUntil([&] { return connected; }));
        EXPECT_EQ(socket.State(), TSocketState::wsConnected);
        EXPECT_EQ(dev.sessionService(), c.service);
        EXPECT_EQ(socket.Is9WireCooked, c.nineWire);
        socket.Close();
        // Waits until the device has seen the close, so that no session is left over when the next
        // round reuses the socket.
        ASSERT_TRUE(waitUntil([&] { return !dev.sessionOpen(); }));
    }
}

TEST_F(IrdaFolder, SessionCarriesPacketsBothWaysAndReportsClose)
{
    auto &dev = device("Instrument", 0x77);
    dev.offerIrComm(0x04);
    dev.setPacketHandler([](const QByteArray &p) { return std::vector<QByteArray>{"re:" + p}; });
    std::vector<QByteArray> received;
    int closed = 0;
    bool connected = false;
    socket.OnSessionConnected = [&](QObject *, quint16 err) { connected = err == 0; };
    socket.OnDataAvailable = [&](QObject *, quint16) {
        // One notification may stand for several packets, so the handler reads until none is left.
        while (auto p = socket.ReceivePacket())
            received.push_back(*p);
    };
    socket.OnSessionClosed = [&](QObject *, quint16) { ++closed; };
    EXPECT_FALSE(socket.SendPacket("early")); // not connected yet
    EXPECT_EQ(socket.LastError(), IrDA::WSAENOTCONN);
    socket.DeviceId = 0x77;
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(waitUntil([&] { return connected; }));
    // A second Connect is refused without harm to the running session, which the sends below still
    // use.
    EXPECT_FALSE(socket.Connect()); // in use
    EXPECT_TRUE(errors.contains("Connect: Socket already in use"));
    EXPECT_TRUE(socket.SendPacket("one"));
    EXPECT_TRUE(socket.SendPacket(QByteArray(3000, 'x')));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], "re:one");
    EXPECT_EQ(received[1], "re:" + QByteArray(3000, 'x'));
    // two packets in one write from the device, and one split over two writes
    const QByteArray two = IrDA::Wire::packet("A") + IrDA::Wire::packet("B");
    dev.sendRaw(two);
    const QByteArray split = IrDA::Wire::packet("CDEF");
    dev.sendRaw(split.left(3));
    // Four packets, not five: the first three bytes of the split packet must be kept until the
    // rest arrives, and then come out as one CDEF.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 4; }));
    dev.sendRaw(split.mid(3));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 5; }));
    EXPECT_EQ(received[2], "A");
    EXPECT_EQ(received[3], "B");
    EXPECT_EQ(received[4], "CDEF");
    dev.dropSession();
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(socket.State(), TSocketState::wsClosed);
    EXPECT_TRUE(dev.errors().isEmpty());
}

TEST_F(IrdaFolder, RefusedSessionReportsAConnectError)
{
    auto &dev = device("Busy", 0x88);
    dev.offerIrLpt();
    dev.setRefuseSessions(true);
    // Starts below zero because the reported error is unsigned 16 bit: any report, even 0 for
    // success, ends the wait.
    int error = -1;
    int closed = 0;
    socket.OnSessionConnected = [&](QObject *, quint16 err) { error = err; };
    socket.OnSessionClosed = [&](QObject *, quint16) { ++closed; };
    socket.DeviceId = 0x88;
    // Connect still succeeds, as the device answers the service query and refuses only the
    // session. The refusal is reported through OnSessionConnected, and since no session was ever
    // open, OnSessionClosed must stay quiet.
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(waitUntil([&] { return error >= 0; }));
    EXPECT_EQ(error, IrDA::WSAECONNREFUSED);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(socket.State(), TSocketState::wsClosed);
}

// The listing leaves its trail of trace texts in order.
class TracingSocket : public TWIrCOMMSocket {
public:
    QStringList traces;

protected:
    void Trace(const QString &text) override { traces << text; }
};

TEST_F(IrdaFolder, ListingTracesEachStep)
{
    device("Instrument", 0x33).offerIrComm(0x04);
    TracingSocket tracing;
    tracing.UseAnyDevice = true;
    ASSERT_TRUE(tracing.GetConnectedDevices());
    // The two runs differ in one step: D1 when any device is accepted, D2 when devices are
    // filtered by service.
    EXPECT_EQ(tracing.traces, (QStringList{"GetConnectedDevices", "top of try", "A", "B", "C", "D1", "E", "F"}));
    tracing.traces.clear();
    tracing.UseAnyDevice = false;
    ASSERT_TRUE(tracing.GetConnectedDevices());
    EXPECT_EQ(tracing.traces, (QStringList{"GetConnectedDevices", "top of try", "A", "B", "C", "D2", "E", "F"}));
}
