#include "Clock.h"
#include "Dialogs.h"
#include "InstrumentPtyCarrier.h"
#include "InstrumentSimulator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

// TSolvane against the instrument simulator behind a pty, reached the way a PC without IrDA
// sockets reaches an instrument: the IrCOMM port named in the registry.
namespace {

using Sim = InstrumentSimulator;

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

class SolvaneOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString registry = dir.filePath("registry.ini");
        QFile f(registry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM5\n");
        f.close();
        envRegistry = std::make_unique<ScopedEnv>("VANTRELIX_REGISTRY", registry.toLocal8Bit());
        envIrda = std::make_unique<ScopedEnv>("VANTRELIX_IRDA_ROOT", dir.filePath("no-irda").toLocal8Bit());
        envSerial = std::make_unique<ScopedEnv>("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit());
    }

    // Builds the instrument, its pty and the PC side; the link is not connected yet.
    void build(const Sim::Config &config, int timeOut = 30)
    {
        sim = std::make_unique<Sim>(config);
        carrier = std::make_unique<InstrumentPtyCarrier>(sim.get());
        ASSERT_TRUE(carrier->open(dir.filePath("COM5")));
        sim->OnGoodbye = [this] { carrier->close(); };
        link = std::make_unique<TQelLink>();
        solvane = std::make_unique<TSolvane>();
        solvane->setQelLink(link.get());
        solvane->setTimeOut(timeOut);
        solvane->OnIsOnline = [this](QObject *, bool status) { onlineEvents.push_back(status); };
        solvane->OnTimeOut = [this](QObject *) { ++timeOuts; };
    }

    bool goOnline()
    {
        solvane->GoOnline(true);
        return waitUntil([&] { return solvane->OnLine(); }, 10000);
    }

    QList<QByteArray> commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &r : sim->requests())
            names.append(r.left(3));
        return names;
    }

    void TearDown() override
    {
        solvane.reset();
        link.reset();
        carrier.reset();
        if (sim) {
            EXPECT_TRUE(sim->protocolErrors().isEmpty()) << sim->protocolErrors().join("; ").toStdString();
        }
        EXPECT_TRUE(carrierErrors.isEmpty());
    }

    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> envRegistry, envIrda, envSerial;
    ScriptedDialogs dialogs;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<InstrumentPtyCarrier> carrier;
    std::unique_ptr<TQelLink> link;
    std::unique_ptr<TSolvane> solvane;
    std::vector<bool> onlineEvents;
    int timeOuts = 0;
    QStringList carrierErrors;
};

} // namespace

TEST_F(SolvaneOverPty, HandshakeByTypeAndVersion)
{
    ScopedClockScale fast(0.05);
    struct Case {
        int type;
        const char *firmware;
        char variant;
        QList<QByteArray> requests;
        const char *versionText;
        bool newGeneration;
        char flashVariant;
    };
    const Case cases[] = {
        {9, "6.5", 'A', {"ENQ", "WHO", "VFL"}, "6.5", false, ' '},
        {9, "7.5b", 'A', {"ENQ", "WHO", "VFL"}, "7.5", false, ' '},
        {9, "7.6", 'B', {"ENQ", "WHO", "VFL", "FLV"}, "7.6", false, 'B'},
        {9, "9.21", 'S', {"ENQ", "WHO", "VFL", "FLV"}, "9.21", true, 'S'},
        {9, "10.1", 'A', {"ENQ", "WHO", "VFL", "FLV"}, "10.1", true, 'A'},
        {10, "6.5", 'P', {"ENQ", "WHO", "RSC", "VFL"}, "6.5", false, ' '},
        {10, "9.20", 'D', {"ENQ", "WHO", "RSC", "VFL", "FLV"}, "9.20", true, 'D'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.firmware);
        onlineEvents.clear();
        build(instrument(c.type, c.firmware, c.variant));
        const QDateTime before = Clock::now();
        ASSERT_TRUE(goOnline());
        EXPECT_EQ(commands(), c.requests);
        EXPECT_EQ(solvane->InstrumentTypeCode, c.type);
        EXPECT_EQ(solvane->FirmwareVersionText, QString(c.versionText));
        EXPECT_EQ(solvane->IsNewGeneration, c.newGeneration);
        EXPECT_EQ(link->LargeIrPackets(), c.newGeneration);
        EXPECT_EQ(solvane->FlashVariant, c.flashVariant);
        EXPECT_EQ(onlineEvents, std::vector<bool>{true});
        if (c.type == 10) {
            EXPECT_LE(std::abs(solvane->SolmarkPowerOnDate().secsTo(before.addSecs(-3600))), 2);
        }
        TearDown();
    }
}

