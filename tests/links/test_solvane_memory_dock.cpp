#include "DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "SeatedInstrumentThread.h"
#include "Solvane.h"
#include "SolvaneFlashImage.h"
#include "SolvaneTestFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

// Downloads and an image upload with the instrument seated in a simulated dock, reached over each
// dock transport: the instrument's messages travel bare in the dock's user-data channel. Message
// boxes go to the dock fixture's scripted dialogs.
namespace {

using Sim = InstrumentSimulator;
namespace Img = SolvaneFlashImage;

struct Row {
    const char *name;
    InstrumentCarrier carrier;
    const char *address;
};

class SolvaneThroughDock : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        Sim::Config config;
        config.typeCode = 9;
        config.firmware = "9.21";
        config.variant = 'D';
        ASSERT_TRUE(rig.Start(config, GetParam().carrier, GetParam().address, 10));
        ASSERT_TRUE(rig.GoOnline());
    }

    void TearDown() override
    {
        // What the instrument and the link show on their way down counts too.
        rig.solvane.reset();
        rig.link.reset();
        EXPECT_TRUE(rig.Shown().messages().empty()) << rig.Shown().texts().join("; ").toStdString();
        rig.Stop();
        EXPECT_EQ(rig.timeOuts, 0);
    }

    SolvaneRig rig;
};

} // namespace

TEST_P(SolvaneThroughDock, EventsSessionsAndRecordsWithRefusalsOnTheWay)
{
    for (int i = 0; i < 20; ++i)
        rig.sim->events.push_back(rig.sim->makeEvent(
            Sim::packTime(QDateTime(QDate(2026, 4, 1), QTime(9, i, 0))), 300 + i, 100 + i, 45, 1 << (i % 5)));
    for (int n = 1; n <= 3; ++n)
        rig.sim->sessions.push_back(
            Sim::makeSession(n, n * 25, Sim::packTime(QDateTime(QDate(2026, 4, n), QTime(7, 0, 0))), 30));
    rig.sim->misbehave("DED", Sim::Fault::Nak, 2);
    rig.sim->misbehave("RSS", Sim::Fault::Garbage, 1);
    rig.sim->misbehave("DSD", Sim::Fault::WrongEcho, 2);
    rig.sim->misbehave("DSD", Sim::Fault::Nak, 1);

    bool events = false;
    rig.solvane->OnEventsDownloaded = [&](QObject *) { events = true; };
    rig.solvane->DownloadEvents();
    ASSERT_TRUE(waitUntil([&] { return events; }, 10000));
    ASSERT_EQ(rig.solvane->Events.size(), 20);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(rig.solvane->Events[i - 1], rig.sim->events[size_t(i - 1)]);

    std::vector<TDownloadResult> sessions;
    rig.solvane->OnSessionsDownloaded = [&](QObject *, TDownloadResult r) { sessions.push_back(r); };
    rig.solvane->DownloadSessions();
    ASSERT_TRUE(waitUntil([&] { return !sessions.empty(); }, 10000));
    EXPECT_EQ(sessions, std::vector<TDownloadResult>{ddNoError});
    ASSERT_EQ(rig.solvane->SessionCounter(), 3);

    // Each session from the last down, as the dock page asks for them.
    rig.solvane->setRecordsPerPacket(14);
    for (int n = 3; n >= 1; --n) {
        SCOPED_TRACE(n);
        std::vector<TDownloadResult> records;
        rig.solvane->OnRecordsDownloaded = [&](QObject *, TDownloadResult r) { records.push_back(r); };
        rig.solvane->DownloadRecords(n, 1);
        ASSERT_TRUE(waitUntil([&] { return !records.empty(); }, 10000));
        EXPECT_EQ(records, std::vector<TDownloadResult>{ddNoError});
        const auto &expected = rig.sim->sessions[size_t(n - 1)].records;
        ASSERT_EQ(rig.solvane->Records.size(), qsizetype(expected.size()));
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_EQ(rig.solvane->Records[qsizetype(r)], expected[r]);
    }
}

