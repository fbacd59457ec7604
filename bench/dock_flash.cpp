// Time to program one dock image over each transport against the simulated dock, compared with the
// sum of the pauses the protocol itself requires. Prints one line per transport and the ratio
// (goal: under 1.1). The kernel load before it runs on a fast clock and is not timed. A transport
// whose image was not programmed (or whose dock did not restart once) prints no figure, and the run
// ends non-zero.
#include "Clock.h"
#include "Dialogs.h"
#include "DockImageCheck.h"
#include "DockSimFirmware.h"
#include "DockSimulator.h"
#include "USB.h"
#include "VantrelixDock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

// Pauses of the programming sequence, in ms: 1,000 before "ERS"; 100 after each of the 128 network
// blocks; 100 before the WIZNET "RST"; 1,000 before the DIGI "RST". Over USB the image streams
// without pauses.
int ProtocolPauses(TDockMode mode)
{
    switch (mode) {
    case TDockMode::WIZNET: return 1000 + 128 * 100 + 100;
    case TDockMode::DIGI: return 1000 + 128 * 100 + 1000;
    default: return 1000;
    }
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Image()
{
    QByteArray b(DockImage::kSize, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 13) & 0xFF);
    b[DockImage::kVersionOffset] = char(0x02);
    b[DockImage::kVersionOffset + 1] = char(0xB2);
    b[DockImage::kMarkOffset] = char(0x7A);
    b[DockImage::kMarkOffset + 1] = char(0xA8);
    const QByteArray date("Dec 16 2026 12:00:00");
    for (int i = 0; i < date.size(); ++i)
        b[DockImage::kDateOffset + i] = date[i];
    b[DockImage::kDateOffset + date.size()] = '\0';
    return b;
}

bool Run(TDockMode mode, const QString &address, const QString &imagePath)
{
    QString name;
    TVantrelixDock::DisplayDockCommMode(mode, name);
    TDockSimulator sim;
    const bool listening = mode == TDockMode::USB    ? sim.StartUsb(address)
                           : mode == TDockMode::DIGI ? sim.StartDigi(QHostAddress(address))
                                                     : sim.StartWiznet(QHostAddress(address));
    if (!listening) {
        std::printf("%-6s  cannot start the simulated dock: %s\n", qPrintable(name), qPrintable(sim.Errors().join("; ")));
        return false;
    }
    TDockSimFirmware *firmware = TDockSimFirmware::Attach(sim);
    // The simulated dock's pace is not the link's cost: it acknowledges as fast as a quiet host reads.
    firmware->UsbAcksPerPacket = 32;
    std::unique_ptr<TUSBDevice> usb;
    TVantrelixDock dock;
    if (mode == TDockMode::USB) {
        usb = std::make_unique<TUSBDevice>();
        dock.SetUSBDevice(usb.get());
    } else {
        dock.SetDock_Comm_Mode(mode);
        dock.SetEthernetAddress(address);
    }
    dock.SetCommandTimeOut(3000);
    dock.SetDockFlashFileName(imagePath);
    dock.EnableDock(true);
    if (usb)
        usb->Halted = false;
    bool loaded = false;
    {
        ScopedClockScale fast(0.05);
        loaded = dock.IsEnabled() && dock.LoadKernel();
    }
    if (!loaded) {
        std::printf("%-6s  kernel load failed\n", qPrintable(name));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const bool programmed = dock.ProgramFlash();
    const qint64 elapsed = timer.elapsed();
    if (!programmed || firmware->Restarts() != 1) {
        std::printf("%-6s  FAILED, no figure: %s\n", qPrintable(name),
                    !programmed ? "the image was not programmed" : "the dock did not restart once afterwards");
        for (const QString &error : sim.Errors())
            std::printf("%-6s  the dock found: %s\n", qPrintable(name), qPrintable(error.left(300)));
        return false;
    }
    const int pauses = ProtocolPauses(mode);
    std::printf("%-6s  ok      %6lld ms  pauses %6d ms  ratio %.3f\n", qPrintable(name), static_cast<long long>(elapsed),
                pauses, double(elapsed) / pauses);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedDialogs dialogs; // a message box must not stop the run; they are printed at the end
    QTemporaryDir dir;
    qputenv("VANTRELIX_RESOURCES", dir.path().toLocal8Bit());
    qputenv("VANTRELIX_USB_ROOT", dir.filePath("usb").toLocal8Bit());
    for (const char *kernel : {"KERNEL", "TCPKERNEL", "DIGIKERNEL"})
        WriteFile(dir.filePath(QString::fromLatin1(kernel) + ".bin"), QByteArray(4096, char(0x5A)));
    const QString imagePath = dir.filePath("image.bin");
    WriteFile(imagePath, Image());

    bool ok = true;
    ok = Run(TDockMode::USB, "BenchDock", imagePath) && ok;
    ok = Run(TDockMode::WIZNET, "127.10.9.1", imagePath) && ok;
    ok = Run(TDockMode::DIGI, "127.10.9.2", imagePath) && ok;
    for (const QString &text : dialogs.texts())
        std::printf("message: %s\n", qPrintable(text));
    return ok ? 0 : 1;
}
