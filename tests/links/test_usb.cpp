/*
 * Runs the USB host classes against simulated devices that live as folders below a temporary root,
 * so no hardware is needed. The tests without a fixture check the class identifiers and the
 * descriptor walk on plain buffers. The fixture tests plug in a simulated device, build a host
 * device on its path, connect it and prepare data or faults while it is still halted. Clearing
 * Halted lets the worker poll the pipes, and the tests then wait for its announcements, errors or
 * removal. Outcomes are read from recorded callbacks, captured debug lines and scripted dialogs
 * that the fixture holds.
 */
#include "Clock.h"
#include "Dialogs.h"
#include "SystemDebug.h"
#include "TestSupport.h"
#include "USB.h"
#include "UsbDeviceFixture.h"
#include "UsbDeviceFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace {

// Every line written to the system debug output, from any thread.
class DebugLines {
public:
    // The sink captures this object, so the object must outlive its registration; the destructor
    // keeps that rule by installing an empty sink before the members go.
    DebugLines()
    {
        SystemDebug::setSink([this](const QString &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << line;
        });
    }
    ~DebugLines() { SystemDebug::setSink({}); }
    // Returns a copy made under the lock, so a caller can walk the lines while other threads go on
    // writing.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Counts the lines that contain the part, not its occurrences: a line holding it twice counts
    // once. The lock is left to lines(), because a std::mutex must not be locked twice by the same
    // thread.
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    // Mutable so that the const readers can lock it as well.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

struct Announcement {
    int pipe;
    // The bytes waiting in the pipe's input buffer at that moment, not the bytes that have just
    // arrived: 10 bytes left unread followed by 5 more are announced as 15.
    int count;
    bool operator==(const Announcement &o) const { return pipe == o.pipe && count == o.count; }
};

const QString DockGuid = DeviceTypeGUID(tpVantrelix);

class UsbLayer : public ::testing::Test {
protected:
    // The environment variable takes its value from m_root, so m_root has to stay declared before
    // m_env. The clock scale of 0.01 turns Clock::pump(5000) into 50 ms of real time.
    UsbLayer() : m_env("VANTRELIX_USB_ROOT", m_root.path().toLocal8Bit()), m_fast(0.01) {}

    // Without further arguments this is a dock with four endpoints. The caller owns the device and
    // has to keep it for as long as the host device is meant to find it.
    std::unique_ptr<SimUsbDevice> plug(const QString &name, const QByteArray &descriptors = SimUsbDevice::descriptorSet(SimUsbDevice::dockEndpoints()),
                                       const QString &guid = DockGuid)
    {
        auto dev = std::make_unique<SimUsbDevice>(guid, name, descriptors);
        EXPECT_TRUE(dev->plugIn());
        return dev;
    }

    // A host device named after the fixture, connected and halted; records what it is told.
    std::unique_ptr<TUSBDevice> host(const SimUsbDevice &sim, bool connect = true)
    {
        auto dev = std::make_unique<TUSBDevice>();
        dev->setDeviceType(tpVantrelix);
        // Naming the device is what reads its descriptors and creates its pipes, so they can be
        // examined with connect set to false, before anything is opened.
        dev->setDeviceName(sim.devicePath());
        dev->OnPipeData = [this](QObject *, int pipe, int count) { m_announced.push_back({pipe, count}); };
        dev->OnDeviceRemoved = [this](QObject *) { ++m_removed; };
        dev->OnPipeError = [this](QObject *, int, int) { ++m_pipeErrors; };
        if (connect) {
            EXPECT_TRUE(dev->Connect());
            // Connect returns once the host side is open, while the simulated side notices each
            // pipe a little later. Waiting here lets a test send on a pipe or break it at once.
            for (int i = 0; i < sim.pipeCount(); ++i)
                EXPECT_TRUE(waitUntil([&] { return sim.hostConnected(i); }));
        }
        return dev;
    }

    // Counts a pipe's own error event while keeping the device's handler behind it.
    void countPipeErrors(TUSBDevice &dev, int pipe)
    {
        // The wrapper goes on the pipe itself, below the device, and so also sees errors that the
        // device handles without raising OnPipeError. Tests install it while the device is halted,
        // before the worker can report anything.
        TUSBPipe *p = dev.Pipes(pipe);
        ASSERT_NE(p, nullptr);
        auto inner = p->OnError;
        p->OnError = [this, inner, p](QObject *s, int n, int e) {
            // Only the first error records the fill level. A later error could find the buffer
            // already emptied by the test.
            if (m_ownPipeErrors++ == 0)
                m_bufferedAtFirstError = p->InputBufferCount();
            inner(s, n, e);
        };
    }

