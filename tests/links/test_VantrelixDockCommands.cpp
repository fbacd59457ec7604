// The dock command set against the simulated dock, over each transport.
#include "DockTestFixture.h"
#include <QElapsedTimer>

namespace {

// For the two network modes the address is a loopback IP address; for USB it is the name that
// stands for the device.
struct Transport {
    TDockMode mode;
    const char *address;
};

// Runs each test body once per transport. The fixture base supplies both ends: tests call the PC
// side through dock, then look at the simulated device through sim and at the message boxes
// through dialogs.
class DockCommands : public ::testing::TestWithParam<Transport>, public DockLinkFixture {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a link that did
    // not start. TearDown still follows.
    void SetUp() override { ASSERT_TRUE(Start(GetParam().mode, GetParam().address)); }
    void TearDown() override { Stop(); }

    // Stores n records of instruments 123456, 123457, ... and counts them in the block.
    void StoreRecords(int n)
    {
        // The remainder keeps the sensor number within 0 to 13 however many records are stored.
        // The stream test expects the same formula when it reads them back.
        for (int i = 0; i < n; ++i)
            sim->AddRecord(sim->MakeRecord(quint32(123456 + i), quint8(i % 14)));
    }

    bool UsbLink() const { return GetParam().mode == TDockMode::USB; }
};

// Taking int lets the tables write values such as 0xFF directly, which a braced list of signed
// char would reject as narrowing.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// An empty setUp means that the simulator needs no preparation. The expected bytes are the whole
// command as the simulator logs it, name and parameters together.
struct SentCase {
    const char *name;
    std::function<void(TDockSimulator &)> setUp;
    std::function<bool(TVantrelixDock &)> call;
    QByteArray sent;
};

const QDateTime kClockValue(QDate(2026, 12, 16), QTime(13, 5, 9));  // a Wednesday

// A command is a three-letter name followed by its parameters, with 16-bit numbers high byte
// first, so 300 becomes 01 2C. LCD text is cut or padded to 16 characters, and line numbers other
// than 0, 1 and 2 are sent as 3. The pump value is clamped to 0 through 100: 150 goes out as 100
// and -5 as 0.
const SentCase kSentCases[] = {
    {"GetAdcCounts", nullptr, [](TVantrelixDock &d) { return d.GetAdcCounts(); }, "ADC"},
    {"GetAdcPeaks", nullptr, [](TVantrelixDock &d) { return d.GetAdcPeaks(); }, "PEK"},
    {"ResetAdcPeaks", nullptr, [](TVantrelixDock &d) { return d.ResetAdcPeaks(); }, "RAP"},
    {"ClearTestRecords300", nullptr, [](TVantrelixDock &d) { return d.ClearTestRecords(300); },
     "CLT" + Bytes({0x01, 0x2C})},
    {"ClearTestRecords0", nullptr, [](TVantrelixDock &d) { return d.ClearTestRecords(0); }, "CLT" + Bytes({0, 0})},
    {"ClearTestRecords65535", nullptr, [](TVantrelixDock &d) { return d.ClearTestRecords(65535); },
     "CLT" + Bytes({0xFF, 0xFF})},
    {"DisconnectInstrument", nullptr, [](TVantrelixDock &d) { return d.DisconnectInstrument(); }, "DSC"},
    {"SendENQ", nullptr, [](TVantrelixDock &d) { return d.SendENQ(); }, "ENQ"},
    {"GetFlashDateTime", nullptr, [](TVantrelixDock &d) { QString t; return d.GetFlashDateTime(t); }, "GFD"},
    {"GetTestRecord", nullptr, [](TVantrelixDock &d) { return d.GetTestRecord(); }, "GTR"},
    {"SetDockModeSlave", nullptr, [](TVantrelixDock &d) { bool b; return d.SetDockMode(true, b); }, "SLV"},
    {"SetDockModeStandAlone", nullptr, [](TVantrelixDock &d) { bool b; return d.SetDockMode(false, b); }, "MST"},
    {"SetLCDTextLine2Cut", nullptr, [](TVantrelixDock &d) { return d.SetLCDText(2, "ABCDEFGHIJKLMNOPQRST"); },
     "LCD2ABCDEFGHIJKLMNOP"},
    {"SetLCDTextLine0Padded", nullptr, [](TVantrelixDock &d) { return d.SetLCDText(0, "Ready"); },
     "LCD0Ready           "},
    {"SetLCDTextLine1Empty", nullptr, [](TVantrelixDock &d) { return d.SetLCDText(1, ""); },
     "LCD1" + QByteArray(16, ' ')},
    {"SetLCDTextOtherLine", nullptr, [](TVantrelixDock &d) { return d.SetLCDText(7, "x"); },
     "LCD3x               "},
    {"SetLCDTextNegativeLine", nullptr, [](TVantrelixDock &d) { return d.SetLCDText(-1, "y"); },
     "LCD3y               "},
    {"ReadLCDText0", nullptr, [](TVantrelixDock &d) { QString t; return d.ReadLCDText(0, t); }, "RLC0"},
    {"ReadLCDText1", nullptr, [](TVantrelixDock &d) { QString t; return d.ReadLCDText(1, t); }, "RLC1"},
    {"ReadLCDTextOther", nullptr, [](TVantrelixDock &d) { QString t; return d.ReadLCDText(3, t); }, "RLC1"},
    {"SetPumpStatus150", nullptr, [](TVantrelixDock &d) { return d.SetPumpStatus(150, 1); }, "PSS" + Bytes({100, 1})},
    {"SetPumpStatus100", nullptr, [](TVantrelixDock &d) { return d.SetPumpStatus(100, 0); }, "PSS" + Bytes({100, 0})},
    {"SetPumpStatus0", nullptr, [](TVantrelixDock &d) { return d.SetPumpStatus(0, 0); }, "PSS" + Bytes({0, 0})},
    {"SetPumpStatusNegative", nullptr, [](TVantrelixDock &d) { return d.SetPumpStatus(-5, 1); },
     "PSS" + Bytes({0, 1})},
    {"GetDateTime", nullptr, [](TVantrelixDock &d) { return d.GetDateTime(); }, "RTC"},
    {"SetDateTime", nullptr, [](TVantrelixDock &d) { return d.SetDateTime(kClockValue); },
     "STC" + Bytes({9, 5, 13, 16, 12, 3, 26})},
    {"SetDateTimeSunday", nullptr,
     [](TVantrelixDock &d) { return d.SetDateTime(QDateTime(QDate(2000, 1, 2), QTime(0, 0, 0))); },
     "STC" + Bytes({0, 0, 0, 2, 1, 0, 0})},
    {"GetConfiguration", nullptr, [](TVantrelixDock &d) { return d.GetConfiguration(); }, "REE"},
    {"SetConfigurationFirmware600", [](TDockSimulator &s) { s.SetFirmwareVersion(600); },
     [](TVantrelixDock &d) {
         // The version is set after the fill because it decides the length written. 600 is 2 * 256
         // + 88, hence the bytes 2 and 88 at offset 12, and the block goes out with all 248 bytes.
         d.Settings = TDockSettings::fromWire(QByteArray(248, 'c'));
         d.Settings.FirmwareVersion = 600;
         return d.SetConfiguration();
     },
     "WEE" + TDockSettings::fromWire(QByteArray(12, 'c') + Bytes({2, 88}) + QByteArray(234, 'c')).toWire()},
    {"SetConfigurationFirmware599", [](TDockSimulator &s) { s.SetFirmwareVersion(599); },
     [](TVantrelixDock &d) {
         // One version lower, 2 * 256 + 87, only the front goes out: 12 + 2 + 110 = 124 bytes.
         d.Settings = TDockSettings::fromWire(QByteArray(248, 'c'));
         d.Settings.FirmwareVersion = 599;
         return d.SetConfiguration();
     },
     "WEE" + QByteArray(12, 'c') + Bytes({2, 87}) + QByteArray(110, 'c')},
    {"GetTestRecords", nullptr,
     [](TVantrelixDock &d) {
         // The rows share one dock, and the row before filled its block with 'c' bytes,
         // RecordCounter included. Without the zero the call would expect 0x6363 = 25443 records
         // and fail.
         d.Settings.RecordCounter = 0;
         return d.GetTestRecords();
     },
     "STD"},
    {"PerFormTest0", nullptr, [](TVantrelixDock &d) { return d.PerFormTest(0); }, "TST" + Bytes({0})},
    {"PerFormTest2", nullptr, [](TVantrelixDock &d) { return d.PerFormTest(2); }, "TST" + Bytes({2})},
    {"PerFormTest255", nullptr, [](TVantrelixDock &d) { return d.PerFormTest(255); }, "TST" + Bytes({255})},
    {"GetIsDockBusy", nullptr, [](TVantrelixDock &d) { bool b; return d.GetIsDockBusy(b); }, "GST"},
};

TEST_P(DockCommands, SentBytesPerCommandMatchTheSimulatorLog)
{
    for (const SentCase &c : kSentCases) {
        SCOPED_TRACE(c.name);
        // Two rows change the simulator's firmware, so it is set back before each row and no row
        // depends on the one before.
        sim->SetFirmwareVersion(678);
        if (c.setUp)
            c.setUp(*sim);
        // Cleared after the row's preparation and right before the call, so that the log holds
        // only what the call itself sent.
        sim->ClearLogs();
        EXPECT_TRUE(c.call(*dock));
        // Exactly one entry proves that the call sent no extra command, and it makes first() valid
        // on the next line.
        ASSERT_EQ(sim->CommandLog.size(), 1);
        EXPECT_EQ(sim->CommandLog.first().toHex(' '), c.sent.toHex(' '));
    }
}

TEST_P(DockCommands, RepliesFillTheirStores)
{
    // 512 counts on channel 1 are the battery reading, and 512 * 200 / 512 gives the 200 expected
    // from BatteryVoltage() below. The channels left alone are compared with the simulator's own
    // values.
    sim->AdcCounts[1] = 512;
    sim->AdcPeaks[0] = 400;
    sim->FlashDate = "Dec 01 2026 08:00:00";
    sim->LcdLines[0] = "Line zero text  ";
    sim->LcdLines[1] = "Line one text   ";
    StoreRecords(2);
    sim->Busy = true;

    ASSERT_TRUE(dock->GetAdcCounts());
    EXPECT_EQ(dock->AdcCounts, (std::array<quint16, 4>{sim->AdcCounts[0], 512, sim->AdcCounts[2], sim->AdcCounts[3]}));
    EXPECT_EQ(dock->BatteryVoltage(), 200);
    ASSERT_TRUE(dock->GetAdcPeaks());
    EXPECT_EQ(dock->AdcPeaks[0], 400);
    EXPECT_EQ(dock->AdcPeaks[3], sim->AdcPeaks[3]);

    QString text;
    EXPECT_TRUE(dock->GetFlashDateTime(text));
    EXPECT_EQ(text, "Dec 01 2026 08:00:00");
    EXPECT_TRUE(dock->ReadLCDText(1, text));
    EXPECT_EQ(text, "Line one text   ");
    EXPECT_EQ(dock->LCDTextLines(), "Line zero text  \r\nLine one text   ");

    // The latest test's record, with the serial of its instrument.
    ASSERT_TRUE(dock->GetTestRecord());
    // Two records were stored, starting at 123456, so the latest one carries 123457. The first
    // record would show up here as 123456.
    EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, 123457u);
    EXPECT_TRUE(dock->PassFailGlobal());
    EXPECT_TRUE(dock->VibratorInstalled());
    EXPECT_FALSE(dock->PassFailSpannedAndFailed());

