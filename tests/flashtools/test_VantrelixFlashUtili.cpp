// The dock flash window driven through its controls, by name, against the simulated dock over USB,
// WIZNET and DIGI; message boxes are answered by the scripted responder and the file dialog by a
// watcher that picks the files a test queued.
#include "Clock.h"
#include "Dialogs.h"
#include "DockImageCheck.h"
#include "DockRecords.h"
#include "DockSimFirmware.h"
#include "DockSimulator.h"
#include "Registry.h"
#include "TestSupport.h"
#include "TraceViewerFake.h"
#include "uPipes.h"
#include "VantrelixDock.h"
#include "VantrelixFlashUtili.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The simulated docks listen on loopback addresses, one per transport, so the real socket code
// runs without leaving the machine. Nothing is ever started on kNoDockAddress, which is what makes
// the failed-connection case fail.
constexpr const char *kUsbName = "FlashToolDock0";
constexpr const char *kWiznetAddress = "127.11.10.1";
constexpr const char *kDigiAddress = "127.11.11.1";
constexpr const char *kNoDockAddress = "127.11.12.1";
constexpr const char *kDiscoveryAddress = "127.11.13.1";
constexpr const char *kImageDate = "Nov 30 2026 16:45:10";

// Builds an image of the full size with the version, the valid mark and the date at their fixed
// offsets. The version number is the only input, so two calls with the same number give identical
// bytes and an upload can be compared byte for byte.
QByteArray ImageBytes(quint16 version)
{
    QByteArray b(DockImage::kSize, '\0');
    // i * 7 alone repeats every 256 bytes, which would make each KiB identical. Adding i / 1024
    // shifts the pattern by one per KiB, so a block written to the wrong place or written twice
    // changes the comparison.
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7 + i / 1024 + version) & 0xFF);
    // Version and mark are stored high byte first: 690 is 0x02B2 and becomes 0x02, 0xB2. These
    // writes come after the fill loop, which would otherwise overwrite them.
    b[DockImage::kVersionOffset] = char(version >> 8);
    b[DockImage::kVersionOffset + 1] = char(version & 0xFF);
    b[DockImage::kMarkOffset] = char(DockImage::kValidMark >> 8);
    b[DockImage::kMarkOffset + 1] = char(DockImage::kValidMark & 0xFF);
    const QByteArray date(kImageDate);
    // The date field is 37 bytes wide. The 20 characters of kImageDate are followed by 17 zero
    // bytes, which replace the fill pattern so that it is not read as part of the date.
    for (int i = 0; i < 37; ++i)
        b[DockImage::kDateOffset + i] = i < date.size() ? date[i] : '\0';
    return b;
}

// Returns the path so that a call can be queued directly in fileAnswers. Truncate makes a reused
// name hold only the new bytes, and the file is flushed and closed when f goes out of scope,
// before the caller sees the path.
QString WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// A file that cannot be opened gives the same empty result as an empty file; no failure is
// reported here.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One parameter row of the upload suite. The name ends up in the test name, so it must be unique
// and purely alphanumeric; address holds the device name for USB and an IP address for the network
// modes.
struct Transport {
    const char *name;
    TDockMode mode;
    const char *address;
};

} // namespace

