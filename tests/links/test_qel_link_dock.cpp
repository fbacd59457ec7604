// The instrument link through a simulated dock's user-data channel, over each network transport.
#include "DockTestFixture.h"
#include "QelLink.h"

#include <QTimer>

namespace {

struct Transport {
    TDockMode mode;
    const char *address;
};

class QelThroughDock : public ::testing::TestWithParam<Transport>, public DockLinkFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start(GetParam().mode, GetParam().address));
        link = std::make_unique<TQelLink>();
        link->setVantrelixDock(dock.get());
        link->setInstrumentType(tpSolvane);
        link->OnReceiveMsg = [this](QObject *, const QByteArray &m) { messages.push_back(m); };
        link->OnLinkUp = [this](QObject *, bool s) { ups += s ? 1 : 100; };
        link->OnLinkDown = [this](QObject *, bool s) { downs += s ? 100 : 1; };
        link->OnTimeOut = [this](QObject *, quint16) { ++linkTimeouts; };
    }
    void TearDown() override
    {
        link.reset();
        Stop();
    }
    void connectInstrument()
    {
        if (usb)
            usb->Halted = true; // the link itself starts the polling of an enabled USB dock
        link->Connect(0);
        if (usb) {
            EXPECT_FALSE(usb->Halted);
        }
        EXPECT_FALSE(link->Connected()); // up only when the dock reports the instrument
        sim->RaiseEvent('1');
        ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
        EXPECT_TRUE(link->Connected());
        sim->ClearLogs();
    }

    std::unique_ptr<TQelLink> link;
    std::vector<QByteArray> messages;
    int ups = 0, downs = 0, linkTimeouts = 0;
};

TEST_P(QelThroughDock, ConnectAsksForSlaveModeWhileBusyAndTakesOverTheEvents)
{
    int slaveAsks = 0;
    sim->Busy = true;
    sim->OnCommand = [&](const QByteArray &c) {
        if (c == "SLV" && ++slaveAsks == 3)
            sim->Busy = false; // the reply to this third request says idle
    };
    connectInstrument();
    EXPECT_EQ(slaveAsks, 3);
    EXPECT_TRUE(sim->Slave);
    // the owner's user-data handler was replaced by the link's
    sim->SendUserData("ACKhello");
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0], "ACKhello");
    EXPECT_TRUE(userData.isEmpty());
}

TEST_P(QelThroughDock, MessagesTravelBareAndAReplyInsideTheSendRaisesNoTimeOut)
{
    connectInstrument();
    // The response limits below (500 and 300 ms) are met by a correct instrument at real speed.
    ScopedClockScale realTime(1.0);
    // the instrument answers as soon as the request reaches the dock, while the send still waits
    sim->OnUserDataFromPC = [&](const QByteArray &) { sim->SendUserData("ACK" + QByteArray::fromHex("e6e7")); };
    std::vector<QByteArray> debugSent;
    // a debug view that lets the event loop run while it shows the sent bytes
    link->OnDebugSend = [&](QObject *, const QByteArray &b) {
        debugSent.push_back(b);
        waitUntil([&] { return !messages.empty(); }, 3000);
    };
    link->SendMsg(QByteArray::fromHex("41e742"), -500);
    ASSERT_EQ(messages.size(), 1u); // the reply came back before SendMsg returned
    EXPECT_EQ(messages[0], "ACK" + QByteArray::fromHex("e6e7"));
    ASSERT_EQ(sim->UserDataLog.size(), 1);
    EXPECT_EQ(sim->UserDataLog[0].toHex(), "41e742"); // no framing, no sum through a dock
    ASSERT_EQ(debugSent.size(), 1u);
    EXPECT_EQ(debugSent[0].toHex(), "41e742");
    EXPECT_FALSE(link->ResponseTimer()->isActive());
    Clock::pump(1000);
    EXPECT_EQ(linkTimeouts, 0);

    // the rolling index is written through a dock as well
    sim->OnUserDataFromPC = nullptr;
    link->OnDebugSend = nullptr;
    sim->ClearLogs();
    link->setInstrumentType(tpQel6);
    link->SendMsg("RAE?", 0);
    ASSERT_TRUE(waitUntil([&] { return sim->UserDataLog.size() == 1; }));
    EXPECT_EQ(sim->UserDataLog[0], "RAE0");

    // no reply at all: one time-out
    link->SendMsg("WHO?", -300);
    ASSERT_TRUE(waitUntil([&] { return linkTimeouts == 1; }));
}

