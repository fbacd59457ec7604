#include "Fibers.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_FIBERS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VX_FIBERS_ASAN 1
#endif
#ifdef VX_FIBERS_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Virtual size; only the pages a work touches become resident.
constexpr size_t StackSize = size_t(2) << 20;

struct Stack {
    char *base = nullptr; // lowest address, the guard page
    size_t size = 0;      // whole mapping
    char *bottom() const { return base + guard(); }
    size_t usable() const { return size - guard(); }
    // Several pages: a frame with a large local array must not step over it into another mapping.
    static size_t guard() { return size_t(16) * size_t(sysconf(_SC_PAGESIZE)); }
};

std::vector<Stack> g_freeStacks;

Stack takeStack()
{
    if (!g_freeStacks.empty()) {
        Stack s = g_freeStacks.back();
        g_freeStacks.pop_back();
        return s;
    }
    Stack s;
    s.size = StackSize + Stack::guard();
    void *mem = mmap(nullptr, s.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (mem == MAP_FAILED)
        throw std::bad_alloc();
    s.base = static_cast<char *>(mem);
    mprotect(s.base, Stack::guard(), PROT_NONE); // an overflow faults instead of writing elsewhere
#ifdef VX_FIBERS_ASAN
    __lsan_register_root_region(s.bottom(), s.usable()); // a waiting work's locals keep their objects
#endif
    return s;
}

struct Fiber {
    QObject *owner = nullptr;
    std::uint64_t order = 0; // when it began: an owner's works end newest first
    QString name;
    std::function<void()> work;
    Stack stack;
    ucontext_t context{};
    ucontext_t *resumer = nullptr;
    bool running = false;  // on the thread now, or resumed another from its stack
    bool finished = false;
    bool nested = false;   // finishing: waits are plain nested loops
    std::exception_ptr error;
    const void *resumerBottom = nullptr;
    size_t resumerSize = 0;
};

std::vector<std::unique_ptr<Fiber>> g_fibers; // all unfinished works
std::vector<Fiber *> g_waiting;               // in the order they began to wait
Fiber *g_current = nullptr;
Fiber *g_starting = nullptr;
std::uint64_t g_started = 0;
int g_mainDepth = 0;     // event loop calls of ours running on the main stack
int g_blockingDepth = 0; // of those, the ones nested in some handler

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void startSwitch(void **fake, const void *bottom, size_t size)
{
#ifdef VX_FIBERS_ASAN
    __sanitizer_start_switch_fiber(fake, bottom, size);
#else
    (void)fake, (void)bottom, (void)size;
#endif
}

void finishSwitch(void *fake, const void **bottom, size_t *size)
{
#ifdef VX_FIBERS_ASAN
    __sanitizer_finish_switch_fiber(fake, bottom, size);
#else
    (void)fake, (void)bottom, (void)size;
#endif
}

class Scheduler;
Scheduler *scheduler();

void entry()
{
    Fiber *self = g_starting;
    g_starting = nullptr;
    finishSwitch(nullptr, &self->resumerBottom, &self->resumerSize);
    try {
        self->work();
    } catch (...) {
        self->error = std::current_exception();
    }
    self->work = nullptr;
    self->finished = true;
    startSwitch(nullptr, self->resumerBottom, self->resumerSize);
    setcontext(self->resumer);
}

void postRound();

void release(Fiber *fiber)
{
    g_freeStacks.push_back(fiber->stack);
    const auto it = std::find_if(g_fibers.begin(), g_fibers.end(), [&](const auto &f) { return f.get() == fiber; });
    if (it != g_fibers.end())
        g_fibers.erase(it);
    postRound(); // an older work of the same owner may go on now
}

// Into the fiber from wherever we are; back here when it waits or ends.
void switchInto(Fiber *fiber)
{
    Fiber *previous = g_current;
    ucontext_t here;
    fiber->resumer = &here;
    g_current = fiber;
    fiber->running = true;
    void *fake = nullptr;
    startSwitch(&fake, fiber->stack.bottom(), fiber->stack.usable());
    swapcontext(&here, &fiber->context);
    finishSwitch(fake, nullptr, nullptr);
    fiber->running = false;
    g_current = previous;
    if (fiber->finished) {
        std::exception_ptr error = fiber->error;
        release(fiber);
        if (error)
            std::rethrow_exception(error);
    }
}

// Out of the running fiber to whoever resumed it; back when resumed.
void switchOut()
{
    Fiber *self = g_current;
    void *fake = nullptr;
    startSwitch(&fake, self->resumerBottom, self->resumerSize);
    swapcontext(&self->context, self->resumer);
    finishSwitch(fake, &self->resumerBottom, &self->resumerSize);
}

// An owner's works keep the order of nested waits among themselves: one that began later, inside
// the owner's earlier one, ends first, as a handler's wait inside a step's wait did.
bool newestOfOwner(const Fiber *fiber)
{
    return std::none_of(g_fibers.begin(), g_fibers.end(), [&](const auto &other) {
        return other.get() != fiber && other->owner == fiber->owner && !other->finished && other->order > fiber->order;
    });
}

bool mayResume()
{
    // Only from the event loop itself: never inside a handler's own wait or a modal dialog, where
    // the old order (the handler's wait ends first) is what the handler expects.
    return !g_current && g_blockingDepth == 0 && QThread::currentThread()->loopLevel() <= 1;
}

class Scheduler : public QObject {
public:
    static constexpr QEvent::Type ResumeEvent = QEvent::Type(QEvent::User + 731);

    Scheduler()
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Conditions that change without an event (a worker's counter) are seen on this beat.
        m_beat.setInterval(10);
        connect(&m_beat, &QTimer::timeout, this, [this] { post(); });
        // A round held back by a wait on the main stack is posted once the loop outside it is
        // about to sleep: posting it from inside the wait would wake that wait at once, for nothing.
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { release(); });
    }

    void post()
    {
        if (m_posted || g_waiting.empty())
            return;
        if (held()) {
            m_held = true; // the beat, or the loop outside about to sleep, posts it later
            return;
        }
        m_held = false;
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(ResumeEvent));
    }

    void release()
    {
        if (m_held)
            post();
    }

    bool posted() const { return m_posted; }

    void waitersChanged()
    {
        if (g_waiting.empty())
            m_beat.stop();
        else if (!m_beat.isActive())
            m_beat.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any event may be what a waiting work waits for: it looks once the event is handled.
        if (watched != this && event->type() != ResumeEvent && !g_waiting.empty())
            post();
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != ResumeEvent)
            return QObject::event(event);
        m_posted = false;
        if (!mayResume()) {
            m_held = true; // posted again when the wait that holds the works ends
            return true;
        }
        std::vector<Fiber *> round;
        for (Fiber *fiber : g_waiting)
            if (newestOfOwner(fiber))
                round.push_back(fiber);
        for (Fiber *fiber : round) {
            g_waiting.erase(std::find(g_waiting.begin(), g_waiting.end(), fiber));
        }
        for (std::size_t i = 0; i < round.size(); ++i) {
            Fiber *fiber = round[i];
            // A work finished meanwhile (its owner went) is no longer listed.
            const bool alive = std::any_of(g_fibers.begin(), g_fibers.end(), [&](const auto &f) { return f.get() == fiber; });
            if (!alive || fiber->finished || fiber->running)
                continue;
            try {
                switchInto(fiber);
            } catch (...) {
                // The error goes to the program's handler; the rest of the round waits for the next.
                g_waiting.insert(g_waiting.begin(), round.begin() + std::ptrdiff_t(i) + 1, round.end());
                waitersChanged();
                post();
                throw;
            }
        }
        waitersChanged();
        return true;
    }

