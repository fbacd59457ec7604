// One technician's day against the real program: VantrelixPro started offscreen from a program folder
// of its own, its database a fresh copy on the private cluster, and simulated docks on USB, WIZNET and
// DIGI driven through their standard input as a person at the bench would seat and lift instruments.
// What is checked is what a user would check: the page's lights and texts, the rows in the database,
// the commands the docks saw, the settings the instruments were given, the mails, and the messages
// the program showed.
#include "E2ePageChecks.h"
#include "E2eWorld.h"
#include "SmtpTestServer.h"
#include "SolvaneImage.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// This file's own loopback addresses and USB interface names.
const char *const kWiznetAddress = "127.34.1.2";
const char *const kDigiAddress = "127.34.1.3";
const char *const kWiznet2Address = "127.34.1.4";
const char *const kDigi2Address = "127.34.1.5";
const char *const kListenAddress = "127.34.1.6";
const char *const kUsbName = "VantrelixDock34";
const char *const kUsb2Name = "VantrelixDock34b";
const QString kMailHost = QStringLiteral("127.34.9.1");

// Test records the docks kept from stand-alone tests before the program started: instrument serial
// and result.
struct StoredRecord {
    const char *dock;
    unsigned serial;
    const char *result;
};
const StoredRecord kStoredRecords[] = {
    {"WIZNET2", 340501, "PASS"},
    {"WIZNET2", 340502, "FAIL"},
    {"LISTEN", 340701, "PASS"},
};

QList<QByteArray> RecordLines(const char *dock)
{
    QList<QByteArray> lines;
    for (const StoredRecord &r : kStoredRecords)
        if (QByteArray(r.dock) == dock)
            lines << "record " + QByteArray::number(r.serial) + (QByteArray(r.result) == "PASS" ? " pass" : " fail");
    return lines;
}

std::vector<E2eDockSpec> DaySpecs()
{
    return {
        {"USB", {"--mode", "usb", "--name", kUsbName, "--firmware", "690", "--serial", "34001"}},
        {"USB2", {"--mode", "usb", "--name", kUsb2Name, "--firmware", "690", "--serial", "34004"}},
        {"WIZNET", {"--mode", "wiznet", "--address", kWiznetAddress, "--firmware", "672", "--serial", "34002"}, kWiznetAddress, "Wiznet", "34002"},
        {"WIZNET2", {"--mode", "wiznet", "--address", kWiznet2Address, "--firmware", "672", "--serial", "34005"}, kWiznet2Address, "Wiznet", "34005",
         "Live", RecordLines("WIZNET2")},
        {"DIGI", {"--mode", "digi", "--address", kDigiAddress, "--firmware", "690", "--serial", "34003"}, kDigiAddress, "Digi", "34003"},
        {"DIGI2", {"--mode", "digi", "--address", kDigi2Address, "--firmware", "690", "--serial", "34006"}, kDigi2Address, "Digi", "34006"},
        {"LISTEN", {"--mode", "wiznet", "--address", kListenAddress, "--firmware", "672", "--serial", "34007"}, kListenAddress, "Wiznet", "34007",
         "Listening", RecordLines("LISTEN")},
    };
}

// Templates of the day: one that changes two settings of its instrument; one that downloads the
// event logger and, when new events came, the datalogger sessions, mails STEL alarms and clears
// both loggers. Each is named by its instrument's row.
constexpr unsigned kTemplateSerial = 340401;
constexpr int kTemplateBumpInterval = 20;
constexpr int kTemplateAlarmTone = 1;
constexpr unsigned kMemorySerial = 340601;

bool PrepareDay(TestDatabase &db)
{
    const auto exec = [&db](const QString &sql, const QVariantList &values = {}) { return db.exec(TestDatabase::Main, sql, values); };
    return exec(QStringLiteral("INSERT INTO Templates (TemplateID, TemplateName, BumpInterval, AlarmTone) VALUES (34, 'Day Plant', $1, $2)"),
                {kTemplateBumpInterval, kTemplateAlarmTone}) &&
           exec(QStringLiteral("INSERT INTO Templates (TemplateID, TemplateName, dleventsonly, dlseswithevts, stelevtemail, "
                               "ClearEventlogger, ClearDatalogger) VALUES (35, 'Day Events', true, true, true, true, true)")) &&
           exec(QStringLiteral("INSERT INTO Instrument_Information (Instrument_type, Serial_Number, TemplateID, TemplateName) "
                               "VALUES ('SV', $1, 34, 'Day Plant'), ('SV', $2, 35, 'Day Events')"),
                {QStringLiteral("%1").arg(kTemplateSerial, 9, 10, QLatin1Char('0')),
                 QStringLiteral("%1").arg(kMemorySerial, 9, 10, QLatin1Char('0'))}) &&
           exec(QStringLiteral("INSERT INTO emailoptions (emailenabled, smtpipaddress, recipient1, senderaddress) "
                               "VALUES (true, $1, 'desk@example.com', 'dock@example.com')"),
                {kMailHost});
}

