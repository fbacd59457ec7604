// A database or mail server that takes the connection and never answers holds no page: the
// docking's reads and mails that would wait on it run in the page's worker.
#include "DockPageRig.h"
#include "EthernetSetup.h"

#include <QPlainTextEdit>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Accepts every connection and never says a word; CloseAll is the server going away.
class SilentServer {
public:
    SilentServer(const char *address, quint16 port = 0)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t length = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
        if (::pipe(m_wake) != 0)
            return;
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentServer()
    {
        CloseAll();
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    bool ok() const { return m_thread.joinable(); }
    quint16 port() const { return m_port; }
    // Connections taken, and those of them the client still holds open.
    int Accepted() const { return m_accepted.load(); }
    int Open() const { return m_open.load(); }
    void CloseAll()
    {
        if (m_wake[1] >= 0 && !m_closing.exchange(true))
            (void)!::write(m_wake[1], "x", 1);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Serve()
    {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (int c : clients)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept(m_listen, nullptr, nullptr);
                if (c >= 0) {
                    clients.push_back(c);
                    ++m_accepted;
                    ++m_open;
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[512];
                if (::recv(fds[i].fd, buffer, sizeof buffer, 0) > 0)
                    continue; // heard, never answered
                ::close(fds[i].fd);
                std::erase(clients, fds[i].fd);
                --m_open;
            }
        }
        for (int c : clients)
            ::close(c);
        m_open = 0;
        ::close(m_listen);
    }

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<int> m_accepted{0}, m_open{0};
    std::atomic<bool> m_closing{false};
    std::thread m_thread;
};

// The page database is the server at Address while the object lives.
struct DatabaseAt {
    DatabaseAt(const QString &Address, quint16 Port)
    {
        DBSettings.ServerName = Address;
        DBSettings.ServerPort = QString::number(Port);
    }
    ~DatabaseAt() { DBSettings = saved; }
    const TDBSettings saved = DBSettings;
};

// What a bare page needs around it: the settings object and scripted dialogs.
struct PageEnv {
    PageEnv()
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
    }
    ~PageEnv() { GlobalVars = nullptr; }
    TGlobalVars vars;
    ScriptedDialogs dialogs;
};

// Another page of the program, idle: its session step goes through its worker and the event loop.
struct OtherPage {
    void ArmStep()
    {
        page.IdleWorkDone = false;
        page.SetSessionState(SV_DISCONNECTED);
        page.ArmSessionTick();
    }
    bool StepRan() const { return page.IdleWorkDone; }
    TfraDockInfo page;
};

// As waitUntil, but looking also while a page's work waits (waitUntil looks only between steps).
bool WaitWhileWorkWaits(const std::function<bool()> &Condition, int TimeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() >= TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

QString Log(const TfraDockInfo &page)
{
    return page.memInProcess->toPlainText();
}

void PendingMail(TfraDockInfo &page)
{
    page.EmailSubject = QStringLiteral("VX Alarm Event: ");
    page.EmailLines = std::make_unique<QStringList>(QStringList{"VX Alarm Event: ", "line"});
}

} // namespace

