/*
 * Runs functions in the GUI thread for workers, by queuing them on the application object. Each
 * waiting call has its own stage, shared with its queued function and guarded by the gate's mutex,
 * as is the cancelled flag; Cancel() wakes the waiting threads.
 */
#include "GuiCallGate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {
bool inGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

std::shared_ptr<TGuiCallGate> TGuiCallGate::Create()
{
    return std::shared_ptr<TGuiCallGate>(new TGuiCallGate());
}

bool TGuiCallGate::Call(const std::function<void()> &Method)
{
    if (Cancelled())
        return false;
    // Queuing and waiting here would block the very thread that has to run Method.
    if (inGuiThread()) {
        if (Method)
            Method();
        return true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;

    enum class Stage { Queued, Running, Done, Dropped };
    auto stage = std::make_shared<Stage>(Stage::Queued);
    // Keeps the gate alive until the queued function is gone, even if the owner lets go of it.
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        app,
        [self, stage, Method]() {
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                if (self->m_cancelled || *stage == Stage::Dropped)
                    return;
                *stage = Stage::Running;
            }
            // Runs without the lock, so Method may itself call Cancel().
            if (Method)
                Method();
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                *stage = Stage::Done;
            }
            self->m_cv.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return *stage == Stage::Done || m_cancelled; });
    if (*stage == Stage::Done)
        return true;
    // Only a call that has not begun can be dropped; one already running goes on after this
    // returns false.
    if (*stage == Stage::Queued)
        *stage = Stage::Dropped;
    return false;
}

void TGuiCallGate::Post(const std::function<void()> &Method)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || Cancelled())
        return;
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        app,
        [self, Method]() {
            if (!self->Cancelled() && Method)
                Method();
        },
        Qt::QueuedConnection);
}

void TGuiCallGate::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_cv.notify_all();
}

bool TGuiCallGate::Cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}