// Shared set-up for the window tests. SetUp prepares kernels, settings and the file dialog
// watcher, but neither dock nor window exists until a test calls StartDock, and the control
// helpers need that window. After that EnableDock connects, the test clicks buttons, and dialogs,
// CommandLog and firmware show what happened.
class FlashToolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window takes its kernels from the resources directory that resourcesEnv points to,
        // so three dummy files of 4096 equal bytes are enough for the simulated dock.
        for (const char *name : {"KERNEL", "TCPKERNEL", "DIGIKERNEL"})
            WriteFile(resources.filePath(QString::fromLatin1(name) + ".bin"), QByteArray(4096, char(0x5A)));
        // The discovery address has to be stored before StartDock creates the window. It is a
        // loopback address, so ticking "Use Ethernet" in a test does not send its query to the
        // real network.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(TVantrelixFlashUtil::SettingsKey(), true));
        ASSERT_TRUE(registry.WriteString(TVantrelixFlashUtil::BroadcastAddressValue(), kDiscoveryAddress));
        registry.CloseKey();

        // Answers the image dialog whenever it shows: the next queued file, or Cancel.
        fileWatcher.setInterval(10);
        // The timer can only fire while an event loop runs, and a modal dialog runs its own inside
        // the click() that opened it. That is how a blocked click() gets its answer and the test
        // continues on the next line. The window is null before StartDock and after TearDown,
        // hence the first check.
        QObject::connect(&fileWatcher, &QTimer::timeout, [this] {
            QDialog *dialog = window ? window->OpenDialog1 : nullptr;
            if (!dialog || !dialog->isVisible())
                return;
            // Counts each tick that finds the dialog open. Answering closes it, so one request for
            // a file normally counts as one; tests use the number to prove that a chosen image was
            // reused without asking.
            ++fileDialogShown;
            if (fileAnswers.isEmpty()) {
                dialog->done(QDialog::Rejected);
                return;
            }
            // As a user does: types the path into the file name field and opens it. A file still
            // selected in the views from an earlier choice would win over the typed one.
            for (auto *view : dialog->findChildren<QAbstractItemView *>())
                view->clearSelection();
            // "fileNameEdit" is the object name inside Qt's own file dialog. A native platform
            // dialog has no such child, so this lookup depends on the window using the Qt one.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(fileAnswers.takeFirst());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        fileWatcher.start();
    }

    // The order matters: the window goes first, so anything it sends while closing still meets a
    // live simulator and is included in the errors read next. The firmware belongs to the
    // simulator and must not be touched after sim.reset(). Both checks allow for a test that never
    // got as far as starting a dock.
    void TearDown() override
    {
        window.reset();
        if (sim) {
            EXPECT_TRUE(sim->Errors().isEmpty()) << sim->Errors().join('\n').toStdString();
        }
        if (firmware) {
            EXPECT_TRUE(firmware->Errors().isEmpty()) << firmware->Errors().join('\n').toStdString();
        }
        sim.reset();
    }

    // A simulated dock with its firmware side, then the window (which lists USB docks when created).
    void StartDock(TDockMode mode, const QString &address, quint16 firmwareVersion)
    {
        sim = std::make_unique<TDockSimulator>();
        const QHostAddress host(address);
        bool listening = false;
        // Starting is retried for up to 60000 ms rather than tried once. For USB the address is a
        // device name, so host holds no valid address and is not used.
        ASSERT_TRUE(waitUntil([&] {
            listening = mode == TDockMode::USB    ? sim->StartUsb(address)
                        : mode == TDockMode::DIGI ? sim->StartDigi(host)
                                                  : sim->StartWiznet(host);
            return listening;
        }, 60000));
        // The version is set before the window exists, so the window never sees the simulator's
        // own default.
        sim->SetFirmwareVersion(firmwareVersion);
        firmware = TDockSimFirmware::Attach(*sim);
        window = std::make_unique<TVantrelixFlashUtil>();
    }

    // Finds a control by object name and type together, so a control that was renamed and one that
    // changed its class are both reported as missing. Asking for QWidget accepts a control of
    // whatever class.
    template <typename T> T *Control(const char *name)
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox *Check(const char *name) { return Control<QCheckBox>(name); }
    QPushButton *Button(const char *name) { return Control<QPushButton>(name); }
    QLabel *Label(const char *name) { return Control<QLabel>(name); }
    QString Log() { return Control<QPlainTextEdit>("memDebug")->toPlainText(); }

    // Chooses the transport the way a user does and checks "Enable Dock".
    bool EnableDock(TDockMode mode, const QString &address)
    {
        // For USB neither the address nor the check boxes are touched, so a test that ticked "Use
        // Ethernet" has to untick it before enabling a USB dock.
        if (mode != TDockMode::USB) {
            Control<QLineEdit>("edtIpAddress")->setText(address);
            if (!Check("chkUseEthernet")->isChecked())
                Check("chkUseEthernet")->click();
            // click() toggles, so it is used only when the state differs from the wanted one. It
            // is preferred to setChecked() because it also emits clicked, as a user's action does.
            if (Check("chkUseDigiMode")->isChecked() != (mode == TDockMode::DIGI))
                Check("chkUseDigiMode")->click();
        }
        // This click also toggles: the dock must be disabled when EnableDock is called, or the
        // call releases it. If the window refuses and clears the box, the && skips the wait;
        // otherwise the simulator needs a moment to notice the connection.
        Check("chkEnableDock")->click();
        return Check("chkEnableDock")->isChecked() && waitUntil([this] { return sim->PcConnected(); });
    }

    // Matches by prefix, because logged commands can carry data after their three letters. Tests
    // call ClearLogs first where commands from an earlier step would count as well.
    bool Sent(const QByteArray &command) const
    {
        return std::any_of(sim->CommandLog.begin(), sim->CommandLog.end(),
                           [&](const QByteArray &c) { return c.startsWith(command); });
    }

    // The state after the dock was let go: by the user, by a finished upload, or by one that
    // failed while writing. An upload refused before the first write leaves the dock enabled
    // instead, so this does not hold there.
    void ExpectReleased()
    {
        EXPECT_FALSE(Check("chkEnableDock")->isChecked());
        EXPECT_TRUE(Check("chkEnableDock")->isEnabled());
        EXPECT_FALSE(Button("btnUploadFlash")->isEnabled());
        EXPECT_FALSE(Button("btnGetFlashInfo")->isEnabled());
        EXPECT_FALSE(Button("btnClearRecords")->isEnabled());
        EXPECT_TRUE(Check("chkUseDigiMode")->isEnabled());
        EXPECT_EQ(Control<QProgressBar>("gauProgress")->value(), 0);
        EXPECT_EQ(Label("lblStatus")->text(), "");
        EXPECT_FALSE(window->VantrelixDock1->IsEnabled());
    }

    // Members are built in the order they are declared, so each directory must stay above the
    // ScopedEnv that takes its path.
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
    // Declared below sim so that, even without TearDown, the window is destroyed before the dock
    // it talks to.
    std::unique_ptr<TVantrelixFlashUtil> window;
    QTimer fileWatcher;
    // Taken from the front, one entry per dialog. An empty list means Cancel, so a test that
    // expects no dialog notices an unwanted one by its count or by the message that follows.
    QStringList fileAnswers;
    int fileDialogShown = 0;
};

