// Kernel load, flash programming and the dock image file readers of the dock link.
#include "VantrelixDock.h"
#include "Fibers.h"

#include "Clock.h"
#include "DeviceResources.h"
#include "Dialogs.h"
#include "DockImageCheck.h"
#include "SystemDebug.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int kKernelSize = 4096;
// Over USB and WIZNET the kernel goes out in two parts: the loader part before "PGR", the
// extended kernel after "LKR".
constexpr int kKernelFirstPart = 2304;
constexpr int kLkrTries = 5;
// 16 blocks of 255 bytes cover 4080 of the 4096 kernel bytes; the remaining 16 go into the short
// closing block.
constexpr int kDigiKernelBlock = 255;
constexpr int kDigiKernelBlocks = 16;
constexpr int kImageBlock = 1024;
// The image size must be a multiple of the block size, or ProgramFlashDigi would leave the tail of
// the image unsent.
constexpr int kImageBlocks = DockImage::kSize / kImageBlock;
// Must stay above DockImage::kSize: a lower or equal limit could cut an oversized file to the
// right length and let it pass the first size test.
constexpr int kMaxImageRead = 262144;
// One acknowledgement byte per 128 bytes written.
constexpr int kAcknowledgementsPerImage = DockImage::kSize / 128;
// With steps of 100 ms this makes 20 s, both for a queue without progress and for the
// acknowledgements of a whole image.
constexpr int kMaxPolls = 200;
// Milliseconds added to the normal command time-out while "RST" runs, not a time-out of its own.
constexpr int kRstExtraTimeOut = 20000;
constexpr int kDigiRstExtraTimeOut = 22000;
// Waits for one DIGI block acknowledgement, looking after each step (1,070 ms in all).
constexpr int kDigiAckSteps[] = {300, 80, 80, 80, 230, 300};

void Beep()
{
    // A program without widgets has no bell to ring.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}
} // namespace

TVantrelixDock::TFlashTransport TVantrelixDock::FlashTransport()
{
    // A USB device decides the transport, whatever the mode field says.
    if (USBDevice())
        return TFlashTransport::USB;
    switch (Dock_Comm_Mode()) {
    case TDockMode::WIZNET: return TFlashTransport::WIZNET;
    case TDockMode::DIGI: return TFlashTransport::DIGI;
    // With no usable transport LoadKernel and ProgramFlash return false without sending a command.
    default: return TFlashTransport::None;
    }
}

bool TVantrelixDock::LoadKernel()
{
    Trace(QStringLiteral("LoadKernel"));
    bool ok = false;
    switch (FlashTransport()) {
    case TFlashTransport::USB: ok = LoadKernelUSB(); break;
    case TFlashTransport::WIZNET: ok = LoadKernelWiznet(); break;
    case TFlashTransport::DIGI: ok = LoadKernelDigi(); break;
    case TFlashTransport::None: break;
    }
    Trace(ok ? QStringLiteral("  LoadKernel Success") : QStringLiteral("  LoadKernel Failure"));
    // Sounds after failure as well as success, so it tells only that the attempt is over.
    Beep();
    return ok;
}

// USB and WIZNET share one sequence and differ only in the kernel resource they load.
bool TVantrelixDock::LoadKernelUSB()
{
    return LoadKernelInTwoParts(QStringLiteral("KERNEL"));
}

bool TVantrelixDock::LoadKernelWiznet()
{
    return LoadKernelInTwoParts(QStringLiteral("TCPKERNEL"));
}

bool TVantrelixDock::ReadKernel(const QString &name, QByteArray &kernel, bool reportEmpty)
{
    QString error;
    if (DeviceResources::read(name, kKernelSize, kernel, error))
        return true;
    SystemDebug::write(QStringLiteral("TVantrelixDock: ") + error);
    const QFileInfo file(QDir(DeviceResources::folder()).filePath(name + QStringLiteral(".bin")));
    // reportEmpty only chooses the message, so that a file of 0 bytes is told apart from other
    // read failures; the result is false either way.
    if (reportEmpty && file.exists() && file.size() == 0)
        Dialogs::error(QStringLiteral("Flash Binary Empty No Kernel data loaded!"));
    else
        Dialogs::error(QStringLiteral("Failed to Read Flash Binary!"));
    return false;
}