// An instrument taken out while the database hangs: with no mail due nothing asks the database; with
// one due, its settings are read in the worker while the other pages go on. Unread, the mail stays.
TEST(UnansweredServers, ARemovalHoldsNoOtherPage)
{
    PageEnv env;
    const struct {
        const char *name;
        bool mailDue;
    } cases[] = {{"no mail due", false}, {"a mail due", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SilentServer database("127.61.1.1");
        ASSERT_TRUE(database.ok());
        const DatabaseAt hung(QStringLiteral("127.61.1.1"), database.port());
        TfraDockInfo page;
        OtherPage other;
        if (c.mailDue)
            PendingMail(page);
        page.IdleWorkDone = false; // the docking's idle work is still owed
        page.SetSessionState(SV_REMOVED);
        bool removed = false;
        QTimer::singleShot(0, &page, [&] {
            page.Testing_InstrumentRemoved();
            removed = true;
        });
        other.ArmStep();
        ASSERT_TRUE(waitUntil([&] { return removed && other.StepRan() && (!c.mailDue || database.Accepted() > 0); },
                              60000));
        if (c.mailDue) {
            EXPECT_EQ(database.Open(), 1) << "the other page stepped while the mail's settings were being read";
        } else {
            EXPECT_EQ(database.Accepted(), 0) << "nothing to mail, nothing to read";
        }
        EXPECT_TRUE(Log(page).contains("Device Removed at "));
        database.CloseAll();
        ASSERT_TRUE(waitUntil([&] { return page.BackgroundJobs == 0; }));
        EXPECT_EQ(page.EmailSubject.isEmpty(), !c.mailDue) << "settings that could not be read send nothing";
        EXPECT_FALSE(Log(page).contains("Email"));
        EXPECT_TRUE(env.dialogs.messages().empty());
    }
}

// An alarm mail to a server that takes the connection and never answers: the page goes on at
// once and so do the others; when the server goes away the attempt is logged and the mail dropped.
TEST(UnansweredServers, AnAlarmMailHoldsNoPage)
{
    VX_REQUIRE_TEST_DATABASE();
    PageEnv env;
    PageDatabaseScope db;
    ASSERT_TRUE(db.ok());
    // The mail goes to the SMTP port; nothing else of this file listens at this address.
    SilentServer mail("127.61.3.1", 25);
    ASSERT_TRUE(mail.ok());
    ASSERT_TRUE(db.db->exec(TestDatabase::Main, "INSERT INTO emailoptions (emailenabled, smtpipaddress, recipient1, "
                                                "senderaddress) VALUES (true, '127.61.3.1', 'desk@example.com', "
                                                "'dock@example.com')"));
    TfraDockInfo page;
    OtherPage other;
    PendingMail(page);
    bool stepped = false;
    QTimer::singleShot(0, &page, [&] {
        page.Testing_InstrumentDisconnected();
        stepped = true;
    });
    other.ArmStep();
    ASSERT_TRUE(waitUntil([&] { return stepped && other.StepRan() && mail.Accepted() > 0; }, 60000));
    EXPECT_EQ(mail.Open(), 1) << "the pages stepped while the mail was being sent";
    EXPECT_FALSE(Log(page).contains("Email"));

    mail.CloseAll();
    ASSERT_TRUE(waitUntil([&] { return Log(page).contains("Email ERROR Sending to: desk@example.com"); }, 60000))
        << Log(page).toStdString();
    EXPECT_FALSE(Log(page).contains("Email Event Notification Sent to: "));
    EXPECT_TRUE(page.EmailSubject.isEmpty()) << "the mail is dropped after the attempt";
    EXPECT_TRUE(page.EmailLines->isEmpty());
}

namespace {

// A live WIZNET page on a simulated dock, its own row in the page database.
struct WiznetPage {
    static constexpr const char *kAddress = "127.61.2.2";
    WiznetPage()
    {
        if (!db.ok() || !db.AddNetworkDock(QString::fromLatin1(kAddress), "Wiznet"))
            return;
        rig.Open(TDockMode::WIZNET, QString::fromLatin1(kAddress));
        ok = rig.StartDock() && rig.Start() && waitUntil([this] {
                 return !rig.page->FlashCheckPending && rig.page->DockInitialized && !rig.page->SessionStepArmed &&
                        !rig.page->DockWorkPending;
             }, 60000);
        if (ok)
            rig.page->tmr_NetworkActivity->stop();
    }
    // A passed echo of the verification, as the echo component reports it.
    void Verify()
    {
        TfraDockInfo &page = *rig.page;
        page.tmr_NetworkActivity->stop();
        page.SetStatusPanel(2, QString());
        page.PingState = INACTIVE_PING;
        page.ICSPing2EchoReply(nullptr, nullptr, 1);
    }
    bool Verified()
    {
        TfraDockInfo &page = *rig.page;
        return page.StatusPanelText(2).startsWith("Network Verification at ") &&
               page.VantrelixDock1->CommandState != TDockLink::TCommandState::Pending;
    }
    int UnreadLines() { return int(Log(*rig.page).count("Dock Type NOT read from Database")); }

    PageDatabaseScope db;
    PageEnv env;
    DockPageRig rig;
    bool ok = false;
};

} // namespace

// The verification's module lookup waits on a hung database in the worker: the other pages go on,
// and the page keeps its module; an instrument docked meanwhile is not disturbed. Once the Ethernet
// dialog has read the dock's firmware, no lookup.
TEST(UnansweredServers, AVerificationHoldsNoOtherPage)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    WiznetPage p;
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    {
        SilentServer database("127.61.2.9");
        ASSERT_TRUE(database.ok());
        const DatabaseAt hung(QStringLiteral("127.61.2.9"), database.port());
        OtherPage other;
        p.Verify();
        other.ArmStep();
        ASSERT_TRUE(WaitWhileWorkWaits([&] { return other.StepRan() && database.Accepted() > 0; }));
        EXPECT_EQ(database.Open(), 1) << "the other page stepped while the lookup waited";
        EXPECT_FALSE(p.Verified());
        database.CloseAll();
        ASSERT_TRUE(waitUntil([&] { return p.Verified(); }, 60000)) << Log(page).toStdString();
        EXPECT_EQ(page.VantrelixDock1->Dock_Comm_Mode(), TDockMode::WIZNET);
        EXPECT_EQ(p.UnreadLines(), 1);
    }
    {
        // An instrument docks while the lookup waits: the dock is left alone until the next verification.
        SilentServer database("127.61.2.9");
        ASSERT_TRUE(database.ok());
        const DatabaseAt hung(QStringLiteral("127.61.2.9"), database.port());
        p.rig.sim->ClearLogs();
        p.Verify();
        ASSERT_TRUE(WaitWhileWorkWaits([&] { return database.Accepted() > 0; }));
        page.SetSessionState(SV_GETUNIT);
        database.CloseAll();
        ASSERT_TRUE(waitUntil([&] { return page.BackgroundJobs == 0 && page.tmr_NetworkActivity->isActive(); }, 60000));
        EXPECT_TRUE(p.rig.Commands().isEmpty()) << p.rig.Commands().join(' ').toStdString();
        EXPECT_EQ(page.SessionState, SV_GETUNIT);
        page.SetSessionState(SV_DISCONNECTED);
    }
    {
        SilentServer database("127.61.2.9");
        ASSERT_TRUE(database.ok());
        const DatabaseAt hung(QStringLiteral("127.61.2.9"), database.port());
        TfrmEthernetSetup dialog;
        dialog.DockFirmwareVersion = 6;
        p.Verify();
        ASSERT_TRUE(waitUntil([&] { return p.Verified(); }, 60000)) << Log(page).toStdString();
        EXPECT_EQ(database.Accepted(), 0);
        EXPECT_EQ(page.VantrelixDock1->Dock_Comm_Mode(), TDockMode::WIZNET);
    }
    EXPECT_TRUE(p.env.dialogs.messages().empty()) << p.env.dialogs.texts().join('\n').toStdString();
}