TEST_P(QelThroughDock, UserDataWithoutAReceiverOrInstrumentIsDropped)
{
    link->Connect(0);
    // not connected yet: dropped even though a receiver is bound
    std::vector<QByteArray> debug;
    link->OnDebugReceive = [&](QObject *, const QByteArray &b) { debug.push_back(b); };
    sim->SendUserData("early");
    Clock::pump(300);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(debug.empty());

    sim->RaiseEvent('1');
    ASSERT_TRUE(waitUntil([&] { return ups == 1; }));
    link->OnReceiveMsg = nullptr;
    sim->SendUserData("nobody listens");
    ASSERT_TRUE(waitUntil([&] { return debug.size() == 1; }));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_P(QelThroughDock, DeferredDisconnectWaitsForAPendingCommand)
{
    connectInstrument();
    // plain case: "DSC" goes after the caller returned, the link drops on the dock's event
    link->Disconnect();
    EXPECT_TRUE(sim->CommandLog.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sim->CommandLog.contains("DSC"); }));
    sim->RaiseEvent('2');
    ASSERT_TRUE(waitUntil([&] { return downs == 1; }));
    EXPECT_FALSE(link->Connected());

    // a "DSC" that comes due while another command waits for its reply is sent after it
    sim->ClearLogs();
    sim->ScriptDelay("ENQ", 400);
    QTimer::singleShot(0, [&] { link->Disconnect(); });
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    ASSERT_TRUE(waitUntil([&] { return sim->CommandLog.size() == 2; }));
    EXPECT_EQ(sim->CommandLog, (QList<QByteArray>{"ENQ", "DSC"}));
    Clock::pump(200);
    EXPECT_EQ(sim->CommandLog.size(), 2);

    // a "DSC" still waiting when the dock reports the instrument gone and the next one connected is
    // not sent: it would cut the new link (a flashed instrument, back from its restart)
    sim->RaiseEvent('1');
    ASSERT_TRUE(waitUntil([&] { return ups == 2; }));
    sim->ClearLogs();
    sim->ScriptDelay("ENQ", 400);
    QTimer::singleShot(0, [&] {
        link->Disconnect();
        sim->RaiseEvent('2');
        sim->RaiseEvent('1');
    });
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    ASSERT_TRUE(waitUntil([&] { return downs == 2 && ups == 3; }));
    Clock::pump(200);
    EXPECT_EQ(sim->CommandLog, QList<QByteArray>{"ENQ"});
    EXPECT_TRUE(link->Connected());
}

TEST_P(QelThroughDock, LinkGoneBeforeTheDockLeavesNoDanglingHandlers)
{
    connectInstrument();
    link.reset();
    sim->SendUserData("after");
    sim->RaiseEvent('2');
    Clock::pump(300);
    SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Transports, QelThroughDock,
                         ::testing::Values(Transport{TDockMode::USB, "QelDock0"},
                                           Transport{TDockMode::WIZNET, "127.6.1.1"},
                                           Transport{TDockMode::DIGI, "127.6.1.2"}),
                         [](const auto &info) {
                             switch (info.param.mode) {
                             case TDockMode::USB: return "USB";
                             case TDockMode::DIGI: return "DIGI";
                             default: return "WIZNET";
                             }
                         });

} // namespace
