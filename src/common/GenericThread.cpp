/*
 * Runs a worker loop that serves two channels in turn and hands their completions to the GUI
 * thread through a call gate. The flags and bound methods are shared between the threads, while
 * the queue of waiting channel-2 jobs belongs to the GUI thread, which moves one job at a time
 * into the channel. A channel runs again on each pass while its flag is set, so a one-time job
 * needs its sync method or another caller to clear the flag.
 */
#include "GenericThread.h"

#include "Clock.h"

#include <QPointer>

#include <chrono>

TThreadMethod &TThreadMethod::operator=(TNotifyEvent Method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_method = std::move(Method);
    return *this;
}

TThreadMethod &TThreadMethod::operator=(std::nullptr_t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_method = nullptr;
    return *this;
}

TThreadMethod::operator bool() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return bool(m_method);
}

TNotifyEvent TThreadMethod::get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_method;
}

void TChannelFlag::store(bool Value)
{
    // The value is stored before the wake-up, so the worker's wait condition sees it.
    m_value.store(Value);
    if (Value)
        m_owner.Wake();
}

TGenericThread::TGenericThread(QObject *parent) : QThread(parent), m_gate(TGuiCallGate::Create()) {}

TGenericThread::~TGenericThread()
{
    // The worker may be waiting for the GUI thread, which is here: cancelling the gate frees it.
    Terminate();
    wait();
}

void TGenericThread::Terminate()
{
    m_terminated.store(true);
    requestInterruption();
    m_gate->Cancel();
    {
        // Holding the mutex for a moment ensures that the worker is not between checking its
        // condition and falling asleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(m_sleepMutex);
    }
    m_sleepCv.notify_all();
}

bool TGenericThread::SynchronizeCall(const std::function<void()> &Method, QObject *)
{
    return m_gate->Call(Method);
}

void TGenericThread::PostCall(const std::function<void()> &Method)
{
    m_gate->Post(Method);
}

void TGenericThread::RunChannel1Sync()
{
    RunSync(1, Channel1Sync.get());
}

void TGenericThread::RunChannel2Sync()
{
    RunSync(2, Channel2Sync.get());
}

void TGenericThread::RunSync(int Channel, const TNotifyEvent &Sync)
{
    // The sync method may free this thread (its page closes), which ends the worker's wait.
    const QPointer<TGenericThread> alive(this);
    if (Sync)
        Sync(this);
    if (alive && Channel == 2)
        ArmWaitingJob();
}

void TGenericThread::ArmChannel2Job(TNotifyEvent Execute, TNotifyEvent Sync)
{
    // Queued even when the channel is free, so that jobs start in the order they were armed.
    m_waitingJobs.emplace_back(std::move(Execute), std::move(Sync));
    m_waitingCount.store(int(m_waitingJobs.size()));
    ArmWaitingJob();
}

void TGenericThread::ArmWaitingJob()
{
    // Does nothing while the channel is in use; RunSync or the call posted by RunChannel tries
    // again later.
    if (m_waitingJobs.empty() || Channel2Enabled.load() || m_channel2Busy.load())
        return;
    auto job = std::move(m_waitingJobs.front());
    m_waitingJobs.pop_front();
    m_waitingCount.store(int(m_waitingJobs.size()));
    // Methods before the flag: the worker reads the flag first.
    Channel2Execute = std::move(job.first);
    Channel2Sync = std::move(job.second);
    Channel2Enabled.store(true);
}

void TGenericThread::run()
{
    Execute();
}

void TGenericThread::Execute()
{
    while (!Terminated()) {
        if (!Channel1Enabled.load() && !Channel2Enabled.load()) {
            WaitForWork();
            continue;
        }
        RunChannel(1);
        if (Terminated())
            break;
        RunChannel(2);
    }
}

void TGenericThread::RunChannel(int Channel)
{
    TChannelFlag &enabled = Channel == 1 ? Channel1Enabled : Channel2Enabled;
    if (!enabled.load()) {
        // This pause also paces the loop when only the other channel is on. Only a stop cuts it
        // short; Wake does not.
        IdleSleep();
        return;
    }
    if (Channel == 2)
        m_channel2Busy.store(true);
    // The pair is taken together, so a rebinding during the job never mixes two jobs' methods.
    const TNotifyEvent execute = (Channel == 1 ? Channel1Execute : Channel2Execute).get();
    const TNotifyEvent sync = (Channel == 1 ? Channel1Sync : Channel2Sync).get();
    if (execute)
        execute(this);
    // Cleared before the sync call, because RunSync arms the next job from there and ArmWaitingJob
    // refuses while this flag is set.
    if (Channel == 2)
        m_channel2Busy.store(false);
    if (sync && !Terminated())
        m_gate->Call([this, Channel, sync] { RunSync(Channel, sync); });
    if (Channel == 2) {
        // A job that ended without a completion in the GUI thread still lets the next one start.
        if (m_waitingCount.load() > 0 && !Channel2Enabled.load())
            m_gate->Post([this] { ArmWaitingJob(); });
    }
}

void TGenericThread::WaitForWork()
{
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_sleepCv.wait(lock, [this] { return Terminated() || Channel1Enabled.load() || Channel2Enabled.load(); });
}

void TGenericThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
    }
    m_sleepCv.notify_all();
}

void TGenericThread::IdleSleep()
{
    std::unique_lock<std::mutex> lock(m_sleepMutex);
    m_sleepCv.wait_for(lock, std::chrono::milliseconds(Clock::ms(10)), [this] { return Terminated(); });
}
