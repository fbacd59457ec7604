// Firmware image files as a user may pick them: dock images (through the file readers) and
// instrument images of both forms. None may be read outside the file; an image is described only
// when it has the size of its form.
#include "DockImageCheck.h"
#include "FuzzFile.h"
#include "SolvaneFlashImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile file("dock-image");
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Short inputs stand for the start of an image of full size, so that the header paths are reached.
    if (!bytes.isEmpty() && (bytes[0] & 1) && bytes.size() < DockImage::kSize) {
        bytes.remove(0, 1);
        bytes.append(QByteArray(DockImage::kSize - bytes.size(), '\xFF'));
    }
    if (file.ok() && file.write(bytes)) {
        const int result = ValidateSolvFlashFile(file.path());
        FuzzCheck(result >= 0 && result <= 2);
        ReadDockImageVersion(file.path());
        FuzzCheck(ReadDockImageDateText(file.path()).size() <= bytes.size());
    }
    for (bool newGeneration : {false, true}) {
        QByteArray image = bytes;
        if (image.size() < SolvaneFlashImage::imageSize(newGeneration))
            image.append(QByteArray(SolvaneFlashImage::imageSize(newGeneration) - image.size(), '\0'));
        if (const auto d = SolvaneFlashImage::describe(image, newGeneration))
            FuzzCheck(d->Date.size() <= SolvaneFlashImage::DateLength);
        FuzzCheck(!SolvaneFlashImage::describe(image + "x", newGeneration));
        const int pageSize = SolvaneFlashImage::pageDataSize(newGeneration);
        for (int offset : {0, int(size) / 2, SolvaneFlashImage::imageSize(newGeneration) - 1})
            FuzzCheck(SolvaneFlashImage::page(image, offset, pageSize).size() >= pageSize);
    }
    return 0;
}
