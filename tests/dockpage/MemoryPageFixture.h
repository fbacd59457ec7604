#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "Global.h"
#include "InstrumentDockCarrier.h"
#include "InstrumentSimulator.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A dock page on a simulated dock (USB or WIZNET) with a simulated instrument seated and online.
// The page's tick is replaced by the memory steps alone, as the session runs them from the memory
// step to the clearing steps, so that the download routines are driven exactly as a docking does.
class MemoryPage {
public:
    struct Options {
        TDockMode mode = TDockMode::USB;
        QString address;                 // loopback address, or the USB interface folder name
        InstrumentSimulator::Config instrument;
        std::function<void(InstrumentSimulator &)> arrange; // before the instrument is seated
    };

    bool Start(const Options &o)
    {
        if (!StartDock(o, o.arrange))
            return false;
        page->WorkerThread->Channel1Sync = [this](QObject *) { Step(); };
        return Seat();
    }

    // The page on its dock with the instrument made, not yet seated; the page's own session runs.
    bool StartDock(const Options &o, const std::function<void(InstrumentSimulator &)> &arrange)
    {
        dockSim = std::make_unique<TDockSimulator>();
        bool listening = false;
        waitUntil([&] {
            listening = o.mode == TDockMode::USB ? dockSim->StartUsb(o.address)
                                                 : dockSim->StartWiznet(QHostAddress(o.address));
            if (!listening)
                dockSim->ClearLogs();
            return listening;
        }, 60000);
        if (!listening)
            return false;
        page = std::make_unique<TfraDockInfo>();
        TVantrelixDock &dock = *page->VantrelixDock1;
        if (o.mode != TDockMode::USB) {
            dock.SetUSBDevice(nullptr);
            dock.SetDock_Comm_Mode(o.mode);
            dock.SetEthernetAddress(o.address);
            page->IsNetworkDock = true;
        }
        dock.EnableDock(true);
        if (o.mode == TDockMode::USB)
            page->USBDevice1->Halted = false;
        if (!dock.IsEnabled() || !waitUntil([this] { return dockSim->PcConnected(); }))
            return false;
        instrument = std::make_unique<InstrumentSimulator>(o.instrument);
        if (arrange)
            arrange(*instrument);
        carrier = std::make_unique<InstrumentDockCarrier>(instrument.get(), dockSim.get());
        page->Solvane1->setTimeOut(10);
        return true;
    }

    // Seats the instrument (again) and brings it online as the session does.
    bool Seat()
    {
        carrier->insert();
        page->Solvane1->OnIsOnline = nullptr;
        // The handshake itself is not under test here: on a loaded machine its first try may time out.
        bool online = false;
        for (int attempt = 0; attempt < 3 && !online; ++attempt) {
            page->Solvane1->GoOnline(true);
            online = waitUntil([this] { return page->Solvane1->OnLine(); }, 10000);
        }
        if (!online)
            return false;
        page->Solvane1->UnitEEData = instrument->unitEE;
        page->Solvane1->SensorEEData = instrument->sensorEE;
        page->InstrSerialNumber = instrument->config().serial;
        page->InstrType = std::uint8_t(instrument->config().typeCode);
        page->InstrSensorCode = std::uint8_t(instrument->config().sensorCode);
        page->LastInstrSerial = page->InstrSerialNumber;
        return true;
    }

    void Lift()
    {
        carrier->remove();
        waitUntil([this] { return !page->QelLink1->Connected(); });
    }

    // The memory step of a docking: from SV_MEMORY until the page gives the dock back (SV_FINALIZE).
    bool RunDocking(int realMs = 60000)
    {
        finished = false;
        page->PrepareMemoryDownload();
        page->SetSessionState(SV_DOWNLOADEVENTLOGGER);
        page->DockWorkPending = true;
        page->DownloadSVEventlogger();
        return waitUntil([this] { return finished; }, realMs);
    }

    void Stop()
    {
        page.reset();
        carrier.reset();
        instrument.reset();
        if (dockSim) {
            EXPECT_TRUE(dockSim->Errors().isEmpty()) << dockSim->Errors().join('\n').toStdString();
            dockSim.reset();
        }
    }
    ~MemoryPage() { Stop(); }

    QString Log() const { return page->memInProcess->toPlainText(); }
    QList<QByteArray> Commands() const
    {
        QList<QByteArray> names;
        for (const QByteArray &r : instrument->requests())
            names.append(r.left(3));
        return names;
    }

    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{1.0}; // real waits: the page and the devices share a loaded machine
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> dockSim;
    std::unique_ptr<InstrumentSimulator> instrument;
    std::unique_ptr<InstrumentDockCarrier> carrier;
    std::unique_ptr<TfraDockInfo> page;
    std::vector<TSvSessionState> stepped;
    std::function<void(TSvSessionState)> beforeStep;
    bool finished = false;

private:
    void Step()
    {
        TfraDockInfo &p = *page;
        p.WorkerThread->Channel1Enabled = false;
        stepped.push_back(p.SessionState);
        if (beforeStep)
            beforeStep(p.SessionState);
        const auto arm = [&p](TSvSessionState next) {
            p.SetSessionState(next);
            p.WorkerThread->Channel1Enabled = true;
        };
        switch (p.SessionState) {
        case SV_DOWNLOADSESSIONDATA:
            p.DownloadSessionHeaders();
            break;
        case SV_DOWNLOADDLRECORDDATA:
            p.SetSessionState(SV_FINALIZE);
            if (!p.StartDownloadSVDLRecords()) {
                p.MemoryDownloadActive = false;
                arm(SV_FINALIZE);
            }
            break;
        case SV_SEND_INSTR_CLOCK:
            arm(SV_CREATEKANDRELFILE);
            break;
        case SV_CREATEKANDRELFILE:
            if (!p.SessionLines || !p.EventLines || !p.SessionLines->isEmpty() || !p.EventLines->isEmpty()) {
                if (GlobalVars->Options.DLToVXDb != QLatin1String("True"))
                    p.CreateKandrelFile();
                else if (p.InstrType == 9 && p.Solvane1->DLStatus())
                    p.AddSesDataToDb(p.InstrType, p.InstrSensorCode);
            }
            p.MemoryDownloadActive = false;
            arm(SV_CLEAREVENTLOGGER);
            break;
        case SV_CLEAREVENTLOGGER:
            if (!p.ClearEventlogger)
                arm(SV_CLEARDATALOGGER);
            else if (p.ClearingAllowed(false))
                p.Solvane1->ClearEvents();
            break;
        case SV_CLEARDATALOGGER:
            if (!p.ClearDatalogger)
                arm(SV_FINALIZE);
            else if (p.ClearingAllowed(true))
                p.Solvane1->ClearDatalogger();
            break;
        case SV_FINALIZE:
            finished = true;
            break;
        default:
            break;
        }
    }
};
