/*
 * Runs a TSolvane component against a simulated instrument and checks both ends of the
 * conversation. A test builds a rig with a chosen type and firmware, takes it online, binds
 * callbacks, issues a request and pumps in waitUntil until a callback has left its mark. It then
 * compares what the component decoded with the simulator's memory, clock and request log. Faults
 * and altered replies are armed on the simulator before the request they are to hit. The last test
 * needs no instrument and exercises time words and option bits alone.
 */
#include "SolvaneTestFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

// TSolvane against the instrument simulator behind a pty, reached the way a PC without IrDA
// sockets reaches an instrument: the IrCOMM port named in the registry.
namespace {

using Sim = InstrumentSimulator;

// The serial number, PIN and power-on age are fixed because tests look for them again: 40917 and
// 4321 in the unit image, and a power-on date 3600 s before the handshake.
Sim::Config instrument(int type, const char *firmware, char variant = 'A')
{
    Sim::Config c;
    c.typeCode = type;
    c.firmware = firmware;
    c.variant = variant;
    c.serial = 40917;
    c.pin = 4321;
    c.secondsSincePowerOn = 3600;
    return c;
}

// There is no SetUp: type, firmware and time-out differ from test to test, so rig stays null until
// a test calls build, and goOnline before that would dereference null.
class SolvaneOverPty : public ::testing::Test {
protected:
    // A fresh instrument behind a pty; the previous one, if any, is taken down first.
    void build(const Sim::Config &config, int timeOut = 30)
    {
        // Assigning the new rig alone would construct it while the old one still exists; with the
        // reset first, two rigs never overlap where a test builds in a loop.
        rig.reset();
        rig = std::make_unique<SolvaneRig>();
        ASSERT_TRUE(rig->Start(config, InstrumentCarrier::Pty, QString(), timeOut));
    }
    bool goOnline() { return rig->GoOnline(); }
    void TearDown() override { rig.reset(); }

    std::unique_ptr<SolvaneRig> rig;
};

} // namespace

TEST_F(SolvaneOverPty, HandshakeByTypeAndVersion)
{
    ScopedClockScale fast(0.05);
    // A row pairs an instrument with its exact request sequence and the state that must result.
    // Type 10 adds RSC after WHO. FLV is asked at firmware 7.6 and not at 7.5b, and where it is
    // not asked FlashVariant is a blank, although the simulator was given a letter.
    struct Case {
        int type;
        const char *firmware;
        char variant;
        QList<QByteArray> requests;
        const char *versionText;
        bool newGeneration;
        char flashVariant;
    };
    // 10.1 guards the version comparison: as text it would sort before 9.21, yet it must count as
    // new generation. 8.0 does not count and 9.20 does. 7.5b checks that a trailing letter is
    // dropped from the version text.
    const Case cases[] = {
        {9, "6.5", 'A', {"ENQ", "WHO", "VFL"}, "6.5", false, ' '},
        {9, "7.5b", 'A', {"ENQ", "WHO", "VFL"}, "7.5", false, ' '},
        {9, "7.6", 'B', {"ENQ", "WHO", "VFL", "FLV"}, "7.6", false, 'B'},
        {9, "8.0", 'C', {"ENQ", "WHO", "VFL", "FLV"}, "8.0", false, 'C'},
        {9, "9.21", 'S', {"ENQ", "WHO", "VFL", "FLV"}, "9.21", true, 'S'},
        {9, "10.1", 'A', {"ENQ", "WHO", "VFL", "FLV"}, "10.1", true, 'A'},
        {10, "6.5", 'P', {"ENQ", "WHO", "RSC", "VFL"}, "6.5", false, ' '},
        {10, "9.20", 'D', {"ENQ", "WHO", "RSC", "VFL", "FLV"}, "9.20", true, 'D'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.firmware);
        build(instrument(c.type, c.firmware, c.variant));
        const QDateTime before = Clock::now();
        ASSERT_TRUE(goOnline());
        EXPECT_EQ(rig->Commands(), c.requests);
        EXPECT_EQ(rig->solvane->InstrumentTypeCode, c.type);
        EXPECT_EQ(rig->solvane->FirmwareVersionText, QString(c.versionText));
        EXPECT_EQ(rig->solvane->IsNewGeneration, c.newGeneration);
        EXPECT_EQ(rig->link->LargeIrPackets(), c.newGeneration);
        EXPECT_EQ(rig->solvane->FlashVariant, c.flashVariant);
        EXPECT_EQ(rig->online, std::vector<bool>{true});
        if (c.type == 10) {
            EXPECT_LE(std::abs(rig->solvane->SolmarkPowerOnDate().secsTo(before.addSecs(-3600))), 2);
        }
        // A new handshake: the instrument is not online on the last one's word until it ends.
        rig->solvane->GoOnline(true);
        // Checked with no wait in between: GoOnline(true) itself has to clear the online state,
        // before the first reply is handled.
        EXPECT_FALSE(rig->solvane->OnLine());
        EXPECT_TRUE(waitUntil([&] { return rig->solvane->OnLine(); }));
    }
}

