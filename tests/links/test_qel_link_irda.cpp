/*
 * Runs the instrument link over IrDA against a simulated device that lives in a temporary folder.
 * The fixture points an environment variable at that folder and starts the device before a link is
 * created, because the link lists devices during its start-up. Tests then build a link for one
 * instrument type, connect it and exchange packets, while the link's callbacks fill the vectors
 * and counters that the tests wait on. Message boxes are captured, so a test can check which
 * errors the user would see.
 */
#include "Clock.h"
#include "Dialogs.h"
#include "IrdaDeviceSim.h"
#include "QelLink.h"
#include "TestSupport.h"
#include "WIrCOMMSocket.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
const QByteArray Z(1, '\0');
} // namespace

// The link over IrDA, with a simulated instrument in the IrDA folder.
class QelIrda : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        env = std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", QFile::encodeName(dir.path()));
        // The number given here is the one the start-up test later passes to SupportsLPT to query
        // this same device.
        device = std::make_unique<IrdaDeviceSim>(dir.path(), "Solvane", 0xC0FFEE);
        device->offerIrComm(0x04);
        ASSERT_TRUE(device->start());
    }
    // May be called again within a test: the new link is constructed first, then the assignment
    // destroys the old one. OnIrError is left unset, so socket errors during start-up appear as
    // message boxes.
    void makeLink(TQelType type)
    {
        link = std::make_unique<TQelLink>();
        link->setInstrumentType(type);
        link->OnReceiveMsg = [this](QObject *, const QByteArray &m) { messages.push_back(m); };
        link->OnDebugReceive = [this](QObject *, const QByteArray &m) { debug.push_back(m); };
        link->OnLinkUp = [this](QObject *, bool) { ++ups; };
        link->OnLinkDown = [this](QObject *, bool) { ++downs; };
        link->OnTimeOut = [this](QObject *, quint16) { ++timeouts; };
        // Availability and the device list are results of the start-up, so tests read them only
        // after this wait. A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return link->StartupDone(); }));
    }
    // Fits only the first connection of a test, since ups is never reset; a second connection has
    // to wait for ups == 2 itself.
    void connectLink()
    {
        link->Connect(2);
        ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
        EXPECT_TRUE(link->Connected());
        EXPECT_EQ(device->sessionService(), "IrDA:IrCOMM");
        EXPECT_FALSE(link->ResponseTimer()->isActive()); // the search is over; no request waits
    }

    ScriptedDialogs dialogs;
    ScopedClockScale fast{0.05};
    // Members are destroyed in reverse order, so the link goes before the device, and the device
    // before the variable and the folder.
    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<IrdaDeviceSim> device;
    std::unique_ptr<TQelLink> link;
    std::vector<QByteArray> messages, debug;
    int ups = 0, downs = 0, timeouts = 0;
};

TEST_F(QelIrda, FramedMessagesInChunksAndBack)
{
    makeLink(tpSolvane);
    EXPECT_TRUE(link->IrDAAvailable());
    ASSERT_NE(link->IrDevices(), nullptr);
    EXPECT_EQ(link->IrDevices()->Count(), 1);
    connectLink();

    const QByteArray msg(100, 'a');
    link->SendMsg(msg, 5);
    ASSERT_TRUE(waitUntil([&] { return device->packets().size() == 3; }));
    auto packets = device->packets();
    EXPECT_EQ(packets[0].size(), 41);
    EXPECT_EQ(packets[1].size(), 41);
    EXPECT_EQ(packets[2].size(), 23);
    for (const QByteArray &p : packets)
        EXPECT_EQ(p[0], '\0');
    // After the 0x00 prefix comes the start marker 0xE6 and then the first 'a' (0x61), so framing
    // happens before the split into packets.
    EXPECT_EQ(packets[0].mid(1, 2), hex("e661"));

    // a reply over two packets, then two frames in one packet
    device->sendPacket(Z + hex("e6") + "AC");
    device->sendPacket(Z + "K" + hex("e7"));
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], "ACK");
    EXPECT_FALSE(link->ResponseTimer()->isActive());
    device->sendPacket(Z + hex("e6") + "ONE" + hex("e7e6") + "TWO" + hex("e7"));
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 3; }));
    EXPECT_EQ(messages[1], "ONE");
    EXPECT_EQ(messages[2], "TWO");
    // Gives a repeated delivery or a late time-out the chance to show up before the counts are
    // checked.
    Clock::pump(100);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(timeouts, 0);

    // large packets: the whole frame after one 0x00
    device->clearPackets();
    // The switch acts on a link that is already connected; the next message uses it without a
    // reconnect.
    link->setLargeIrPackets(true);
    link->SendMsg(msg, 0);
    ASSERT_TRUE(waitUntil([&] { return device->packets().size() == 1; }));
    EXPECT_EQ(device->packets()[0], Z + QelFrame::frame(tpSolvane, msg));
    EXPECT_TRUE(device->errors().isEmpty());
}

