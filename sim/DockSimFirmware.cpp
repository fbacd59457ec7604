/*
 * Runs a stage machine that takes a dock from its application through kernel load, erase and image
 * transfer back to the application. The constructor hooks it into the simulator: commands arrive
 * through the handlers of AddCommands, user data through OnData, and both act on m_stage. Image
 * bytes go on to TakeImageBytes, which works out the acknowledgements due and sends them at once
 * or, over USB, through a timed queue. A withheld or failed acknowledgement sets m_errorReported,
 * which later makes RST fail.
 */
#include "DockSimFirmware.h"

#include "DockSimulator.h"

#include <algorithm>

namespace {
// High byte first. The casts to quint8 keep bytes above 127 from turning negative: 03 85 gives
// 901.
quint16 WordAt(const QByteArray &b, int offset)
{
    return quint16((quint8(b[offset]) << 8) | quint8(b[offset + 1]));
}
} // namespace

TDockSimFirmware *TDockSimFirmware::Attach(TDockSimulator &sim)
{
    // The simulator owns the new object. The hooks set in the constructor hold a bare pointer to
    // it, so it has to live as long as they can be called.
    return new TDockSimFirmware(sim);
}

TDockSimFirmware::TDockSimFirmware(TDockSimulator &sim) : QObject(&sim), m_sim(sim)
{
    AddCommands();
    m_usbAckTimer.setSingleShot(true);
    connect(&m_usbAckTimer, &QTimer::timeout, this, [this] { FlushUsbAcknowledgements(); });
    // The earlier hook is copied before it is replaced, so that both run, this one first.
    auto previousCommand = m_sim.OnCommand;
    m_sim.OnCommand = [this, previousCommand](const QByteArray &command) {
        OnCommand(command);
        if (previousCommand)
            previousCommand(command);
    };
    m_sim.DigiBlockLength = [this] {
        // The kernel comes in pieces of at most 255 bytes: 4097 bytes make 16 full pieces (4080)
        // and a last one of 17.
        if (m_stage == Stage::KernelLoading)
            return std::min(255, int(DigiKernelSize - m_kernel.size()));
        if (m_stage == Stage::Receiving)
            return ImageBlock;
        return 0;
    };
    m_sim.RefusesCommand = [this](const QByteArray &name) {
        // These names pass in any flash stage, and their handlers judge the order themselves. The
        // other names are refused until the stage is Application again.
        static const QList<QByteArray> kFlashCommands{"LDK", "PGR", "LKR", "ERS", "RST"};
        return InFlashStage() && !kFlashCommands.contains(name);
    };
    auto previousData = m_sim.OnUserDataFromPC;
    m_sim.OnUserDataFromPC = [this, previousData](const QByteArray &bytes) {
        // OnData returns true for whatever arrives during a flash, even unexpected bytes, so the
        // earlier receiver sees only data that comes in the Application stage.
        if (!OnData(bytes) && previousData)
            previousData(bytes);
    };
}

QStringList TDockSimFirmware::Sequence() const
{
    // The run still open is added to a copy, so asking for the log in the middle of a transfer
    // does not split the run.
    QStringList out = m_sequence;
    if (m_dataRun > 0)
        out << QStringLiteral("data %1").arg(m_dataRun);
    return out;
}

void TDockSimFirmware::QueueUsbAcknowledgement(const QByteArray &piece)
{
    m_usbAcks += piece;
    // A running timer is left alone; starting it again with each piece would put off the sending
    // while image bytes keep coming.
    if (!m_usbAckTimer.isActive())
        m_usbAckTimer.start(1);
}

void TDockSimFirmware::FlushUsbAcknowledgements()
{
    // With 20 bytes waiting and a limit of 8, three rounds send 8, 8 and 4. The timer is started
    // again only while bytes remain.
    m_sim.SendUserData(m_usbAcks.left(UsbAcksPerPacket));
    m_usbAcks.remove(0, std::min<qsizetype>(UsbAcksPerPacket, m_usbAcks.size()));
    if (!m_usbAcks.isEmpty())
        m_usbAckTimer.start(1);
}

