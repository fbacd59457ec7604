// The Tessaron dock's and the VX6 dock's links against their simulated docks, over TCP on
// loopback addresses of this file's own and over USB folders.
#include "SiblingDockFixture.h"
#include "TraceViewerFake.h"
#include "uPipes.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

using Profile = TDockSimulator::Profile;

// Runs each test body once per dock kind and transport. The rig supplies the simulator as sim and
// the common interface as link; vx6 or tessaron gives the kind's own interface, so a test must
// branch on IsVX6() before using either.
class SiblingDock : public ::testing::TestWithParam<SiblingTransport>, public SiblingDockRig {
protected:
    void SetUp() override { ASSERT_TRUE(Start(GetParam())); }
    void TearDown() override { Stop(); }
};

// Builds the 16-character form of an LCD line: longer text is cut, shorter text is filled with
// spaces. "Hello" gets 11 spaces, and an empty text becomes 16 of them.
QByteArray Padded(const QByteArray &text)
{
    QByteArray out = text.left(16);
    out.append(16 - out.size(), ' ');
    return out;
}

// One row of the command table. script prepares the simulator, run performs the operation on the
// link, sent is compared with the last command the dock logged, and check looks at the state left
// behind. A null script or check is skipped.
struct CommandCase {
    const char *name;
    std::function<void(TDockSimulator &)> script;
    // Runs the operation; its result must be true.
    std::function<bool(SiblingDockRig &)> run;
    QByteArray sent; // the command as the dock received it
    std::function<void(SiblingDockRig &)> check;
};

// The rows share one dock and run in order, and the simulator's state carries over apart from its
// logs and Busy. MasterWhileIdle relies on this: the row before it has put the dock in slave mode,
// so finding Slave false proves that a change was made.
const CommandCase kCommandCases[] = {
    {"AdcAndBatteryVoltage", nullptr, [](SiblingDockRig &r) { return r.link->BatteryVoltage() == 200; }, "ADC",
     [](SiblingDockRig &r) {
         EXPECT_EQ(r.link->AdcCounts[0], r.sim->AdcCounts[0]);
         EXPECT_EQ(r.link->AdcCounts[3], r.sim->AdcCounts[3]);
     }},
    {"SlaveWhileTheDockIsBusy", [](TDockSimulator &s) { s.Busy = true; },
     [](SiblingDockRig &r) {
         if (!r.IsVX6())
             return r.tessaron->SetDockMode(true);
         // Starts as the opposite of the expected answer, so a call that never fills it in fails
         // the row. MasterWhileIdle does the same with true.
         bool busy = false;
         const bool ok = r.vx6->SetDockMode(true, busy);
         // Only the VX6 dock answers with its busy flag.
         return ok && busy;
     },
     "SLV", [](SiblingDockRig &r) { EXPECT_TRUE(r.sim->Slave); }},
    {"MasterWhileIdle", nullptr,
     [](SiblingDockRig &r) {
         if (!r.IsVX6())
             return r.tessaron->SetDockMode(false);
         bool busy = true;
         return r.vx6->SetDockMode(false, busy) && !busy;
     },
     "MST", [](SiblingDockRig &r) { EXPECT_FALSE(r.sim->Slave); }},
    {"LcdLine0PaddedTo16", nullptr, [](SiblingDockRig &r) { return r.link->SetLCDText(0, "Hello"); },
     "LCD0" + Padded("Hello"), [](SiblingDockRig &r) { EXPECT_EQ(r.sim->LcdLines[0], Padded("Hello")); }},
    {"LcdLine1FromItsProperty", nullptr,
     [](SiblingDockRig &r) {
         // The setter gives no result to test, so the row returns true and leaves the proof to the
         // command sent and the line stored.
         r.link->SetLCDLine1Text("Second");
         return true;
     },
     "LCD1" + Padded("Second"), [](SiblingDockRig &r) { EXPECT_EQ(r.sim->LcdLines[1], Padded("Second")); }},
    {"LcdLine2CutTo16", nullptr, [](SiblingDockRig &r) { return r.link->SetLCDText(2, "ABCDEFGHIJKLMNOPQRST"); },
     "LCD2ABCDEFGHIJKLMNOP", nullptr},
    {"LcdLine3ForAnyOtherLine", nullptr, [](SiblingDockRig &r) { return r.link->SetLCDText(7, ""); },
     "LCD3" + Padded(""), nullptr},
    {"ReadLine0", [](TDockSimulator &s) { s.LcdLines[0] = Padded("Dock ready"); },
     [](SiblingDockRig &r) { return r.link->LCDLine0Text() == QString::fromLatin1(Padded("Dock ready")); }, "RLC0",
     nullptr},
    {"ReadLine1", [](TDockSimulator &s) { s.LcdLines[1] = Padded("Line two"); },
     [](SiblingDockRig &r) {
         QString text;
         return r.link->ReadLCDText(1, text) && text == QString::fromLatin1(Padded("Line two"));
     },
     "RLC1", nullptr},
    {"DisconnectInstrument", nullptr, [](SiblingDockRig &r) { return r.link->DisconnectInstrument(); }, "DSC",
     nullptr},
};

