/*
 * Accepts one client at a time on a Unix stream socket, gathers one length-prefixed message from
 * it, stores it, then answers or waits. The constructor binds and listens before it starts the
 * thread, so a client can connect as soon as construction returns. The mutex guards the message
 * list, which other threads copy out.
 */
#include "TraceViewerFake.h"

#include "UnixSocketAddress.h"

#include <QtEndian>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SimTraceViewer::SimTraceViewer(const QString &folder, QByteArray reply) : m_reply(std::move(reply))
{
    sockaddr_un addr;
    if (MakeUnixSocketAddress(folder + QStringLiteral("/PipeDebugPipe"), addr)) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) < 0 ||
                          ::listen(m_fd, 8) < 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
}

SimTraceViewer::~SimTraceViewer()
{
    // The flag is set before shutdown() wakes accept(), and the descriptor is closed after the
    // join, while nothing uses it any more.
    m_stop = true;
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
}

QList<QByteArray> SimTraceViewer::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

QByteArray SimTraceViewer::texts() const
{
    QByteArray all;
    for (const QByteArray &m : messages())
        all += m.mid(12) + '\n';
    return all;
}

void SimTraceViewer::run()
{
    while (!m_stop) {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        QByteArray in;
        char buf[9000];
        // The first four bytes give the total length, head included: with 20 there, reading goes
        // on until 20 bytes are in. Two silent seconds or a hang-up end it early, and what came is
        // still stored.
        while (in.size() < 12 || in.size() < qFromLittleEndian<qint32>(in.constData())) {
            pollfd pf{c, POLLIN, 0};
            if (::poll(&pf, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, int(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages << in;
        }
        if (!m_reply.isNull())
            ::send(c, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
        else
            ::recv(c, buf, sizeof buf, 0); // silent: holds the line until the client gives up
        ::close(c);
    }
}
