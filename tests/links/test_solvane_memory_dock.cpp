#include "DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "SeatedInstrumentThread.h"
#include "Solvane.h"
#include "SolvaneFlashImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    TDockMode mode;
    const char *address;
};

class SolvaneThroughDock : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Sim::Config config;
        config.typeCode = 9;
        config.firmware = "9.21";
        config.variant = 'D';
        sim = std::make_unique<Sim>(config);
        dock = std::make_unique<DockLinkFixture>();
        ASSERT_TRUE(dock->Start(GetParam().mode, GetParam().address));
        seat = std::make_unique<InstrumentDockCarrier>(sim.get(), dock->sim.get());
        seat->insert();
        link = std::make_unique<TQelLink>();
        link->setVantrelixDock(dock->dock.get());
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(link.get());
        solvane->setTimeOut(10);
        solvane->OnTimeOut = [this](QObject *) { ++timeOuts; };
        solvane->GoOnline(true);
        ASSERT_TRUE(waitUntil([&] { return solvane->OnLine(); }, 10000));
    }

    void TearDown() override
    {
        solvane.reset();
        link.reset();
        seat.reset();
        if (dock) {
            EXPECT_TRUE(dock->dialogs.messages().empty()) << dock->dialogs.texts().join("; ").toStdString();
            dock->Stop();
        }
        EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        EXPECT_EQ(timeOuts, 0);
    }

    QTemporaryDir dir;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<DockLinkFixture> dock;
    std::unique_ptr<InstrumentDockCarrier> seat;
    std::unique_ptr<TQelLink> link;
    std::unique_ptr<TSolvane> solvane;
    int timeOuts = 0;
};

} // namespace

TEST_P(SolvaneThroughDock, EventsSessionsAndRecordsWithRefusalsOnTheWay)
{
    for (int i = 0; i < 20; ++i)
        sim->events.push_back(sim->makeEvent(Sim::packTime(QDateTime(QDate(2026, 4, 1), QTime(9, i, 0))), 300 + i,
                                             100 + i, 45, 1 << (i % 5)));
    for (int n = 1; n <= 3; ++n)
        sim->sessions.push_back(
            Sim::makeSession(n, n * 25, Sim::packTime(QDateTime(QDate(2026, 4, n), QTime(7, 0, 0))), 30));
    sim->misbehave("DED", Sim::Fault::Nak, 2);
    sim->misbehave("RSS", Sim::Fault::Garbage, 1);
    sim->misbehave("DSD", Sim::Fault::WrongEcho, 2);
    sim->misbehave("DSD", Sim::Fault::Nak, 1);

    bool events = false;
    solvane->OnEventsDownloaded = [&](QObject *) { events = true; };
    solvane->DownloadEvents();
    ASSERT_TRUE(waitUntil([&] { return events; }, 10000));
    ASSERT_EQ(solvane->Events.size(), 20);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(solvane->Events[i - 1], sim->events[size_t(i - 1)]);

    std::vector<TDownloadResult> sessions;
    solvane->OnSessionsDownloaded = [&](QObject *, TDownloadResult r) { sessions.push_back(r); };
    solvane->DownloadSessions();
    ASSERT_TRUE(waitUntil([&] { return !sessions.empty(); }, 10000));
    EXPECT_EQ(sessions, std::vector<TDownloadResult>{ddNoError});
    ASSERT_EQ(solvane->SessionCounter(), 3);

    // Each session from the last down, as the dock page asks for them.
    solvane->setRecordsPerPacket(14);
    for (int n = 3; n >= 1; --n) {
        SCOPED_TRACE(n);
        std::vector<TDownloadResult> records;
        solvane->OnRecordsDownloaded = [&](QObject *, TDownloadResult r) { records.push_back(r); };
        solvane->DownloadRecords(n, 1);
        ASSERT_TRUE(waitUntil([&] { return !records.empty(); }, 10000));
        EXPECT_EQ(records, std::vector<TDownloadResult>{ddNoError});
        const auto &expected = sim->sessions[size_t(n - 1)].records;
        ASSERT_EQ(solvane->Records.size(), qsizetype(expected.size()));
        for (size_t r = 0; r < expected.size(); ++r)
            EXPECT_EQ(solvane->Records[qsizetype(r)], expected[r]);
    }
}

TEST_P(SolvaneThroughDock, NewGenerationImageUploadsAndTheInstrumentComesBackWithIt)
{
    ScopedClockScale faster(0.02); // 391 pages, each followed by the link's send pause
    ASSERT_TRUE(QDir(dir.path()).mkpath("res"));
    QFile loaderFile(dir.filePath("res/SV_LOADER.bin"));
    ASSERT_TRUE(loaderFile.open(QIODevice::WriteOnly));
    loaderFile.write(QByteArray(Img::LoaderSize, char(0x3C)));
    loaderFile.close();
    ScopedEnv resources("VANTRELIX_RESOURCES", dir.filePath("res").toLocal8Bit());

    QByteArray image(Img::NewGenerationSize, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 13) & 0xFF);
    SolvaneEE::setU16(image, Img::NewGeneration::Version, 930);
    QFile f(dir.filePath("ng-d.hex"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();

    solvane->FlashFileNameNGD = f.fileName();
    ASSERT_TRUE(solvane->LoadMatchingFlashFile());
    EXPECT_EQ(solvane->FlashFileVersionText, "9.3");
    std::vector<int> programmed;
    solvane->OnProgFlashSent = [&](QObject *, int e) { programmed.push_back(e); };
    sim->misbehave("WEP", Sim::Fault::Silence, 1);
    solvane->StartFlashUpload();
    ASSERT_TRUE(waitUntil([&] { return !programmed.empty() || !dock->dialogs.messages().empty(); }, 30000));
    EXPECT_EQ(programmed, std::vector<int>{0});
    EXPECT_EQ(sim->receivedImage(), image);
    EXPECT_EQ(sim->loaderChunks.size(), 4u);

    ASSERT_TRUE(waitUntil([&] { return !link->Connected(); }));
    solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return solvane->OnLine(); }, 10000));
    EXPECT_EQ(solvane->FirmwareVersionText, "9.30");
    EXPECT_DOUBLE_EQ(solvane->GetInstrumentFlashVersion(), solvane->GetFlashFileVersion());
}

INSTANTIATE_TEST_SUITE_P(Docks, SolvaneThroughDock,
                         ::testing::Values(Row{"wiznet", TDockMode::WIZNET, "127.8.1.1"},
                                           Row{"digi", TDockMode::DIGI, "127.8.1.2"},
                                           Row{"usb", TDockMode::USB, "VantrelixDock8"}),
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
