/*
 * Drives a USB device through its interface folder: it lists interfaces, walks the configuration
 * descriptor, builds one pipe per endpoint and pumps the pipes on a worker thread. Naming the
 * device reads the descriptors and creates the pipes, Connect opens them, and the worker then
 * alternates between a pass over the pipes and a poll that an eventfd can interrupt. Pipe events
 * raised on the worker are handed to the thread of a hidden receiver object, either posted or by a
 * blocking call. m_mutex guards the names, lists and pipes, m_pendingMutex the queued data and
 * last error; where both are held, m_mutex is taken first.
 */
#include "USB.h"
#include "Fibers.h"

#include "Clock.h"
#include "Dialogs.h"
#include "SystemDebug.h"
#include "UsbDeviceFolders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// The data message posted to the device's hidden receiver (user message + 1).
constexpr int WM_USB_DATA = 1025;
// A pipe whose read failed while the device is still listed is read again after this pause,
// so that a broken pipe does not turn the worker into a busy loop.
constexpr int FailedReadRetryMs = 10;

// Receiver whose thread counts as the GUI thread for the device. Each posted data event delivers
// one queued entry, so PipeData posts exactly one event per entry it adds.
class TUSBMsgWindow : public QObject {
public:
    explicit TUSBMsgWindow(TUSBDevice *device) : m_device(device) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Type(WM_USB_DATA)) {
            m_device->DeliverPipeData();
            return true;
        }
        return QObject::event(e);
    }

private:
    TUSBDevice *m_device;
};
} // namespace

uint32_t GetConfigDescriptorIoctl()
{
    // Device type 0x22, function 0, buffered, any access.
    return (0x22u << 16) | (0u << 14) | (0u << 2) | 0u;
}

// Relies on the strerror_r variant that returns a pointer, which may refer to a static text
// instead of the local buffer; the returned pointer is therefore what gets converted.
QString GetErrorText(int Code)
{
    char buffer[256];
    const char *text = strerror_r(Code, buffer, sizeof buffer);
    return QStringLiteral("Error(%1) - %2").arg(Code).arg(QString::fromLocal8Bit(text));
}

void GetLastErrorText(QString &Text) { Text = GetErrorText(errno); }

QString DeviceTypeGUID(int DeviceType)
{
    switch (DeviceType) {
    case tpVantrelix: return QStringLiteral("{6EE29A82-690F-11D8-A041-0030BD035F12}");
    case tpKMVantrelix: return QStringLiteral("{0F690300-54BE-11D9-A041-0030BD035F12}");
    case tpQuindle: return QStringLiteral("{17C13E00-54BE-11D8-A041-0030BD035F12}");
    case tpVelmarquisVX6: return QStringLiteral("{D9A037FA-4214-4A73-8055-CD99EDDED50D}");
    default: return QStringLiteral("{2C831E0D-E8E9-476A-99F5-6954E3475E6B}");
    }
}

int GetUSBDeviceList(const QString &GUID, QStringList &List)
{
    return UsbDeviceFolders::listInterfaces(GUID, List) == 0 ? 0 : -1;
}

// Records offsets into the buffer, not copies, so the positions are only meaningful together with
// the same buffer. With a 9-byte configuration descriptor, a 9-byte interface descriptor and two
// 7-byte endpoints, the total is 32, the interface is at 9 and the endpoints at 18 and 25.
void WalkUSBDescriptors(const uint8_t *Buffer, TDescriptorPositions &Positions)
{
    constexpr int size = UsbDeviceFolders::DescriptorSize;
    Positions = TDescriptorPositions{};
    Positions.Config = 0;
    // Bytes 2 and 3 hold the little-endian total length the device claims; it is capped at the
    // buffer size because a device may report more than was read.
    const int limit = std::min(int(Buffer[2] | (Buffer[3] << 8)), size);
    const int interfacePos = Buffer[0];
    // The interface descriptor must hold its bNumEndpoints (byte 4) inside the buffer.
    if (interfacePos == 0 || interfacePos >= limit || interfacePos + 5 > size || Buffer[interfacePos] == 0)
        return;
    Positions.Interface = interfacePos;
    Positions.NumEndpoints = Buffer[interfacePos + 4];
    // Each descriptor starts with its own length, so adding that byte moves to the next one. A
    // zero length would never advance, which is why the loop stops on it.
    int pos = interfacePos + Buffer[interfacePos];
    for (int i = 0; i < Positions.NumEndpoints; ++i) {
        // An endpoint descriptor is copied whole (7 bytes), so all of it must lie in the buffer.
        if (pos >= limit || pos + 7 > size || Buffer[pos] == 0)
            break;
        Positions.Endpoints.push_back(pos);
        pos += Buffer[pos];
    }
}