    // Test bodies hold their devices as locals, which are destroyed before these members, so the
    // callbacks that capture the fixture do not outlive it.
    QTemporaryDir m_root;
    ScopedEnv m_env;
    ScopedClockScale m_fast;
    ScriptedDialogs m_dialogs;
    DebugLines m_debug;
    std::vector<Announcement> m_announced;
    // Atomic because the pipe's error handler runs on the thread that does the reading while the
    // test thread polls the value.
    std::atomic<int> m_ownPipeErrors{0};
    // The start value of -1 tells "no error yet" apart from an error that found the buffer empty.
    std::atomic<int> m_bufferedAtFirstError{-1};
    int m_removed = 0;
    int m_pipeErrors = 0;
};

// Moves the folder of the device interfaces away for the life of the object.
struct RootGone {
    // The path is declared before ok and is therefore set first. If the rename fails, ok stays
    // false and the destructor moves nothing; tests assert ok before relying on the missing
    // folder.
    explicit RootGone(const QString &root) : path(root), ok(QDir().rename(root, root + QStringLiteral(".gone"))) {}
    // Tests declare this object after their devices, so the folder is back before the devices and
    // the temporary directory are destroyed.
    ~RootGone()
    {
        if (ok)
            QDir().rename(path + QStringLiteral(".gone"), path);
    }
    QString path;
    bool ok;
};

// Repeats 26 letters from the start character: bytes(28) is a to z followed by "ab". A different
// start, such as 'A', makes two blocks distinguishable in the received stream.
QByteArray bytes(int n, char start = 'a')
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char(start + i % 26);
    return b;
}

} // namespace