World *g_world = nullptr;
SmtpTestServer *g_mail = nullptr;

// The seated instrument's state as the dock simulator reports it: the settings bytes and the
// counts of its stored events and sessions.
struct InstrumentReport {
    QByteArray unitEE;
    int events = -1;
    int sessions = -1;
};

bool Report(DockProcess &dock, InstrumentReport &report)
{
    const qsizetype from = dock.Output().size();
    // The simulator's whole "INSTRUMENT ..." line, once it has been printed.
    const auto line = [&] {
        const QByteArray out = dock.Output();
        const qsizetype at = out.indexOf("INSTRUMENT ", from);
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        return end < 0 ? QByteArray() : out.mid(at, end - at);
    };
    dock.Say("report");
    if (!waitUntil([&] { return !line().isEmpty(); }, 30000))
        return false;
    const QList<QByteArray> words = line().split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "UNITEE")
            report.unitEE = QByteArray::fromHex(words[i + 1]);
        else if (words[i] == "EVENTS")
            report.events = words[i + 1].toInt();
        else if (words[i] == "SESSIONS")
            report.sessions = words[i + 1].toInt();
    }
    return report.unitEE.size() == 64;
}

// The page of a dock of the day, as the page watch names it.
QString PageOf(const char *dock)
{
    for (const E2eDockSpec &spec : DaySpecs())
        if (QByteArray(spec.name) == dock)
            return World::PageOf(spec);
    return {};
}

// What a finished docking leaves on the page, by the dock's test script: the test-detail light and
// report line of what the dock tested, and the overall result's lights and line.
struct ScriptView {
    const char *script;
    const char *detailLight;
    const char *detailValue;
    const char *detailLine;
    const char *calComplete;
    const char *faulted;
    const char *resultLine;
};
const ScriptView kScriptViews[] = {
    {"bump", "ledSVBumpTest", "on lime", "Bump Test:  Passed", "on lime", "off", "Test Result:  Pass"},
    {"calibration", "ledSVSpanCalTest", "on lime", "Span Cal:  Passed", "on lime", "off", "Test Result:  Pass"},
    // A failed bump on a toxic sensor leaves the bump light off; the fault light tells the result.
    {"bump-fail", "ledSVBumpTest", "off", "Bump Test:  FAILED", "off", "on red blinking hint=Test Result:  FAILURE",
     "Test Result:  FAILURE"},
};

const ScriptView &ViewOf(const char *script)
{
    for (const ScriptView &v : kScriptViews)
        if (QByteArray(v.script) == script)
            return v;
    return kScriptViews[0];
}

// The dock's own test began: "TST" 0 (the simulator prints a command's first four bytes as they are).
const QByteArray kTestStart = QByteArray("COMMAND TST\0", 12);

struct DayRow;
using DayCheck = void (*)(const DayRow &row, World &w, DockProcess &dock, const InstrumentReport &seated);

struct DayRow {
    const char *name;
    const char *dock;
    const char *script;      // the dock's test script for this instrument
    unsigned serial;
    bool liftMidTest;        // the instrument taken out while the dock tests it
    const char *result;      // the Results row's Result, or null: no row for this instrument
    const char *memory = nullptr; // the instrument's memory, "EVENTS SESSIONS"
    bool staysSeated = false;     // left in the dock well after its docking ended
    DayCheck check = nullptr;     // what else the technician looks at before lifting it
};

