/*
 * Moves packets between one USB pipe, reached through a socket, and in-memory buffers that other
 * threads fill and empty. Pump is the polling entry: for an input pipe it goes through PullData
 * and RecvData to FReadUSBDevFile, and for an output pipe through PushData to FWriteUSBDeviceFile.
 * Both ends meet in SocketIo, which shares a lock with Close, so a descriptor is not closed in the
 * middle of a transfer. SendData hands over one block at a time and returns before it is written,
 * while ReadBuffer takes whatever input has gathered. OpenAction must succeed before data can
 * move.
 */
#include "USBPipe.h"
#include "Fibers.h"

#include "Clock.h"
#include "SystemDebug.h"
#include "USB.h"
#include "UsbDeviceFolders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Size of the stack buffers used for one read or write, and so the upper limit that pipeLength
// applies.
constexpr int IoBufferSize = 4096;
// Bytes after which an input pass stops. It is tested after each packet, so a pass can exceed it
// by up to one packet.
constexpr int MaxPassLength = 512;
// Read limit for a pass of small packets: with 32-byte packets a pass ends after 11 reads and 352
// bytes, well before the byte limit.
constexpr int MaxPassReads = 11;
// Most output bytes taken from the buffer in one pass; the rest stays queued for later passes.
constexpr int MaxPassWrite = 64;

// Code 5 gives ", Error #5, " and the system text; code 0 adds nothing to the log line.
QString errorSuffix(int code)
{
    return code != 0 ? QStringLiteral(", Error #%1, %2").arg(code).arg(GetErrorText(code)) : QString();
}
} // namespace

TUSBPipe::TUSBPipe(QObject *Owner) : QObject(Owner) {}

TUSBPipe::~TUSBPipe() { Close(); }

QString TUSBPipe::DeviceName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_deviceName;
}

void TUSBPipe::setDeviceName(const QString &Name)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_deviceName = Name;
}

void TUSBPipe::setPipeNumber(int Number)
{
    m_pipeNumber = Number;
    m_readSize = MaxPacketSize();
}

// Copies the descriptor, so the caller's buffer need not outlive the call, but it must hold at
// least m_endpoint.size() readable bytes.
void TUSBPipe::setEndpointDescriptor(const uint8_t *Descriptor)
{
    std::memcpy(m_endpoint.data(), Descriptor, m_endpoint.size());
}

int TUSBPipe::InputBufferCount() const
{
    std::lock_guard<std::mutex> lock(m_inMutex);
    return m_inCount;
}

QString TUSBPipe::PipePath() const { return UsbDeviceFolders::pipePath(DeviceName(), m_pipeNumber); }

// One read or write moves one packet of the endpoint's size, bounded by the 4,096-byte transfer
// buffer whatever the device's descriptor claims.
int TUSBPipe::pipeLength() const { return std::clamp(MaxPacketSize(), 1, IoBufferSize); }

int TUSBPipe::PollHandle() const
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    return m_fd;
}

// An input pipe asks for another pass when the last one stopped at its limits, since packets may
// still be waiting. A blocked output pipe answers false although bytes remain, because retrying at
// once would only fail again.
bool TUSBPipe::WantsPassNow() const
{
    if (IsInput())
        return m_readLimited.load();
    return m_outCount.load() > 0 && !m_writeBlocked.load();
}

bool TUSBPipe::FOpenUSBDeviceFile()
{
    const QString path = PipePath();
    const int fd = UsbDeviceFolders::openPipe(path);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        m_fd = fd;
        return true;
    }
    // Saved before the handler and the logging run, as either may overwrite errno.
    const int code = errno;
    m_lastError = code;
    if (auto handler = OnOpenError)
        handler(this, m_pipeNumber, code, path);
    QString line = QStringLiteral("TUSBPipe.FOpenUSBDeviceFile - Failed to open pipe %1: \"%2\"").arg(m_pipeNumber).arg(path);
    if (code != 0)
        line += QStringLiteral(", ") + GetErrorText(code);
    OutputDebugString(line);
    return false;
}

void TUSBPipe::OpenAction()
{
    if (m_opened.load())
        return;
    if (!FOpenUSBDeviceFile()) {
        OutputDebugString(QStringLiteral("TUSBPipe.OpenAction **ERROR** - FAILED TO OPEN Pipe %1").arg(m_pipeNumber));
        return;
    }
    m_readFailed = false;
    m_writeBlocked = false;
    m_readLimited = false;
    m_closedByDevice = false;
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        m_outBuffer.clear();
        m_outCount = 0;
        // A Pump still finishing a piece from before sees the changed number and leaves the fresh
        // count alone.
        ++m_outGeneration;
    }
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_inEnded = true;
    }
    // Set last, so that other threads see the pipe as open only after its state has been reset.
    m_opened = true;
}

