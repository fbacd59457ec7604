// The listening page: one frame per listening network dock, each polled in turn at the listening
// interval, its records stored and the outcome shown on its frame and on the summary frame.
#include "DockImageCheck.h"
#include "DockPageRig.h"
#include "LedIndicator.h"
#include "ListenDockStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <map>

namespace {

// Set in the environment of the inner run. A test that finds it missing starts itself again in a
// private network instead of doing its work, so the inner run must carry it or the test would go
// on starting itself.
constexpr const char *kPrivateNet = "VX_LISTENING_PRIVATE_NET";

// Joins suite and test name into "Suite.Name", so the new process runs just the calling test. It
// must be called from inside a running test, because current_test_info() is null elsewhere.
PrivateNetworkRun RunCurrentTestInOwnNetwork()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return RunInPrivateNetwork(QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                            QString::fromLatin1(info->name())),
                               kPrivateNet, 480000);
}

// The listening page as the main window makes it: last in its page control, with its summary frame.
struct ListeningPage : PageWindow {
    // The order matters: the options and the dock list are filled and GlobalVars points at them
    // before the page is built, and ListeningModeStartUp needs the page, tab control and frame
    // that BuildPageWindow makes. Its result is kept in started for the test to assert, since a
    // constructor cannot use ASSERT.
    ListeningPage(const QStringList &addresses, const QString &imageName = QStringLiteral("none.bin"))
    {
        vars.Options.FormatSettings = QLocale::c();
        vars.Options.DockTimeout = 1;
        *vars.ListenDockList = addresses;
        GlobalVars = &vars;
        BuildPageWindow();
        started = page->ListeningModeStartUp(pages, sheet, 0, bar, frame, imageName);
    }
    // The window is closed here, not left to the base class, because vars is destroyed before the
    // PageWindow base and GlobalVars still points at it. The pointer is cleared only if it is
    // still this object's.
    ~ListeningPage()
    {
        CloseWindow();
        if (GlobalVars == &vars)
            GlobalVars = nullptr;
    }
    // Frames stand in the order of the address list. at() throws on an index without a frame
    // instead of reading past the end.
    TfraListenDockStatus *Frame(int i) const { return ListenStatusFrames.at(std::size_t(i)); }
    QString Log(int i) const { return Frame(i)->memDLDetails->toPlainText(); }
    // One poll through the page's own timer, as the main window starts it.
    bool Poll()
    {
        // The tab title doubles as the sign that a poll has ended. It is blanked first, since the
        // title left by an earlier poll would end the wait below at once.
        pages->setTabText(0, QString());
        page->tmr_ListeningMode->start();
        const bool done = waitUntil([&] { return pages->tabText(0) == "Vantrelix Dock (Listening Mode)"; }, 240000);
        // Stopped also after a timeout, so that the timer does not start another poll while the
        // test checks the outcome of this one.
        page->tmr_ListeningMode->stop();
        return done;
    }

    TGlobalVars vars;
    ScriptedDialogs dialogs;
    bool started = false;
};

// A dock image of the version beside the program, under a name of this test's own; removed after.
struct DockImageFile {
    // The path lies in DockFlash beside the test program, and the folder is made if it is missing.
    // The destructor removes the file but leaves the folder.
    DockImageFile(const QString &name, int version)
        : path(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("DockFlash/") + name))
    {
        QDir().mkpath(QFileInfo(path).path());
        // Zero everywhere except for the version, the mark and the date written below.
        QByteArray image(DockImage::kSize, '\0');
        // The version is stored high byte first: 700 is 0x02BC, so 0x02 goes here and 0xBC in the
        // next byte.
        image[DockImage::kVersionOffset] = char(version >> 8);
        image[DockImage::kVersionOffset + 1] = char(version & 0xFF);
        image[DockImage::kMarkOffset] = char(DockImage::kValidMark >> 8);
        image[DockImage::kMarkOffset + 1] = char(DockImage::kValidMark & 0xFF);
        // The date text is exactly 11 characters, the same as the span it replaces, so the image
        // keeps its size.
        image.replace(DockImage::kDateOffset, 11, "Dec 01 2026");
        QFile f(path);
        // True only if the whole image was taken by write(). The file is closed when f goes out of
        // scope, before a page can look for it.
        ok = f.open(QIODevice::WriteOnly) && f.write(image) == image.size();
    }
    ~DockImageFile() { QFile::remove(path); }
    QString path;
    bool ok = false;
};

} // namespace

