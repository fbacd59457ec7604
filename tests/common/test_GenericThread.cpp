/*
 * Exercises a worker thread with two channels, each with an execute method run in the worker, a
 * sync method run in the GUI thread and an enable flag. The tests arm channels or queue jobs on
 * channel 2, then watch the order, the thread and the number of runs. The choice of wait matters:
 * spinUntil leaves the GUI thread's events unserved, while waitUntil lets sync methods run. Later
 * tests destroy the thread while it is busy or blocked, and measure that an idle worker really
 * sleeps.
 */
#include "GenericThread.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Waits without serving the GUI thread's events: whatever the worker does meanwhile cannot rely on it.
bool spinUntil(const std::function<bool()> &pred, int timeoutMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        // The condition is asked once more at the deadline, so a result that arrived during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool inGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Records what ran, in order, from any thread.
struct Trace {
    // Execute methods add from the worker and sync methods from the GUI thread, so both adding and
    // reading take the lock.
    std::mutex mutex;
    QStringList items;
    void add(const QString &item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        items << item;
    }
    QStringList get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
};

} // namespace

// The methods are set but neither flag is, and 150 ms with a started worker must pass without a
// call.
TEST(GenericThread, IdleChannelsNeverRunTheirMethods)
{
    std::atomic<int> calls{0};
    TGenericThread thread;
    for (TThreadMethod *m : {&thread.Channel1Execute, &thread.Channel1Sync, &thread.Channel2Execute,
                             &thread.Channel2Sync})
        *m = [&](QObject *) { ++calls; };
    thread.start();
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() > 150; }, 1000);
    EXPECT_EQ(calls.load(), 0);
}

TEST(GenericThread, ExecuteWithoutSyncNeverWaitsForTheGuiThread)
{
    // The GUI thread serves no events here: a worker that entered it would stall at once.
    std::atomic<int> runs{0};
    std::atomic<bool> inWorker{true};
    TGenericThread thread;
    // The flag stays set, so the method is repeated pass after pass; five runs show that the
    // worker did not stop to wait after the first one.
    thread.Channel1Execute = [&](QObject *sender) {
        if (inGuiThread() || sender != &thread)
            inWorker = false;
        ++runs;
    };
    thread.Channel1Enabled = true;
    thread.start();
    EXPECT_TRUE(spinUntil([&] { return runs.load() >= 5; }));
    EXPECT_TRUE(inWorker.load());
}

TEST(GenericThread, ChannelOneRunsBeforeChannelTwoInEveryPass)
{
    Trace trace;
    std::atomic<bool> syncInGui{true};
    // A plain int is enough: the sync method that counts and the waiting test both run in the GUI
    // thread.
    int passes = 0;
    TGenericThread thread;
    thread.Channel1Execute = [&](QObject *) { trace.add("E1"); };
    thread.Channel1Sync = [&](QObject *) {
        syncInGui = syncInGui && inGuiThread();
        trace.add("S1");
    };
    thread.Channel2Execute = [&](QObject *) { trace.add("E2"); };
    thread.Channel2Sync = [&](QObject *) {
        syncInGui = syncInGui && inGuiThread();
        trace.add("S2");
        // The flags are cleared in the last step of the third pass, so the trace ends on a whole
        // pass and can be compared in groups of four.
        if (++passes == 3) {
            thread.Channel1Enabled = false;
            thread.Channel2Enabled = false;
        }
    };
    // Channel 2 first, so that the order seen is the loop's, not the arming's.
    thread.Channel2Enabled = true;
    thread.Channel1Enabled = true;
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return passes == 3; }));
    // Gives a wrongly started fourth pass time to show up in the trace.
    waitUntil([] { return false; }, 60);

    QStringList items = trace.get();
    // The worker may have started channel 2 of a pass before channel 1 was enabled.
    if (items.mid(0, 2) == QStringList{"E2", "S2"})
        items = items.mid(2);
    const QStringList pass{"E1", "S1", "E2", "S2"};
    // Three counted passes, less one that may have begun with channel 2 only, leave at least two
    // whole ones, or 8 entries.
    ASSERT_GE(items.size(), 8);
    ASSERT_EQ(items.size() % 4, 0) << items.join(' ').toStdString();
    for (int i = 0; i < items.size(); i += 4)
        EXPECT_EQ(items.mid(i, 4), pass) << items.join(' ').toStdString();
    EXPECT_TRUE(syncInGui.load());
}

