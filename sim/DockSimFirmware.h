#pragma once

#include "VantrelixDock.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

class TDockSimulator;

// The firmware side of a simulated dock: the kernel load ("LDK", kernel bytes, "PGR", over USB and
// WIZNET "LKR" and the extended kernel) and the programming exchange ("ERS", the image, "RST") as a
// dock takes them. It checks the order of the steps and the sizes of what arrives, acknowledges the
// image (USB and WIZNET: one byte per 128 bytes on the user-data channel; DIGI: an "ACK" control
// frame per 1,024-byte block), can report an erase or write error or fall silent, and after "RST"
// runs the new firmware (its version and date text). A step out of order is recorded in Errors()
// and answered "NAK". From "LDK" until "RST" or Reset the dock runs its loader, which answers any
// other command "NAK": a flash that stopped part-way leaves the dock there until it is switched
// off and on.
//
// It belongs to the simulator (a child object) and takes over its command hook and user-data
// receiver, passing user data on to the receiver bound before it while no firmware step is under
// way: attach it after binding those, once per simulator.
class TDockSimFirmware : public QObject {
public:
    enum class Stage {
        Application,   // running its firmware
        KernelLoading, // after "LDK": kernel bytes arrive
        KernelStarted, // after "PGR" over USB or WIZNET: waits for "LKR"
        ExtendedKernel, // after "LKR": the rest of the kernel arrives
        KernelRunning, // ready for "ERS"
        Receiving,     // after "ERS": image bytes arrive
        Written,       // the whole image arrived and was acknowledged
    };

    static constexpr int KernelSize = 4096;
    static constexpr int KernelFirstPart = 2304;
    static constexpr int DigiKernelSize = 4097;
    static constexpr int ImageSize = 131072;
    static constexpr int ImageBlock = 1024;
    static constexpr int AckUnit = 128;
    static constexpr char AckByte = TVantrelixDock::FlashAckByte;

    static TDockSimFirmware *Attach(TDockSimulator &sim);
    // The dock is switched off and on: back in its program, no scripts, an empty sequence log.
    void Reset();

    // The acknowledgement of 1,024-byte block Block (from 1) carries Letter: 'B' an erase error,
    // 'F' a write error (over DIGI the block is not acknowledged).
    void ScriptFlashError(char letter, int block = 1) { m_errorLetter = letter; m_errorBlock = block; }
    // USB acknowledgements leave at most this many bytes a millisecond, as a dock's pace gives them.
    int UsbAcksPerPacket = 8;
    // From block Block (from 1) on, no acknowledgement is sent.
    void ScriptSilenceFromBlock(int block) { m_silentFrom = block; }

    Stage CurrentStage() const { return m_stage; }
    const QByteArray &Kernel() const { return m_kernel; }
    const QByteArray &Image() const { return m_image; }
    int Restarts() const { return m_restarts; }
    // What reached the dock, in order: command names (with arguments) and "data N" for each run of
    // user data between them.
    QStringList Sequence() const;
    QStringList Errors() const { return m_errors; }
    void ClearSequence();

private:
    explicit TDockSimFirmware(TDockSimulator &sim);
    void AddCommands();
    void OnCommand(const QByteArray &command);
    bool OnData(const QByteArray &bytes);
    void TakeImageBytes(const QByteArray &bytes);
    void QueueUsbAcknowledgement(const QByteArray &piece);
    void FlushUsbAcknowledgements();
    void Error(const QString &text);
    bool InFlashStage() const { return m_stage != Stage::Application; }

    TDockSimulator &m_sim;
    Stage m_stage = Stage::Application;
    QByteArray m_kernel;
    QByteArray m_image;
    int m_ackedUnits = 0;
    // USB acknowledgements leave a few at a time, as a dock writing its flash sends them.
    QByteArray m_usbAcks;
    QTimer m_usbAckTimer;
    char m_errorLetter = 0;
    int m_errorBlock = 0;
    int m_silentFrom = 0;
    // An error was reported or an acknowledgement withheld: the image must not be started.
    bool m_errorReported = false;
    int m_restarts = 0;
    QStringList m_sequence;
    qint64 m_dataRun = 0;
    QStringList m_errors;
};