// Five listening docks: two records, none, a counter past the end of the dock's memory, an address
// that answers no echo and an address where no dock listens. They are polled from the last to the
// first; each frame tells its own outcome and the records land in Results.
TEST(Listening, PollsEveryDockLastToFirst)
{
    VX_REQUIRE_TEST_DATABASE();
    // Outer run: start this same test in its own network, judge it by its result and return.
    // Everything after this block runs in the inner process only.
    if (!qEnvironmentVariableIsSet(kPrivateNet)) {
        const PrivateNetworkRun run = RunCurrentTestInOwnNetwork();
        if (!run.available)
            GTEST_SKIP() << "no private network namespace here";
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // The exit code alone is not enough: a run that skips its test or matches none also ends
        // with 0, but reports 0 tests passed.
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        return;
    }
    // A new network namespace starts with its loopback interface down, and the 127.27.5.x
    // addresses answer only once it is up.
    ASSERT_EQ(QProcess::execute("ip", {"link", "set", "lo", "up"}), 0);
    // 127.27.5.9 answers no echo.
    ASSERT_EQ(QProcess::execute("nft", {"add table inet listening"}), 0);
    ASSERT_EQ(QProcess::execute("nft", {"add chain inet listening input { type filter hook input priority 0; }"}), 0);
    // Only echo requests to this one address are dropped. TCP to it would still work, so a dock
    // left alone there shows that the missing echo stopped the poll.
    ASSERT_EQ(QProcess::execute("nft", {"add rule inet listening input ip daddr 127.27.5.9 icmp type echo-request drop"}), 0);

    ScopedClockScale scale{0.02};
    PageDatabaseScope db;
    ASSERT_TRUE(db.ok());
    struct Dock {
        const char *address;
        TDockMode mode;
        quint32 serial;
        const char *alias;
        int records; // -1: no simulator
        int counter; // 0: as many as records
    };
    // The position in this table is the frame index used below: 0 has two records, 1 none, 2 the
    // bad counter, 3 no echo, 4 no listener.
    const Dock docks[] = {
        {"127.27.5.2", TDockMode::DIGI, 101, "North Bay", 2, 0},
        {"127.27.5.3", TDockMode::WIZNET, 102, "", 0, 0},
        {"127.27.5.4", TDockMode::DIGI, 103, "Old Yard", 0, 1864},
        {"127.27.5.9", TDockMode::DIGI, 104, "", -1, 0},
        {"127.27.5.8", TDockMode::DIGI, 105, "", -1, 0},
    };
    // Declared before the page, so the simulators are destroyed after it and outlive its
    // connections.
    std::map<QString, std::unique_ptr<TDockSimulator>> sims;
    QStringList firstContact;
    QStringList addresses;
    for (const Dock &d : docks) {
        const QString address = QString::fromLatin1(d.address);
        addresses << address;
        ASSERT_TRUE(db.AddNetworkDock(address, d.mode == TDockMode::WIZNET ? "Wiznet" : "Digi",
                                      QStringLiteral("Listening")));
        if (d.records < 0 || d.address == std::string("127.27.5.9"))
            continue;
        auto sim = std::make_unique<TDockSimulator>();
        sim->SetSerialNumber(d.serial);
        sim->SetAlias(QByteArray(d.alias));
        sim->SetFirmwareVersion(690);
        // Dock 101 gets instrument serials 80000 + 1010 + 0 and + 1, that is 81010 and 81011,
        // which the Results query looks for.
        for (int r = 0; r < d.records; ++r)
            sim->AddRecord(sim->MakeRecord(80000 + d.serial * 10 + r));
        // Set without adding records, so the counter of dock 103 claims 1864 where nothing is
        // stored.
        if (d.counter)
            sim->SetRecordCounter(quint16(d.counter));
        // Repeated commands to the same dock add one entry only. The list therefore shows the
        // polling order, and would show a dock twice if the page went back to it after another.
        sim->OnCommand = [&firstContact, address](const QByteArray &) {
            if (firstContact.isEmpty() || firstContact.last() != address)
                firstContact << address;
        };
        const QHostAddress host(address);
        ASSERT_TRUE(d.mode == TDockMode::WIZNET ? sim->StartWiznet(host) : sim->StartDigi(host));
        sims[address] = std::move(sim);
    }
    // The silent address has a dock behind it, which must never be reached.
    auto silent = std::make_unique<TDockSimulator>();
    ASSERT_TRUE(silent->StartDigi(QHostAddress(QStringLiteral("127.27.5.9"))));
    // Version 700 is above the 690 the simulators report, which is what brings up the new flash
    // file note and the warning.
    const DockImageFile image(QStringLiteral("LISTEN27.bin"), 700);
    ASSERT_TRUE(image.ok);

    // Made last, so the page is gone before the image file is removed and the simulators stop.
    ListeningPage l(addresses, QStringLiteral("LISTEN27.bin"));
    ASSERT_TRUE(l.started);
    TfraDockInfo &page = *l.page;
    EXPECT_FALSE(page.LiveMode);
    EXPECT_EQ(page.VantrelixDock1->USBDevice(), nullptr);
    EXPECT_EQ(page.StatusPanelText(1), "ETHERNET");
    EXPECT_EQ(l.pages->tabText(0), "Listening Mode");
    EXPECT_FALSE(page.pgeDockInfo->isTabVisible(1));
    EXPECT_EQ(l.frame->gbDockStatus->title(), "Listening Mode");
    EXPECT_EQ(l.frame->lblSVDetected->text(), "Records");
    EXPECT_EQ(l.frame->lblSVConnected->text(), "Downloading");
    EXPECT_EQ(l.frame->lblSVProcessing->text(), "   Query");
    EXPECT_EQ(page.gbDockEepromDownload->title(), "Waiting for Dock Query...");
    ASSERT_EQ(ListenStatusFrames.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l.Frame(i)->objectName(), QStringLiteral("ListenStatusFrame%1").arg(i));
        EXPECT_TRUE(l.Frame(i)->FirstFill);
        // Every other frame is shaded: here 1 and 3.
        EXPECT_EQ(l.Frame(i)->gbListenStatus->autoFillBackground(), i % 2 == 1) << i;
    }
    EXPECT_EQ(page.StatusPanelText(0), "Creating \"Listening\" Frame(s) 5 / 5 (Serial #:00000)");
    EXPECT_TRUE(page.FirstListenPoll);
    // A listening page never verifies its docks.
    page.ArmNetworkVerification();
    EXPECT_FALSE(page.tmr_NetworkActivity->isActive());

    ASSERT_TRUE(l.Poll());
    // Frames 4 and 3 come first in the poll but leave no entry, as no dock is reached there; then
    // 2, 1 and 0 follow.
    EXPECT_EQ(firstContact, (QStringList{"127.27.5.4", "127.27.5.3", "127.27.5.2"}));
    EXPECT_TRUE(silent->CommandLog.isEmpty());

    // The two failures read differently: frame 4 is an address that nobody listens on, frame 3 one
    // that gives no echo.
    EXPECT_TRUE(l.Log(4).contains(" - Dock Enable FAILED")) << l.Log(4).toStdString();
    EXPECT_TRUE(l.Log(3).contains(" - FAILED to Connect")) << l.Log(3).toStdString();
    EXPECT_TRUE(l.Log(0).contains(" -  2 - Records Downloaded")) << l.Log(0).toStdString();
    EXPECT_TRUE(l.Log(1).contains(" - No Dock Records")) << l.Log(1).toStdString();
    EXPECT_TRUE(l.Log(2).contains(" - Dock Memory Initialized")) << l.Log(2).toStdString();
    EXPECT_EQ(l.Frame(2)->lblRecordsValue->text(), "??");
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(l.Log(i).contains("Download History")) << i;
        EXPECT_TRUE(l.Log(i).contains("NOTE: New flash file is Available!")) << i;
        EXPECT_TRUE(l.Frame(i)->ledOK->isOn()) << i;
        EXPECT_FALSE(l.Frame(i)->ledFault->isOn()) << i;
    }
    for (int i : {3, 4}) {
        EXPECT_TRUE(l.Frame(i)->ledFault->isOn()) << i;
        EXPECT_TRUE(l.Frame(i)->ledFault->blinking()) << i;
        // FirstFill stays set on a frame whose dock was never reached.
        EXPECT_TRUE(l.Frame(i)->FirstFill) << i;
    }
    // The title is the serial padded to five digits, the address and the alias. Without an alias
    // the spacing before it remains, as in the next check.
    EXPECT_EQ(l.Frame(0)->gbListenStatus->title(), "00101     127.27.5.2     North Bay");
    EXPECT_EQ(l.Frame(1)->gbListenStatus->title(), "00102     127.27.5.3     ");
    // The total is checked as well as the serials, so a stray or doubled record would fail here.
    EXPECT_EQ(db.db->scalar(TestDatabase::Main, "SELECT count(*) FROM Results").toInt(), 2);
    EXPECT_EQ(db.db->scalar(TestDatabase::Main, "SELECT count(*) FROM Results WHERE Serial_Number IN ('81010', '81011')")
                  .toInt(),
              2);
    // Downloaded records are cleared from the dock, and the dock with the impossible counter has
    // it set back to 0.
    EXPECT_EQ(sims["127.27.5.2"]->StoredRecordCount(), 0);
    EXPECT_EQ(sims["127.27.5.4"]->RecordCounter(), 0);
    // Failed docks turn the summary to fault and keep the complete light off, although three of
    // the five docks went well.
    EXPECT_TRUE(l.frame->ledSVFaulted->isOn());
    EXPECT_TRUE(l.frame->ledSVFaulted->blinking());
    EXPECT_FALSE(l.frame->ledSVCalComplete->isOn());
    EXPECT_FALSE(l.frame->ledSVProcessing->isOn());
    EXPECT_EQ(l.pages->tabText(0), "Vantrelix Dock (Listening Mode)");
    // Three docks run the older firmware, yet there is one warning. It names 00103, the first dock
    // in polling order that answers.
    ASSERT_EQ(l.dialogs.messages().size(), 1u) << l.dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(l.dialogs.messages()[0].kind, DialogKind::Warning);
    EXPECT_TRUE(l.dialogs.messages()[0].text.startsWith("DOCK 00103 :  A updated Solvane Vantrelix Flash file"));
    EXPECT_FALSE(page.FirstListenPoll);

    // The next poll: no second warning, no second note, the outcome anew.
    sims["127.27.5.2"]->AddRecord(sims["127.27.5.2"]->MakeRecord(81012));
    // The frame's log is not emptied between polls, so the counts below tell old lines from new:
    // still one note, and one line for the single new record. Results grows from 2 to 3.
    ASSERT_TRUE(l.Poll());
    EXPECT_EQ(l.dialogs.messages().size(), 1u);
    EXPECT_EQ(l.Log(0).count("NOTE: New flash file is Available!"), 1);
    EXPECT_EQ(l.Log(0).count(" -  1 - Records Downloaded"), 1);
    EXPECT_EQ(db.db->scalar(TestDatabase::Main, "SELECT count(*) FROM Results").toInt(), 3);
    for (auto &[address, sim] : sims)
        EXPECT_TRUE(sim->Errors().isEmpty()) << address.toStdString() << sim->Errors().join('\n').toStdString();
}

