// Kernel load and flash programming of the dock link against the simulated dock's firmware, over
// each transport, with the faults a dock or a file can bring.
#include "DockImageFiles.h"
#include "DockImageCheck.h"
#include "DockSimFirmware.h"
#include "DockTestFixture.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

// One row of the parameter table at the end of the suite; every TEST_P here runs once for each
// transport.
struct Transport {
    TDockMode mode;
    const char *address; // loopback address, or the USB interface folder
    const char *kernel;  // the kernel file this transport loads
};

// The contents follow from the name alone, so a test can work out the expected kernel without
// reading the file, and a kernel loaded from the wrong file shows as different bytes. Only the low
// eight bits of the hash have an effect, because each byte is cut to 0xFF.
QByteArray KernelBytes(const QString &name)
{
    QByteArray k(TDockSimFirmware::KernelSize, '\0');
    const uint seed = qHash(name);
    for (int i = 0; i < k.size(); ++i)
        k[i] = char((i * 31 + seed) & 0xFF);
    return k;
}

// Takes the size first, while the shared builder takes it last; mind the order when adding a case.
QByteArray ImageBytes(int size, quint16 version, quint16 mark, const QByteArray &date)
{
    return DockImageBytes(version, mark, date, size);
}

// Sets up a dock with simulated firmware and temporary folders for kernels and images. Tests load
// a kernel, program an image and then compare what the firmware saw with the sequence expected for
// their transport.
class DockFlash : public ::testing::TestWithParam<Transport>, public DockLinkFixture {
protected:
    void SetUp() override
    {
        // All kernels are present in every run. A transport that picks the wrong file then fails
        // on the contents, not on a missing file.
        for (const char *name : {"KERNEL", "TCPKERNEL", "DIGIKERNEL", "KMTCPKERNEL", "VX6TCPKERNEL"})
            WriteFile(resources.filePath(QString::fromLatin1(name) + ".bin"), KernelBytes(name));
        ASSERT_TRUE(Start(GetParam().mode, GetParam().address));
        firmware = TDockSimFirmware::Attach(*sim);
        dock->OnFlashProgress = [this](QObject *, int total, int remain) { progress.append({total, remain}); };
        // A valid image with the right size and mark. The tests that expect a refusal build their
        // own.
        image = WriteFile(files.filePath("dock.bin"), ImageBytes(DockImage::kSize, 690, 0x7AA8, "Nov 30 2026 16:45:10"));
    }

    void TearDown() override
    {
        // The pointer is still null when the start failed. The errors must be read before Stop,
        // because the firmware belongs to the simulator.
        if (firmware) {
            EXPECT_TRUE(firmware->Errors().isEmpty()) << firmware->Errors().join('\n').toStdString();
        }
        Stop();
    }

