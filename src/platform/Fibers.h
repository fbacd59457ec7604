#pragma once

#include <QString>
#include <functional>
#include <vector>

class QDialog;
class QObject;

// Work that waits in the GUI thread without nesting its wait in another's. A wait loop run in the
// event loop nests: a wait that began first cannot return before every wait begun inside it has.
// With many docks, one page's step then holds all the others. Work run here has a stack of its
// own instead, and its waits hand the thread back to the event loop, which resumes it once events
// came. Outside such work every call below does what the plain event loop call does.
namespace Fibers {

// Runs work on a stack of its own, owned by owner. Returns when the work ended or first waits.
// The name says what the work is in the list of waiting works.
void run(QObject *owner, const QString &name, std::function<void()> work);

// The wait of a wait loop: one round of the event loop, waiting for events if none are pending.
// In fiber work: back to the event loop until an event came, then the loop checks its condition.
void waitForEvents();

// One pass over pending events. In fiber work: a turn for everything else, then back here.
void pumpOnce();

// Runs a modal dialog to its end and returns its result; fiber work waits for it without nesting.
int execDialog(QDialog &dialog);

// Runs the owner's unfinished work to its end here, its waits nested as plain loops: called before
// the owner goes, so nothing resumes into it afterwards.
void finish(QObject *owner);

// How many fiber works wait now (for tests).
int waiting();

// The works that wait now, in the order they began to wait (for the debug window).
struct WaitingWork {
    QString name;
    const QObject *owner;
};
std::vector<WaitingWork> waitingWorks();

// True while a waiting work is due to be resumed by the next round of the event loop (for tests).
bool resumeDue();

} // namespace Fibers