TEST(UsbTypes, DeviceTypesSelectTheirClassGuidAndTheIoctlIsTheDescriptorRequest)
{
    // The last two rows pass bare numbers, one of them negative, and expect the same class as
    // tpFennor rather than an empty or failing result.
    const struct {
        int type;
        const char *guid;
    } cases[] = {
        {tpVantrelix, "{6EE29A82-690F-11D8-A041-0030BD035F12}"},
        {tpKMVantrelix, "{0F690300-54BE-11D9-A041-0030BD035F12}"},
        {tpQuindle, "{17C13E00-54BE-11D8-A041-0030BD035F12}"},
        {tpVelmarquisVX6, "{D9A037FA-4214-4A73-8055-CD99EDDED50D}"},
        {tpFennor, "{2C831E0D-E8E9-476A-99F5-6954E3475E6B}"},
        {7, "{2C831E0D-E8E9-476A-99F5-6954E3475E6B}"},
        {-1, "{2C831E0D-E8E9-476A-99F5-6954E3475E6B}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceTypeGUID(c.type), QString::fromLatin1(c.guid)) << c.type;
    EXPECT_EQ(GetConfigDescriptorIoctl(), 0x220000u);
    // Only the 12 characters of the prefix are compared, because the text after it depends on the
    // system.
    EXPECT_EQ(GetErrorText(19).left(12), "Error(19) - ");
}

TEST(UsbDescriptors, WalkFindsTheFirstInterfaceAndItsEndpointsAndStaysInsideTheBuffer)
{
    // Bytes that are not listed stay zero, so a walk that runs past the list meets a descriptor of
    // length zero and ends there.
    auto set = [](std::initializer_list<int> bytes) {
        std::array<uint8_t, 256> b{};
        int i = 0;
        for (int v : bytes)
            b[size_t(i++)] = uint8_t(v);
        return b;
    };
    struct Case {
        const char *name;
        std::array<uint8_t, 256> buffer;
        int iface;
        // The number the interface claims, which may differ from the number of positions found:
        // the "zero length" case claims 3 and yields one.
        int numEndpoints;
        std::vector<int> endpoints;
    };
    std::vector<Case> cases;
    {
        // The configuration takes bytes 0 to 8 and the interface 9 to 17, so the 7-byte endpoints
        // start at 18, 25, 32 and 39. The copy below needs at least 256 bytes from descriptorSet.
        const QByteArray dock = SimUsbDevice::descriptorSet(SimUsbDevice::dockEndpoints());
        std::array<uint8_t, 256> b{};
        std::memcpy(b.data(), dock.constData(), 256);
        cases.push_back({"dock", b, 9, 4, {18, 25, 32, 39}});
    }
    {
        // The walk itself sets no limit at eight and finds the last endpoint at 18 + 7 * 7 = 67.
        // Refusing that many is left to the device class.
        std::vector<SimUsbDevice::Endpoint> eight(8, {0x81, 64});
        const QByteArray d = SimUsbDevice::descriptorSet(eight);
        std::array<uint8_t, 256> b{};
        std::memcpy(b.data(), d.constData(), 256);
        cases.push_back({"eight endpoints", b, 9, 8, {18, 25, 32, 39, 46, 53, 60, 67}});
    }
    // wTotalLength ends the walk before the second endpoint.
    cases.push_back({"total length", set({9, 2, 25, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x01, 2, 64, 0, 0}), 9, 2, {18}});
    // A zero-length endpoint descriptor ends the walk.
    cases.push_back({"zero length", set({9, 2, 0, 1, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 3, 0xFF, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0, 0}), 9, 3, {18}});
    // No interface: the configuration's own length is zero, or points past the total length.
    cases.push_back({"empty", set({}), -1, 0, {}});
    // The total length is 9 and the interface would start at 9, just outside it, so it is not
    // found although its bytes are in the buffer.
    cases.push_back({"interface past total", set({9, 2, 9, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2}), -1, 0, {}});
    // Lengths that walk to the buffer's end: the interface must hold its byte 4, an endpoint all 7 bytes.
    cases.push_back({"interface at the end", set({253, 2, 0xFF, 0xFF}), -1, 0, {}});
    {
        // A total length of 0xFFFF leaves only the buffer's end to stop the walk. An endpoint at
        // 250 would need bytes up to 256, one more than there are, so none is found, while the
        // interface and its claimed count are kept.
        auto b = set({200, 2, 0xFF, 0xFF});
        b[200] = 50; // interface of 50 bytes: the first endpoint would start at 250
        b[204] = 3;
        b[250] = 7;
        cases.push_back({"endpoint past the end", b, 200, 3, {}});
    }
    {
        auto b = set({200, 2, 0xFF, 0xFF});
        b[200] = 9;
        b[204] = 200; // claims 200 endpoints: the walk ends at the buffer
        // Fills in endpoint lengths for as long as 7 bytes fit: 209, 216 and so on to 244. The
        // next would start at 251 and end beyond the buffer, so six of the 200 claimed are
        // expected.
        for (int p = 209; p + 7 <= 256; p += 7)
            b[size_t(p)] = 7;
        cases.push_back({"endpoint count beyond the buffer", b, 200, 200, {209, 216, 223, 230, 237, 244}});
    }
    for (const Case &c : cases) {
        TDescriptorPositions pos;
        WalkUSBDescriptors(c.buffer.data(), pos);
        EXPECT_EQ(pos.Interface, c.iface) << c.name;
        EXPECT_EQ(pos.NumEndpoints, c.numEndpoints) << c.name;
        EXPECT_EQ(pos.Endpoints, c.endpoints) << c.name;
    }

    // Whatever the device sends, every position found lies wholly inside the 256 bytes.
    QRandomGenerator rng(1234);
    // Odd rounds use the full byte range. Even rounds stay below 16, which gives short lengths and
    // so longer walks with more positions to check. The fixed seed makes a failure repeatable.
    for (int round = 0; round < 20000; ++round) {
        std::array<uint8_t, 256> b{};
        for (auto &v : b)
            v = uint8_t(rng.bounded(round % 2 ? 256 : 16));
        TDescriptorPositions pos;
        WalkUSBDescriptors(b.data(), pos);
        // Five bytes are needed because the endpoint count is the interface's byte 4. A missing
        // interface has position -1 and passes too.
        ASSERT_LE(pos.Interface + 5, 256);
        for (int e : pos.Endpoints)
            ASSERT_LE(e + 7, 256);
    }
}

TEST_F(UsbLayer, ListsTheInterfacesOfTheChosenClassOnly)
{
    auto a = plug("dock-a");
    auto b = plug("dock-b");
    auto km = plug("km-1", SimUsbDevice::descriptorSet(SimUsbDevice::dockEndpoints()), DeviceTypeGUID(tpKMVantrelix));
    TUSBDevice dev;
    dev.setDeviceType(tpVantrelix);
    EXPECT_EQ(dev.DeviceList(), QStringList({a->devicePath(), b->devicePath()}));
    dev.setDeviceType(tpKMVantrelix);
    EXPECT_EQ(dev.DeviceList(), QStringList({km->devicePath()}));
    dev.setDeviceType(tpQuindle);
    // Nothing of this class is plugged in, yet the update succeeds: an empty list is a valid
    // answer, unlike a device layer that cannot be listed at all.
    EXPECT_TRUE(dev.UpdateDeviceList());
    EXPECT_TRUE(dev.DeviceList().isEmpty());
    EXPECT_EQ(dev.ReceiveBufferSize(), szAuto);

    // Choosing the class again is enough to see the change; the test makes no explicit
    // UpdateDeviceList call after the unplugging.
    b->unplug();
    dev.setDeviceType(tpVantrelix);
    EXPECT_EQ(dev.DeviceList(), QStringList({a->devicePath()}));
}

TEST_F(UsbLayer, WithoutTheDeviceLayerTheListStaysEmptyAndUpdateFails)
{
    auto a = plug("dock-a");
    TUSBDevice dev;
    dev.setDeviceType(tpVantrelix);
    // The list must hold an entry first, so that its being empty later proves a failed update
    // discards the old result.
    ASSERT_EQ(dev.DeviceList().size(), 1);
    RootGone gone(m_root.path());
    ASSERT_TRUE(gone.ok);
    EXPECT_FALSE(dev.UpdateDeviceList());
    EXPECT_TRUE(dev.DeviceList().isEmpty());
}

TEST_F(UsbLayer, DescriptorFailuresLeaveTheDeviceWithoutPipes)
{
    std::vector<SimUsbDevice::Endpoint> eight(8, {0x81, 64});
    auto tooMany = plug("eight", SimUsbDevice::descriptorSet(eight));
    auto good = plug("good");
    const struct {
        QString path;
        QStringList messages;
    } cases[] = {
        {tooMany->devicePath(), {"Error too many pipes!"}},
        {m_root.filePath("no-such-device"), {"Failed to open device", "Device Info not found!"}},
    };
    for (const auto &c : cases) {
        TUSBDevice dev;
        dev.setDeviceType(tpVantrelix);
        // Each case starts from a device with four pipes, so the zero afterwards shows that the
        // failed naming removed the earlier pipes as well.
        dev.setDeviceName(good->devicePath());
        ASSERT_EQ(dev.PipeCount(), 4);
        m_dialogs.clear();
        dev.setDeviceName(c.path);
        EXPECT_EQ(m_dialogs.texts(), c.messages) << c.path.toStdString();
        EXPECT_EQ(dev.PipeCount(), 0);
        m_dialogs.clear();
        // With no pipes there is nothing to open: Connect refuses with its own dialog. The dialogs
        // were cleared just before, so the naming messages do not mix in.
        EXPECT_FALSE(dev.Connect());
        EXPECT_EQ(m_dialogs.texts(), QStringList({"Device has no pipes!"}));
        EXPECT_FALSE(dev.IsConnected());
    }
}

TEST_F(UsbLayer, PipesFollowTheEndpointsAndPipeThreeOpensPipe03)
{
    auto sim = plug("dock");
    auto dev = host(*sim, false);
    ASSERT_EQ(dev->PipeCount(), 4);
    // The direction comes from each endpoint's address: the dock's pipes 0 and 3 carry data out,
    // pipes 1 and 2 carry it in.
    const bool input[] = {false, true, true, false};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(dev->Pipes(n)->PipeNumber(), n);
        EXPECT_EQ(dev->Pipes(n)->IsInput(), input[n]) << n;
        EXPECT_EQ(dev->Pipes(n)->MaxPacketSize(), 64);
        EXPECT_EQ(dev->Pipes(n)->ReadSize(), 64);
        EXPECT_EQ(dev->Pipes(n)->DeviceName(), sim->devicePath());
    }
    EXPECT_EQ(dev->Pipes(3)->PipePath(), sim->devicePath() + "/PIPE03");
    // The pipe number is written as two upper-case hexadecimal digits, so 10 becomes 0A.
    EXPECT_EQ(UsbDeviceFolders::pipePath("/x", 10), "/x/PIPE0A");
    EXPECT_EQ(dev->Pipes(4), nullptr);

    EXPECT_TRUE(dev->Connect());
    EXPECT_TRUE(dev->IsConnected());
    EXPECT_TRUE(dev->Halted);
    EXPECT_TRUE(waitUntil([&] { return sim->hostConnected(3); }));
    // Connecting twice counts as success and leaves the pipes as they are, but it does raise a
    // dialog.
    EXPECT_TRUE(dev->Connect());
    EXPECT_EQ(m_dialogs.texts(), QStringList({"USBDevice already Connected!"}));
}

TEST_F(UsbLayer, APipeThatCannotBeOpenedIsReportedAndTheDeviceStaysUnconnected)
{
    auto sim = plug("dock");
    // The last pipe is the missing one, so one failure has to fail the whole Connect even though
    // the other three exist.
    sim->withdrawPipe(3);
    auto dev = host(*sim, false);
    std::vector<std::pair<int, QString>> openErrors;
    dev->OnOpenPipeError = [&](QObject *, int pipe, int error, const QString &path) {
        EXPECT_NE(error, 0);
        openErrors.push_back({pipe, path});
    };
    EXPECT_FALSE(dev->Connect());
    EXPECT_FALSE(dev->IsConnected());
    ASSERT_EQ(openErrors.size(), 1u);
    EXPECT_EQ(openErrors[0].first, 3);
    EXPECT_EQ(openErrors[0].second, sim->devicePath() + "/PIPE03");
    EXPECT_EQ(m_debug.count("TUSBPipe.FOpenUSBDeviceFile - Failed to open pipe 3: \"" + sim->devicePath() + "/PIPE03\", Error("), 1);
    EXPECT_EQ(m_debug.count("TUSBPipe.OpenAction **ERROR** - FAILED TO OPEN Pipe 3"), 1);
}

TEST_F(UsbLayer, NothingIsReadBeforeHaltedIsCleared)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    ASSERT_TRUE(sim->send(2, "ACKSTC"));
    // The bytes must have left the device before the silence below means anything; otherwise the
    // test could pass because nothing had been sent yet.
    ASSERT_TRUE(waitUntil([&] { return sim->bytesSent(2) == 6; }));
    Clock::pump(5000); // 50 ms at the test's clock
    EXPECT_TRUE(m_announced.empty());
    EXPECT_TRUE(sim->hostHasUnread(2));
    EXPECT_EQ(dev->Pipes(2)->InputBufferCount(), 0);

    dev->Halted = false;
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.front(), (Announcement{2, 6}));
    QByteArray data;
    dev->Pipes(2)->ReadBuffer(data);
    EXPECT_EQ(data, "ACKSTC");
    EXPECT_EQ(dev->Pipes(2)->InputBufferCount(), 0);
}