// Without listening docks a poll only updates the summary lights and labels and waits for the next.
TEST(Listening, NoListeningDocks)
{
    ScopedClockScale scale{0.02};
    ListeningPage l({});
    ASSERT_TRUE(l.started);
    EXPECT_TRUE(ListenStatusFrames.empty());
    // Set after start-up, so the poll itself has to read them. Unit 2 is hours: a clock fixed at
    // 10:00 gives a next query at 12:00 and an interval of 7200000 ms.
    l.vars.Options.ListeningModeInterval = 2;
    l.vars.Options.ListeningModeUnits = 2;
    Clock::setNow([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0)); });
    ASSERT_TRUE(l.Poll());
    Clock::setNow(nullptr);
    EXPECT_EQ(l.page->lblCurrentRecInfo->text(), "Next Dock Query at " +
                                                     TfraDockInfo::DateTimeText(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0))));
    EXPECT_FALSE(l.frame->ledSVProcessing->isOn());
    EXPECT_FALSE(l.frame->ledSVFaulted->isOn());
    // With no docks nothing can fail, so the summary shows complete.
    EXPECT_TRUE(l.frame->ledSVCalComplete->isOn());
    EXPECT_FALSE(l.frame->ledDockConnectiontStatus->isOn());
    EXPECT_EQ(l.page->tmr_ListeningMode->interval(), Clock::ms(2 * 3600000));
    EXPECT_TRUE(l.dialogs.messages().empty());
}

