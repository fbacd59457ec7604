// Command exchange of the dock link against the simulated dock, over each network transport.
#include "DockTestFixture.h"
#include "UsbDeviceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace {

// One run of the suite. The address is an IP address for the network modes and a device name for
// USB; Start takes either in the same place.
struct Transport {
    TDockMode mode;
    const char *address;
};

// Runs each test once per Transport. A failed ASSERT in SetUp makes gtest skip the test body but
// still call TearDown, so Stop has to cope with a link that came up only in part.
class DockExchange : public ::testing::TestWithParam<Transport>, public DockLinkFixture {
protected:
    void SetUp() override { ASSERT_TRUE(Start(GetParam().mode, GetParam().address)); }
    void TearDown() override { Stop(); }
};

// Builds the payload expected for ADC: each 16-bit count with its high byte first, so 0x0123
// becomes the bytes 01 23. Comparing against the simulator's own counts keeps the tests free of
// fixed values.
QByteArray AdcWords(const TDockSimulator &sim)
{
    QByteArray out;
    for (quint16 v : sim.AdcCounts) {
        out += char(v >> 8);
        out += char(v & 0xFF);
    }
    return out;
}

struct ExchangeCase {
    const char *name;
    // Prepares the simulator just before the command; null runs the command against the simulator
    // as the loop has reset it.
    std::function<void(TDockSimulator &)> script;
    QByteArray command;
    // Goes to ReplyLengthOfKind to get the accepted lengths and again to ExchangeCommand, so the
    // two always agree for a case.
    int replyKind;
    bool result;
    // Expected payload on success; a null array means the simulator's own value is checked below.
    std::function<QByteArray(const TDockSimulator &)> payload;
    // Time-outs counted for this case alone; a NAK or a dropped link ends the command with none.
    int timeouts;
    int connectedEvents;
    // False where the script takes the link down; the loop then enables the dock again before the
    // next case.
    bool enabledAfter;
};

// The cases share one link and one simulator and run in this order. Between them the loop restores
// only Config, split writes and the GST answer, so a script that changes anything else must not
// disturb the cases after it.
const ExchangeCase kExchangeCases[] = {
    {"AckWithPayload", nullptr, "ADC", 1, true, AdcWords, 0, 0, true},
    {"Nak", [](TDockSimulator &s) { s.ScriptNak("ENQ"); }, "ENQ", 0, false, nullptr, 0, 0, true},
    {"TimeOut", [](TDockSimulator &s) { s.ScriptSilence("ENQ"); }, "ENQ", 0, false, nullptr, 1, 0, true},
    {"EventBeforeAckInOnePacket", [](TDockSimulator &s) { s.ScriptWithReply("GST", "EVT1"); }, "GST", 6, true,
     [](const TDockSimulator &) { return QByteArray("I"); }, 0, 1, true},
    {"EventAfterAckInOnePacket", [](TDockSimulator &s) { s.ScriptWithReply("RLC0", "EVT1", false); }, "RLC0", 8,
     true, [](const TDockSimulator &s) { return s.LcdLines[0]; }, 0, 1, true},
    {"ReplySplitAcrossWrites", [](TDockSimulator &s) { s.SetSplitWrites(true); }, "REE", 4, true,
     [](const TDockSimulator &s) { return s.Config; }, 0, 0, true},
    {"AliasSpellingEventAndAckIsData", [](TDockSimulator &s) { s.SetAlias("REVTECH ACK NAK"); }, "REE", 4, true,
     [](const TDockSimulator &s) { return s.Config; }, 0, 0, true},
    {"ShortConfigurationOfOldFirmware", [](TDockSimulator &s) { s.SetFirmwareVersion(599); }, "REE", 4, true,
     [](const TDockSimulator &s) { return s.Config.left(124); }, 0, 0, true},
    {"LongerReplyIsReadFromItsFirstBytes",
     [](TDockSimulator &s) {
         // The handler answers with the two bytes IX where the case expects I: surplus bytes must
         // neither fail the command nor reach the payload.
         s.AddCommand({"GST", nullptr, [](TDockSimulator &, const QByteArray &) {
                           return TDockSimulator::Reply::Ack("IX");
                       }});
     },
     "GST", 6, true, [](const TDockSimulator &) { return QByteArray("I"); }, 0, 0, true},

    {"DroppedLinkEndsCommand", [](TDockSimulator &s) { s.ScriptDrop("ENQ"); }, "ENQ", 0, false, nullptr, 0, 0,
     false},
};