void TDockSimFirmware::Reset()
{
    // Acknowledgements still waiting must go too, or they would reach the PC after the restart.
    // The restart count and the recorded errors are kept.
    m_usbAcks.clear();
    m_usbAckTimer.stop();
    m_stage = Stage::Application;
    m_kernel.clear();
    m_image.clear();
    m_ackedUnits = 0;
    m_errorLetter = 0;
    m_errorBlock = 0;
    m_silentFrom = 0;
    m_errorReported = false;
    ClearSequence();
}

void TDockSimFirmware::ClearSequence()
{
    m_sequence.clear();
    m_dataRun = 0;
}

void TDockSimFirmware::Error(const QString &text)
{
    m_errors << text;
}

void TDockSimFirmware::OnCommand(const QByteArray &command)
{
    // A command closes the run of data before it: 2304 kernel bytes in several pieces, then PGR,
    // are logged as "data 2304" and "PGR".
    if (m_dataRun > 0)
        m_sequence << QStringLiteral("data %1").arg(m_dataRun);
    m_dataRun = 0;
    m_sequence << QString::fromLatin1(command);
}

void TDockSimFirmware::AddCommands()
{
    using R = TDockSimulator::Reply;
    const auto none = [](const TDockSimulator &) { return 0; };

    m_sim.AddCommand({"LDK", none, [this](TDockSimulator &, const QByteArray &) {
                          if (m_stage != Stage::Application) {
                              Error(QStringLiteral("LDK while a flash step is under way"));
                              return R::Nak();
                          }
                          m_kernel.clear();
                          m_stage = Stage::KernelLoading;
                          return R::Ack();
                      }});
    m_sim.AddCommand({"PGR", none, [this](TDockSimulator &sim, const QByteArray &) {
                          const bool digi = sim.Mode() == TDockMode::DIGI;
                          if (m_stage == Stage::KernelRunning && sim.Mode() == TDockMode::USB)
                              return R::Ack(); // the USB programming starts with it once more
                          if (m_stage != Stage::KernelLoading) {
                              Error(QStringLiteral("PGR without a kernel"));
                              return R::Nak();
                          }
                          const int expected = digi ? DigiKernelSize : KernelFirstPart;
                          // Over DIGI the kernel is loaded whole, 4097 bytes ending in a zero, and
                          // can run at once. The other docks take 2304 bytes here and the rest
                          // after LKR.
                          if (m_kernel.size() != expected || (digi && m_kernel.back() != '\0')) {
                              Error(QStringLiteral("PGR after %1 kernel bytes instead of %2")
                                        .arg(m_kernel.size()).arg(expected));
                              // A kernel of the wrong size is given up: the PC has to begin again
                              // with LDK.
                              m_stage = Stage::Application;
                              return R::Nak();
                          }
                          m_stage = digi ? Stage::KernelRunning : Stage::KernelStarted;
                          return R::Ack();
                      }});
    m_sim.AddCommand({"LKR", none, [this](TDockSimulator &, const QByteArray &) {
                          if (m_stage != Stage::KernelStarted) {
                              Error(QStringLiteral("LKR before the kernel was started"));
                              return R::Nak();
                          }
                          m_stage = Stage::ExtendedKernel;
                          return R::Ack();
                      }});
    m_sim.AddCommand({"ERS", none, [this](TDockSimulator &, const QByteArray &) {
                          if (m_stage != Stage::KernelRunning) {
                              Error(QStringLiteral("ERS without a running kernel"));
                              return R::Nak();
                          }
                          m_image.clear();
                          m_ackedUnits = 0;
                          m_errorReported = false;
                          m_stage = Stage::Receiving;
                          return R::Ack();
                      }});
    m_sim.AddCommand({"RST", none, [this](TDockSimulator &sim, const QByteArray &) {
                          // After a refusal the stage stays Written, where the other flash
                          // commands are refused as well, so only Reset leads out.
                          if (m_stage != Stage::Written || m_errorReported) {
                              Error(QStringLiteral("RST with %1 image bytes written%2")
                                        .arg(m_image.size())
                                        .arg(m_errorReported ? QStringLiteral(" after a flash error or a withheld acknowledgement") : QString()));
                              return R::Nak();
                          }
                          // The dock restarts into the image it was given.
                          sim.SetFirmwareVersion(WordAt(m_image, 2000));
                          QByteArray date = m_image.mid(2012, 37);
                          const qsizetype nul = date.indexOf('\0');
                          if (nul >= 0)
                              date.truncate(nul);
                          sim.FlashDate = date;
                          m_stage = Stage::Application;
                          ++m_restarts;
                          return R::Ack();
                      }});
}