// The buffer must hold DescriptorSize bytes. If the request fails it is zeroed, so descriptors of
// an earlier device do not linger; if the open fails it is left untouched. Positions are reset in
// both cases.
bool ReadUSBDescriptors(const QString &Path, uint8_t *Buffer, TDescriptorPositions &Positions)
{
    Positions = TDescriptorPositions{};
    const int fd = UsbDeviceFolders::openInterface(Path);
    if (fd < 0) {
        Dialogs::error(QStringLiteral("Failed to open device"));
        return false;
    }
    const bool ok = UsbDeviceFolders::deviceIoControl(fd, GetConfigDescriptorIoctl(), Buffer, UsbDeviceFolders::DescriptorSize);
    if (ok)
        WalkUSBDescriptors(Buffer, Positions);
    else
        std::memset(Buffer, 0, size_t(UsbDeviceFolders::DescriptorSize));
    ::close(fd);
    return ok;
}

TUSBWakeFlag &TUSBWakeFlag::operator=(bool value)
{
    // The value is stored before the wake: in the other order the worker could wake, still see the
    // old value and go back to sleep.
    m_value.store(value);
    m_device->WakeWorker();
    return *this;
}

// ---------------------------------------------------------------------------------------------

TUSBDevThread::TUSBDevThread(TUSBDevice *Device) : m_device(Device) {}

// Wakes the worker through the device, so the device and its wake descriptor must still exist when
// the thread object is deleted.
TUSBDevThread::~TUSBDevThread()
{
    Terminate();
    wait();
}

void TUSBDevThread::Terminate()
{
    m_terminated = true;
    m_device->WakeWorker();
}

void TUSBDevThread::run()
{
    while (!m_terminated.load()) {
        // ClosePipes can clear the connected flag while a disconnect is pending. The pass that
        // would normally finish it is then never entered, so it is finished here; otherwise
        // startDisconnect would keep waiting for the flag to clear.
        if (m_device->Disconnecting() && !m_device->IsConnected()) {
            m_device->FinishDisconnect(); // the pipes were closed under it: nothing left to do
            continue;
        }
        if (!m_device->IsConnected() || m_device->Halted) {
            m_device->WaitForWork();
            continue;
        }
        m_device->ThreadCall();
        if (m_device->Disconnecting())
            m_device->FinishDisconnect();
        m_device->WaitForWork();
    }
}

// ---------------------------------------------------------------------------------------------

TUSBDevice::TUSBDevice(QObject *Owner) : QObject(Owner), Halted(this)
{
    m_guid = DeviceTypeGUID(m_deviceType);
    // The wake descriptor and the receiver must exist before the thread starts, because the worker
    // polls the first at once and reports through the second.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_window = new TUSBMsgWindow(this);
    m_thread = new TUSBDevThread(this);
    m_thread->start();
}

TUSBDevice::~TUSBDevice()
{
    // Set before the thread is told to stop, so that calls already queued by the worker skip their
    // handlers and new ones return without blocking.
    m_destroying = true;
    m_thread->Terminate();
    // The worker may be waiting in a synchronous call into this thread: serve it (it does nothing now).
    while (!m_thread->wait(5))
        QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
    // The worker has ended here, so pipes, receiver and wake descriptor can go. The descriptor is
    // closed last because deleting the thread and closing pipes both still signal it.
    delete m_thread;
    m_thread = nullptr;
    freePipes();
    delete m_window;
    m_window = nullptr;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

QObject *TUSBDevice::Handle() const { return m_window; }

bool TUSBDevice::onGuiThread() const { return QThread::currentThread() == m_window->thread(); }

QString TUSBDevice::DeviceName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceName;
}

