/*
 * Limits how many copies of a program run at once, using one lock file per slot in the runtime
 * folder. A start takes the first free slot, keeps its lock and listens on that slot's local
 * socket. When all slots are taken, the start asks the copy in the last one to raise its window
 * and returns true. SetPreviousInstanceWindow() names the window to raise; until then requests
 * have no effect.
 */
#include "CheckPrevious.h"

#include "RuntimeFolder.h"
#include "SystemDebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The lock lasts as long as this descriptor is open, so it is kept until ReleasePreviousInstance()
// or the end of the process.
int g_lockFd = -1;
QPointer<QLocalServer> g_server;
QPointer<QWidget> g_window;

void RaiseWindow()
{
    if (!g_window)
        return;
    // show() alone would leave a minimized window minimized.
    if (g_window->isMinimized())
        g_window->showNormal();
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

QString SlotPath(const QString &Name, int Slot)
{
    return QDir(RuntimeFolder::path()).filePath(QStringLiteral("%1.%2.lock").arg(Name).arg(Slot));
}

QString ServerPath(const QString &Name, int Slot)
{
    return QDir(RuntimeFolder::path()).filePath(QStringLiteral("%1.%2.raise").arg(Name).arg(Slot));
}

// Listens for "raise" requests of refused starts.
void Listen(const QString &Path)
{
    // Called only with the slot's lock held, so the socket file removed next cannot belong to a
    // running copy in that slot.
    auto *server = new QLocalServer(QCoreApplication::instance());
    QLocalServer::removeServer(Path); // a killed copy's socket file is left behind
    if (!server->listen(Path)) {
        SystemDebug::write(QStringLiteral("CheckPrevious: cannot listen on %1: %2").arg(Path, server->errorString()));
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        // One signal may stand for several waiting peers, so all are taken. The connection itself
        // is the request; its bytes are not read.
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            RaiseWindow();
        }
    });
    g_server = server;
}

void AskToRaise(const QString &Path)
{
    QLocalSocket socket;
    socket.connectToServer(Path);
    if (socket.waitForConnected(2000)) {
        socket.write("raise");
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
}

} // namespace

QString PreviousInstanceLockName(const QString &ExecutablePath)
{
    // Without separators the whole path serves as one file name: /opt/app/run becomes optapprun.
    QString name = ExecutablePath;
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    return name;
}

bool CheckPreviousInstance(int Limit) { return CheckPreviousInstance(QCoreApplication::applicationFilePath(), Limit); }

bool CheckPreviousInstance(const QString &ExecutablePath, int Limit)
{
    const QString name = PreviousInstanceLockName(ExecutablePath);
    // A Limit of 0 or less counts as 1; a Limit of 3 tries slots 0, 1 and 2.
    for (int slot = 0; slot < qMax(1, Limit); ++slot) {
        const QByteArray path = QFile::encodeName(SlotPath(name, slot));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Without a lock file the check cannot decide; the program starts.
            SystemDebug::write(QStringLiteral("CheckPrevious: cannot open %1: %2")
                                   .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        // LOCK_NB makes a taken slot fail at once instead of waiting for its holder.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            g_lockFd = fd;
            Listen(ServerPath(name, slot));
            return false;
        }
        ::close(fd);
    }
    AskToRaise(ServerPath(name, qMax(1, Limit) - 1));
    return true;
}

void SetPreviousInstanceWindow(QWidget *Window) { g_window = Window; }

void ReleasePreviousInstance()
{
    // The server goes before the lock: closing it removes the socket file, which could otherwise
    // be that of the slot's next holder.
    if (g_server) {
        g_server->close();
        delete g_server;
    }
    if (g_lockFd >= 0) {
        ::close(g_lockFd);
        g_lockFd = -1;
    }
}