TEST_P(SolvaneThroughDock, NewGenerationImageUploadsAndTheInstrumentComesBackWithIt)
{
    ScopedClockScale faster(0.02); // 391 pages, each followed by the link's send pause
    ASSERT_TRUE(QDir(rig.dir.path()).mkpath("res"));
    QFile loaderFile(rig.dir.filePath("res/SV_LOADER.bin"));
    ASSERT_TRUE(loaderFile.open(QIODevice::WriteOnly));
    loaderFile.write(QByteArray(Img::LoaderSize, char(0x3C)));
    loaderFile.close();

    QByteArray image(Img::NewGenerationSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 13) & 0xFF);
    SolvaneEE::setU16(image, Img::NewGeneration::Version, 930);
    QFile f(rig.dir.filePath("ng-d.hex"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();

    rig.solvane->FlashFileNameNGD = f.fileName();
    ASSERT_TRUE(rig.solvane->LoadMatchingFlashFile());
    EXPECT_EQ(rig.solvane->FlashFileVersionText, "9.3");
    std::vector<int> programmed;
    rig.solvane->OnProgFlashSent = [&](QObject *, int e) { programmed.push_back(e); };
    rig.sim->misbehave("WEP", Sim::Fault::Silence, 1);
    const size_t reportsBefore = rig.online.size();
    rig.solvane->StartFlashUpload();
    ASSERT_TRUE(waitUntil([&] { return !programmed.empty() || !rig.Shown().messages().empty(); }, 30000));
    EXPECT_EQ(programmed, std::vector<int>{0});
    EXPECT_EQ(rig.sim->receivedImage(), image);
    EXPECT_EQ(rig.sim->loaderChunks.size(), 4u);

    // The instrument goes, and the link says so. The dock is still in slave mode, so the restarted
    // instrument may be connected again a few tens of milliseconds later: the report is what counts,
    // not a moment with the link down (a busy test may never look inside that gap).
    ASSERT_TRUE(waitUntil([&] {
        return std::find(rig.online.begin() + std::ptrdiff_t(reportsBefore), rig.online.end(), false) != rig.online.end();
    }));
    rig.solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rig.solvane->OnLine(); }, 10000));
    EXPECT_EQ(rig.solvane->FirmwareVersionText, "9.30");
    EXPECT_DOUBLE_EQ(rig.solvane->GetInstrumentFlashVersion(), rig.solvane->GetFlashFileVersion());
}

INSTANTIATE_TEST_SUITE_P(Docks, SolvaneThroughDock,
                         ::testing::Values(Row{"wiznet", InstrumentCarrier::DockWiznet, "127.8.1.1"},
                                           Row{"digi", InstrumentCarrier::DockDigi, "127.8.1.2"},
                                           Row{"usb", InstrumentCarrier::DockUsb, "VantrelixDock8"}),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// The instrument answers from its own thread at once, so its replies arrive while the dock link
// still rests after the request's send: every next request must still go out.
TEST(SolvaneThroughBusyDock, RepliesDuringTheSendPauseKeepTheChainsGoing)
{
    ScopedClockScale scale(0.05);
    ScriptedDialogs dialogs;
    Sim::Config config;
    config.firmware = "9.21";
    SeatedInstrumentThread devices(TDockMode::WIZNET, QHostAddress("127.8.1.3"), config, [](Sim &sim) {
        for (int i = 0; i < 30; ++i)
            sim.events.push_back(sim.makeEvent(Sim::packTime(QDateTime(QDate(2026, 2, 1), QTime(5, i, 0))), i, i, i, 1));
        sim.sessions.push_back(Sim::makeSession(1, 50, Sim::packTime(QDateTime(QDate(2026, 2, 2), QTime(1, 0, 0))), 5));
    });
    ASSERT_TRUE(devices.listening());
    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(TDockMode::WIZNET);
    dock.SetEthernetAddress("127.8.1.3");
    dock.SetCommandTimeOut(3000);
    dock.EnableDock(true);
    ASSERT_TRUE(dock.IsEnabled());
    TQelLink link;
    link.setVantrelixDock(&dock);
    TSolvane solvane;
    solvane.setQelLink(&link);
    solvane.setTimeOut(20);
    int timeOuts = 0;
    solvane.OnTimeOut = [&](QObject *) { ++timeOuts; };
    solvane.GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return solvane.OnLine(); }, 10000));

    bool events = false;
    solvane.OnEventsDownloaded = [&](QObject *) { events = true; };
    solvane.DownloadEvents();
    ASSERT_TRUE(waitUntil([&] { return events; }, 10000));
    EXPECT_EQ(solvane.Events.size(), 30);

    std::vector<TDownloadResult> done;
    solvane.OnSessionsDownloaded = [&](QObject *, TDownloadResult r) { done.push_back(r); };
    solvane.DownloadSessions();
    ASSERT_TRUE(waitUntil([&] { return !done.empty(); }, 10000));
    done.clear();
    solvane.OnRecordsDownloaded = [&](QObject *, TDownloadResult r) { done.push_back(r); };
    solvane.DownloadRecords(1, 1);
    ASSERT_TRUE(waitUntil([&] { return !done.empty(); }, 10000));
    EXPECT_EQ(done, std::vector<TDownloadResult>{ddNoError});
    EXPECT_EQ(solvane.Records.size(), 50);
    EXPECT_EQ(timeOuts, 0);
    devices.inspect([](Sim &sim, TDockSimulator &dockSim) {
        // Every handshake step went out once: none waited for its time-out to be asked again.
        QList<QByteArray> handshake;
        for (const QByteArray &r : sim.requests())
            if (r == "ENQ" || r == "WHO" || r == "VFL" || r == "FLV")
                handshake << r;
        EXPECT_EQ(handshake, (QList<QByteArray>{"ENQ", "WHO", "VFL", "FLV"}));
        EXPECT_TRUE(sim.protocolErrors().isEmpty()) << sim.protocolErrors().join("; ").toStdString();
        EXPECT_TRUE(dockSim.Errors().isEmpty()) << dockSim.Errors().join("; ").toStdString();
    });
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join("; ").toStdString();
}