class FlashToolUpload : public FlashToolFixture, public ::testing::WithParamInterface<Transport> {};

// Runs once per transport. The dock goes from 6.78 to 6.90, then gets the same image again, which
// shows that the choice of image survives the release of the dock.
TEST_P(FlashToolUpload, FromEnableDockToTheReleasedWindowAndASecondUploadWithoutAskingAgain)
{
    const Transport t = GetParam();
    StartDock(t.mode, t.address, 678);
    const QString image = WriteFile(files.filePath("dock690.bin"), ImageBytes(690));
    // The gauge is back at 0 by the time click() returns, so its movement can only be seen by
    // recording the highest value from the signal.
    int gaugeHighest = 0;
    QObject::connect(Control<QProgressBar>("gauProgress"), &QProgressBar::valueChanged,
                     [&](int v) { gaugeHighest = std::max(gaugeHighest, v); });

    ASSERT_TRUE(EnableDock(t.mode, t.address));
    EXPECT_TRUE(Button("btnUploadFlash")->isEnabled());
    EXPECT_FALSE(Check("chkUseDigiMode")->isEnabled());
    EXPECT_FALSE(Check("chkUseEthernet")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>("cboUSBList")->isEnabled());

    fileAnswers << image;
    Button("btnUploadFlash")->click();

    EXPECT_EQ(fileDialogShown, 1);
    ASSERT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    EXPECT_EQ(dialogs.messages().front().kind, DialogKind::Information);
    EXPECT_EQ(sim->FirmwareVersion(), 690);
    // Compared inside EXPECT_TRUE so that a mismatch prints the received size instead of dumping
    // two whole images.
    EXPECT_TRUE(firmware->Image() == ReadFile(image)) << firmware->Image().size();
    EXPECT_EQ(firmware->Restarts(), 1);
    EXPECT_GT(gaugeHighest, 0);
    ExpectReleased();
    // The image labels keep what was loaded, while the dock labels fall back to their bare
    // captions, because after the release no dock is connected to describe.
    EXPECT_EQ(Label("lblFlashVer")->text(), "Version: 6.90");
    EXPECT_EQ(Label("lblFlashDate")->text(), QString("Date: ") + kImageDate);
    EXPECT_EQ(Label("lblFlashVer2")->text(), "Version");
    EXPECT_EQ(Label("lblFlashDate2")->text(), "Date");
    EXPECT_EQ(window->VantrelixDock1->CommandTimeOut(), 3000);
    const QString log = Log();
    for (const char *line : {"                   Upgrading Flash", " Starting Flash", " LDK (Load Kernel Loader)",
                             " PGR (Load Kernel Program)", " ERS (Erase New Program Area)",
                             " RST (Copy The Binary To The Execution Area)", " Ending Flash 6.90"})
        EXPECT_TRUE(log.contains(line)) << line;
    // The extended kernel step belongs to USB and WIZNET; over DIGI the log must not show it.
    EXPECT_EQ(log.contains(" LKR (Load Extended Kernel Program)"), t.mode != TDockMode::DIGI);

    // The dock restarted on the new firmware; the same image goes in again without a file dialog.
    ASSERT_TRUE(waitUntil([this] { return !sim->PcConnected(); }));
    ASSERT_TRUE(sim->Reconnect());
    dialogs.clear();
    ASSERT_TRUE(EnableDock(t.mode, t.address));
    Button("btnUploadFlash")->click();
    EXPECT_EQ(fileDialogShown, 1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    // Dock and image are both at 6.90 now, and the log heading is "Resetting Flash" where the
    // first run from 6.78 had "Upgrading Flash".
    EXPECT_TRUE(Log().contains("                   Resetting Flash"));
    EXPECT_EQ(firmware->Restarts(), 2);
    ExpectReleased();
}

// The last argument turns the row name into the test suffix, so a failure reads as USB, WIZNET or
// DIGI rather than as an index.
INSTANTIATE_TEST_SUITE_P(EveryTransport, FlashToolUpload,
                         ::testing::Values(Transport{"USB", TDockMode::USB, kUsbName},
                                           Transport{"WIZNET", TDockMode::WIZNET, kWiznetAddress},
                                           Transport{"DIGI", TDockMode::DIGI, kDigiAddress}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashToolFixture, FamilyCheckRefusesCrossingBetweenWiznetAndDigiAndForgetsTheRefusedImage)
{
    struct Case {
        quint16 dock;
        quint16 image;
        const char *refusal; // nullptr: accepted
    };
    // The families meet between 672 and 673, so the first two rows test both sides of the border
    // by one step. The last two stay within a family and go down in version, which is allowed. All
    // rows run over WIZNET, so the decision comes from the version numbers and not from the
    // transport.
    const Case cases[] = {
        {672, 673, "You can not load a Wiznet Dock with an newer Digi Flash"},
        {673, 672, "You can not load a Digi Dock with an older Wiznet Flash"},
        {672, 600, nullptr},
        {700, 680, nullptr},
    };
    StartDock(TDockMode::WIZNET, kWiznetAddress, 672);
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("dock %1 image %2").arg(c.dock).arg(c.image).toStdString());
        sim->SetFirmwareVersion(c.dock);
        sim->ClearLogs();
        dialogs.clear();
        fileDialogShown = 0;
        if (!c.refusal)
            sim->ScriptNak("LDK"); // accepted: the flash starts; a refused kernel ends it early
        ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
        fileAnswers << WriteFile(files.filePath(QString("image%1.bin").arg(c.image)), ImageBytes(c.image));
        Button("btnUploadFlash")->click();
        EXPECT_EQ(fileDialogShown, 1);

        if (!c.refusal) {
            EXPECT_TRUE(Sent("LDK"));
            // LDK going out proves that the family check passed. The refusal of that command then
            // gives two messages, one for the command and one for the upload as a whole.
            EXPECT_EQ(dialogs.texts(),
                      (QStringList{"LDK Command Failed No Kernel data loaded!", "Failed to Load Kernel!"}));
            ExpectReleased();
            // An accepted image stays chosen for the rest of the run; this test starts each case afresh.
            window->ImageChosen = false;
            window->VantrelixDock1->SetDockFlashFileName(QString());
            continue;
        }
        ASSERT_EQ(dialogs.texts(), QStringList{c.refusal});
        EXPECT_EQ(dialogs.messages().front().kind, DialogKind::Error);
        EXPECT_FALSE(Sent("LDK"));
        EXPECT_FALSE(window->ImageChosen);
        EXPECT_EQ(window->VantrelixDock1->DockFlashFileName(), "");
        EXPECT_EQ(Label("lblFlashVer")->text(), "Version");
        EXPECT_TRUE(Check("chkEnableDock")->isChecked()); // nothing was written: the dock stays enabled

        // The next upload asks for an image again; cancelling it flashes nothing.
        dialogs.clear();
        // The queued file was used up by the refused attempt, so the watcher now cancels. A count
        // of 2 shows that the window really asked again instead of reusing the refused image.
        Button("btnUploadFlash")->click();
        EXPECT_EQ(fileDialogShown, 2);
        EXPECT_EQ(dialogs.texts(), QStringList{"No flash data loaded!"});
        EXPECT_FALSE(Sent("LDK"));
        // Unticks the box. The next round calls EnableDock, which toggles it and therefore needs
        // it off.
        Check("chkEnableDock")->click();
        ExpectReleased();
    }
}