TEST_F(UsbLayer, OutputLeaves64BytesPerPassAndASecondSendWaitsForTheFirst)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    dev->Halted = false;
    const QByteArray first = bytes(200, 'a');
    const QByteArray second = bytes(70, 'A');
    EXPECT_EQ(dev->Pipes(3)->SendData(first, 200), 200);
    EXPECT_EQ(dev->Pipes(3)->SendData(second, 70), 70);
    // 200 bytes leave as 64 + 64 + 64 + 8 and 70 as 64 + 6, six packets in all. Because the second
    // send waits for an empty output buffer, the packet of 8 is not filled up with the second
    // block's bytes.
    ASSERT_TRUE(waitUntil([&] { return sim->received(3).size() == 6; }));
    QList<int> sizes;
    QByteArray all;
    for (const QByteArray &p : sim->received(3)) {
        sizes << int(p.size());
        all += p;
    }
    EXPECT_EQ(sizes, QList<int>({64, 64, 64, 8, 64, 6}));
    EXPECT_EQ(all, first + second);
    EXPECT_TRUE(waitUntil([&] { return dev->Pipes(3)->OutputBufferCount() == 0; }));
    // A count beyond the data never reads past it.
    EXPECT_EQ(dev->Pipes(0)->SendData("xyz", 10), 3);
    ASSERT_TRUE(waitUntil([&] { return sim->received(0).size() == 1; }));
    EXPECT_EQ(sim->received(0).front(), "xyz");
}