void TUSBPipe::Close()
{
    if (!m_opened.load())
        return;
    // Cleared before the descriptor goes, so new calls turn away early; one already inside
    // SocketIo finishes first, because the close below needs the same lock.
    m_opened = false;
    QThread::yieldCurrentThread();
    {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Output for a closed pipe is dropped: it must not reach the device after a reconnection.
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        m_outBuffer.clear();
        m_outCount = 0;
        ++m_outGeneration;
    }
    m_writeBlocked = false;
    m_readFailed = false;
    m_readLimited = false;
    m_closedByDevice = false;
}

// Reports m_lastError, so callers must set it first. The code is copied because the handler may
// use the pipe and change it.
void TUSBPipe::OnPumpingError()
{
    const int code = m_lastError;
    if (auto handler = OnError)
        handler(this, m_pipeNumber, code);
    OutputDebugString(QStringLiteral("TUSBPipe.OnPumpingError - Pipe=%1, ERROR %2, %3").arg(m_pipeNumber).arg(code).arg(GetErrorText(code)));
}

// One non-blocking packet through the socket, under the lock Close takes; EBADF once the pipe is closed.
template <typename Io>
ssize_t TUSBPipe::SocketIo(int &Code, Io io)
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    if (m_fd < 0) {
        Code = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = io(m_fd);
    } while (n < 0 && errno == EINTR);
    // Taken while the lock is held and straight after the call, so nothing in between can replace
    // errno.
    Code = n < 0 ? errno : 0;
    return n;
}

// Returns the byte count, 0 when no bytes came, or -1 on failure. An empty socket and a
// zero-length packet both give 0; only m_zeroLengthPacket separates them.
int TUSBPipe::FReadUSBDevFile(QByteArray &Text)
{
    Text.clear();
    char buffer[IoBufferSize];
    const int length = pipeLength();
    int code = 0;
    const ssize_t n = SocketIo(code, [&](int fd) {
        const ssize_t got = ::recv(fd, buffer, size_t(length), MSG_DONTWAIT);
        if (got == 0) {
            // A zero-length packet reads as 0 like the end of the connection; a hang-up tells them apart.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) {
                // Turns the hang-up into an ordinary failure: SocketIo picks this value up as its
                // code, and PullData later takes ENODEV to mean that the device is gone.
                errno = ENODEV;
                return ssize_t(-1);
            }
            m_zeroLengthPacket = true;
        }
        return got;
    });
    if (n < 0 && (code == EAGAIN || code == EWOULDBLOCK)) {
        m_readFailed = false;
        return 0; // nothing waiting: the packet read returns no data
    }
    if (n >= 0) {
        m_readFailed = false;
        Text = QByteArray(buffer, int(n));
        return int(n);
    }
    m_lastError = code;
    m_readFailed = true;
    m_readErrorPending = true;
    OutputDebugString(QStringLiteral("TUSBPipe.FReadUSBDevFile Windows.ReadFile **ERROR** - Pipe=%1, Length=%2").arg(m_pipeNumber).arg(length)
                      + errorSuffix(code));
    return -1;
}

// Gathers packets until none is waiting, a read fails or a limit is reached. With 64-byte packets,
// eight make 512 bytes, which still allows another read; the ninth makes 576 and stops the loop.
int TUSBPipe::RecvData(QByteArray &Text)
{
    Text.clear();
    if (!m_opened.load()) {
        m_lastError = EBADF;
        OnPumpingError();
        OutputDebugString(QStringLiteral("TUSBPipe.RecvData **ERROR** - Pipe %1 not open!").arg(m_pipeNumber));
        return -1;
    }
    int reads = 0;
    int n = 0;
    m_zeroLengthPacket = false;
    do {
        QByteArray piece;
        n = FReadUSBDevFile(piece);
        ++reads;
        if (n > 0) {
            Text += piece;
            // A packet shorter than the full length ends a USB transfer: 100 bytes arrive as 64
            // and 36. A transfer of exactly 128 bytes has no short packet and needs a zero-length
            // one to mark its end.
            m_lastReadShort = n < pipeLength();
        }
    } while (Text.size() <= MaxPassLength && n > 0 && reads < MaxPassReads);
    const bool limited = Text.size() > MaxPassLength || reads >= MaxPassReads;
    if (limited)
        OutputDebugString(QStringLiteral("TUSBPipe.RecvData - Pipe=%1, Length/Packets=%2/%3 Length or packet count exceeded!")
                              .arg(m_pipeNumber).arg(Text.size()).arg(reads));
    // Stays clear when the last read found nothing, even if it was the eleventh, because no
    // further pass is needed then.
    m_readLimited = limited && n > 0;
    if (n < 0) {
        // The bytes read before the failure stay in Text: they may hold the reply the caller waits for.
        OutputDebugString(QStringLiteral("TUSBPipe.RecvData - Pipe=%1, n=%2").arg(m_pipeNumber).arg(n));
        return n;
    }
    return int(Text.size());
}