TEST_F(FlashToolFixture, UploadStopsWhenTheConfigurationCannotBeReadInsteadOfUsingAStaleVersion)
{
    StartDock(TDockMode::DIGI, kDigiAddress, 700);
    ASSERT_TRUE(EnableDock(TDockMode::DIGI, kDigiAddress));
    // Fills Settings with version 700, the value that must not be used once a later read fails.
    Button("btnGetFlashInfo")->click(); // the link now holds 7.00
    ASSERT_EQ(window->VantrelixDock1->Settings.FirmwareVersion, 700);

    // The dock now runs WIZNET-era firmware; against the stale 7.00 a DIGI image would pass.
    sim->SetFirmwareVersion(600);
    // The dock will refuse the configuration read, so the upload learns nothing about the change
    // to 600. Judged by the remembered 700, image 690 would look like the same family and be
    // written.
    sim->ScriptNak("REE");
    sim->ClearLogs();
    dialogs.clear();
    fileAnswers << WriteFile(files.filePath("digi.bin"), ImageBytes(690));
    Button("btnUploadFlash")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Failed to read the dock configuration, nothing was written!"});
    EXPECT_FALSE(Sent("LDK"));
    EXPECT_TRUE(Check("chkEnableDock")->isChecked());
    EXPECT_TRUE(window->ImageChosen); // the image itself was not refused

    // With the configuration readable again the family check sees the real version.
    dialogs.clear();
    // The refusal was used up by the first attempt and the image is still chosen, so no file is
    // queued here. This time the read returns 600, and 600 against 690 crosses the family border.
    Button("btnUploadFlash")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"You can not load a Wiznet Dock with an newer Digi Flash"});
    EXPECT_FALSE(Sent("LDK"));
}

