#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "DockTestFixture.h"
#include "KMVantrelixDock.h"
#include "TestSupport.h"
#include "VelmarquisVX6.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Which sibling dock a test runs against, and over which transport: a loopback address of the
// test file's own (both ports of the dock kind) or a USB interface folder name.
struct SiblingTransport {
    TDockSimulator::Profile profile;
    bool usb;
    const char *address;
};

inline std::string SiblingTransportName(const ::testing::TestParamInfo<SiblingTransport> &info)
{
    return std::string(info.param.profile == TDockSimulator::Profile::VX6 ? "VX6" : "Tessaron") +
           (info.param.usb ? "_USB" : "_TCP");
}

// A sibling dock link enabled against the simulated dock of its profile.
class SiblingDockRig {
public:
    static constexpr int TimeOut = 3000;

    bool Start(const SiblingTransport &t)
    {
        transport = t;
        sim = std::make_unique<TDockSimulator>();
        sim->UseProfile(t.profile);
        const QHostAddress host(QString::fromLatin1(t.address));
        bool listening = false;
        // The ports are fixed: the same test run from another build may hold them for a moment.
        waitUntil([&] {
            listening = t.usb ? sim->StartUsb(QString::fromLatin1(t.address)) : sim->StartSibling(host);
            if (!listening)
                sim->ClearLogs();
            return listening;
        }, 60000);
        if (!listening)
            return false;
        if (IsVX6())
            link.reset(vx6 = new TVelmarquisVX6Dock());
        else
            link.reset(tessaron = new TKMVantrelixDock());
        if (t.usb) {
            usb = std::make_unique<TUSBDevice>();
            link->SetUSBDevice(usb.get());
        } else {
            link->SetEthernetAddress(QString::fromLatin1(t.address));
        }
        link->SetCommandTimeOut(TimeOut);
        link->OnCmdTimeOut = [this](QObject *) { ++timeouts; };
        link->OnRcvUserData = [this](QObject *, const QByteArray &data) { userData.append(data); };
        return Enable();
    }

    bool Enable()
    {
        if (!sim->Reconnect())
            return false;
        link->EnableDock(true);
        if (usb)
            usb->Halted = false;
        return link->IsEnabled() && waitUntil([this] { return sim->PcConnected(); });
    }

    bool IsVX6() const { return transport.profile == TDockSimulator::Profile::VX6; }

    void Stop()
    {
        link.reset();
        tessaron = nullptr;
        vx6 = nullptr;
        usb.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            sim.reset();
        }
    }

    SiblingTransport transport{};
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TUSBDevice> usb;
    std::unique_ptr<TSiblingDockLink> link;
    TKMVantrelixDock *tessaron = nullptr;
    TVelmarquisVX6Dock *vx6 = nullptr;
    int timeouts = 0;
    QList<QByteArray> userData;
};