// Returns true only when the queue is seen empty while the link is up. Callers therefore check
// IsEnabled() as well if they want to tell a lost link from a stalled queue.
bool TVantrelixDock::WaitForUserDataQueue(int total, int stepMs)
{
    // A queue that stops draining while the link stays up must not hold the sequence forever: 20 s
    // without progress ends the wait.
    const int maxUnchanged = kMaxPolls * 100 / stepMs;
    int last = UserDataBufferCount();
    int unchanged = 0;
    while (IsEnabled()) {
        const int queue = UserDataBufferCount();
        if (queue == 0)
            return true;
        if (queue != last) {
            last = queue;
            unchanged = 0;
        } else if (++unchanged >= maxUnchanged) {
            Trace(QStringLiteral("  Queue not draining = %1").arg(queue));
            return false;
        }
        if (OnFlashProgress)
            OnFlashProgress(this, total, queue);
        // Returns as soon as the queue moves or the link drops, so a round counted as unchanged
        // has normally lasted the full step.
        Clock::pumpUntil([this, queue] { return UserDataBufferCount() != queue || !IsEnabled(); }, stepMs);
    }
    return false;
}

// Order matters: "LDK", the first 2304 bytes, an empty queue, "PGR", an accepted "LKR", then the
// other 1792 bytes. A failure at any step ends the sequence, so the extended part never goes out
// without the loader part and both commands before it.
bool TVantrelixDock::LoadKernelInTwoParts(const QString &resource)
{
    Trace(QStringLiteral("LoadKernelInTwoParts ") + resource);
    // The kernel is read before "LDK": a dock told to wait for a kernel that never comes is stuck.
    QByteArray kernel;
    if (!ReadKernel(resource, kernel, true))
        return false;
    if (!ExecuteCommand("LDK", 0)) {
        Dialogs::error(QStringLiteral("LDK Command Failed No Kernel data loaded!"));
        return false;
    }
    Trace(QStringLiteral("  LDK Okay"));
    if (!SendUserData(kernel.left(kKernelFirstPart))) {
        Trace(QStringLiteral("  Failed during send kernel part1"));
        return false;
    }
    const bool drained = WaitForUserDataQueue(kKernelSize, 10);
    // Tested before the queue result because a dropped link also makes the wait return false; this
    // way the trace names the real cause.
    if (!IsEnabled()) {
        Trace(QStringLiteral("  Exit if not enabled"));
        return false;
    }
    if (!drained) {
        Trace(QStringLiteral("  Failed during send kernel part1"));
        return false;
    }
    Clock::pump(1010);
    if (!ExecuteCommand("PGR", 0)) {
        Trace(QStringLiteral("  Failure From PGR"));
        Dialogs::error(QStringLiteral("Failed PGR!"));
        return false;
    }
    Trace(QStringLiteral("  PGR Okay"));
    Clock::pump(1100);
    bool started = false;
    // Up to five attempts, 100 ms apart, with no extra pause before the first. A lost link ends
    // them early and leaves started false.
    for (int attempt = 0; attempt < kLkrTries && !started && IsEnabled(); ++attempt) {
        if (attempt > 0)
            Clock::pump(100);
        started = ExecuteCommand("LKR", 0);
    }
    if (!started) {
        Trace(QStringLiteral("  Failed LKR! load extended kernel"));
        return false;
    }
    if (!SendUserData(kernel.mid(kKernelFirstPart))) {
        Trace(QStringLiteral("  Failed during send extended kernel"));
        return false;
    }
    // Progress is still measured against all 4096 bytes, so this part begins with at most 1792
    // left and the display does not jump back to the start.
    const bool sent = WaitForUserDataQueue(kKernelSize, 100);
    Clock::pump(2100);
    if (OnFlashProgress)
        OnFlashProgress(this, kKernelSize, UserDataBufferCount());
    // A link lost on the way is no kernel started.
    if (!sent || !IsEnabled()) {
        Trace(QStringLiteral("  Failed during send extended kernel"));
        return false;
    }
    return true;
}

