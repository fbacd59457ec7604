#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The device side of one USB device interface folder: it publishes the folder with its
// `descriptors` file and serves the endpoint pipes PIPE00.. as listening sequenced-packet sockets.
// It records every packet the host writes, sends the packets it is asked to, and can vanish like an
// unplugged device. It runs its own thread, so it serves the host whatever the caller's thread does;
// the callbacks, bound before plugIn(), run on that thread (send() may be called from them).
class SimUsbDevice {
public:
    static constexpr int MaxPipes = 7;

    struct Endpoint {
        uint8_t address;    // bit 7 set: IN (device to host)
        uint16_t maxPacket;
    };

    // A configuration descriptor, one interface and its endpoints, padded to 256 bytes.
    static QByteArray descriptorSet(const std::vector<Endpoint> &endpoints);
    // The dock's endpoints: pipe 0 user data out, 1 user data in, 2 control in, 3 control out.
    static std::vector<Endpoint> dockEndpoints(uint16_t maxPacket = 64);

    // classGuid as the host's device type selects it (DeviceTypeGUID); name is the interface folder.
    SimUsbDevice(const QString &classGuid, const QString &name,
                 const QByteArray &descriptors = descriptorSet(dockEndpoints()));
    ~SimUsbDevice();
    SimUsbDevice(const SimUsbDevice &) = delete;
    SimUsbDevice &operator=(const SimUsbDevice &) = delete;

    // Creates the folder, its descriptors and one listening pipe per endpoint the descriptors name
    // (at most seven); the folder appears complete or not at all. False when it cannot be made.
    bool plugIn();
    // Device removed: the folder disappears first, then every pipe socket closes.
    void unplug();
    bool isPlugged() const { return m_plugged.load(); }
    QString devicePath() const { return m_devicePath; }
    int pipeCount() const { return m_pipeCount; }

    // Queues one packet to the host on a pipe; false when the host has not opened that pipe.
    bool send(int pipe, const QByteArray &packet);
    // Keeps sending the packet on the pipe as fast as the host takes it (empty stops).
    void stream(int pipe, const QByteArray &packet);
    // Breaks the host's connection to one pipe while the device stays listed.
    void dropHostConnection(int pipe);
    // Takes one pipe away (its socket file too): the host cannot open it.
    void withdrawPipe(int pipe);
    // A device that takes no data: the host's packets on the pipe stay unread (until false).
    void setStalled(int pipe, bool stalled);

    bool hostConnected(int pipe) const;
    // True while packets sent on the pipe wait unread by the host.
    bool hostHasUnread(int pipe) const;
    QList<QByteArray> received(int pipe) const;
    QList<QByteArray> takeReceived(int pipe);
    qint64 bytesSent(int pipe) const;

    std::function<void(int pipe, const QByteArray &packet)> OnPacket;
    std::function<void(int pipe)> OnHostConnected;
    std::function<void(int pipe)> OnHostDisconnected;

private:
    struct Pipe {
        int listenFd = -1;
        int connFd = -1;
        std::deque<QByteArray> out;
        QByteArray streamPacket;
        QList<QByteArray> received;
        bool stalled = false;
        qint64 sent = 0;
    };

    void run();
    void wake();
    void closeAll();
    void closeConnection(int pipe, bool notify);
    void removeFolder();

    QString m_classGuid;
    QString m_name;
    QByteArray m_descriptors;
    QString m_devicePath;
    int m_pipeCount = 0;

    mutable std::mutex m_mutex;
    std::array<Pipe, MaxPipes> m_pipes;
    std::atomic<bool> m_plugged{false};
    std::atomic<bool> m_stop{false};
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};
