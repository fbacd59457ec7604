// A stack overflow is a memory fault like any other: the fatal handler writes the program's error
// log and ends the process, whether the stack that ran out is the main one or a work's.
#include "Fibers.h"
#include "TestSupport.h"
#include "VantrelixApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr const char *kOverflowIn = "VX_OVERFLOW_IN";
constexpr const char *kLogFolder = "VX_OVERFLOW_LOG_FOLDER";

volatile int g_depthLimit = 1 << 30;

// Deeper than any stack; the frame is used after the call, so it is not a loop.
int Recurse(int depth)
{
    if (depth > g_depthLimit)
        return 0;
    volatile char frame[512];
    frame[0] = char(depth);
    return Recurse(depth + 1) + frame[0];
}

} // namespace

TEST(MemoryFault, StackOverflowWritesTheFatalLog)
{
    if (qEnvironmentVariableIsSet(kOverflowIn)) {
        // The child: the program's handler, then the overflow where it was asked for.
        InstallFatalSignalHandler(qEnvironmentVariable(kLogFolder));
        QObject owner;
        if (qEnvironmentVariable(kOverflowIn) == "work")
            Fibers::run(&owner, "runaway", [] { std::printf("%d\n", Recurse(0)); });
        else
            std::printf("%d\n", Recurse(0));
        ADD_FAILURE() << "no overflow";
        return;
    }
    for (const char *where : {"work", "main"}) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kOverflowIn, where);
        env.insert(kLogFolder, folder.path());
        // The sanitizer's own handler would report the fault instead of the program's.
        env.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:use_sigaltstack=0");
        child.setProcessEnvironment(env);
        EndWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MemoryFault.StackOverflowWritesTheFatalLog"});
        ASSERT_TRUE(child.waitForFinished(120000)) << where;
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << where << ": died by its signal\n" << output.toStdString();
        EXPECT_EQ(child.exitCode(), 1) << where;
        const QStringList logs = QDir(folder.path()).entryList({"VTX_Error_Log*.log"});
        ASSERT_EQ(logs.size(), 1) << where << "\n" << output.toStdString();
        QFile file(QDir(folder.path()).filePath(logs[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        ASSERT_GE(lines.size(), 7) << where;
        EXPECT_EQ(lines[0], "An fatal error has occurred and the program must be closed!") << where;
        EXPECT_TRUE(lines[4].startsWith("Access violation")) << where << ": " << lines[4].toStdString();
    }
}