TEST_P(SiblingDock, CommandsAgainstTheSimulatedDock)
{
    for (const CommandCase &c : kCommandCases) {
        SCOPED_TRACE(c.name);
        sim->ClearLogs();
        // SlaveWhileTheDockIsBusy sets this flag, which would otherwise stay set for the rows
        // after it.
        sim->Busy = false;
        if (c.script)
            c.script(*sim);
        EXPECT_TRUE(c.run(*this));
        // value() with an index out of range returns an empty array, so a row that sent nothing
        // fails the comparison instead of reading past the log.
        EXPECT_EQ(sim->CommandLog.value(sim->CommandLog.size() - 1), c.sent);
        if (c.check)
            c.check(*this);
        // Neither the timeout count nor the dialogs are cleared between rows, so a failure here
        // repeats in later rows; the first one traced is the cause.
        EXPECT_EQ(timeouts, 0);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    }
}

TEST_P(SiblingDock, ConfigurationBlockOfEachLength)
{
    // The VX6 dock's block is 504 bytes; the Tessaron dock's 248, 124 from old firmware and 237
    // from a USB dock only.
    struct Row {
        // Each flag says whether that kind of dock link must accept a reply of this length:
        // Tessaron over the network, Tessaron over USB, and VX6 over either. The 125 row is
        // refused by all of them.
        int length;
        bool tessaron, tessaronUsb, vx6;
    };
    const Row rows[] = {
        {504, false, false, true}, {248, true, true, false}, {124, true, true, false},
        {237, false, true, false}, {125, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.length);
        QByteArray block(row.length, '\0');
        // Wire bytes 4 to 7 hold the settings as one number, high byte first, with setting 0 in
        // its top bit. That bit is 0x80 of byte 4, and it lies inside even the shortest block
        // tried.
        block[4] = char(0x80); // first setting bit
        // leftJustified pads a short block but does not cut a long one. The length actually under
        // test is set by ConfigReplyLength.
        sim->Config = IsVX6() ? block.leftJustified(504, '\0') : block.leftJustified(248, '\0');
        sim->ConfigReplyLength = row.length;
        const bool expected = IsVX6() ? row.vx6 : (usb ? row.tessaronUsb : row.tessaron);
        // Clears what an earlier row stored, so that setting 0 can read true only if this reply
        // was accepted.
        link->Configuration = TReversedBlock(link->Configuration.Size());
        EXPECT_EQ(link->ExecuteCommand("REE", 4), expected);
        // A block of a wrong length leaves the one in memory as it was.
        EXPECT_EQ(link->GetDockSetting(0), expected);
        // A refused reply can leave the link disabled, and the next row needs it up again.
        if (!link->IsEnabled()) {
            ASSERT_TRUE(Enable());
        }
    }
}

