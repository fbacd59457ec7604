// A dock page against the simulated dock: dock events and command traffic reach the page's own
// handlers, over USB and over the network.
#include "PageOnDockFixture.h"

#include "DebugWindow.h"
#include "Global.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

class PageOnDock : public ::testing::TestWithParam<DockTransport>, protected PageOnSimulatedDock {
protected:
    void SetUp() override
    {
        vars.Options.FormatSettings = QLocale::c();
        GlobalVars = &vars;
        ASSERT_TRUE(OpenPage(GetParam()));
    }

    void TearDown() override
    {
        ClosePage();
        GlobalVars = nullptr;
    }

    bool debugShows(const QString &text) const
    {
        return waitUntil([&] { return window.Text().contains(text); });
    }

    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    TGlobalVars vars;
    TfrmDebug window;
};

TEST_P(PageOnDock, DockEventReachesThePageHandlers)
{
    // The link reports an in-range event on the debug line only when a handler takes the event.
    sim->RaiseEvent('4');
    EXPECT_TRUE(debugShows("Dock(N/A) Received Data: Instrument In Range Event"))
        << window.Text().toStdString();

    page->DockSerialNumber = 42;
    sim->RaiseEvent('7', QByteArray(1, char(TDockState::Cmd_Disc)));
    EXPECT_TRUE(waitUntil([&] { return window.Text().count("Dock(00042) Received Data:") >= 2; }));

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
                         ::testing::Values(DockTransport{TDockMode::USB, "VantrelixDock13"},
                                           DockTransport{TDockMode::WIZNET, "127.13.2.1"}),
                         DockTransportName);

} // namespace
