// The dock page frame: its log, debug window lines, dated error log, job messages, destruction
// with a running job, and the session lights it shares with its summary frame.
#include "Clock.h"
#include "DebugWindow.h"
#include "DisplayRoutines.h"
#include "DockConfigTab.h"
#include "DockStatus.h"
#include "Global.h"
#include "LedIndicator.h"
#include "Solvane.h"
#include "TestSupport.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Month, day, hour, minute and second are single digits, so the expected texts show which formats
// pad with zeros: 09:07:05 in the log, 2011/3/5_09:07 in the error log.
const QDateTime kFixedNow(QDate(2011, 3, 5), QTime(9, 7, 5));

// Builds one page per test on a settable clock and the fixture's own global settings. The page is
// created last and destroyed first, so it does not outlive what it reads.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        EnhancedDebuggingFlag = false;
        // The clock reads now on each call, so a test moves the time by assigning now. The lambda
        // holds this fixture's address and has to be replaced before the fixture goes.
        Clock::setNow([this] { return now; });
        page = std::make_unique<TfraDockInfo>();
    }
    void TearDown() override
    {
        // Goes before the clock and GlobalVars are withdrawn, because the page and its worker
        // thread may still use them while shutting down. After a test that already destroyed the
        // page this does nothing.
        page.reset();
        Clock::setNow({});
        EnhancedDebuggingFlag = false;
        GlobalVars = nullptr;
    }

    QString lastLogLine() const { return page->memInProcess->document()->lastBlock().text(); }
    int logLines() const
    {
        // An empty text document still has one block, so the block count alone would give 1 for an
        // empty log.
        return page->memInProcess->document()->isEmpty() ? 0 : page->memInProcess->document()->blockCount();
    }

    TGlobalVars vars;
    QDateTime now = kFixedNow;
    std::unique_ptr<TfraDockInfo> page;
};

// DisplayToMemo writes a line in each mode and adds the time only for ST_SHOP or enhanced
// debugging. DebuggingToMemo depends on the enhanced flag alone, so shop mode without it shows no
// state name.
TEST_F(PageTest, LogLinesCarryTheTimeInShopModeOrWithEnhancedDebugging)
{
    struct Case {
        std::int16_t softwareType;
        bool enhanced;
        const char *logged;   // DisplayToMemo("Hello")
        bool stateNameShown;  // DebuggingToMemo writes only with enhanced debugging
    };
    const Case cases[] = {
        {ST_NORMAL, false, "Hello", false},
        {ST_NORMAL, true, "09:07:05 Hello", true},
        {ST_SHOP, false, "09:07:05 Hello", false},
        {ST_SHOP, true, "09:07:05 Hello", true},
        {ST_QC, false, "Hello", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.softwareType << " enhanced " << c.enhanced);
        page->memInProcess->clear();
        vars.Options.SoftwareType = c.softwareType;
        EnhancedDebuggingFlag = c.enhanced;

        // Puts the last activity 100000 ticks back. If the log line did not renew it, the
        // difference below would be at least 100000 and miss the limit of 50000.
        page->LastActivityTick = SystemTickCount() - 100000;
        page->DisplayToMemo("Hello");
        EXPECT_EQ(lastLogLine(), c.logged);
        EXPECT_LT(SystemTickCount() - page->LastActivityTick, 50000u) << "a log line is activity";

        // A second, recognisably old value: the exact comparison after DebuggingToMemo fails if
        // that call touches the tick at all.
        const std::uint32_t tick = page->LastActivityTick - 100000;
        page->LastActivityTick = tick;
        page->DebuggingToMemo("SV_DETECTED");
        EXPECT_EQ(logLines(), c.stateNameShown ? 2 : 1);
        if (c.stateNameShown) {
            EXPECT_EQ(lastLogLine(), "09:07:05 SV_DETECTED");
        }
        EXPECT_EQ(page->LastActivityTick, tick) << "a state name is no activity";
    }
}

