#pragma once

#include <QDateTime>
#include <functional>

// The one clock behind every protocol wait, pause and time-out. Programs run it at real speed;
// tests set a scale (0.01 runs a 40 s wait in 0.4 s) and may fix the wall-clock time.
class Clock {
public:
    // Scaled length of a nominal duration in milliseconds (at least 1 ms when the nominal one is).
    static int ms(int nominalMs);
    static double scale();
    static void setScale(double scale);

    // Blocks the calling thread for the scaled duration.
    static void sleep(int nominalMs);
    // Runs the calling thread's event loop for the scaled duration (a bounded nested loop).
    static void pump(int nominalMs);
    // Runs the event loop until done() is true or the scaled duration passed; returns done().
    static bool pumpUntil(const std::function<bool()> &done, int nominalMs);

    // Wall-clock time for logs and file names; tests can fix it.
    static QDateTime now();
    static void setNow(std::function<QDateTime()> source);
};

// Test helper: runs the clock faster for the life of the object.
class ScopedClockScale {
public:
    explicit ScopedClockScale(double scale) : m_old(Clock::scale()) { Clock::setScale(scale); }
    ~ScopedClockScale() { Clock::setScale(m_old); }
    ScopedClockScale(const ScopedClockScale &) = delete;
    ScopedClockScale &operator=(const ScopedClockScale &) = delete;

private:
    double m_old;
};
