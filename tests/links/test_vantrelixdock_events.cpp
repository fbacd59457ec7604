// Dock events and their arguments, raised by the simulated dock and read by the link.
#include "DockTestFixture.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Every event handler writes its name and arguments as one text into a single list, so a test can
// compare the order, the number and the values of the events in one step. The received control
// data goes into a separate list, which also tells when a packet has been read.
class DockEvents : public ::testing::Test, public DockLinkFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start(TDockMode::WIZNET, "127.3.2.1"));
        TVantrelixDock &d = *dock;
        // Builds a handler for an event without arguments. The text is captured by value, since
        // the handler runs long after this call has returned.
        auto note = [this](const QString &text) { return [this, text](QObject *) { raised << text; }; };
        d.OnPumpLowFlow = note("PumpLowFlow");
        d.OnInstrumentConnected = note("InstrumentConnected");
        d.OnInstrumentDisconnected = note("InstrumentDisconnected");
        d.OnTestCompleted = [this](QObject *, TTestResult r) { raised << QStringLiteral("TestCompleted %1").arg(int(r)); };
        d.OnDeviceInRange = note("DeviceInRange");
        d.OnDeviceRemoved = note("DeviceRemoved");
        d.OnFailedToConnect = note("FailedToConnect");
        d.OnStateChange = [this](QObject *, TDockState s) { raised << QStringLiteral("StateChange %1").arg(int(s)); };
        d.OnGotGasReading = [this](QObject *, qint16 v) { raised << QStringLiteral("GasReading %1").arg(v); };
        d.OnSpanCalibration = [this](QObject *, TSpanCalDueTo c) {
            raised << QStringLiteral("SpanCalibration %1").arg(int(c));
        };
        d.OnMultipleTCPConnections = note("MultipleTCPConnections");
        d.OnEmailDelivered = [this](QObject *, bool ok) { raised << QStringLiteral("EmailDelivered %1").arg(ok); };
        d.OnAudioTest = [this](QObject *, int low, int peak) {
            raised << QStringLiteral("AudioTest %1 %2").arg(low).arg(peak);
        };
        // Besides the raw packets, this handler receives the readable texts the link gives for
        // some events, so a test that counts entries must clear the list first.
        d.OnDebugRcvControlData = [this](QObject *, const QByteArray &data) { debug << data; };
    }
    void TearDown() override { Stop(); }

    // Sends one packet from the dock and waits until the link has read it.
    void Deliver(const QByteArray &packet)
    {
        // The debug copy is the sign that the link has read the packet. The count is taken before
        // sending, as entries of earlier packets may still be in the list; the short pump
        // afterwards leaves time for the handlers. A failed wait ends only this helper, and the
        // calling test goes on.
        const int before = int(debug.size());
        sim->SendControlPacket(packet);
        ASSERT_TRUE(waitUntil([&] { return debug.size() > before; }));
        Clock::pump(50);
    }

    QStringList raised;
    QList<QByteArray> debug;
};

// One event code, the argument bytes that follow it on the wire and the text the fixture's handler
// should record.
struct EventRow {
    char code;
    QByteArray args;
    const char *raised; // "" when the code raises nothing
};

// Argument forms differ by code. '9' is a signed 16-bit number with the high byte first: FF FE is
// -2 and 01 2C is 256 + 44 = 300. '8' starts with its own length, here 5 for "hello". 'D' takes an
// ASCII digit, while '3', '7' and 'B' take a plain byte and 'E' takes two. The unknown 'Z' must
// not stop the reading of what follows.
const EventRow kEventRows[] = {
    {'0', {}, "PumpLowFlow"},
    {'1', {}, "InstrumentConnected"},
    {'2', {}, "InstrumentDisconnected"},
    {'3', QByteArray(1, 5), "TestCompleted 5"},
    {'4', {}, "DeviceInRange"},
    {'5', {}, "DeviceRemoved"},
    {'6', {}, "FailedToConnect"},
    {'7', QByteArray(1, 20), "StateChange 20"},
    {'8', QByteArray("\x05hello", 6), ""},
    {'9', QByteArray("\xFF\xFE", 2), "GasReading -2"},
    {'9', QByteArray("\x01\x2C", 2), "GasReading 300"},
    {'B', QByteArray(1, 3), "SpanCalibration 3"},
    {'C', {}, "MultipleTCPConnections"},
    {'D', "1", "EmailDelivered 1"},
    {'D', "0", "EmailDelivered 0"},
    {'E', QByteArray("\x28\x5A", 2), "AudioTest 40 90"},
    {'Z', {}, ""},
};