TEST_F(UsbLayer, SendDataDoesNotWaitForOutputThatCannotBeWritten)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    // Halted: the worker writes nothing, so earlier output stays and a second send fails at once.
    EXPECT_EQ(dev->Pipes(3)->SendData(bytes(100), 100), 100);
    EXPECT_EQ(dev->Pipes(3)->OutputBufferCount(), 100);
    EXPECT_EQ(dev->Pipes(3)->SendData(bytes(10), 10), -1);
    EXPECT_EQ(m_debug.count("TUSBPipe.SendData **ERROR** - Pipe 3 earlier output not written!"), 1);
    EXPECT_TRUE(sim->received(3).isEmpty());

    // Gone: the device was removed, its pipes are closed and the send is refused.
    sim->unplug();
    // The worker has to be running to notice the removal. The next send then fails for another
    // reason than above: the pipe is closed, not merely still full.
    dev->Halted = false;
    ASSERT_TRUE(waitUntil([&] { return m_removed == 1 && !dev->IsConnected(); }));
    EXPECT_EQ(dev->Pipes(3)->SendData(bytes(10), 10), -1);
    EXPECT_EQ(m_debug.count("TUSBPipe.SendData **ERROR** - Pipe 3 not open!"), 1);
    EXPECT_EQ(m_removed, 1);
}

TEST_F(UsbLayer, DataNotTakenIsAnnouncedAgainWithTheGrowingCount)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    dev->Halted = false;
    ASSERT_TRUE(sim->send(1, bytes(10)));
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.back(), (Announcement{1, 10}));
    // The fixture's handler records announcements without reading, so the first 10 bytes are still
    // buffered when these arrive and the count reaches 15.
    ASSERT_TRUE(sim->send(1, bytes(5)));
    ASSERT_TRUE(waitUntil([&] { return m_announced.back().count == 15; }));
    QByteArray data;
    dev->Pipes(1)->ReadBuffer(data);
    EXPECT_EQ(data, bytes(10) + bytes(5));
    for (const Announcement &a : m_announced)
        EXPECT_EQ(a.pipe, 1);
}

