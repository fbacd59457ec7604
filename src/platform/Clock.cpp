/*
 * Converts nominal milliseconds into real ones with two independent factors, one for pauses and
 * one for limits, and waits for the result. Both pumping calls go through one loop that lets
 * events run between checks of a condition. The scales are atomics; the replaceable wall-clock
 * source sits behind a mutex.
 */
#include "Clock.h"
#include "Fibers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {
std::atomic<double> g_scale{1.0};
std::atomic<double> g_limitScale{1.0};
std::mutex g_nowMutex;
std::function<QDateTime()> g_now;

int scaledMs(int nominalMs, double scale)
{
    if (nominalMs <= 0)
        return 0;
    // Rounding up keeps a short pause from vanishing: at a scale of 0.01, 30 ms is 0.3 and becomes
    // 1, and 250 ms is 2.5 and becomes 3.
    const double scaled = std::ceil(double(nominalMs) * scale);
    return scaled < 1.0 ? 1 : int(std::min(scaled, 2147483647.0));
}

// Runs the event loop until done() is true or limit real milliseconds passed.
bool pumpFor(const std::function<bool()> &done, int limit)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A wake-up timer bounds each blocking wait, so the loop sleeps until an event or the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = limit - elapsed.elapsed();
        if (left <= 0)
            return done();
        // Waking after at most 10 ms notices a condition that changes without an event.
        wake.start(int(std::min<qint64>(left, 10)));
        Fibers::waitForEvents();
    }
    return true;
}

} // namespace

double Clock::scale() { return g_scale.load(); }
void Clock::setScale(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }

int Clock::ms(int nominalMs) { return scaledMs(nominalMs, g_scale.load()); }

double Clock::limitScale() { return g_limitScale.load(); }
void Clock::setLimitScale(double scale) { g_limitScale.store(scale > 0 ? scale : 1.0); }
int Clock::limitMs(int nominalMs) { return scaledMs(nominalMs, g_limitScale.load()); }

void Clock::sleep(int nominalMs) { QThread::msleep(ulong(ms(nominalMs))); }

void Clock::pump(int nominalMs) { pumpFor([] { return false; }, ms(nominalMs)); }

bool Clock::pumpUntil(const std::function<bool()> &done, int nominalMs)
{
    return pumpFor(done, limitMs(nominalMs));
}

QDateTime Clock::now()
{
    // The source runs with the lock held, so it must not call now() or setNow() itself.
    std::lock_guard<std::mutex> lock(g_nowMutex);
    return g_now ? g_now() : QDateTime::currentDateTime();
}

void Clock::setNow(std::function<QDateTime()> source)
{
    std::lock_guard<std::mutex> lock(g_nowMutex);
    g_now = std::move(source);
}