// Sends each case's command over the same link, so the table also shows that a failed exchange
// leaves the link fit for the next one.
TEST_P(DockExchange, TableOfExchangeCases)
{
    for (const ExchangeCase &c : kExchangeCases) {
        SCOPED_TRACE(c.name);
        if (!dock->IsEnabled()) {
            // The simulator must have seen the old connection end before a new one is opened;
            // otherwise its state could still be that of the old link.
            ASSERT_TRUE(waitUntil([&] { return !sim->PcConnected(); }));
            ASSERT_TRUE(Enable());
        }
        // A new simulator serves only as the source of an unaltered Config, in case an earlier
        // script changed it.
        TDockSimulator fresh;
        sim->Config = fresh.Config;
        sim->SetSplitWrites(false);
        if (c.script)
            c.script(*sim);
        timeouts = 0;
        int connected = 0;
        dock->OnInstrumentConnected = [&](QObject *) { ++connected; };
        QByteArray payload;
        const bool result = dock->ExchangeCommand(c.command, dock->ReplyLengthOfKind(c.replyKind), &payload,
                                                  c.replyKind);
        EXPECT_EQ(result, c.result);
        // The expected payload is worked out after the exchange, from the simulator's state at
        // that moment. Cases without a payload function check the result alone.
        if (c.payload && c.result) {
            EXPECT_EQ(payload, c.payload(*sim));
        }
        // Anything still on its way (a late event, a second write) arrives before the checks.
        Clock::pump(200);
        EXPECT_EQ(timeouts, c.timeouts);
        EXPECT_EQ(connected, c.connectedEvents);
        EXPECT_EQ(dock->IsEnabled(), c.enabledAfter);
        // However the exchange ended, the command must not stay pending, since a pending command
        // makes the link refuse the next one.
        EXPECT_NE(dock->CommandState, TVantrelixDock::TCommandState::Pending);
        // Fatal, because last() below needs a non-empty list. The log is not cleared between
        // cases, so only its last entry belongs to this one.
        ASSERT_FALSE(sim->CommandLog.isEmpty());
        EXPECT_TRUE(sim->CommandLog.last().startsWith(c.command));
        // Rebuild the simulator's answers that a case replaced.
        sim->AddCommand({"GST", nullptr, [](TDockSimulator &s, const QByteArray &) {
                             return TDockSimulator::Reply::Ack(QByteArray(1, s.Busy ? 'B' : 'I'));
                         }});
    }
}

// EVT1 arrives ahead of the ADC reply, so its handler runs inside ExchangeCommand. The nested
// command must fail at once, and the outer one must still get its own payload.
TEST_P(DockExchange, SecondCommandFromEventHandlerIsRefusedWhileOneIsPending)
{
    sim->ScriptWithReply("ADC", "EVT1");
    // Starts as true so that the test also fails if the handler never runs.
    bool nestedResult = true;
    dock->OnInstrumentConnected = [&](QObject *) { nestedResult = dock->ExecuteCommand("ENQ", 0); };
    QByteArray payload;
    // Eight bytes are four counts of two bytes each.
    EXPECT_TRUE(dock->ExchangeCommand("ADC", TReplyLength::Fixed(8), &payload, 1));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(payload, AdcWords(*sim));
    // ENQ is missing from the log: the refused command was not sent at all, rather than sent and
    // then ignored.
    EXPECT_EQ(sim->CommandLog, QList<QByteArray>{"ADC"});
}

