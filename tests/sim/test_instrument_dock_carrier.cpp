#include "../links/DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"

#include <gtest/gtest.h>

// The instrument simulator seated in the dock simulator, driven by the PC's dock link: user data
// in, the instrument's replies out, connect and disconnect events as the instrument comes and goes.
namespace {

struct Row {
    const char *name;
    TDockMode mode;
    const char *address;
};

class InstrumentInDock : public ::testing::TestWithParam<Row> {
protected:
    void TearDown() override
    {
        carrier.reset();
        if (instrument) {
            EXPECT_TRUE(instrument->protocolErrors().isEmpty()) << instrument->protocolErrors().join("; ").toStdString();
        }
        link.Stop();
    }

    DockLinkFixture link;
    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> carrier;
};

} // namespace

TEST_P(InstrumentInDock, UserDataReachesTheInstrumentAndRepliesComeBack)
{
    const Row &row = GetParam();
    ASSERT_TRUE(link.Start(row.mode, row.address));
    InstrumentSimulator::Config config;
    config.typeCode = 10;
    config.firmware = "9.21";
    instrument = std::make_unique<InstrumentSimulator>(config);
    carrier = std::make_unique<InstrumentDockCarrier>(instrument.get(), link.sim.get());
    int connects = 0, disconnects = 0;
    link.dock->OnInstrumentConnected = [&](QObject *) { ++connects; };
    link.dock->OnInstrumentDisconnected = [&](QObject *) { ++disconnects; };

    carrier->insert(); // docked, but the dock is not in slave mode yet: nothing is reported
    Clock::pump(100);
    EXPECT_EQ(connects, 0);
    ASSERT_TRUE(link.dock->ExecuteCommand("SLV", 6));
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));

    struct Exchange {
        QByteArray request;
        QByteArray replyStart;
        int replySize;
    };
    const Exchange exchanges[] = {
        {"ENQ", "ACK", 3},
        {"WHO", "ACK10", 5},
        {"RSC", "ACK", 7},
        {"VFL", "ACK9.21", 7},
        {"RAE\x01", "ACK", 67},
        {"WAE\x08" + QByteArray(8, '\x01'), "ACK", 3},
        {"WAE\x01" + instrument->unitEE, "ACK", 3}, // 68 bytes: more than one USB packet
    };
    for (const Exchange &e : exchanges) {
        SCOPED_TRACE(InstrumentSimulator::printable(e.request).toStdString());
        link.userData.clear();
        ASSERT_TRUE(link.dock->SendUserData(e.request));
        ASSERT_TRUE(waitUntil([&] { return !link.userData.isEmpty() && link.userData.join().size() >= e.replySize; }));
        const QByteArray reply = link.userData.join();
        EXPECT_TRUE(reply.startsWith(e.replyStart));
        EXPECT_EQ(reply.size(), e.replySize);
    }
    EXPECT_EQ(instrument->alarmParms, QByteArray(8, '\x01'));

    // Standby: the instrument says goodbye and the dock reports it gone.
    link.userData.clear();
    ASSERT_TRUE(link.dock->SendUserData("STB"));
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(link.userData.join(), "ACKBYE");
    // Removed and docked again while in slave mode: reported at once.
    carrier->insert();
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }));
    carrier->remove();
    ASSERT_TRUE(waitUntil([&] { return disconnects == 2; }));
    // User data for an instrument that is not there is not answered.
    link.userData.clear();
    ASSERT_TRUE(link.dock->SendUserData("ENQ"));
    Clock::pump(200);
    EXPECT_TRUE(link.userData.isEmpty());
}

// The dock's work on an instrument ends with Cmd_Disc and the link down; the instrument left in
// the dock is not reported again when the PC puts the dock back in slave mode, only once it is
// taken out and put back.
TEST_P(InstrumentInDock, FinishedInstrumentIsReportedAgainOnlyWhenSeatedAgain)
{
    const Row &row = GetParam();
    ASSERT_TRUE(link.Start(row.mode, row.address));
    instrument = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Config{});
    carrier = std::make_unique<InstrumentDockCarrier>(instrument.get(), link.sim.get());
    int connects = 0, disconnects = 0, finished = 0;
    link.dock->OnInstrumentConnected = [&](QObject *) { ++connects; };
    link.dock->OnInstrumentDisconnected = [&](QObject *) { ++disconnects; };
    link.dock->OnStateChange = [&](QObject *, TDockState state) { finished += state == TDockState::Cmd_Disc ? 1 : 0; };
    bool busy = false;
    ASSERT_TRUE(link.dock->SetDockMode(true, busy));
    carrier->seat();
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));

    ASSERT_TRUE(link.dock->PerFormTest(1));
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && disconnects == 1; }));
    ASSERT_TRUE(link.dock->SetDockMode(true, busy));
    EXPECT_FALSE(Clock::pumpUntil([&] { return connects > 1; }, 20 * InstrumentDockCarrier::EventDelayMs));
    EXPECT_TRUE(carrier->docked());

    carrier->lift();
    carrier->seat();
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }));
    // A link dropped by "DSC" (not a finished work) is reported again on the next "SLV".
    ASSERT_TRUE(link.dock->DisconnectInstrument());
    ASSERT_TRUE(waitUntil([&] { return disconnects == 2; }));
    ASSERT_TRUE(link.dock->SetDockMode(true, busy));
    ASSERT_TRUE(waitUntil([&] { return connects == 3; }));
}

INSTANTIATE_TEST_SUITE_P(Transports, InstrumentInDock,
                         ::testing::Values(Row{"wiznet", TDockMode::WIZNET, "127.7.3.1"},
                                           Row{"digi", TDockMode::DIGI, "127.7.3.2"},
                                           Row{"usb", TDockMode::USB, "VantrelixDock7"}),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
