// A whole docking through the page's own session: the instrument is seated, identified, its memory
// downloaded into the database and cleared, and the alarm e-mail goes when it leaves.
#include "EmailOutgoing.h"
#include "MemoryPageFixture.h"
#include "SmtpTestServer.h"
#include "SolvaneImage.h"
#include "TestDatabase.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using Sim = InstrumentSimulator;

// The session sends on the SMTP port; nothing else of this test file listens here.
const QString kMailHost = QStringLiteral("127.24.4.1");

// The page's main database is the test's copy while the object lives.
struct MainDatabase {
    explicit MainDatabase(const TestDatabase &db)
    {
        const TestServer &s = db.server();
        DBSettings.ServerName = s.host;
        DBSettings.ServerPort = QString::number(s.port);
        DBSettings.UserName = s.user;
        DBSettings.DatabaseName = db.name(TestDatabase::Main);
    }
    ~MainDatabase() { DBSettings = saved; }
    const TDBSettings saved = DBSettings;
};

// The program's options while it lives: no dock test, memory downloaded into the database.
struct DownloadToDatabase {
    DownloadToDatabase()
    {
        vars.Options.FormatSettings = QLocale(QLocale::English, QLocale::UnitedStates);
        vars.Options.SkipCal = "True";
        vars.Options.DLToVXDb = "True";
        GlobalVars = &vars;
    }
    ~DownloadToDatabase() { GlobalVars = nullptr; }
    TGlobalVars vars;
};

// A USB dock in slave mode, as the start-up leaves it, with the page live and the instrument seated;
// the start-up binds the instrument link to the dock and starts its handshake.
bool SeatOnSlaveDock(MemoryPage &rig, const char *usbName, const std::function<void(Sim &)> &memory)
{
    MemoryPage::Options o;
    o.address = QString::fromLatin1(usbName);
    o.instrument.serial = 4711;
    const bool started = rig.StartDock(o, [&](Sim &sim) {
        sim.unitEE[SolvaneEE::Unit::Status] = char(sim.unitEE[SolvaneEE::Unit::Status] | 0x01);
        memory(sim);
    });
    if (!started)
        return false;
    TfraDockInfo &page = *rig.page;
    bool busy = false;
    if (!page.VantrelixDock1->SetDockMode(true, busy))
        return false;
    page.LiveMode = true;
    page.DockInitialized = true;
    rig.carrier->seat();
    page.Solvane1->GoOnline(true);
    return true;
}

// What a settings template would choose; set once the template job has given its own results, which
// comes several instrument writes before the memory step.
void ChooseDownloadOnTemplate(MemoryPage &rig, bool &chosen)
{
    TfraDockInfo &page = *rig.page;
    if (chosen || !rig.Log().contains("Apply Template Task Ended"))
        return;
    chosen = true;
    page.DownloadData = true;
    page.ClearEventlogger = true;
    page.ClearDatalogger = true;
    page.EventOptions.StelEventEmail = true;
}

TEST(MemoryThroughSession, ADockingStoresItsMemoryClearsItAndMailsWhenTheInstrumentLeaves)
{
    VX_REQUIRE_TEST_DATABASE();
    TestDatabase db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const MainDatabase use(db);
    const int savedVersion = DatabaseVersion;
    DatabaseVersion = 28;
    SmtpTestServer mail(kMailHost, QString(), QString(), "PLAIN", false, 25);
    ASSERT_TRUE(mail.ready);
    ASSERT_TRUE(db.exec(TestDatabase::Main, QStringLiteral("INSERT INTO emailoptions (emailenabled, smtpipaddress, "
                                                           "recipient1, senderaddress) VALUES (true, '%1', "
                                                           "'desk@example.com', 'dock@example.com')")
                                                .arg(kMailHost)));

    const DownloadToDatabase options;
    {
        MemoryPage rig;
        ASSERT_TRUE(SeatOnSlaveDock(rig, "VantrelixDock25", [](Sim &sim) {
            sim.events.push_back(sim.makeEvent(Sim::packTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0))), 250, 120,
                                               300, 1 << 3));
            for (int n = 1; n <= 2; ++n)
                sim.sessions.push_back(
                    Sim::makeSession(n, 4, Sim::packTime(QDateTime(QDate(2026, 12, n), QTime(6, 0))), 60));
        }));
        TfraDockInfo &page = *rig.page;
        bool chosen = false;
        EXPECT_TRUE(waitUntil([&] {
            ChooseDownloadOnTemplate(rig, chosen);
            return rig.Log().contains("Email Event Notification Sent to: desk@example.com");
        }, 60000))
            << rig.Log().toStdString();
        EXPECT_EQ(page.SessionState, SV_DISCONNECTED);
        EXPECT_EQ(db.scalar(TestDatabase::Main, "SELECT count(*) FROM eventdata").toInt(), 1);
        EXPECT_EQ(db.scalar(TestDatabase::Main, "SELECT count(*) FROM sesdata").toInt(), 2);
        EXPECT_EQ(db.scalar(TestDatabase::Main, "SELECT count(*) FROM dldata").toInt(), 8);
        const QList<QByteArray> commands = rig.Commands();
        EXPECT_TRUE(commands.contains("CLE"));
        EXPECT_TRUE(commands.contains("CLD"));
        EXPECT_TRUE(rig.instrument->events.empty());
        EXPECT_TRUE(rig.instrument->sessions.empty());
        ASSERT_EQ(mail.entries("message").size(), 1);
        EXPECT_TRUE(mail.entries("message").first().value("data").toString().contains("STEL"));
        EXPECT_TRUE(page.EmailSubject.isEmpty());
        rig.Stop();
    }
    DatabaseVersion = savedVersion;
}

