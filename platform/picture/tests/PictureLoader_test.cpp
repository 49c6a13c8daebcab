// The picture loader: generated BMP, GIF and JPEG variants, and damaged, cut and huge ones.

#include "platform/picture/PictureLoader.h"
#include "platform/picture/tests/TestPictures.h"

#include <gtest/gtest.h>

namespace tn::platform::picture {
namespace {

using namespace testing;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kYellow{255, 255, 0};

// Four quadrants of distinct colours: a flip or a channel swap shows.
Rgb quadrants(int x, int y, int w, int h)
{
    // At 37 x 23 the right half starts at x = 18 and the lower half at y = 11.
    const bool right = x >= w / 2, below = y >= h / 2;
    return below ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
}

// The size checks come first, so no pixel is read outside the bitmap. ASSERT leaves only this
// helper, and the caller goes on with its next case. At most three wrong pixels are reported,
// which keeps a flipped picture from flooding the log.
void expectPicture(const std::optional<Dib>& dib, int w, int h, const PixelFn& expected, int tolerance,
                   const std::string& what)
{
    ASSERT_TRUE(dib) << what;
    ASSERT_EQ(dib->width, w) << what;
    ASSERT_EQ(dib->height, h) << what;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!near(dib->pixel(x, y), expected(x, y), tolerance) && ++wrong < 4)
                ADD_FAILURE() << what << " at " << x << "," << y;
}

TEST(PictureLoader, ReadsEveryKindOfBmpGifAndJpeg)
{
    const int w = 37, h = 23;  // odd sizes: row padding and partial bytes
    const PixelFn four = [&](int x, int y) { return quadrants(x, y, w, h); };
    // Two colours exactly, since a 1-bit palette has room for no more.
    const PixelFn two = [&](int x, int y) { return (x + y) % 3 ? kBlack : Rgb{255, 255, 255}; };
    // At 37 x 23 the channels reach 216 and 220 and fall to 39, so none of the casts wraps.
    const PixelFn smooth = [&](int x, int y) { return Rgb{uint8_t(x * 6), uint8_t(y * 10), uint8_t(255 - x * 6)}; };
    struct Case {
        std::string what;
        std::string file;
        PixelFn expected;
        int tolerance;
    };
    // The quadrant colours have only 0 and 255 as channels, which survive 5 and 6 bits exactly, so
    // even the 16-bit files allow no tolerance; the smooth ramp is kept for 24 and 32 bits. The
    // second GIF frame is index 0 all over, so reading past the first would show as red. In the
    // transparent GIF the 10 x 10 frame sits at 3, 2 and its index 1 starts at column 5, leaving
    // red for x from 3 to 7.
    const std::vector<Case> cases = {
        {"bmp 1", bmpFile(w, h, two, {.bpp = 1}), two, 0},
        {"bmp 4", bmpFile(w, h, four, {.bpp = 4}), four, 0},
        {"bmp 8", bmpFile(w, h, four, {.bpp = 8}), four, 0},
        {"bmp 8 core", bmpFile(w, h, four, {.bpp = 8, .core = true}), four, 0},
        {"bmp 16", bmpFile(w, h, four, {.bpp = 16}), four, 0},
        {"bmp 16 5-6-5", bmpFile(w, h, four, {.bpp = 16, .bitfields = true}), four, 0},
        {"bmp 24", bmpFile(w, h, smooth, {.bpp = 24}), smooth, 0},
        {"bmp 24 top-down", bmpFile(w, h, smooth, {.bpp = 24, .topDown = true}), smooth, 0},
        {"bmp 32", bmpFile(w, h, smooth, {.bpp = 32}), smooth, 0},
        {"bmp 32 bit fields", bmpFile(w, h, smooth, {.bpp = 32, .bitfields = true}), smooth, 0},
        {"gif", gifFile(w, h, [&](int x, int y) { return quadrants(x, y, w, h) == kRed ? 0 : 1; }, {kRed, kBlue}),
         [&](int x, int y) { return quadrants(x, y, w, h) == kRed ? kRed : kBlue; }, 0},
        {"gif interlaced, local colours, second frame",
         gifFile(w, h, [](int, int y) { return y % 4; }, {kRed, kGreen, kBlue, kYellow},
                 {.interlace = true, .localMap = true, .secondFrame = true}),
         [](int, int y) { return std::vector<Rgb>{kRed, kGreen, kBlue, kYellow}[size_t(y % 4)]; }, 0},
        {"gif transparent on a larger screen",
         gifFile(10, 10, [](int x, int) { return x < 5 ? 0 : 1; }, {kRed, kBlue},
                 {.transparent = 1, .screenWidth = w, .screenHeight = h, .left = 3, .top = 2}),
         [](int x, int y) { return x >= 3 && x < 8 && y >= 2 && y < 12 ? kRed : Rgb{255, 255, 255}; }, 0},
        {"jpeg baseline", jpegFile(w, h, four), four, 40},
        {"jpeg progressive", jpegFile(w, h, four, JpegKind::Progressive), four, 40},
        {"jpeg grayscale", jpegFile(w, h, smooth, JpegKind::Grayscale),
         [&](int x, int y) { const uint8_t g = smooth(x, y).green; return Rgb{g, g, g}; }, 6},
        {"jpeg cmyk", jpegFile(w, h, four, JpegKind::Cmyk), four, 40},
    };
    for (const auto& c : cases) {
        const auto dib = DecodePicture(c.file);
        // JPEG blurs the edges between quadrants: judge only away from them.
        if (c.tolerance >= 40) {
            // Unlike those in expectPicture, these assertions end the whole test, leaving out the
            // cases that follow.
            ASSERT_TRUE(dib) << c.what;
            ASSERT_EQ(dib->width, w) << c.what;
            ASSERT_EQ(dib->height, h) << c.what;
            // One point in each quadrant: x is 4 or 32 and y is 4 or 19, well away from the edges
            // at 18 and 11.
            for (const auto& [x, y] : {std::pair{4, 4}, std::pair{w - 5, 4}, std::pair{4, h - 4}, std::pair{w - 5, h - 4}})
                EXPECT_TRUE(near(dib->pixel(x, y), c.expected(x, y), c.tolerance)) << c.what << " at " << x << "," << y;
        } else {
            expectPicture(dib, w, h, c.expected, c.tolerance, c.what);
        }
    }
}

TEST(PictureLoader, DamagedTruncatedAndHugeFilesGiveNothing)
{
    const PixelFn grey = [](int, int) { return Rgb{128, 128, 128}; };
    const std::string bmp = bmpFile(64, 64, grey), gif = gifFile(64, 64, [](int x, int) { return x % 2; }, {kRed, kBlue});
    const std::string jpeg = jpegFile(64, 64, grey), progressive = jpegFile(64, 64, grey, JpegKind::Progressive);
    // Only the header is changed, so the claim of ten thousand million pixels comes with a tiny
    // file and must fail on the pixel limit.
    std::string huge = bmpFile(4, 4, grey);
    huge.replace(18, 8, std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00", 8));  // 100,000 x 100,000
    std::string wideGif = gif;
    // Bytes 6 to 9 are the screen's width and height. The frame stays 64 x 64 and passes its own
    // check, so it is Dib::make that refuses the screen.
    wideGif.replace(6, 4, "\xFF\xFF\xFF\xFF");  // a 65,535 x 65,535 screen
    std::string negativeWidth = bmp;
    // Width -1. Only the height may be negative.
    negativeWidth.replace(18, 4, "\xFF\xFF\xFF\xFF");
    std::string rle = bmp;
    // Byte 30 is the low byte of the compression field, and 1 stands for run-length coding.
    rle[30] = 1;
    // Bit fields announced by a 45-byte header in a file that ends inside the masks.
    const std::string shortFields("\x42\x4D\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x8B\x00\x2D\x00\x00\x00\x07\x00\x00\x00\x05\x00\x00\x00\x01\x00\x10\x00\x03\x00"
                                  "\x00\x00\x00\x78\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\xFF\x00\x00\x00\x00\x00\x00\x00\xFF\x00\xFF\xFF\x42\xFF\xFF", 65);
    std::string badOffset = bmp;
    // The length is given because the literal ends in a zero byte, which would otherwise be
    // dropped. The offset becomes 16,777,215, far beyond the file.
    badOffset.replace(10, 4, std::string("\xFF\xFF\xFF\x00", 4));
    // One missing byte is enough to refuse a BMP. The GIF without a frame keeps its 13 header
    // bytes and the 6 bytes of its two colours, then ends with the trailer. The cut JPEG files
    // matter because libjpeg itself would carry on with a warning.
    for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"empty", ""},
             {"text", "hello, this is no picture"},
             {"bmp rows cut", bmp.substr(0, bmp.size() - 1)},
             {"bmp header cut", bmp.substr(0, 30)},
             {"bmp 100,000 x 100,000", huge},
             {"bmp negative width", negativeWidth},
             {"bmp run-length", rle},
             {"bmp pixels past the end", badOffset},
             {"bmp bit fields past the header's end", shortFields},
             {"gif cut", gif.substr(0, gif.size() / 2)},
             {"gif huge screen", wideGif},
             {"gif without a frame", gif.substr(0, 13 + 6) + ";"},
             {"jpeg cut", jpeg.substr(0, jpeg.size() / 2)},
             {"progressive jpeg cut", progressive.substr(0, progressive.size() * 2 / 3)},
             {"jpeg head only", jpeg.substr(0, 200)},
         })
        EXPECT_FALSE(DecodePicture(bytes)) << what;
}

}  // namespace
}  // namespace tn::platform::picture
