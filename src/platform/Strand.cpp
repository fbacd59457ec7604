#include "Strand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define VX_STRAND_ASAN 1
#endif

namespace {

// Instrumented builds need room for the checker's padding around every frame.
#ifdef VX_STRAND_ASAN
constexpr std::size_t StackSize = std::size_t(2) << 20;
#else
constexpr std::size_t StackSize = std::size_t(1) << 20;
#endif
// Between looks at the waiting strands when nothing wakes them earlier.
constexpr int LookIntervalMs = 10;

struct Fiber {
    ucontext_t context{};
    ucontext_t resumer{};
    char *mapping = nullptr; // guard page first, then the stack
    char *stack = nullptr;
    std::function<void()> work;
    const QObject *owner = nullptr;
    bool finished = true;
    bool waiting = false;
    bool cancelled = false;
    std::exception_ptr error;
    // What the waiting strand looks at; both live in its suspended wait.
    const std::function<bool()> *done = nullptr;
    const std::function<void()> *poll = nullptr;
    qint64 deadline = -1;
    qint64 resumedAt = 0;
    // The checker's view of the stacks on either side of a switch.
    void *fakeStack = nullptr;
    const void *resumerBottom = nullptr;
    std::size_t resumerSize = 0;
};

thread_local Fiber *t_current = nullptr;

class Scheduler {
public:
    std::vector<std::unique_ptr<Fiber>> fibers;
    std::vector<Fiber *> spare;
    std::vector<Fiber *> waiting;
    std::vector<const QObject *> cancelling;
    quint64 looks = 0;
    bool lookSoon = false;
    QPointer<QTimer> timer;
    QElapsedTimer clock;

    Scheduler() { clock.start(); }
    qint64 now() const { return clock.elapsed(); }

    Fiber *take();
    void resume(Fiber *f);
    void look();
    void arm(int intervalMs);
    void rearm();
    void stopWaiting(Fiber *f);
};

// Reached through a pointer that is never freed: the stacks of strands still waiting at exit stay
// readable to the leak checker, and nothing runs after the application is gone.
Scheduler &scheduler()
{
    static Scheduler *s = new Scheduler;
    return *s;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void switchInto(Fiber *f)
{
#ifdef VX_STRAND_ASAN
    void *fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, f->stack, StackSize);
#endif
    swapcontext(&f->resumer, &f->context);
#ifdef VX_STRAND_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

void switchOut(Fiber *f)
{
#ifdef VX_STRAND_ASAN
    __sanitizer_start_switch_fiber(&f->fakeStack, f->resumerBottom, f->resumerSize);
#endif
    swapcontext(&f->context, &f->resumer);
#ifdef VX_STRAND_ASAN
    __sanitizer_finish_switch_fiber(f->fakeStack, &f->resumerBottom, &f->resumerSize);
#endif
}

void entry()
{
    Fiber *f = t_current;
#ifdef VX_STRAND_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &f->resumerBottom, &f->resumerSize);
#endif
    for (;;) {
        try {
            f->work();
        } catch (const TStrandCancelled &) {
        } catch (...) {
            f->error = std::current_exception();
        }
        f->work = nullptr;
        f->finished = true;
        switchOut(f);
    }
}

Fiber *Scheduler::take()
{
    if (!spare.empty()) {
        Fiber *f = spare.back();
        spare.pop_back();
        return f;
    }
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, StackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto f = std::make_unique<Fiber>();
    f->mapping = static_cast<char *>(mapping);
    // An overflowing strand faults on the guard page instead of writing over its neighbour.
    mprotect(f->mapping, page, PROT_NONE);
    f->stack = f->mapping + page;
#ifdef VX_STRAND_ASAN
    __lsan_register_root_region(f->stack, StackSize);
#endif
    getcontext(&f->context);
    f->context.uc_stack.ss_sp = f->stack;
    f->context.uc_stack.ss_size = StackSize;
    f->context.uc_link = nullptr;
    makecontext(&f->context, &entry, 0);
    fibers.push_back(std::move(f));
    return fibers.back().get();
}

void Scheduler::resume(Fiber *f)
{
    stopWaiting(f);
    Fiber *previous = t_current;
    t_current = f;
    f->resumedAt = now();
    switchInto(f);
    t_current = previous;
    if (!f->finished)
        return;
    f->owner = nullptr;
    f->cancelled = false;
    std::exception_ptr error = std::exchange(f->error, nullptr);
    spare.push_back(f);
    if (error)
        std::rethrow_exception(error);
}

void Scheduler::stopWaiting(Fiber *f)
{
    if (!f->waiting)
        return;
    f->waiting = false;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), f), waiting.end());
}