// The instrument is taken out in the middle of its memory download: the docking ends without the
// dock's purge and without a database job, and the page's work is over all the same (left marked,
// the page would never count idle time or verify its network dock again).
TEST(MemoryThroughSession, AnInstrumentTakenOutMidDownloadLeavesNoWorkPending)
{
    VX_REQUIRE_TEST_DATABASE();
    TestDatabase db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const MainDatabase use(db);
    const DownloadToDatabase options;
    {
        MemoryPage rig;
        ASSERT_TRUE(SeatOnSlaveDock(rig, "VantrelixDock26", [](Sim &sim) {
            for (int n = 1; n <= 40; ++n)
                sim.sessions.push_back(
                    Sim::makeSession(n, 4, Sim::packTime(QDateTime(QDate(2026, 11, 1).addDays(n), QTime(6, 0))), 60));
        }));
        TfraDockInfo &page = *rig.page;
        bool chosen = false;
        ASSERT_TRUE(waitUntil([&] {
            ChooseDownloadOnTemplate(rig, chosen);
            return rig.Log().contains("*** Downloading Session Headers ***");
        }, 60000))
            << rig.Log().toStdString();
        ASSERT_TRUE(page.DockWorkPending);
        rig.carrier->lift();
        EXPECT_TRUE(waitUntil([&] {
            return rig.Log().contains("Device Removed at ") && page.SessionIdle() && !page.StepRunning &&
                   !page.WorkerThread->Channel2Enabled;
        }, 60000))
            << rig.Log().toStdString();
        EXPECT_FALSE(page.DockWorkPending) << rig.Log().toStdString();
        EXPECT_FALSE(rig.instrument->sessions.empty()) << "nothing is cleared of a download that did not end";
        rig.Stop();
    }
}

TEST(MemoryThroughSession, AMailTheServerRefusesIsLoggedOnlyAsAnError)
{
    VX_REQUIRE_TEST_DATABASE();
    TestDatabase db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const MainDatabase use(db);
    // Nothing listens on the SMTP port of this address.
    ASSERT_TRUE(db.exec(TestDatabase::Main, "INSERT INTO emailoptions (emailenabled, smtpipaddress, recipient1) "
                                            "VALUES (true, '127.24.4.2', 'desk@example.com')"));
    TGlobalVars vars;
    GlobalVars = &vars;
    {
        ScriptedDialogs dialogs;
        TfraDockInfo page;
        page.EmailSubject = "VX Alarm Event: ";
        page.EmailLines = std::make_unique<QStringList>(QStringList{"VX Alarm Event: ", "line"});
        page.Testing_InstrumentDisconnected();
        EXPECT_TRUE(waitUntil([&] { return page.memInProcess->toPlainText().contains("Email ERROR Sending to: "); }))
            << page.memInProcess->toPlainText().toStdString();
        const QString log = page.memInProcess->toPlainText();
        EXPECT_TRUE(log.contains("Email ERROR Sending to: desk@example.com")) << log.toStdString();
        EXPECT_FALSE(log.contains("Email Event Notification Sent to: "));
        EXPECT_TRUE(page.EmailSubject.isEmpty()) << "the pending mail is dropped after the attempt";
        EXPECT_TRUE(page.EmailLines->isEmpty());
    }
    GlobalVars = nullptr;
}

} // namespace
