#pragma once

#include <QString>
#include <sys/un.h>

// Fills a Unix socket address for a file path; false (errno ENAMETOOLONG) when the path does not fit.
bool MakeUnixSocketAddress(const QString &path, sockaddr_un &addr);