TEST_F(SolvaneOverPty, LostReplyAtEachHandshakeStepIsAskedAgain)
{
    ScopedClockScale fast(0.05);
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
        sim->misbehave(c.lost, Sim::Fault::Silence);
        ASSERT_TRUE(goOnline());
        EXPECT_EQ(commands(), c.requests);
        EXPECT_FALSE(solvane->FirmwareVersionText.isEmpty());
        EXPECT_EQ(timeOuts, 0);
        TearDown();
    }
}

TEST_F(SolvaneOverPty, ABareAckIsNoVersion)
{
    ScopedClockScale fast(0.05);
    build(instrument(9, "9.21"), 2);
    sim->overrideReply("VFL", "ACK");
    ASSERT_TRUE(goOnline());
    EXPECT_EQ(commands(), (QList<QByteArray>{"ENQ", "WHO", "VFL", "VFL", "FLV"}));
    EXPECT_EQ(solvane->FirmwareVersionText, QString("9.21"));
    EXPECT_TRUE(solvane->IsNewGeneration);
}

TEST_F(SolvaneOverPty, RefusedPowerOnDateEndsTheHandshakeAfterABound)
{
    ScopedClockScale fast(0.05);
    build(instrument(10, "6.5"), 2);
    sim->misbehave("RSC", Sim::Fault::Nak, 100);
    solvane->GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return timeOuts == 1; }, 5000));
    EXPECT_FALSE(solvane->OnLine());
    EXPECT_EQ(commands().count("RSC"), 1 + TSolvane::RscRetryLimit);
    EXPECT_TRUE(onlineEvents.empty());
    // Nothing more is sent after giving up, not even on a later time-out.
    const auto sent = sim->requests().size();
    Clock::pump(500);
    EXPECT_EQ(sim->requests().size(), sent);
}

TEST_F(SolvaneOverPty, ChangedUnitFieldIsTheOnlyChangeInTheInstrument)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    bool got = false;
    solvane->OnGotUnitEE = [&](QObject *, const QByteArray &data) { got = data.size() == 64; };
    solvane->ReadEE(0);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(solvane->UnitEEData, sim->unitEE);
    EXPECT_EQ(SolvaneEE::u32(solvane->UnitEEData, SolvaneEE::Unit::SerialNumber), 40917u);
    EXPECT_EQ(SolvaneEE::u16(solvane->UnitEEData, SolvaneEE::Unit::AccessPin), 4321);
    EXPECT_TRUE(solvane->VibratorInstalled());

    const QByteArray before = sim->unitEE;
    SolvaneEE::setU8(solvane->UnitEEData, SolvaneEE::Unit::StelMinutes, 25);
    solvane->setStelAlarmEnabled(true); // bit 7 of the option word: byte 4
    solvane->setCalDueLockOut(true);    // bit 6 of the status byte: byte 16
    int sent = -1;
    solvane->OnSentUnitEE = [&](QObject *, int error) { sent = error; };
    solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 0);
    std::set<int> changed;
    for (int i = 0; i < 64; ++i)
        if (before[i] != sim->unitEE[i])
            changed.insert(i);
    EXPECT_EQ(changed, (std::set<int>{4, 16, 44}));
    EXPECT_EQ(quint8(sim->unitEE[44]), 25);
    EXPECT_EQ(sim->unitEE.mid(62), before.mid(62)); // bytes the PC does not know go back unchanged

    // The sensor and alarm areas the same way.
    got = false;
    solvane->OnGotSensorEE = [&](QObject *, const QByteArray &) { got = true; };
    solvane->ReadEE(1);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    const QByteArray sensorBefore = sim->sensorEE;
    solvane->setSensorNeedsZeroCal(true);
    sent = -1;
    solvane->OnSentSensorEE = [&](QObject *, int error) { sent = error; };
    solvane->WriteEE(3);
    ASSERT_TRUE(waitUntil([&] { return sent == 0; }));
    EXPECT_EQ(sim->sensorEE[32], char(sensorBefore[32] | 1));
    EXPECT_EQ(sim->sensorEE.mid(33), sensorBefore.mid(33));

    got = false;
    solvane->OnGotAlmParms = [&](QObject *, const QByteArray &) { got = true; };
    solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return got; }));
    EXPECT_EQ(solvane->AlarmParmData, sim->alarmParms);
    SolvaneEE::setU16(solvane->AlarmParmData, SolvaneEE::AlarmParm::DangerLatchSeconds, 90);
    sent = -1;
    solvane->OnSentAlmParms = [&](QObject *, int error) { sent = error; };
    solvane->WriteEE(10);
    ASSERT_TRUE(waitUntil([&] { return sent == 0; }));
    EXPECT_EQ(sim->alarmParms, solvane->AlarmParmData);
    EXPECT_EQ(sim->requests().last().size(), 3 + 1 + 8);
}

