// The two scalers on small fixtures, thumbnails in their boxes, and whole renditions decoded
// again.

#include "tools/testkit/TestKit.h"
#include "web-controls/image-upload/CJpegImage.h"
#include "platform/picture/tests/TestPictures.h"

#include <gtest/gtest.h>

namespace tn::webctl {
namespace {

using namespace platform::picture::testing;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kYellow{255, 255, 0};

// Four quadrants of distinct colours: a flip or a channel swap shows.
Rgb quadrants(int x, int y, int w, int h)
{
    // With an odd size the middle column or row belongs to the right or lower half: for w = 5, x =
    // 2 is already right.
    const bool right = x >= w / 2, below = y >= h / 2;
    return below ? (right ? kYellow : kBlue) : (right ? kGreen : kRed);
}

TEST(CJpegImage, SizesOfThePackedImage)
{
    testkit::TempDir dir{"jpeg-image"};
    struct Case {
        int w, h;
        uint32_t bytes;
    };
    // The size is 54 bytes of headers plus rows of three bytes a pixel, padded to a multiple of
    // four. One pixel gives 54 + 4 = 58, five in a row 54 + 16 = 70, and 1000 x 1000 needs no
    // padding: 54 + 3,000,000.
    for (const Case& c : {Case{1, 1, 58}, Case{5, 1, 70}, Case{1000, 1000, 3000054}}) {
        testkit::writeFile(dir / "p.bmp", bmpFile(c.w, c.h, [](int, int) { return kRed; }));
        CJpegImage image;
        ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
        EXPECT_EQ(image.Width(), c.w);
        EXPECT_EQ(image.Height(), c.h);
        EXPECT_EQ(image.ByteSize(), c.bytes) << c.w << "x" << c.h;
    }
    // One fresh image takes the three failing loads in turn: a broken file, a missing one and a
    // folder. It must still hold no picture afterwards, and saving it must fail without creating a
    // file.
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
    // The top left block has x and y of 0 and 1, so red and green average 0 and 60 to 30, and blue
    // averages 0, 200, 200 and 0 to 100. In the bottom right block the coordinates 2 and 3 give
    // 120 and 180, hence 150.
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
    // Output column x samples the source at x / 2: 0 and 1 fall on source pixels, 0.5 gives the
    // middle value 100, and 1.5 lies past the last column, which is held.
    EXPECT_EQ(wide->pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(wide->pixel(1, 0), (Rgb{100, 50, 0}));
    EXPECT_EQ(wide->pixel(2, 0), (Rgb{200, 100, 0}));
    EXPECT_EQ(wide->pixel(3, 0), (Rgb{200, 100, 0}));
    // One way down, the other up: bilinear, source rows clamped to the picture.
    auto mixed = Bilinear(picture(4, 2, [](int, int y) { return y ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }), 2, 4);
    // Four rows from two sample at 0, 0.5, 1 and 1.5. Halfway between 0 and 255 is 127.5, and the
    // expected 127 shows that fractions are cut, not rounded; row 3 is held at the last source
    // row.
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
    // 640 x 480 fits as 100 x 75, and the 25 spare rows split into 12 above and 13 below, so an
    // odd one goes to the bottom or right. 60 x 40 is centred without being enlarged. 4000 x 10
    // would be a quarter of a row high and still gets one row, leaving 49 and 50.
    for (const Case& c : {Case{640, 480, 100, 100, 0, 12, 0, 13}, Case{60, 40, 80, 80, 10, 20, 10, 20},
                          Case{1000, 1000, 200, 150, 25, 0, 25, 0}, Case{79, 80, 80, 80, 0, 0, 1, 0},
                          Case{4000, 10, 100, 100, 0, 49, 0, 50}}) {
        testkit::writeFile(dir / "p.bmp", bmpFile(c.w, c.h, [](int, int) { return kBlue; }));
        CJpegImage image;
        ASSERT_EQ(image.Load(dir / "p.bmp"), 1);
        // The scaled picture replaces the loaded one, so Packed() then has the size of the box.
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
                    // Ends the outer loop as well, so a wrong case reports one pixel instead of
                    // thousands.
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
    // The same image serves each case in turn. In the 900 x 900 box the picture keeps its 600 x
    // 400 and is centred, with (900 - 600) / 2 = 150 at the left and (900 - 400) / 2 = 250 above.
    for (const Case& c : {Case{600, 400, 0, 0, 600, 400}, Case{150, 100, 0, 0, 150, 100}, Case{100, 100, 0, 16, 100, 66},
                          Case{900, 900, 150, 250, 600, 400}}) {
        image.SetOutput(c.boxW, c.boxH, 95);
        const auto file = dir / ("r" + std::to_string(c.boxW) + "x" + std::to_string(c.boxH) + ".jpg");
        ASSERT_EQ(image.SaveJpeg(file), 1);
        // Saving must give the loaded picture back at its own size; otherwise the next case would
        // scale a rendition instead of the original.
        EXPECT_EQ(image.Width(), w);
        EXPECT_EQ(image.Height(), h);
        const auto out = readJpeg(testkit::readFile(file));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, c.boxW);
        ASSERT_EQ(out->height, c.boxH);
        // Samples the middle of each quadrant, away from the colour edges that JPEG blurs. The
        // same fractions find the matching point in the source, and 12 levels are allowed for
        // compression.
        for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.25}, std::pair{0.25, 0.75}, std::pair{0.75, 0.75}}) {
            const int x = c.left + int(fx * c.picW), y = c.top + int(fy * c.picH);
            EXPECT_TRUE(near(out->pixel(x, y), quadrants(int(fx * w), int(fy * h), w, h), 12))
                << c.boxW << "x" << c.boxH << " at " << x << "," << y;
        }
        // Without a band above the picture there is no white to sample.
        if (c.top) {
            EXPECT_TRUE(near(out->pixel(c.boxW / 2, c.top / 2), kWhite, 3));
        }
        // The file must be readable and writable by its owner and closed to everyone else.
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
    // An existing file is refused, not overwritten: its content must survive the failed save.
    EXPECT_EQ(image.SaveJpeg(dir / "taken.jpg"), 0);
    EXPECT_EQ(testkit::readFile(dir / "taken.jpg"), "mine");
    EXPECT_EQ(image.SaveJpeg(dir / "no" / "folder.jpg"), 0);

    {
        // Files may not grow past 20,000 bytes while this holds.
        testkit::ScopedFileSizeLimit limit(20000);
        // If the limit could not be set, the save below would have no reason to fail and the case
        // would prove nothing.
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(image.SaveJpeg(dir / "big.jpg"), 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "big.jpg"));
    }
    EXPECT_EQ(image.Width(), 400);  // restored all the same
    // With the limit gone the same picture saves: the process is as it was.
    EXPECT_EQ(image.SaveJpeg(dir / "big.jpg"), 1);
    // A size above the limit confirms that the limit was what stopped the earlier save.
    EXPECT_GT(std::filesystem::file_size(dir / "big.jpg"), 20000u);
}

}  // namespace
}  // namespace tn::webctl
