/*
 * Passes each debug line first to the Qt logging category and then to an optional sink.
 */
#include "SystemDebug.h"

#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcSystemDebug, "vantrelix.debug", QtWarningMsg)

namespace {
std::mutex g_mutex;
SystemDebug::Sink g_sink;
std::atomic<bool> g_hasSink{false};
} // namespace

bool SystemDebug::enabled()
{
    return g_hasSink.load(std::memory_order_relaxed) || lcSystemDebug().isDebugEnabled();
}

void SystemDebug::write(const QString &line)
{
    qCDebug(lcSystemDebug).noquote() << line;
    // The sink is called with the mutex held, so it must not call write() or setSink() itself.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink)
        g_sink(line);
}

void SystemDebug::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
    g_hasSink = bool(g_sink);
}