TEST_F(FlashToolFixture, AnEmptyImageFileIsReportedOnceAndForgotten)
{
    StartDock(TDockMode::WIZNET, kWiznetAddress, 678);
    ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
    sim->ClearLogs();
    fileAnswers << WriteFile(files.filePath("empty.bin"), QByteArray());
    Button("btnUploadFlash")->click();
    EXPECT_EQ(fileDialogShown, 1);
    EXPECT_EQ(dialogs.texts(), QStringList{"No flash data loaded!"});
    // Not even the configuration read is sent: the file is checked before the dock is asked for
    // anything.
    EXPECT_TRUE(sim->CommandLog.isEmpty()) << sim->CommandLog.join(' ').toStdString();
    EXPECT_FALSE(window->ImageChosen);
    EXPECT_EQ(window->VantrelixDock1->DockFlashFileName(), "");
    EXPECT_EQ(Label("lblFlashVer")->text(), "Version");
    EXPECT_TRUE(Check("chkEnableDock")->isChecked());

    // The next upload asks for an image again.
    dialogs.clear();
    fileAnswers << WriteFile(files.filePath("dock690.bin"), ImageBytes(690));
    Button("btnUploadFlash")->click();
    EXPECT_EQ(fileDialogShown, 2);
    EXPECT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    EXPECT_EQ(sim->FirmwareVersion(), 690);
}

TEST_F(FlashToolFixture, AfterAFlashThatStoppedPartWayTheDockIsToBePoweredOffAndOn)
{
    const QString inLoader = "Failed to read the dock configuration: the last flash upload stopped part-way and left "
                             "the dock in its loader.\r\nPower the dock off and on, then try again.";
    StartDock(TDockMode::WIZNET, kWiznetAddress, 678);
    ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
    // The scripted error makes the erase step fail, after the kernel is already running, so the
    // dock is left in its loader rather than in its program.
    firmware->ScriptFlashError('B', 1);
    fileAnswers << WriteFile(files.filePath("dock690.bin"), ImageBytes(690));
    Button("btnUploadFlash")->click();
    EXPECT_EQ(dialogs.texts(), (QStringList{"Error erasing Flash!", "Programming Error", "Flash Upload Failed!"}));
    ExpectReleased();
    EXPECT_NE(firmware->CurrentStage(), TDockSimFirmware::Stage::Application);

    // The dock runs its loader, which answers no configuration read: each read says what to do.
    ASSERT_TRUE(waitUntil([this] { return !sim->PcConnected(); }));
    // Enabling still works with the dock in its loader. Only the actions that read the
    // configuration fail, and each of the three buttons below starts with that read.
    ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
    sim->ClearLogs();
    for (const char *button : {"btnUploadFlash", "btnGetFlashInfo", "btnClearRecords"}) {
        SCOPED_TRACE(button);
        dialogs.clear();
        Button(button)->click(); // "Clear Records" asks first: the responder answers Yes
        ASSERT_FALSE(dialogs.texts().isEmpty());
        // Only the last message is compared, because "Clear Records" has its question in the list
        // before the error.
        EXPECT_EQ(dialogs.texts().last(), inLoader);
    }
    EXPECT_FALSE(Sent("LDK"));

    // Powered off and on, it runs its program again and takes the image.
    firmware->Reset();
    dialogs.clear();
    Button("btnUploadFlash")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    EXPECT_EQ(sim->FirmwareVersion(), 690);
    EXPECT_EQ(fileDialogShown, 1);
}

// 605 has to read 6.05 and not 6.5, which would look like a different version.
TEST_F(FlashToolFixture, DockFlashInfoShowsTwoDigitMinorNumbersAndReportsAFailedRead)
{
    StartDock(TDockMode::USB, kUsbName, 605);
    sim->FlashDate = "Mar 02 2026 10:15:00";
    ASSERT_TRUE(EnableDock(TDockMode::USB, kUsbName));
    Button("btnGetFlashInfo")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Current dock flash version is 6.05 , Mar 02 2026 10:15:00"});
    EXPECT_EQ(Label("lblFlashVer2")->text(), "Version 6.05");
    EXPECT_EQ(Label("lblFlashDate2")->text(), "Date: Mar 02 2026 10:15:00");

    const struct {
        const char *command;
        const char *message;
    } failures[] = {
        {"REE", "Failed to read the dock configuration!"},
        {"GFD", "Failed to read the dock flash date!"},
    };
    // The dock now reports a version other than the one displayed, so a label still at 6.05 proves
    // that a failed read leaves it alone. In the GFD round the configuration is read successfully
    // as 690, yet the label stays: it changes only when both reads succeed.
    sim->SetFirmwareVersion(690);
    for (const auto &f : failures) {
        SCOPED_TRACE(f.command);
        dialogs.clear();
        sim->ScriptNak(f.command);
        Button("btnGetFlashInfo")->click();
        EXPECT_EQ(dialogs.texts(), QStringList{f.message});
        EXPECT_EQ(Label("lblFlashVer2")->text(), "Version 6.05");
    }
}

TEST(FlashToolVersionText, MinorNumberHasTwoDigits)
{
    // The last two digits are the minor number, padded with a zero: 1000 gives 10 and 00, and 7
    // gives 0 and 07. VersionText is static, so no window or dock is needed.
    const struct {
        int version;
        const char *text;
    } cases[] = {{605, "6.05"}, {690, "6.90"}, {672, "6.72"}, {1000, "10.00"}, {7, "0.07"}, {0, "0.00"}};
    for (const auto &c : cases)
        EXPECT_EQ(TVantrelixFlashUtil::VersionText(c.version), c.text) << c.version;
}