QString TUSBDevice::ClassGUID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_guid;
}

QStringList TUSBDevice::DeviceList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceList;
}

int TUSBDevice::PipeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pipes.size());
}

// The raw pointer does not keep the pipe alive: it is valid only until the pipes are replaced or
// freed, for example by setting another device name.
TUSBPipe *TUSBDevice::Pipes(int Index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Index < 0 || Index >= int(m_pipes.size()))
        return nullptr;
    return m_pipes[size_t(Index)].get();
}

// Copies the shared pointers so callers can work on the pipes without holding the mutex, while a
// concurrent freePipes cannot destroy a pipe in use.
std::vector<std::shared_ptr<TUSBPipe>> TUSBDevice::pipeSnapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pipes;
}

void TUSBDevice::setDeviceType(TDeviceType Type)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deviceType = Type;
        m_guid = DeviceTypeGUID(Type);
    }
    // Called after the lock is released, since UpdateDeviceList takes the same non-recursive
    // mutex.
    UpdateDeviceList();
}

bool TUSBDevice::UpdateDeviceList()
{
    QStringList list;
    // The enumeration runs outside the lock so that readers of the device's properties are not
    // held up by it.
    const int result = GetUSBDeviceList(ClassGUID(), list);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceList = list;
    return result == 0;
}

void TUSBDevice::setDeviceName(const QString &Name)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deviceName = Name;
    }
    TDescriptorPositions positions;
    if (!ReadUSBDescriptors(Name, m_descriptors.data(), positions)) {
        // The pipes of the previous path must not stay usable under the new name.
        m_positions = TDescriptorPositions{};
        freePipes();
        Dialogs::error(QStringLiteral("Device Info not found!"));
        return;
    }
    m_positions = positions;
    // At most seven endpoints are accepted; with eight or more the old pipes are dropped and none
    // are created.
    if (m_positions.NumEndpoints < 8) {
        CreatePipes();
    } else {
        freePipes();
        Dialogs::error(QStringLiteral("Error too many pipes!"));
    }
}

void TUSBDevice::freePipes()
{
    // A pass still running holds its own references; their events only reach this device, which
    // ignores errors of pipes closed under the worker.
    ClosePipes();
    // Taken only after ClosePipes, which locks the same mutex for its snapshot.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pipes.clear();
    // Data of the pipes that go is never announced: the owner would read another interface's pipe.
    std::lock_guard<std::mutex> pending(m_pendingMutex);
    m_pending.clear();
}

