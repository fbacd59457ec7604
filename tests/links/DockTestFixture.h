#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "TestSupport.h"
#include "VantrelixDock.h"

#include <QTemporaryDir>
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

// Starts a simulated dock. The dock ports are fixed, so the same test file run from another build
// at the same time may hold the address for a moment: then the start is tried again.
inline bool StartSimulator(TDockSimulator &sim, TDockMode mode, const QString &address)
{
    const QHostAddress host(address);
    bool listening = false;
    waitUntil([&] {
        if (mode == TDockMode::USB)
            listening = sim.StartUsb(address);
        else
            listening = mode == TDockMode::DIGI ? sim.StartDigi(host) : sim.StartWiznet(host);
        if (!listening)
            sim.ClearLogs();
        return listening;
    }, 60000);
    return listening;
}

// A dock link enabled against a simulated dock on a loopback address of its own.
class DockLinkFixture {
public:
    static constexpr int TimeOut = 3000; // nominal ms, run at the test clock scale

    // Address is a loopback address, or for USB the dock's interface folder name.
    bool Start(TDockMode mode, const QString &address)
    {
        sim = std::make_unique<TDockSimulator>();
        if (!StartSimulator(*sim, mode, address))
            return false;
        dock = std::make_unique<TVantrelixDock>();
        if (mode == TDockMode::USB) {
            usb = std::make_unique<TUSBDevice>();
            dock->SetUSBDevice(usb.get());
        } else {
            dock->SetDock_Comm_Mode(mode);
            dock->SetEthernetAddress(address);
        }
        dock->SetCommandTimeOut(TimeOut);
        dock->OnCmdTimeOut = [this](QObject *) { ++timeouts; };
        dock->OnRcvUserData = [this](QObject *, const QByteArray &data) { userData.append(data); };
        return Enable();
    }

    // Brings the link up (again); over USB the polling is started as a page does.
    bool Enable()
    {
        if (!sim->Reconnect())
            return false;
        dock->EnableDock(true);
        if (usb)
            usb->Halted = false;
        return dock->IsEnabled() && waitUntil([this] { return sim->PcConnected(); });
    }

    void Stop()
    {
        if (dock)
            dock.reset();
        usb.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            sim.reset();
        }
    }

    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TUSBDevice> usb;
    std::unique_ptr<TVantrelixDock> dock;
    int timeouts = 0;
    QList<QByteArray> userData;
};
