/*
 * Allocates and paints a bitmap, refusing sizes that are not positive, too large or beyond the
 * memory at hand.
 */
#include "platform/picture/Dib.h"

#include <new>

namespace tn::platform::picture {

std::optional<Dib> Dib::make(int w, int h, Rgb fill)
{
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxPicturePixels)
        return std::nullopt;
    Dib d;
    d.width = w;
    d.height = h;
    // At w = 37 the 111 bytes of pixels round up to 112.
    d.stride = (size_t(24) * size_t(w) + 31) / 32 * 4;
    try {
        d.bits.resize(d.stride * size_t(h));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // resize has zeroed the bytes, so black is already there.
    if (fill != Rgb{}) {
        for (int y = 0; y < h; ++y) {
            uint8_t* p = d.rowFromTop(y);
            for (int x = 0; x < w; ++x, p += 3) {
                p[0] = fill.blue;
                p[1] = fill.green;
                p[2] = fill.red;
            }
        }
    }
    return d;
}

}  // namespace tn::platform::picture
