// How the dock link matches replies to commands over each transport: replies longer than their
// layout, a configuration block that arrives in pieces, a reply that comes after its command timed
// out, a reply without a command in front of an event, and the precision of the command timer.
#include "DockTestFixture.h"
#include "UsbDeviceFixture.h"

#include <utility>

namespace {

class DockReplies : public ::testing::TestWithParam<DockTransport>, public DockLinkFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start(GetParam().mode, GetParam().address)); }
    void TearDown() override { Stop(); }

    // The dock answers Name with exactly these bytes after "ACK".
    void Answer(const QByteArray &name, const QByteArray &payload)
    {
        sim->AddCommand({name, nullptr, [payload](TDockSimulator &, const QByteArray &) {
                             return TDockSimulator::Reply::Ack(payload);
                         }});
    }
};

TEST_P(DockReplies, RepliesLongerThanTheirLayoutAreReadFromTheirFirstBytes)
{
    TDockTestRecord record;
    record.InstrumentType = 9;
    record.GasValue = 500;
    const QByteArray recordBytes = record.toWire();
    ASSERT_EQ(recordBytes.size(), 34);

    Answer("ENQ", "\r\n");
    EXPECT_TRUE(dock->SendENQ());

    Answer("SLV", "Idle");
    bool busy = true;
    EXPECT_TRUE(dock->SetDockMode(true, busy));
    EXPECT_FALSE(busy);
    Answer("GST", "Busy\r\n");
    EXPECT_TRUE(dock->GetIsDockBusy(busy));
    EXPECT_TRUE(busy);

    Answer("GTR", recordBytes + "\r\n" + QByteArray(8, 'x'));
    ASSERT_TRUE(dock->GetTestRecord());
    EXPECT_EQ(dock->TestRecord.toWire(), recordBytes);

    Answer("ADC", QByteArray::fromHex("0001000200030004") + "\r\n");
    ASSERT_TRUE(dock->GetAdcCounts());
    EXPECT_EQ(dock->AdcCounts, (std::array<quint16, 4>{1, 2, 3, 4}));

    Answer("RLC0", QByteArray("Line zero here!!") + "\r\n");
    QString line;
    ASSERT_TRUE(dock->ReadLCDText(0, line));
    EXPECT_EQ(line, "Line zero here!!");

    Answer("RTC", QByteArray::fromHex("0102030405001a") + "\r\n");
    ASSERT_TRUE(dock->GetDateTime());
    EXPECT_EQ(dock->DateTime(), QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1)));

    // an event right after the tail of a reply is still raised
    int inRange = 0;
    dock->OnDeviceInRange = [&](QObject *) { ++inRange; };
    sim->ScriptWithReply("ENQ", "EVT4", false);
    EXPECT_TRUE(dock->SendENQ());
    ASSERT_TRUE(waitUntil([&] { return inRange == 1; }));
    EXPECT_EQ(timeouts, 0);
}

TEST_P(DockReplies, AShortReplyFailsItsCommandAndKeepsTheStore)
{
    dock->AdcCounts = {7, 7, 7, 7};
    Answer("ADC", QByteArray::fromHex("000100"));
    EXPECT_FALSE(dock->GetAdcCounts());
    EXPECT_EQ(dock->AdcCounts, (std::array<quint16, 4>{7, 7, 7, 7}));
    // the link goes on with the next command
    sim->AddCommand({"ADC", nullptr, [](TDockSimulator &s, const QByteArray &) {
                         QByteArray words;
                         for (quint16 v : s.AdcCounts)
                             words += QByteArray(1, char(v >> 8)) + char(v & 0xFF);
                         return TDockSimulator::Reply::Ack(words);
                     }});
    EXPECT_TRUE(dock->SendENQ());
    EXPECT_TRUE(dock->GetAdcCounts());
}

// A configuration block split where a USB packet ends, its byte 124 a letter that begins an item.
TEST_P(DockReplies, AConfigurationBlockInPiecesIsNeverTakenShort)
{
    for (char letter : {'A', 'E', 'N', 'x'}) {
        for (const QList<int> &cuts : {QList<int>{64}, QList<int>{128}, QList<int>{192}, QList<int>{64, 128, 192}}) {
            SCOPED_TRACE(QStringLiteral("byte 124 '%1', cut at %2").arg(letter).arg(cuts.first()).toStdString());
            QByteArray block = sim->Config;
            block[124] = letter;
            block[200] = char(0x5A);
            sim->Config = block;
            sim->ScriptSilence("REE");
            sim->OnCommand = [&](const QByteArray &c) {
                if (c == "REE") {
                    const QByteArray wire = sim->Mode() == TDockMode::DIGI ? TDigiDeframer::Build(3, "ACK" + block)
                                                                           : "ACK" + block;
                    sim->SendRawControlAt(wire, cuts, 400);
                }
            };
            timeouts = 0;
            ASSERT_TRUE(dock->GetConfiguration());
            EXPECT_EQ(dock->DockConfiguration(), block);
            EXPECT_EQ(timeouts, 0);
            sim->OnCommand = nullptr;
            // the next write sends the whole block back as it came
            QByteArray other = block;
            other.replace(124, 100, QByteArray(100, 'q'));
            sim->Config = other;
            ASSERT_TRUE(dock->SetConfiguration());
            EXPECT_EQ(sim->Config, block);
            sim->Config = block;
        }
    }
}