TEST_F(UsbLayer, TwoPipesAnnouncingInOnePassAreBothDeliveredInOrder)
{
    // Both ways of handing announcements to the owner must give the same order.
    for (const bool windowsMsgs : {true, false}) {
        SCOPED_TRACE(windowsMsgs ? "posted message" : "synchronous call");
        m_announced.clear();
        auto sim = plug("dock");
        auto dev = host(*sim);
        dev->setUseWindowsMsgs(windowsMsgs);
        std::vector<Announcement> debugSeen;
        dev->DebugOnPipeData = [&](QObject *, int pipe, int count) { debugSeen.push_back({pipe, count}); };
        // Both packets wait while halted, so the first pass finds both pipes full.
        ASSERT_TRUE(sim->send(2, "ACK"));
        // Pipe 2 was filled first, yet pipe 1 is expected first: within a pass the order follows
        // the pipe number, not the time of arrival.
        ASSERT_TRUE(sim->send(1, bytes(20)));
        ASSERT_TRUE(waitUntil([&] { return sim->bytesSent(1) == 20 && sim->bytesSent(2) == 3; }));
        dev->Halted = false;
        ASSERT_TRUE(waitUntil([&] { return m_announced.size() >= 2; }));
        EXPECT_EQ(m_announced[0], (Announcement{1, 20}));
        EXPECT_EQ(m_announced[1], (Announcement{2, 3}));
        EXPECT_EQ(debugSeen[0], m_announced[0]);
        EXPECT_EQ(debugSeen[1], m_announced[1]);
        // The handler refers to debugSeen, which would be destroyed before the device at the end
        // of the scope, so the device goes first by hand.
        dev.reset();
        sim.reset();
    }
}

TEST_F(UsbLayer, AFailedReadKeepsTheBytesOfThePassAndIsNotARemoval)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    countPipeErrors(*dev, 2);
    ASSERT_TRUE(sim->send(2, "ACKREE"));
    ASSERT_TRUE(sim->send(2, "1234"));
    ASSERT_TRUE(waitUntil([&] { return sim->bytesSent(2) == 10; }));
    sim->dropHostConnection(2); // the reply waits in the host's queue, then the pipe breaks
    ASSERT_TRUE(waitUntil([&] { return !sim->hostConnected(2); }));
    dev->Halted = false;
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty() && m_ownPipeErrors > 0; }));
    // Both packets, 6 + 4 bytes, belong to the pass that ends in the error, and they are announced
    // together although its last read failed.
    EXPECT_EQ(m_announced.front(), (Announcement{2, 10}));
    EXPECT_EQ(m_bufferedAtFirstError, 10); // kept before the error was reported
    QByteArray data;
    dev->Pipes(2)->ReadBuffer(data);
    EXPECT_EQ(data, "ACKREE1234");
    Clock::pump(5000);
    // The interface can still be listed, so the device neither reports a removal nor passes the
    // error on, and it stays connected. The error shows only at the pipe and in the debug lines.
    EXPECT_EQ(m_pipeErrors, 0);
    EXPECT_EQ(m_removed, 0);
    EXPECT_TRUE(dev->IsConnected());
    // At least one, not exactly one: the pipe stays broken while polling goes on, so later passes
    // may log the same failure again.
    EXPECT_GE(m_debug.count("TUSBPipe.RecvData - Pipe=2, n=-1"), 1);
    EXPECT_GE(m_debug.count("TUSBPipe.FReadUSBDevFile Windows.ReadFile **ERROR** - Pipe=2, Length=64, Error #19, Error(19) - "), 1);
    // Written by the reading thread after it reported the error: on a busy machine, later.
    for (const char *late : {"TUSBPipe.OnPumpingError - Pipe=2, ERROR 19, Error(19) - ",
                             "TUSBPipe.PullData **ERROR** - Pipe=2, RecvData=-1"})
        EXPECT_TRUE(waitUntil([&] { return m_debug.count(QString::fromLatin1(late)) >= 1; })) << late;
}