// The poll interval of the settings, also one too large for the timer (then the default runs).
TEST(Listening, PollInterval)
{
    ScopedClockScale scale{0.0001};
    // Units 1, 2 and 3 are minutes, hours and days, so 3 x 2 gives 10800000 ms. The unknown unit 7
    // falls back to ten minutes without a message. 30 days are 2592000000 ms, above the int limit
    // of 2147483647, so ten minutes are used and the overflow is logged.
    const struct {
        int count, units;
        int expectedMs;
        bool logged;
    } cases[] = {
        {10, 1, 600000, false},
        {3, 2, 10800000, false},
        {1, 3, 86400000, false},
        {5, 7, 600000, false},
        {30, 3, 600000, true}, // 30 days do not fit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.units);
        ListeningPage l({});
        l.vars.Options.ListeningModeInterval = c.count;
        l.vars.Options.ListeningModeUnits = c.units;
        // Emptied so that the check for the overflow text sees only what this poll wrote.
        l.page->memInProcess->clear();
        ASSERT_TRUE(l.Poll());
        // Both sides are in scaled time: the expected value goes through Clock::ms under the same
        // scale as the page's timer.
        EXPECT_EQ(l.page->tmr_ListeningMode->interval(), Clock::ms(c.expectedMs));
        EXPECT_EQ(l.page->memInProcess->toPlainText().contains("Integer overflow"), c.logged)
            << l.page->memInProcess->toPlainText().toStdString();
    }
}