TEST_P(SiblingDock, NumbersReadAsNumbersAndByteStringsKeepTheirOrder)
{
    const int size = IsVX6() ? TVelmarquisVX6Dock::ConfigSize : TKMVantrelixDock::ConfigSize;
    QByteArray block(size, '\0');
    // Neighbouring bytes differ by 7, so a block stored shifted or reversed does not compare
    // equal. The values wrap past 255: byte 37 is 259 - 256 = 3.
    for (int k = 0; k < size; ++k)
        block[k] = char(k * 7);
    // Setting word: serial-like number first, then the settings.
    block[0] = 0x00;
    block[1] = 0x01;
    block[2] = 0x02;
    block[3] = 0x03;
    // Setting n is bit 31 - n. For the VX6 dock, settings 0, 8 and 19 give 0x80000000 + 0x00800000
    // + 0x00001000 = 0x80801000; for the Tessaron dock, 5 and 10 give 0x04000000 + 0x00200000 =
    // 0x04200000.
    const quint32 settings = IsVX6() ? (1u << 31) | (1u << (31 - 8)) | (1u << (31 - 19)) // Sol1, UseDHCP, Gas4
                                     : (1u << (31 - 5)) | (1u << (31 - 10));            // UseDHCP, BootGasPreload
    // Stores the number high byte first, as on the wire: 0x80801000 becomes 80 80 10 00.
    for (int k = 0; k < 4; ++k)
        block[4 + k] = char(settings >> (8 * (3 - k)));
    // A kept range whole: wire 52-67 of the VX6 block, 14-28 of the Tessaron block.
    const int textAt = IsVX6() ? 52 : 14;
    const QByteArray text = IsVX6() ? "GASNAME-12345678" : "GASNAME-1234567";
    // The same length is removed and inserted, so the block keeps its size and the bytes after the
    // text stay in place.
    block.replace(textAt, text.size(), text);
    if (!IsVX6()) {
        // Replaces the filler pattern with a known number, 0x00002001. Bits in this word count
        // from the low end, unlike those of the settings word.
        block[8] = 0;
        block[9] = 0;
        block[10] = char(0x20); // LEL supported (bit 13)
        block[11] = char(0x01); // O2 supported (bit 0)
    }
    sim->Config = block;
    ASSERT_TRUE(link->ExecuteCommand("REE", 4));
    // A reference, not a copy: the checks further down read through it what the setters have just
    // changed.
    const TReversedBlock &held = link->Configuration;
    EXPECT_EQ(held.Wire(), block);
    EXPECT_EQ(held.Number(0, 4), 0x00010203u);
    EXPECT_EQ(held.Number(4, 4), settings);
    // In memory the number is little-endian at the mirrored place, the text in its own order.
    const QByteArray memory = link->DockConfiguration();
    // The first four wire bytes, 00 01 02 03, end up as the last four in memory and in reverse
    // order.
    EXPECT_EQ(memory.mid(size - 4, 4), QByteArray::fromHex("03020100"));
    EXPECT_EQ(memory.mid(held.MemoryOffset(textAt, int(text.size())), text.size()), text);
    if (IsVX6()) {
        EXPECT_TRUE(vx6->Sol1Installed());
        EXPECT_FALSE(vx6->Sol2Installed());
        EXPECT_TRUE(vx6->UseDHCP());
        EXPECT_TRUE(vx6->Gas4Enabled());
        EXPECT_FALSE(vx6->Gas3Enabled());
        vx6->SetGas3Enabled(true);
        EXPECT_TRUE(vx6->Gas3Enabled());
        // Setting 18 is bit 13, so 0x80801000 becomes 0x80803000 and the other settings must
        // survive the write.
        EXPECT_EQ(held.Number(4, 4), settings | (1u << (31 - 18)));
    } else {
        EXPECT_TRUE(tessaron->UseDHCP());
        EXPECT_TRUE(tessaron->Enable_BootGasPreload());
        EXPECT_FALSE(tessaron->WritePIN());
        EXPECT_TRUE(tessaron->O2_Supported());
        EXPECT_TRUE(tessaron->LEL_Supported());
        EXPECT_FALSE(tessaron->CO_Supported());
        tessaron->SetCO_Supported(true);
        // CO is bit 1, so 0x2001 becomes 0x2003 with O2 and LEL untouched.
        EXPECT_EQ(held.Number(8, 4), 0x2003u);
    }

    // A test record: pass/fail and flag bits.
    QByteArray record(IsVX6() ? TVelmarquisVX6Dock::RecordSize : TKMVantrelixDock::RecordSize, '\0');
    if (IsVX6()) {
        // Bytes 18 and 19 form one 16-bit number, high byte first, so 0x84 in byte 18 sets bits 15
        // and 10. Likewise 0x60 in byte 272 sets bits 14 and 13.
        record[18] = char(0x84); // global (15) and bump only (10)
        record[19] = 0;
        record[272] = char(0x60); // rechargeable battery (14), vibrator (13)
    } else {
        // Here the bits of bytes 42 and 43 are numbered within each single byte, while bytes 84
        // and 85 form a 16-bit number whose top bit is the pump flag.
        record[42] = char(0x81);  // global (7), spanned and passed (0)
        record[43] = char(0x44);  // O2 installed (6), LEL span failed (2)
        record[84] = char(0x80);  // pump installed (15)
        record[85] = 0;
    }
    sim->Record = record;
    ASSERT_TRUE(link->ExecuteCommand("GTR", 5));
    EXPECT_EQ(link->TestRecord.Wire(), record);
    if (IsVX6()) {
        EXPECT_TRUE(vx6->PassFailGlobal());
        EXPECT_TRUE(vx6->PassFailBumpOnly());
        EXPECT_FALSE(vx6->PassFailZero());
        EXPECT_FALSE(vx6->PumpInstalled());
        EXPECT_TRUE(vx6->RechargeableBattery());
        EXPECT_TRUE(vx6->VibratorInstalled());
    } else {
        EXPECT_TRUE(tessaron->PassFailGlobal());
        EXPECT_TRUE(tessaron->PassFailSpannedAndPassed());
        EXPECT_FALSE(tessaron->PassFailSpannedAndFailed());
        EXPECT_TRUE(tessaron->O2Installed());
        EXPECT_TRUE(tessaron->LelSpanFailed());
        EXPECT_FALSE(tessaron->VibratorInstalled());
        EXPECT_TRUE(tessaron->PumpInstalled());
        // Reads by number the same bit that PumpInstalled reads by name.
        EXPECT_TRUE(tessaron->GetFlag2Value(15));
        EXPECT_FALSE(tessaron->PassFailO2FailedBump());
    }
}