    bool busy = false;
    EXPECT_TRUE(dock->GetIsDockBusy(busy));
    EXPECT_TRUE(busy);
    // Changed before the mode command so that its busy result must come from a fresh reply and not
    // from the true left in the variable.
    sim->Busy = false;
    EXPECT_TRUE(dock->SetDockMode(true, busy));
    EXPECT_FALSE(busy);
    EXPECT_TRUE(sim->Slave);
    EXPECT_TRUE(dock->SetDockMode(false, busy));
    EXPECT_FALSE(sim->Slave);

    // Failures leave every store as it was, and report a dock that does not answer as busy.
    const auto counts = dock->AdcCounts;
    const auto record = dock->TestRecord;
    // The simulator now holds a different value, so a store that changed in spite of the refusal
    // would show 700 instead of the saved counts.
    sim->AdcCounts[1] = 700;
    for (const char *name : {"ADC", "GTR", "GFD", "RLC1", "GST", "SLV"})
        sim->ScriptNak(name);
    EXPECT_FALSE(dock->GetAdcCounts());
    EXPECT_EQ(dock->AdcCounts, counts);
    EXPECT_FALSE(dock->GetTestRecord());
    EXPECT_EQ(dock->TestRecord, record);
    // The variable still holds the LCD line read earlier, so the expected date can only come from
    // the value the dock object kept. ReadLCDText behaves differently on failure and empties its
    // result.
    EXPECT_FALSE(dock->GetFlashDateTime(text));
    EXPECT_EQ(text, "Dec 01 2026 08:00:00");  // the previous flash date
    EXPECT_FALSE(dock->ReadLCDText(1, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(dock->GetIsDockBusy(busy));
    EXPECT_TRUE(busy);
    // Set back to false so that the true expected after the refused mode change has to be written
    // by that call.
    busy = false;
    EXPECT_FALSE(dock->SetDockMode(true, busy));
    EXPECT_TRUE(busy);
}

TEST_P(DockCommands, ConfigurationReadChangedAndWrittenBackChangesExactlyThoseBytes)
{
    // A block with something in every byte, the reserved tail included.
    for (int i = 0; i < TDockSimulator::ConfigSize; ++i)
        sim->Config[i] = char((i * 37 + 11) & 0xFF);
    // Comes after the fill, which overwrites the version bytes too. It must be 600 or higher, or
    // only 124 bytes would be written back and the tail would go untested.
    sim->SetFirmwareVersion(678);
    const QByteArray original = sim->Config;

    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->DockConfiguration().toHex(), original.toHex());  // decoded and re-encoded: identical
    EXPECT_EQ(dock->Settings.FirmwareVersion, 678);

    dock->Settings.PIN = 4321;
    dock->Settings.GasValue[0] = 500;
    SetFixedText(dock->Settings.DockAlias, "Bay 3", 24);
    // Both switches are inverted instead of set, because the fill pattern may already have them
    // either way and setting them could change nothing.
    dock->SetUseDHCP(!dock->UseDHCP());
    dock->SetNH3_Supported(!dock->NH3_Supported());
    ASSERT_TRUE(dock->SetConfiguration());

    // Starts from the original block and patches only the fields edited above, so the final
    // comparison also catches a change to any other byte. PIN 4321 is 0x10E1, giving 10 at offset
    // 84 and E1 at 85.
    QByteArray expected = original;
    expected[84] = char(4321 >> 8);
    expected[85] = char(4321 & 0xFF);
    expected[42] = char(500 >> 8);  // element 0 sits last in the dock's order
    expected[43] = char(500 & 0xFF);
    // The alias field is 25 bytes long. The five characters are followed by twenty zeros, so the
    // old contents behind a shorter text must be cleared as well.
    const QByteArray alias = QByteArray("Bay 3") + QByteArray(20, '\0');
    expected.replace(87, 25, alias);
    // Settings count down from bit 31, so bit 3 has weight 2^28 and falls in the first of the four
    // big-endian bytes as 0x10. Sensors count up from bit 0, which puts sensor 7 in the last byte
    // as 0x80.
    expected[4 + 0] = char(expected[4] ^ 0x10);       // setting bit 3: weight 2^28
    expected[8 + 3] = char(expected[8 + 3] ^ 0x80);   // sensor 7: weight 2^7
    EXPECT_EQ(sim->Config.toHex(), expected.toHex());
}

TEST_P(DockCommands, ShortOrWrongConfigurationRepliesLeaveTheBlockUnchanged)
{
    ASSERT_TRUE(dock->GetConfiguration());
    const QByteArray before = dock->DockConfiguration();
    for (int length : {125, 247, 0}) {
        SCOPED_TRACE(length);
        // The added handler takes the place of the normal REE reply. It acknowledges the command,
        // so the refusal being tested comes from the length alone.
        sim->AddCommand({"REE", nullptr, [length](TDockSimulator &, const QByteArray &) {
                             return TDockSimulator::Reply::Ack(QByteArray(length, char(0x5A)));
                         }});
        EXPECT_FALSE(dock->GetConfiguration());
        EXPECT_EQ(dock->DockConfiguration(), before);
    }
    sim->ScriptNak("REE");
    EXPECT_FALSE(dock->GetConfiguration());
    EXPECT_EQ(dock->DockConfiguration(), before);

    // 237 bytes are a block only over USB; they replace the front of the block.
    sim->AddCommand({"REE", nullptr, [](TDockSimulator &, const QByteArray &) {
                         return TDockSimulator::Reply::Ack(QByteArray(237, char(0x5A)));
                     }});
    // The same reply must succeed over USB and fail over both network modes, where the block also
    // has to stay as it was.
    EXPECT_EQ(dock->GetConfiguration(), UsbLink());
    EXPECT_EQ(dock->DockConfiguration().toHex(),
              (UsbLink() ? QByteArray(237, char(0x5A)) + before.mid(237) : before).toHex());
    // Over USB the front of the block is now 0x5A bytes. Restoring it gives the next step the same
    // starting point on all transports.
    dock->Settings = TDockSettings::fromWire(before);

    // Old firmware answers 124 bytes: they replace the front of the block, the rest stays.
    sim->AddCommand({"REE", nullptr, [](TDockSimulator &s, const QByteArray &) {
                         return TDockSimulator::Reply::Ack(s.Config.left(124));
                     }});
    for (int i = 0; i < 124; ++i)
        sim->Config[i] = char(0xA0 ^ i);
    // Has to follow the loop, which overwrites the version bytes. The version arrives with the
    // block read next, and 599 there makes the later write stop at 124 bytes after the
    // three-letter name.
    sim->SetFirmwareVersion(599);
    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->DockConfiguration().toHex(), (sim->Config.left(124) + before.mid(124)).toHex());
    ASSERT_TRUE(dock->SetConfiguration());
    EXPECT_EQ(sim->CommandLog.last().size(), 3 + 124);
}