TEST_F(QelIrda, IndexedRepliesAreCheckedAgainstTheIndex)
{
    makeLink(tpQel6);
    connectLink();
    struct Case {
        QByteArray reply; // '#' stands for the index just sent
        bool delivered;
        const char *box;
    };
    const Case cases[] = {
        {"ACK#data", true, nullptr},
        {"NAK", false, "NAK - Instrument did not understand command!"},
        {"NAKx", false, "NAK - Instrument did not understand command!"},
        {"NAK#", true, nullptr}, // the right index: the protocol reads the NAK
        {"AC", false, "Message Response Too Short!"},
        {"ACKx", false, "Incorrect Response Message Index!"},
    };
    // A new link sends '0' first. The index moves on with every message sent, even after a
    // rejected reply, so the six cases use '0' to '5'.
    char expected = '0';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        messages.clear();
        debug.clear();
        dialogs.clear();
        device->clearPackets();
        link->SendMsg("RAE?", 5);
        ASSERT_TRUE(waitUntil([&] { return device->packets().size() == 1; }));
        EXPECT_EQ(device->packets()[0], QByteArray("RAE") + expected); // unframed, no prefix
        EXPECT_EQ(link->MessageIndex(), expected);
        QByteArray reply = c.reply;
        reply.replace('#', QByteArray(1, expected));
        device->sendPacket(reply);
        // Waits on the debug callback because it sees rejected replies too; for those, messages
        // stays empty and could not signal the arrival.
        ASSERT_TRUE(waitUntil([&] { return !debug.empty(); }));
        // Any reply ends the wait for a response, including one that is refused with a message
        // box.
        EXPECT_FALSE(link->ResponseTimer()->isActive());
        EXPECT_EQ(messages.size(), c.delivered ? 1u : 0u);
        if (c.box) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text, c.box);
        } else {
            EXPECT_TRUE(dialogs.messages().empty());
        }
        expected = QelFrame::nextIndex(expected);
    }
}

TEST_F(QelIrda, UnframedTypeSendsOnePacketAndDeliversAsIs)
{
    makeLink(tpQelLite);
    connectLink();
    // These 61 bytes are more than a 40-byte chunk holds, yet they must leave as one packet with
    // 0xE6 unescaped.
    link->SendMsg(QByteArray(60, 'b') + hex("e6"), 1);
    ASSERT_TRUE(waitUntil([&] { return device->packets().size() == 1; }));
    EXPECT_EQ(device->packets()[0], QByteArray(60, 'b') + hex("e6"));
    // On the way in, the leading 0x00 is data for this type and 0xE6 starts no frame, so both must
    // reach the receiver.
    device->sendPacket(hex("00e6") + "raw");
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], hex("00e6") + "raw");
    EXPECT_FALSE(link->ResponseTimer()->isActive());
}

TEST_F(QelIrda, CloseFromEitherSideTakesTheLinkDown)
{
    makeLink(tpSolvane);
    connectLink();
    link->Disconnect();
    // Connected() turns false before Disconnect() returns, while the test still waits for the
    // OnLinkDown callback.
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->Closing());
    ASSERT_TRUE(waitUntil([&] { return downs == 1; }));
    link->SendMsg("ENQ", 1);
    EXPECT_TRUE(dialogs.saw("SendMsg Error - Not Connected!"));
    // Waits until the device has seen the close as well, so that the next Connect does not meet
    // the old session.
    ASSERT_TRUE(waitUntil([&] { return !device->sessionOpen(); }));

    link->Connect(2);
    ASSERT_TRUE(waitUntil([&] { return ups == 2; }));
    device->dropSession();
    ASSERT_TRUE(waitUntil([&] { return downs == 2; }));
    EXPECT_FALSE(link->Connected());
}

TEST_F(QelIrda, NoDeviceWithinTheTimeOut)
{
    // Stopped before the link exists, so neither the start-up listing nor the search can find it.
    device->stop();
    makeLink(tpSolvane);
    link->Connect(1);
    // Checked without waiting: Connect returns only after the search has run out and OnTimeOut has
    // been called. No link thread may be left behind.
    EXPECT_EQ(timeouts, 1);
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(link->LinkThread(), nullptr);
}

TEST_F(QelIrda, StartupListingErrors)
{
    {
        // no IrDA stack: silent fall-back to IrCOMM
        ScopedEnv none("VANTRELIX_IRDA_ROOT", QFile::encodeName(dir.path() + "/absent"));
        makeLink(tpSolvane);
        EXPECT_FALSE(link->IrDAAvailable());
        EXPECT_TRUE(dialogs.messages().empty());
    }
    {
        // a device that does not answer its IAS query: the socket's error is shown once per query
        device->setSilent(true);
        makeLink(tpSolvane);
        EXPECT_TRUE(link->IrDAAvailable());
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages()[0].text, "IrSock Error 10060 \"Connection timed out\"");
        // after the start-up, socket errors go to OnIrError instead
        dialogs.clear();
        int irErrors = 0;
        link->OnIrError = [&](QObject *) { ++irErrors; };
        // The device is still silent, so this query fails too, and the error is reported before
        // the call returns.
        link->IrSocket()->SupportsLPT(0xC0FFEE);
        EXPECT_EQ(irErrors, 1);
        EXPECT_TRUE(dialogs.messages().empty());
    }
}