private:
    // Only the event loop itself resumes works: not a handler's own wait, nor a modal dialog's loop.
    static bool held() { return g_blockingDepth > 0 || QThread::currentThread()->loopLevel() > 1; }

    QTimer m_beat;
    bool m_posted = false;
    bool m_held = false; // a round was due while the works were held
};

Scheduler *scheduler()
{
    static Scheduler *instance = nullptr;
    if (!instance) {
        instance = new Scheduler;
        // Goes with the application; waiting works then are never resumed (the program ends).
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { instance = nullptr; });
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

void postRound()
{
    scheduler()->post();
}

// soon: resumed in the next round, not only after the next event.
void suspend(bool soon)
{
    Fiber *self = g_current;
    g_waiting.push_back(self);
    scheduler()->waitersChanged();
    if (soon)
        scheduler()->post();
    switchOut();
}

// Marks an event loop call of ours on the main stack; one nested in a handler holds the waiting works.
class MainStackCall {
public:
    MainStackCall()
    {
        m_nested = g_mainDepth > 0 || QThread::currentThread()->loopLevel() > 0;
        ++g_mainDepth;
        if (m_nested)
            ++g_blockingDepth;
    }
    ~MainStackCall()
    {
        --g_mainDepth;
        if (m_nested)
            --g_blockingDepth; // a held round is posted when the loop outside is about to sleep
    }
    MainStackCall(const MainStackCall &) = delete;
    MainStackCall &operator=(const MainStackCall &) = delete;

private:
    bool m_nested;
};

bool inPlainLoop()
{
    return !onGuiThread() || !g_current || g_current->nested;
}

} // namespace