TEST_F(DockEvents, EachCodeRaisesItsEventWithItsArguments)
{
    for (const EventRow &row : kEventRows) {
        SCOPED_TRACE(std::string(1, row.code));
        raised.clear();
        // The event is followed by a marker so that an argument length read wrong shows up.
        Deliver(QByteArray("EVT") + row.code + row.args + "EVT2");
        QStringList expected;
        if (*row.raised)
            expected << row.raised;
        // The marker adds this entry for every row, so the row for code '2' expects the same text
        // twice.
        expected << "InstrumentDisconnected";
        EXPECT_EQ(raised, expected);
    }
    // Result and state keep the last value received. Only one row carries a result, 5, and only
    // one a state, 20, so the later rows must have left both alone.
    EXPECT_EQ(dock->TestResult(), TTestResult::LOW_FLOW);
    EXPECT_EQ(dock->DockState(), TDockState::Cmd_Spanning);
}

TEST_F(DockEvents, DebugTextsOfConnectedInRangeAndStateChange)
{
    // Packets with a state byte are given a size of 5, because the state 0 would otherwise be cut
    // off as the end of the string.
    const std::pair<QByteArray, QByteArray> rows[] = {
        {"EVT1", "Instrument Connected Event"},
        {"EVT4", "Instrument In Range Event"},
        {QByteArray("EVT7\x00", 5), "Dock State : Cmd_Enq "},
        {QByteArray("EVT7\x19", 5), "Dock State : Cmd_WSensorEE"},
    };
    for (const auto &[packet, text] : rows) {
        debug.clear();
        Deliver(packet);
        Clock::pump(50);
        EXPECT_TRUE(debug.contains(text)) << text.toStdString();
    }
    // A state above the last one is kept and raised, but gives no text.
    debug.clear();
    int changes = 0;
    // Replaces the fixture's handler, so this change is counted here and not written to the common
    // list.
    dock->OnStateChange = [&](QObject *, TDockState) { ++changes; };
    Deliver(QByteArray("EVT7\x1A", 5));
    EXPECT_EQ(debug, QList<QByteArray>{QByteArray("EVT7\x1A", 5)}); // the packet only
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(int(dock->DockState()), 26);
}

TEST_F(DockEvents, UnboundEventsAreSkippedQuietly)
{
    TVantrelixDock &d = *dock;
    d.OnInstrumentConnected = nullptr;
    d.OnStateChange = nullptr;
    debug.clear();
    // Both events are in one packet, four bytes and five. The state must be stored even though
    // nobody listens, which the last check shows with the value 3.
    Deliver(QByteArray("EVT1EVT7\x03", 9));
    EXPECT_EQ(debug.size(), 1); // the packet only: no event texts without their events
    EXPECT_EQ(dock->DockState(), TDockState::Cmd_BatVoltage);
}

TEST_F(DockEvents, EveryEventOfALongPacketIsRaisedInOrder)
{
    // A busy program reads a whole test's events at once: its end comes last and must not be lost.
    QByteArray packet;
    QStringList expected;
    // Fourteen state events of 5 bytes, the result with 5 and three plain events of 4 make 87
    // bytes and 18 events. The states count upwards, so a lost or swapped event shows in the
    // comparison.
    for (int k = 0; k < 14; ++k) {
        packet += QByteArray("EVT7") + char(k);
        expected << QStringLiteral("StateChange %1").arg(k);
    }
    packet += QByteArray("EVT3") + char(0);
    expected << QStringLiteral("TestCompleted 0");
    packet += "EVT5EVT4EVT1";
    expected << QStringLiteral("DeviceRemoved") << QStringLiteral("DeviceInRange") << QStringLiteral("InstrumentConnected");
    Deliver(packet);
    // Waits for at least the expected number and leaves it to the exact comparison to find one too
    // many.
    ASSERT_TRUE(waitUntil([&] { return raised.size() >= expected.size(); }));
    EXPECT_EQ(raised, expected);
}

TEST_F(DockEvents, EventCutAcrossPacketsIsRaisedOnceWhole)
{
    sim->SetSplitWrites(true);
    Deliver(QByteArray("EVTE\x11\x22", 6));
    // Deliver may return as soon as the first piece has been read, so the event itself needs its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return !raised.isEmpty(); }));
    Clock::pump(100);
    EXPECT_EQ(raised, QStringList{"AudioTest 17 34"});
}

TEST_F(DockEvents, EventInsideReplyPayloadIsData)
{
    // A display line that spells an event and a reply.
    sim->LcdLines[1] = "EVT0 ACK EVT1 ok";
    QByteArray payload;
    // The text is exactly 16 characters long, and the reply is asked for with that fixed length.
    // The link must take the payload by count and not search it for events or for another ACK.
    EXPECT_TRUE(dock->ExchangeCommand("RLC1", TReplyLength::Fixed(16), &payload, 8));
    EXPECT_EQ(payload, sim->LcdLines[1]);
    Clock::pump(100);
    EXPECT_TRUE(raised.isEmpty());
}