TEST_F(FlashToolFixture, ImageVersionIsShownWithTwoDigitsInBothGroups)
{
    StartDock(TDockMode::WIZNET, kWiznetAddress, 600);
    ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
    const QString image = WriteFile(files.filePath("dock605.bin"), ImageBytes(605));
    fileAnswers << image;
    QString dockGroupAtCompletion;
    // The dock label is cleared again when the dock is released, so it has to be read while the
    // message box is still open. This responder replaces the scripted one for the rest of the
    // test.
    Dialogs::setResponder([&](const DialogMessage &) {
        dockGroupAtCompletion = Label("lblFlashVer2")->text();
        return DialogResult::Ok;
    });
    Button("btnUploadFlash")->click();
    EXPECT_EQ(Label("lblFlashVer")->text(), "Version: 6.05");
    // The spacing differs by place: two blanks here, one blank after "Dock Flash Info", and a
    // colon in the image group.
    EXPECT_EQ(dockGroupAtCompletion, "Version  6.05");
    EXPECT_TRUE(Log().contains(" Ending Flash 6.05"));
    EXPECT_EQ(sim->FirmwareVersion(), 605);
}

TEST_F(FlashToolFixture, ClearRecordsAsksFirstAndReportsEachOutcome)
{
    StartDock(TDockMode::WIZNET, kWiznetAddress, 678);
    // Starts from the simulator's own block and changes only the three record fields, to distinct
    // non-zero values, so that a cleared, swapped or untouched field can be told apart afterwards.
    TDockSettings stored;
    stored.assignWire(sim->Config);
    stored.RecordCounter = 12;
    stored.FirstRecord = 3;
    stored.NextRecord = 15;
    const QByteArray withRecords = stored.toWire();
    ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));

    const struct {
        const char *name;
        DialogResult answer;
        const char *nak;
        QStringList texts; // after the question
        bool cleared;
    } cases[] = {
        {"user says no", DialogResult::No, nullptr, {}, false},
        {"cleared", DialogResult::Yes, nullptr, {"EEProm Records Cleared!"}, true},
        {"read fails", DialogResult::Yes, "REE", {"Failed to read the dock configuration, records not cleared!"}, false},
        {"write fails", DialogResult::Yes, "WEE", {"Failed to write the dock configuration, records not cleared!"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The "cleared" case zeroes the records in the simulator, so each case starts again from
        // the filled block. The dock stays enabled throughout.
        sim->Config = withRecords;
        sim->ClearLogs();
        dialogs.clear();
        dialogs.answer(c.answer);
        if (c.nak)
            sim->ScriptNak(c.nak);
        Button("btnClearRecords")->click();
        const QStringList texts = dialogs.texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), "Clear all test records stored in the dock?");
        EXPECT_EQ(dialogs.messages().front().kind, DialogKind::Confirmation);
        EXPECT_EQ(texts.mid(1), c.texts);
        // The question comes before any traffic: after No, not even a read may reach the dock.
        if (c.answer == DialogResult::No) {
            EXPECT_TRUE(sim->CommandLog.isEmpty());
        }
        TDockSettings after;
        after.assignWire(sim->Config);
        // Both failures must leave 12, 3 and 15 in place. When the write is refused, the zeroes
        // exist only on the PC side and never reach the dock's block.
        EXPECT_EQ(after.RecordCounter, c.cleared ? 0 : 12);
        EXPECT_EQ(after.FirstRecord, c.cleared ? 0 : 3);
        EXPECT_EQ(after.NextRecord, c.cleared ? 0 : 15);
        EXPECT_EQ(after.PIN, stored.PIN); // the rest of the block is written back as read
    }
}

TEST_F(FlashToolFixture, TransportControlsFollowUseEthernetAndAFailedEnableIsReported)
{
    StartDock(TDockMode::USB, kUsbName, 678);
    auto *usbList = Control<QComboBox>("cboUSBList");
    auto *update = Button("btnUpdateUSBList");
    EXPECT_EQ(usbList->count(), 1);
    EXPECT_EQ(Label("lblStatus")->text(), "");

    Check("chkUseEthernet")->click();
    EXPECT_FALSE(usbList->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    Check("chkUseEthernet")->click();
    EXPECT_TRUE(usbList->isEnabled());
    EXPECT_TRUE(update->isEnabled());

    // "Update USB List" counts the docks, selects the first and switches back from the network.
    Check("chkUseEthernet")->click();
    // Called directly because the button is disabled while "Use Ethernet" is ticked, and click()
    // does nothing on a disabled button.
    window->btnUpdateUSBListClick();
    EXPECT_TRUE(Log().startsWith("1 - USB Docks Detected"));
    EXPECT_EQ(usbList->currentIndex(), 0);
    EXPECT_FALSE(Check("chkUseEthernet")->isChecked());
    EXPECT_TRUE(usbList->isEnabled());

    // No dock answers at the typed address.
    Control<QLineEdit>("edtIpAddress")->setText(kNoDockAddress);
    Check("chkUseEthernet")->click();
    // Selects the WIZNET connection, since the DIGI box is ticked when the window opens.
    Check("chkUseDigiMode")->setChecked(false);
    dialogs.clear();
    Check("chkEnableDock")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"Connection with dock failed!"});
    EXPECT_FALSE(Check("chkEnableDock")->isChecked());
    EXPECT_TRUE(Control<QLineEdit>("edtIpAddress")->isEnabled());
    EXPECT_TRUE(Check("chkUseEthernet")->isEnabled());
    EXPECT_FALSE(Button("btnUploadFlash")->isEnabled());

    // Released with an emptied address: the site default comes back.
    Check("chkUseEthernet")->click();
    ASSERT_TRUE(EnableDock(TDockMode::USB, kUsbName));
    Control<QLineEdit>("edtIpAddress")->clear();
    Check("chkEnableDock")->click();
    EXPECT_EQ(Control<QLineEdit>("edtIpAddress")->text(), "192.168.10.100");
    EXPECT_EQ(usbList->currentIndex(), -1);
    ExpectReleased();
}

