#pragma once

#include <QByteArray>
#include <QString>

// The dock flash kernels and the instrument loader are the device makers' binaries. They are
// installed as <NAME>.bin in the folder resources/ beside the executable (VANTRELIX_RESOURCES
// names another folder).
class DeviceResources {
public:
    static QString folder();
    // Reads resource `name` (e.g. "KERNEL"); false with a clear error text when the file is missing,
    // unreadable or not `expectedSize` bytes long.
    static bool read(const QString &name, int expectedSize, QByteArray &data, QString &error);
};
