#pragma once

// A file that lives in memory for the readers that take a file name: each input is written into it
// afresh, and its name is a path every reader can open.
#include <QByteArray>
#include <QString>
#include <sys/mman.h>
#include <unistd.h>

class FuzzFile {
public:
    explicit FuzzFile(const char *name) : m_fd(::memfd_create(name, MFD_CLOEXEC)) {}
    ~FuzzFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    bool write(const QByteArray &bytes)
    {
        if (::ftruncate(m_fd, 0) != 0)
            return false;
        return ::pwrite(m_fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    }

private:
    int m_fd;
};

inline void FuzzCheck(bool ok)
{
    if (!ok)
        __builtin_trap();
}