void TUSBDevice::CreatePipes()
{
    freePipes();
    const QString name = DeviceName();
    // The walk may stop before the announced number of endpoints: with 4 announced and 2 found,
    // only 2 pipes are built.
    const int count = std::min(m_positions.NumEndpoints, int(m_positions.Endpoints.size()));
    std::vector<std::shared_ptr<TUSBPipe>> pipes;
    for (int n = 0; n < count; ++n) {
        auto pipe = std::make_shared<TUSBPipe>();
        pipe->setDevice(this);
        pipe->setDeviceName(name);
        pipe->setEndpointDescriptor(m_descriptors.data() + m_positions.Endpoints[size_t(n)]);
        pipe->setPipeNumber(n);
        // Any setting other than szAuto selects a power of two from 64 up: a value of 1 gives 64
        // bytes, 3 gives 64 << 2 = 256.
        pipe->setReadSize(m_receiveBufferSize == szAuto ? pipe->MaxPacketSize() : 64 << (int(m_receiveBufferSize) - 1));
        pipe->OnData = [this](QObject *s, int p, int c) { PipeData(s, p, c); };
        pipe->OnError = [this](QObject *s, int p, int e) { PipeError(s, p, e); };
        pipe->OnOpenError = [this](QObject *s, int p, int e, const QString &path) { PipeOpenError(s, p, e, path); };
        pipes.push_back(std::move(pipe));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pipes = std::move(pipes);
}

void TUSBDevice::ClosePipes()
{
    const auto pipes = pipeSnapshot();
    if (pipes.empty())
        return;
    // Cleared before the pipes close, so that a worker pass stops at its next check and PipeError
    // ignores the reads that fail because of the closing.
    m_connected = false;
    for (auto &pipe : pipes)
        pipe->Close();
    WakeWorker();
}

bool TUSBDevice::Connect()
{
    if (m_connected.load()) {
        Dialogs::information(QStringLiteral("USBDevice already Connected!"));
        return true;
    }
    const auto pipes = pipeSnapshot();
    if (pipes.empty()) {
        Dialogs::error(QStringLiteral("Device has no pipes!"));
        return false;
    }
    // Keeps the worker waiting while the pipes are opened. A successful Connect leaves Halted set,
    // so pumping starts only once Halted is cleared.
    Halted = true;
    int failures = 0;
    for (auto &pipe : pipes) {
        pipe->OpenAction();
        if (!pipe->IsOpen())
            ++failures;
    }
    if (failures == 0) {
        Fibers::pumpOnce();
        Clock::sleep(500);
        m_connected = true;
        WakeWorker();
    }
    return m_connected.load();
}

void TUSBDevice::Disconnect() { startDisconnect(); }

// Returns true only to the one caller that started the disconnect; PipeError uses this to announce
// a removal once. On the GUI thread it waits for the worker to finish, for a bounded number of
// passes, while on another thread it returns immediately.
bool TUSBDevice::startDisconnect()
{
    if (!m_connected.load())
        return false;
    bool expected = false;
    // The exchange lets a single caller win when two threads start a disconnect together.
    if (!m_disconnecting.compare_exchange_strong(expected, true))
        return false;
    // A halted worker would sleep through the request. Clearing Halted wakes it, and because the
    // disconnecting flag is already set, its next pass touches no pipe and goes straight to
    // FinishDisconnect.
    Halted = false;
    if (!onGuiThread())
        return true; // the worker closes the pipes at the end of its current pass
    QTimer wake;
    // The timer produces an event every millisecond, so the wait below keeps returning to recheck
    // the flag even when nothing else happens.
    wake.start(1);
    for (int pass = 0; pass < 65535 && m_disconnecting.load(); ++pass)
        Fibers::waitForEvents();
    return true;
}

void TUSBDevice::ThreadCall()
{
    for (const auto &pipe : pipeSnapshot()) {
        if (m_disconnecting.load()) {
            OutputDebugString(QStringLiteral("TUSBDevice.ThreadCall ***DISCONNECTING!***"));
            break;
        }
        if (!m_connected.load())
            break; // the pipes were closed from the GUI thread
        pipe->Pump();
    }
}

void TUSBDevice::FinishDisconnect()
{
    // Disconnecting is cleared last, so that whoever waits on it sees the finished state.
    Halted = true;
    for (const auto &pipe : pipeSnapshot())
        pipe->Close();
    m_connected = false;
    m_disconnecting = false;
}

void TUSBDevice::WakeWorker()
{
    if (m_wakeFd >= 0)
        ::eventfd_write(m_wakeFd, 1);
}

void TUSBDevice::WaitForWork()
{
    std::vector<pollfd> fds;
    // The wake descriptor stays at index 0, where it is checked after the poll. While disconnected
    // or halted it is the only entry and the timeout is infinite, so every change the worker must
    // notice has to signal it.
    fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
    int timeout = -1;
    if (m_connected.load() && !Halted) {
        if (m_disconnecting.load())
            timeout = 0;
        for (const auto &pipe : pipeSnapshot()) {
            if (!pipe->IsOpen())
                continue;
            if (pipe->WantsPassNow())
                timeout = 0;
            const int fd = pipe->PollHandle();
            if (fd < 0)
                continue;
            if (pipe->IsInput()) {
                // An input whose last read failed is left out of the poll set and retried by
                // timeout instead, unless an immediate pass is already due.
                if (!pipe->LastReadFailed())
                    fds.push_back(pollfd{fd, POLLIN, 0});
                else if (timeout != 0)
                    timeout = FailedReadRetryMs;
            } else if (pipe->WantsWrite()) {
                fds.push_back(pollfd{fd, POLLOUT, 0});
            }
        }
    }
    int rc;
    do {
        rc = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0 && (fds[0].revents & POLLIN)) {
        // One read resets the eventfd counter to zero, so several wakes since the last poll cost a
        // single extra pass.
        eventfd_t value;
        ::eventfd_read(m_wakeFd, &value);
    }
}

void TUSBDevice::syncCall(const std::function<void()> &fn)
{
    if (onGuiThread()) {
        fn();
        return;
    }
    if (m_destroying.load())
        return;
    // The lambda may hold fn by reference because the worker blocks until it has run. The flag is
    // tested again inside, since destruction may begin after the call was queued.
    QMetaObject::invokeMethod(
        m_window, [this, &fn] {
            if (!m_destroying.load())
                fn();
        },
        Qt::BlockingQueuedConnection);
}

void TUSBDevice::PipeData(QObject *Sender, int Pipe, int Count)
{
    bool added = true;
    {
        // A pass still running on pipes that were just replaced reports for an interface that is gone.
        std::lock_guard<std::mutex> current(m_mutex);
        // Checked under m_mutex, which stays held while the entry is queued, so freePipes cannot
        // swap the pipes and clear the queue in between.
        if (std::none_of(m_pipes.begin(), m_pipes.end(), [Sender](const auto &p) { return p.get() == Sender; }))
            return;
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (auto &entry : m_pending)
            if (entry.Pipe == Pipe) {
                // If pipe 2 reports 64 and then 128 before delivery, the handler is called once
                // with 128.
                entry.Count = Count; // still waiting for delivery: one announcement per pipe
                added = false;
            }
        if (added)
            m_pending.push_back(PendingData{Pipe, Count});
    }
    if (m_useWindowsMsgs.load()) {
        if (added)
            QCoreApplication::postEvent(m_window, new QEvent(QEvent::Type(WM_USB_DATA)));
    } else {
        syncCall([this] { DeliverPipeData(); });
    }
}

// Takes one entry per call and releases the lock before the handlers run, so they may cause new
// data to be queued. An empty queue is normal, for instance after freePipes cleared it while an
// event was still posted.
void TUSBDevice::DeliverPipeData()
{
    PendingData next{};
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending.empty())
            return;
        next = m_pending.front();
        m_pending.pop_front();
    }
    // A handler's exception is not caught here: it goes on to the application's handler.
    if (auto debug = DebugOnPipeData)
        debug(this, next.Pipe, next.Count);
    if (auto handler = OnPipeData)
        handler(this, next.Pipe, next.Count);
}