// One world for every test of this program: the program, its database, the mail server, the docks.
class DayWorld : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!TestDatabase::configured())
            return;
        g_mail = new SmtpTestServer(kMailHost, QString(), QString(), QStringLiteral("PLAIN"), false, 25);
        g_world = new World;
        g_world->prepare = PrepareDay;
        g_world->Start(DaySpecs());
    }
    void TearDown() override
    {
        delete g_world;
        g_world = nullptr;
        delete g_mail;
        g_mail = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment *const g_dayWorld = ::testing::AddGlobalTestEnvironment(new DayWorld);

class Day : public ::testing::TestWithParam<DayRow> {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        ASSERT_TRUE(g_world && g_world->failure.isEmpty()) << (g_world ? g_world->failure.toStdString() : "");
        ASSERT_EQ(g_world->program.state(), QProcess::Running) << g_world->ProgramErrors().toStdString();
    }

    // Serial numbers are stored as nine digits.
    static QString SerialText(unsigned serial) { return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0')); }

    int Rows(const char *table, unsigned serial)
    {
        return g_world->Value(QStringLiteral("SELECT count(*) FROM %1 WHERE Serial_Number = $1").arg(QLatin1String(table)),
                              {SerialText(serial)})
            .toInt();
    }
};

// What the technician reads on the page once the docking is over and before lifting the instrument:
// the detection, the test under way and its end on the lights, the test report in the log, and the
// result on the OK or fault light of the page and of its summary frame alike.
void ExpectFinishedView(const DayRow &row, PageView &view, const QString &page, std::size_t from)
{
    const ScriptView &expected = ViewOf(row.script);
    const auto settled = [&] {
        return view.Now(page, QStringLiteral("ledSVCalComplete")) == QLatin1String(expected.calComplete) &&
               view.Now(page, QStringLiteral("ledSVFaulted")) == QLatin1String(expected.faulted) &&
               view.Now(page, QStringLiteral("ledSVProcessing")) == QLatin1String("off") &&
               view.Logged(page, QLatin1String(expected.resultLine), from);
    };
    EXPECT_TRUE(waitUntil(settled, 30000)) << view.Seen(page, from);
    EXPECT_TRUE(view.Showed(page, QStringLiteral("ledSVDetected"), QStringLiteral("on lime"), from)) << view.Seen(page, from);
    EXPECT_TRUE(view.Showed(page, QStringLiteral("ledSVProcessing"), QStringLiteral("on yellow blinking"), from))
        << view.Seen(page, from);
    for (const char *line : {"Infrared Device in Range", "Infrared Connection Established", "Testing Completed",
                             "*** Testing Details ***", expected.detailLine, expected.resultLine})
        EXPECT_TRUE(view.Logged(page, QLatin1String(line), from)) << line << "\n" << view.Seen(page, from);
    EXPECT_EQ(view.Now(page, QLatin1String(expected.detailLight)).toStdString(), expected.detailValue);
    EXPECT_EQ(view.Now(page, QStringLiteral("ledSVDetected")), QStringLiteral("on lime"));
    EXPECT_EQ(view.Now(page, QStringLiteral("ledSVConnected")), QStringLiteral("off"));
    ExpectFrameLikePage(view, page);
    const QString serial = QStringLiteral("%1").arg(row.serial, 9, 10, QLatin1Char('0'));
    EXPECT_TRUE(view.Logged(page, QStringLiteral("Serial #: ") + serial, from)) << view.Seen(page, from);
    // The instrument tab shows the instrument until it is lifted.
    ExpectInstrumentShown(view, page, row.serial, from);
    for (const char *group : {"gbSVMainInfo", "gbSVAlarms", "gbSVCalDetails"})
        EXPECT_EQ(view.Now(page, QLatin1String(group)).toStdString(), "shown") << group;
    EXPECT_EQ(view.Now(page, QStringLiteral("edtSVSerialNum")), serial);
}

TEST_P(Day, InstrumentSeatedTestedAndLifted)
{
    const DayRow &row = GetParam();
    World &w = *g_world;
    DockProcess &dock = *w.docks.at(row.dock);
    const qsizetype from = dock.Output().size();
    const qsizetype errorsFrom = w.ProgramErrors().size();
    const QString page = PageOf(row.dock);
    const std::size_t shownFrom = w.pages.Mark();

    dock.Say("script " + QByteArray(row.script));
    dock.Say("seat " + QByteArray::number(row.serial));
    if (row.memory)
        dock.Say("memory " + QByteArray(row.memory));
    ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("SEATED "); }, 30000)) << dock.Output().mid(from).toStdString();
    // The instrument as it came to the dock.
    InstrumentReport seated;
    ASSERT_TRUE(Report(dock, seated)) << dock.Output().mid(from).toStdString();
    ASSERT_TRUE(waitUntil([&] { return dock.Count(kTestStart, from) > 0; }, 180000))
        << dock.Output().mid(from).toStdString() << w.ProgramErrors().mid(errorsFrom).toStdString()
        << w.pages.Seen(page, shownFrom);

    if (row.liftMidTest) {
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        // The page gives the instrument up: it stops asking the dock for the test's record, and no
        // result is stored for an instrument whose test never finished.
        const QByteArray afterLift = dock.Output();
        EXPECT_FALSE(waitUntil([&] { return Rows("Results", row.serial) > 0; }, 15000));
        EXPECT_EQ(dock.Count("COMMAND GTR", afterLift.size()), 0) << dock.Output().mid(from).toStdString();
        // The page showed the instrument and its test under way, and shows no result for it.
        EXPECT_TRUE(w.pages.Showed(page, QStringLiteral("ledSVProcessing"), QStringLiteral("on yellow blinking"), shownFrom))
            << w.pages.Seen(page, shownFrom);
        ExpectInstrumentShown(w.pages, page, row.serial, shownFrom);
        ExpectRemovedView(w.pages, page, shownFrom);
        EXPECT_FALSE(w.pages.Logged(page, QStringLiteral("Test Result: "), shownFrom)) << w.pages.Seen(page, shownFrom);
        EXPECT_EQ(w.pages.Now(page, QStringLiteral("ledSVCalComplete")), QStringLiteral("off"));
    } else {
        // The test ran to its end on the dock and its rows were written.
        ASSERT_TRUE(waitUntil([&] { return Rows("Results", row.serial) > 0; }, 180000))
            << "Results rows: "
            << w.Value(QStringLiteral("SELECT string_agg(Serial_Number || ' ' || coalesce(Result, '-'), ', ') FROM Results"), {})
                   .toString()
                   .toStdString()
            << "\n" << w.ProgramErrors().mid(errorsFrom).toStdString();
        EXPECT_EQ(w.Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1 ORDER BY Date_Time LIMIT 1"), {SerialText(row.serial)})
                      .toString(),
                  QString::fromLatin1(row.result));
        EXPECT_GE(dock.Count("COMMAND GTR", from), 1) << "the test record was read from the dock";
        EXPECT_FALSE(w.Value(QStringLiteral("SELECT Test_Report FROM Results WHERE Serial_Number = $1 ORDER BY Date_Time LIMIT 1"),
                             {SerialText(row.serial)})
                         .toString()
                         .isEmpty());
        // The docking has ended once the dock's record of it was cleared (after the rows were written).
        ASSERT_TRUE(waitUntil([&] { return dock.Count("COMMAND CLT", from) > 0; }, 120000)) << dock.Output().mid(from).toStdString();
        if (row.staysSeated) {
            // Left in the dock: a docking that began again would test it again and store another row.
            const qsizetype settled = dock.Output().size();
            EXPECT_FALSE(waitUntil([&] { return dock.Count(kTestStart, settled) > 0 || Rows("Results", row.serial) > 1; }, 8000))
                << dock.Output().mid(from).toStdString();
            EXPECT_EQ(Rows("Results", row.serial), 1);
            EXPECT_EQ(dock.Count(kTestStart, from), 1);
        }
        ExpectFinishedView(row, w.pages, page, shownFrom);
        if (row.check)
            row.check(row, w, dock, seated);
        const std::size_t liftedFrom = w.pages.Mark();
        dock.Say("lift");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("LIFTED"); }, 30000));
        ExpectRemovedView(w.pages, page, liftedFrom);
    }
    EXPECT_EQ(w.program.state(), QProcess::Running);
    EXPECT_TRUE(ShellProgramFolder::dialogs(w.ProgramErrors().mid(errorsFrom)).isEmpty())
        << w.ProgramErrors().mid(errorsFrom).toStdString();
    EXPECT_FALSE(dock.Errors().contains("ERROR")) << dock.Errors().toStdString();
}