TEST_P(DockCommands, RecordStreamWithAllRecords)
{
    StoreRecords(10);
    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->Settings.RecordCounter, 10);
    // A record is 34 bytes, so the first piece ends 16 bytes into the second record. Records must
    // therefore be cut from the joined stream, not from single pieces.
    sim->Std.PieceSize = 50;  // pieces that do not follow record boundaries
    ASSERT_TRUE(dock->GetTestRecords());
    EXPECT_FALSE(dock->Streaming);
    EXPECT_EQ(dock->DataloggerSize(), 340u);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(dock->LoadRecord(i));
        EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, quint32(123456 + i));
        EXPECT_EQ(dock->TestRecord.SensorId, i % 14);
    }
    const auto last = dock->TestRecord;
    // The records are numbered 0 to 9. An index outside that range is refused and the record
    // loaded last stays in place.
    EXPECT_FALSE(dock->LoadRecord(10));
    EXPECT_FALSE(dock->LoadRecord(-1));
    EXPECT_EQ(dock->TestRecord, last);
    // The record's packed time is the dock clock's time of the test.
    EXPECT_LE(std::abs(dock->TestRecordDateTime().secsTo(sim->DockClock())), 2);
    EXPECT_TRUE(dialogs.messages().empty());

    // The records are cleared as the page does it: count them off, read the block, write it back.
    ASSERT_TRUE(dock->ClearTestRecords(10));
    // The counters in Settings are those of the last read. Reading again shows that clearing moved
    // FirstRecord forward to 10, level with NextRecord, rather than back to 0.
    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->Settings.RecordCounter, 0);
    EXPECT_EQ(dock->Settings.FirstRecord, 10);
    EXPECT_EQ(dock->Settings.NextRecord, 10);
    ASSERT_TRUE(dock->GetTestRecords());
    EXPECT_EQ(dock->DataloggerSize(), 0u);
}