// The dock holds back the reply of a command that must time out and sends it when the link reports
// the time-out: the reply comes after the command's limit whatever the load, and the next command,
// under the usual limit, waits long enough for it. (A fixed reply delay between the command's limit
// and the end of that wait missed both on a loaded machine.)
TEST_P(DockReplies, AReplyAfterItsTimeOutCompletesNoLaterCommand)
{
    constexpr int ShortTimeOut = TimeOut / 20; // for the commands that must time out
    QByteArray heldReply;
    dock->OnCmdTimeOut = [&](QObject *) {
        ++timeouts;
        if (!heldReply.isEmpty())
            sim->SendControlPacket(std::exchange(heldReply, QByteArray()));
    };
    // The next Name gets a short limit and its Reply only once that has run out.
    const auto replyAfterTimeOut = [&](const QByteArray &name, const QByteArray &reply) {
        sim->ScriptSilence(name);
        heldReply = reply;
        dock->SetCommandTimeOut(ShortTimeOut);
    };

    // a configuration block that comes late is not the flash date of the next command
    replyAfterTimeOut("REE", "ACK" + sim->Config);
    EXPECT_FALSE(dock->GetConfiguration());
    EXPECT_EQ(timeouts, 1);
    dock->SetCommandTimeOut(TimeOut); // the wait for the late reply is as long
    QString date;
    ASSERT_TRUE(dock->GetFlashDateTime(date));
    EXPECT_EQ(date, QString::fromLatin1(sim->FlashDate));

    // a late bare "ACK" acknowledges no command the dock never answered
    replyAfterTimeOut("ENQ", "ACK");
    EXPECT_FALSE(dock->SendENQ());
    dock->SetCommandTimeOut(TimeOut);
    sim->ScriptSilence("PSS");
    EXPECT_FALSE(dock->SetPumpStatus(50, 1));
    EXPECT_EQ(timeouts, 3);

    // a reply that never comes holds the next command back only for a while
    sim->ScriptSilence("ENQ");
    dock->SetCommandTimeOut(ShortTimeOut);
    EXPECT_FALSE(dock->SendENQ());
    dock->SetCommandTimeOut(TimeOut);
    EXPECT_TRUE(dock->SendENQ());
    EXPECT_TRUE(dock->SetPumpStatus(50, 1));
    EXPECT_EQ(timeouts, 4);
    EXPECT_FALSE(dock->LateReplyOwed());
    EXPECT_TRUE(heldReply.isEmpty());
}

TEST_P(DockReplies, AReplyWithoutACommandDropsNoEventAfterIt)
{
    QStringList raised;
    dock->OnDeviceInRange = [&](QObject *) { raised << "InRange"; };
    dock->OnInstrumentConnected = [&](QObject *) { raised << "Connected"; };
    sim->SendRawControl(sim->Mode() == TDockMode::DIGI ? TDigiDeframer::Build(3, "ACKEVT4") : QByteArray("ACKEVT4"));
    ASSERT_TRUE(waitUntil([&] { return raised.size() == 1; }));
    sim->SendControlPacket("ACKIdle\r\nEVT1");
    ASSERT_TRUE(waitUntil([&] { return raised.size() == 2; }));
    EXPECT_EQ(raised, (QStringList{"InRange", "Connected"}));
    EXPECT_TRUE(dock->SendENQ());
}

TEST_P(DockReplies, AReplyJustInsideTheLimitIsNoTimeOut)
{
    ScopedClockScale realTime(1.0);
    dock->SetCommandTimeOut(3000);
    sim->ScriptDelay("ENQ", 2900);
    EXPECT_TRUE(dock->SendENQ());
    EXPECT_EQ(timeouts, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, DockReplies,
                         ::testing::Values(DockTransport{TDockMode::USB, "RepliesDock0"},
                                           DockTransport{TDockMode::WIZNET, "127.18.2.1"},
                                           DockTransport{TDockMode::DIGI, "127.18.2.2"}),
                         DockTransportName);

TEST(DockSocketErrors, ErrorsCarryTheSocketErrorNumbers)
{
    struct Row {
        QAbstractSocket::SocketError error;
        int number;
    };
    const Row rows[] = {
        {QAbstractSocket::ConnectionRefusedError, 10061}, {QAbstractSocket::RemoteHostClosedError, 10054},
        {QAbstractSocket::OperationError, 10057},         {QAbstractSocket::SocketTimeoutError, 10060},
        {QAbstractSocket::HostNotFoundError, 11001},      {QAbstractSocket::NetworkError, 10065},
        {QAbstractSocket::AddressInUseError, 10048},      {QAbstractSocket::UnknownSocketError, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TVantrelixDock::SocketErrorNumber(row.error), row.number) << int(row.error);
}

TEST(DockSocketErrors, ARefusedAndAResetConnectionReportTheirNumbers)
{
    ScopedClockScale scale(0.05);
    ScriptedDialogs dialogs;
    QList<QPair<int, int>> errors;
    {
        // nothing listens on the dock ports of this address
        TVantrelixDock dock;
        dock.SetDock_Comm_Mode(TDockMode::WIZNET);
        dock.SetEthernetAddress("127.18.2.9");
        dock.OnTCPError = [&](QObject *, int channel, int error, const QString &) { errors.append({channel, error}); };
        dock.EnableDock(true);
        EXPECT_FALSE(dock.IsEnabled());
        ASSERT_FALSE(errors.isEmpty());
        for (const auto &e : errors)
            EXPECT_EQ(e.second, 10061);
    }
    errors.clear();
    TDockSimulator sim;
    ASSERT_TRUE(StartSimulator(sim, TDockMode::DIGI, "127.18.2.10"));
    TVantrelixDock dock;
    dock.SetDock_Comm_Mode(TDockMode::DIGI);
    dock.SetEthernetAddress("127.18.2.10");
    dock.OnTCPError = [&](QObject *, int channel, int error, const QString &) { errors.append({channel, error}); };
    dock.EnableDock(true);
    ASSERT_TRUE(dock.IsEnabled());
    sim.DropConnection();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), qMakePair(0, 10054));
}

} // namespace
