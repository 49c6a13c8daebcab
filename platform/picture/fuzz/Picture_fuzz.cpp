// Any bytes as a picture file: the loader refuses them or gives a bitmap of the size it claims.
#include "platform/picture/PictureLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto dib = tn::platform::picture::DecodePicture(std::string_view(reinterpret_cast<const char*>(data), size));
    if (dib && (dib->width <= 0 || dib->height <= 0 || dib->bits.size() != dib->stride * size_t(dib->height)))
        std::abort();
    return 0;
}