TEST_P(DockCommands, CountersResetAndWrittenBackLeaveTheDockEmpty)
{
    // Uninitialized record memory: the page zeroes the three counters and writes the block back.
    StoreRecords(3);
    // The counter now claims 5000 records while only three are stored, so the number read from the
    // block does not describe the contents.
    sim->SetRecordCounter(5000);
    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->Settings.RecordCounter, 5000);
    dock->Settings.RecordCounter = 0;
    dock->Settings.FirstRecord = 0;
    dock->Settings.NextRecord = 0;
    // The zeros reach the dock only with this write; until then they exist just in the PC's copy
    // of the block.
    ASSERT_TRUE(dock->SetConfiguration());
    EXPECT_EQ(sim->RecordCounter(), 0);
    ASSERT_TRUE(dock->GetTestRecords());
    EXPECT_EQ(dock->DataloggerSize(), 0u);

    // The next test the dock runs is its only record.
    sim->AddRecord(sim->MakeRecord(777));
    ASSERT_TRUE(dock->GetConfiguration());
    EXPECT_EQ(dock->Settings.RecordCounter, 1);
    EXPECT_EQ(dock->Settings.NextRecord, 1);
    ASSERT_TRUE(dock->GetTestRecords());
    ASSERT_TRUE(dock->LoadRecord(0));
    EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, 777u);
    // The single-record command and the stream must agree on which record the dock holds.
    ASSERT_TRUE(dock->GetTestRecord());
    EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, 777u);
}