// The dock sends the reply of a command that must time out only once the link reports the time-out:
// it comes after the command's limit whatever the load, and the next command, under the usual limit,
// waits long enough for it. (Fixed reply delays around a 150 ms limit missed both on a loaded machine.)
TEST_P(DockExchange, LateReplyOfTimedOutCommandDoesNotCompleteTheNext)
{
    QList<QByteArray> held; // the replies the dock sends at the link's next time-outs, one each
    // Replaces the handler for this test, so it has to count the time-outs itself. Sending from
    // here puts each held reply after the limit of its own command.
    dock->OnCmdTimeOut = [&](QObject *) {
        ++timeouts;
        if (!held.isEmpty())
            sim->SendControlPacket(held.takeFirst());
    };
    sim->ScriptSilence("ADC");
    held.append("ACK" + AdcWords(*sim));
    // A twentieth of the usual limit, since this command is meant to time out and nothing is
    // gained by waiting longer.
    dock->SetCommandTimeOut(TimeOut / 20);
    EXPECT_FALSE(dock->ExecuteCommand("ADC", 1));
    EXPECT_EQ(timeouts, 1);
    // The busy query is answered after the late ADC reply has arrived: that reply must not count,
    // nor the busy query's own late reply for the next one.
    dock->SetCommandTimeOut(TimeOut); // the wait for the late ADC reply is as long
    // GST stays unanswered too. If the late ADC reply were taken for its answer, the command would
    // succeed; it has to time out and so bring the count to 2.
    sim->ScriptSilence("GST");
    held.append("ACKB");
    EXPECT_FALSE(dock->ExecuteCommand("GST", 6));
    EXPECT_EQ(timeouts, 2);
    QByteArray payload;
    EXPECT_TRUE(dock->ExchangeCommand("GST", TReplyLength::Fixed(1), &payload, 6));
    // The late reply carried B, while the dock's real answer is I, so the payload shows which of
    // the two completed the command.
    EXPECT_EQ(payload, "I");
    EXPECT_TRUE(held.isEmpty());
}

// A NAK is an answer, so no late reply is owed and the next command must not lose time waiting for
// one. Its reply comes after two thirds of the limit: with a limit of 300 that is 200, too late if
// more than a third had been used up.
TEST_P(DockExchange, AfterNakTheNextCommandGetsItsFullTime)
{
    sim->ScriptNak("ENQ");
    EXPECT_FALSE(dock->ExecuteCommand("ENQ", 0));
    EXPECT_EQ(timeouts, 0);
    sim->ScriptDelay("ENQ", TimeOut * 2 / 3);
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    EXPECT_EQ(timeouts, 0);
}

// The data contains control bytes and text that looks like a reply: ACK arriving as user data must
// reach the receiver unchanged and not be read as an answer to a command.
TEST_P(DockExchange, UserDataBothWays)
{
    EXPECT_TRUE(dock->SendUserData("RSC\x01"));
    ASSERT_TRUE(waitUntil([&] { return !sim->UserDataLog.isEmpty(); }));
    EXPECT_EQ(sim->UserDataLog.join(), "RSC\x01");
    sim->SendUserData("ACK\x05\x06");
    ASSERT_TRUE(waitUntil([&] { return !userData.isEmpty(); }));
    EXPECT_EQ(userData.join(), "ACK\x05\x06");
    // Without a receiver the data is dropped quietly.
    dock->OnRcvUserData = nullptr;
    sim->SendUserData("ACK");
    Clock::pump(200);
    EXPECT_TRUE(dialogs.messages().empty());
}

