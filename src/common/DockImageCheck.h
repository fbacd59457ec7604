#pragma once

#include <QString>

// Layout of a dock firmware image: 131,072 bytes, numbers big-endian.
namespace DockImage {
constexpr int kSize = 131072;
constexpr int kVersionOffset = 2000;   // firmware version x 100
constexpr int kMarkOffset = 2002;      // validity mark
constexpr quint16 kValidMark = 0x7AA8;
constexpr int kDateOffset = 2012;      // NUL-terminated date text
constexpr int kHeaderRead = 2049;      // what the header readers look at
} // namespace DockImage

// 0 a dock image, 1 nothing could be read, 2 not a dock image.
int ValidateSolvFlashFile(const QString &fileName);
// The version word of an image (0 when nothing or too little could be read).
int ReadDockImageVersion(const QString &fileName);
// The date text of an image ('' when nothing could be read).
QString ReadDockImageDateText(const QString &fileName);