    static QByteArray ReadFile(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened gives an empty array, which no valid image equals.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    bool Digi() const { return GetParam().mode == TDockMode::DIGI; }
    QByteArray Kernel() const { return KernelBytes(GetParam().kernel); }
    // DIGI sends the kernel in one go with one byte added, 4096 + 1 = 4097. The other transports
    // send 2304 bytes, start them with PGR and send the remaining 1792 after LKR: 2304 + 1792 =
    // 4096.
    QStringList KernelSequence() const
    {
        if (Digi())
            return {"LDK", "data 4097", "PGR"};
        return {"LDK", "data 2304", "PGR", "LKR", "data 1792"};
    }
    QStringList ImageSequence() const
    {
        // USB alone needs another PGR before the erase.
        if (GetParam().mode == TDockMode::USB)
            return {"PGR", "ERS", "data 131072", "RST"};
        return {"ERS", "data 131072", "RST"};
    }

    // Kernel loaded and the sequence log cleared, ready for programming.
    void LoadKernel()
    {
        // A failure here ends only this helper. The clearing below is then skipped and the calling
        // test goes on.
        ASSERT_TRUE(dock->LoadKernel());
        firmware->ClearSequence();
        sim->ClearLogs();
        progress.clear();
    }

    bool Sent(const QByteArray &command) const
    {
        // Compares the beginning only, as a logged command may carry data behind its name.
        return std::any_of(sim->CommandLog.begin(), sim->CommandLog.end(),
                           [&](const QByteArray &c) { return c.startsWith(command); });
    }

    QTemporaryDir resources;
    // Built from the path of the folder above, so the two members must stay in this order.
    ScopedEnv resourcesEnv{"VANTRELIX_RESOURCES", resources.path().toLocal8Bit()};
    QTemporaryDir files;
    TDockSimFirmware *firmware = nullptr; // owned by the simulator
    QList<QPair<int, int>> progress;
    QString image;
};

TEST_P(DockFlash, KernelAndImageGoOutInTheTransportsSequenceAndTheDockRestartsWithTheNewFirmware)
{
    ASSERT_TRUE(dock->LoadKernel());
    EXPECT_EQ(firmware->Sequence(), KernelSequence());
    // DIGI's added byte is a zero at the end and reaches the firmware with the kernel.
    EXPECT_EQ(firmware->Kernel(), Digi() ? Kernel() + QByteArray(1, '\0') : Kernel());
    EXPECT_EQ(firmware->CurrentStage(), TDockSimFirmware::Stage::KernelRunning);
    if (Digi()) {
        QList<int> blocks;
        for (const QByteArray &piece : sim->UserDataLog)
            blocks << int(piece.size());
        // Sixteen blocks of 255 bytes are 4080, and 17 more make 4097. The round brackets matter:
        // they build sixteen entries of 255, where braces would build a list of the two numbers.
        EXPECT_EQ(blocks, QList<int>(16, 255) + QList<int>{17});
        // DIGI reports the kernel load on a scale of 200 that stops at 40, whereas the other
        // transports count down bytes to 0.
        EXPECT_EQ(progress.first(), qMakePair(200, 190));
        EXPECT_EQ(progress.last(), qMakePair(200, 40));
    } else {
        EXPECT_EQ(progress.last(), qMakePair(4096, 0));
    }

    // The kernel's entries are removed so that the comparison below covers the programming alone.
    firmware->ClearSequence();
    progress.clear();
    // The copy into the execution area answers later than any other command would be allowed.
    sim->ScriptDelay("RST", TimeOut + 5000);
    dock->SetDockFlashFileName(image);
    ASSERT_TRUE(dock->ProgramFlash()) << dialogs.texts().join('|').toStdString() << " acknowledgements "
                                      << dock->FlashAckCount << " queue " << dock->UserDataBufferCount();
    EXPECT_EQ(firmware->Sequence(), ImageSequence());
    EXPECT_EQ(firmware->Image(), ReadFile(image));
    EXPECT_EQ(firmware->Restarts(), 1);
    // A successful restart ends the connection, so the link must be off afterwards. A refused one
    // leaves it on, as a later test checks.
    EXPECT_FALSE(dock->IsEnabled());
    EXPECT_FALSE(dock->Flashing);
    EXPECT_EQ(dock->ReplyKind, 0);
    // The longer wait allowed for RST must not stay in force for later commands.
    EXPECT_EQ(dock->CommandTimeOut(), TimeOut);
    EXPECT_EQ(timeouts, 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    ASSERT_FALSE(progress.isEmpty());
    if (Digi())
        EXPECT_EQ(progress.last(), qMakePair(133, 5));
    else
        EXPECT_EQ(progress.last(), qMakePair(DockImage::kSize, 0));

    // The dock comes back running the image it was given.
    ASSERT_TRUE(waitUntil([this] { return !sim->PcConnected(); }));
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(dock->GetConfiguration());
    // Version and date are those written into the image in SetUp, so the dock answers from what
    // was programmed.
    EXPECT_EQ(dock->Settings.FirmwareVersion, 690);
    QString date;
    ASSERT_TRUE(dock->GetFlashDateTime(date));
    EXPECT_EQ(date, "Nov 30 2026 16:45:10");
}

TEST_P(DockFlash, ErrorsReportedByTheDockFailTheProgrammingWithoutRestart)
{
    // Each case scripts one fault and says how far the image gets. On DIGI the faulty block still
    // arrives but no later one does: a fault at block 60 leaves 60 * 1024 = 61440 bytes.
    struct Case {
        const char *name;
        std::function<void(TDockSimFirmware &)> script;
        // Over USB and WIZNET the acknowledgement piece tells the user.
        QStringList texts;
        // DIGI withholds the block's acknowledgement: the blocks stop there.
        int digiLastBlock;
        // An area that was not erased takes nothing: the rest of the image is not sent.
        bool imageStops;
    };
    const Case cases[] = {
        {"erase error", [](TDockSimFirmware &f) { f.ScriptFlashError('B', 1); },
         {"Error erasing Flash!", "Programming Error"}, 1, true},
        {"write error late in the image", [](TDockSimFirmware &f) { f.ScriptFlashError('F', 60); },
         {"Error writing Flash!", "Programming Error"}, 60, false},
        {"last block not acknowledged", [](TDockSimFirmware &f) { f.ScriptSilenceFromBlock(128); },
         {"Programming Error"}, 128, false},
    };
    dock->SetDockFlashFileName(image);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stage, image and script of the previous case would otherwise carry over, and the kernel
        // has to be loaded anew before programming.
        firmware->Reset();
        LoadKernel();
        dialogs.clear();
        c.script(*firmware);
        EXPECT_FALSE(dock->ProgramFlash());
        EXPECT_FALSE(Sent("RST"));
        EXPECT_TRUE(dock->IsEnabled());
        EXPECT_FALSE(dock->Flashing);
        // The first text comes from the acknowledgement and the second from the failed programming
        // as a whole. DIGI fails without any dialog.
        EXPECT_EQ(dialogs.texts(), Digi() ? QStringList() : c.texts);
        if (Digi()) {
            EXPECT_EQ(firmware->Image().size(), c.digiLastBlock * 1024);
        } else if (!c.imageStops) { // the whole image still goes out; the last packets may be on their way
            EXPECT_TRUE(waitUntil([this] { return firmware->Image().size() == DockImage::kSize; }));
        } else if (GetParam().mode == TDockMode::WIZNET) {
            // The blocks stop soon after the report instead of running on for the whole image.
            const auto blocksSent = std::count_if(progress.begin(), progress.end(), [](const QPair<int, int> &p) {
                return p.first == DockImage::kSize && p.second != 0;
            });
            EXPECT_GE(blocksSent, 1);
            EXPECT_LT(blocksSent, 16);
            EXPECT_LT(firmware->Image().size(), DockImage::kSize);
        } else { // USB: what was still queued for the dock is dropped
            EXPECT_EQ(dock->UserDataBufferCount(), 0);
        }
        EXPECT_EQ(firmware->Restarts(), 0);
    }
}

TEST_P(DockFlash, ImagesOfTheWrongSizeOrMarkAreRefusedBeforeAnyCommand)
{
    // Loading once is enough: a refused image sends nothing, so the logs stay empty from case to
    // case and any entry would be a fault of the current one.
    LoadKernel();
    struct Case {
        const char *name;
        // Null and empty arrays differ here, as only a null one leaves the file unwritten. The
        // wrong mark, 0x7AA9, is one off the accepted 0x7AA8.
        QByteArray bytes; // null: no file at all
        QString text;
    };
    const Case cases[] = {
        {"one byte short", ImageBytes(DockImage::kSize - 1, 690, 0x7AA8, "x"), "Invalid file size!"},
        {"one byte long", ImageBytes(DockImage::kSize + 1, 690, 0x7AA8, "x"), "Invalid file size!"},
        {"not a dock image", ImageBytes(DockImage::kSize, 690, 0x7AA9, "x"), "Wrong Flash Type! (not for Vantrelix)!"},
        {"missing file", QByteArray(), "Invalid file size!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.filePath(c.name);
        if (!c.bytes.isNull())
            WriteFile(path, c.bytes);
        dock->SetDockFlashFileName(path);
        dialogs.clear();
        EXPECT_FALSE(dock->ProgramFlash());
        EXPECT_EQ(dialogs.texts(), QStringList{c.text});
        EXPECT_TRUE(sim->CommandLog.isEmpty()) << sim->CommandLog.join(',').toStdString();
        EXPECT_TRUE(sim->UserDataLog.isEmpty());
        EXPECT_FALSE(dock->Flashing);
        EXPECT_TRUE(dock->IsEnabled());
    }
}

TEST_P(DockFlash, MissingOrEmptyKernelFileSendsNothing)
{
    const QString path = resources.filePath(QString::fromLatin1(GetParam().kernel) + ".bin");
    struct Case {
        const char *name;
        bool remove;
        QString text;
    };
    const Case cases[] = {
        {"missing", true, "Failed to Read Flash Binary!"},
        // The DIGI load has no separate text for an empty kernel.
        {"empty", false, Digi() ? "Failed to Read Flash Binary!" : "Flash Binary Empty No Kernel data loaded!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases remove the kernel from SetUp; the second then puts an empty file in its
        // place.
        QFile::remove(path);
        if (!c.remove)
            WriteFile(path, QByteArray());
        dialogs.clear();
        EXPECT_FALSE(dock->LoadKernel());
        EXPECT_EQ(dialogs.texts(), QStringList{c.text});
        EXPECT_TRUE(sim->CommandLog.isEmpty());
        EXPECT_TRUE(sim->UserDataLog.isEmpty());
    }
    // A kernel of the wrong size is no kernel either.
    WriteFile(path, QByteArray(4095, 'k'));
    dialogs.clear();
    EXPECT_FALSE(dock->LoadKernel());
    EXPECT_EQ(dialogs.texts(), QStringList{"Failed to Read Flash Binary!"});
    EXPECT_TRUE(sim->CommandLog.isEmpty());
}

TEST_P(DockFlash, ExtendedKernelStartsOnlyWhenLkrIsAcknowledgedWithinFiveTries)
{
    if (Digi())
        GTEST_SKIP() << "the DIGI kernel has no extended part";
    // Four refusals let the fifth try succeed, so LKR appears five times and the second part
    // follows. Five refusals use up all tries, and the 1792 bytes must then never be sent.
    sim->ScriptNak("LKR", 4);
    EXPECT_TRUE(dock->LoadKernel());
    EXPECT_EQ(firmware->Sequence(),
              (QStringList{"LDK", "data 2304", "PGR", "LKR", "LKR", "LKR", "LKR", "LKR", "data 1792"}));
    EXPECT_EQ(firmware->CurrentStage(), TDockSimFirmware::Stage::KernelRunning);

    // Puts the firmware back to its starting state, since the first load left a kernel running.
    firmware->Reset();
    sim->ScriptNak("LKR", 5);
    EXPECT_FALSE(dock->LoadKernel());
    EXPECT_EQ(firmware->Sequence(), (QStringList{"LDK", "data 2304", "PGR", "LKR", "LKR", "LKR", "LKR", "LKR"}));
    EXPECT_TRUE(dock->IsEnabled());
}

TEST_P(DockFlash, LdkOrPgrRefusedEndsTheKernelLoad)
{
    struct Case {
        const char *command;
        QString text;
    };
    for (const Case &c : {Case{"LDK", "LDK Command Failed No Kernel data loaded!"}, Case{"PGR", "Failed PGR!"}}) {
        SCOPED_TRACE(c.command);
        // Starts every round with a clean firmware and empty logs, so that the search for LKR sees
        // the current load only.
        firmware->Reset();
        sim->ClearLogs();
        sim->ScriptNak(c.command);
        dialogs.clear();
        EXPECT_FALSE(dock->LoadKernel());
        EXPECT_EQ(dialogs.texts(), QStringList{c.text});
        EXPECT_FALSE(Sent("LKR"));
    }
}

TEST_P(DockFlash, EraseRefusedSendsNoImage)
{
    LoadKernel();
    // The command itself is refused here. In the erase error case above, ERS is accepted and the
    // fault comes back with the acknowledgements.
    sim->ScriptNak("ERS");
    dock->SetDockFlashFileName(image);
    EXPECT_FALSE(dock->ProgramFlash());
    EXPECT_EQ(dialogs.texts(), QStringList{"ERS Command Failed!"});
    EXPECT_TRUE(firmware->Image().isEmpty());
    EXPECT_FALSE(Sent("RST"));
}

TEST_P(DockFlash, RefusedRestartKeepsTheLinkAndRestoresTheCommandTimeOut)
{
    LoadKernel();
    // By then the image has been written in full; only the last step fails. The link must stay
    // usable with its normal time limit.
    sim->ScriptNak("RST");
    dock->SetDockFlashFileName(image);
    EXPECT_FALSE(dock->ProgramFlash());
    EXPECT_TRUE(Sent("RST"));
    EXPECT_TRUE(dock->IsEnabled());
    EXPECT_EQ(dock->CommandTimeOut(), TimeOut);
    EXPECT_EQ(firmware->Restarts(), 0);
    EXPECT_FALSE(dock->Flashing);
}

// A busy program reads many acknowledgements at once: one long piece, still a good image.
TEST_P(DockFlash, AcknowledgementsReadLateAllAtOnceStillCount)
{
    if (GetParam().mode != TDockMode::USB)
        GTEST_SKIP() << "the network docks acknowledge a block at a time";
    // One acknowledgement stands for 128 bytes, so the image brings 131072 / 128 = 1024 of them,
    // here in packets of up to 512.
    firmware->UsbAcksPerPacket = 512;
    LoadKernel();
    dock->SetDockFlashFileName(image);
    EXPECT_TRUE(dock->ProgramFlash()) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(Sent("RST"));
    EXPECT_EQ(dock->FlashAckCount, DockImage::kSize / 128);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_P(DockFlash, LinkLostWhileWritingFailsWithoutRestart)
{
    LoadKernel();
    dock->SetDockFlashFileName(image);
    // Takes the place of the fixture's recorder and cuts the connection at the first report. The
    // check keeps later reports from dropping a connection that is already gone.
    dock->OnFlashProgress = [this](QObject *, int, int) {
        if (sim->PcConnected())
            sim->DropConnection();
    };
    EXPECT_FALSE(dock->ProgramFlash());
    EXPECT_FALSE(Sent("RST"));
    EXPECT_FALSE(dock->IsEnabled());
    EXPECT_EQ(firmware->Restarts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, DockFlash,
                         ::testing::Values(Transport{TDockMode::WIZNET, "127.10.1.1", "TCPKERNEL"},
                                           Transport{TDockMode::DIGI, "127.10.1.2", "DIGIKERNEL"},
                                           Transport{TDockMode::USB, "FlashDock1", "KERNEL"}),
                         [](const auto &info) {
                             // The mode name becomes the end of the test name. GoogleTest accepts
                             // only letters, digits and underscores there, and each name must be
                             // unique.
                             QString mode;
                             TVantrelixDock::DisplayDockCommMode(info.param.mode, mode);
                             return mode.toStdString();
                         });

// A link without the transport table: the transport choice and the acknowledgement reports.
class DockFlashLink : public ::testing::Test, public DockLinkFixture {
protected:
    QTemporaryDir resources;
    ScopedEnv resourcesEnv{"VANTRELIX_RESOURCES", resources.path().toLocal8Bit()};
};

TEST_F(DockFlashLink, AUsbDeviceLoadsTheUsbKernelWhateverTheModeSays)
{
    for (const char *name : {"KERNEL", "TCPKERNEL", "DIGIKERNEL"}) {
        // Declared inside the loop, so each file is closed and its contents written out before the
        // link starts.
        QFile f(resources.filePath(QString::fromLatin1(name) + ".bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(KernelBytes(name));
    }
    ASSERT_TRUE(Start(TDockMode::USB, "FlashDock2"));
    TDockSimFirmware *firmware = TDockSimFirmware::Attach(*sim);
    for (TDockMode mode : {TDockMode::WIZNET, TDockMode::DIGI, TDockMode::UNKNOWN, TDockMode::USB}) {
        QString name;
        TVantrelixDock::DisplayDockCommMode(mode, name);
        SCOPED_TRACE(name.toStdString());
        firmware->Reset();
        // Changes the mode on a link already open over USB. The open device must decide, so the
        // kernel and the sequence stay the same for all four modes.
        dock->SetDock_Comm_Mode(mode);
        ASSERT_TRUE(dock->LoadKernel());
        EXPECT_EQ(firmware->Kernel(), KernelBytes("KERNEL"));
        EXPECT_EQ(firmware->Sequence(), (QStringList{"LDK", "data 2304", "PGR", "LKR", "data 1792"}));
    }
    EXPECT_TRUE(firmware->Errors().isEmpty()) << firmware->Errors().join('\n').toStdString();
    Stop();
}

TEST_F(DockFlashLink, WithoutAUsbDeviceOnlyTheNetworkModesAreTried)
{
    for (TDockMode mode : {TDockMode::USB, TDockMode::UNKNOWN}) {
        // A separate link that is never started and so has no device; it hides the fixture's
        // member of the same name. Both calls must fail quietly, without a dialog.
        TVantrelixDock dock;
        dock.SetDock_Comm_Mode(mode);
        dock.SetDockFlashFileName(resources.filePath("none.bin"));
        EXPECT_FALSE(dock.LoadKernel());
        EXPECT_FALSE(dock.ProgramFlash());
        EXPECT_FALSE(dock.Flashing);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(DockFlashLink, AFailingFlashIsReportedOnceAndLaterPiecesOnlyCount)
{
    ASSERT_TRUE(Start(TDockMode::WIZNET, "127.10.1.3"));
    // Set by hand, as no programming runs here; it makes the link take the incoming user data as
    // acknowledgements.
    dock->Flashing = true;
    for (int piece = 0; piece < 3; ++piece) {
        sim->SendUserData("F\x06\x06");
        // Every byte of a piece counts, the F included, so the total goes 3, 6, 9. Waiting for it
        // makes sure that each piece is handled before the next is sent.
        ASSERT_TRUE(waitUntil([&] { return dock->FlashAckCount == 3 * (piece + 1); }));
    }
    // Three pieces report the fault but only the first opens a dialog; the error flag stays set.
    EXPECT_EQ(dialogs.texts(), QStringList{"Error writing Flash!"});
    EXPECT_TRUE(dock->FlashError);
    Stop();
}

TEST(DockFlashFile, VersionAndDateOfTheImageNamedOnTheLink)
{
    QTemporaryDir dir;
    TVantrelixDock dock;
    // Two bytes sizes mark the border: 2002 are enough to read the version, 2001 are not and give
    // 0. A file without a readable date gives an empty text.
    const struct {
        const char *name;
        QByteArray bytes; // null: no file
        int version;
        QString date;
    } cases[] = {
        {"image", ImageBytes(DockImage::kSize, 678, 0x7AA8, "Jan 02 2026 08:00:00"), 678, "Jan 02 2026 08:00:00"},
        {"header only", ImageBytes(2002, 605, 0x7AA8, ""), 605, ""},
        {"too short for the version", QByteArray(2001, 'x'), 0, ""},
        {"missing", QByteArray(), 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        if (!c.bytes.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        dock.SetDockFlashFileName(path);
        EXPECT_EQ(dock.FlashFileVersion(), c.version);
        // A starting value that must vanish in every case, which shows that the call clears the
        // text even when there is no file.
        QString date = "previous";
        dock.FlashFileDateTime(date);
        EXPECT_EQ(date, c.date);
    }
}

} // namespace
