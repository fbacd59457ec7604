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

    TGlobalVars vars;
    vars.Options.FormatSettings = QLocale(QLocale::English, QLocale::UnitedStates);
    vars.Options.SkipCal = "True";
    vars.Options.DLToVXDb = "True";
    GlobalVars = &vars;
    {
        MemoryPage rig;
        MemoryPage::Options o;
        o.address = "VantrelixDock25";
        o.instrument.serial = 4711;
        ASSERT_TRUE(rig.StartDock(o, [](Sim &sim) {
            sim.unitEE[SolvaneEE::Unit::Status] = char(sim.unitEE[SolvaneEE::Unit::Status] | 0x01);
            sim.events.push_back(sim.makeEvent(Sim::packTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0))), 250, 120,
                                               300, 1 << 3));
            for (int n = 1; n <= 2; ++n)
                sim.sessions.push_back(
                    Sim::makeSession(n, 4, Sim::packTime(QDateTime(QDate(2026, 12, n), QTime(6, 0))), 60));
        }));
        TfraDockInfo &page = *rig.page;
        bool busy = false;
        ASSERT_TRUE(page.VantrelixDock1->SetDockMode(true, busy)); // slave mode, as the start-up leaves it
        page.LiveMode = true;
        page.DockInitialized = true;
        rig.carrier->seat();
        // The start-up binds the instrument link to the dock and starts its handshake.
        page.Solvane1->GoOnline(true);
        // What a settings template would choose; set once the template job has given its own results,
        // which comes several instrument writes before the memory step.
        bool chosen = false;
        EXPECT_TRUE(waitUntil([&] {
            if (!chosen && rig.Log().contains("Apply Template Task Ended")) {
                chosen = true;
                page.DownloadData = true;
                page.ClearEventlogger = true;
                page.ClearDatalogger = true;
                page.EventOptions.StelEventEmail = true;
            }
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
    GlobalVars = nullptr;
    DatabaseVersion = savedVersion;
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
        const QString log = page.memInProcess->toPlainText();
        EXPECT_TRUE(log.contains("Email ERROR Sending to: desk@example.com")) << log.toStdString();
        EXPECT_FALSE(log.contains("Email Event Notification Sent to: "));
        EXPECT_TRUE(page.EmailSubject.isEmpty()) << "the pending mail is dropped after the attempt";
        EXPECT_TRUE(page.EmailLines->isEmpty());
    }
    GlobalVars = nullptr;
}

} // namespace
