// The descriptor walk over whatever 256 bytes a device returns.
#include "USB.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly the buffer the driver fills: anything short is padded with zeros.
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(256));
    std::memset(buffer, 0, 256);
    std::memcpy(buffer, data, size < 256 ? size : 256);
    TDescriptorPositions positions;
    WalkUSBDescriptors(buffer, positions);
    for (int p : positions.Endpoints)
        if (p < 0 || p + 7 > 256)
            std::abort();
    if (positions.Interface >= 0 && positions.Interface + 5 > 256)
        std::abort();
    std::free(buffer);
    return 0;
}