TEST_F(FlashToolFixture, UseEthernetStartsDiscoveryAtTheConfiguredAddress)
{
    QUdpSocket dock;
    // Bound before the window exists, so the query sent when "Use Ethernet" is ticked finds a
    // listener.
    ASSERT_TRUE(dock.bind(QHostAddress(kDiscoveryAddress), 6458, QUdpSocket::ShareAddress));
    QList<QByteArray> asked;
    QObject::connect(&dock, &QUdpSocket::readyRead, [&] {
        // One readyRead can stand for several datagrams, so the queue is emptied each time. The
        // answer goes to the fixed port 6457 at the sender's address, not to the port the query
        // came from.
        while (dock.hasPendingDatagrams()) {
            const QNetworkDatagram d = dock.receiveDatagram();
            asked << d.data();
            dock.writeDatagram(QByteArray("Vantrelix#40112"), d.senderAddress(), 6457);
        }
    });
    StartDock(TDockMode::WIZNET, kWiznetAddress, 678);
    Check("chkUseEthernet")->click();
    auto *list = Control<QComboBox>("cboDockList");
    // The fake dock answers from a slot in this same thread, so the wait has to keep processing
    // events for the query and the reply to get through.
    ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
    // Comparing the whole list also proves that one tick of the box sends one query, not several.
    EXPECT_EQ(asked, QList<QByteArray>{"ENQ"});
    EXPECT_EQ(list->itemText(0), QString(kDiscoveryAddress) + " - Vantrelix#40112");
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(FlashToolFixture, WindowLayoutAndCommandLog)
{
    StartDock(TDockMode::USB, kUsbName, 678);
    // Needed for the visibility checks below: in a window that is not shown, isVisible() is false
    // for every control and the checks would prove nothing.
    window->show();
    EXPECT_EQ(window->size(), QSize(TVantrelixFlashUtil::ClientWidth, TVantrelixFlashUtil::ClientHeight));
    EXPECT_TRUE(window->windowTitle().startsWith("Vantrelix Digi Flash Upload Version "));
    EXPECT_EQ(Control<QPlainTextEdit>("memDebug")->y(), 253);
    for (const char *hidden : {"cboDockList", "lblEthernetDockList", "btnUpdateNetworkList"})
        EXPECT_FALSE(Control<QWidget>(hidden)->isVisible()) << hidden;
    const struct {
        const char *name;
        const char *text;
    } captions[] = {{"lblIPAddr", "IP Address"}, {"chkUseEthernet", "Use Ethernet"},
                    {"chkEnableDock", "Enable Dock"}, {"chkUseDigiMode", "Use Durable Network Communications"},
                    {"btnUploadFlash", "Upload Flash"}, {"btnUpdateUSBList", "Update USB List"},
                    {"btnGetFlashInfo", "Dock Flash Info"}, {"btnClearRecords", "Clear Records"}};
    for (const auto &c : captions) {
        QWidget *w = Control<QWidget>(c.name);
        // Captions are read through QLabel or QAbstractButton, so a new row must name a control of
        // one of those two kinds.
        const QString text = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text()
                                                       : qobject_cast<QAbstractButton *>(w)->text();
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(Control<QGroupBox>("gbFlashInfo")->title(), "Flash File Loaded");
    EXPECT_EQ(Control<QGroupBox>("GroupBox1")->title(), "Dock Flash Information");
    EXPECT_TRUE(Check("chkUseDigiMode")->isChecked());

    // A fixed time with single-digit parts makes the zero padding visible in the log. The real
    // clock is restored before the comparison.
    Clock::setNow([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)); });
    window->VantrelixDock1DebugSndControlData("ERS");
    window->VantrelixDock1DebugSndControlData("REE");
    // The length is given because the data ends in a control byte. It appears as a dot in the log;
    // ERS gets its description appended, while REE is written bare.
    window->VantrelixDock1DebugSndControlData(QByteArray("ST\x01", 3));
    window->VantrelixDock1DebugRcvControlData("ACK");
    Clock::setNow(nullptr);
    EXPECT_EQ(Log(), "09:05:07 ERS (Erase New Program Area)\n09:05:07 REE\n09:05:07 ST.\n09:05:07 ACK");

    // The picture of the real window for the documentation, when asked for.
    const QImage picture = window->grab().toImage();
    // grab() returns device pixels, so on a display with a ratio of 2 the picture is twice the
    // window size in each direction.
    EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio());
    const QByteArray target = qgetenv("VX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

TEST_F(FlashToolFixture, KernelOrFlashFailureIsReportedAndTheDockReleased)
{
    const struct {
        const char *nak;
        QStringList texts;
        const char *lastCommand;
    } cases[] = {
        {"LDK", {"LDK Command Failed No Kernel data loaded!", "Failed to Load Kernel!"}, "LDK"},
        {"ERS", {"ERS Command Failed!", "Flash Upload Failed!"}, "ERS"},
    };
    StartDock(TDockMode::WIZNET, kWiznetAddress, 678);
    // One file is queued for two uploads. The second case has to reuse the image kept after the
    // first failure, which the dialog count at the end confirms.
    fileAnswers << WriteFile(files.filePath("dock690.bin"), ImageBytes(690));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nak);
        // The previous case may have left the dock part-way through a flash, so it is put back
        // into its program before the next one.
        firmware->Reset();
        sim->ClearLogs();
        dialogs.clear();
        sim->ScriptNak(c.nak);
        ASSERT_TRUE(EnableDock(TDockMode::WIZNET, kWiznetAddress));
        Button("btnUploadFlash")->click();
        EXPECT_EQ(dialogs.texts(), c.texts);
        ASSERT_FALSE(sim->CommandLog.isEmpty());
        // The refused command must be the last one logged: after a failure nothing more is sent to
        // the dock.
        EXPECT_TRUE(sim->CommandLog.last().startsWith(c.lastCommand)) << sim->CommandLog.last().left(3).toStdString();
        EXPECT_EQ(sim->FirmwareVersion(), 678);
        ExpectReleased();
        EXPECT_TRUE(window->ImageChosen); // a failed write keeps the image for the next try
        // Without this wait the next EnableDock could take the old connection for the new one.
        ASSERT_TRUE(waitUntil([this] { return !sim->PcConnected(); }));
    }
    EXPECT_EQ(fileDialogShown, 1);
}