bool TVantrelixDock::LoadKernelDigi()
{
    Trace(QStringLiteral("LoadKernelDigi"));
    QByteArray kernel;
    if (!ReadKernel(QStringLiteral("DIGIKERNEL"), kernel, false))
        return false;
    if (!ExecuteCommand("LDK", 0)) {
        Dialogs::error(QStringLiteral("LDK Command Failed No Kernel data loaded!"));
        return false;
    }
    Trace(QStringLiteral("  LDK Okay"));
    // The DIGI dock takes the kernel in 255-byte blocks followed by a 17-byte one ending in a 0.
    bool blocksSent = true;
    for (int j = 1; j <= kDigiKernelBlocks + 1 && IsEnabled(); ++j) {
        const int first = kDigiKernelBlock * (j - 1);
        // For the 17th block first is 4080, and mid() returns just the 16 bytes that are left; the
        // added 0 makes 17.
        QByteArray block = kernel.mid(first, kDigiKernelBlock);
        if (j <= kDigiKernelBlocks) {
            // A made-up scale that falls by 10 per block: 190 left after the first step, 40 at the
            // sixteenth.
            if (OnFlashProgress)
                OnFlashProgress(this, 200, 200 - 10 * j);
        } else {
            block += '\0';
        }
        Trace(QStringLiteral("  Block # %1 = %2 to %3").arg(j).arg(first).arg(first + kDigiKernelBlock - 1));
        if (!SendUserData(block))
            blocksSent = false;
        Fibers::pumpOnce();
        Clock::pump(80);
    }
    if (!IsEnabled()) {
        Trace(QStringLiteral("  Exit if not enabled"));
        return false;
    }
    Clock::pump(200);
    if (!ExecuteCommand("PGR", 0)) {
        Trace(QStringLiteral("  Failure From PGR"));
        Dialogs::error(QStringLiteral("Failed PGR!"));
        return false;
    }
    // A refused block does not stop the loop; it is remembered and judged here, so a "PGR" that
    // succeeds cannot turn an incomplete kernel into success.
    if (!blocksSent) {
        Trace(QStringLiteral("  Failure"));
        Dialogs::error(QStringLiteral("Kernel Loading Error"));
        return false;
    }
    Trace(QStringLiteral("  Success From PGR"));
    return true;
}

// The entry point for all transports. It clears the error flags that ImageProgrammed later reads,
// and resets Flashing and ReplyKind whatever the outcome, which is why the USB and WIZNET methods
// can return early without doing so. Calling those directly would leave Flashing set.
bool TVantrelixDock::ProgramFlash()
{
    Trace(QStringLiteral("ProgramFlash"));
    Flashing = true;
    FlashError = false;
    FlashEraseError = false;
    bool ok = false;
    switch (FlashTransport()) {
    case TFlashTransport::USB: ok = ProgramFlashUSB(); break;
    case TFlashTransport::WIZNET: ok = ProgramFlashWiznet(); break;
    case TFlashTransport::DIGI: ok = ProgramFlashDigi(); break;
    case TFlashTransport::None: break;
    }
    ReplyKind = 0;
    Flashing = false;
    return ok;
}