TEST_F(UsbLayer, AFailedWriteIsReportedAndItsPacketDropped)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    countPipeErrors(*dev, 3);
    sim->dropHostConnection(3);
    ASSERT_TRUE(waitUntil([&] { return !sim->hostConnected(3); }));
    dev->Halted = false;
    // SendData only places the bytes in the output buffer and so returns 3 even on a broken pipe;
    // the failure appears when the worker writes them.
    EXPECT_EQ(dev->Pipes(3)->SendData("GST", 3), 3);
    ASSERT_TRUE(waitUntil([&] { return m_ownPipeErrors > 0; }));
    EXPECT_TRUE(waitUntil([&] { return dev->Pipes(3)->OutputBufferCount() == 0; }));
    // Exactly one line, because the packet is dropped after the failed write and not tried again.
    EXPECT_EQ(m_debug.count("TUSBPipe.FWriteUSBDeviceFile Windows.WriteFile **ERROR** - Pipe=3, Length=3, Error #32, Error(32) - "), 1);
    EXPECT_EQ(m_debug.count("TUSBPipe.OnPumpingError - Pipe=3, ERROR 32, "), 1);
    EXPECT_EQ(m_removed, 0);
    EXPECT_EQ(m_pipeErrors, 0);
    EXPECT_TRUE(dev->IsConnected());
}

TEST_F(UsbLayer, APipeErrorWhileTheInterfacesCannotBeListedIsReportedAsAPipeError)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    // Replaces the fixture's counting handler, so the pipe, the error code and the sender can be
    // checked. The sender is the device, not the pipe.
    std::vector<std::pair<int, int>> errors;
    dev->OnPipeError = [&](QObject *sender, int pipe, int error) {
        EXPECT_EQ(sender, dev.get());
        errors.push_back({pipe, error});
    };
    dev->Halted = false;
    // The device folders go away while the worker polls (the variable stays: the worker reads it).
    RootGone gone(m_root.path());
    ASSERT_TRUE(gone.ok);
    // The pipe breaks only after the folders are gone. With the interfaces still listed, the same
    // error would stay inside the device and never reach this handler.
    sim->dropHostConnection(1);
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), std::make_pair(1, 19));
    EXPECT_EQ(m_removed, 0);
    EXPECT_TRUE(dev->IsConnected());
}

TEST_F(UsbLayer, OnePassReadsAtMost11PacketsOrJustOver512Bytes)
{
    // With 64-byte packets, eight make 512, which is not yet over the limit, so a ninth is read
    // and the pass ends at 576. With 8-byte packets the packet limit comes first: 11 * 8 = 88.
    const struct {
        int packetSize;
        int packets;
        int firstPass;
        const char *limitLine;
    } cases[] = {
        {64, 12, 576, "TUSBPipe.RecvData - Pipe=1, Length/Packets=576/9 Length or packet count exceeded!"},
        {8, 15, 88, "TUSBPipe.RecvData - Pipe=1, Length/Packets=88/11 Length or packet count exceeded!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.packetSize);
        m_announced.clear();
        auto sim = plug("dock");
        auto dev = host(*sim);
        // The pipe's own announcements, one per pass, before the device merges them for delivery.
        std::mutex mutex;
        std::vector<int> passCounts;
        TUSBPipe *pipe = dev->Pipes(1);
        auto inner = pipe->OnData;
        pipe->OnData = [&, inner](QObject *s, int n, int count) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                passCounts.push_back(count);
            }
            inner(s, n, count);
        };
        // All packets are queued while the device is halted, so the first pass finds the full
        // backlog and is ended by its limit, not by a lack of data.
        for (int i = 0; i < c.packets; ++i)
            ASSERT_TRUE(sim->send(1, bytes(c.packetSize)));
        ASSERT_TRUE(waitUntil([&] { return sim->bytesSent(1) == c.packetSize * c.packets; }));
        dev->Halted = false;
        // Nobody reads the buffer, so the count grows over the passes to the full amount: 768
        // bytes in the first case, 120 in the second.
        ASSERT_TRUE(waitUntil([&] { return !m_announced.empty() && m_announced.back().count == c.packetSize * c.packets; }));
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_GE(passCounts.size(), 2u);
        EXPECT_EQ(passCounts.front(), c.firstPass);
        EXPECT_GE(m_debug.count(c.limitLine), 1);
        dev.reset();
        sim.reset();
    }
}

TEST_F(UsbLayer, UnpluggingRaisesDeviceRemovedOnceAndLeavesTheDeviceHaltedAndClosed)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    // Both input pipes add to one counter. The expected total of 1 shows that the first failing
    // pipe settles the removal and the other reports nothing more.
    countPipeErrors(*dev, 1);
    countPipeErrors(*dev, 2);
    dev->Halted = false;
    sim->unplug();
    ASSERT_TRUE(waitUntil([&] { return m_removed == 1 && !dev->IsConnected(); }));
    // Leaves time for a second removal or error event to turn up before the counts are checked.
    Clock::pump(5000);
    EXPECT_EQ(m_removed, 1);
    EXPECT_EQ(m_ownPipeErrors, 1);
    EXPECT_EQ(m_pipeErrors, 0);
    EXPECT_TRUE(dev->Halted);
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_FALSE(dev->Disconnecting());
    EXPECT_EQ(m_debug.count("TUSBDevice.ThreadCall ***DISCONNECTING!***"), 1);
    for (int n = 0; n < 4; ++n)
        EXPECT_FALSE(dev->Pipes(n)->IsOpen());

    // The device stays named and connects again when it returns.
    ASSERT_TRUE(sim->plugIn());
    EXPECT_TRUE(dev->Connect());
    // Connect leaves the device halted, so polling has to be released again after each connection.
    dev->Halted = false;
    ASSERT_TRUE(waitUntil([&] { return sim->hostConnected(1); }));
    ASSERT_TRUE(sim->send(1, "back"));
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.back(), (Announcement{1, 4}));
}