TEST_F(SolvaneOverPty, LostReplyAtEachHandshakeStepIsAskedAgain)
{
    ScopedClockScale fast(0.05);
    // The lost command stands twice in its expected sequence, which shows that the handshake
    // repeats the unanswered step and goes on from there instead of starting over at ENQ. RSC
    // needs a type 10 instrument, and FLV a firmware that is asked for it.
    struct Case {
        int type;
        const char *firmware;
        QByteArray lost;
        QList<QByteArray> requests;
    };
    const Case cases[] = {
        {9, "9.21", "ENQ", {"ENQ", "ENQ", "WHO", "VFL", "FLV"}},
        {9, "9.21", "WHO", {"ENQ", "WHO", "WHO", "VFL", "FLV"}},
        {9, "9.21", "VFL", {"ENQ", "WHO", "VFL", "VFL", "FLV"}},
        {9, "9.21", "FLV", {"ENQ", "WHO", "VFL", "FLV", "FLV"}},
        {10, "6.5", "RSC", {"ENQ", "WHO", "RSC", "RSC", "VFL"}},
        {10, "6.5", "VFL", {"ENQ", "WHO", "RSC", "VFL", "VFL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lost.toStdString());
        build(instrument(c.type, c.firmware), 2);
        rig->sim->misbehave(c.lost, Sim::Fault::Silence);
        ASSERT_TRUE(goOnline());
        EXPECT_EQ(rig->Commands(), c.requests);
        EXPECT_FALSE(rig->solvane->FirmwareVersionText.isEmpty());
        // A loss the handshake recovers from stays hidden from the owner; the time-out event is
        // for giving up.
        EXPECT_EQ(rig->timeOuts, 0);
    }
}

// The reply is an acknowledgement with no data behind it. Taking it as an answer would leave the
// type or version unknown while later steps depend on them, so the step has to be asked again.
TEST_F(SolvaneOverPty, ABareAckIsNoTypeAndNoVersion)
{
    ScopedClockScale fast(0.05);
    for (const QByteArray step : {"WHO", "VFL"}) {
        SCOPED_TRACE(step.toStdString());
        build(instrument(9, "9.21"), 2);
        rig->sim->overrideReply(step, "ACK");
        ASSERT_TRUE(goOnline());
        QList<QByteArray> expected{"ENQ", "WHO", "VFL", "FLV"};
        // Puts a second copy beside the first: for WHO the list becomes ENQ, WHO, WHO, VFL, FLV.
        expected.insert(expected.indexOf(step), step);
        EXPECT_EQ(rig->Commands(), expected);
        EXPECT_EQ(rig->solvane->InstrumentTypeCode, 9);
        EXPECT_EQ(rig->solvane->FirmwareVersionText, QString("9.21"));
        EXPECT_TRUE(rig->solvane->IsNewGeneration);
    }
}

TEST_F(SolvaneOverPty, RefusedPowerOnDateEndsTheHandshakeAfterABound)
{
    ScopedClockScale fast(0.05);
    build(instrument(10, "6.5"), 2);
    // The 100 refusals are meant to outlast the retry limit, so the handshake ends by its own
    // bound and not because the simulator ran out of faults. Type 10 is used because type 9 does
    // not ask RSC.
    rig->sim->misbehave("RSC", Sim::Fault::Nak, 100);
    rig->solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return rig->timeOuts == 1; }, 5000));
    EXPECT_FALSE(rig->solvane->OnLine());
    // One first request plus RscRetryLimit repeats. Giving up is reported as a single time-out and
    // without an online event, not even a false one.
    EXPECT_EQ(rig->Commands().count("RSC"), 1 + TSolvane::RscRetryLimit);
    EXPECT_TRUE(rig->online.empty());
    // Nothing more is sent after giving up, not even on a later time-out.
    const auto sent = rig->sim->requests().size();
    Clock::pump(500);
    EXPECT_EQ(rig->sim->requests().size(), sent);
}

