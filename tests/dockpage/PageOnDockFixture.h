#pragma once
// A dock page, without its start-up, whose own dock link is enabled on a simulated dock over USB
// or the network: for tests of what the page does with a live link.
#include "../links/DockTestFixture.h"
#include "DockStatus.h"
#include "USB.h"
#include "VXDock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class PageOnSimulatedDock {
protected:
    // Starts the simulated dock and a page with the summary frame Frame, and enables the page's
    // link on the dock as the transport needs it.
    ::testing::AssertionResult OpenPage(const DockTransport &t, TfraDockStatus *frame = nullptr)
    {
        sim = std::make_unique<TDockSimulator>();
        const QString address = QString::fromLatin1(t.address);
        if (!StartSimulator(*sim, t.mode, address))
            return ::testing::AssertionFailure() << "the simulated dock did not start on " << t.address;

        page = std::make_unique<TfraDockInfo>();
        if (frame)
            page->DockStatusFrame = frame;
        TVantrelixDock &dock = *page->VantrelixDock1;
        if (t.mode != TDockMode::USB) {
            // A network page's link has no USB device; the start-up sets the mode and address.
            dock.SetUSBDevice(nullptr);
            dock.SetDock_Comm_Mode(t.mode);
            dock.SetEthernetAddress(address);
            page->IsNetworkDock = true;
        }
        dock.EnableDock(true);
        if (t.mode == TDockMode::USB)
            page->USBDevice1->Halted = false;
        if (!dock.IsEnabled())
            return ::testing::AssertionFailure() << "the page's link was not enabled";
        if (!waitUntil([this] { return sim->PcConnected(); }))
            return ::testing::AssertionFailure() << "the simulated dock never saw the page's link";
        return ::testing::AssertionSuccess();
    }

    // Frees the page, then the dock, which must have met nothing unexpected.
    void ClosePage()
    {
        page.reset();
        FreeSimulator(sim);
    }

    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TfraDockInfo> page;
};