// What the events of one row raised, one text each.
struct EventCase {
    // A row applies to one dock kind and names the event code, its raw argument bytes and the
    // texts the handlers must record. An empty list means that the event must be dropped without
    // raising anything.
    const char *name;
    Profile profile;
    char code;
    QByteArray args;
    QStringList raised;
};

// Debug text starts with a length byte. The VX6 literal is split because a, b and c are hex digits
// and would otherwise extend the \x03 escape. Battery rows carry a state letter and four hex
// digits: 0FA0 is 15 * 256 + 160 = 4000. The last '3' and '7' rows of each dock kind also fix the
// values checked after the loop, so a row added behind them changes those checks.
const EventCase kEventCases[] = {
    {"DebugText", Profile::Tessaron, '8', QByteArray("\x05hello"), {"debug hello"}},
    {"DebugTextVX6", Profile::VX6, '8', QByteArray("\x03" "abc"), {"debug abc"}},
    {"ReadingReversed", Profile::Tessaron, '9', QByteArray::fromHex("0102030405060708"), {"gas 0807060504030201"}},
    {"ReadingReversedVX6", Profile::VX6, '9', QByteArray::fromHex("0102030405060708090a0b0c0d0e"),
     {"gas 0e0d0c0b0a090807060504030201"}},
    {"Inserted", Profile::Tessaron, 'A', {}, {"inserted"}},
    {"InsertedWakingUp", Profile::VX6, 'A', "0", {"inserted 0"}},
    {"InsertedCharging", Profile::VX6, 'A', "1", {"inserted 1"}},
    {"InsertedDeadAlkaline", Profile::VX6, 'A', "2", {"inserted 2"}},
    {"InsertedStateOutOfRange", Profile::VX6, 'A', "3", {}},
    {"SpanCauseAndSensors", Profile::Tessaron, 'B', QByteArray::fromHex("0309"), {"span 3 9"}},
    {"SpanCauseAndSensorsVX6", Profile::VX6, 'B', QByteArray::fromHex("0141"), {"span 1 65"}},
    {"BatteryCharging", Profile::VX6, 'E', "C0FA0", {"battery 1 0 4000"}},
    {"BatteryCharged", Profile::VX6, 'E', "D0FA0", {"battery 0 1 4000"}},
    {"BatteryOtherFirstCharacter", Profile::VX6, 'E', "X0FA0", {}},
    {"BatteryBadHexDigit", Profile::VX6, 'E', "C0FG0", {}},
    {"NoBatteryStatusFromTessaron", Profile::Tessaron, 'E', {}, {}},
    {"TestCompleted", Profile::Tessaron, '3', QByteArray(1, char(12)), {"test 12"}},
    {"TestCompletedVX6", Profile::VX6, '3', QByteArray(1, char(15)), {"test 15"}},
    {"StateChange", Profile::Tessaron, '7', QByteArray(1, char(35)), {"state 35"}},
    {"StateChangeVX6", Profile::VX6, '7', QByteArray(1, char(34)), {"state 34"}},
    {"InstrumentConnected", Profile::VX6, '1', {}, {"connected"}},
};