TEST_F(SolvaneOverPty, RequestsDuringAHandshakeAreNotSent)
{
    // A second handshake (the dock handed back to the instrument) while the owner reads and writes
    // the instrument's settings: sent, their replies and the handshake's crossed, and a version
    // reply was read as the unit image and written back.
    ScopedClockScale fast(0.05);
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    const QByteArray unitBefore = rig->sim->unitEE;
    // Commands() lists one name per request in the simulator's log, so this count also serves as
    // the index where the second handshake starts.
    const auto sentBefore = rig->sim->requests().size();
    bool gotUnit = false;
    int wrote = -1;
    rig->solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { gotUnit = true; };
    rig->solvane->OnSentUnitEE = [&](QObject *, int error) { wrote = error; };
    // The test does not pump between these four calls, so the read, write and clock requests all
    // fall inside the handshake.
    rig->solvane->GoOnline(true);
    rig->solvane->ReadEE(0);
    rig->solvane->WriteEE(0);
    rig->solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return rig->solvane->OnLine(); }));
    EXPECT_EQ(rig->Commands().mid(int(sentBefore)), (QList<QByteArray>{"ENQ", "WHO", "VFL", "FLV"}));
    EXPECT_EQ(rig->online, (std::vector<bool>{true, true}));
    EXPECT_EQ(rig->solvane->FirmwareVersionText, QString("9.21"));
    EXPECT_FALSE(gotUnit);
    // Still -1, so the write was dropped without a completion, neither success nor failure. An
    // owner that needs it has to ask again after the online event, as the read below does.
    EXPECT_EQ(wrote, -1);
    EXPECT_EQ(rig->sim->unitEE, unitBefore);
    // Asked again once online, the read goes out and reads the instrument's own image.
    rig->solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return gotUnit; }));
    EXPECT_EQ(SolvaneEE::u32(rig->solvane->UnitEEData, SolvaneEE::Unit::SerialNumber), 40917u);
}