bool TDockSimFirmware::OnData(const QByteArray &bytes)
{
    if (!InFlashStage())
        return false;
    m_dataRun += bytes.size();
    switch (m_stage) {
    case Stage::KernelLoading: {
        const int limit = m_sim.Mode() == TDockMode::DIGI ? DigiKernelSize : KernelFirstPart;
        if (m_kernel.size() + bytes.size() > limit)
            Error(QStringLiteral("more than %1 kernel bytes before PGR").arg(limit));
        // Bytes beyond the limit are kept as well, so that the size check in PGR fails too.
        m_kernel += bytes;
        break;
    }
    case Stage::ExtendedKernel:
        m_kernel += bytes;
        // The size counts both parts: 2304 bytes from before PGR and 1792 after LKR make 4096.
        // Only the exact total starts the kernel; a longer one stays in this stage.
        if (m_kernel.size() > KernelSize)
            Error(QStringLiteral("kernel of %1 bytes").arg(m_kernel.size()));
        else if (m_kernel.size() == KernelSize)
            m_stage = Stage::KernelRunning;
        break;
    case Stage::Receiving:
        TakeImageBytes(bytes);
        break;
    default:
        Error(QStringLiteral("%1 bytes of user data while no data is expected").arg(bytes.size()));
        break;
    }
    return true;
}

void TDockSimFirmware::TakeImageBytes(const QByteArray &bytes)
{
    if (m_image.size() + bytes.size() > ImageSize)
        Error(QStringLiteral("image longer than %1 bytes").arg(ImageSize));
    // Only what still fits is taken, so the image never grows past ImageSize and the count of
    // units stays within it.
    m_image += bytes.left(ImageSize - m_image.size());
    const int units = int(m_image.size() / AckUnit);
    constexpr int unitsPerBlock = ImageBlock / AckUnit;
    const bool usb = m_sim.Mode() == TDockMode::USB;
    // USB acknowledges each 128 bytes as they are written; the network docks a block at a time.
    const int ready = usb ? units : units - units % unitsPerBlock;
    while (m_ackedUnits < ready) {
        const int block = m_ackedUnits / unitsPerBlock + 1;
        const int count = usb ? 1 : unitsPerBlock;
        const bool silent = m_silentFrom > 0 && block >= m_silentFrom;
        // The error letter replaces only the first acknowledgement of its block. Over USB the
        // other seven units of the block are acknowledged as usual.
        const bool error = m_errorLetter && block == m_errorBlock && m_ackedUnits % unitsPerBlock == 0;
        // Counted before the silent and DIGI cases leave the round, or the loop would never end.
        m_ackedUnits += count;
        if (error || silent)
            m_errorReported = true;
        if (silent)
            continue;
        if (m_sim.Mode() == TDockMode::DIGI) {
            if (!error)
                m_sim.SendControlPacket("ACK");
            continue;
        }
        QByteArray piece(count, AckByte);
        if (error)
            piece[0] = m_errorLetter;
        if (usb)
            QueueUsbAcknowledgement(piece);
        else
            m_sim.SendUserData(piece);
    }
    if (m_image.size() == ImageSize)
        m_stage = Stage::Written;
}
