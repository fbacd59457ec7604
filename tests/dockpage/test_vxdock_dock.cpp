// A dock page against the simulated dock: dock events and command traffic reach the page's own
// handlers, over USB and over the network.
#include "Clock.h"
#include "DebugWindow.h"
#include "Dialogs.h"
#include "DockSimulator.h"
#include "Global.h"
#include "TestSupport.h"
#include "USB.h"
#include "VXDock.h"
#include "VantrelixDock.h"

#include <QHostAddress>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Transport {
    TDockMode mode;
    const char *address; // loopback address, or the USB interface folder name
};

class PageOnDock : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        sim = std::make_unique<TDockSimulator>();
        const Transport t = GetParam();
        // The dock ports are fixed: the same test run from another build may hold them a moment.
        bool listening = false;
        waitUntil([&] {
            listening = t.mode == TDockMode::USB ? sim->StartUsb(t.address)
                                                 : sim->StartWiznet(QHostAddress(QString::fromLatin1(t.address)));
            if (!listening)
                sim->ClearLogs();
            return listening;
        }, 60000);
        ASSERT_TRUE(listening);

        page = std::make_unique<TfraDockInfo>();
        TVantrelixDock &dock = *page->VantrelixDock1;
        if (t.mode != TDockMode::USB) {
            // A network page's link has no USB device; the start-up sets the mode and address.
            dock.SetUSBDevice(nullptr);
            dock.SetDock_Comm_Mode(t.mode);
            dock.SetEthernetAddress(QString::fromLatin1(t.address));
            page->IsNetworkDock = true;
        }
        dock.EnableDock(true);
        if (t.mode == TDockMode::USB)
            page->USBDevice1->Halted = false;
        ASSERT_TRUE(dock.IsEnabled());
        ASSERT_TRUE(waitUntil([this] { return sim->PcConnected(); }));
    }

    void TearDown() override
    {
        page.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
            sim.reset();
        }
        GlobalVars = nullptr;
    }

    bool debugShows(const QString &text) const
    {
        return waitUntil([&] { return window.memDebug->toPlainText().contains(text); });
    }

    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    TfrmDebug window;
    std::unique_ptr<TDockSimulator> sim;
    std::unique_ptr<TfraDockInfo> page;
};

TEST_P(PageOnDock, DockEventReachesThePageHandlers)
{
    // The link reports an in-range event on the debug line only when a handler takes the event.
    sim->RaiseEvent('4');
    EXPECT_TRUE(debugShows("Dock(N/A) Received Data: Instrument In Range Event"))
        << window.memDebug->toPlainText().toStdString();

    page->DockSerialNumber = 42;
    sim->RaiseEvent('7', QByteArray(1, char(TDockState::Cmd_Disc)));
    EXPECT_TRUE(waitUntil([&] { return window.memDebug->toPlainText().count("Dock(00042) Received Data:") >= 2; }));

    if (GetParam().mode == TDockMode::USB) {
        EXPECT_TRUE(page->DockConnected);
        EXPECT_TRUE(page->StatusPanelText(2).startsWith("Data on USB CH ")) << page->StatusPanelText(2).toStdString();
    }
}

TEST_P(PageOnDock, CommandTrafficIsShownOnTheDebugWindow)
{
    page->DockSerialNumber = 7;
    ASSERT_TRUE(page->VantrelixDock1->SendENQ());
    EXPECT_TRUE(debugShows("Dock(00007) Sent Data: ENQ"));
    EXPECT_TRUE(debugShows("Dock(00007) Received Data: ACK"));
    EXPECT_TRUE(page->memInProcess->document()->isEmpty());
}

TEST_P(PageOnDock, PageClosesWhileTheDockKeepsTalking)
{
    for (int i = 0; i < 20; ++i)
        sim->RaiseEvent('9', QByteArray("\x01\x2C", 2));
    page.reset();
    waitUntil([] { return false; }, 50); // anything still queued for the page must find it gone
}

INSTANTIATE_TEST_SUITE_P(Transports, PageOnDock,
                         ::testing::Values(Transport{TDockMode::USB, "VantrelixDock13"},
                                           Transport{TDockMode::WIZNET, "127.13.2.1"}),
                         [](const ::testing::TestParamInfo<Transport> &info) {
                             return info.param.mode == TDockMode::USB ? std::string("USB") : std::string("WIZNET");
                         });

} // namespace