// Read, change and write back, checked on the instrument's side. The owner edits the image in
// place, through setters or directly, and the write sends that image, so an area has to be read
// before it is written or its other bytes would be replaced too.
TEST_F(SolvaneOverPty, ChangedUnitFieldIsTheOnlyChangeInTheInstrument)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    bool got = false;
    rig->solvane->OnGotUnitEE = [&](QObject *, const QByteArray &data) { got = data.size() == 64; };
    rig->solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(rig->solvane->UnitEEData, rig->sim->unitEE);
    EXPECT_EQ(SolvaneEE::u32(rig->solvane->UnitEEData, SolvaneEE::Unit::SerialNumber), 40917u);
    EXPECT_EQ(SolvaneEE::u16(rig->solvane->UnitEEData, SolvaneEE::Unit::AccessPin), 4321);
    EXPECT_TRUE(rig->solvane->VibratorInstalled());

    const QByteArray before = rig->sim->unitEE;
    SolvaneEE::setU8(rig->solvane->UnitEEData, SolvaneEE::Unit::StelMinutes, 25);
    rig->solvane->setStelAlarmEnabled(true); // bit 7 of the option word: byte 4
    rig->solvane->setCalDueLockOut(true);    // bit 6 of the status byte: byte 16
    // -1 means no answer yet; the callback delivers 0 for an accepted write and 1 for a refused
    // one.
    int sent = -1;
    rig->solvane->OnSentUnitEE = [&](QObject *, int error) { sent = error; };
    rig->solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 0);
    std::set<int> changed;
    for (int i = 0; i < 64; ++i)
        if (before[i] != rig->sim->unitEE[i])
            changed.insert(i);
    // A byte enters the set only if its value differs, so this also relies on the simulator's
    // initial image having other minutes than 25 and both flags clear. Anything extra in the set
    // would be damage to a neighbouring field.
    EXPECT_EQ(changed, (std::set<int>{4, 16, 44}));
    EXPECT_EQ(quint8(rig->sim->unitEE[44]), 25);
    EXPECT_EQ(rig->sim->unitEE.mid(62), before.mid(62)); // bytes the PC does not know go back unchanged

    // The sensor and alarm areas the same way.
    got = false;
    rig->solvane->OnGotSensorEE = [&](QObject *, const QByteArray &) { got = true; };
    rig->solvane->ReadEE(1);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    const QByteArray sensorBefore = rig->sim->sensorEE;
    rig->solvane->setSensorNeedsZeroCal(true);
    sent = -1;
    rig->solvane->OnSentSensorEE = [&](QObject *, int error) { sent = error; };
    // The sensor image is read as area 1, but the changed flag goes out with area 3. The checks
    // expect bit 0 of byte 32 set and the bytes after it untouched.
    rig->solvane->WriteEE(3);
    ASSERT_TRUE(waitUntil([&] { return sent == 0; }));
    EXPECT_EQ(rig->sim->sensorEE[32], char(sensorBefore[32] | 1));
    EXPECT_EQ(rig->sim->sensorEE.mid(33), sensorBefore.mid(33));

    got = false;
    rig->solvane->OnGotAlmParms = [&](QObject *, const QByteArray &) { got = true; };
    rig->solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(rig->solvane->AlarmParmData, rig->sim->alarmParms);
    SolvaneEE::setU16(rig->solvane->AlarmParmData, SolvaneEE::AlarmParm::DangerLatchSeconds, 90);
    sent = -1;
    rig->solvane->OnSentAlmParms = [&](QObject *, int error) { sent = error; };
    rig->solvane->WriteEE(10);
    ASSERT_TRUE(waitUntil([&] { return sent == 0; }));
    EXPECT_EQ(rig->sim->alarmParms, rig->solvane->AlarmParmData);
    // Three command letters, one area byte and the eight parameter bytes: 12 bytes, with nothing
    // else added.
    EXPECT_EQ(rig->sim->requests().last().size(), 3 + 1 + 8);
}