// The template's two settings differed in the instrument and were written to it.
void TemplateSettingsWritten(const DayRow &, World &, DockProcess &dock, const InstrumentReport &seated)
{
    ASSERT_NE(quint8(seated.unitEE[SolvaneEE::Unit::BumpInterval]), kTemplateBumpInterval);
    ASSERT_NE(quint8(seated.unitEE[SolvaneEE::Unit::AlarmTone]), kTemplateAlarmTone);
    InstrumentReport after;
    ASSERT_TRUE(Report(dock, after));
    EXPECT_EQ(quint8(after.unitEE[SolvaneEE::Unit::BumpInterval]), kTemplateBumpInterval);
    EXPECT_EQ(quint8(after.unitEE[SolvaneEE::Unit::AlarmTone]), kTemplateAlarmTone);
    // The settings the template leaves alone stay the instrument's own.
    EXPECT_EQ(after.unitEE.mid(SolvaneEE::Unit::Status, 1), seated.unitEE.mid(SolvaneEE::Unit::Status, 1));
    // The page's log names the template it applied (this dock tests only this instrument).
    const QString page = PageOf("USB2");
    const QStringList log = g_world->pages.Log(page);
    EXPECT_TRUE(log.contains(QStringLiteral("Applying Template [Day Plant]..."))) << g_world->pages.Seen(page);
    EXPECT_FALSE(log.contains(QStringLiteral("Template [Day Plant] NOT Applied [NOT Found]..."))) << g_world->pages.Seen(page);
}

