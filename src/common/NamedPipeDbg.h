#pragma once

#include <QString>
#include <cstdint>

class TPipeClient;

// Sends a trace text to the viewer of "PipeDebugPipe"; with no viewer it returns at once.
void PipeDebugString(const QString &Text);
// Sends the time since the previous timed trace (microseconds, grouped, " nsec", one tab, a second
// tab below 1000), then Text.
void PipeDebugTimed(const QString &Text);
// "1234567" gives "1,234,567".
QString GroupThousands(const QString &Digits);
// The text PipeDebugTimed sends for an elapsed value.
QString TimedTraceText(int64_t Elapsed, const QString &Text);
// The one shared client of "PipeDebugPipe".
TPipeClient &PipeDebugClient();