// A read asked again (its first reply came cut) is answered twice. The second answer must not
// overwrite the image the owner changed after the first: the page sets the dock's PIN in the unit
// image before it writes it, and a late answer put the instrument's old PIN back.
TEST_F(SolvaneOverPty, ASecondReplyToAnsweredReadLeavesTheImageAlone)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    int gotUnit = 0;
    rig->solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { ++gotUnit; };
    rig->solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return gotUnit == 1; }));
    SolvaneEE::setU16(rig->solvane->UnitEEData, SolvaneEE::Unit::AccessPin, 1234);
    const QByteArray changed = rig->solvane->UnitEEData;

    int received = 0;
    // Counts what reaches the PC. Without it the image could look untouched merely because the
    // late answer had not arrived yet, so it is bound before that answer is sent.
    rig->link->OnDebugReceive = [&](QObject *, const QByteArray &) { ++received; };
    // respond produces the instrument's answer without a request from the component, and OnReply
    // sends it down the line, so it arrives with no read outstanding.
    rig->sim->OnReply(rig->sim->respond(QByteArray("RAE\x01", 4)));
    ASSERT_TRUE(waitUntil([&] { return received > 0; }));
    EXPECT_EQ(rig->solvane->UnitEEData, changed);
    EXPECT_EQ(gotUnit, 1);

    // The next read takes its own answer.
    bool gotSensor = false;
    rig->solvane->OnGotSensorEE = [&](QObject *, const QByteArray &) { gotSensor = true; };
    rig->solvane->ReadEE(1);
    ASSERT_TRUE(waitUntil([&] { return gotSensor; }));
    EXPECT_EQ(rig->solvane->SensorEEData, rig->sim->sensorEE);
    EXPECT_EQ(rig->solvane->UnitEEData, changed);
}

TEST_F(SolvaneOverPty, ShortAlarmParameterReplyIsAnErrorAndKeepsNoPartialValues)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    const QByteArray previous = QByteArray(8, '\x7F');
    rig->solvane->AlarmParmData = previous;
    int errors = 0;
    bool got = false;
    rig->solvane->OnErrorRcvAlmParm = [&](QObject *) { ++errors; };
    rig->solvane->OnGotAlmParms = [&](QObject *, const QByteArray &) { got = true; };
    // Seven bytes: ACK and four of the eight parameters. The length has to be checked before
    // anything is copied into AlarmParmData.
    rig->sim->overrideReply("RAE", QByteArray("ACK\x01\x02\x03\x04", 7));
    rig->solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(rig->solvane->AlarmParmData, previous);

    // Unbound, the same reply shows the message with the reply appended.
    rig->solvane->OnErrorRcvAlmParm = nullptr;
    rig->sim->misbehave("RAE", Sim::Fault::Short);
    rig->solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return !rig->Shown().messages().empty(); }));
    EXPECT_TRUE(rig->Shown().texts().first().startsWith("Error Reading Alarm Parameter Structure, Data = ACK"));
}

