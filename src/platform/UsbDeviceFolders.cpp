/*
 * Finds USB interfaces as folders under a root and talks to them through plain file and socket
 * calls. A caller lists the interface paths of a class, opens one for descriptor requests, and
 * connects to its pipes by the names pipePath() builds. No state is kept between calls: the root
 * is read from the environment each time, and the descriptors returned belong to the caller.
 */
#include "UsbDeviceFolders.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

QString UsbDeviceFolders::root()
{
    const QString env = qEnvironmentVariable("VANTRELIX_USB_ROOT");
    return env.isEmpty() ? QStringLiteral("/run/vantrelix-usb") : env;
}

QString UsbDeviceFolders::classFolder(const QString &classGuid) { return root() + QLatin1Char('/') + classGuid; }

QString UsbDeviceFolders::pipePath(const QString &devicePath, int pipe)
{
    // Only the low byte of the number counts: 10 gives PIPE0A, and 259 gives PIPE03.
    return devicePath + QStringLiteral("/PIPE") + QStringLiteral("%1").arg(pipe & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString UsbDeviceFolders::descriptorsPath(const QString &devicePath) { return devicePath + QStringLiteral("/descriptors"); }

int UsbDeviceFolders::listInterfaces(const QString &classGuid, QStringList &paths)
{
    paths.clear();
    const QDir rootDir(root());
    if (!rootDir.exists() || !rootDir.isReadable())
        return -1;
    const QDir classDir(classFolder(classGuid));
    if (!classDir.exists())
        return 0;
    // A device folder being set up carries a leading dot until it is complete.
    const QStringList names = classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        paths << classDir.absoluteFilePath(name);
    return 0;
}

int UsbDeviceFolders::openInterface(const QString &devicePath)
{
    const QByteArray p = QFile::encodeName(devicePath);
    return ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool UsbDeviceFolders::deviceIoControl(int interfaceFd, uint32_t code, uint8_t *buffer, int size)
{
    if (code != ConfigDescriptorIoctl || !buffer || size < DescriptorSize) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::openat(interfaceFd, "descriptors", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Zeroed before reading, so a file of 100 bytes leaves bytes 100 to 255 at zero.
    std::memset(buffer, 0, size_t(DescriptorSize));
    int got = 0;
    bool ok = true;
    // One read may return less than asked for, so reading goes on until the buffer is full, the
    // file ends or an error comes.
    while (got < DescriptorSize) {
        const ssize_t n = ::read(fd, buffer + got, size_t(DescriptorSize - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += int(n);
    }
    // close() may change errno, and the caller is to see the one from read().
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

int UsbDeviceFolders::openPipe(const QString &pipePath)
{
    const QByteArray p = QFile::encodeName(pipePath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(p.size()) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The socket still blocks here, so connect() waits for its result; non-blocking mode is set
    // only once connected.
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}
