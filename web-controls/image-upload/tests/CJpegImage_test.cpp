// Pictures: what the loader reads (generated BMP, GIF and JPEG variants, and damaged ones),
// the two scalers on small fixtures, thumbnails in their boxes, and whole renditions decoded
// again.

#include "tools/testkit/TestKit.h"
#include "web-controls/image-upload/CJpegImage.h"
#include "web-controls/image-upload/PictureLoader.h"
#include "web-controls/image-upload/tests/TestPictures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

namespace tn::webctl {
namespace {

using namespace testing;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kYellow{255, 255, 0};

// Four quadrants of distinct colours: a flip or a channel swap shows.
Rgb quadrants(int x, int y, int w, int h)
{
    const bool right = x >= w / 2, below = y >= h / 2;
    return below ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
}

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
    const PixelFn two = [&](int x, int y) { return (x + y) % 3 ? kBlack : Rgb{255, 255, 255}; };
    const PixelFn smooth = [&](int x, int y) { return Rgb{uint8_t(x * 6), uint8_t(y * 10), uint8_t(255 - x * 6)}; };
    struct Case {
        std::string what;
        std::string file;
        PixelFn expected;
        int tolerance;
    };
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
            ASSERT_TRUE(dib) << c.what;
            ASSERT_EQ(dib->width, w) << c.what;
            ASSERT_EQ(dib->height, h) << c.what;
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
    std::string huge = bmpFile(4, 4, grey);
    huge.replace(18, 8, std::string("\xA0\x86\x01\x00\xA0\x86\x01\x00", 8));  // 100,000 x 100,000
    std::string wideGif = gif;
    wideGif.replace(6, 4, "\xFF\xFF\xFF\xFF");  // a 65,535 x 65,535 screen
    std::string negativeWidth = bmp;
    negativeWidth.replace(18, 4, "\xFF\xFF\xFF\xFF");
    std::string rle = bmp;
    rle[30] = 1;
    // Bit fields announced by a 45-byte header in a file that ends inside the masks.
    const std::string shortFields("\x42\x4D\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x8B\x00\x2D\x00\x00\x00\x07\x00\x00\x00\x05\x00\x00\x00\x01\x00\x10\x00\x03\x00"
                                  "\x00\x00\x00\x78\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\xFF\x00\x00\x00\x00\x00\x00\x00\xFF\x00\xFF\xFF\x42\xFF\xFF", 65);
    std::string badOffset = bmp;
    badOffset.replace(10, 4, std::string("\xFF\xFF\xFF\x00", 4));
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

TEST(CJpegImage, SizesOfThePackedImage)
{
    testkit::TempDir dir{"jpeg-image"};
    struct Case {
        int w, h;
        uint32_t bytes;
    };
    for (const Case& c : {Case{1, 1, 58}, Case{5, 1, 70}, Case{1000, 1000, 3000054}}) {
        testkit::writeFile(dir / "p.bmp", bmpFile(c.w, c.h, [](int, int) { return kRed; }));
        CJpegImage image;
        ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
        EXPECT_EQ(image.Width(), c.w);
        EXPECT_EQ(image.Height(), c.h);
        EXPECT_EQ(image.ByteSize(), c.bytes) << c.w << "x" << c.h;
    }
    CJpegImage image;
    testkit::writeFile(dir / "bad.bmp", "BMnot really");
    EXPECT_EQ(image.Load(dir / "bad.bmp"), 0);
    EXPECT_EQ(image.Load(dir / "missing.bmp"), 0);
    EXPECT_EQ(image.Load(dir.path()), 0);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.ByteSize(), 0u);
    EXPECT_EQ(image.SaveJpeg(dir / "never.jpg"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "never.jpg"));
}

TEST(CJpegImage, ScalersOnSmallPictures)
{
    auto picture = [](int w, int h, const PixelFn& f) {
        auto d = Dib::make(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                d->setPixel(x, y, f(x, y));
        return *d;
    };
    // Halving averages each 2 x 2 block.
    const Dib checks = picture(4, 4, [](int x, int y) { return Rgb{uint8_t(x * 60), uint8_t(y * 60), uint8_t((x + y) % 2 * 200)}; });
    auto half = AreaAverage(checks, 2, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixel(0, 0), (Rgb{30, 30, 100}));
    EXPECT_EQ(half->pixel(1, 1), (Rgb{150, 150, 100}));
    // A source pixel on a cell boundary counts half in each cell; a flat picture stays flat.
    auto third = AreaAverage(picture(3, 3, [](int, int) { return Rgb{200, 100, 50}; }), 2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(third->pixel(x, y), (Rgb{200, 100, 50}));
    auto ramp = AreaAverage(picture(3, 1, [](int x, int) { return Rgb{uint8_t(x * 90), 0, 0}; }), 2, 1);
    EXPECT_EQ(ramp->pixel(0, 0).red, 30);   // (0 x 1000 + 90 x 500) / 1500
    EXPECT_EQ(ramp->pixel(1, 0).red, 150);  // (90 x 500 + 180 x 1000) / 1500

    // Enlarging interpolates and holds the last column.
    auto wide = Bilinear(picture(2, 1, [](int x, int) { return x ? Rgb{200, 100, 0} : Rgb{0, 0, 0}; }), 4, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(wide->pixel(1, 0), (Rgb{100, 50, 0}));
    EXPECT_EQ(wide->pixel(2, 0), (Rgb{200, 100, 0}));
    EXPECT_EQ(wide->pixel(3, 0), (Rgb{200, 100, 0}));
    // One way down, the other up: bilinear, source rows clamped to the picture.
    auto mixed = Bilinear(picture(4, 2, [](int, int y) { return y ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }), 2, 4);
    EXPECT_EQ(mixed->pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(mixed->pixel(1, 1), (Rgb{127, 127, 127}));
    EXPECT_EQ(mixed->pixel(1, 3), (Rgb{255, 255, 255}));
}

TEST(CJpegImage, ThumbnailsAreCentredInExactlyTheirBox)
{
    testkit::TempDir dir{"jpeg-image"};
    struct Case {
        int w, h, boxW, boxH;
        int left, top, right, bottom;  // white margins of the result
    };
    for (const Case& c : {Case{640, 480, 100, 100, 0, 12, 0, 13}, Case{60, 40, 80, 80, 10, 20, 10, 20},
                          Case{1000, 1000, 200, 150, 25, 0, 25, 0}, Case{79, 80, 80, 80, 0, 0, 1, 0},
                          Case{4000, 10, 100, 100, 0, 49, 0, 50}}) {
        testkit::writeFile(dir / "p.bmp", bmpFile(c.w, c.h, [](int, int) { return kBlue; }));
        CJpegImage image;
        ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
        image.Thumbnail(c.boxW, c.boxH, kWhite);
        const Dib* d = image.Packed();
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.boxW) +
                                 "x" + std::to_string(c.boxH);
        ASSERT_EQ(d->width, c.boxW) << what;
        ASSERT_EQ(d->height, c.boxH) << what;
        for (int y = 0; y < c.boxH; ++y)
            for (int x = 0; x < c.boxW; ++x) {
                const bool margin = x < c.left || x >= c.boxW - c.right || y < c.top || y >= c.boxH - c.bottom;
                // Weights truncated to thousandths may lose one level inside the picture.
                if (margin ? d->pixel(x, y) != kWhite : !near(d->pixel(x, y), kBlue, 1)) {
                    ADD_FAILURE() << what << " at " << x << "," << y;
                    y = c.boxH;
                    break;
                }
            }
    }
}

TEST(CJpegImage, RenditionsKeepBandsAndColoursAndRestoreThePicture)
{
    testkit::TempDir dir{"jpeg-image"};
    const int w = 600, h = 400;
    testkit::writeFile(dir / "p.bmp", bmpFile(w, h, [&](int x, int y) { return quadrants(x, y, w, h); }));
    CJpegImage image;
    ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
    struct Case {
        int boxW, boxH;
        int left, top;  // where the picture starts in the box
        int picW, picH;
    };
    for (const Case& c : {Case{600, 400, 0, 0, 600, 400}, Case{150, 100, 0, 0, 150, 100}, Case{100, 100, 0, 16, 100, 66},
                          Case{900, 900, 150, 250, 600, 400}}) {
        image.SetOutput(c.boxW, c.boxH, 95);
        const auto file = dir / ("r" + std::to_string(c.boxW) + "x" + std::to_string(c.boxH) + ".jpg");
        ASSERT_EQ(image.SaveJpeg(file), 1);
        EXPECT_EQ(image.Width(), w);
        EXPECT_EQ(image.Height(), h);
        const auto out = readJpeg(testkit::readFile(file));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, c.boxW);
        ASSERT_EQ(out->height, c.boxH);
        for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.25, 0.75}, std::pair{0.75, 0.75}}) {
            const int x = c.left + int(fx * c.picW), y = c.top + int(fy * c.picH);
            EXPECT_TRUE(near(out->pixel(x, y), quadrants(int(fx * w), int(fy * h), w, h), 12))
                << c.boxW << "x" << c.boxH << " at " << x << "," << y;
        }
        if (c.top) {
            EXPECT_TRUE(near(out->pixel(c.boxW / 2, c.top / 2), kWhite, 3));
        }
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST(CJpegImage, AFailedWriteLeavesNoFileAndTheExistingOneAlone)
{
    testkit::TempDir dir{"jpeg-image"};
    // Noise compresses badly: far more than the limit below.
    testkit::writeFile(dir / "p.bmp", bmpFile(400, 400, [](int x, int y) {
        const uint32_t v = uint32_t(x * 7919 + y * 104729) * 2654435761u;
        return Rgb{uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }));
    CJpegImage image;
    ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
    image.SetOutput(300, 300, 95);

    testkit::writeFile(dir / "taken.jpg", "mine");
    EXPECT_EQ(image.SaveJpeg(dir / "taken.jpg"), 0);
    EXPECT_EQ(testkit::readFile(dir / "taken.jpg"), "mine");
    EXPECT_EQ(image.SaveJpeg(dir / "no" / "folder.jpg"), 0);

    // Files may not grow past 20,000 bytes in this test's process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, 20000};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(image.SaveJpeg(dir / "big.jpg"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.jpg"));
    EXPECT_EQ(image.Width(), 400);  // restored all the same
}

}  // namespace
}  // namespace tn::webctl
