/*
 * Keeps one program-wide handler that Request calls; while it is empty, Request quits the
 * application's event loop instead.
 */
#include "ProgramEnd.h"

#include <QCoreApplication>
#include <QThread>

namespace {
ProgramEnd::Handler &Bound()
{
    static ProgramEnd::Handler handler;
    return handler;
}
} // namespace

void ProgramEnd::SetHandler(Handler handler) { Bound() = std::move(handler); }

void ProgramEnd::Request()
{
    if (const Handler handler = Bound()) {
        handler();
        return;
    }
    // Without an event loop running in the calling thread, the request has no effect.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}
