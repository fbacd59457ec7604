/*
 * Turns a file path into a Unix socket address.
 */
#include "UnixSocketAddress.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

bool MakeUnixSocketAddress(const QString &path, sockaddr_un &addr)
{
    const QByteArray p = QFile::encodeName(path);
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // A path of exactly sizeof(sun_path) bytes is refused too, which keeps room for the closing
    // zero.
    if (size_t(p.size()) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    return true;
}
