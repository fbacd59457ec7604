#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// Instrument firmware image files and the pages and loader chunks they are sent in.
namespace SolvaneFlashImage {

constexpr int ClassicSize = 32258;
constexpr int NewGenerationSize = 49154;
constexpr int MaxFileSize = 65537; // what the image buffer holds
constexpr int LoaderRoom = 4096;   // after the image in the buffer

constexpr int ClassicPageData = 62;       // + 2 sum bytes = 64
constexpr int NewGenerationPageData = 126; // + 2 sum bytes = 128
constexpr int MaxPage = 521;

constexpr int LoaderSize = 480;
constexpr int LoaderChunkSize = 128;
constexpr int LoaderChunks = 4;
constexpr int LoaderFirstArea = 3; // "WAE" areas 3..6
const QString LoaderName = QStringLiteral("SV_LOADER");

// Offsets in a classic image.
namespace Classic {
constexpr int Date = 32196;    // 19 characters
constexpr int Version = 32216; // 4 characters
constexpr int Variant = 32222; // 0xFF: none
} // namespace Classic

// Offsets in a new-generation image.
namespace NewGeneration {
constexpr int Date = 49092;    // 19 characters
constexpr int Version = 49112; // 16 bits, hundredths
constexpr int Letter = 49114;
constexpr int Variant = 49116;
} // namespace NewGeneration

constexpr int DateLength = 19;

int imageSize(bool newGeneration);
int pageDataSize(bool newGeneration);
// Pages that carry a whole image: 521 classic, 391 new generation.
int pageCount(bool newGeneration);

struct Description {
    QString VersionText;
    QString Date;
    char Variant = ' ';
    char ExtraLetter = ' '; // new-generation images only
};

// The texts of an image; none unless the file has exactly the size of its form.
std::optional<Description> describe(const QByteArray &file, bool newGeneration);

// The 16-bit sum of the page data, modulo 65,536.
std::uint16_t pageSum(const QByteArray &data);
// One page as sent: `dataSize` bytes of `image` from `offset` (zero past the image's end) and
// their sum, high byte first.
QByteArray page(const QByteArray &image, int offset, int dataSize);
// One loader chunk: 128 bytes of the loader from chunk * 128, zero past its end.
QByteArray loaderChunk(const QByteArray &loader, int chunk);

// "WEP" acknowledgement: the page number after "ACK" (two bytes, high byte first); none for any
// other reply.
std::optional<int> pageAcknowledged(const QByteArray &reply);

} // namespace SolvaneFlashImage
