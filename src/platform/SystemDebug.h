#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcSystemDebug)

// The system debug output: a Qt logging category on standard error. Tests may add a sink that
// sees every line as well (called from whichever thread writes).
class SystemDebug {
public:
    using Sink = std::function<void(const QString &)>;
    static void write(const QString &line);
    // Someone reads the lines (the category is on, or a sink is set): a caller may skip making a
    // line that no one would see.
    static bool enabled();
    static void setSink(Sink sink);
};

inline void OutputDebugString(const QString &line) { SystemDebug::write(line); }
