#pragma once

#include <QDateTime>
#include <functional>

// The one clock behind every protocol wait, pause and time-out. Programs run it at real speed.
// Tests run the protocol's pauses faster (a scale of 0.01 runs a 40 s pause in 0.4 s) and may fix
// the wall-clock time. Limits that a correct peer always meets (how long a reply may take) have a
// scale of their own, which tests leave at 1: on a loaded machine a peer is slow, not wrong.
class Clock {
public:
    // Scaled length of a nominal pause in milliseconds (at least 1 ms when the nominal one is).
    static int ms(int nominalMs);
    static double scale();
    static void setScale(double scale);

    // Scaled length of a nominal limit (a time-out) in milliseconds.
    static int limitMs(int nominalMs);
    static double limitScale();
    static void setLimitScale(double scale);

    // Blocks the calling thread for the scaled pause.
    static void sleep(int nominalMs);
    // Runs the calling thread's event loop for the scaled pause (a bounded nested loop).
    static void pump(int nominalMs);
    // Runs the event loop until done() is true or the scaled limit passed; returns done().
    static bool pumpUntil(const std::function<bool()> &done, int nominalMs);

    // Wall-clock time for logs and file names; tests can fix it.
    static QDateTime now();
    static void setNow(std::function<QDateTime()> source);
};

// Test helper: runs the protocol's pauses faster for the life of the object; limits stay.
class ScopedClockScale {
public:
    explicit ScopedClockScale(double scale) : m_old(Clock::scale()) { Clock::setScale(scale); }
    ~ScopedClockScale() { Clock::setScale(m_old); }
    ScopedClockScale(const ScopedClockScale &) = delete;
    ScopedClockScale &operator=(const ScopedClockScale &) = delete;

private:
    double m_old;
};

// Test helper: shortens the limits too, for a test that waits for a limit to run out.
class ScopedLimitScale {
public:
    explicit ScopedLimitScale(double scale) : m_old(Clock::limitScale()) { Clock::setLimitScale(scale); }
    ~ScopedLimitScale() { Clock::setLimitScale(m_old); }
    ScopedLimitScale(const ScopedLimitScale &) = delete;
    ScopedLimitScale &operator=(const ScopedLimitScale &) = delete;

private:
    double m_old;
};
