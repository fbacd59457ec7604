#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Synchronous calls from a worker into the GUI thread that the owner can give up. A worker that
// waits for the GUI thread while the GUI thread waits for the worker (stopping it) would deadlock;
// cancelling the gate releases every waiting worker and drops calls that have not started.
class TGuiCallGate : public std::enable_shared_from_this<TGuiCallGate> {
public:
    static std::shared_ptr<TGuiCallGate> Create();

    // Runs Method in the GUI thread and waits until it has run; true when it ran to its end, false
    // when the gate was cancelled first. Called in the GUI thread, Method runs at once.
    bool Call(const std::function<void()> &Method);
    // Posts Method to the GUI thread without waiting; it is dropped when the gate is cancelled first.
    void Post(const std::function<void()> &Method);

    // Any thread: give up every pending and later call; waiting workers return at once.
    void Cancel();
    bool Cancelled() const;

private:
    TGuiCallGate() = default;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_cancelled = false;
};
