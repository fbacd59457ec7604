#include "NamedPipeDbg.h"

#include "uPipes.h"

#include <atomic>
#include <chrono>

namespace {
int64_t counterNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set up once per program when the unit is loaded, freed at its end.
struct TraceUnit {
    TPipeClient client{QStringLiteral("."), QStringLiteral("PipeDebugPipe")};
    const int64_t startTick = counterNow();
    const int64_t frequency = 1000000000; // counter ticks per second
    std::atomic<int64_t> previous{counterNow()};
};

TraceUnit &unit()
{
    static TraceUnit u;
    return u;
}

// Created at program start, as the unit's initialization does.
[[maybe_unused]] const TraceUnit &g_initialized = unit();
} // namespace

TPipeClient &PipeDebugClient() { return unit().client; }

QString GroupThousands(const QString &Digits)
{
    QString sign;
    QString digits = Digits;
    if (digits.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    }
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return sign + out;
}

QString TimedTraceText(int64_t Elapsed, const QString &Text)
{
    QString out = GroupThousands(QString::number(Elapsed)) + QStringLiteral(" nsec\t");
    if (Elapsed < 1000)
        out += QLatin1Char('\t');
    return out + Text;
}

void PipeDebugString(const QString &Text) { unit().client.SendText(Text); }

void PipeDebugTimed(const QString &Text)
{
    TraceUnit &u = unit();
    const int64_t now = counterNow();
    const int64_t before = u.previous.exchange(now);
    // The counter difference in microseconds, whatever the label says.
    const int64_t elapsed = (now - before) / (u.frequency / 1000000);
    PipeDebugString(TimedTraceText(elapsed, Text));
}