TEST_P(SiblingDock, EventsRaiseWhatTheirArgumentsSay)
{
    QStringList raised;
    int markers = 0;
    link->OnDebugMessage = [&](QObject *, const QString &text) { raised << "debug " + text; };
    link->OnInstrumentConnected = [&](QObject *) { raised << "connected"; };
    // Each row ends with a pump event, so that a row that raises nothing is seen to be over.
    link->OnPumpLowFlow = [&](QObject *) { ++markers; };
    if (IsVX6()) {
        vx6->OnGotGasReading = [&](QObject *, const TVelmarquisVX6Dock::TGasReading &r) {
            // Dumps the reading in memory order. The first byte received, 01, comes out last
            // because the block is reversed as a whole.
            raised << "gas " + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(r.data()), 14).toHex());
        };
        vx6->OnDeviceInserted = [&](QObject *, TVelmarquisVX6Dock::TInstState s) {
            raised << QStringLiteral("inserted %1").arg(int(s));
        };
        vx6->OnSpanCalibration = [&](QObject *, TSpanCalDueTo c, TVelmarquisVX6Dock::TSensorFlags f) {
            raised << QStringLiteral("span %1 %2").arg(int(c)).arg(f.Bits);
        };
        vx6->OnBatteryStatus = [&](QObject *, bool charging, bool charged, quint16 v) {
            raised << QStringLiteral("battery %1 %2 %3").arg(int(charging)).arg(int(charged)).arg(v);
        };
        vx6->OnTestCompleted = [&](QObject *, TVelmarquisVX6Dock::TTestResult t) {
            raised << QStringLiteral("test %1").arg(int(t));
        };
        vx6->OnStateChange = [&](QObject *, TVelmarquisVX6Dock::TDockState s) {
            raised << QStringLiteral("state %1").arg(int(s));
        };
    } else {
        tessaron->OnGotGasReading = [&](QObject *, const TKMVantrelixDock::TGasReading &r) {
            raised << "gas " + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(r.data()), 8).toHex());
        };
        tessaron->OnDeviceInserted = [&](QObject *) { raised << "inserted"; };
        tessaron->OnSpanCalibration = [&](QObject *, TSpanCalDueTo c, TKMVantrelixDock::TSensorFlags f) {
            raised << QStringLiteral("span %1 %2").arg(int(c)).arg(f.Bits);
        };
        tessaron->OnTestCompleted = [&](QObject *, TTestResult t) { raised << QStringLiteral("test %1").arg(int(t)); };
        tessaron->OnStateChange = [&](QObject *, TKMVantrelixDock::TDockState s) {
            raised << QStringLiteral("state %1").arg(int(s));
        };
    }
    for (const EventCase &c : kEventCases) {
        if (c.profile != GetParam().profile)
            continue;
        SCOPED_TRACE(c.name);
        raised.clear();
        // Taken before either event is raised, so the wait below ends on this row's own pump
        // event. Events come in order, so by then the row's event has been handled or dropped.
        const int before = markers;
        sim->RaiseEvent(c.code, c.args);
        sim->RaiseEvent('0');
        ASSERT_TRUE(waitUntil([&] { return markers > before; }));
        EXPECT_EQ(raised, c.raised);
    }
    if (IsVX6()) {
        // The link keeps the values of the last events: result 15 and state 34 here, 12 and 35 for
        // the Tessaron dock.
        EXPECT_EQ(vx6->TestResult(), TVelmarquisVX6Dock::TTestResult::PID_LAMP_FAILURE);
        EXPECT_EQ(vx6->DockState(), TVelmarquisVX6Dock::TDockState::Cmd_PIDTest);
    } else {
        EXPECT_EQ(tessaron->TestResult(), TTestResult::LOW_GAS);
        EXPECT_EQ(tessaron->DockState(), TKMVantrelixDock::TDockState::Cmd_Alm2);
    }
}