void TUSBDevice::PipeError(QObject *, int Pipe, int Error)
{
    // A pipe closed under a pass from the GUI thread fails its read; that is no device error.
    if (!onGuiThread() && !m_connected.load())
        return;
    // A refreshed list decides the outcome: a device still listed keeps its connection and the
    // error is dropped, a missing one is disconnected, and only when the listing itself fails does
    // the error reach OnPipeError.
    if (UpdateDeviceList()) {
        if (DeviceList().contains(DeviceName()))
            return;
        // Removal is announced once, by whoever starts disconnecting the connected device.
        if (startDisconnect())
            syncCall([this] {
                if (auto handler = OnDeviceRemoved)
                    handler(this);
            });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_errorPipe = Pipe;
        m_errorCode = Error;
    }
    syncCall([this, Pipe, Error] {
        if (auto handler = OnPipeError)
            handler(this, Pipe, Error);
    });
}

void TUSBDevice::PipeOpenError(QObject *, int Pipe, int Error, const QString &PipePath)
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_errorPipe = Pipe;
        m_errorCode = Error;
        // Code, pipe and path are stored before the handler is called, so the recorded error is
        // already current when it runs.
        m_errorPath = PipePath;
    }
    syncCall([this, Pipe, Error, PipePath] {
        if (auto handler = OnOpenPipeError)
            handler(this, Pipe, Error, PipePath);
    });
}
