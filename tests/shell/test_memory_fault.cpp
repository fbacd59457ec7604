// A memory fault ends the process with the program's error log, whatever it interrupts: a stack
// overflow on the main stack or on a work's, or a fault that comes while the allocator is busy
// (the handler may not allocate: the allocator's lock may be held by the code it interrupted).
#include "Fibers.h"
#include "TestSupport.h"
#include "VantrelixApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VX_WATCH_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_WATCH_ALLOCATIONS 1
#endif
#endif

#ifdef VX_WATCH_ALLOCATIONS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
#endif

namespace {

constexpr const char *kFaultIn = "VX_FAULT_IN";
constexpr const char *kLogFolder = "VX_FAULT_LOG_FOLDER";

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

#ifdef VX_WATCH_ALLOCATIONS
// Set by the thread that raises the fault: from then on, an allocation or a release in that thread
// can only be the handler's, and ends the child with its own code instead of the log's.
thread_local bool t_faultRaised = false;

void AllocatorUsed()
{
    if (!t_faultRaised)
        return;
    static const char text[] = "the fatal handler used the allocator\n";
    (void)!::write(2, text, sizeof text - 1);
    ::syscall(SYS_exit_group, 3);
}
#endif

struct FaultCase {
    const char *where;
    // The program runs with the sanitizer's own handler and alternate stack; the overflow cases
    // switch them off, or the sanitizer would report the overflow instead of the program.
    const char *asanOptions;
};

} // namespace

TEST(MemoryFault, EndsTheProcessWithTheFatalLog)
{
    if (qEnvironmentVariableIsSet(kFaultIn)) {
        // The child: the program's handler, then the fault that was asked for.
        InstallFatalSignalHandler(qEnvironmentVariable(kLogFolder));
        const QString where = qEnvironmentVariable(kFaultIn);
        QObject owner;
        if (where == "overflow in a work") {
            Fibers::run(&owner, "runaway", [] { std::printf("%d\n", Recurse(0)); });
        } else if (where == "overflow on the main stack") {
            std::printf("%d\n", Recurse(0));
        } else {
#ifdef VX_WATCH_ALLOCATIONS
            ASSERT_NE(__sanitizer_install_malloc_and_free_hooks([](const volatile void *, size_t) { AllocatorUsed(); },
                                                                [](const volatile void *) { AllocatorUsed(); }),
                      0);
            t_faultRaised = true;
#endif
            ::raise(SIGSEGV);
        }
        ADD_FAILURE() << "no fault";
        return;
    }
    const FaultCase cases[] = {
        {"overflow in a work", "detect_leaks=0:handle_segv=0:handle_sigbus=0:use_sigaltstack=0"},
        {"overflow on the main stack", "detect_leaks=0:handle_segv=0:handle_sigbus=0:use_sigaltstack=0"},
        {"signal with the allocator watched", "detect_leaks=0"},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.where);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kFaultIn, c.where);
        env.insert(kLogFolder, folder.path());
        env.insert("ASAN_OPTIONS", c.asanOptions);
        child.setProcessEnvironment(env);
        EndWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MemoryFault.EndsTheProcessWithTheFatalLog"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "died by its signal\n" << output.toStdString();
        EXPECT_EQ(child.exitCode(), 1) << output.toStdString();
        const QStringList logs = QDir(folder.path()).entryList({"VTX_Error_Log*.log"});
        ASSERT_EQ(logs.size(), 1) << output.toStdString();
        QFile file(QDir(folder.path()).filePath(logs[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        ASSERT_GE(lines.size(), 7);
        EXPECT_EQ(lines[0], "An fatal error has occurred and the program must be closed!");
        EXPECT_TRUE(lines[4].startsWith("Access violation")) << lines[4].toStdString();
    }
}
