#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QThread>

#include "USBPipe.h"

class TUSBDevice;

enum TDeviceType { tpVantrelix = 0, tpKMVantrelix = 1, tpQuindle = 2, tpVelmarquisVX6 = 3, tpFennor = 4 };
enum TPacketSize { szAuto = 0, sz64 = 1, sz128 = 2, sz256 = 3, sz512 = 4, sz1024 = 5 };

// Where the descriptor walk found the configuration, the first interface and its endpoints in the
// 256-byte buffer; every position found lies wholly inside the buffer.
struct TDescriptorPositions {
    int Config = -1;
    int Interface = -1;      // first interface descriptor, -1 when none
    int NumEndpoints = 0;    // bNumEndpoints of the first interface
    std::vector<int> Endpoints; // endpoint descriptors found after it (7 bytes each fit the buffer)
};

// The I/O control code of the driver's configuration descriptor request (0x220000).
uint32_t GetConfigDescriptorIoctl();
// Reads the descriptor set of an interface into Buffer (256 bytes) and walks it.
bool ReadUSBDescriptors(const QString &Path, uint8_t *Buffer, TDescriptorPositions &Positions);
// The walk alone, over 256 bytes from any source.
void WalkUSBDescriptors(const uint8_t *Buffer, TDescriptorPositions &Positions);
// Interface paths of a class present now: 0 on success, -1 on failure.
int GetUSBDeviceList(const QString &GUID, QStringList &List);
// "Error(" code ") - " and the system's text for the calling thread's last error (errno).
void GetLastErrorText(QString &Text);
QString GetErrorText(int Code);
// Class GUID of a device type; values outside 0..3 take the tpFennor GUID.
QString DeviceTypeGUID(int DeviceType);

// A flag written by one thread and polled by the worker; writing it wakes the worker.
class TUSBWakeFlag {
public:
    explicit TUSBWakeFlag(TUSBDevice *device) : m_device(device) {}
    TUSBWakeFlag(const TUSBWakeFlag &) = delete;
    TUSBWakeFlag &operator=(bool value);
    TUSBWakeFlag &operator=(const TUSBWakeFlag &) = delete;
    operator bool() const { return m_value.load(); }

private:
    TUSBDevice *m_device;
    std::atomic<bool> m_value{false};
};

class TUSBDevThread : public QThread {
public:
    explicit TUSBDevThread(TUSBDevice *Device);
    ~TUSBDevThread() override;
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }

protected:
    void run() override; // Execute

private:
    TUSBDevice *m_device;
    std::atomic<bool> m_terminated{false};
};

// One USB device interface of a class: lists the interfaces, reads the descriptors, owns the pipes
// and the worker that serves them, and hands received data to the GUI thread.
class TUSBDevice : public QObject {
public:
    explicit TUSBDevice(QObject *Owner = nullptr);
    ~TUSBDevice() override;

    QString DeviceName() const;
    void setDeviceName(const QString &Name);
    TPacketSize ReceiveBufferSize() const { return m_receiveBufferSize; }
    void setReceiveBufferSize(TPacketSize Size) { m_receiveBufferSize = Size; }
    QStringList DeviceList() const;
    bool IsConnected() const { return m_connected.load(); }
    TDeviceType DeviceType() const { return m_deviceType; }
    void setDeviceType(TDeviceType Type);
    bool UseWindowsMsgs() const { return m_useWindowsMsgs.load(); }
    void setUseWindowsMsgs(bool Use) { m_useWindowsMsgs.store(Use); }
    // The hidden receiver of the data message (window message 1025).
    QObject *Handle() const;
    QString ClassGUID() const;

    TOnPipeData OnPipeData;
    TOnPipeData DebugOnPipeData;
    TOnPipeError OnPipeError;
    TOnOpenPipeError OnOpenPipeError;
    TNotifyEvent OnDeviceRemoved;

    // Set by Connect and by the worker after disconnecting; polling runs only while it is clear.
    TUSBWakeFlag Halted;
    bool Disconnecting() const { return m_disconnecting.load(); }

    int PipeCount() const;
    TUSBPipe *Pipes(int Index) const;
    const uint8_t *DescriptorBuffer() const { return m_descriptors.data(); }

    bool Connect();
    void Disconnect();
    bool UpdateDeviceList();
    void ClosePipes();
    void CreatePipes();
    void ThreadCall(); // worker thread: one polling pass

    // Pipe events, bound to every pipe (worker thread, or GUI thread while opening).
    void PipeData(QObject *Sender, int Pipe, int Count);
    void PipeError(QObject *Sender, int Pipe, int Error);
    void PipeOpenError(QObject *Sender, int Pipe, int Error, const QString &PipePath);

    // Worker plumbing.
    void WakeWorker();
    void WaitForWork();
    void FinishDisconnect();
    void DeliverPipeData(); // GUI thread: raises DebugOnPipeData and OnPipeData for the next pair

private:
    struct PendingData {
        int Pipe;
        int Count;
    };

    std::vector<std::shared_ptr<TUSBPipe>> pipeSnapshot() const;
    void freePipes();
    void syncCall(const std::function<void()> &fn);
    bool onGuiThread() const;
    bool startDisconnect();

    mutable std::mutex m_mutex; // device name, device list, pipes
    QString m_deviceName;
    QStringList m_deviceList;
    std::vector<std::shared_ptr<TUSBPipe>> m_pipes;

    std::array<uint8_t, 256> m_descriptors{};
    TDescriptorPositions m_positions;
    TDeviceType m_deviceType = tpVantrelix;
    QString m_guid;
    TPacketSize m_receiveBufferSize = szAuto;
    std::atomic<bool> m_useWindowsMsgs{true};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_disconnecting{false};
    std::atomic<bool> m_destroying{false};

    std::mutex m_pendingMutex;
    std::deque<PendingData> m_pending; // at most one announcement per pipe, in arrival order
    int m_errorPipe = 0;
    int m_errorCode = 0;
    QString m_errorPath;

    int m_wakeFd = -1;
    QObject *m_window = nullptr;
    TUSBDevThread *m_thread = nullptr;
};