void TUSBPipe::PullData()
{
    QByteArray text;
    const int result = RecvData(text);
    const bool ended = m_zeroLengthPacket || (!text.isEmpty() && m_lastReadShort);
    if (result == 0) {
        int waiting;
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            if (m_zeroLengthPacket)
                m_inEnded = true;
            // The count is copied so that the handler runs without the lock; a handler calling
            // ReadBuffer would otherwise deadlock on m_inMutex.
            waiting = m_inCount;
        }
        // A zero-length packet alone still tells the consumer that the transfer has ended.
        if (waiting > 0 || m_zeroLengthPacket)
            if (auto handler = OnData)
                handler(this, m_pipeNumber, waiting);
        return;
    }
    if (!text.isEmpty()) {
        int count;
        {
            std::lock_guard<std::mutex> lock(m_inMutex);
            m_inBuffer += text;
            m_inCount += int(text.size());
            m_inEnded = ended;
            count = m_inCount;
        }
        // Below the trigger the bytes stay buffered unannounced; a later pass that reads nothing
        // then announces them through the branch above.
        if (count >= m_inputTrigger.load())
            if (auto handler = OnData)
                handler(this, m_pipeNumber, count);
    }
    if (result < 0) {
        // Marked only once the bytes read before the hang-up were announced: they may hold a reply.
        if (m_lastError == ENODEV || m_lastError == ECONNRESET)
            m_closedByDevice = true;
        // Set only by a failed socket read. When RecvData finds the pipe closed it has already
        // reported the error, so this avoids a second report.
        if (m_readErrorPending) {
            m_readErrorPending = false;
            OnPumpingError();
        }
        OutputDebugString(QStringLiteral("TUSBPipe.PullData **ERROR** - Pipe=%1, RecvData=%2").arg(m_pipeNumber).arg(result));
    }
}

int TUSBPipe::FWriteUSBDeviceFile(const char *Data, int Count)
{
    char buffer[IoBufferSize];
    const int length = std::clamp(Count, 0, IoBufferSize);
    std::memcpy(buffer, Data, size_t(length));
    int code = 0;
    // MSG_NOSIGNAL makes a vanished peer show up as EPIPE instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = SocketIo(code, [&](int fd) { return ::send(fd, buffer, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL); });
    if (n >= 0)
        return int(n);
    if (code == EAGAIN || code == EWOULDBLOCK) {
        // The device has not taken earlier packets yet: nothing moved, the rest goes on a later pass.
        m_writeBlocked = true;
        return 0;
    }
    m_lastError = code;
    if (code == EPIPE || code == ECONNRESET || code == ENOTCONN)
        m_closedByDevice = true;
    OutputDebugString(QStringLiteral("TUSBPipe.FWriteUSBDeviceFile Windows.WriteFile **ERROR** - Pipe=%1, Length=%2").arg(m_pipeNumber).arg(length)
                      + errorSuffix(code));
    OnPumpingError();
    return -1;
}

// Splits the data into packets: 20 bytes at a packet length of 8 go as 8, 8 and 4. It stops at the
// first packet that is blocked or fails and returns what was accepted before it; -1 means only
// that the pipe was closed on entry.
int TUSBPipe::PushData(const char *Data, int Count)
{
    if (!m_opened.load())
        return -1;
    const int piece = pipeLength();
    int total = 0;
    while (total < Count) {
        const int written = FWriteUSBDeviceFile(Data + total, std::min(piece, Count - total));
        if (written <= 0)
            break;
        total += written;
    }
    return total;
}