TEST_F(SolvaneOverPty, ShortAlarmParameterReplyIsAnErrorAndKeepsNoPartialValues)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    const QByteArray previous = QByteArray(8, '\x7F');
    solvane->AlarmParmData = previous;
    int errors = 0;
    bool got = false;
    solvane->OnErrorRcvAlmParm = [&](QObject *) { ++errors; };
    solvane->OnGotAlmParms = [&](QObject *, const QByteArray &) { got = true; };
    sim->overrideReply("RAE", QByteArray("ACK\x01\x02\x03\x04", 7));
    solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(solvane->AlarmParmData, previous);

    // Unbound, the same reply shows the message with the reply appended.
    solvane->OnErrorRcvAlmParm = nullptr;
    sim->misbehave("RAE", Sim::Fault::Short);
    solvane->ReadEE(10);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }));
    EXPECT_TRUE(dialogs.texts().first().startsWith("Error Reading Alarm Parameter Structure, Data = ACK"));
}

TEST_F(SolvaneOverPty, ClockReadAndSet)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    sim->setClock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)));
    QList<QDateTime> got;
    int readErrors = 0;
    solvane->OnGotRTC = [&](QObject *, const QDateTime &t) { got.append(t); };
    solvane->OnErrorReadingRTC = [&](QObject *) { ++readErrors; };
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
    EXPECT_LE(std::abs(got[0].secsTo(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)))), 2);
    EXPECT_EQ(solvane->DateTime(), got[0]);

    // A clock reply that forms no date is an error, not the old time passed off as a reading.
    const QDateTime old = solvane->DateTime();
    sim->overrideReply("RTC", QByteArray("ACK\x09\x07\x0E\x05\x00\x00\x18", 10));
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return readErrors == 1; }));
    EXPECT_EQ(got.size(), 1);
    EXPECT_EQ(solvane->DateTime(), old);
    solvane->OnErrorReadingRTC = nullptr;
    sim->overrideReply("RTC", QByteArray("ACK\x09\x07\x0E\x1F\x02\x00\x18", 10)); // 31 February
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return dialogs.saw("Error encoding date time!"); }));
    EXPECT_EQ(got.size(), 1);

    int sentRTC = -1;
    solvane->OnSentRTC = [&](QObject *, int error) { sentRTC = error; };
    const QDateTime target(QDate(2024, 3, 5), QTime(14, 7, 9));
    solvane->SetRTC(target);
    EXPECT_EQ(solvane->DateTime(), target);
    ASSERT_TRUE(waitUntil([&] { return sentRTC == 0; }));
    const QByteArray stc = sim->requests().last();
    ASSERT_EQ(stc.size(), 10);
    EXPECT_EQ(stc.left(8), QByteArray("STC\x09\x07\x0E\x05\x03", 8));
    EXPECT_EQ(stc[9], 24);
    EXPECT_LE(std::abs(sim->clock().secsTo(target)), 2);

    int writeErrors = 0;
    solvane->OnErrorWritingRTC = [&](QObject *) { ++writeErrors; };
    sim->misbehave("STC", Sim::Fault::Nak);
    solvane->SetRTC(target);
    ASSERT_TRUE(waitUntil([&] { return writeErrors == 1; }));
}