TEST_P(DockCommands, RecordStreamAskedAgainFromAnEventHandlerIsRefusedAndTheFirstGoesOn)
{
    StoreRecords(4);
    ASSERT_TRUE(dock->GetConfiguration());
    // The event arrives together with the reply to STD, so the handler runs while the first
    // GetTestRecords() is still waiting.
    sim->ScriptWithReply("STD", "EVT1");
    // Starts as true so that false afterwards proves two things: the handler ran, and the inner
    // call was refused.
    bool nested = true;
    dock->OnInstrumentConnected = [&](QObject *) { nested = dock->GetTestRecords(); };
    EXPECT_TRUE(dock->GetTestRecords());
    EXPECT_FALSE(nested);
    EXPECT_EQ(dock->DataloggerSize(), 4u * 34);
    // One STD in the log shows that the inner call was turned down before anything was sent. A
    // second stream would have mixed its bytes into the first.
    EXPECT_EQ(sim->CommandLog.count("STD"), 1);
}

TEST_P(DockCommands, RecordStreamWithRecordsMissingFails)
{
    StoreRecords(5);
    ASSERT_TRUE(dock->GetConfiguration());
    // The block counts five records and three arrive, so the call fails but keeps the 3 * 34 = 102
    // bytes received. A caller must go by the result and not by the size.
    sim->Std.Missing = 2;
    EXPECT_FALSE(dock->GetTestRecords());
    EXPECT_EQ(dock->DataloggerSize(), 3u * 34);
    EXPECT_EQ(sim->CommandLog.last(), "STD");
    // The dock still holds all five.
    EXPECT_EQ(sim->RecordCounter(), 5);
}

