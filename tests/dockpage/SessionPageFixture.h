#pragma once
// A live dock page on a simulated dock with a simulated instrument that can be seated and lifted:
// the page offscreen, its summary frame, enhanced debugging, the test clock and scripted dialogs.
#include "Clock.h"
#include "DockPageRig.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "DockStatus.h"
#include "Global.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "LedIndicator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>

// What a session test sets up around its page: a USB folder of its own, scripted dialogs, the
// settings object, and enhanced debugging so that the log names each step.
struct SessionEnv {
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    SessionEnv()
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        EnhancedDebuggingFlag = true;
    }
    ~SessionEnv()
    {
        EnhancedDebuggingFlag = false;
        GlobalVars = nullptr;
    }
};

struct SessionTransport {
    TDockMode mode;
    const char *address; // loopback address, or the USB interface folder name
    const char *name;
};
inline void PrintTo(const SessionTransport &t, std::ostream *os) { *os << t.name; }

// Every line the page log ever showed, in order (the log itself is cleared by a new docking).
class LogRecorder {
public:
    void Attach(QPlainTextEdit *log)
    {
        QObject::connect(log, &QPlainTextEdit::textChanged, log, [this, log] {
            const QTextDocument *doc = log->document();
            if (doc->blockCount() > m_lastCount && !doc->isEmpty()) {
                lines.append(doc->lastBlock().text());
                if (onLine)
                    onLine(lines.last());
            }
            m_lastCount = doc->isEmpty() ? 0 : doc->blockCount();
        });
    }
    bool Has(const QString &text) const
    {
        for (const QString &line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
    int Count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // A state's step ran (its name is logged with enhanced debugging).
    bool Stepped(TSvSessionState state) const
    {
        const QString name = QLatin1Char(' ') + TfraDockInfo::SessionStateName(state);
        for (const QString &line : lines)
            if (line.endsWith(name))
                return true;
        return false;
    }
    QString Text() const { return lines.join('\n'); }
    QStringList lines;
    std::function<void(const QString &)> onLine;

private:
    int m_lastCount = 0;
};

// One simulated dock with one live page on it, started as the main window starts it.
struct DockedPage {
    DockPageRig rig;
    std::unique_ptr<PageDatabaseScope> db;
    TDockSimulator *sim = nullptr;
    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> seat;
    TfraDockStatus *frame = nullptr;
    QPointer<TfraDockInfo> page;
    LogRecorder log;
    QList<QByteArray> commands; // every dock command of the session, with its arguments
    std::function<void(const QByteArray &)> onCommand;
    int commandTimeOuts = 0;

    bool Start(const SessionTransport &t)
    {
        TGlobalVars *vars = GlobalVars; // the test's settings, not the rig's own
        const QString address = QString::fromLatin1(t.address);
        // A finished docking stores its results, and a network page finds its module type in networkdocks.
        db = std::make_unique<PageDatabaseScope>();
        if (t.mode != TDockMode::USB &&
            (!db->ok() || !db->AddNetworkDock(address, t.mode == TDockMode::WIZNET ? "Wiznet" : "Digi")))
            return false;
        rig.Open(t.mode, address);
        GlobalVars = vars;
        if (!rig.StartDock())
            return false;
        sim = rig.sim.get();
        sim->OnCommand = [this](const QByteArray &c) {
            commands.append(c);
            if (onCommand)
                onCommand(c);
        };
        page = rig.page;
        frame = rig.frame;
        log.Attach(page->memInProcess);
        page->VantrelixDock1->OnCmdTimeOut = [this](QObject *) { ++commandTimeOuts; };
        if (!rig.Start())
            return false;
        // As the main window does, the page's dock firmware check ends before anything else goes on.
        if (!waitUntil([this] { return !page->FlashCheckPending; }))
            return false;
        // The instrument link is bound to the dock by the start-up's record download.
        if (!page->QelLink1->Connected())
            page->Solvane1->GoOnline(true);
        commands.clear();
        log.lines.clear();
        return page->LiveMode && page->DockInitialized;
    }

    // A new instrument (its own simulator) in the carrier, with the dock's test script.
    void NewInstrument(const InstrumentSimulator::Config &config, const QString &script = QStringLiteral("bump"))
    {
        seat.reset();
        instrument = std::make_unique<InstrumentSimulator>(config);
        seat = std::make_unique<InstrumentDockCarrier>(instrument.get(), sim);
        seat->testScript = script;
    }

    QList<int> TestModes() const
    {
        QList<int> modes;
        for (const QByteArray &c : commands)
            if (c.startsWith("TST") && c.size() == 4)
                modes.append(quint8(c[3]));
        return modes;
    }
    int CommandCount(const QByteArray &start) const
    {
        int n = 0;
        for (const QByteArray &c : commands)
            n += c.startsWith(start) ? 1 : 0;
        return n;
    }
    int RequestCount(const QByteArray &start) const
    {
        int n = 0;
        for (const QByteArray &r : instrument->requests())
            n += r.startsWith(start) ? 1 : 0;
        return n;
    }

    // No step is armed or put off to run later.
    bool NoStepDue() const { return !page->WorkerThread->Channel1Enabled && !page->TickPutOff; }

    // The docking has ended: the dock finished, the link is down and the idle step ran.
    bool WaitDockingEnded(int ms = 60000)
    {
        return waitUntil([this] {
            return log.Has("Database Update Task Ended") && page->SessionState == SV_DISCONNECTED &&
                   log.Stepped(SV_DISCONNECTED) && page->CanShutDown && NoStepDue();
        }, ms);
    }
    bool WaitRemoved(int ms = 30000)
    {
        return waitUntil([this] {
            return page->SessionState == SV_REMOVED && log.Has("Device Removed at") &&
                   NoStepDue() && !page->StepRunning;
        }, ms);
    }

    // Both lights of a name, on page and frame.
    bool LightOn(TSessionLight light) const
    {
        return page->PageLight(light)->isOn() && page->FrameLight(light)->isOn();
    }
    bool LightsAgree() const
    {
        for (TSessionLight l : {TSessionLight::Detected, TSessionLight::Connected, TSessionLight::Processing,
                                TSessionLight::CalComplete, TSessionLight::Faulted}) {
            const TLedIndicator *a = page->PageLight(l);
            const TLedIndicator *b = page->FrameLight(l);
            if (a->isOn() != b->isOn() || a->blinking() != b->blinking() || a->toolTip() != b->toolTip())
                return false;
        }
        return true;
    }
    bool AllLightsOff() const
    {
        for (TSessionLight l : {TSessionLight::Detected, TSessionLight::Connected, TSessionLight::Processing,
                                TSessionLight::CalComplete, TSessionLight::Faulted})
            if (page->PageLight(l)->isOn() || page->FrameLight(l)->isOn())
                return false;
        return true;
    }

    ~DockedPage()
    {
        seat.reset();
        delete page.data();
        rig.Close();
        instrument.reset();
    }
};

// A table of dockings, each row run on each transport: the row's settings (Env), the test clock at
// 1/20 and the page, which the test starts on its transport.
template <class Row, class Env = SessionEnv>
class DockingTable : public ::testing::TestWithParam<std::tuple<SessionTransport, Row>> {
protected:
    Env env;
    ScopedClockScale scale{0.05};
    DockedPage d;
};

// A table row's test name: <transport>_<row>.
template <class Row>
std::string TransportRowName(const ::testing::TestParamInfo<std::tuple<SessionTransport, Row>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// The lines the page log showed and never showed, and the steps that ran; the log where one fails.
inline void ExpectLog(const DockedPage &d, const QStringList &shown, const QStringList &absent,
                      const QList<TSvSessionState> &stepped)
{
    for (const QString &line : shown)
        EXPECT_TRUE(d.log.Has(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    // Across lines: an absent text may end in a line break.
    for (const QString &line : absent)
        EXPECT_FALSE(d.log.Text().contains(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    for (TSvSessionState s : stepped)
        EXPECT_TRUE(d.log.Stepped(s)) << TfraDockInfo::SessionStateName(s).toStdString();
}

// What a page test sets up around its pages: USB folders of its own, scripted dialogs, the C
// locale for the settings and the texts, and (unless asked not to) enhanced debugging, under which
// the session's steps are logged by name.
struct PageTestEnv {
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    explicit PageTestEnv(bool enhancedDebugging = true)
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        QLocale::setDefault(QLocale::c());
        EnhancedDebuggingFlag = enhancedDebugging;
    }
    ~PageTestEnv()
    {
        EnhancedDebuggingFlag = false;
        GlobalVars = nullptr;
    }
};

// A suite whose tests share one live page on one simulated dock, started once.
class SharedDockedPageTest : public ::testing::Test {
protected:
    static void StartShared(const SessionTransport &transport, bool enhancedDebugging = true)
    {
        env = new PageTestEnv(enhancedDebugging);
        dock = new DockedPage;
        ASSERT_TRUE(dock->Start(transport));
    }
    static void TearDownTestSuite()
    {
        delete dock;
        delete env;
        dock = nullptr;
        env = nullptr;
    }
    static inline PageTestEnv *env = nullptr;
    static inline DockedPage *dock = nullptr;
};

// The standard output of a tool (pdftotext, pdfinfo) run on this machine.
inline QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