TEST_F(PageTest, StatusLineShowsTheLastActionAndTheLastLogLine)
{
    page->SetLastAction("Clearing Eventlogger");
    EXPECT_EQ(page->StatusPanelText(0), "Last Action: Clearing Eventlogger");
    page->DisplayToMemo("first");
    page->DisplayToMemo("Infrared Device in Range");
    page->SetLastActionToLastLogLine();
    EXPECT_EQ(page->StatusPanelText(0), "Last Action: Infrared Device in Range");
    EXPECT_EQ(page->stbAction->toolTip(), "Current Dock Status");
}

TEST_F(PageTest, ScreenInfoFollowsTheCalibrationPolicy)
{
    struct Case {
        const char *calNow, *skipCal, *shown;
    };
    EXPECT_EQ(page->lbl_Info->text(), "All Instruments Will Be Calibrated");
    // calNow wins when both are True. The texts are compared with their case, so true and TRUE
    // count as neither and the label is left empty.
    for (const Case &c : {Case{"True", "True", "Instruments Will Always Calibrate"},
                          Case{"False", "True", "Instruments Will NOT Calibrate"},
                          Case{"False", "False", ""}, Case{"true", "TRUE", ""}}) {
        page->UpdateScreenInfo(c.calNow, c.skipCal);
        EXPECT_EQ(page->lbl_Info->text(), c.shown) << c.calNow << " " << c.skipCal;
    }
}

TEST_F(PageTest, DebugWindowLinesNameTheDeviceOrNA)
{
    // The page is not handed this window: constructing a TfrmDebug makes it the shared frmDebug
    // the page writes to, and destroying it sets frmDebug back to null.
    TfrmDebug window;
    auto last = [&] { return window.Lines().last(); };

    struct Case {
        std::uint32_t instrSerial, dockSerial;
        std::function<void()> raise;
        const char *line;
    };
    const QByteArray data("ACK\x01");
    // A serial of 0 prints as N/A. Instrument 1234 is padded to five digits and 123456 to nine;
    // dock lines use the dock's number even when an instrument serial (77) is known. The USB line
    // has no time and shows the error code 32, not the pipe 3.
    const Case cases[] = {
        {0, 0, [&] { page->QelLink1DebugReceive(nullptr, "RAE"); }, "09:07:05: Solvane(N/A) Data Received: RAE"},
        {0, 0, [&] { page->QelLink1DebugSend(nullptr, "RAE"); }, "09:07:05: Solvane(N/A) Data Sent: RAE"},
        {1234, 0, [&] { page->QelLink1DebugReceive(nullptr, "X"); }, "09:07:05: Solvane(01234) Data Received: X"},
        {123456, 0, [&] { page->QelLink1DebugSend(nullptr, "Y"); }, "09:07:05: Solvane(000123456) Data Sent: Y"},
        {0, 0, [&] { page->VantrelixDock1DebugRcvControlData(nullptr, "ACK"); }, "09:07:05: Dock(N/A) Received Data: ACK"},
        {0, 0, [&] { page->VantrelixDock1DebugSndControlData(nullptr, "ENQ"); }, "09:07:05: Dock(N/A) Sent Data: ENQ"},
        {0, 42, [&] { page->VantrelixDock1DebugRcvControlData(nullptr, "ACK"); }, "09:07:05: Dock(00042) Received Data: ACK"},
        {77, 42, [&] { page->VantrelixDock1DebugSndControlData(nullptr, "GTR"); }, "09:07:05: Dock(00042) Sent Data: GTR"},
        {0, 0, [&] { page->USBDevice1PipeError(nullptr, 3, 32); }, "USB Device Error: 32"},
    };
    for (const Case &c : cases) {
        page->InstrSerialNumber = c.instrSerial;
        page->DockSerialNumber = c.dockSerial;
        c.raise();
        EXPECT_EQ(last(), c.line);
    }
    EXPECT_TRUE(page->memInProcess->document()->isEmpty()) << "debug lines stay out of the page log";
}