TEST_P(DockCommands, RecordStreamWithTheLastRecordsAfterTheAck)
{
    StoreRecords(6);
    ASSERT_TRUE(dock->GetConfiguration());
    sim->Std.Late = 2;
    sim->Std.LateDelayMs = 100;  // well within the settling wait
    {
        // The changed scale applies only inside these braces, so the second half of the test does
        // not run with it.
        ScopedClockScale slower(0.5);
        EXPECT_TRUE(dock->GetTestRecords());
    }
    EXPECT_EQ(dock->DataloggerSize(), 6u * 34);
    ASSERT_TRUE(dock->LoadRecord(5));
    EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, 123461u);

    // Records later than the settling wait do not count: the stream is incomplete. The wait is a
    // limit; it runs at the scale of the dock's delays here.
    ScopedLimitScale late(Clock::scale());
    // Three times the settling wait puts the last two records clearly beyond it, leaving 4 * 34 =
    // 136 bytes of the six records.
    sim->Std.LateDelayMs = TVantrelixDock::StreamSettleMs * 3;
    EXPECT_FALSE(dock->GetTestRecords());
    EXPECT_EQ(dock->DataloggerSize(), 4u * 34);
    // Bytes that straggle in after the command are not taken into the stream.
    Clock::pump(TVantrelixDock::StreamSettleMs * 3);
    EXPECT_EQ(dock->DataloggerSize(), 4u * 34);
}

