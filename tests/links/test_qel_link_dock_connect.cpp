// Connecting the instrument link through a dock that answers the mode change a little differently
// or late, and instrument replies that reach the PC in several pieces.
#include "DockTestFixture.h"
#include "QelLink.h"
#include "SolvaneTestFixture.h"

#include <QTimer>

namespace {

class QelDockConnect : public ::testing::TestWithParam<DockTransport>, public DockLinkFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start(GetParam().mode, GetParam().address));
        link = std::make_unique<TQelLink>();
        link->setVantrelixDock(dock.get());
        link->setInstrumentType(tpSolvane);
        link->OnReceiveMsg = [this](QObject *, const QByteArray &m) { messages.push_back(m); };
        link->OnLinkUp = [this](QObject *, bool) { ++ups; };
    }
    void TearDown() override
    {
        link.reset();
        Stop();
    }

    std::unique_ptr<TQelLink> link;
    std::vector<QByteArray> messages;
    int ups = 0;
};

struct ModeChangeCase {
    const char *name;
    std::function<void(TDockSimulator &)> script;
    int slaveRequests;
};

const ModeChangeCase kModeChangeCases[] = {
    {"RefusedOnce", [](TDockSimulator &s) { s.ScriptNak("SLV"); }, 2},
    {"UnansweredOnce", [](TDockSimulator &s) { s.ScriptSilence("SLV"); }, 2},
    {"ConnectedEventWithTheReply", [](TDockSimulator &s) { s.ScriptWithReply("SLV", "EVT1", false); }, 1},
    {"ConnectedEventBeforeTheReply", [](TDockSimulator &s) { s.ScriptWithReply("SLV", "EVT1", true); }, 1},
    {"ConnectedEventWhileTheReplyIsAwaited",
     [](TDockSimulator &s) {
         s.ScriptDelay("SLV", 1000);
         s.OnCommand = [&s](const QByteArray &c) {
             if (c == "SLV")
                 s.RaiseEvent('1');
         };
     },
     1},
};

TEST_P(QelDockConnect, TheLinkComesUpWhateverTheModeChangeMeetsOnTheWay)
{
    for (const ModeChangeCase &c : kModeChangeCases) {
        SCOPED_TRACE(c.name);
        TDockSimulator fresh;
        sim->ClearLogs();
        sim->OnCommand = nullptr;
        sim->ScriptDelay("SLV", 0);
        ups = 0;
        c.script(*sim);
        link->Connect(0);
        // a dock that reports nothing by itself: the event of a mode change comes only when scripted
        if (!link->Connected() && c.slaveRequests == 2)
            sim->RaiseEvent('1');
        ASSERT_TRUE(waitUntil([&] { return link->Connected(); }));
        EXPECT_EQ(ups, 1);
        EXPECT_EQ(sim->CommandLog.count("SLV"), c.slaveRequests);
        // down again for the next case
        sim->RaiseEvent('2');
        ASSERT_TRUE(waitUntil([&] { return !link->Connected(); }));
        Clock::pump(300);
    }
}

TEST_P(QelDockConnect, AReplyLongerThanOnePacketReachesTheProtocolWhole)
{
    link->Connect(0);
    sim->RaiseEvent('1');
    ASSERT_TRUE(waitUntil([&] { return link->Connected(); }));
    // real time: the packets of one transfer come well inside the wait for the rest of it
    ScopedClockScale realTime(1.0);
    for (int size : {67, 128, 130, 200}) {
        for (bool zeroLengthPackets : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 bytes, zero-length packets %2").arg(size).arg(zeroLengthPackets).toStdString());
            // without a zero-length packet only the wait ends a transfer that fills its last packet
            sim->SetNoZeroLengthPackets(!zeroLengthPackets);
            sim->SetUsbPacketGap(zeroLengthPackets ? 20 : 0);
            messages.clear();
            QByteArray reply = "ACK";
            for (int k = 3; k < size; ++k)
                reply += char('a' + k % 26);
            sim->SendUserData(reply);
            ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
            Clock::pump(500);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], reply);
        }
    }
}

TEST_P(QelDockConnect, AReplyJustInsideTheResponseTimeIsNoTimeOut)
{
    link->Connect(0);
    sim->RaiseEvent('1');
    ASSERT_TRUE(waitUntil([&] { return link->Connected(); }));
    ScopedClockScale realTime(1.0);
    int linkTimeouts = 0;
    link->OnTimeOut = [&](QObject *, quint16) { ++linkTimeouts; };
    QTimer answer;
    answer.setSingleShot(true);
    answer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answer, &QTimer::timeout, [&] { sim->SendUserData("ACKok"); });
    // the dock runs in this thread: the answer is timed from the request, not from its arrival
    answer.start(2900);
    link->SendMsg("ENQ", 3);
    ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(linkTimeouts, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, QelDockConnect,
                         ::testing::Values(DockTransport{TDockMode::USB, "QelConnectDock0"},
                                           DockTransport{TDockMode::WIZNET, "127.18.3.1"},
                                           DockTransport{TDockMode::DIGI, "127.18.3.2"}),
                         DockTransportName);

// The unit settings (67 bytes of reply) over a USB dock whose packets come apart.
TEST(QelDockUsbReplies, SettingsReadOverAUsbDockWhosePacketsComeApart)
{
    SolvaneRig rig;
    ASSERT_TRUE(rig.Start({}, InstrumentCarrier::DockUsb, "QelConnectDock1", 5));
    ASSERT_TRUE(rig.GoOnline());
    ScopedClockScale realTime(1.0);
    rig.dockLink->sim->SetUsbPacketGap(20);
    int got = 0, errors = 0;
    rig.solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { ++got; };
    rig.solvane->OnErrorReadingEE = [&](QObject *, TEEType) { ++errors; };
    rig.solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return got + errors > 0; }));
    Clock::pump(500);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(rig.solvane->UnitEEData, rig.sim->unitEE);
    EXPECT_TRUE(rig.Shown().messages().empty());
}

} // namespace
