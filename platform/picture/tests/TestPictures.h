#pragma once
// Picture files for the tests, written with our own BMP writer, giflib and libjpeg, and an
// independent JPEG reader (libjpeg straight) for what the control wrote.

#include "platform/picture/Dib.h"

#include <functional>
#include <string>

namespace tn::platform::picture::testing {

using PixelFn = std::function<Rgb(int x, int y)>;

struct BmpOptions {
    int bpp = 24;             // 1, 4, 8 (palette from the picture's colours), 16, 24, 32
    bool topDown = false;
    bool bitfields = false;   // 16 as 5-6-5, 32 as ARGB with masks after the header
    bool core = false;        // the 12-byte header with 3-byte palette entries
    bool fullPalette = false; // all 2^bpp palette entries, "colours used" 0
};
// A BMP file of w x h. With a palette the colours must be few enough for the depth.
std::string bmpFile(int w, int h, const PixelFn& pixel, BmpOptions options = {});

struct GifOptions {
    bool interlace = false;
    int transparent = -1;           // palette index shown as transparent
    int screenWidth = 0, screenHeight = 0;  // 0: the frame's size
    int left = 0, top = 0;          // the frame on the screen
    bool localMap = false;
    bool secondFrame = false;       // another frame after the first (never shown)
};
// A GIF whose frame is w x h of palette indices; `palette` gives up to 256 colours.
std::string gifFile(int w, int h, const std::function<int(int x, int y)>& index, const std::vector<Rgb>& palette,
                    GifOptions options = {});

enum class JpegKind { Baseline, Progressive, Grayscale, Cmyk };
std::string jpegFile(int w, int h, const PixelFn& pixel, JpegKind kind = JpegKind::Baseline, int quality = 95);

// A JPEG file decoded by libjpeg into a bitmap (nullopt when it does not decode).
std::optional<Dib> readJpeg(const std::string& bytes);

// Whether two colours are within `tolerance` in every channel.
bool near(Rgb a, Rgb b, int tolerance);

}  // namespace tn::platform::picture::testing