void TUSBPipe::Pump()
{
    if (IsInput()) {
        PullData();
        return;
    }
    // The lock is not held over the write: a failing write reports into the GUI thread, which
    // may be closing this pipe. A close or a new hand-over meanwhile changes the generation.
    QByteArray piece;
    int count;
    quint64 generation;
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        count = m_outCount.load(std::memory_order_acquire);
        if (count <= 0)
            return;
        piece = m_outBuffer.left(std::min(count, MaxPassWrite));
        generation = m_outGeneration;
    }
    // Cleared before writing, so that its value afterwards describes this pass alone.
    m_writeBlocked = false;
    const int chunk = int(piece.size());
    const int written = PushData(piece.constData(), chunk);
    std::lock_guard<std::mutex> lock(m_outMutex);
    if (generation != m_outGeneration)
        return;
    // Only a blocked write keeps its unsent part. With 100 bytes queued, a 64-byte piece that
    // blocks after 32 leaves 68. After any other failure the whole piece is dropped, so the same
    // bytes are not retried endlessly.
    const int moved = m_writeBlocked.load() && written >= 0 && written < chunk ? written : chunk;
    m_outBuffer.remove(0, moved);
    m_outCount.store(count - moved, std::memory_order_release);
}

// Queues a block for the worker and returns its length, which says nothing yet about delivery.
// Earlier output must drain first, since the buffer holds one block; on -1 the new data has not
// been queued.
int TUSBPipe::SendData(const QByteArray &Data, int Count)
{
    if (!m_opened.load()) {
        m_lastError = EBADF;
        OnPumpingError();
        OutputDebugString(QStringLiteral("TUSBPipe.SendData **ERROR** - Pipe %1 not open!").arg(m_pipeNumber));
        return -1;
    }
    Count = std::clamp(Count, 0, int(Data.size()));
    if (m_outCount.load(std::memory_order_acquire) > 0) {
        // Wait for the worker to write earlier output, but only while it can: a halted,
        // disconnecting or vanished device writes nothing, and a device that takes nothing for
        // the bound is given up.
        QTimer wake;
        // Fires about every millisecond, giving the wait below an event even when the program is
        // otherwise idle, so that the loop conditions are tested again.
        wake.start(1);
        QElapsedTimer stalled;
        stalled.start();
        int last = m_outCount.load(std::memory_order_acquire);
        while (m_outCount.load(std::memory_order_acquire) > 0 && m_opened.load()
               && !(m_device && (m_device->Halted || m_device->Disconnecting() || !m_device->IsConnected()))) {
            const int now = m_outCount.load(std::memory_order_acquire);
            if (now != last) {
                last = now;
                // The time limit covers a standstill, not the whole wait: 200 queued bytes going
                // down to 136, 72 and 8 restart it at each step.
                stalled.restart();
            } else if (stalled.elapsed() >= Clock::ms(SendDataTimeOutMs)) {
                break;
            }
            Fibers::waitForEvents();
        }
        // The pipe may have been closed during the wait, and Close also sets the count to zero, so
        // an empty queue alone does not prove that the output was written.
        if (!m_opened.load()) {
            m_lastError = EBADF;
            OnPumpingError();
            OutputDebugString(QStringLiteral("TUSBPipe.SendData **ERROR** - Pipe %1 not open!").arg(m_pipeNumber));
            return -1;
        }
        if (m_outCount.load(std::memory_order_acquire) > 0) {
            OutputDebugString(QStringLiteral("TUSBPipe.SendData **ERROR** - Pipe %1 earlier output not written!").arg(m_pipeNumber));
            return -1;
        }
    }
    // Placed after the wait, so a call with no data still waits for earlier output to drain.
    if (Count == 0)
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        m_outBuffer = Data.left(Count);
        m_outCount.store(Count, std::memory_order_release);
        ++m_outGeneration;
    }
    if (m_device)
        m_device->WakeWorker();
    return Count;
}

// Discards what is still queued; a packet already handed to the socket is not recalled.
void TUSBPipe::DropOutput()
{
    // A pass writing a piece meanwhile sees the new generation and leaves the count alone.
    std::lock_guard<std::mutex> lock(m_outMutex);
    m_outBuffer.clear();
    m_outCount = 0;
    ++m_outGeneration;
}

void TUSBPipe::ReadBuffer(QByteArray &Data)
{
    bool ended;
    ReadBuffer(Data, ended);
}

// Takes all buffered input and leaves the buffer empty. Bytes and end flag are read under one
// lock, so the flag belongs to the last bytes returned. It is not reset here: a second call
// without new input gives no data and the same flag.
void TUSBPipe::ReadBuffer(QByteArray &Data, bool &TransferEnded)
{
    std::lock_guard<std::mutex> lock(m_inMutex);
    m_inCount = 0;
    Data = m_inBuffer;
    m_inBuffer.clear();
    TransferEnded = m_inEnded;
}