// The clock travels as seven bytes after the three letters. For 5 March 2024 14:07:09 they begin
// 9, 7, 14, 5, 3, that is second, minute, hour, day and month, and the last is the year counted
// from 2000, 24. The byte before the year is not checked.
TEST_F(SolvaneOverPty, ClockReadAndSet)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    rig->sim->setClock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)));
    QList<QDateTime> got;
    int readErrors = 0;
    rig->solvane->OnGotRTC = [&](QObject *, const QDateTime &t) { got.append(t); };
    rig->solvane->OnErrorReadingRTC = [&](QObject *) { ++readErrors; };
    rig->solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_LE(std::abs(got[0].secsTo(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)))), 2);
    EXPECT_EQ(rig->solvane->DateTime(), got[0]);

    // A clock reply that forms no date is an error, not the old time passed off as a reading.
    const QDateTime old = rig->solvane->DateTime();
    // The fifth data byte, the month, is 0 here. The length 10 has to be given because the data
    // contains zero bytes, at which a plain string would end.
    rig->sim->overrideReply("RTC", QByteArray("ACK\x09\x07\x0E\x05\x00\x00\x18", 10));
    rig->solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return readErrors == 1; }));
    EXPECT_EQ(got.size(), 1);
    EXPECT_EQ(rig->solvane->DateTime(), old);
    rig->solvane->OnErrorReadingRTC = nullptr;
    rig->sim->overrideReply("RTC", QByteArray("ACK\x09\x07\x0E\x1F\x02\x00\x18", 10)); // 31 February
    rig->solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return rig->Shown().saw("Error encoding date time!"); }));
    EXPECT_EQ(got.size(), 1);

    int sentRTC = -1;
    rig->solvane->OnSentRTC = [&](QObject *, int error) { sentRTC = error; };
    const QDateTime target(QDate(2024, 3, 5), QTime(14, 7, 9));
    rig->solvane->SetRTC(target);
    // Checked before any wait: SetRTC takes over the new value at once, ahead of the instrument's
    // answer.
    EXPECT_EQ(rig->solvane->DateTime(), target);
    ASSERT_TRUE(waitUntil([&] { return sentRTC == 0; }));
    const QByteArray stc = rig->sim->requests().last();
    ASSERT_EQ(stc.size(), 10);
    EXPECT_EQ(stc.left(8), QByteArray("STC\x09\x07\x0E\x05\x03", 8));
    EXPECT_EQ(stc[9], 24);
    EXPECT_LE(std::abs(rig->sim->clock().secsTo(target)), 2);

    int writeErrors = 0;
    rig->solvane->OnErrorWritingRTC = [&](QObject *) { ++writeErrors; };
    rig->sim->misbehave("STC", Sim::Fault::Nak);
    rig->solvane->SetRTC(target);
    ASSERT_TRUE(waitUntil([&] { return writeErrors == 1; }));

    // A year the one year byte cannot hold is refused at once: nothing is sent and the clock value
    // stays, where a wrapped year would set the instrument to another century.
    const qsizetype requests = rig->sim->requests().size();
    // The year byte counts from 2000. 2256 would give 256, which wraps to 0 and reads as 2000;
    // 1999 would give -1, which wraps to 255 and reads as 2255.
    for (const QDateTime &far : {QDateTime(QDate(2256, 1, 1), QTime(0, 0)), QDateTime(QDate(1999, 12, 31), QTime(23, 59))}) {
        SCOPED_TRACE(far.toString(Qt::ISODate).toStdString());
        const int before = writeErrors;
        sentRTC = -1;
        rig->solvane->SetRTC(far);
        EXPECT_EQ(writeErrors, before + 1);
        EXPECT_EQ(rig->solvane->DateTime(), target);
    }
    EXPECT_EQ(sentRTC, -1);
    // The next good clock is the one request that reached the instrument since.
    rig->solvane->SetRTC(target);
    ASSERT_TRUE(waitUntil([&] { return sentRTC == 0; }));
    EXPECT_EQ(rig->sim->requests().size(), requests + 1);
    EXPECT_LE(std::abs(rig->sim->clock().secsTo(target)), 2);
}