TEST_P(DockCommands, RecordStreamOverflowIsShownOncePerStream)
{
    // More records than the stream buffer holds, sent in many pieces.
    for (int i = 0; i < 2000; ++i)
        sim->Records += sim->MakeRecord(quint32(i)).toWire();
    // The loop appends to the record memory directly, so the counter has to be set by hand or the
    // dock would announce a different number than it sends.
    sim->SetRecordCounter(2000);
    ASSERT_TRUE(dock->GetConfiguration());
    sim->Std.PieceSize = 1000;
    ScopedClockScale slower(1.0);  // the wait ends when the buffer is full
    EXPECT_FALSE(dock->GetTestRecords());  // not every counted record arrived
    // 2000 records need 68000 bytes, and the buffer stops at 65535. That is 1927 whole records
    // (65518 bytes) and 17 bytes of the next, so index 1926 loads and 1927 is refused.
    EXPECT_EQ(dock->DataloggerSize(), 65535u);
    EXPECT_EQ(dialogs.texts(), QStringList{"Buffer overflow!"});
    ASSERT_TRUE(dock->LoadRecord(65535 / 34 - 1));
    EXPECT_EQ(dock->TestRecord.InstrumentSerialNumber, quint32(65535 / 34 - 1));
    EXPECT_FALSE(dock->LoadRecord(65535 / 34));

    // The next stream starts empty and reports its own overflow once.
    dialogs.clear();
    // Both the fill level and the note that the message was shown must start afresh, or this
    // stream would give no message or report too early.
    EXPECT_FALSE(dock->GetTestRecords());
    EXPECT_EQ(dialogs.texts(), QStringList{"Buffer overflow!"});
}

TEST_P(DockCommands, ClockSetAndRead)
{
    // Started before the clock is set, so the measured time covers at least the span in which the
    // dock's clock ran.
    QElapsedTimer between;
    between.start();
    ASSERT_TRUE(dock->SetDateTime(kClockValue));
    EXPECT_EQ(dock->DateTime(), kClockValue);
    EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();  // day of week checked there
    ASSERT_TRUE(dock->GetDateTime());
    // The dock's clock runs on in real time, as long as the two commands took and a second more.
    EXPECT_GE(dock->DateTime(), kClockValue);
    // Whole seconds are cut off by the division, so one second is added: 1900 ms would count as 1
    // and the limit becomes 2.
    EXPECT_LE(dock->DateTime(), kClockValue.addSecs(between.elapsed() / 1000 + 1));

    // An impossible date from the dock: the message, false, and DateTime stays.
    const QDateTime before = dock->DateTime();
    sim->AddCommand({"RTC", nullptr, [](TDockSimulator &, const QByteArray &) {
                         // The bytes spell 31 February 2024 at midnight. The dock acknowledges
                         // them, so the failure comes from the date and not from the command.
                         return TDockSimulator::Reply::Ack(Bytes({0, 0, 0, 31, 2, 0, 24}));
                     }});
    EXPECT_FALSE(dock->GetDateTime());
    EXPECT_EQ(dock->DateTime(), before);
    EXPECT_EQ(dialogs.texts(), QStringList{"Error encoding date time!"});

    // A year the dock's byte cannot hold is not sent at all.
    sim->ClearLogs();
    EXPECT_FALSE(dock->SetDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 0))));
    EXPECT_TRUE(sim->CommandLog.isEmpty());
    EXPECT_EQ(dock->DateTime(), before);
    // A refusal by the dock must not change DateTime either. The value is a day later, so a copy
    // stored too early would be seen.
    sim->ScriptNak("STC");
    EXPECT_FALSE(dock->SetDateTime(kClockValue.addDays(1)));
    EXPECT_EQ(dock->DateTime(), before);
}