bool TVantrelixDock::ReadDockImage(QByteArray &image)
{
    QFile file(DockFlashFileName());
    image.clear();
    // A file that cannot be opened leaves image empty and is thus reported as an invalid size,
    // without a message of its own.
    if (file.open(QIODevice::ReadOnly))
        image = file.read(kMaxImageRead);
    if (image.size() != DockImage::kSize) {
        Dialogs::error(QStringLiteral("Invalid file size!"));
        return false;
    }
    // Checked on every transport before anything goes to the dock.
    Trace(QStringLiteral("ValidateFlashFile"));
    // The validator reads by file name, not from image. 0 is a pass, 1 a wrong size, and any other
    // result counts as a wrong type.
    switch (ValidateSolvFlashFile(DockFlashFileName())) {
    case 0: return true;
    case 1: Dialogs::error(QStringLiteral("Wrong Flash Size!")); return false;
    default: Dialogs::error(QStringLiteral("Wrong Flash Type! (not for Vantrelix)!")); return false;
    }
}

// Runs the same tests and shows the same messages as programming does, but drops the image and
// sends nothing to the dock.
bool TVantrelixDock::CheckDockImage()
{
    QByteArray image;
    return ReadDockImage(image);
}

// Gives no result: it stops on enough acknowledgements, a flash error, a lost link or after 20 s,
// and ImageProgrammed must sort out which. Unlike the queue wait, arriving acknowledgements do not
// extend the time.
void TVantrelixDock::WaitForFlashAcknowledgements()
{
    const auto done = [this] { return FlashAckCount >= kAcknowledgementsPerImage || FlashError || !IsEnabled(); };
    for (int polls = 0; polls < kMaxPolls && !done(); ++polls)
        Clock::pumpUntil(done, 100);
}

bool TVantrelixDock::ResetIntoNewFirmware(int extraTimeOutMs)
{
    // Copying the image to the execution area takes longer than any other command, this one only.
    const int saved = CommandTimeOut();
    SetCommandTimeOut(saved + extraTimeOutMs);
    const bool ok = ExecuteCommand("RST", 0);
    SetCommandTimeOut(saved);
    // Success closes the link, so later commands need the dock enabled again; after a failed "RST"
    // it stays as it was.
    if (ok)
        EnableDock(false);
    return ok;
}

// The pause the dock needs before "ERS", then the erase of the new program area.
bool TVantrelixDock::EraseProgramArea()
{
    Clock::pump(1000);
    if (!ExecuteCommand("ERS", 0)) {
        Dialogs::error(QStringLiteral("ERS Command Failed!"));
        return false;
    }
    Trace(QStringLiteral("  ERS Okay"));
    return true;
}

// "RST" makes the new image the dock's program: only a whole, acknowledged, error-free image.
bool TVantrelixDock::ImageProgrammed(bool allSent)
{
    // Comes first because a lost link also leaves acknowledgements short; here it ends with a
    // trace and no "Programming Error" message.
    if (!IsEnabled()) {
        Trace(QStringLiteral("  Exit if not enabled"));
        return false;
    }
    // The count must be complete: 1024 bytes are worth 8 acknowledgements, and even one missing
    // from the whole image blocks "RST".
    if (!allSent || FlashError || FlashAckCount < kAcknowledgementsPerImage) {
        Trace(QStringLiteral("  Failure acknowledgements = %1").arg(FlashAckCount));
        Dialogs::error(QStringLiteral("Programming Error"));
        return false;
    }
    return true;
}

bool TVantrelixDock::ProgramFlashUSB()
{
    Trace(QStringLiteral("ProgramFlashUSB"));
    QByteArray image;
    if (!ReadDockImage(image))
        return false;
    Flashing = true;
    if (!ExecuteCommand("PGR", 0)) {
        Dialogs::error(QStringLiteral("PGR Command Failed!"));
        return false;
    }
    Trace(QStringLiteral("  PGR Okay"));
    if (!EraseProgramArea())
        return false;
    // Zeroed after the erase and before the first byte goes out, or acknowledgements from an
    // earlier run would count towards this image.
    FlashAckCount = 0;
    const bool sent = SendUserData(image);
    // The result is not needed: the queue is read again below, and anything left in it makes
    // ImageProgrammed fail.
    WaitForUserDataQueue(DockImage::kSize, 100);
    WaitForFlashAcknowledgements();
    const int queue = UserDataBufferCount();
    if (OnFlashProgress)
        OnFlashProgress(this, DockImage::kSize, queue);
    if (!ImageProgrammed(sent && queue == 0))
        return false;
    return ResetIntoNewFirmware(kRstExtraTimeOut);
}