// The listening page beside its summary frame after a poll of three docks. With VANTRELIX_SCREENSHOT
// set to a file name the picture is saved there (docs/listening-page.png is made this way under Xvfb).
TEST(Listening, PageBesideItsSummaryFrame)
{
    VX_REQUIRE_TEST_DATABASE();
    ScopedClockScale scale{0.02};
    // A fixed time keeps the times the page takes from Clock the same from one picture to the
    // next.
    Clock::setNow([] { return QDateTime(QDate(2026, 12, 16), QTime(10, 42, 7)); });
    PageDatabaseScope db;
    ASSERT_TRUE(db.ok());
    const struct {
        const char *address;
        quint32 serial;
        const char *alias;
        int records;
    } docks[] = {{"127.27.8.2", 311, "Gate House", 2}, {"127.27.8.3", 312, "", 0}, {"127.27.8.4", 313, "Tank Farm", 1}};
    std::vector<std::unique_ptr<TDockSimulator>> sims;
    QStringList addresses;
    for (const auto &d : docks) {
        addresses << QString::fromLatin1(d.address);
        ASSERT_TRUE(db.AddNetworkDock(addresses.last(), "Digi", QStringLiteral("Listening")));
        auto sim = std::make_unique<TDockSimulator>();
        sim->SetSerialNumber(d.serial);
        sim->SetAlias(QByteArray(d.alias));
        for (int r = 0; r < d.records; ++r)
            sim->AddRecord(sim->MakeRecord(90000 + d.serial * 10 + r));
        // This test uses the machine's shared loopback, so starting is tried again for a while in
        // case the address and port are still taken.
        ASSERT_TRUE(waitUntil([&] { return sim->StartDigi(QHostAddress(addresses.last())); }, 60000));
        sims.push_back(std::move(sim));
    }
    ListeningPage l(addresses);
    ASSERT_TRUE(l.started);
    ASSERT_TRUE(l.Poll());
    Clock::setNow(nullptr);
    l.window->setWindowTitle(QStringLiteral("Listening page"));
    // Shown only after the poll; the isVisible checks below need the window on screen, since a
    // child of a hidden window does not count as visible.
    l.window->show();
    l.page->setGeometry(l.sheet->rect());
    waitUntil([&] { return l.window->isVisible() && l.page->isVisible(); }, 1000);
    // Leaves a little time after showing for layout and painting before the picture is taken.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 200; }, 1000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(l.Frame(i)->isVisible()) << i;
        EXPECT_TRUE(l.Frame(i)->ledOK->isOn()) << i;
    }
    EXPECT_TRUE(l.frame->ledSVCalComplete->isOn());
    // 2 + 0 + 1 records from the three docks.
    EXPECT_EQ(db.db->scalar(TestDatabase::Main, "SELECT count(*) FROM Results").toInt(), 3);
    // Rendered and checked on each run; the variable decides only whether the picture is also
    // saved. Unset and empty both mean no file.
    const QPixmap shot = l.window->grab();
    ASSERT_FALSE(shot.isNull());
    const QByteArray file = qgetenv("VANTRELIX_SCREENSHOT");
    if (!file.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
    }
}
