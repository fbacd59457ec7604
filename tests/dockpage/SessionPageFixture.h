#pragma once
// A live dock page on a simulated dock with a simulated instrument that can be seated and lifted:
// the page offscreen, its summary frame, enhanced debugging, the test clock and scripted dialogs.
#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "DockStatus.h"
#include "Global.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "LedIndicator.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <memory>

struct SessionTransport {
    TDockMode mode;
    const char *address; // loopback address, or the USB interface folder name
    const char *name;
};

// Every line the page log ever showed, in order (the log itself is cleared by a new docking).
class LogRecorder {
public:
    void Attach(QPlainTextEdit *log)
    {
        QObject::connect(log, &QPlainTextEdit::textChanged, log, [this, log] {
            const QTextDocument *doc = log->document();
            if (doc->blockCount() > m_lastCount && !doc->isEmpty())
                lines.append(doc->lastBlock().text());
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

private:
    int m_lastCount = 0;
};

// One simulated dock with one page on it.
struct DockedPage {
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> seat;
    std::unique_ptr<TfraDockStatus> frame;
    std::unique_ptr<TfraDockInfo> page;
    LogRecorder log;
    QList<QByteArray> commands; // every dock command, with its arguments
    std::function<void(const QByteArray &)> onCommand;
    int commandTimeOuts = 0;

    bool Start(const SessionTransport &t)
    {
        sim = std::make_unique<TDockSimulator>();
        bool listening = false;
        // The dock ports are fixed: the same test run from another build may hold them a moment.
        waitUntil([&] {
            listening = t.mode == TDockMode::USB    ? sim->StartUsb(QString::fromLatin1(t.address))
                        : t.mode == TDockMode::DIGI ? sim->StartDigi(QHostAddress(QString::fromLatin1(t.address)))
                                                    : sim->StartWiznet(QHostAddress(QString::fromLatin1(t.address)));
            if (!listening)
                sim->ClearLogs();
            return listening;
        }, 60000);
        if (!listening)
            return false;
        sim->OnCommand = [this](const QByteArray &c) {
            commands.append(c);
            if (onCommand)
                onCommand(c);
        };
        frame = std::make_unique<TfraDockStatus>();
        page = std::make_unique<TfraDockInfo>();
        page->DockStatusFrame = frame.get();
        log.Attach(page->memInProcess);
        TVantrelixDock &dock = *page->VantrelixDock1;
        dock.OnCmdTimeOut = [this](QObject *) { ++commandTimeOuts; };
        if (t.mode != TDockMode::USB) {
            // A network page's link has no USB device; the start-up sets the mode and address.
            dock.SetUSBDevice(nullptr);
            dock.SetDock_Comm_Mode(t.mode);
            dock.SetEthernetAddress(QString::fromLatin1(t.address));
        }
        dock.EnableDock(true);
        if (t.mode == TDockMode::USB)
            page->USBDevice1->Halted = false;
        if (!dock.IsEnabled() || !waitUntil([this] { return sim->PcConnected(); }))
            return false;
        // What the dock start-up does for a session: slave mode, time-outs, the configuration and
        // the clock, the instrument link bound to the dock; then the page is live.
        bool busy = false;
        if (!dock.SetDockMode(true, busy) || !dock.GetConfiguration() || !dock.SetDateTime(Clock::now()))
            return false;
        dock.SetCommandTimeOut(GlobalVars->Options.DockTimeout * 1000);
        page->Solvane1->setTimeOut(GlobalVars->Options.SolvaneCommandTimeout);
        page->DockSerialNumber = dock.Settings.DockSerialNumber;
        page->IsNetworkDock = t.mode != TDockMode::USB;
        page->Solvane1->GoOnline(true);
        page->LiveMode = true;
        page->DockInitialized = true;
        page->CanShutDown = true;
        page->EmailLines = std::make_unique<QStringList>();
        commands.clear();
        return true;
    }

    // A new instrument (its own simulator) in the carrier, with the dock's test script.
    void NewInstrument(const InstrumentSimulator::Config &config, const QString &script = QStringLiteral("bump"))
    {
        seat.reset();
        instrument = std::make_unique<InstrumentSimulator>(config);
        seat = std::make_unique<InstrumentDockCarrier>(instrument.get(), sim.get());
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

    // The docking has ended: the dock finished, the link is down and the idle step ran.
    bool WaitDockingEnded(int ms = 60000)
    {
        return waitUntil([this] {
            return log.Has("Database Update Task Ended") && page->SessionState == SV_DISCONNECTED &&
                   log.Stepped(SV_DISCONNECTED) && page->CanShutDown && !page->WorkerThread->Channel1Enabled;
        }, ms);
    }
    bool WaitRemoved(int ms = 30000)
    {
        return waitUntil([this] {
            return page->SessionState == SV_REMOVED && log.Has("Device Removed at") &&
                   !page->WorkerThread->Channel1Enabled && !page->StepRunning;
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
        page.reset();
        frame.reset();
        instrument.reset();
        sim.reset();
    }
};