TEST_F(UsbLayer, DisconnectClosesThePipesThroughTheWorker)
{
    auto sim = plug("dock");
    auto dev = host(*sim);
    dev->Halted = false;
    dev->Disconnect();
    // Checked without waiting: when Disconnect returns, the host side is already closed. Only the
    // simulated side needs time to notice it.
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_TRUE(dev->Halted);
    EXPECT_FALSE(dev->Disconnecting());
    EXPECT_TRUE(waitUntil([&] { return !sim->hostConnected(0) && !sim->hostConnected(3); }));
    EXPECT_EQ(m_removed, 0);
    dev->Disconnect(); // not connected: nothing
    EXPECT_TRUE(dev->Connect());
    EXPECT_TRUE(dev->IsConnected());
}

TEST_F(UsbLayer, NamingAnotherInterfaceWhilePollingReplacesThePipesCleanly)
{
    auto a = plug("dock-a");
    auto b = plug("dock-b");
    auto dev = host(*a);
    dev->OnPipeData = [&](QObject *, int pipe, int count) {
        QByteArray data;
        if (TUSBPipe *p = dev->Pipes(pipe))
            p->ReadBuffer(data);
        m_announced.push_back({pipe, count});
    };
    dev->Halted = false;
    a->stream(1, bytes(64));
    // More than 20 announcements make sure that the worker is polling a steady stream when the
    // name changes.
    ASSERT_TRUE(waitUntil([&] { return m_announced.size() > 20; }));
    dev->setDeviceName(b->devicePath()); // the worker may be in the middle of a pass
    EXPECT_FALSE(dev->IsConnected());
    EXPECT_EQ(dev->PipeCount(), 4);
    EXPECT_TRUE(waitUntil([&] { return !a->hostConnected(1); }));
    // Replacing the pipes is neither a removal nor a pipe error, even if it interrupts a pass.
    EXPECT_EQ(m_removed, 0);
    EXPECT_EQ(m_pipeErrors, 0);

    EXPECT_TRUE(dev->Connect());
    dev->Halted = false;
    ASSERT_TRUE(waitUntil([&] { return b->hostConnected(2); }));
    // Discards what the first dock streamed, so the next announcement can only come from the
    // second.
    m_announced.clear();
    ASSERT_TRUE(b->send(2, "ACK"));
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.back(), (Announcement{2, 3}));
}

TEST_F(UsbLayer, AnEndpointLargerThanTheTransferBufferIsReadWithinIt)
{
    auto sim = plug("big", SimUsbDevice::descriptorSet({{0x01, 64}, {0x81, 0xFFFF}}));
    auto dev = host(*sim);
    // The pipe reports the endpoint's size unchanged, even though a single read is limited by the
    // transfer buffer.
    EXPECT_EQ(dev->Pipes(1)->MaxPacketSize(), 0xFFFF);
    dev->Halted = false;
    ASSERT_TRUE(sim->send(1, bytes(4096)));
    ASSERT_TRUE(waitUntil([&] { return !m_announced.empty(); }));
    EXPECT_EQ(m_announced.back(), (Announcement{1, 4096}));
}

TEST_F(UsbLayer, DestroyingAPollingDeviceWhileDataStreamsEnds)
{
    for (const bool windowsMsgs : {true, false}) {
        auto sim = plug("stream");
        auto dev = host(*sim);
        dev->setUseWindowsMsgs(windowsMsgs);
        dev->OnPipeData = [&](QObject *, int pipe, int) {
            QByteArray data;
            dev->Pipes(pipe)->ReadBuffer(data);
        };
        dev->Halted = false;
        sim->stream(1, bytes(64));
        // More than 100 packets have gone out, so the device is destroyed in the middle of steady
        // traffic.
        ASSERT_TRUE(waitUntil([&] { return sim->bytesSent(1) > 64 * 100; }));
        // There is no expectation after this: the test passes by getting here and returning, which
        // needs the worker to stop while data still arrives. The device goes before the simulator,
        // so the stream is live throughout.
        dev.reset();
        sim.reset();
    }
}