TEST_F(PageTest, InstrumentPinNeverReachesTheDebugWindow)
{
    TfrmDebug window;
    auto last = [&] { return window.Lines().last(); };
    // A unit image of 64 bytes with the PIN 47 at offsets 58 and 59. The filler u and the line's
    // time 09:07:05 contain no 47, so finding it means the PIN was shown.
    QByteArray image(64, 'u');
    image[58] = '4';
    image[59] = '7';

    // A write message names its area in the byte after WAE: 1 is masked, 2 is not. In a reply the
    // image follows ACK directly with no area byte, so for received data the page relies on
    // Solvane1->RequestArea, where 0 is the unit image.
    page->QelLink1DebugSend(nullptr, QByteArray("WAE\x01") + image);
    EXPECT_FALSE(last().contains("47")) << last().toStdString();
    EXPECT_TRUE(last().endsWith(QString(58, 'u') + "**uuuu"));

    page->Solvane1->RequestArea = 0; // the unit image was asked for
    page->QelLink1DebugReceive(nullptr, QByteArray("ACK") + image);
    EXPECT_TRUE(last().endsWith(QString(58, 'u') + "**uuuu")) << last().toStdString();

    // Other areas carry no PIN and are shown as they are.
    page->Solvane1->RequestArea = 1;
    page->QelLink1DebugReceive(nullptr, QByteArray("ACK") + image);
    EXPECT_TRUE(last().contains("47"));
    page->QelLink1DebugSend(nullptr, QByteArray("WAE\x02") + image);
    EXPECT_TRUE(last().contains("47"));
    // A short message is not cut or read beyond its end.
    page->Solvane1->RequestArea = 0;
    page->QelLink1DebugReceive(nullptr, "ACK12");
    EXPECT_TRUE(last().endsWith("Data Received: ACK12"));
}

TEST_F(PageTest, DebugWindowIsClearedOnlyAboveFiveHundredLines)
{
    // The check comes before the new line is added: 500 lines are kept and become 501, while 501
    // are cleared and only the new line remains.
    for (int before : {500, 501}) {
        TfrmDebug window;
        for (int i = 0; i < before; ++i)
            window.AddLine(QStringLiteral("line %1").arg(i));
        page->VantrelixDock1DebugRcvControlData(nullptr, "ACK");
        if (before == 500) {
            EXPECT_EQ(window.LineCount(), 501);
            EXPECT_EQ(window.Lines().first(), "line 0");
        } else {
            EXPECT_EQ(window.LineCount(), 1);
            EXPECT_EQ(window.Lines().first(), "09:07:05: Dock(N/A) Received Data: ACK");
        }
    }
    // Without a debug window the lines are dropped.
    ASSERT_EQ(frmDebug, nullptr);
    // The windows of the loop are gone, so frmDebug is null; each of these three routes has to
    // cope with that without a crash.
    page->VantrelixDock1DebugRcvControlData(nullptr, "ACK");
    page->USBDevice1PipeError(nullptr, 1, 5);
    page->QelLink1DebugSend(nullptr, "X");

    // The pop-up item shows the shared window without modality.
    TfrmDebug window;
    page->DebugWindow1->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
}