// A channel without an execute method still runs its sync method once per pass. Clearing the flag
// from inside the sync method must take effect before the next pass, so the count stays at 3
// through the extra wait.
TEST(GenericThread, SyncOnlyChannelRunsOncePerPassUntilItClearsItsFlag)
{
    int ticks = 0;
    TGenericThread thread;
    thread.Channel1Sync = [&](QObject *sender) {
        EXPECT_EQ(sender, &thread);
        if (++ticks == 3)
            thread.Channel1Enabled = false;
    };
    thread.Channel1Enabled = true;
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return ticks == 3; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 3);

    // Arming again runs exactly one more step.
    thread.Channel1Sync = [&](QObject *) {
        ++ticks;
        thread.Channel1Enabled = false;
    };
    thread.Channel1Enabled = true;
    ASSERT_TRUE(waitUntil([&] { return ticks == 4; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(ticks, 4);
}

TEST(GenericThread, JobArmedWhileAnotherRunsWaitsForItsCompletion)
{
    Trace trace;
    std::atomic<bool> releaseFirst{false};
    std::atomic<bool> firstStarted{false};
    TGenericThread thread;
    // Builds a completion that clears the execute method and the flag, which ends the job and
    // frees the channel for the next one. The name is captured by copy because the parameter is
    // gone by the time the completion runs.
    auto completion = [&](const QString &name) {
        return [&, name](QObject *) {
            trace.add(name + " done");
            thread.Channel2Execute = nullptr;
            thread.Channel2Enabled = false;
        };
    };
    thread.start();
    thread.ArmChannel2Job(
        [&](QObject *) {
            firstStarted = true;
            trace.add("template");
            // Keeps the first job running in the worker until the test lets it go, so the second
            // is sure to be armed in the meantime.
            spinUntil([&] { return releaseFirst.load(); });
        },
        completion("template"));
    ASSERT_TRUE(spinUntil([&] { return firstStarted.load(); }));

    thread.ArmChannel2Job([&](QObject *) { trace.add("database"); }, completion("database"));
    // The count covers only the job that waits, not the one that runs.
    EXPECT_EQ(thread.WaitingJobCount(), 1);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(trace.get(), QStringList{"template"});

    releaseFirst = true;
    ASSERT_TRUE(waitUntil([&] { return trace.get().size() == 4; }));
    // The second job must start after the first one's completion, not merely after its execute
    // method.
    EXPECT_EQ(trace.get(), (QStringList{"template", "template done", "database", "database done"}));
    EXPECT_EQ(thread.WaitingJobCount(), 0);
}

// Without a completion the job ends by clearing the flag itself, in the worker. The second job is
// armed while the first is held back, and must start even though no sync method runs between the
// two.
TEST(GenericThread, JobWithoutCompletionStillLetsTheWaitingJobStart)
{
    Trace trace;
    std::atomic<bool> release{false};
    TGenericThread thread;
    thread.start();
    thread.ArmChannel2Job(
        [&](QObject *) {
            spinUntil([&] { return release.load(); });
            trace.add("first");
            thread.Channel2Enabled = false;
        },
        nullptr);
    thread.ArmChannel2Job(
        [&](QObject *) {
            trace.add("second");
            thread.Channel2Enabled = false;
        },
        nullptr);
    release = true;
    ASSERT_TRUE(waitUntil([&] { return trace.get().size() == 2; }));
    EXPECT_EQ(trace.get(), (QStringList{"first", "second"}));
}

// The worker waits for the GUI thread while the GUI thread destroys it.
struct BlockedCallCase {
    const char *name;
    bool throughSynchronizeCall; // else through the channel's own sync method
};

class GenericThreadDestruction : public ::testing::TestWithParam<BlockedCallCase> {};

// The GUI thread destroys the worker while the worker waits for that same thread. The destructor
// has to drop the pending call, because waiting for it to be served would block both sides for
// good.
TEST_P(GenericThreadDestruction, ReturnsWithinASecondAndDropsTheCall)
{
    std::atomic<bool> aboutToCall{false};
    // Starts at -1 for "has not returned"; afterwards 1 means the method ran and 0 that the call
    // was dropped.
    std::atomic<int> callResult{-1};
    bool guiMethodRan = false;
    auto thread = std::make_unique<TGenericThread>();
    if (GetParam().throughSynchronizeCall) {
        thread->Channel2Execute = [&](QObject *sender) {
            auto *self = static_cast<TGenericThread *>(sender);
            aboutToCall = true;
            callResult = self->SynchronizeCall([&] { guiMethodRan = true; }) ? 1 : 0;
        };
    } else {
        thread->Channel2Execute = [&](QObject *) { aboutToCall = true; };
        thread->Channel2Sync = [&](QObject *) { guiMethodRan = true; };
    }
    thread->Channel2Enabled = true;
    thread->start();
    ASSERT_TRUE(spinUntil([&] { return aboutToCall.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block in the call

    QElapsedTimer t;
    t.start();
    thread.reset();
    EXPECT_LT(t.elapsed(), 1000);

    waitUntil([] { return false; }, 50); // the dropped call must not run later either
    EXPECT_FALSE(guiMethodRan);
    // Only this variant sees a return value. The destructor has returned by now, so the worker
    // must have come out of SynchronizeCall with false.
    if (GetParam().throughSynchronizeCall) {
        EXPECT_EQ(callResult.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, GenericThreadDestruction,
                         ::testing::Values(BlockedCallCase{"SynchronizeCall", true},
                                           BlockedCallCase{"ChannelSync", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The sync method deletes the thread whose worker is waiting for that method to return. The
// destructor must therefore not wait for the method to finish, on either channel.
TEST(GenericThread, SyncMethodMayFreeItsThread)
{
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        bool freed = false;
        auto *thread = new TGenericThread;
        TNotifyEvent closePage = [&](QObject *sender) {
            delete static_cast<TGenericThread *>(sender);
            // Runs after the delete, so the method's closure must still exist once the thread
            // object is gone.
            freed = true;
        };
        if (channel == 1) {
            thread->Channel1Sync = closePage;
            thread->Channel1Enabled = true;
        } else {
            thread->ArmChannel2Job(nullptr, closePage);
            // Also covers deletion with a job still in the queue.
            thread->ArmChannel2Job([](QObject *) {}, nullptr); // waits behind the first job
        }
        thread->start();
        ASSERT_TRUE(waitUntil([&] { return freed; }, 2000));
    }
}

// Unlike a blocked call, a running execute method is waited for. It uses locals of this test by
// reference, and the 50 ms sleep makes an early return of the destructor visible as finished still
// being false.
TEST(GenericThread, DestructionLetsTheRunningExecuteMethodFinish)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto thread = std::make_unique<TGenericThread>();
    thread->Channel2Execute = [&](QObject *) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    };
    thread->Channel2Enabled = true;
    thread->start();
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    thread.reset();
    EXPECT_TRUE(finished.load());
}

// A job can report progress in the middle of its work. Each SynchronizeCall returns only after the
// method has run, so the steps arrive in order, and the log needs no lock because it is changed in
// the GUI thread.
TEST(GenericThread, SynchronizeCallRunsProgressInTheGuiThreadWhileAJobRuns)
{
    QStringList log;
    std::atomic<bool> done{false};
    std::atomic<bool> allRan{true};
    TGenericThread thread;
    thread.Channel2Execute = [&](QObject *sender) {
        auto *self = static_cast<TGenericThread *>(sender);
        for (int i = 1; i <= 3; ++i) {
            const QString line = QString("step %1").arg(i);
            if (!self->SynchronizeCall([&log, line] { log << (inGuiThread() ? line : "wrong thread"); }))
                allRan = false;
        }
        // Without this the channel would run the job again on the next pass and log more steps.
        self->Channel2Enabled = false;
        done = true;
    };
    thread.Channel2Enabled = true;
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(allRan.load());
    EXPECT_EQ(log, (QStringList{"step 1", "step 2", "step 3"}));

    // From the GUI thread itself the method runs at once.
    bool direct = false;
    // Queuing the call here would wait for a thread that is itself waiting, so the method has to
    // be run directly.
    EXPECT_TRUE(thread.SynchronizeCall([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

namespace {

// Times the thread has gone to sleep and been woken, as the kernel counts them.
long voluntarySwitches(pid_t tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return -1;
}

} // namespace

// A page's worker with nothing to do sleeps until a channel is enabled, instead of waking every few
// milliseconds to look: sixty idle pages would otherwise keep a core busy.
TEST(GenericThread, IdleWorkerSleepsUntilAChannelIsEnabled)
{
    std::atomic<pid_t> tid{0};
    std::atomic<int> runs{0};
    TGenericThread thread;
    thread.Channel1Execute = [&](QObject *) {
        // Stored before runs goes up, so the id is valid as soon as the test sees the first run.
        tid = pid_t(::gettid());
        ++runs;
        // One enable gives one run, after which the worker has nothing to do.
        thread.Channel1Enabled = false;
    };
    thread.Channel1Enabled = true;
    thread.start();
    ASSERT_TRUE(spinUntil([&] { return runs.load() == 1; }));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Settled: no further wake-up from the pass that just ended.
        long before = voluntarySwitches(tid);
        ASSERT_GE(before, 0);
        // Samples up to 20 times, 10 ms apart, until two readings agree; that reading is the base
        // for the measurement.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const long now = voluntarySwitches(tid);
            if (now == before)
                break;
            before = now;
        }
        // A worker that polled every 10 ms would have woken some twenty times.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Allows two stray wake-ups, well under the twenty or so of a polling worker.
        EXPECT_LE(voluntarySwitches(tid) - before, 2);
        EXPECT_EQ(runs.load(), round + 1);

        // Enabling a channel wakes it at once.
        thread.Channel1Enabled = true;
        // The first run came before the loop, so round 0 waits for 2 runs and round 1 for 3. The
        // second round shows that the worker goes back to sleep after being woken.
        ASSERT_TRUE(spinUntil([&] { return runs.load() == round + 2; }, 10000));
    }
}
