/*
 * Helpers for tests that wait on events, change the environment or start processes. waitUntil()
 * keeps the Qt event loop and the fibers moving while it polls, so the awaited work can proceed on
 * the same thread. RunInPrivateNetwork() starts this same test program again in a network
 * namespace of its own and collects its result.
 */
#include "TestSupport.h"
#include "Fibers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // A test looks at the program between steps, never at a step that waits on its own stack.
    while (Fibers::waiting() > 0 || !pred()) {
        // On time-out the condition gets a last look, even if a fiber is still waiting.
        if (t.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!Fibers::resumeDue()) // a work that only gave others a turn goes on at once
            QThread::usleep(200);
    }
    return true;
}

// qgetenv() gives an empty array for both an unset and an empty variable, so m_had records which
// it was.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

void EndWithTest(QProcess &process)
{
    // Taken before the fork, so the child can compare it with its current parent.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died between the fork and the line above.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

PrivateNetworkRun RunInPrivateNetwork(const QString &testFilter, const char *variable, int timeoutMs)
{
    PrivateNetworkRun run;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    // A trial run of "true" shows whether a namespace can be made here; otherwise available stays
    // false.
    if (geteuid() != 0 || unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        return run;
    run.available = true;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTest(child);
    child.start(unshare, {QStringLiteral("--net"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=") + testFilter});
    // After a time-out exitCode keeps its initial value, and output holds what had arrived.
    if (child.waitForFinished(timeoutMs))
        run.exitCode = child.exitCode();
    else
        child.kill();
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}