TEST_F(PageTest, ErrorLogIsDatedAndWrittenOnlyWithEnhancedDebugging)
{
    const QString first = TfraDockInfo::ErrorLogFileName(kFixedNow);
    const QString second = TfraDockInfo::ErrorLogFileName(QDateTime(QDate(2011, 3, 6), QTime(0, 1)));
    EXPECT_TRUE(first.endsWith("/VTX_Error_Log2011-03-05.log")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("/VTX_Error_Log2011-03-06.log"));
    // LogError appends, so a file left by an earlier run would add its lines to the contents
    // compared below.
    QFile::remove(first);
    QFile::remove(second);

    page->DockSerialNumber = 4711;
    page->LogError("silent");
    EXPECT_FALSE(QFile::exists(first)) << "no log without enhanced debugging";

    EnhancedDebuggingFlag = true;
    page->LogError("Send Error, Dock not Enabled 3!");
    // One call serves both logs: the line goes to the page log without the time, although enhanced
    // debugging is on and DisplayToMemo would add it, and to the error log with date and dock
    // serial.
    page->VantrelixDock1DebugMessage(nullptr, "second line");
    EXPECT_EQ(lastLogLine(), "second line") << "the dock's message goes to the log as it is";

    page->DockSerialNumber = 7;
    now = QDateTime(QDate(2011, 3, 6), QTime(0, 1));
    page->LogError("next day");

    QFile f1(first), f2(second);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
    // Month, day and serial are unpadded while hour and minute have two digits. Each line takes
    // the dock serial at the time of its call, hence 4711 in the first file and 7 in the second.
    EXPECT_EQ(f1.readAll(), "2011/3/5_09:07_4711 Send Error, Dock not Enabled 3!\n"
                            "2011/3/5_09:07_4711 second line\n");
    EXPECT_EQ(f2.readAll(), "2011/3/6_00:01_7 next day\n");
    // Windows refuses to delete a file that is still open, so both are closed first.
    f1.close();
    f2.close();
    QFile::remove(first);
    QFile::remove(second);
}

