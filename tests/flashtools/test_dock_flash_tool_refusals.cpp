// The dock flash window with an image the dock would refuse, and closed while it uploads, over
// USB, WIZNET and DIGI against the simulated dock and its firmware side.
#include "Clock.h"
#include "Dialogs.h"
#include "DockImageCheck.h"
#include "DockSimFirmware.h"
#include "DockSimulator.h"
#include "TestSupport.h"
#include "VantrelixDock.h"
#include "VantrelixFlashUtili.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The address has two meanings: SetUp passes it to StartUsb as a device name for USB, and turns it
// into a QHostAddress for WIZNET and DIGI.
struct Transport {
    const char *name;
    TDockMode mode;
    const char *address;
};

class DockFlashToolRefusals : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        // The kernel files have to exist before the window does; VANTRELIX_RESOURCES already names
        // this folder, since the members are built before SetUp runs.
        for (const char *name : {"KERNEL", "TCPKERNEL", "DIGIKERNEL"})
            Write(QString::fromLatin1(name) + ".bin", QByteArray(4096, char(0x5A)), resources);
        const Transport t = GetParam();
        sim = std::make_unique<TDockSimulator>();
        // The predicate itself performs the start, so a start that fails is tried again until it
        // succeeds or the limit runs out.
        ASSERT_TRUE(waitUntil([&] {
            return t.mode == TDockMode::USB    ? sim->StartUsb(t.address)
                   : t.mode == TDockMode::DIGI ? sim->StartDigi(QHostAddress(t.address))
                                               : sim->StartWiznet(QHostAddress(t.address));
        }, 60000));
        firmware = TDockSimFirmware::Attach(*sim);
        window = std::make_unique<TVantrelixFlashUtil>();
        window->show();
        ASSERT_TRUE(Enable());
        // switching to the network starts the dock discovery, which has nothing to find here
        dialogs.clear();
    }

    void TearDown() override
    {
        // The window goes before the simulator, so the errors read next also cover what closing it
        // caused.
        window.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
        }
        sim.reset();
    }

    // Brings the window to the row's transport and then enables the dock. The address and the mode
    // boxes are set first, so that the connection is opened with them in place.
    bool Enable()
    {
        const Transport t = GetParam();
        if (t.mode != TDockMode::USB) {
            window->findChild<QLineEdit *>("edtIpAddress")->setText(t.address);
            // A click toggles the box, so it is clicked only when its state is not yet the wanted
            // one.
            if (!Check("chkUseEthernet")->isChecked())
                Check("chkUseEthernet")->click();
            if (Check("chkUseDigiMode")->isChecked() != (t.mode == TDockMode::DIGI))
                Check("chkUseDigiMode")->click();
        }
        Check("chkEnableDock")->click();
        // The box is read right after the click; if the window has switched it off again, the test
        // fails without waiting for a connection.
        return Check("chkEnableDock")->isChecked() && waitUntil([this] { return sim->PcConnected(); });
    }

    QCheckBox *Check(const char *name) { return window->findChild<QCheckBox *>(name); }
    QPushButton *Upload() { return window->findChild<QPushButton *>("btnUploadFlash"); }

    // Truncate lets the cases of one test reuse a file name without leftovers of a longer file.
    // The file is closed, and so flushed, when f goes out of scope at the return.
    static QString Write(const QString &name, const QByteArray &bytes, const QTemporaryDir &dir)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return f.fileName();
    }

    // A dock image of this version (the mark left out when not Valid).
    static QByteArray Image(quint16 version, bool valid = true)
    {
        QByteArray b(DockImage::kSize, char(0x33));
        // The version is stored high byte first: 690 is 0x02B2, so 0x02 is followed by 0xB2.
        b[DockImage::kVersionOffset] = char(version >> 8);
        b[DockImage::kVersionOffset + 1] = char(version & 0xFF);
        // Without the mark both of its bytes keep the filling 0x33, while the size and the version
        // stay right.
        if (valid) {
            b[DockImage::kMarkOffset] = char(DockImage::kValidMark >> 8);
            b[DockImage::kMarkOffset + 1] = char(DockImage::kValidMark & 0xFF);
        }
        return b;
    }

    // Chooses the image as the file dialog would.
    void Choose(const QString &path)
    {
        // A choice has two halves, the file name held by the dock component and the window's flag;
        // both are set here because no file dialog runs.
        window->VantrelixDock1->SetDockFlashFileName(path);
        window->ImageChosen = true;
    }

    // Each folder is declared before the variable that holds its path, and the window after all of
    // them. Destruction runs backwards, so the environment is restored before the folders are
    // removed.
    QTemporaryDir usbRoot;
    ScopedEnv usbRootEnv{"VANTRELIX_USB_ROOT", usbRoot.path().toLocal8Bit()};
    QTemporaryDir resources;
    ScopedEnv resourcesEnv{"VANTRELIX_RESOURCES", resources.path().toLocal8Bit()};
    QTemporaryDir settings;
    ScopedEnv registryEnv{"VANTRELIX_REGISTRY", settings.filePath("registry.ini").toLocal8Bit()};
    QTemporaryDir files;
    ScopedClockScale scale{0.05};
    ScriptedDialogs dialogs;
    std::unique_ptr<TDockSimulator> sim;
    TDockSimFirmware *firmware = nullptr; // owned by the simulator
    std::unique_ptr<TVantrelixFlashUtil> window;
};