TEST_F(FlashToolFixture, HandlersAndTheDockLinkSendTheirTraceTexts)
{
    QTemporaryDir runtime;
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The viewer has to be listening before StartDock, because the FormCreate trace is sent while
    // the window is being built.
    SimTraceViewer viewer(runtime.path(), TPipeMessage::FromText("ok").Bytes());
    StartDock(TDockMode::USB, kUsbName, 678);
    ASSERT_TRUE(EnableDock(TDockMode::USB, kUsbName));
    Button("btnGetFlashInfo")->click();
    window->VantrelixDock1DebugSndControlData("LKR");
    // Destroyed here and not in TearDown, because the FormDestroy trace has to arrive before the
    // texts are collected. The later reset in TearDown then finds nothing to do.
    window.reset();
    const QByteArray traces = viewer.texts();
    for (const char *text : {"VANTRELIXFLASHUTILITY--FormCreate", "VANTRELIXFLASHUTILITY--chkEnableDockClick",
                             "VANTRELIXFLASHUTILITY--btnGetFlashInfoClick",
                             "VANTRELIXFLASHUTILITY--VantrelixDock1DebugSndControlData ",
                             "VANTRELIXFLASHUTILITY--VantrelixDock1DebugRcvControlData",
                             "VANTRELIXFLASHUTILITY--USBDevice1DebugOnPipeData", " LKR (Load Extended Kernel Program)",
                             "VANTRELIXFLASHUTILITY--FormDestroy", "VANTRELIXDOCK--GetConfiguration"})
        EXPECT_TRUE(traces.contains(text)) << text;
}

TEST_F(FlashToolFixture, AnUploadTracesTheImageCheckAndTheDigiFlashing)
{
    QTemporaryDir runtime;
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    SimTraceViewer viewer(runtime.path(), TPipeMessage::FromText("ok").Bytes());
    // Dock 690 and image 691 are of the same family, so the upload passes the image check and goes
    // on to the DIGI flashing, giving both traces in one run.
    StartDock(TDockMode::DIGI, kDigiAddress, 690);
    ASSERT_TRUE(EnableDock(TDockMode::DIGI, kDigiAddress));
    fileAnswers << WriteFile(files.filePath("dock691.bin"), ImageBytes(691));
    Button("btnUploadFlash")->click();
    ASSERT_EQ(dialogs.texts(), QStringList{"Flash Upload Completed"});
    window.reset();
    const QByteArray traces = viewer.texts();
    for (const char *text : {"VANTRELIXDOCK--ValidateFlashFile", "VANTRELIXDOCK--   Flashing in Digi Mode"})
        EXPECT_TRUE(traces.contains(text)) << text;
}
