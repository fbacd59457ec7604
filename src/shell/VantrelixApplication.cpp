#include "VantrelixApplication.h"

#include "Main.h"
#include "SystemDebug.h"

#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <exception>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Report(const QString &Message)
{
    if (frmMain)
        frmMain->AppException(Message, false);
    else
        SystemDebug::write(QStringLiteral("Unhandled error: ") + Message);
}

// Everything the signal handler needs is prepared here: it may not allocate.
char g_logFolder[4096];

void WriteAll(int fd, const char *text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

extern "C" void OnFatalSignal(int Signal)
{
    char path[4200];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(path, sizeof path, "%s/VTX_Error_Log%d-%02d-%02d_%02d-%02d.log", g_logFolder, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Access violation (signal %d)\n", Signal);
        WriteAll(fd, "An fatal error has occurred and the program must be closed!\n\n"
                     "Here are some details about the error:\n\n");
        WriteAll(fd, message);
        WriteAll(fd, "\nError log: ");
        WriteAll(fd, path);
        WriteAll(fd, "\n");
        ::close(fd);
    }
    // Not _exit(): before a call that never returns, the sanitizer runtime unpoisons the stacks,
    // which allocates, and the fault may have come while the allocator's lock was held.
    ::syscall(SYS_exit_group, 1);
}

} // namespace

bool GuardedNotify(const std::function<bool()> &Deliver)
{
    try {
        return Deliver();
    } catch (const EVantrelixError &e) {
        Report(e.Message());
    } catch (const std::exception &e) {
        Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(QStringLiteral("Unknown error"));
    }
    return false;
}

bool TVantrelixApplication::notify(QObject *Receiver, QEvent *Event)
{
    return GuardedNotify([&] { return QApplication::notify(Receiver, Event); });
}

void InstallFatalSignalHandler(const QString &Folder)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(Folder));
    std::snprintf(g_logFolder, sizeof g_logFolder, "%s", folder.constData());
    // The handler runs on a stack of its own: a fault by stack overflow leaves none to run on.
    // Mapped, not a static buffer: a sanitizer runtime unmaps the thread's stack of this kind at exit.
    const size_t size = size_t(std::max<long>(SIGSTKSZ, 64 * 1024));
    void *alternate = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alternate != MAP_FAILED) {
        stack_t stack{};
        stack.ss_sp = alternate;
        stack.ss_size = size;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action{};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signal : {SIGSEGV, SIGBUS})
        sigaction(signal, &action, nullptr);
}
