#include "../links/DockTestFixture.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"

#include <QCoreApplication>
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

// A flashed instrument says goodbye and restarts, which takes far longer than the PC's "DSC" for
// the link that said goodbye: however late that "DSC" comes, it never meets the restarted instrument.
TEST_P(InstrumentInDock, FlashedInstrumentIsBackOnlyAfterThePcLetGoOfItsGoodbye)
{
    const Row &row = GetParam();
    ASSERT_TRUE(link.Start(row.mode, row.address));
    instrument = std::make_unique<InstrumentSimulator>(InstrumentSimulator::Config{});
    carrier = std::make_unique<InstrumentDockCarrier>(instrument.get(), link.sim.get());
    int connects = 0, disconnects = 0;
    link.dock->OnInstrumentConnected = [&](QObject *) { ++connects; };
    link.dock->OnInstrumentDisconnected = [&](QObject *) { ++disconnects; };
    bool busy = false;
    ASSERT_TRUE(link.dock->SetDockMode(true, busy));
    carrier->seat();
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }));

    instrument->restartAfterGoodbye = true; // as "PFM" leaves it
    ASSERT_TRUE(link.dock->SendUserData("STB"));
    ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(waitUntil([&] { return connects > 1; }, Clock::ms(2 * InstrumentDockCarrier::RestartDelayMs)));
    EXPECT_EQ(instrument->restarts, 0);

    ASSERT_TRUE(link.dock->DisconnectInstrument());
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }));
    EXPECT_EQ(instrument->restarts, 1);
    EXPECT_EQ(disconnects, 1) << "the late DSC cut the restarted instrument";
}

INSTANTIATE_TEST_SUITE_P(Transports, InstrumentInDock,
                         ::testing::Values(Row{"wiznet", TDockMode::WIZNET, "127.7.3.1"},
                                           Row{"digi", TDockMode::DIGI, "127.7.3.2"},
                                           Row{"usb", TDockMode::USB, "VantrelixDock7"}),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// DIGI user data carries no length: a dock command written right behind an instrument request, so
// that both arrive in one read, is still a command, and the instrument gets only its request.
TEST(InstrumentInDigiDock, RequestsAndCommandsThatRunTogetherAreTakenApart)
{
    const char *address = "127.7.3.4";
    TDockSimulator sim;
    ASSERT_TRUE(waitUntil([&] { return sim.StartDigi(QHostAddress(QString::fromLatin1(address))); }, 60000));
    InstrumentSimulator::Config config;
    config.firmware = "6.3";
    InstrumentSimulator instrument(config);
    InstrumentDockCarrier carrier(&instrument, &sim);
    QTcpSocket pc;
    pc.connectToHost(QString::fromLatin1(address), 5000);
    ASSERT_TRUE(waitUntil([&] { return pc.state() == QAbstractSocket::ConnectedState; }));
    carrier.insert();
    const QByteArray control(1, char(3)), user(1, char(4));
    pc.write(control + "SLV");
    ASSERT_TRUE(waitUntil([&] { return carrier.connected(); }));

    // A page of the image with its sum, full of the byte that begins a command.
    QByteArray data(62, '\x03'); // classic firmware: 62 bytes and the sum
    const int sum = int(data.size()) * 3;
    data += char(sum >> 8);
    data += char(sum & 0xFF);
    const QByteArray page = "WEP" + QByteArray("\x00\x04", 2) + data;
    const QByteArray lcd = "LCD1SV 42% done     ";
    // Each on its own, then all in one write, then one write cut inside the page.
    const QList<QByteArray> writes{user + "ENQ", control + lcd, user + page + control + lcd + user + "RSC" + control + "GST",
                                   user + page.left(20), page.mid(20) + control + lcd};
    for (const QByteArray &w : writes) {
        pc.write(w);
        ASSERT_TRUE(pc.waitForBytesWritten(5000));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return sim.CommandLog.size() == 5 && instrument.requests().size() == 4; }))
        << ::testing::PrintToString(sim.CommandLog);
    EXPECT_EQ(sim.CommandLog, (QList<QByteArray>{"SLV", lcd, lcd, "GST", lcd}));
    EXPECT_EQ(instrument.requests(), (QList<QByteArray>{"ENQ", page, "RSC", page}));
    EXPECT_TRUE(sim.Errors().isEmpty()) << sim.Errors().join("; ").toStdString();
    EXPECT_TRUE(instrument.protocolErrors().isEmpty()) << instrument.protocolErrors().join("; ").toStdString();
    pc.abort();
    sim.Stop();
}
