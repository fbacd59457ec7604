// A program that a test starts ends with the test, even when the test dies on the way: no
// simulator or server is left holding its addresses for the next run.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace {

bool gone(qint64 pid)
{
    // Dead, or dead and not yet reaped by whoever inherited it.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

TEST(ChildProcess, EndsWhenTheTestThatStartedItDies)
{
    if (qEnvironmentVariableIsSet("VX_CHILD_PROCESS_TEST")) {
        // The test that dies: starts a long-running program, says which, and waits to be killed.
        QProcess sleeper;
        EndWithTest(sleeper);
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(sleeper.waitForStarted());
        std::printf("CHILD %lld\n", static_cast<long long>(sleeper.processId()));
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }

    QProcess dying;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_CHILD_PROCESS_TEST"), QStringLiteral("1"));
    dying.setProcessEnvironment(env);
    EndWithTest(dying);
    dying.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ChildProcess.*")});
    qint64 child = 0;
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += dying.readAllStandardOutput();
        const qsizetype at = out.indexOf("CHILD ");
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end > 0)
            child = out.mid(at + 6, end - at - 6).toLongLong();
        return child > 0 || dying.state() == QProcess::NotRunning;
    })) << out.toStdString();
    ASSERT_GT(child, 0) << out.toStdString();
    EXPECT_FALSE(gone(child));

    ::kill(pid_t(dying.processId()), SIGKILL);
    ASSERT_TRUE(dying.waitForFinished(30000));
    EXPECT_TRUE(waitUntil([&] { return gone(child); })) << "the program outlived the test that started it";
    if (!gone(child))
        ::kill(pid_t(child), SIGKILL);
}

} // namespace
