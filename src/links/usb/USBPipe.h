#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/types.h>

class TUSBDevice;

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TOnPipeData = std::function<void(QObject *Sender, int Pipe, int Count)>;
using TOnPipeError = std::function<void(QObject *Sender, int Pipe, int Error)>;
using TOnOpenPipeError = std::function<void(QObject *Sender, int Pipe, int Error, const QString &PipePath)>;

// One endpoint pipe of a USB device interface.
class TUSBPipe : public QObject {
public:
    explicit TUSBPipe(QObject *Owner = nullptr);
    ~TUSBPipe() override;

    QString DeviceName() const;
    void setDeviceName(const QString &Name);
    int PipeNumber() const { return m_pipeNumber; }
    void setPipeNumber(int Number);
    bool IsInput() const { return (m_endpoint[2] & 0x80) != 0; }
    int InputTrigger() const { return m_inputTrigger.load(); }
    void setInputTrigger(int Trigger) { m_inputTrigger.store(Trigger); }
    int InputBufferCount() const;
    int OutputBufferCount() const { return m_outCount.load(); }

    TOnPipeData OnData;
    TOnPipeError OnError;
    TOnOpenPipeError OnOpenError;

    // Endpoint descriptor copy (bLength, bDescriptorType, bEndpointAddress, bmAttributes,
    // wMaxPacketSize LE, bInterval).
    void setEndpointDescriptor(const uint8_t *Descriptor);
    const std::array<uint8_t, 7> &EndpointDescriptor() const { return m_endpoint; }
    int MaxPacketSize() const { return m_endpoint[4] | (m_endpoint[5] << 8); }
    int ReadSize() const { return m_readSize; }
    void setReadSize(int Size) { m_readSize = Size; }
    bool IsOpen() const { return m_opened.load(); }
    QString PipePath() const;

    void OpenAction();
    void Close();
    // GUI thread: queues Count bytes of Data once earlier output is written; the result is Count,
    // or -1 when the pipe is not open or earlier output cannot be written (device halted,
    // disconnecting or gone, or a device that takes no data for SendDataTimeOutMs).
    int SendData(const QByteArray &Data, int Count);
    int SendData(const QByteArray &Data) { return SendData(Data, int(Data.size())); }
    // GUI thread: output not yet written is dropped (the device has refused what it would carry).
    void DropOutput();
    // GUI thread: takes the whole input buffer.
    void ReadBuffer(QByteArray &Data);
    // The same; TransferEnded tells whether the last packet read ended a transfer (a packet
    // shorter than the endpoint's size, or a zero-length packet), so that more of it may follow.
    void ReadBuffer(QByteArray &Data, bool &TransferEnded);
    // Nominal milliseconds SendData waits for a device that takes none of the earlier output.
    static constexpr int SendDataTimeOutMs = 5000;

    // Worker thread.
    void Pump();
    void PullData();
    int RecvData(QByteArray &Text);
    int PushData(const char *Data, int Count);
    int FReadUSBDevFile(QByteArray &Text);
    int FWriteUSBDeviceFile(const char *Data, int Count);
    bool FOpenUSBDeviceFile();
    void OnPumpingError();

    // Worker's wait: the socket to watch and whether this pipe wants a pass at once or a retry soon.
    int PollHandle() const;
    bool WantsWrite() const { return m_writeBlocked.load(); }
    bool WantsPassNow() const;
    bool LastReadFailed() const { return m_readFailed.load(); }
    // The device closed its end of the pipe while it stays listed: nothing passes any more until
    // the pipe is opened again.
    bool ClosedByDevice() const { return m_closedByDevice.load(); }

    void setDevice(TUSBDevice *Device) { m_device = Device; }

private:
    int pipeLength() const;
    template <typename Io>
    ssize_t SocketIo(int &Code, Io io);

    TUSBDevice *m_device = nullptr;
    QString m_deviceName;
    mutable std::mutex m_nameMutex;
    int m_pipeNumber = 0;
    std::atomic<int> m_inputTrigger{0};
    int m_readSize = 0;
    std::array<uint8_t, 7> m_endpoint{};

    mutable std::mutex m_fdMutex;
    int m_fd = -1;
    std::atomic<bool> m_opened{false};
    int m_lastError = 0;
    bool m_readErrorPending = false; // a failed read is reported after the pass's bytes are kept
    // Worker: how the last read of a pass ended a transfer.
    bool m_lastReadShort = true;
    bool m_zeroLengthPacket = false;

    mutable std::mutex m_inMutex;
    QByteArray m_inBuffer;
    int m_inCount = 0;
    bool m_inEnded = true;

    // Single producer (GUI) stores the buffer, then the count, only while the count is 0;
    // the single consumer (worker) reads the count, then the buffer, and lowers the count after.
    // The lock keeps a close (which drops the output) from interleaving with a pump pass.
    std::mutex m_outMutex;
    quint64 m_outGeneration = 0;
    QByteArray m_outBuffer;
    std::atomic<int> m_outCount{0};
    std::atomic<bool> m_writeBlocked{false};
    std::atomic<bool> m_readFailed{false};
    std::atomic<bool> m_closedByDevice{false};
    std::atomic<bool> m_readLimited{false};
};
