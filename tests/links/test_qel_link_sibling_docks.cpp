// The instrument link through the Tessaron dock and through the VX6 dock: the instrument's
// handshake, the mode change each dock kind gets, and which dock link the instrument link uses.
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "SiblingDockFixture.h"
#include "Solvane.h"

namespace {

using Profile = TDockSimulator::Profile;

class QelLinkSiblingDock : public ::testing::TestWithParam<SiblingTransport>, public SiblingDockRig {
protected:
    void SetUp() override { ASSERT_TRUE(Start(GetParam())); }
    void TearDown() override
    {
        solvane.reset();
        qel.reset();
        inDock.reset();
        Stop();
        if (instrument) {
            EXPECT_TRUE(instrument->protocolErrors().isEmpty())
                << instrument->protocolErrors().join("; ").toStdString();
        }
    }

    // An instrument in the dock, a TQelLink through the dock link and a TSolvane on it.
    void SeatAndLink()
    {
        instrument = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Config{});
        inDock = std::make_unique<InstrumentDockCarrier>(instrument.get(), sim.get());
        inDock->insert();
        qel = std::make_unique<TQelLink>();
        if (IsVX6())
            qel->setVelmarquisVX6Dock(vx6);
        else
            qel->setKMVantrelixDock(tessaron);
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(qel.get());
        solvane->setTimeOut(30);
    }

    int SlaveRequests() const { return int(sim->CommandLog.count("SLV")); }

    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> inDock;
    std::unique_ptr<TQelLink> qel;
    std::unique_ptr<TSolvane> solvane;
};

TEST_P(QelLinkSiblingDock, TheInstrumentComesOnlineThroughTheDock)
{
    // The dock finishes its own work first: the VX6 dock answers busy for a while, the Tessaron
    // dock gives no busy answer at all.
    sim->SetBusyFor(300);
    SeatAndLink();
    solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return solvane->OnLine(); }));
    EXPECT_TRUE(qel->Connected());
    if (IsVX6())
        EXPECT_GE(SlaveRequests(), 1);
    else
        EXPECT_EQ(SlaveRequests(), 1); // asked once
    EXPECT_FALSE(instrument->requests().isEmpty());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, QelLinkSiblingDock,
                         ::testing::Values(SiblingTransport{Profile::Tessaron, false, "127.33.2.1"},
                                           SiblingTransport{Profile::Tessaron, true, "KMDock2"},
                                           SiblingTransport{Profile::VX6, false, "127.33.2.2"},
                                           SiblingTransport{Profile::VX6, true, "VX6Dock2"}),
                         SiblingTransportName);

} // namespace
