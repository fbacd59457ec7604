// Commands and instrument requests issued from inside the dock link's own event handlers, at the
// real clock scale: the reply that arrives while the handler still runs must be seen at once.
#include "SolvaneTestFixture.h"

namespace {

struct Transport {
    TDockMode mode;
    InstrumentCarrier carrier;
    const char *address;
};

class DockReentry : public ::testing::TestWithParam<Transport> {
protected:
    void TearDown() override { rig.Stop(); }

    SolvaneRig rig;
};

TEST_P(DockReentry, ACommandFromAnEventHandlerGetsItsReplyWithoutATimeOut)
{
    ASSERT_TRUE(rig.Start({}, GetParam().carrier, GetParam().address));
    DockLinkFixture &f = *rig.dockLink;
    ScopedClockScale realTime(1.0);
    f.dock->SetCommandTimeOut(3000);
    int inRange = 0;
    bool configured = false, enquired = false;
    f.dock->OnDeviceInRange = [&](QObject *) {
        ++inRange;
        // the page reads the dock as soon as an instrument is seated
        configured = f.dock->GetConfiguration();
        enquired = f.dock->SendENQ();
    };
    f.sim->RaiseEvent('4');
    ASSERT_TRUE(waitUntil([&] { return inRange == 1 && f.dock->CommandState != TVantrelixDock::TCommandState::Pending; },
                          15000));
    EXPECT_TRUE(configured);
    EXPECT_TRUE(enquired);
    EXPECT_EQ(f.timeouts, 0);
    EXPECT_EQ(f.sim->CommandLog, (QList<QByteArray>{"REE", "ENQ"}));
}

TEST_P(DockReentry, TheHandshakeStartedFromTheLinkUpHandlerNeedsNoResend)
{
    ASSERT_TRUE(rig.Start({}, GetParam().carrier, GetParam().address, 5));
    DockLinkFixture &f = *rig.dockLink;
    ScopedClockScale realTime(1.0);
    f.dock->SetCommandTimeOut(3000);
    rig.inDock->remove();
    rig.sim->clearLog();
    // seated: the dock reports the instrument in range, and the page connects to it from there
    f.dock->OnDeviceInRange = [&](QObject *) { rig.solvane->GoOnline(true); };
    rig.inDock->insert();
    f.sim->RaiseEvent('4');
    ASSERT_TRUE(waitUntil([&] { return rig.solvane->OnLine(); }, 20000));
    EXPECT_EQ(f.timeouts, 0);
    EXPECT_EQ(rig.Commands().count("ENQ"), 1) << rig.Commands().size();
    EXPECT_EQ(f.sim->CommandLog.count("SLV"), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, DockReentry,
                         ::testing::Values(Transport{TDockMode::USB, InstrumentCarrier::DockUsb, "ReentryDock0"},
                                           Transport{TDockMode::WIZNET, InstrumentCarrier::DockWiznet, "127.18.1.1"},
                                           Transport{TDockMode::DIGI, InstrumentCarrier::DockDigi, "127.18.1.2"}),
                         [](const auto &info) { return DockModeName(info.param.mode); });

} // namespace