bool TVantrelixDock::ProgramFlashWiznet()
{
    Trace(QStringLiteral("ProgramFlashWiznet"));
    QByteArray image;
    if (!ReadDockImage(image))
        return false;
    Flashing = true;
    if (!EraseProgramArea())
        return false;
    FlashAckCount = 0;
    // No queue wait and no "PGR" on this transport; the acknowledgements alone show that the image
    // has arrived, and progress is reported once, at the end.
    const bool sent = SendUserData(image);
    WaitForFlashAcknowledgements();
    if (OnFlashProgress)
        OnFlashProgress(this, DockImage::kSize, 0);
    if (!ImageProgrammed(sent))
        return false;
    Clock::pump(100);
    return ResetIntoNewFirmware(kRstExtraTimeOut);
}

bool TVantrelixDock::ProgramFlashDigi()
{
    Trace(QStringLiteral("ProgramFlashDigi"));
    QByteArray image;
    if (!ReadDockImage(image))
        return false;
    Flashing = true;
    if (!EraseProgramArea())
        return false;
    bool allAcknowledged = true;
    // One block at a time: the next goes out only after the last was acknowledged. The first
    // silent block ends the loop, and "RST" is then not sent.
    for (int d = 1; d <= kImageBlocks; ++d) {
        // The scale has 5 units more than there are blocks, so the last block still shows 5 left
        // for the reset that follows.
        if (OnFlashProgress)
            OnFlashProgress(this, kImageBlocks + 5, kImageBlocks + 5 - d);
        Trace(QStringLiteral("  Loopa = %1").arg(d));
        Trace(QStringLiteral("Block # %1 of %2").arg(d).arg(kImageBlocks + 1));
        ReplyKind = 9;
        // Cleared before sending, since clearing it afterwards could wipe out an acknowledgement
        // that came at once.
        BlockAcknowledged = false;
        // The result is not looked at; a block that did not go out shows up as a missing
        // acknowledgement after 1,070 ms.
        SendUserData(image.mid(kImageBlock * (d - 1), kImageBlock));
        for (int step : kDigiAckSteps) {
            if (BlockAcknowledged)
                break;
            Clock::pumpUntil([this] { return BlockAcknowledged; }, step);
        }
        if (!BlockAcknowledged) {
            Trace(QStringLiteral("  Failed In Sending Down Flash for Block # %1").arg(d));
            allAcknowledged = false;
            break;
        }
    }
    bool ok = false;
    if (allAcknowledged) {
        Trace(QStringLiteral("So Far So Good"));
        // The block exchange is over, so its reply kind is withdrawn before "RST" is sent.
        ReplyKind = 0;
        Clock::pump(1000);
        Trace(QStringLiteral("Before RST"));
        ok = ResetIntoNewFirmware(kDigiRstExtraTimeOut);
        Trace(ok ? QStringLiteral("RST Passed") : QStringLiteral("RST Failed"));
    }
    ReplyKind = 0;
    Flashing = false;
    return ok;
}

// Reads the image file on disk and needs no link, so it tells what would be programmed, not what
// the dock runs.
int TVantrelixDock::FlashFileVersion()
{
    return ReadDockImageVersion(DockFlashFileName());
}

// The date comes from the image file; GetFlashDateTime asks the dock itself.
void TVantrelixDock::FlashFileDateTime(QString &Text)
{
    Text = ReadDockImageDateText(DockFlashFileName());
}
