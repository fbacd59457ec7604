#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

// A trace viewer on "PipeDebugPipe" in a runtime folder: records each message it receives whole
// and answers with `reply`, or, with a null reply, stays silent until the client gives up.
class SimTraceViewer {
public:
    SimTraceViewer(const QString &folder, QByteArray reply);
    ~SimTraceViewer();
    SimTraceViewer(const SimTraceViewer &) = delete;
    SimTraceViewer &operator=(const SimTraceViewer &) = delete;

    bool listening() const { return m_fd >= 0; }
    QList<QByteArray> messages() const;
    // The text part (after the 12-byte head) of every message, one line each.
    QByteArray texts() const;

private:
    void run();

    int m_fd = -1;
    QByteArray m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_messages;
};