// The link already knows of the loss when the command is given, so each failed call adds exactly
// one message. The wording depends on the transport, and only the network text names the
// destination and the command.
TEST_P(DockExchange, CommandOnLostLinkFailsOnceWithOneReport)
{
    const bool usbLink = GetParam().mode == TDockMode::USB;
    sim->DropConnection();
    ASSERT_TRUE(waitUntil([&] { return !dock->IsEnabled(); }));
    EXPECT_FALSE(dock->ExecuteCommand("ENQ", 0));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const QString notEnabled =
        usbLink ? QStringLiteral("Send Error, USB Dock not Enabled!")
                : QStringLiteral("Send Error,TCP Dock not Enabled! Destination=%1 Message=ENQ").arg(GetParam().address);
    EXPECT_EQ(dialogs.texts().first(), notEnabled);
    EXPECT_FALSE(dock->SendUserData("RSC"));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.texts().last(), "Send Error, Dock not Enabled 3!");
    // Bound to the debug handler, the network texts leave the message boxes alone.
    QStringList debug;
    dock->OnDebugMessage = [&](QObject *, const QString &text) { debug << text; };
    EXPECT_FALSE(dock->ExecuteCommand("ENQ", 0));
    EXPECT_FALSE(dock->SendUserData("RSC"));
    // On a network link both texts go to the handler and the boxes stay at 2. Over USB one text
    // goes to the handler and the other still opens a box, which makes 3.
    EXPECT_EQ(debug.size(), usbLink ? 1 : 2);
    EXPECT_EQ(dialogs.messages().size(), usbLink ? 3u : 2u);
}

// Unlike a loss the link has already noticed, the connection here ends while the dock still counts
// as enabled. The command must find this out itself and fail without waiting for its limit.
TEST_P(DockExchange, CommandOnAConnectionTheDockClosedFailsAtOnce)
{
    // How the dock closes: a network dock its connections; a USB dock, which stays listed, one or
    // both of its control pipes.
    const bool usbLink = GetParam().mode == TDockMode::USB;
    // USB gets three rounds: pipe 2, pipe 3, then both. A network link gets one round with an
    // empty pipe list, because DropConnection needs no pipe.
    const QList<QList<int>> closings = usbLink ? QList<QList<int>>{{2}, {3}, {2, 3}} : QList<QList<int>>{{}};
    for (const QList<int> &pipes : closings) {
        SCOPED_TRACE(pipes.size() == 1 ? pipes[0] : pipes.size());
        // Every round starts on a new link, and the ENQ that succeeds proves it works before it is
        // closed. Without that, a later failure could come from a link that never worked.
        dock->EnableDock(false);
        ASSERT_TRUE(waitUntil([&] { return !sim->PcConnected(); }));
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(dock->ExecuteCommand("ENQ", 0));
        timeouts = 0;
        dialogs.clear();
        if (usbLink) {
            for (int pipe : pipes)
                sim->UsbDevice()->dropHostConnection(pipe);
            // Waits until each pipe dropped in this round has lost its host; the pipe left open in
            // a one-pipe round is not checked.
            ASSERT_TRUE(waitUntil([&] {
                return std::none_of(pipes.begin(), pipes.end(), [&](int p) { return sim->UsbDevice()->hostConnected(p); });
            }));
        } else {
            sim->DropConnection(); // the command goes before the link has heard of it
        }
        // Neither command waits for a reply that cannot come: no time-out, no late reply owed.
        for (int command = 0; command < 2; ++command) {
            EXPECT_FALSE(dock->ExecuteCommand("ENQ", 0));
            EXPECT_EQ(timeouts, 0);
            EXPECT_FALSE(dock->LateReplyOwed());
            EXPECT_NE(dock->CommandState, TVantrelixDock::TCommandState::Pending);
        }
        if (usbLink) {
            EXPECT_TRUE(dock->IsEnabled()); // the dock is still listed
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
        }
    }
}

