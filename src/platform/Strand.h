#pragma once

#include <QtGlobal>
#include <functional>

class QObject;

// A page's event work that may wait for its dock runs on a stack of its own, a strand. A wait on a
// strand gives the event loop back instead of running it nested, so one page's wait never holds up
// another's: each wait ends when its own condition holds, not when the waits begun inside it end.
// Off a strand (another thread, or work not started on one) a wait runs the event loop nested.
namespace Strand {

// Runs work on a new strand of owner's until it ends or first waits. Only the GUI thread has
// strands: elsewhere, or before the application exists, the work runs at once on the caller's stack.
void run(const QObject *owner, std::function<void()> work);

// True while the caller runs on a strand.
bool active();

// Waits until done() holds or limitMs real milliseconds passed (below 0: no limit); poll, when given,
// runs before each look. Returns done(). On a strand whose owner is going, throws TStrandCancelled.
bool waitUntil(const std::function<bool()> &done, qint64 limitMs, const std::function<void()> &poll = {});

// A state some strand waits for may have changed: look at the waiting strands soon.
void wake();

// Lets the events that are due run: on a strand by giving the loop back once, so that no event is
// handled on the strand's stack; elsewhere by handling them here.
void processEvents();

// While it lives the caller counts as off its strand: a modal loop run here handles its events as
// the main loop would, and a wait among them runs nested instead of giving up this strand.
class Detached {
public:
    Detached();
    ~Detached();
    Detached(const Detached &) = delete;
    Detached &operator=(const Detached &) = delete;

private:
    void *m_strand;
};

// The owner is going: its waiting strands are ended now (their waits throw TStrandCancelled, which
// unwinds them), and one that is running ends at its next wait.
void cancelOwnedBy(const QObject *owner);

// Strands that wait at the moment.
int waitingCount();

} // namespace Strand

// Thrown by a wait on a strand whose owner is going; the strand's own start catches it.
struct TStrandCancelled {
};