// Lines come from two sides: the GUI thread writes at once, while the job's lines cross over from
// the worker thread. None may be lost, merged or overtaken by the completion.
TEST_F(PageTest, JobMessagesEachShowTheirOwnText)
{
    // In the GUI thread, even while a job is armed, the line is written at once.
    page->WorkerThread->Channel2Enabled = true;
    page->SendMessageFromThread("from the GUI thread");
    page->WorkerThread->Channel2Enabled = false;
    EXPECT_EQ(lastLogLine(), "from the GUI thread");

    std::atomic<bool> done{false};
    TfraDockInfo *p = page.get();
    page->WorkerThread->ArmChannel2Job(
        [p](QObject *) {
            for (int i = 0; i < 20; ++i)
                p->SendMessageFromThread(QStringLiteral("job line %1").arg(i));
        },
        [p, &done](QObject *) {
            p->DisplayToMemo("Database Update Task Ended");
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    QStringList lines = page->memInProcess->toPlainText().split('\n');
    // One line from the GUI thread, 20 from the job and one from the completion make 22; the job's
    // lines therefore start at index 1.
    ASSERT_EQ(lines.size(), 22);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lines[i + 1], QStringLiteral("job line %1").arg(i));
    EXPECT_EQ(lines.last(), "Database Update Task Ended");
    EXPECT_TRUE(page->ThreadMessage.isEmpty());
}

TEST_F(PageTest, ArmedTickRunsOnceAndIdlesAgain)
{
    // Setting the flag arms one tick; the worker clears it afterwards and its thread goes on
    // running.
    page->WorkerThread->Channel1Enabled = true;
    EXPECT_TRUE(waitUntil([&] { return !page->WorkerThread->Channel1Enabled.load(); }));
    EXPECT_TRUE(page->WorkerThread->isRunning());
}

// The destructor has to let the running job finish before it frees page state, and must not block
// the job's SendMessageFromThread while it waits.
TEST_F(PageTest, DestroyingThePageWaitsForARunningJobThatLogs)
{
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> completions{0};
    TfraDockInfo *p = page.get();
    // Owned by the page and filled by the job, so it puts to the test whether the page's members
    // survive until the job ends.
    page->DatalogLines = std::make_unique<QStringList>();
    page->WorkerThread->ArmChannel2Job(
        [p, &started, &finished](QObject *) {
            // 400 rounds with at least 1 ms of sleep keep the job busy for 0.4 s or more, long
            // enough for the page to be destroyed in the middle.
            for (int i = 0; i < 400; ++i) {
                // The job uses page state that the destructor frees: it must still be there.
                p->DatalogLines->append(QStringLiteral("record %1").arg(i));
                p->SendMessageFromThread(QStringLiteral("job line %1").arg(i));
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            finished = true;
        },
        [&completions](QObject *) { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // Without this the test would prove nothing: a job already over gives the destructor nothing
    // to wait for.
    ASSERT_FALSE(finished.load());
    page.reset(); // must neither deadlock nor free what the job still uses
    EXPECT_TRUE(finished.load()) << "the page went away before its job ended";
    EXPECT_EQ(completions.load(), 0) << "no completion runs on a page being destroyed";
}

TEST_F(PageTest, FormHasItsPartsAndTimers)
{
    // findChild searches the whole tree by object name, so these names have to be set on the
    // objects themselves and not just exist as members.
    for (const char *name : {"pgeDockInfo", "tsVantrelixDock", "tsSolvane", "gbSVStatus", "memInProcess", "stbAction",
                             "gauDL", "gauSesRecs", "lbl_DLProgress", "lblDlRecs", "gbTestDetails", "gbGasReadings",
                             "lbl_Info", "cmdViewSessionData", "ledSVDetected", "ledSVConnected", "ledSVProcessing",
                             "ledSVCalComplete", "ledSVFaulted", "USBDevice1", "VantrelixDock1", "QelLink1",
                             "Solvane1", "INIConfig", "StockAudioPlayer1", "PopupMenu1"})
        EXPECT_NE(page->findChild<QObject *>(name), nullptr) << name;
    EXPECT_EQ(page->pgeDockInfo->currentWidget(), page->tsSolvane);
    EXPECT_EQ(page->pgeDockInfo->tabText(0), "Dock");
    EXPECT_EQ(page->pgeDockInfo->tabText(1), "Solvane/Mrk");
    EXPECT_TRUE(page->memInProcess->isReadOnly());
    EXPECT_EQ(page->DockMode, TDockMode::UNKNOWN);
    // The alias opens with the first configuration display.
    EXPECT_FALSE(page->ConfigTab->edtDockAlias->isEnabled());
    EXPECT_TRUE(page->ConfigTab->edtDockAlias->isReadOnly());
    EXPECT_EQ(page->VantrelixDock1->USBDevice(), page->USBDevice1);
    EXPECT_EQ(page->VantrelixDock1->CommandTimeOut(), 3000);
    EXPECT_TRUE(page->WorkerThread->isRunning());
    EXPECT_FALSE(page->WorkerThread->Channel1Enabled);
    EXPECT_FALSE(page->WorkerThread->Channel2Enabled);

    struct TimerRow {
        const char *name;
        int interval;
        bool singleShot, active;
    };
    // Only tmrLastActivity runs from the start and only tmrFlashUpload is single-shot; the others
    // repeat and wait to be started. Intervals are in milliseconds.
    const TimerRow timers[] = {
        {"tmrFlashUpload", 500, true, false},         {"tmr_DLDownloadProgress", 50, false, false},
        {"tmr_SesDownloadProgress", 50, false, false}, {"tmr_EvtDownloadProgress", 50, false, false},
        {"tmr_EventsProcessing", 200, false, false},   {"tmr_SessionProcessing", 200, false, false},
        {"tmr_DLRecsProcessing2", 200, false, false},  {"tmr_DLRecsProcessing", 500, false, false},
        {"tmr_PumpingGas", 1000, false, false},        {"tmr_PumpFreshAir", 1000, false, false},
        {"tmr_ClearDockEeprom", 50, false, false},     {"tmr_InactivePing", 10000, false, false},
        {"tmr_NetworkActivity", 60000, false, false},  {"tmr_ListeningMode", 1000, false, false},
        {"tmr_ADC", 500, false, false},                {"tmr_ENQ", 15000, false, false},
        {"tmrLastActivity", 1000, false, true},
    };
    for (const TimerRow &t : timers) {
        auto *timer = page->findChild<QTimer *>(t.name);
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.interval) << t.name;
        EXPECT_EQ(timer->isSingleShot(), t.singleShot) << t.name;
        EXPECT_EQ(timer->isActive(), t.active) << t.name;
    }
}

// The page follows the tab sheet it sits in; the configuration frame keeps its action buttons inside.
TEST_F(PageTest, ResizingFollowsTheTabSheet)
{
    QWidget sheet;
    sheet.resize(900, 700);
    page->setParent(&sheet);
    page->FrameResize();
    EXPECT_EQ(page->width(), 900);
    // From the 900 x 700 sheet the tab control keeps the full width and loses 35 in height; the
    // configuration tab is 18 narrower (882) and another 37 shorter (628).
    EXPECT_EQ(page->pgeDockInfo->size(), QSize(900, 665));
    EXPECT_EQ(page->ConfigTab->size(), QSize(882, 628));
    EXPECT_EQ(page->gbSVStatus->width(), 882);
    EXPECT_EQ(page->memInProcess->width(), 590);
    EXPECT_TRUE(page->ConfigTab->isAncestorOf(page->ConfigTab->gbDockActions));
    // A widget deletes its children when it is destroyed, and the page is also owned by the
    // unique_ptr. Detaching it before sheet goes out of scope avoids a double delete.
    page->setParent(nullptr);
}

TEST_F(PageTest, PipeDataNamesTheTransportAndMarksTheDockConnected)
{
    page->USBDevice1DebugOnPipeData(nullptr, 1, 8);
    EXPECT_EQ(page->StatusPanelText(2), "Data on USB CH 1 Bytes=8");
    EXPECT_TRUE(page->DockConnected);
    // Only the transport word depends on this flag: USB becomes Ethernet, while channel and byte
    // count are shown the same way.
    page->IsNetworkDock = true;
    page->USBDevice1DebugOnPipeData(nullptr, 2, 1024);
    EXPECT_EQ(page->StatusPanelText(2), "Data on Ethernet CH 2 Bytes=1024");
}

// ---- Session lights ----

struct LightState {
    bool on, blinking;
    QRgb colour;
    QString hint;
    bool operator==(const LightState &) const = default;
};

LightState stateOf(const TLedIndicator *led)
{
    return {led->isOn(), led->blinking(), led->onColor().rgb(), led->hint()};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LightState; without it a mismatch would print raw bytes.
void PrintTo(const LightState &s, std::ostream *os)
{
    *os << (s.on ? "on" : "off") << (s.blinking ? " blinking" : "") << " #" << std::hex << s.colour << " \""
        << s.hint.toStdString() << '"';
}

const TSessionLight kAllLights[] = {TSessionLight::Detected, TSessionLight::Connected, TSessionLight::Processing,
                                    TSessionLight::CalComplete, TSessionLight::Faulted};

TEST_F(PageTest, SummaryFrameLightsFollowThePageThroughAFaultedSession)
{
    TfraDockStatus frame;
    page->DockStatusFrame = &frame;
    using L = TSessionLight;
    auto on = [](TLedIndicator *l) { l->SwitchOn(); };
    auto off = [](TLedIndicator *l) { l->SwitchOff(); };
    // Returns a function for one light with the colour copied into it, so it stays valid after
    // this call and can be run on the page's light as well as on the frame's.
    auto reset = [](const QColor &c) { return [c](TLedIndicator *l) { SetLedColorOff(l, c, QString()); }; };
    auto blinkOn = [](TLedIndicator *l) {
        l->SwitchOn();
        l->setBlink(true);
    };
    auto fault = [](const QString &t) { return [t](TLedIndicator *l) { SetLedFault(l, t); }; };

    // The moments build on each other: each starts from the lights the previous one left, so their
    // order matters.
    struct Moment {
        const char *name;
        std::function<void()> apply;
        L light; // one light whose state the moment decides
        LightState expected;
    };
    const QRgb lime = DisplayColour::Lime.rgb(), red = DisplayColour::Red.rgb(), yellow = QColor(Qt::yellow).rgb();
    const Moment moments[] = {
        {"detected",
         [&] {
             page->ChangeSessionLight(L::Detected, on);
             page->ChangeSessionLight(L::Faulted, reset(DisplayColour::Red));
             page->ChangeSessionLight(L::CalComplete, reset(DisplayColour::Lime));
             page->ChangeSessionLight(L::Processing, reset(Qt::yellow));
             page->ChangeSessionLight(L::Connected, reset(DisplayColour::Lime));
         },
         L::Detected, {true, false, lime, ""}},
        {"connected",
         [&] {
             page->ChangeSessionLights({L::Connected, L::Detected}, on);
             page->ChangeSessionLights({L::Faulted, L::CalComplete}, off);
             page->ChangeSessionLight(L::Processing, blinkOn);
         },
         L::Processing, {true, true, yellow, ""}},
        {"dock reads the unit", [&] { page->ChangeSessionLight(L::Processing, blinkOn); }, L::Processing,
         {true, true, yellow, ""}},
        {"no cal gas",
         [&] {
             page->ChangeSessionLight(L::CalComplete, off);
             page->ChangeSessionLight(L::Faulted, fault("** NO CAL GAS DETECTED!!! **"));
         },
         L::Faulted, {true, true, red, "** NO CAL GAS DETECTED!!! **"}},
        {"dock disconnects",
         [&] {
             page->ChangeSessionLight(L::Processing, [](TLedIndicator *l) {
                 l->SwitchOff();
                 l->setBlink(false);
             });
             page->ChangeSessionLight(L::Connected, off);
         },
         L::Processing, {false, false, yellow, ""}},
        {"results row not written",
         [&] { page->ChangeSessionLight(L::Faulted, fault("FAILED to Update Results Table...")); }, L::Faulted,
         {true, true, red, "FAILED to Update Results Table..."}},
        {"removed",
         [&] {
             // Unlike the resets in the first moment, this leaves colour and hint alone, so the
             // faulted light is dark but still red and carries the last fault text.
             page->ChangeSessionLights({L::Detected, L::Faulted, L::CalComplete, L::Processing, L::Connected},
                                       [](TLedIndicator *l) {
                                           l->SwitchOff();
                                           l->setBlink(false);
                                       });
         },
         L::Faulted, {false, false, red, "FAILED to Update Results Table..."}},
    };
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.name);
        m.apply();
        EXPECT_EQ(stateOf(page->PageLight(m.light)), m.expected);
        // Compares all five lights, not just the moment's own, so a change that reached only one
        // of the two sides shows up.
        for (L light : kAllLights)
            EXPECT_EQ(stateOf(page->FrameLight(light)), stateOf(page->PageLight(light))) << int(light);
    }
    EXPECT_EQ(page->FrameLight(L::Faulted), frame.ledSVFaulted);
}

TEST_F(PageTest, LightsChangeOnThePageAloneWithoutASummaryFrame)
{
    page->ChangeSessionLight(TSessionLight::Faulted, [](TLedIndicator *l) { SetLedFault(l, "QC Test Failed"); });
    EXPECT_TRUE(page->ledSVFaulted->isOn());

    // A summary frame freed before its page is no longer touched.
    auto frame = std::make_unique<TfraDockStatus>();
    page->DockStatusFrame = frame.get();
    // The page's pointer has to notice that the frame is gone: FrameLight then gives null and the
    // change below stays on the page.
    frame.reset();
    page->ChangeSessionLight(TSessionLight::Detected, [](TLedIndicator *l) { l->SwitchOn(); });
    EXPECT_TRUE(page->ledSVDetected->isOn());
    EXPECT_EQ(page->FrameLight(TSessionLight::Detected), nullptr);
}

} // namespace
