/*
 * Checks a firmware image by its length, reads its version, date and variant from fixed offsets,
 * and cuts image and loader into the fixed-size blocks that are sent. The functions keep no state;
 * the newGeneration flag selects sizes and offsets, so a caller must pass the same value
 * throughout one upload.
 */
#include "SolvaneFlashImage.h"

#include "SolvaneImage.h"
#include "SolvaneReplies.h"

#include <QLocale>

namespace SolvaneFlashImage {

int imageSize(bool newGeneration) { return newGeneration ? NewGenerationSize : ClassicSize; }

int pageDataSize(bool newGeneration) { return newGeneration ? NewGenerationPageData : ClassicPageData; }

int pageCount(bool newGeneration)
{
    const int size = imageSize(newGeneration);
    const int data = pageDataSize(newGeneration);
    // Rounds up so that a partial last page counts: (32258 + 61) / 62 gives 521.
    return (size + data - 1) / data;
}

std::optional<Description> describe(const QByteArray &file, bool newGeneration)
{
    // The exact size also guarantees that the fixed offsets below lie inside the file.
    if (file.size() != imageSize(newGeneration))
        return std::nullopt;
    Description d;
    if (newGeneration) {
        const int hundredths = SolvaneEE::u16(file, NewGeneration::Version);
        // The shortest form drops trailing zeros: 920 becomes 9.2, with the default locale's
        // decimal sign.
        d.VersionText = QLocale().toString(hundredths / 100.0, 'g', QLocale::FloatingPointShortest);
        d.Date = QString::fromLatin1(file.mid(NewGeneration::Date, DateLength));
        d.Variant = file[NewGeneration::Variant];
        d.ExtraLetter = file[NewGeneration::Letter];
    } else {
        d.VersionText = QString::fromLatin1(file.mid(Classic::Version, 4));
        d.Date = QString::fromLatin1(file.mid(Classic::Date, DateLength));
        const char variant = file[Classic::Variant];
        // Where char is signed, 0xFF would compare as -1 without the cast.
        d.Variant = std::uint8_t(variant) == 0xFF ? ' ' : variant;
    }
    return d;
}

std::uint16_t pageSum(const QByteArray &data)
{
    std::uint32_t sum = 0;
    for (char c : data)
        sum += std::uint8_t(c);
    return std::uint16_t(sum & 0xFFFF);
}

QByteArray page(const QByteArray &image, int offset, int dataSize)
{
    QByteArray data = offset < image.size() ? image.mid(offset, dataSize) : QByteArray();
    data.resize(dataSize, '\0');
    const std::uint16_t sum = pageSum(data);
    return data + char(sum >> 8) + char(sum & 0xFF);
}

QByteArray loaderChunk(const QByteArray &loader, int chunk)
{
    const int from = chunk * LoaderChunkSize;
    QByteArray data = from < loader.size() ? loader.mid(from, LoaderChunkSize) : QByteArray();
    data.resize(LoaderChunkSize, '\0');
    return data;
}

std::optional<int> pageAcknowledged(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply))
        return std::nullopt;
    const QByteArray d = SolvaneReply::data(reply);
    if (d.size() != 2)
        return std::nullopt;
    // The casts stop a low byte such as 0x90 from being sign-extended over the high one: 0x01,
    // 0x90 is page 400.
    return (std::uint8_t(d[0]) << 8) | std::uint8_t(d[1]);
}

} // namespace SolvaneFlashImage