TEST_P(SiblingDock, RefusalsAndSendErrorsSayWhy)
{
    // A second command while one is out: the VX6 dock says so, the Tessaron dock refuses silently.
    bool second = true;
    link->OnPumpLowFlow = [&](QObject *) { second = link->ExecuteCommand("DSC", 0); };
    // Makes the dock raise the pump event along with its ADC reply, which runs the handler while
    // ADC is still pending. ADC itself must still succeed.
    sim->ScriptWithReply("ADC", "EVT0");
    EXPECT_TRUE(link->GetAdcCounts());
    EXPECT_FALSE(second);
    EXPECT_EQ(dialogs.texts(), IsVX6() ? QStringList{"Can't Send, Pending Command!"} : QStringList{});
    EXPECT_FALSE(sim->CommandLog.contains("DSC"));
    // The handler sends a command and refers to a local variable, so it must not run again on a
    // later pump event.
    link->OnPumpLowFlow = nullptr;
    dialogs.clear();

    // One byte short of the limit is no longer too long.
    const QByteArray tooLong(1048576, 'x');
    EXPECT_FALSE(link->SendUserData(tooLong));
    EXPECT_EQ(dialogs.texts(), QStringList{"Error, Message too long!"});
    dialogs.clear();

    if (usb) {
        // A halted device fails the command at once: it is not left to go out later, where its
        // reply would complete another command.
        usb->Halted = true;
        sim->ClearLogs();
        EXPECT_FALSE(link->ExecuteCommand("ADC", 1));
        EXPECT_EQ(dialogs.texts(), QStringList{"Cant Send, Usb Device is Halted!"});
        usb->Halted = false;
        // A fresh value shows that the reply belongs to the new command. The log holding a single
        // ADC shows that the refused one was never sent.
        sim->AdcCounts[2] = 777;
        EXPECT_TRUE(link->GetAdcCounts());
        EXPECT_EQ(link->AdcCounts[2], 777);
        EXPECT_EQ(sim->CommandLog, QList<QByteArray>{"ADC"});
        dialogs.clear();
    }

    link->EnableDock(false);
    ASSERT_TRUE(waitUntil([&] { return !link->IsEnabled(); }));
    // 1048575 bytes pass the length check, so the refusal now names the disabled dock. This box
    // comes first in the expected list, ahead of the one a USB link shows for the command.
    EXPECT_FALSE(link->SendUserData(QByteArray(1048575, 'x')));
    EXPECT_FALSE(link->ExecuteCommand("ADC", 1));
    QStringList expected{IsVX6() ? "Send Error, Dock not Enabled 2!" : "Send Error, Dock not Enabled!"};
    // Over the network a command to a closed link ends at once without a box.
    if (usb)
        expected << (IsVX6() ? "Send Error, Dock not Enabled 1!" : "Send Error, Dock not Enabled!");
    EXPECT_EQ(dialogs.texts(), expected);
    EXPECT_EQ(timeouts, 0);
}

TEST_P(SiblingDock, UserDataBothWays)
{
    QList<QByteArray> debugIn, debugOut;
    link->OnDebugRcvUserData = [&](QObject *, const QByteArray &d) { debugIn.append(d); };
    link->OnDebugSndUserData = [&](QObject *, const QByteArray &d) { debugOut.append(d); };
    EXPECT_TRUE(link->SendUserData("hello"));
    // Joined before comparing, because a TCP stream may deliver the text in several parts.
    ASSERT_TRUE(waitUntil([&] { return sim->UserDataLog.join() == "hello"; }));
    EXPECT_EQ(debugOut, QList<QByteArray>{"hello"});
    const QList<QByteArray> pieces = {"A", "OK", "ACK12"};
    for (const QByteArray &piece : pieces) {
        // Over the network the short pieces never reach userData, so the debug copies are counted
        // there. Waiting after each send also keeps two pieces from arriving as one read.
        const qsizetype before = usb ? userData.size() : debugIn.size();
        sim->SendUserData(piece);
        ASSERT_TRUE(waitUntil([&] { return (usb ? userData.size() : debugIn.size()) > before; }));
    }
    if (usb) {
        // A USB transfer is a whole message: nothing is dropped.
        EXPECT_EQ(userData, pieces);
    } else {
        // The user-data socket: every piece is shown, pieces of two bytes or fewer go no further.
        EXPECT_EQ(debugIn, pieces);
        EXPECT_EQ(userData, QList<QByteArray>{"ACK12"});
    }
}