// The alarm event and the sessions went to the database, the event was mailed, and only then did
// the memory leave the instrument.
void AlarmEventStoredAndMailed(const DayRow &row, World &w, DockProcess &dock, const InstrumentReport &seated)
{
    EXPECT_EQ(seated.events, 1);
    EXPECT_EQ(seated.sessions, 2);
    const QString serial = QString::number(row.serial);
    ASSERT_TRUE(waitUntil([&] { return g_mail->entries(QStringLiteral("message")).size() >= 1; }, 60000))
        << w.ProgramErrors().toStdString();
    const QList<QJsonObject> mails = g_mail->entries(QStringLiteral("message"));
    ASSERT_EQ(mails.size(), 1);
    const QString text = mails.first().value(QStringLiteral("data")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("STEL"))) << text.toStdString();
    EXPECT_TRUE(text.contains(serial)) << text.toStdString();
    EXPECT_EQ(w.Value(QStringLiteral("SELECT count(*) FROM eventdata WHERE ltrim(instr_serial_number, '0') = $1"), {serial}).toInt(), 1);
    EXPECT_EQ(w.Value(QStringLiteral("SELECT count(*) FROM sesdata WHERE ltrim(instr_serial_number, '0') = $1"), {serial}).toInt(), 2);
    EXPECT_EQ(w.Value(QStringLiteral("SELECT count(*) FROM dldata d JOIN sesdata s ON s.sesidx = d.sesidx "
                                     "WHERE ltrim(s.instr_serial_number, '0') = $1"),
                      {serial})
                  .toInt(),
              8);
    InstrumentReport after;
    ASSERT_TRUE(Report(dock, after));
    EXPECT_EQ(after.events, 0) << "the event logger is cleared once its event is stored";
    EXPECT_EQ(after.sessions, 0) << "the datalogger is cleared once its sessions are stored";
    // The page showed the download and says where the mail went (this dock tests only this instrument).
    PageView &view = w.pages;
    const QString page = PageOf(row.dock);
    EXPECT_TRUE(view.Logged(page, QStringLiteral("*** Downloading EventLogger ***"))) << view.Seen(page);
    EXPECT_TRUE(view.ShowedStarting(page, QStringLiteral("stbAction.0"), QStringLiteral("Last Action: *** Downloading EventLogger ***")))
        << view.Seen(page);
    EXPECT_TRUE(waitUntil([&] { return view.Logged(page, QStringLiteral("Email Event Notification Sent to: desk@example.com")); }, 30000))
        << view.Seen(page);
}

