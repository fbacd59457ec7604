#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// USB device interfaces as folders: $VANTRELIX_USB_ROOT/<class GUID>/<interface>/ holds the file
// `descriptors` (what the driver's descriptor request returns) and the endpoint pipes PIPE00..PIPE06,
// sequenced-packet Unix sockets served by the device side, one message per USB packet.
class UsbDeviceFolders {
public:
    static constexpr int DescriptorSize = 256;
    static constexpr uint32_t ConfigDescriptorIoctl = 0x220000;

    // VANTRELIX_USB_ROOT, else /run/vantrelix-usb.
    static QString root();
    static QString classFolder(const QString &classGuid);
    // "<devicePath>/PIPEnn", nn the pipe number as two upper-case hexadecimal digits.
    static QString pipePath(const QString &devicePath, int pipe);
    static QString descriptorsPath(const QString &devicePath);

    // Interfaces of a class present now, sorted. -1 when the USB root itself cannot be read
    // (no device layer at all); a class without a folder has no devices (0, empty list).
    static int listInterfaces(const QString &classGuid, QStringList &paths);

    // Opens an interface for its requests: a directory handle, or -1 with errno set.
    static int openInterface(const QString &devicePath);
    // Answers a device request on an opened interface: only the configuration descriptor request is
    // known; it fills the 256 bytes (short files are padded with zeros). False with errno set.
    static bool deviceIoControl(int interfaceFd, uint32_t code, uint8_t *buffer, int size);

    // Connects to one endpoint pipe (non-blocking, close-on-exec): the socket, or -1 with errno set.
    static int openPipe(const QString &pipePath);
};
