#include "Clock.h"
#include "DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "Dialogs.h"
#include "InstrumentIrdaCarrier.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <set>

// One instrument exchange, the same through every carrier the instrument can sit behind.
namespace {

using Sim = InstrumentSimulator;

enum class Carrier { Pty, IrDA, DockWiznet, DockDigi, DockUsb };

struct Row {
    const char *name;
    Carrier carrier;
    int type;
    const char *firmware;
    const char *address = ""; // the dock's loopback address, or its USB folder name
};

class SolvaneCarriers : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const Row &row = GetParam();
        Sim::Config config;
        config.typeCode = row.type;
        config.firmware = row.firmware;
        config.variant = 'B';
        config.serial = 777001;
        sim = std::make_unique<Sim>(config);
        const QString registry = dir.filePath("registry.ini");
        QFile f(registry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM7\n");
        f.close();
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", registry.toLocal8Bit()));
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit()));
        const QString irda = dir.filePath("irda");
        env.push_back(std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", irda.toLocal8Bit()));
        switch (row.carrier) {
        case Carrier::Pty:
            pty = std::make_unique<InstrumentPtyCarrier>(sim.get());
            ASSERT_TRUE(pty->open(dir.filePath("COM7")));
            break;
        case Carrier::IrDA:
            ir = std::make_unique<InstrumentIrdaCarrier>(sim.get());
            ASSERT_TRUE(ir->open(irda, "Solvane-777001", 0xA1B2C3D4));
            break;
        case Carrier::DockWiznet:
        case Carrier::DockDigi:
        case Carrier::DockUsb: {
            const TDockMode mode = row.carrier == Carrier::DockUsb    ? TDockMode::USB
                                   : row.carrier == Carrier::DockDigi ? TDockMode::DIGI
                                                                      : TDockMode::WIZNET;
            dockLink = std::make_unique<DockLinkFixture>();
            ASSERT_TRUE(dockLink->Start(mode, row.address));
            inDock = std::make_unique<InstrumentDockCarrier>(sim.get(), dockLink->sim.get());
            inDock->insert();
            break;
        }
        }
        link = std::make_unique<TQelLink>();
        if (dockLink)
            link->setVantrelixDock(dockLink->dock.get());
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(link.get());
        solvane->setTimeOut(30);
        solvane->OnIsOnline = [this](QObject *, bool s) { online.push_back(s); };
    }

    void TearDown() override
    {
        solvane.reset();
        link.reset();
        ir.reset();
        pty.reset();
        inDock.reset();
        if (dockLink) {
            EXPECT_TRUE(dockLink->dialogs.messages().empty()) << dockLink->dialogs.texts().join("; ").toStdString();
            dockLink->Stop();
        }
        EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join("; ").toStdString();
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    ScriptedDialogs dialogs;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<InstrumentPtyCarrier> pty;
    std::unique_ptr<InstrumentIrdaCarrier> ir;
    std::unique_ptr<DockLinkFixture> dockLink;
    std::unique_ptr<InstrumentDockCarrier> inDock;
    std::unique_ptr<TQelLink> link;
    std::unique_ptr<TSolvane> solvane;
    std::vector<bool> online;
};

} // namespace

TEST_P(SolvaneCarriers, HandshakeSettingsRoundTripClockAndStandby)
{
    const Row &row = GetParam();
    solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return solvane->OnLine(); }, 10000));
    EXPECT_EQ(solvane->InstrumentTypeCode, row.type);
    EXPECT_EQ(solvane->FirmwareVersionText, QString(row.firmware));
    EXPECT_EQ(online, std::vector<bool>{true});

    bool got = false;
    solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { got = true; };
    solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(solvane->UnitEEData, sim->unitEE);
    // The image carries every byte value, the framing bytes 0xE6..0xE8 included.
    const QByteArray before = sim->unitEE;
    SolvaneEE::setU16(solvane->UnitEEData, SolvaneEE::Unit::SecurityBeepInterval, 0xE7E6);
    SolvaneEE::setU8(solvane->UnitEEData, SolvaneEE::Unit::AlarmTone, 0xE8);
    int sent = -1;
    solvane->OnSentUnitEE = [&](QObject *, int e) { sent = e; };
    solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 0);
    std::set<int> changed;
    for (int i = 0; i < 64; ++i)
        if (before[i] != sim->unitEE[i])
            changed.insert(i);
    EXPECT_EQ(changed, (std::set<int>{14, 15, 60}));

    QDateTime clock;
    solvane->OnGotRTC = [&](QObject *, const QDateTime &t) { clock = t; };
    sim->setClock(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return clock.isValid(); }));
    EXPECT_LE(std::abs(clock.secsTo(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)))), 2);

    solvane->GoOnline(false);
    ASSERT_TRUE(waitUntil([&] { return online.size() == 2; }, 10000));
    EXPECT_FALSE(online.back());
    EXPECT_TRUE(sim->standby);
    if (ir) {
        EXPECT_TRUE(ir->errors().isEmpty()) << ir->errors().join("; ").toStdString();
    }
    if (pty) {
        EXPECT_TRUE(pty->reader().errors().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Carriers, SolvaneCarriers,
    ::testing::Values(Row{"pty_classic", Carrier::Pty, 9, "6.5"}, Row{"pty_new_generation", Carrier::Pty, 10, "9.21"},
                      Row{"irda_classic_40_byte_chunks", Carrier::IrDA, 9, "7.6"},
                      Row{"irda_new_generation_large_packets", Carrier::IrDA, 9, "9.21"},
                      Row{"irda_solmark", Carrier::IrDA, 10, "6.5"},
                      Row{"dock_wiznet", Carrier::DockWiznet, 9, "9.21", "127.7.2.1"},
                      Row{"dock_digi", Carrier::DockDigi, 10, "6.5", "127.7.2.2"},
                      Row{"dock_usb", Carrier::DockUsb, 9, "7.6", "VantrelixDock7"}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
