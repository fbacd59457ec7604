// Output to a USB dock that takes no data, and output dropped by a close while the worker writes.
#include "DockTestFixture.h"
#include "UsbDeviceFixture.h"

namespace {

class UsbSendData : public ::testing::Test, public DockLinkFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start(TDockMode::USB, "SendDataDock0")); }
    void TearDown() override { Stop(); }
};

TEST_F(UsbSendData, ADockThatTakesNoDataEndsTheWaitWithAFailure)
{
    SimUsbDevice *device = sim->UsbDevice();
    ASSERT_NE(device, nullptr);
    device->setStalled(0, true);
    // more than the pipe holds: the worker stops writing with output left
    EXPECT_TRUE(dock->SendUserData(QByteArray(300000, 'k')));
    ASSERT_TRUE(waitUntil([&] {
        const int left = dock->UserDataBufferCount();
        Clock::pump(200);
        return left > 0 && left == dock->UserDataBufferCount();
    }));
    EXPECT_FALSE(dock->SendUserData("next"));
    // a command cannot wait behind it either
    EXPECT_TRUE(dock->IsEnabled());

    // the output still queued is dropped with the link; a new link sends only what it is given
    dock->EnableDock(false);
    EXPECT_EQ(dock->UserDataBufferCount(), 0);
    device->setStalled(0, false);
    ASSERT_TRUE(waitUntil([&] { return !device->hostConnected(0); }));
    device->takeReceived(0);
    ASSERT_TRUE(Enable());
    EXPECT_TRUE(dock->SendUserData("fresh"));
    ASSERT_TRUE(waitUntil([&] { return !device->received(0).isEmpty(); }));
    Clock::pump(200);
    EXPECT_EQ(device->received(0), (QList<QByteArray>{"fresh"}));
}

TEST_F(UsbSendData, ACloseDuringAWritePassLeavesNoOutputBehind)
{
    SimUsbDevice *device = sim->UsbDevice();
    ASSERT_NE(device, nullptr);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(dock->SendUserData(QByteArray(64 * 40, char('a' + round % 26))));
        // closed while the worker is still writing it
        usb->Disconnect();
        EXPECT_EQ(dock->UserDataBufferCount(), 0);
        ASSERT_TRUE(usb->Connect());
        usb->Halted = false;
        EXPECT_EQ(dock->UserDataBufferCount(), 0);
    }
    ASSERT_TRUE(waitUntil([&] { return device->hostConnected(0); }));
    device->takeReceived(0);
    EXPECT_TRUE(dock->SendUserData("last"));
    ASSERT_TRUE(waitUntil([&] { return !device->received(0).isEmpty(); }));
    Clock::pump(200);
    EXPECT_EQ(device->received(0), (QList<QByteArray>{"last"}));
}

} // namespace
