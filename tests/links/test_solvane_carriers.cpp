/*
 * Takes a component through one fixed sequence, handshake, settings read and written back, clock
 * read and standby, and repeats it for every row of a table of carriers and firmware. SetUp starts
 * the simulator behind the row's carrier, the test body drives the component and checks the
 * simulator's side, and TearDown fails the test if a message was shown. The steps build on one
 * another: the write sends the image the read brought in.
 */
#include "SolvaneTestFixture.h"

#include <set>

// One instrument exchange, the same through every carrier the instrument can sit behind.
namespace {

using Sim = InstrumentSimulator;

struct Row {
    const char *name;
    InstrumentCarrier carrier;
    int type;
    const char *firmware;
    const char *address = ""; // the dock's loopback address, or its USB folder name
};

class SolvaneCarriers : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        const Row &row = GetParam();
        Sim::Config config;
        config.typeCode = row.type;
        config.firmware = row.firmware;
        config.variant = 'B';
        config.serial = 777001;
        ASSERT_TRUE(rig.Start(config, row.carrier, row.address));
    }

    void TearDown() override
    {
        EXPECT_TRUE(rig.Shown().messages().empty()) << rig.Shown().texts().join("; ").toStdString();
        rig.Stop();
    }

    SolvaneRig rig;
};

} // namespace

TEST_P(SolvaneCarriers, HandshakeSettingsRoundTripClockAndStandby)
{
    const Row &row = GetParam();
    rig.solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rig.solvane->OnLine(); }, 10000));
    EXPECT_EQ(rig.solvane->InstrumentTypeCode, row.type);
    EXPECT_EQ(rig.solvane->FirmwareVersionText, QString(row.firmware));
    EXPECT_EQ(rig.online, std::vector<bool>{true});

    bool got = false;
    rig.solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { got = true; };
    rig.solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(rig.solvane->UnitEEData, rig.sim->unitEE);
    // The image carries every byte value, the framing bytes 0xE6..0xE8 included.
    const QByteArray before = rig.sim->unitEE;
    // Puts the three framing bytes into the outgoing data: 0xE6 and 0xE7 fill bytes 14 and 15, and
    // 0xE8 goes to byte 60. A carrier that took one of them for framing would spoil the write.
    SolvaneEE::setU16(rig.solvane->UnitEEData, SolvaneEE::Unit::SecurityBeepInterval, 0xE7E6);
    SolvaneEE::setU8(rig.solvane->UnitEEData, SolvaneEE::Unit::AlarmTone, 0xE8);
    int sent = -1;
    rig.solvane->OnSentUnitEE = [&](QObject *, int e) { sent = e; };
    rig.solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 0);
    std::set<int> changed;
    for (int i = 0; i < 64; ++i)
        if (before[i] != rig.sim->unitEE[i])
            changed.insert(i);
    EXPECT_EQ(changed, (std::set<int>{14, 15, 60}));

    QDateTime clock;
    rig.solvane->OnGotRTC = [&](QObject *, const QDateTime &t) { clock = t; };
    rig.sim->setClock(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
    rig.solvane->ReadRTC();
    // A default QDateTime is invalid, so the variable itself tells whether the callback has run.
    ASSERT_TRUE(waitUntil([&] { return clock.isValid(); }));
    EXPECT_LE(std::abs(clock.secsTo(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)))), 2);

    rig.solvane->GoOnline(false);
    ASSERT_TRUE(waitUntil([&] { return rig.online.size() == 2; }, 10000));
    EXPECT_FALSE(rig.online.back());
    // Shows that the instrument itself went to standby; the offline event speaks for the PC's side
    // alone.
    EXPECT_TRUE(rig.sim->standby);
}

// The first field becomes the test's name through the lambda, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Carriers, SolvaneCarriers,
    ::testing::Values(Row{"pty_classic", InstrumentCarrier::Pty, 9, "6.5"}, Row{"pty_new_generation", InstrumentCarrier::Pty, 10, "9.21"},
                      Row{"irda_classic_40_byte_chunks", InstrumentCarrier::IrDA, 9, "7.6"},
                      Row{"irda_new_generation_large_packets", InstrumentCarrier::IrDA, 9, "9.21"},
                      Row{"irda_solmark", InstrumentCarrier::IrDA, 10, "6.5"},
                      Row{"dock_wiznet", InstrumentCarrier::DockWiznet, 9, "9.21", "127.7.2.1"},
                      Row{"dock_digi", InstrumentCarrier::DockDigi, 10, "6.5", "127.7.2.2"},
                      Row{"dock_usb", InstrumentCarrier::DockUsb, 9, "7.6", "VantrelixDock7"}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