// The simulator drops the link when the first user data reaches it, while most of the 5000 bytes
// may still be waiting. The send has to return false instead of waiting for a connection that is
// gone.
TEST_P(DockExchange, LinkDroppedDuringLongUserDataSendEndsWithFalse)
{
    if (GetParam().mode == TDockMode::USB)
        GTEST_SKIP() << "over USB the worker writes the data after the send has returned";
    sim->OnUserDataFromPC = [&](const QByteArray &) { sim->DropConnection(); };
    EXPECT_FALSE(dock->SendUserData(QByteArray(5000, 'x')));
    // The loss may be reported or not, but not once for each piece that could not be sent.
    EXPECT_LE(dialogs.messages().size(), 1u);
}

// The events are counted after a further 200 of pumping, so a second closed event that arrives
// late would be caught. Enabling again must raise one connected event for the whole link.
TEST_P(DockExchange, ClosingRaisesClosedOnce)
{
    if (GetParam().mode == TDockMode::USB)
        GTEST_SKIP() << "the connection events are those of the network links";
    int closed = 0;
    dock->OnTCPClosed = [&](QObject *) { ++closed; };
    dock->EnableDock(false);
    EXPECT_FALSE(dock->IsEnabled());
    Clock::pump(200);
    EXPECT_EQ(closed, 1);
    int connected = 0;
    dock->OnTCPConnected = [&](QObject *) { ++connected; };
    dock->EnableDock(true);
    EXPECT_TRUE(dock->IsEnabled());
    EXPECT_EQ(connected, 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, DockExchange,
                         ::testing::Values(Transport{TDockMode::WIZNET, "127.3.1.1"},
                                           Transport{TDockMode::DIGI, "127.3.1.2"},
                                           Transport{TDockMode::USB, "VantrelixDock1"}),
                         [](const auto &info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // which the mode names satisfy.
                             QString name;
                             TVantrelixDock::DisplayDockCommMode(info.param.mode, name);
                             return name.toStdString();
                         });

// Has no SetUp because the tests differ in mode and address, and one builds its link by hand; each
// starts what it needs.
class WiznetLink : public ::testing::Test, public DockLinkFixture {
protected:
    void TearDown() override { Stop(); }
};

TEST_F(WiznetLink, UserDataOfOneOrTwoBytesIsDelivered)
{
    ASSERT_TRUE(Start(TDockMode::WIZNET, "127.3.1.3"));
    sim->SendUserData("A");
    ASSERT_TRUE(waitUntil([&] { return userData.size() == 1; }));
    // Sent only after the first piece has arrived, since TCP could otherwise deliver both as one
    // piece and the list would hold a single entry.
    sim->SendUserData("OK");
    ASSERT_TRUE(waitUntil([&] { return userData.size() == 2; }));
    EXPECT_EQ(userData, (QList<QByteArray>{"A", "OK"}));
}

// While Flashing is set, short pieces add their length to FlashAckCount instead of going to the
// user data handler. B and F count like the acknowledgement bytes and also raise the erase or
// write error.
TEST_F(WiznetLink, ShortUserDataWhileFlashingCountsAsAcknowledgement)
{
    ASSERT_TRUE(Start(TDockMode::WIZNET, "127.3.1.6"));
    dock->Flashing = true;
    const struct {
        // "\x06" "B" is written as two literals because a hex escape takes every hex digit that
        // follows, so \x06B would be read as one character.
        QByteArray piece;
        // The running total after the piece, not its increase: 8, then 8 + 2 = 10, then 10 + 3 =
        // 13. The 150 bytes of x add nothing, and the 150 acknowledgements give 163.
        int count;
        // Null means the piece must open no message box.
        const char *message;
    } rows[] = {
        {QByteArray(8, '\x06'), 8, nullptr},
        {"\x06" "B", 10, "Error erasing Flash!"},
        {"F\x06\x06", 13, "Error writing Flash!"},
        {QByteArray(150, 'x'), 13, nullptr},     // a long piece of other data is dropped
        {QByteArray(150, '\x06'), 163, nullptr}, // acknowledgements read late, all at once, count
    };
    for (const auto &row : rows) {
        dialogs.clear();
        dock->FlashError = false; // each row as the first error of a programming run
        sim->SendUserData(row.piece);
        const int before = dock->FlashAckCount;
        if (row.count != before)
            ASSERT_TRUE(waitUntil([&] { return dock->FlashAckCount == row.count; }));
        else
            waitUntil([] { return false; }, 150); // nothing may change: give the piece time to arrive
        EXPECT_EQ(dock->FlashAckCount, row.count);
        EXPECT_EQ(dialogs.texts(), row.message ? QStringList{row.message} : QStringList{});
    }
    // Nothing sent while flashing may have reached the receiver, not even the long piece that was
    // not counted.
    EXPECT_TRUE(userData.isEmpty());
}

// Checks the simulator rather than the link: other tests rely on Errors being empty, which means
// something only if bad input does get recorded there.
TEST_F(WiznetLink, SimulatorFailsOnUnknownCommandsAndMalformedFrames)
{
    ASSERT_TRUE(Start(TDockMode::WIZNET, "127.3.1.7"));
    EXPECT_FALSE(dock->ExecuteCommand("XYZ", 0));
    ASSERT_EQ(sim->Errors().size(), 1);
    EXPECT_TRUE(sim->Errors().first().startsWith("unknown command"));
    sim->ClearLogs();
    Stop();
    ASSERT_TRUE(Start(TDockMode::DIGI, "127.3.1.7"));
    QTcpSocket raw;
    raw.connectToHost("127.3.1.7", TVantrelixDock::ControlPort);
    ASSERT_TRUE(raw.waitForConnected(5000));
    // Goes through a plain socket to put bytes on the control port without the link's framing. The
    // escape ends at 07 because j is no hex digit, so five bytes are sent.
    raw.write("\x07junk");
    ASSERT_TRUE(waitUntil([&] { return !sim->Errors().isEmpty(); }));
    EXPECT_TRUE(sim->Errors().first().startsWith("malformed DIGI frame"));
    sim->ClearLogs();
}

TEST_F(WiznetLink, RefusedUserDataPortLeavesNoConnectionUp)
{
    // A dock that listens on the control port only.
    sim = std::make_unique<TDockSimulator>();
    ASSERT_TRUE(StartSimulator(*sim, TDockMode::DIGI, "127.3.1.4"));
    // No mode is set, so the link keeps its default, WIZNET, although the simulator was started as
    // DIGI.
    dock = std::make_unique<TVantrelixDock>();
    dock->SetEthernetAddress("127.3.1.4");
    int connected = 0;
    dock->OnTCPConnected = [&](QObject *) { ++connected; };
    QList<int> errorChannels;
    dock->OnTCPError = [&](QObject *, int channel, int error, const QString &text) {
        errorChannels << channel;
        EXPECT_EQ(error, 10061); // the socket error number of a refused connection
        EXPECT_FALSE(text.isEmpty());
    };
    dock->EnableDock(true);
    EXPECT_FALSE(dock->IsEnabled());
    // Just one error, from channel 1: the control connection did come up and reports nothing.
    EXPECT_EQ(errorChannels, QList<int>{1});
    // The control connection that succeeded has to be closed again. The second check after the
    // pumping makes sure that it does not come back.
    EXPECT_TRUE(waitUntil([&] { return !sim->PcConnected(); }));
    Clock::pump(200);
    EXPECT_FALSE(sim->PcConnected());
    EXPECT_EQ(connected, 0);
}

class PausedDock : public ::testing::TestWithParam<TDockMode>, public DockLinkFixture {
protected:
    void TearDown() override { Stop(); }
};

// After an instrument message a network dock gets its pause before the next command; the pause
// is this link's only: another dock's command is answered meanwhile, and A's command waits.
TEST_P(PausedDock, ThePauseAfterAnInstrumentMessageHoldsOnlyItsOwnDock)
{
    ASSERT_TRUE(Start(GetParam(), "127.3.1.8"));
    TDockSimulator otherSim;
    ASSERT_TRUE(StartSimulator(otherSim, TDockMode::DIGI, "127.3.1.9"));
    TVantrelixDock other;
    other.SetDock_Comm_Mode(TDockMode::DIGI);
    other.SetEthernetAddress("127.3.1.9");
    other.SetCommandTimeOut(TimeOut);
    other.EnableDock(true);
    ASSERT_TRUE(other.IsEnabled());

    ScopedClockScale pace(10.0); // a 1 s pause: the test's next line comes well within it on a busy machine
    QElapsedTimer sinceMessage;
    // Minus one means nothing has been sent yet; the handler below stores the time of the send,
    // which is zero or more.
    qint64 commandSentAfter = -1;
    dock->OnDebugSndControlData = [&](QObject *, const QByteArray &) { commandSentAfter = sinceMessage.elapsed(); };
    bool otherAnswered = false, ownSentBeforeOther = false;
    sinceMessage.start();
    ASSERT_TRUE(dock->SendUserData("RSC\x01"));
    // A zero timer fires only once events are processed, which first happens inside the
    // ExecuteCommand below. So the other dock's command runs during the pause; a pause that
    // blocked the thread would let this dock's command go out first.
    QTimer::singleShot(0, [&] {
        otherAnswered = other.ExecuteCommand("ENQ", 0);
        // Read directly after the other dock's answer: a stored time at this point would mean that
        // the pause had not held this dock's command back.
        ownSentBeforeOther = commandSentAfter >= 0;
    });
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    EXPECT_TRUE(otherAnswered);
    EXPECT_FALSE(ownSentBeforeOther);
    // The pause of 100 ms at a scale of 10 is 1 s. The clock was started before the user data was
    // sent, so the measured time includes that send.
    EXPECT_GE(commandSentAfter, Clock::ms(100));
    EXPECT_EQ(sim->CommandLog, QList<QByteArray>{"ENQ"});
    EXPECT_EQ(otherSim.CommandLog, QList<QByteArray>{"ENQ"});
    EXPECT_TRUE(otherSim.Errors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transports, PausedDock, ::testing::Values(TDockMode::WIZNET, TDockMode::DIGI),
                         [](const auto &info) { return DockModeName(info.param); });

// Checks both ways to a mode's name: the static call gives the bare text for any mode, the member
// puts a prefix before the link's own mode. The defaults of an untouched link follow.
TEST(DockModeText, NamesOfTheModes)
{
    const std::pair<TDockMode, const char *> rows[] = {
        {TDockMode::WIZNET, "WIZNET"}, {TDockMode::DIGI, "DIGI"}, {TDockMode::USB, "USB"}, {TDockMode::UNKNOWN, "UNKNOWN"}};
    for (const auto &[mode, text] : rows) {
        QString shown;
        TVantrelixDock::DisplayDockCommMode(mode, shown);
        EXPECT_EQ(shown, text);
        TVantrelixDock dock;
        dock.SetDock_Comm_Mode(mode);
        dock.DockModeasString(shown);
        EXPECT_EQ(shown, QStringLiteral("Dock Mode = ") + text);
    }
    TVantrelixDock fresh;
    EXPECT_EQ(fresh.Dock_Comm_Mode(), TDockMode::WIZNET);
    EXPECT_EQ(fresh.CommandTimeOut(), 10000);
}

// USB mode without a device and the unknown mode have nothing to connect through, so setting an
// address must not be enough to enable the link.
TEST(DockModeText, LinkWithoutNetworkModeNeverEnables)
{
    ScriptedDialogs dialogs;
    for (TDockMode mode : {TDockMode::USB, TDockMode::UNKNOWN}) {
        TVantrelixDock dock;
        dock.SetDock_Comm_Mode(mode);
        dock.SetEthernetAddress("127.3.1.5");
        dock.EnableDock(true);
        EXPECT_FALSE(dock.IsEnabled());
        EXPECT_FALSE(dock.ExecuteCommand("ENQ", 0));
    }
}

} // namespace

namespace {

// Has no SetUp because most of these tests build the device and the link themselves, to control
// what is present when the link is enabled.
class UsbLink : public ::testing::Test, public DockLinkFixture {
protected:
    void TearDown() override { Stop(); }
};

TEST_F(UsbLink, EnablingPicksTheFirstListedDockAndSendingWhileHaltedRestartsPolling)
{
    sim = std::make_unique<TDockSimulator>();
    ASSERT_TRUE(sim->StartUsb("VantrelixDock7"));
    usb = std::make_unique<TUSBDevice>();
    dock = std::make_unique<TVantrelixDock>();
    dock->SetDock_Comm_Mode(TDockMode::WIZNET); // the device decides, whatever the mode says
    // The link gets a plain pointer; the fixture's usb member keeps ownership and has to stay
    // alive while the link uses it.
    dock->SetUSBDevice(usb.get());
    dock->SetCommandTimeOut(TimeOut);
    dock->EnableDock(true);
    ASSERT_TRUE(dock->IsEnabled());
    EXPECT_EQ(usb->DeviceName(), sim->UsbDevicePath());
    // Enabling opens the device but leaves it halted. The first command reports this, restarts the
    // polling and still gets its answer, so it succeeds despite the message.
    EXPECT_TRUE(usb->Halted);
    EXPECT_TRUE(dock->ExecuteCommand("ENQ", 0));
    EXPECT_EQ(dialogs.texts(), QStringList{"Cant Send, USB Halted!, Restarting."});
    EXPECT_FALSE(usb->Halted);
    dock->EnableDock(false);
    EXPECT_FALSE(dock->IsEnabled());
}

// Two different failures: a device list that could be read but is empty, and one that could not be
// read because its root directory is missing. Neither may leave the dock enabled after the first
// try.
TEST_F(UsbLink, EnablingWithoutAnyDockSaysSo)
{
    usb = std::make_unique<TUSBDevice>();
    dock = std::make_unique<TVantrelixDock>();
    dock->SetUSBDevice(usb.get());
    dock->EnableDock(true);
    EXPECT_FALSE(dock->IsEnabled());
    EXPECT_EQ(dialogs.texts(), QStringList{"No devices found!"});
    dialogs.clear();
    ScopedEnv gone("VANTRELIX_USB_ROOT", usbRoot.filePath("missing").toLocal8Bit());
    dock->EnableDock(true);
    EXPECT_EQ(dialogs.texts(), QStringList{"Failed to Update Device List!"});
}

// A block of 237 bytes completes REE over USB and arrives at its real length, without padding. The
// accepted lengths depend on the link: one without a USB device does not list 237.
TEST_F(UsbLink, ShortConfigurationBlockIsTakenOverUsbOnly)
{
    ASSERT_TRUE(Start(TDockMode::USB, "VantrelixDock8"));
    sim->AddCommand({"REE", nullptr, [](TDockSimulator &s, const QByteArray &) {
                         return TDockSimulator::Reply::Ack(s.Config.left(237));
                     }});
    QByteArray block;
    EXPECT_TRUE(dock->ExchangeCommand("REE", dock->ReplyLengthOfKind(4), &block, 4));
    EXPECT_EQ(block, sim->Config.left(237));
    TVantrelixDock network;
    EXPECT_FALSE(network.ReplyLengthOfKind(4).Lengths.contains(237));
}

TEST_F(UsbLink, DeviceOutlivesItsLink)
{
    ASSERT_TRUE(Start(TDockMode::USB, "VantrelixDock9"));
    // Only the link is destroyed; the device and the simulator live on, so the event raised next
    // still reaches the device.
    dock.reset();
    // Data arriving after the link is gone finds no handler of it.
    sim->RaiseEvent('1');
    Clock::pump(200);
    // The link must have removed its handler when it was destroyed, or the device would call into
    // an object that no longer exists.
    EXPECT_FALSE(usb->OnPipeData);
}

} // namespace
