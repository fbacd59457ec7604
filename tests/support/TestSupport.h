#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

// Readable values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << b.toHex(' ').toStdString(); }

// Runs the GUI event loop until pred() holds or timeoutMs (real milliseconds) passed. The default
// bound is generous: a loaded machine makes a peer slow, and a wait that holds ends at once.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 30000);

// A program the test starts ends with the test, even when the test dies: the child is killed when
// the thread that started it goes. Call before start().
void EndWithTest(QProcess &process);

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};
