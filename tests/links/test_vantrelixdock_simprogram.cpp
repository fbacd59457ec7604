// The simulator program plays a dock that the link can use like a real one.
#include "Clock.h"
#include "Dialogs.h"
#include "USB.h"
#include "TestSupport.h"
#include "VantrelixDock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DockSimProgram, ServesCommandsAndLogsThem)
{
    const QString program = QCoreApplication::applicationDirPath() + "/../vantrelix-docksim";
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    ScriptedDialogs dialogs;
    const struct {
        const char *mode;
        TDockMode dockMode;
        const char *address;
    } rows[] = {{"digi", TDockMode::DIGI, "127.3.5.1"},
                {"wiznet", TDockMode::WIZNET, "127.3.5.2"},
                {"usb", TDockMode::USB, "VantrelixDock5"}};
    QTemporaryDir usbRoot;
    // Set before the program starts, because a child process takes over the environment as it is
    // at that moment.
    ScopedEnv usbRootEnv("VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        QProcess sim;
        const bool usbDock = row.dockMode == TDockMode::USB;
        // Outlives the start loop, as text read along with LISTENING still counts when the
        // commands are looked for below.
        QByteArray out;
        // The same test run from another build may hold the fixed dock port for a moment.
        ASSERT_TRUE(waitUntil([&] {
            EndWithTest(sim);
            sim.start(program, {"--mode", row.mode, usbDock ? "--name" : "--address", row.address, "--busy",
                                "--alias", "Bay 4"});
            if (!sim.waitForStarted(5000))
                return false;
            // Stops as soon as the program listens or exits, so a taken port leads to a new try
            // without waiting out the 10 seconds.
            waitUntil([&] {
                out += sim.readAllStandardOutput();
                return out.contains("LISTENING") || sim.state() == QProcess::NotRunning;
            }, 10000);
            if (out.contains("LISTENING"))
                return true;
            // Lets the failed program end first; QProcess refuses a new start while the old
            // process is still running.
            sim.waitForFinished(1000);
            return false;
        }, 60000));

        // Declared before the dock, which is given its address, so that it is destroyed after it.
        TUSBDevice usb;
        TVantrelixDock dock;
        dock.SetDock_Comm_Mode(row.dockMode);
        dock.SetEthernetAddress(row.address);
        if (usbDock)
            dock.SetUSBDevice(&usb);
        dock.SetCommandTimeOut(3000);
        dock.EnableDock(true);
        ASSERT_TRUE(dock.IsEnabled());
        usb.Halted = false;
        QByteArray busy, block;
        EXPECT_TRUE(dock.ExchangeCommand("GST", dock.ReplyLengthOfKind(6), &busy, 6));
        EXPECT_EQ(busy, "B");
        EXPECT_TRUE(dock.ExchangeCommand("REE", dock.ReplyLengthOfKind(4), &block, 4));
        // The alias starts at byte 87 of the block. The size 6 takes in the zero byte that ends
        // the text.
        EXPECT_EQ(block.mid(87, 6), QByteArray("Bay 4\0", 6));
        dock.EnableDock(false);

        // The log line comes through a pipe of its own and may arrive later than the reply. GST
        // was sent before REE, so its line is looked for once REE is seen.
        ASSERT_TRUE(waitUntil([&] {
            out += sim.readAllStandardOutput();
            return out.contains("COMMAND REE");
        }));
        EXPECT_TRUE(out.contains("COMMAND GST"));
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        EXPECT_TRUE(sim.readAllStandardError().isEmpty());
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