TEST_F(SolvaneOverPty, ReadingsAnswersAndRefusals)
{
    build(instrument(9, "9.21"));
    ASSERT_TRUE(goOnline());
    sim->gasReading = 0x0203;
    sim->timeInAlarm = 0x01020304;
    std::vector<int> values;
    std::vector<QString> failures;
    solvane->OnGotGasReading = [&](QObject *, int v) { values.push_back(v); };
    solvane->OnGotCounts = [&](QObject *, int v) { values.push_back(v); };
    solvane->OnGotAlmTime = [&](QObject *, quint32 v) { values.push_back(int(v)); };
    solvane->OnErrorReadingGas = [&](QObject *) { failures.push_back("gas"); };
    solvane->OnErrorReadingCounts = [&](QObject *) { failures.push_back("counts"); };
    solvane->OnErrorRcvAlmTime = [&](QObject *) { failures.push_back("almtime"); };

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
        {"gas", [&] { solvane->ReadGasReading(); }, "GGR", std::nullopt, 0x0203, ""},
        {"counts 1", [&] { solvane->ReadCounts(1); }, "RAC", std::nullopt, 812, ""},
        {"counts 2", [&] { solvane->ReadCounts(2); }, "RAC", std::nullopt, 3050, ""},
        {"counts 4", [&] { solvane->ReadCounts(4); }, "RAC", std::nullopt, 2210, ""},
        {"time in alarm", [&] { solvane->ReadEE(9); }, "RAE", std::nullopt, 0x01020304, ""},
        {"gas refused", [&] { solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::Nak), -1, "gas"},
        {"gas short", [&] { solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::Short), -1, "gas"},
        {"gas wrong tag", [&] { solvane->ReadGasReading(); }, "GGR", fault(Sim::Fault::WrongEcho), -1, "gas"},
        {"counts short", [&] { solvane->ReadCounts(1); }, "RAC", fault(Sim::Fault::Short), -1, "counts"},
        {"time in alarm refused", [&] { solvane->ReadEE(9); }, "RAE", fault(Sim::Fault::Garbage), -1, "almtime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        values.clear();
        failures.clear();
        if (c.fault)
            sim->misbehave(c.command, *c.fault);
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
    EXPECT_TRUE(dialogs.messages().empty());

    // Unbound failures show the request's message with the reply appended.
    solvane->OnErrorReadingCounts = nullptr;
    sim->misbehave("RAC", Sim::Fault::Nak);
    solvane->ReadCounts(2);
    ASSERT_TRUE(waitUntil([&] { return dialogs.saw("Error Getting Counts, Data = NAK"); }));
}

TEST_F(SolvaneOverPty, WriteRefusedAndRequestsOnALinkThatIsDown)
{
    build(instrument(9, "6.5"));
    ASSERT_TRUE(goOnline());
    int sent = -1;
    solvane->OnSentUnitEE = [&](QObject *, int error) { sent = error; };
    sim->misbehave("WAE", Sim::Fault::Nak);
    solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return sent != -1; }));
    EXPECT_EQ(sent, 1);
    solvane->OnSentUnitEE = nullptr;
    sim->misbehave("WAE", Sim::Fault::Nak);
    solvane->WriteEE(0);
    ASSERT_TRUE(waitUntil([&] { return dialogs.saw("Send Unit EE NAK"); }));

    // Standby: the instrument says goodbye, the link goes down, the component goes offline.
    solvane->GoOnline(false);
    ASSERT_TRUE(waitUntil([&] { return !link->Connected(); }));
    ASSERT_TRUE(waitUntil([&] { return onlineEvents.size() == 2; }));
    EXPECT_EQ(onlineEvents.back(), false);
    EXPECT_FALSE(solvane->OnLine());

    dialogs.clear();
    const auto requestsBefore = sim->requests().size();
    std::vector<int> readErrors, writeErrors;
    int clockErrors = 0, gasErrors = 0, countErrors = 0;
    solvane->OnErrorReadingEE = [&](QObject *, TEEType t) { readErrors.push_back(t); };
    solvane->OnErrorWritingEE = [&](QObject *, TEEType t) { writeErrors.push_back(t); };
    solvane->OnErrorReadingRTC = [&](QObject *) { ++clockErrors; };
    solvane->OnErrorWritingRTC = [&](QObject *) { ++clockErrors; };
    solvane->OnErrorReadingGas = [&](QObject *) { ++gasErrors; };
    solvane->OnErrorReadingCounts = [&](QObject *) { ++countErrors; };
    for (int area : {0, 1, 9, 10, 2, 5})
        solvane->ReadEE(area);
    for (int area : {0, 1, 3, 10, 9})
        solvane->WriteEE(area);
    solvane->ReadRTC();
    solvane->SetRTC(QDateTime::currentDateTime());
    solvane->ReadGasReading();
    solvane->ReadCounts(1);
    solvane->GoOnline(false);
    EXPECT_EQ(readErrors, (std::vector<int>{0, 1, 9, 10}));
    EXPECT_EQ(writeErrors, (std::vector<int>{0, 1, 3, 10}));
    EXPECT_EQ(clockErrors, 2);
    EXPECT_EQ(gasErrors, 1);
    EXPECT_EQ(countErrors, 1);
    Clock::pump(50);
    EXPECT_EQ(sim->requests().size(), requestsBefore);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SolvaneOverPty, ARequestWithoutReplyRaisesTheTimeOutOnce)
{
    ScopedClockScale fast(0.05);
    build(instrument(9, "9.21"), 2);
    ASSERT_TRUE(goOnline());
    sim->misbehave("RTC", Sim::Fault::Silence);
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return timeOuts == 1; }));
    Clock::pump(400);
    EXPECT_EQ(timeOuts, 1);
    EXPECT_EQ(commands().count("RTC"), 1);
}

