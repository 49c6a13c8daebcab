#pragma once
// A packed 24-bit device-independent bitmap: rows bottom first, blue-green-red, each padded to
// a multiple of 4 bytes. A plain value; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tn::platform::picture {

// Pictures larger than this are refused before anything is allocated for them.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(64) << 20;

// A canvas colour.
struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kWhite{255, 255, 255};

struct Dib {
    int width = 0;
    int height = 0;
    size_t stride = 0;  // (24 x width + 31) / 32 x 4
    std::vector<uint8_t> bits;

    // A w x h bitmap filled with `fill`; nullopt when a side is not positive, it is over
    // kMaxPicturePixels, or the memory is not there.
    static std::optional<Dib> make(int w, int h, Rgb fill = {});

    // Bytes of the packed image: the 14-byte file header, the 40-byte information header and
    // the rows.
    uint64_t byteSize() const { return 54 + uint64_t(stride) * uint64_t(height); }
    // Row y counted from the top.
    uint8_t* rowFromTop(int y) { return bits.data() + size_t(height - 1 - y) * stride; }
    const uint8_t* rowFromTop(int y) const { return bits.data() + size_t(height - 1 - y) * stride; }
    Rgb pixel(int x, int y) const
    {
        const uint8_t* p = rowFromTop(y) + size_t(x) * 3;
        return {p[2], p[1], p[0]};
    }
    void setPixel(int x, int y, Rgb c)
    {
        uint8_t* p = rowFromTop(y) + size_t(x) * 3;
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    }
};

}  // namespace tn::platform::picture