void Scheduler::look()
{
    // A strand resumed here may run the event loop, and this look again inside it: every strand is
    // taken off the list before it is resumed, so none is resumed twice.
    ++looks;
    lookSoon = false;
    const std::vector<Fiber *> snapshot = waiting;
    for (Fiber *f : snapshot) {
        if (!f->waiting)
            continue;
        bool go = f->cancelled;
        if (!go) {
            if (f->poll && *f->poll)
                (*f->poll)();
            if (!f->waiting)
                continue;
            go = (*f->done)() || (f->deadline >= 0 && now() >= f->deadline);
        }
        if (go && f->waiting)
            resume(f);
    }
    rearm();
}

void Scheduler::arm(int intervalMs)
{
    if (!timer) {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, t, [] { scheduler().look(); });
        timer = t;
    }
    if (timer->isActive() && timer->remainingTime() <= intervalMs)
        return;
    timer->start(intervalMs);
}

void Scheduler::rearm()
{
    if (waiting.empty()) {
        if (timer)
            timer->stop();
        return;
    }
    qint64 interval = lookSoon ? 0 : LookIntervalMs;
    const qint64 at = now();
    for (const Fiber *f : waiting) {
        if (f->deadline >= 0)
            interval = std::min(interval, std::max<qint64>(0, f->deadline - at));
    }
    arm(int(interval));
}

// The nested form: the event loop runs inside the caller until done() or the limit.
bool pumpUntil(const std::function<bool()> &done, qint64 limitMs, const std::function<void()> &poll)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A wake-up timer bounds each blocking wait, so a state change without an event is seen.
    QTimer wake;
    wake.setSingleShot(true);
    for (;;) {
        if (poll)
            poll();
        if (done())
            return true;
        qint64 step = LookIntervalMs;
        if (limitMs >= 0) {
            const qint64 left = limitMs - elapsed.elapsed();
            if (left <= 0)
                return done();
            step = std::min(step, left);
        }
        wake.start(int(step));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

void Strand::run(const QObject *owner, std::function<void()> work)
{
    if (!work)
        return;
    Scheduler &s = scheduler();
    Fiber *f = onGuiThread() ? s.take() : nullptr;
    if (!f) {
        work();
        return;
    }
    f->work = std::move(work);
    f->owner = owner;
    f->finished = false;
    f->cancelled = std::find(s.cancelling.begin(), s.cancelling.end(), owner) != s.cancelling.end();
    s.resume(f);
}

bool Strand::active() { return t_current != nullptr; }

bool Strand::waitUntil(const std::function<bool()> &done, qint64 limitMs, const std::function<void()> &poll)
{
    Fiber *f = t_current;
    if (!f)
        return pumpUntil(done, limitMs, poll);
    Scheduler &s = scheduler();
    const qint64 deadline = limitMs >= 0 ? s.now() + limitMs : -1;
    for (;;) {
        if (f->cancelled) {
            // A wait in a destructor that unwinds the strand ends at once instead of throwing again.
            if (std::uncaught_exceptions() > 0)
                return done();
            throw TStrandCancelled{};
        }
        if (poll)
            poll();
        if (done())
            return true;
        if (deadline >= 0 && s.now() >= deadline)
            return done();
        f->done = &done;
        f->poll = &poll;
        f->deadline = deadline;
        f->waiting = true;
        s.waiting.push_back(f);
        s.rearm();
        switchOut(f);
        f->done = nullptr;
        f->poll = nullptr;
    }
}

void Strand::wake()
{
    if (!onGuiThread())
        return;
    Scheduler &s = scheduler();
    if (!s.waiting.empty())
        s.arm(0);
}

void Strand::processEvents()
{
    if (!t_current) {
        QCoreApplication::processEvents();
        return;
    }
    Scheduler &s = scheduler();
    // Often called once per item of a long job: a strand gives the loop back only now and then.
    if (s.now() - t_current->resumedAt < LookIntervalMs)
        return;
    const quint64 seen = s.looks;
    s.lookSoon = true;
    waitUntil([&s, seen] { return s.looks != seen; }, -1);
}

Strand::Detached::Detached() : m_strand(t_current) { t_current = nullptr; }

Strand::Detached::~Detached() { t_current = static_cast<Fiber *>(m_strand); }

void Strand::cancelOwnedBy(const QObject *owner)
{
    if (!owner || !onGuiThread())
        return;
    Scheduler &s = scheduler();
    for (const auto &f : s.fibers) {
        if (!f->finished && f->owner == owner)
            f->cancelled = true;
    }
    s.cancelling.push_back(owner);
    // Each resumed strand unwinds to its end: a cancelled wait never waits again.
    for (std::size_t round = 0; round <= s.fibers.size(); ++round) {
        const auto it = std::find_if(s.waiting.begin(), s.waiting.end(), [owner](const Fiber *f) { return f->owner == owner; });
        if (it == s.waiting.end())
            break;
        s.resume(*it);
    }
    s.cancelling.erase(std::find(s.cancelling.begin(), s.cancelling.end(), owner));
    s.rearm();
}

int Strand::waitingCount()
{
    return onGuiThread() ? int(scheduler().waiting.size()) : 0;
}