// The database is down at each verification: the WIZNET dock keeps its framing and keeps working,
// with no box and one log line for the outage; read again, the next outage is said again.
TEST(UnansweredServers, ADatabaseOutageKeepsTheModule)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    WiznetPage p;
    ASSERT_TRUE(p.ok);
    TfraDockInfo &page = *p.rig.page;
    const auto verifyWith = [&](bool databaseUp) {
        // Nothing listens on this port of this address: the connection is refused.
        std::unique_ptr<DatabaseAt> down;
        if (!databaseUp)
            down = std::make_unique<DatabaseAt>(QStringLiteral("127.61.2.10"), 5432);
        p.rig.sim->ClearLogs();
        p.Verify();
        ASSERT_TRUE(waitUntil([&] { return p.Verified(); }, 60000)) << Log(page).toStdString();
        EXPECT_EQ(page.VantrelixDock1->Dock_Comm_Mode(), TDockMode::WIZNET);
        EXPECT_TRUE(p.rig.Commands().contains("REE")) << p.rig.Commands().join(' ').toStdString();
    };
    const bool steps[] = {false, false, true, false};
    const int linesAfter[] = {1, 1, 1, 2};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        verifyWith(steps[i]);
        EXPECT_EQ(p.UnreadLines(), linesAfter[i]) << Log(page).toStdString();
    }
    EXPECT_TRUE(p.env.dialogs.messages().empty()) << p.env.dialogs.texts().join('\n').toStdString();
}