// The addresses and folder names differ from those in test_qel_link_sibling_docks.cpp, so the two
// sets of simulated docks do not collide.
INSTANTIATE_TEST_SUITE_P(Transports, SiblingDock,
                         ::testing::Values(SiblingTransport{Profile::Tessaron, false, "127.33.1.1"},
                                           SiblingTransport{Profile::Tessaron, true, "KMDock1"},
                                           SiblingTransport{Profile::VX6, false, "127.33.1.2"},
                                           SiblingTransport{Profile::VX6, true, "VX6Dock1"}),
                         SiblingTransportName);

// Enabling a network dock whose user-data port refuses: after the wait the control connection
// that did come up is closed again.
TEST(SiblingDockEnable, GivesUpAndClosesTheConnectionThatCameUp)
{
    ScopedLimitScale limits(0.05);
    ScriptedDialogs dialogs;
    struct Row {
        const char *name;
        // Returns a new object that the caller owns; the loop puts it straight into a unique_ptr.
        std::function<TDockLink *()> make;
        quint16 controlPort;
        const char *address;
    };
    const Row rows[] = {
        {"Tessaron", [] { return new TKMVantrelixDock(); }, 5002, "127.33.1.3"},
        {"VX6", [] { return new TVelmarquisVX6Dock(); }, 5004, "127.33.1.4"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTcpServer control;
        // Retried for up to a minute, since something else may be holding the port for a while.
        ASSERT_TRUE(waitUntil([&] { return control.listen(QHostAddress(row.address), row.controlPort); }, 60000));
        // QPointer turns null when the socket is deleted, so the last check accepts either a
        // deleted or an unconnected socket.
        QPointer<QTcpSocket> accepted;
        QObject::connect(&control, &QTcpServer::newConnection, [&] { accepted = control.nextPendingConnection(); });
        std::unique_ptr<TDockLink> link(row.make());
        link->SetEthernetAddress(row.address);
        QElapsedTimer waited;
        waited.start();
        link->EnableDock(true);
        EXPECT_FALSE(link->IsEnabled());
        // The whole wait of 50 steps of 100 ms (at the test's limit scale), refusal or not.
        EXPECT_GE(waited.elapsed(), Clock::limitMs(5000) - 10);
        // The server hands over the connection through the event loop, possibly after EnableDock
        // has returned. The closing can be checked only once it has been accepted.
        ASSERT_TRUE(waitUntil([&] { return accepted != nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return !accepted || accepted->state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST(SiblingDockTrace, TheTessaronLinkTracesInEveryProgramTheVX6LinkNever)
{
    QTemporaryDir runtime;
    // Set before the viewer and the links exist, so that both sides meet in this temporary
    // directory.
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    SimTraceViewer viewer(runtime.path(), TPipeMessage::FromText("ok").Bytes());
    ASSERT_TRUE(viewer.listening());
    ScopedLimitScale limits(0.05);
    ScriptedDialogs dialogs;
    {
        // The VX6 link runs first. Once the Tessaron trace awaited below has arrived, anything
        // this link had traced should be in the viewer too.
        TVelmarquisVX6Dock vx6;
        vx6.SetEthernetAddress("127.33.1.5");
        vx6.EnableDock(true);
        vx6.SetLCDText(0, "x");
    }
    {
        TKMVantrelixDock tessaron;
        tessaron.SetEthernetAddress("127.33.1.5");
        tessaron.EnableDock(true);
    }
    ASSERT_TRUE(waitUntil([&] { return viewer.texts().contains("KMVantrelixDock-EnableDock"); }));
    const QByteArray texts = viewer.texts();
    // Each line is the timed prefix, a tab and the text.
    for (const QByteArray &line : texts.split('\n')) {
        // Splitting leaves an empty piece after a final newline. For a line without a tab, indexOf
        // gives -1 and mid starts at 0, so the whole line is checked.
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.mid(line.indexOf('\t') + 1).startsWith("KMVantrelixDock-")) << line.toStdString();
        }
    }
}

} // namespace