TEST_F(SolvaneOverPty, ReadingsAnswersAndRefusals)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    rig->sim->gasReading = 0x0203;
    rig->sim->timeInAlarm = 0x01020304;
    std::vector<int> values;
    std::vector<QString> failures;
    rig->solvane->OnGotGasReading = [&](QObject *, int v) { values.push_back(v); };
    rig->solvane->OnGotCounts = [&](QObject *, int v) { values.push_back(v); };
    rig->solvane->OnGotAlmTime = [&](QObject *, quint32 v) { values.push_back(int(v)); };
    rig->solvane->OnErrorReadingGas = [&](QObject *) { failures.push_back("gas"); };
    rig->solvane->OnErrorReadingCounts = [&](QObject *) { failures.push_back("counts"); };
    rig->solvane->OnErrorRcvAlmTime = [&](QObject *) { failures.push_back("almtime"); };

    // A row ends in one value or one named failure. A reply that is refused, cut, wrongly tagged
    // or garbage has to reach the failure callback of the request that was made, not a value
    // callback.
    struct Case {
        const char *name;
        std::function<void()> request;
        QByteArray command;
        std::optional<Sim::Fault> fault;
        int value;       // expected value, or -1 for the failure
        const char *failure;
    };
    auto fault = [](Sim::Fault f) { return std::optional<Sim::Fault>(f); };
    const std::vector<Case> cases = {
        {"gas", [&] { rig->solvane->ReadGasReading(); }, "GGR", std::nullopt, 0x0203, ""},
        {"counts 1", [&] { rig->solvane->ReadCounts(1); }, "RAC", std::nullopt, 812, ""},
        {"counts 2", [&] { rig->solvane->ReadCounts(2); }, "RAC", std::nullopt, 3050, ""},
        {"counts 4", [&] { rig->solvane->ReadCounts(4); }, "RAC", std::nullopt, 2210, ""},
        {"time in alarm", [&] { rig->solvane->ReadEE(9); }, "RAE", std::nullopt, 0x01020304, ""},
        {"gas refused", [&] { rig->solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::Nak), -1, "gas"},
        {"gas short", [&] { rig->solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::Short), -1, "gas"},
        {"gas wrong tag", [&] { rig->solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::WrongEcho), -1, "gas"},
        {"counts short", [&] { rig->solvane->ReadCounts(1); }, "RAC", fault(Sim::Fault::Short), -1, "counts"},
        {"time in alarm refused", [&] { rig->solvane->ReadEE(9); }, "RAE", fault(Sim::Fault::Garbage), -1, "almtime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        values.clear();
        failures.clear();
        if (c.fault)
            rig->sim->misbehave(c.command, *c.fault);
        c.request();
        ASSERT_TRUE(waitUntil([&] { return values.size() + failures.size() == 1; }));
        if (c.value >= 0) {
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0], c.value);
        } else {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0], QString(c.failure));
        }
    }
    EXPECT_TRUE(rig->Shown().messages().empty());

    // Unbound failures show the request's message with the reply appended.
    rig->solvane->OnErrorReadingCounts = nullptr;
    rig->sim->misbehave("RAC", Sim::Fault::Nak);
    rig->solvane->ReadCounts(2);
    ASSERT_TRUE(waitUntil([&] { return rig->Shown().saw("Error Getting Counts, Data = NAK"); }));
}

TEST_F(SolvaneOverPty, WriteRefusedAndRequestsOnALinkThatIsDown)
{
    build(instrument(9, "6.5"));
    ASSERT_TRUE(goOnline());
    int sent = -1;
    rig->solvane->OnSentUnitEE = [&](QObject *, int error) { sent = error; };
    rig->sim->misbehave("WAE", Sim::Fault::Nak);
    rig->solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 1);
    rig->solvane->OnSentUnitEE = nullptr;
    rig->sim->misbehave("WAE", Sim::Fault::Nak);
    rig->solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return rig->Shown().saw("Send Unit EE NAK"); }));

    // Standby: the instrument says goodbye, the link goes down, the component goes offline.
    rig->solvane->GoOnline(false);
    ASSERT_TRUE(waitUntil([&] { return !rig->link->Connected(); }));
    ASSERT_TRUE(waitUntil([&] { return rig->online.size() == 2; }));
    EXPECT_EQ(rig->online.back(), false);
    EXPECT_FALSE(rig->solvane->OnLine());

    rig->Shown().clear();
    const auto requestsBefore = rig->sim->requests().size();
    std::vector<int> readErrors, writeErrors;
    int clockErrors = 0, gasErrors = 0, countErrors = 0;
    rig->solvane->OnErrorReadingEE = [&](QObject *, TEEType t) { readErrors.push_back(t); };
    rig->solvane->OnErrorWritingEE = [&](QObject *, TEEType t) { writeErrors.push_back(t); };
    rig->solvane->OnErrorReadingRTC = [&](QObject *) { ++clockErrors; };
    rig->solvane->OnErrorWritingRTC = [&](QObject *) { ++clockErrors; };
    rig->solvane->OnErrorReadingGas = [&](QObject *) { ++gasErrors; };
    rig->solvane->OnErrorReadingCounts = [&](QObject *) { ++countErrors; };
    // Areas 2 and 5 are not readable and area 9, the time in alarm, is not writable: they raise no
    // error here and are missing from the expected lists. For the others the error callback gets
    // the area number.
    for (int area : {0, 1, 9, 10, 2, 5})
        rig->solvane->ReadEE(area);
    for (int area : {0, 1, 3, 10, 9})
        rig->solvane->WriteEE(area);
    rig->solvane->ReadRTC();
    rig->solvane->SetRTC(QDateTime::currentDateTime());
    rig->solvane->ReadGasReading();
    rig->solvane->ReadCounts(1);
    rig->solvane->GoOnline(false);
    // The test does not pump before these checks, so the errors must be raised within the calls.
    // clockErrors is 2 because reading and setting both add to it.
    EXPECT_EQ(readErrors, (std::vector<int>{0, 1, 9, 10}));
    EXPECT_EQ(writeErrors, (std::vector<int>{0, 1, 3, 10}));
    EXPECT_EQ(clockErrors, 2);
    EXPECT_EQ(gasErrors, 1);
    EXPECT_EQ(countErrors, 1);
    Clock::pump(50);
    EXPECT_EQ(rig->sim->requests().size(), requestsBefore);
    EXPECT_TRUE(rig->Shown().messages().empty());
}