TEST_F(DockEvents, ConfigurationPinIsMaskedInTheDebugCopy)
{
    // The PIN takes bytes 84 and 85 of the configuration block. In a packet they stand three bytes
    // later, behind ACK or WEE, hence the 3 + 84 below.
    sim->Config[84] = char(0x12);
    sim->Config[85] = char(0x34);
    debug.clear();
    QList<QByteArray> sent;
    dock->OnDebugSndControlData = [&](QObject *, const QByteArray &data) { sent << data; };
    QByteArray block;
    ASSERT_TRUE(dock->ExchangeCommand("REE", dock->ReplyLengthOfKind(4), &block, 4));
    // Only the debug copies are masked. The caller gets the real bytes, and writing the block back
    // must store them; masked bytes here would overwrite the PIN with asterisks.
    EXPECT_EQ(block.mid(84, 2), QByteArray("\x12\x34"));
    ASSERT_FALSE(debug.isEmpty());
    EXPECT_EQ(debug.first().mid(3 + 84, 2), "**");
    ASSERT_TRUE(dock->ExecuteCommand("WEE" + block, 0));
    // The first entry is the REE request and the second the WEE with the block, so the last one is
    // the one to check.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().mid(3 + 84, 2), "**");
    EXPECT_EQ(sim->Config.mid(84, 2), QByteArray("\x12\x34"));
}

} // namespace

namespace {

// A trace viewer on the runtime folder's pipe that answers each message with an empty one.
class TraceViewer {
public:
    // A message begins with a 12-byte header: the total size at offset 0 and the size of the text
    // at offset 8, both 32 bits with the low byte first. The text follows in UTF-8. Each
    // connection carries one message, and the viewer closes it after the answer.
    explicit TraceViewer(const QString &folder)
    {
        server.setSocketOptions(QLocalServer::UserAccessOption);
        server.listen(folder + "/PipeDebugPipe");
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
            QLocalSocket *c = server.nextPendingConnection();
            QObject::connect(c, &QLocalSocket::readyRead, c, [this, c] {
                // A message can arrive in several pieces, so they are collected per connection.
                // The 12-byte test comes first because the total size can be read only once the
                // header is there.
                buffer[c] += c->readAll();
                const QByteArray &in = buffer[c];
                if (in.size() >= 12 && in.size() >= qFromLittleEndian<qint32>(in.constData())) {
                    const int length = qFromLittleEndian<qint32>(in.constData() + 8);
                    texts << QString::fromUtf8(in.mid(12, length));
                    // The answer is a bare header: total size 12 and text size 0.
                    c->write(QByteArray("\x0c\0\0\0\x01\0\0\0\0\0\0\0", 12));
                    c->disconnectFromServer();
                }
            });
        });
    }
    QLocalServer server;
    QMap<QLocalSocket *, QByteArray> buffer;
    QStringList texts;
};

class DockTrace : public ::testing::Test, public DockLinkFixture {
protected:
    // The link is not started here, since the test must first have a viewer listening in the
    // runtime folder.
    DockTrace() : runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit()) {}
    void TearDown() override { Stop(); }
    // Must be declared before the variable below, which takes its path from this folder. Members
    // are destroyed in reverse, so the folder also outlives the setting that points to it.
    QTemporaryDir runtime;
    ScopedEnv runtimeEnv;
};

TEST_F(DockTrace, FlashToolTracesNameTheDockAndHideThePin)
{
    TraceViewer viewer(runtime.path());
    ASSERT_TRUE(viewer.server.isListening());
    ASSERT_TRUE(Start(TDockMode::WIZNET, "127.3.2.2"));
    dock->SetDock_Number("7");
    // The clear request of the instrument's event log is announced in every program.
    EXPECT_TRUE(dock->SendUserData("RAE"));
    ASSERT_TRUE(waitUntil([&] { return viewer.texts.contains("COMMAND=CLEAR"); }));
    // Only the dock flash tool traces the link's steps.
    const int before = int(viewer.texts.size());
    // With TraceToPipe still off this command must add no text, which the unchanged count shows
    // after the pump.
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    Clock::pump(100);
    EXPECT_EQ(viewer.texts.size(), before);
    dock->TraceToPipe = true;
    QByteArray block = sim->Config;
    block[84] = char(0x04);
    block[85] = char(0xD2); // PIN 1234
    EXPECT_TRUE(dock->ExecuteCommand("WEE" + block, 0));
    // Waits for at least three new texts, so that the checks below search more than the first line
    // of the trace.
    ASSERT_TRUE(waitUntil([&] { return viewer.texts.size() > before + 2; }));
    const QString all = viewer.texts.join('\n');
    // Dumps write each byte as a decimal number in brackets: W is 87, E is 69 and the masking
    // asterisk is 42. The 7 is the dock number set above.
    EXPECT_TRUE(all.contains("VANTRELIXDOCK-7-ExecuteCommand (87)(69)(69)")) << all.toStdString();
    // The PIN bytes 4 and 210 never appear next to each other in a dump.
    EXPECT_FALSE(all.contains("(4)(210)"));
    EXPECT_TRUE(all.contains("(42)(42)"));
}

} // namespace