// Rows run in order on one program: a removal is followed by a passing test on the same dock.
INSTANTIATE_TEST_SUITE_P(
    Rows, Day,
    ::testing::Values(DayRow{"UsbBumpPass", "USB", "bump", 340101, false, "PASS"},
                      DayRow{"WiznetBumpPass", "WIZNET", "bump", 340201, false, "PASS"},
                      DayRow{"DigiBumpPass", "DIGI", "bump", 340301, false, "PASS"},
                      DayRow{"UsbBumpFail", "USB", "bump-fail", 340102, false, "FAIL"},
                      DayRow{"WiznetBumpFail", "WIZNET", "bump-fail", 340202, false, "FAIL"},
                      DayRow{"DigiBumpFail", "DIGI", "bump-fail", 340302, false, "FAIL"},
                      DayRow{"UsbCalibration", "USB", "calibration", 340103, false, "PASS"},
                      DayRow{"WiznetRemovedMidTest", "WIZNET", "bump", 340203, true, nullptr},
                      DayRow{"WiznetAfterRemoval", "WIZNET", "bump", 340204, false, "PASS"},
                      DayRow{"DigiRemovedMidTest", "DIGI", "bump", 340303, true, nullptr},
                      DayRow{"DigiAfterRemoval", "DIGI", "bump", 340304, false, "PASS"},
                      DayRow{"Usb2StaysSeated", "USB2", "bump", 340402, false, "PASS", nullptr, true},
                      DayRow{"Wiznet2StaysSeated", "WIZNET2", "bump", 340503, false, "PASS", nullptr, true},
                      DayRow{"Usb2TemplateSettings", "USB2", "bump", kTemplateSerial, false, "PASS", nullptr, false,
                             TemplateSettingsWritten},
                      DayRow{"Digi2AlarmEventMailed", "DIGI2", "bump", kMemorySerial, false, "PASS", "1 2", false,
                             AlarmEventStoredAndMailed}),
    [](const auto &info) { return std::string(info.param.name); });

// Test records the docks kept from stand-alone tests: the live dock's start-up and the listening
// dock's first poll download them into the database and only then clear them in the dock.
TEST(DockRecords, DownloadedThenCleared)
{
    VX_REQUIRE_TEST_DATABASE();
    ASSERT_TRUE(g_world && g_world->failure.isEmpty()) << (g_world ? g_world->failure.toStdString() : "");
    World &w = *g_world;
    for (const StoredRecord &r : kStoredRecords) {
        SCOPED_TRACE(std::string(r.dock) + " " + std::to_string(r.serial));
        const QString serial = QStringLiteral("%1").arg(r.serial, 9, 10, QLatin1Char('0'));
        EXPECT_TRUE(waitUntil([&] {
            return w.Value(QStringLiteral("SELECT count(*) FROM Results WHERE Serial_Number = $1"), {serial}).toInt() == 1;
        }, 180000)) << w.ProgramErrors().toStdString();
        EXPECT_EQ(w.Value(QStringLiteral("SELECT Result FROM Results WHERE Serial_Number = $1"), {serial}).toString(),
                  QString::fromLatin1(r.result));
    }
    for (const char *name : {"WIZNET2", "LISTEN"}) {
        SCOPED_TRACE(name);
        DockProcess &dock = *w.docks.at(name);
        // Read from the dock first, cleared afterwards.
        ASSERT_TRUE(waitUntil([&] { return dock.Count("COMMAND CLT") > 0; }, 180000)) << dock.Output().toStdString();
        const QByteArray out = dock.Output();
        EXPECT_LT(out.indexOf("COMMAND STD"), out.indexOf("COMMAND CLT"));
        EXPECT_GE(out.indexOf("COMMAND STD"), 0);
        const qsizetype from = dock.Output().size();
        dock.Say("records");
        ASSERT_TRUE(waitUntil([&] { return dock.Output().mid(from).contains("RECORDS "); }, 30000));
        EXPECT_TRUE(dock.Output().mid(from).contains("RECORDS 0")) << dock.Output().mid(from).toStdString();
    }
    // The listening page's row of its dock: its record counted and the download shown as done.
    PageView &view = w.pages;
    const QString listening = QStringLiteral("listening");
    EXPECT_TRUE(waitUntil([&] {
        return view.Now(listening, QStringLiteral("row0.ledOK")) == QLatin1String("on lime") &&
               view.Now(listening, QStringLiteral("row0.lblTotRecordsValue")) == QLatin1String("1");
    }, 60000)) << view.Seen(listening);
    EXPECT_EQ(view.Now(listening, QStringLiteral("row0.ledFault")), QStringLiteral("off"));
    EXPECT_TRUE(view.Now(listening, QStringLiteral("row0.caption")).contains(QLatin1String(kListenAddress)))
        << view.Now(listening, QStringLiteral("row0.caption")).toStdString();
}

} // namespace
