// The simulated instrument's flash receiver: the version and variant the instrument reports once it
// has programmed the received image.

#include "InstrumentSimulator.h"

#include "SolvaneFlashImage.h"
#include "SolvaneImage.h"

// Takes version and variant from a complete image; one of the wrong size changes nothing. The
// generation is read first, because the new firmware text may change it while the image still has
// the old layout. A stored 917 becomes "9.17". The firmware number is written last, from the new
// text.
void InstrumentSimulator::adoptFlashedImage()
{
    namespace Img = SolvaneFlashImage;
    const bool newGeneration = isNewGeneration();
    const QByteArray image = receivedImage();
    if (image.size() != Img::imageSize(newGeneration))
        return;
    char variant = 0;
    if (newGeneration) {
        const int hundredths = SolvaneEE::u16(image, Img::NewGeneration::Version);
        m_config.firmware = QString::number(hundredths / 100.0, 'f', 2);
        variant = image[Img::NewGeneration::Variant];
    } else {
        m_config.firmware = QString::fromLatin1(image.mid(Img::Classic::Version, 4)).trimmed();
        variant = image[Img::Classic::Variant];
    }
    if (std::uint8_t(variant) != 0xFF && variant != 0)
        m_config.variant = variant;
    SolvaneEE::setU16(unitEE, SolvaneEE::Unit::FirmwareNumber, std::uint16_t(firmwareNumber()));
}