void Fibers::run(QObject *owner, const QString &name, std::function<void()> work)
{
    if (!onGuiThread()) {
        work();
        return;
    }
    scheduler();
    auto fiber = std::make_unique<Fiber>();
    fiber->owner = owner;
    fiber->order = ++g_started;
    fiber->name = name;
    fiber->work = std::move(work);
    fiber->stack = takeStack();
    getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = fiber->stack.bottom();
    fiber->context.uc_stack.ss_size = fiber->stack.usable();
    fiber->context.uc_link = nullptr;
    makecontext(&fiber->context, entry, 0);
    Fiber *raw = fiber.get();
    g_fibers.push_back(std::move(fiber));
    g_starting = raw;
    switchInto(raw);
}

void Fibers::waitForEvents()
{
    if (!inPlainLoop()) {
        suspend(false);
        return;
    }
    if (!onGuiThread() || g_current) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    MainStackCall call;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Fibers::pumpOnce()
{
    if (!inPlainLoop()) {
        suspend(true);
        return;
    }
    if (!onGuiThread() || g_current) {
        QCoreApplication::processEvents();
        return;
    }
    MainStackCall call;
    QCoreApplication::processEvents();
}

int Fibers::execDialog(QDialog &dialog)
{
    if (inPlainLoop())
        return dialog.exec();
    dialog.open();
    while (dialog.isVisible())
        Fibers::waitForEvents(); // plain, should the work be finished meanwhile
    return dialog.result();
}

void Fibers::finish(QObject *owner)
{
    if (!onGuiThread())
        return;
    std::exception_ptr error;
    for (;;) {
        const auto it = std::find_if(g_fibers.rbegin(), g_fibers.rend(), [&](const auto &f) {
            return f->owner == owner && !f->finished && !f->running;
        });
        if (it == g_fibers.rend())
            break;
        Fiber *fiber = it->get();
        fiber->nested = true;
        g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), fiber), g_waiting.end());
        try {
            switchInto(fiber);
        } catch (...) {
            // The owner's other works still end here: none may resume after the owner went.
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

int Fibers::waiting()
{
    return int(g_waiting.size());
}

std::vector<Fibers::WaitingWork> Fibers::waitingWorks()
{
    std::vector<WaitingWork> works;
    for (const Fiber *fiber : g_waiting)
        works.push_back({fiber->name, fiber->owner});
    return works;
}

bool Fibers::resumeDue()
{
    return onGuiThread() && !g_waiting.empty() && scheduler()->posted();
}