TEST_P(DockCommands, AudioGainIsWrittenOnlyWhenItFits)
{
    ASSERT_TRUE(dock->GetConfiguration());
    const quint8 gainBefore = dock->Settings.MicGain;
    struct Case {
        quint16 peak;
        double db;
        int gain;  // -1: refused, block unchanged
    };
    const Case cases[] = {{400, 110.0, 15}, {100, 110.0, -1}, {400, 130.0, -1}, {101, 129.0, -1}, {799, 110.0, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peak);
        // Put back before each row, because a refused row must leave this value and not the gain
        // that an earlier row calculated.
        dock->Settings.MicGain = gainBefore;
        // The first peak channel is the count the gain is calculated from. At 110 dB a peak of 400
        // gives 15, while 100 lies on the excluded lower limit and is refused.
        sim->AdcPeaks[0] = c.peak;
        ASSERT_TRUE(dock->GetAdcPeaks());
        EXPECT_EQ(dock->CalibrateAudioGain(c.db), c.gain >= 0);
        EXPECT_EQ(dock->Settings.MicGain, c.gain >= 0 ? c.gain : gainBefore);
    }
    // The last row left 7 here, so the value is set again. SetConfiguration then has to carry it
    // to offset 218, as CalibrateAudioGain only changes the PC's copy.
    dock->Settings.MicGain = 15;
    ASSERT_TRUE(dock->SetConfiguration());
    EXPECT_EQ(quint8(sim->Config[218]), 15);
}

TEST_P(DockCommands, CommandsThatNeedTheLinkSendNothingWithoutIt)
{
    sim->DropConnection();
    // The PC side notices the lost connection with a delay. Without this wait, the first command
    // could still be sent as if the link were up.
    ASSERT_TRUE(waitUntil([&] { return !dock->IsEnabled(); }));
    sim->Stop();
    sim->ClearLogs();
    QString text = "old";
    EXPECT_FALSE(dock->ReadLCDText(0, text));
    // The old text must not survive a failed read, or it could be taken for what the display shows
    // now. The busy flag follows the same idea: without an answer the dock counts as busy.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(dock->SetDateTime(kClockValue));
    bool busy = false;
    EXPECT_FALSE(dock->SetDockMode(true, busy));
    EXPECT_TRUE(busy);
    EXPECT_TRUE(sim->CommandLog.isEmpty());
    // Messages shown while the link was going down are not part of this test, so they are dropped
    // without being checked.
    dialogs.clear();
}

INSTANTIATE_TEST_SUITE_P(Transports, DockCommands,
                         ::testing::Values(Transport{TDockMode::WIZNET, "127.4.1.1"},
                                           Transport{TDockMode::DIGI, "127.4.1.2"},
                                           Transport{TDockMode::USB, "VantrelixDock41"}),
                         [](const auto &info) {
                             // gtest accepts only letters, digits and underscores in these names.
                             // The name of the mode becomes the suffix of each test, so a failure
                             // tells which transport it belongs to.
                             QString name;
                             TVantrelixDock::DisplayDockCommMode(info.param.mode, name);
                             return name.toStdString();
                         });

} // namespace
