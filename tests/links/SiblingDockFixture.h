#pragma once

#include "DockTestFixture.h"
#include "KMVantrelixDock.h"
#include "VelmarquisVX6.h"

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
class SiblingDockRig : public SimulatedDockLinkRig {
public:
    bool Start(const SiblingTransport &t)
    {
        transport = t;
        sim = std::make_unique<TDockSimulator>();
        sim->UseProfile(t.profile);
        const QString address = QString::fromLatin1(t.address);
        const QHostAddress host(address);
        if (!StartListening(*sim, [&] { return t.usb ? sim->StartUsb(address) : sim->StartSibling(host); }))
            return false;
        if (IsVX6())
            link.reset(vx6 = new TVelmarquisVX6Dock());
        else
            link.reset(tessaron = new TKMVantrelixDock());
        return Attach(*link, t.usb, address);
    }

    bool Enable() { return EnableLink(*link); }

    bool IsVX6() const { return transport.profile == TDockSimulator::Profile::VX6; }

    void Stop()
    {
        link.reset();
        tessaron = nullptr;
        vx6 = nullptr;
        StopSimulator();
    }

    SiblingTransport transport{};
    std::unique_ptr<TSiblingDockLink> link;
    TKMVantrelixDock *tessaron = nullptr;
    TVelmarquisVX6Dock *vx6 = nullptr;
};