TEST(Solvane, TimeWordsOfTheConnectedInstrument)
{
    ScriptedDialogs dialogs;
    TSolvane solvane;
    solvane.InstrumentTypeCode = 9;
    const quint32 feb30 = (std::uint32_t(2023 - 1990) << 26) | (2u << 22) | (30u << 17);
    EXPECT_EQ(solvane.FromSolvaneTime(feb30), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.texts()[0], "Error converting date time in FromSolvaneTime Date = 2/30/2023 0:0:0");
    QString description;
    solvane.OnErrorConvertingDateTime = [&](QObject *, const QString &d) { description = d; };
    solvane.FromSolvaneTime(feb30);
    EXPECT_EQ(description, dialogs.texts()[0]);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    const QDateTime t(QDate(2026, 12, 16), QTime(13, 14, 15));
    EXPECT_EQ(solvane.FromSolvaneTime(*solvane.ToSolvaneTime(t)), t);

    // The bit properties act on the image only.
    solvane.setMaxSensorResolution(true);
    EXPECT_EQ(SolvaneEE::u16(solvane.UnitEEData, SolvaneEE::Unit::Options), 0x8000);
    solvane.setStandardClamping(true);
    EXPECT_TRUE(solvane.GetUnitOptionBit(1));
    solvane.setMaxSensorResolution(false);
    EXPECT_EQ(SolvaneEE::u16(solvane.UnitEEData, SolvaneEE::Unit::Options), 0x0002);

    solvane.GoOnline(true); // no link
    EXPECT_TRUE(dialogs.saw("No QelLink Assigned!"));
}
