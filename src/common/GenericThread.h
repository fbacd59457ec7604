#pragma once

#include "GuiCallGate.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

using TNotifyEvent = std::function<void(QObject *Sender)>;

// A method pointer that the GUI thread binds while the worker reads it; each read takes a copy, so
// rebinding never tears a call that is under way.
class TThreadMethod {
public:
    TThreadMethod() = default;
    TThreadMethod(const TThreadMethod &) = delete;
    TThreadMethod &operator=(const TThreadMethod &) = delete;

    TThreadMethod &operator=(TNotifyEvent Method);
    TThreadMethod &operator=(std::nullptr_t);
    explicit operator bool() const;
    TNotifyEvent get() const;

private:
    mutable std::mutex m_mutex;
    TNotifyEvent m_method;
};

class TGenericThread;

// A channel's enable flag: setting it wakes a worker that waits with both channels idle.
class TChannelFlag {
public:
    explicit TChannelFlag(TGenericThread &Owner) : m_owner(Owner) {}
    TChannelFlag(const TChannelFlag &) = delete;
    TChannelFlag &operator=(const TChannelFlag &) = delete;

    TChannelFlag &operator=(bool Value)
    {
        store(Value);
        return *this;
    }
    void store(bool Value);
    bool load() const { return m_value.load(); }
    operator bool() const { return m_value.load(); }

private:
    TGenericThread &m_owner;
    std::atomic<bool> m_value{false};
};

// The worker thread of a dock page: two channels served in turn, each a method run in the worker
// and a method run afterwards in the GUI thread, started and stopped by its enable flag.
// The owner creates it, binds the channels and calls start(); destroying it stops the loop.
class TGenericThread : public QThread {
    Q_OBJECT

public:
    explicit TGenericThread(QObject *parent = nullptr);
    ~TGenericThread() override;

    TThreadMethod Channel1Execute;
    TThreadMethod Channel1Sync;
    TChannelFlag Channel1Enabled{*this};
    TThreadMethod Channel2Execute;
    TThreadMethod Channel2Sync;
    TChannelFlag Channel2Enabled{*this};

    // Runs Method in the GUI thread and returns when it has run. Once a stop was asked the call is
    // given up instead (result false), so that stopping never waits on a busy GUI thread.
    bool SynchronizeCall(const std::function<void()> &Method, QObject *Sender = nullptr);
    // Runs Method in the GUI thread without waiting for it, in order with the calls above; dropped
    // once a stop was asked.
    void PostCall(const std::function<void()> &Method);

    // GUI-thread targets of the channels' synchronized calls.
    void RunChannel1Sync();
    void RunChannel2Sync();

    // GUI thread: binds a channel-2 job and enables the channel; a job armed while another one is
    // armed or running waits until that one's completion has cleared the channel.
    void ArmChannel2Job(TNotifyEvent Execute, TNotifyEvent Sync);
    int WaitingJobCount() const { return m_waitingCount.load(); }

    // Asks the loop to end after the channel method in progress; does not wait.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }

protected:
    void run() override;
    virtual void Execute();

private:
    friend class TChannelFlag;
    void RunChannel(int Channel);
    // With both channels off the worker sleeps until one is enabled or the thread is stopped.
    void WaitForWork();
    void Wake();
    void RunSync(int Channel, const TNotifyEvent &Sync);
    void IdleSleep();
    void ArmWaitingJob();

    std::shared_ptr<TGuiCallGate> m_gate;
    std::atomic<bool> m_terminated{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCv;

    std::atomic<bool> m_channel2Busy{false};

    std::deque<std::pair<TNotifyEvent, TNotifyEvent>> m_waitingJobs; // GUI thread only
    std::atomic<int> m_waitingCount{0};
};