TEST_F(SolvaneOverPty, ARequestWithoutReplyRaisesTheTimeOutOnce)
{
    ScopedClockScale fast(0.05);
    build(instrument(9, "9.21"), 2);
    ASSERT_TRUE(goOnline());
    rig->sim->misbehave("RTC", Sim::Fault::Silence);
    rig->solvane->ReadRTC();
    // Unlike a handshake step, a plain request is not repeated: one RTC in the log and one
    // time-out event.
    ASSERT_TRUE(waitUntil([&] { return rig->timeOuts == 1; }));
    Clock::pump(400);
    EXPECT_EQ(rig->timeOuts, 1);
    EXPECT_EQ(rig->Commands().count("RTC"), 1);
}

TEST(Solvane, TimeWordsOfTheConnectedInstrument)
{
    ScriptedDialogs dialogs;
    TSolvane solvane;
    solvane.InstrumentTypeCode = 9;
    // The time word holds the year minus 1990 from bit 26, the month from bit 22 and the day from
    // bit 17; the lower 17 bits are for the time and stay 0. The year part is 33 here, and 33 <<
    // 26 exceeds a signed 32-bit int, hence the unsigned cast.
    const quint32 feb30 = (std::uint32_t(2023 - 1990) << 26) | (2u << 22) | (30u << 17);
    // A word that forms no date gives the fixed result 1 January 2000, so a caller cannot tell the
    // failure by the value alone; the message or the callback reports it.
    EXPECT_EQ(solvane.FromSolvaneTime(feb30), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Error converting date time in FromSolvaneTime Date = 2/30/2023 0:0:0");
    QString description;
    solvane.OnErrorConvertingDateTime = [&](QObject *, const QString &d) { description = d; };
    solvane.FromSolvaneTime(feb30);
    EXPECT_EQ(description, dialogs.texts()[0]);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    const QDateTime t(QDate(2026, 12, 16), QTime(13, 14, 15));
    // The second is odd, 15, so the round trip also shows that the word keeps single seconds.
    EXPECT_EQ(solvane.FromSolvaneTime(*solvane.ToSolvaneTime(t)), t);

    // The bit properties act on the image only.
    solvane.setMaxSensorResolution(true);
    // Bit 15 alone, so the option word of a new component starts at 0. Standard clamping is bit 1,
    // and 0x0002 must remain after bit 15 is cleared.
    EXPECT_EQ(SolvaneEE::u16(solvane.UnitEEData, SolvaneEE::Unit::Options), 0x8000);
    solvane.setStandardClamping(true);
    EXPECT_TRUE(solvane.GetUnitOptionBit(1));
    solvane.setMaxSensorResolution(false);
    EXPECT_EQ(SolvaneEE::u16(solvane.UnitEEData, SolvaneEE::Unit::Options), 0x0002);

    solvane.GoOnline(true); // no link
    EXPECT_TRUE(dialogs.saw("No QelLink Assigned!"));
}
