#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "TestSupport.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A transport of a test that runs over each: the mode and the dock's loopback address (for USB
// its interface folder name).
struct DockTransport {
    TDockMode mode;
    const char *address;
};

// The name of a transport in a test's name.
inline std::string DockModeName(TDockMode mode)
{
    switch (mode) {
    case TDockMode::USB: return "USB";
    case TDockMode::DIGI: return "DIGI";
    default: return "WIZNET";
    }
}

inline std::string DockTransportName(const ::testing::TestParamInfo<DockTransport> &info)
{
    return DockModeName(info.param.mode);
}

// Runs Start until the simulated dock listens. The dock ports are fixed, so the same test file run
// from another build at the same time may hold the address for a moment: then it is tried again.
inline bool StartListening(TDockSimulator &sim, const std::function<bool()> &start)
{
    bool listening = false;
    waitUntil([&] {
        listening = start();
        if (!listening)
            sim.ClearLogs();
        return listening;
    }, 60000);
    return listening;
}

// Starts a simulated dock over the transport.
inline bool StartSimulator(TDockSimulator &sim, TDockMode mode, const QString &address)
{
    const QHostAddress host(address);
    return StartListening(sim, [&] {
        if (mode == TDockMode::USB)
            return sim.StartUsb(address);
        return mode == TDockMode::DIGI ? sim.StartDigi(host) : sim.StartWiznet(host);
    });
}

// Frees the simulated dock, which must have met nothing unexpected.
inline void FreeSimulator(std::unique_ptr<TDockSimulator> &sim)
{
    if (sim) {
        EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
        sim.reset();
    }
}

// What a fixture of a dock link on a simulated dock holds beside the link: a USB folder of its own,
// the test clock, scripted dialogs, the simulated dock, the USB device of a USB link, and the
// link's time-outs and user data as they came.
class SimulatedDockLinkRig {
public:
    static constexpr int TimeOut = 3000; // nominal ms, run at the test clock scale

    // Points Link at a USB device of its own or at Address, counts its time-outs and user data,
    // and enables it.
    bool Attach(TDockLink &link, bool overUsb, const QString &address)
    {
        if (overUsb) {
            usb = std::make_unique<TUSBDevice>();
            link.SetUSBDevice(usb.get());
        } else {
            link.SetEthernetAddress(address);
        }
        link.SetCommandTimeOut(TimeOut);
        link.OnCmdTimeOut = [this](QObject *) { ++timeouts; };
        link.OnRcvUserData = [this](QObject *, const QByteArray &data) { userData.append(data); };
        return EnableLink(link);
    }

    // Brings the link up (again); over USB the polling is started as a page does.
    bool EnableLink(TDockLink &link)
    {
        if (!sim->Reconnect())
            return false;
        link.EnableDock(true);
        if (usb)
            usb->Halted = false;
        return link.IsEnabled() && waitUntil([this] { return sim->PcConnected(); });
    }

    // After the link is freed: the USB device, then the dock, which must have met nothing unexpected.
    void StopSimulator()
    {
        usb.reset();
        FreeSimulator(sim);
    }

    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TUSBDevice> usb;
    int timeouts = 0;
    QList<QByteArray> userData;
};

// A dock link enabled against a simulated dock on a loopback address of its own.
class DockLinkFixture : public SimulatedDockLinkRig {
public:
    // Address is a loopback address, or for USB the dock's interface folder name.
    bool Start(TDockMode mode, const QString &address)
    {
        sim = std::make_unique<TDockSimulator>();
        if (!StartSimulator(*sim, mode, address))
            return false;
        dock = std::make_unique<TVantrelixDock>();
        if (mode != TDockMode::USB)
            dock->SetDock_Comm_Mode(mode);
        return Attach(*dock, mode == TDockMode::USB, address);
    }

    bool Enable() { return EnableLink(*dock); }

    void Stop()
    {
        dock.reset();
        StopSimulator();
    }

    std::unique_ptr<TVantrelixDock> dock;
};