TEST_P(DockFlashToolRefusals, ARefusedImageIsForgottenBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *refusal;
    };
    // Each row breaks one rule only. left() returns the whole array when asked for more than it
    // holds, so the first row is short only while kSize is above 100000.
    const Case cases[] = {
        {"too short", Image(690).left(100000), "Invalid file size!"},
        {"not a dock image", Image(690, false), "Wrong Flash Type! (not for Vantrelix)!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs are emptied for each case, so the checks below see this upload alone and not
        // the connection or the case before.
        sim->ClearLogs();
        dialogs.clear();
        Choose(Write(QStringLiteral("refused.bin"), c.bytes, files));
        Upload()->click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.refusal});
        EXPECT_TRUE(sim->CommandLog.isEmpty()) << sim->CommandLog.join(' ').toStdString();
        // Both halves of what Choose set are dropped, while the dock stays enabled, so the good
        // image below needs a new choice but no new connection.
        EXPECT_FALSE(window->ImageChosen);
        EXPECT_EQ(window->VantrelixDock1->DockFlashFileName(), "");
        EXPECT_TRUE(Check("chkEnableDock")->isChecked());
    }
    // the next image goes in as if nothing had been refused
    dialogs.clear();
    Choose(Write(QStringLiteral("good.bin"), Image(690), files));
    Upload()->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    // The version comes back from the two bytes Image wrote, which shows that the dock took this
    // image.
    EXPECT_EQ(sim->FirmwareVersion(), 690);
}

TEST_P(DockFlashToolRefusals, ClosingDuringAnUploadAsksAndTheWindowStaysUntilItEnded)
{
    Choose(Write(QStringLiteral("good.bin"), Image(690), files));
    // the user closes the window while the image is on its way, and first keeps the upload going
    int closes = 0;
    // Combined with the old value on each tick, so a single tick with the window hidden keeps it
    // false.
    bool visibleWhileUploading = true;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The close has to fall inside the upload: the window must say it is uploading and the
        // dock must have logged an "ERS".
        if (!window->Uploading || !sim->CommandLog.contains("ERS"))
            return;
        visibleWhileUploading = visibleWhileUploading && window->isVisible();
        if (closes < 2) {
            // The answer is queued before close(), which asks the question: the first close gets
            // No, the second Yes.
            dialogs.answer(closes == 0 ? DialogResult::No : DialogResult::Yes);
            ++closes;
            window->close();
        }
    });
    closer.start();
    // The click returns when the upload has ended and events are handled meanwhile, which is how
    // the timer gets to close the window in between.
    Upload()->click();
    closer.stop();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(visibleWhileUploading);
    ASSERT_GE(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts()[0], "Flash upload in progress! Stopping now aborts the upload.\r\nStop anyway?");
    EXPECT_EQ(dialogs.texts()[1], dialogs.texts()[0]);
    EXPECT_TRUE(dialogs.texts().contains("Flash Upload Failed!"));
    // the dock was not restarted on a part of the image, and the window goes once the upload ended
    EXPECT_EQ(firmware->Restarts(), 0);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryTransport, DockFlashToolRefusals,
                         ::testing::Values(Transport{"USB", TDockMode::USB, "RefusalsDock0"},
                                           Transport{"WIZNET", TDockMode::WIZNET, "127.18.4.1"},
                                           Transport{"DIGI", TDockMode::DIGI, "127.18.4.2"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
