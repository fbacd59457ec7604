/*
 * Runs the instrument behind the master side of a pseudo-terminal. The notifier calls readable(),
 * which drains the master and passes each unframed message on; the reply comes back through
 * OnReply and is framed and written to the same descriptor. open() starts with close(), and its
 * failures after the master is opened end there too, so close() must cope with a half-open state.
 */
#include "InstrumentPtyCarrier.h"

#include "InstrumentSimulator.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

InstrumentPtyCarrier::InstrumentPtyCarrier(InstrumentSimulator *instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument)
{
}

InstrumentPtyCarrier::~InstrumentPtyCarrier() { close(); }

bool InstrumentPtyCarrier::open(const QString &linkPath)
{
    close();
    // Non-blocking, because readable() reads until nothing is left and would otherwise hang the
    // event loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return false;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        close();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        close();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Holding the slave open keeps the master readable between the PC's opens and closes; raw mode
    // so that no byte is translated on the way.
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slaveKeep >= 0) {
        termios t{};
        if (::tcgetattr(m_slaveKeep, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_slaveKeep, TCSANOW, &t);
        }
    }
    if (!linkPath.isEmpty()) {
        // A link left by an earlier run would make the new one fail.
        QFile::remove(linkPath);
        if (!QFile::link(m_slavePath, linkPath)) {
            close();
            return false;
        }
        m_linkPath = linkPath;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstrumentPtyCarrier::readable);
    m_instrument->OnReply = [this](const QByteArray &reply) { write(InstrumentFrameReader::frame(reply)); };
    return true;
}

void InstrumentPtyCarrier::close()
{
    // Deleted before the master is closed, so the notifier never watches a closed descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_instrument)
        m_instrument->OnReply = nullptr;
    if (!m_linkPath.isEmpty()) {
        QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveKeep = m_master = -1;
}

void InstrumentPtyCarrier::readable()
{
    char buffer[2048];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        // Ends on an empty queue (EAGAIN) as well as on an error.
        if (n <= 0)
            break;
        for (const QByteArray &message : m_reader.feed(QByteArray(buffer, int(n))))
            m_instrument->receive(message);
    }
}

void InstrumentPtyCarrier::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    int stalls = 0;
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            // A full buffer is retried after 1 ms, and progress resets the count. After about a
            // second without progress the rest of the frame is given up, and the thread is blocked
            // for that time.
            stalls = 0;
        } else if (n < 0 && errno == EAGAIN && ++stalls < 1000) {
            ::usleep(1000);
        } else {
            break;
        }
    }
    // Counts what was really written, also when the frame was cut off.
    m_bytesSent += done;
}
