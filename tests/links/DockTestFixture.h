#pragma once

#include "Clock.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "TestSupport.h"
#include "VantrelixDock.h"

#include <gtest/gtest.h>
#include <memory>

// A dock link enabled against a simulated dock on a loopback address of its own.
class DockLinkFixture {
public:
    static constexpr int TimeOut = 3000; // nominal ms, run at the test clock scale

    bool Start(TDockMode mode, const QString &address)
    {
        sim = std::make_unique<TDockSimulator>();
        const QHostAddress host(address);
        const bool listening = mode == TDockMode::DIGI ? sim->StartDigi(host) : sim->StartWiznet(host);
        if (!listening)
            return false;
        dock = std::make_unique<TVantrelixDock>();
        dock->SetDock_Comm_Mode(mode);
        dock->SetEthernetAddress(address);
        dock->SetCommandTimeOut(TimeOut);
        dock->OnCmdTimeOut = [this](QObject *) { ++timeouts; };
        dock->OnRcvUserData = [this](QObject *, const QByteArray &data) { userData.append(data); };
        dock->EnableDock(true);
        return dock->IsEnabled() && waitUntil([this] { return sim->PcConnected(); });
    }

    void Stop()
    {
        if (dock)
            dock.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            sim.reset();
        }
    }

    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TVantrelixDock> dock;
    int timeouts = 0;
    QList<QByteArray> userData;
};
