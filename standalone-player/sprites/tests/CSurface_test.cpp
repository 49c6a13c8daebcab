// CSurface: loading, the pixel rules, tint, text with its outline, the DIB section and the
// shape of a background.

#include "standalone-player/sprites/CSurface.h"

#include <gtest/gtest.h>

#include <QFont>

#include <algorithm>

#include <set>

#include "standalone-player/sprites/tests/SpriteFixture.h"

namespace tn::lumeo {
namespace {

using testing::BmpBytes;

constexpr ColorRef kKey = 0xFF00FF;

class CSurfaceTest : public ::testing::Test {
protected:
    CSurfaceTest() { ui::testing::qtApp(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        testkit::writeFile(dir / name, bytes);
        return (dir / name).string();
    }

    testkit::TempDir dir{"lumeo-surface"};
};

TEST_F(CSurfaceTest, BitmapsOfTwentyFourAndEightBitsLoadAsTheirColoursWithTheKeyComparedByColour) {
    // A 3 x 2 picture whose middle column is the key.
    const std::vector<ColorRef> pixels = {0x0000FF, kKey, 0x00FF00, 0x123456, kKey, 0xFFFFFF};
    for (int bits : {24, 8}) {
        SCOPED_TRACE(bits);
        CSurface s;
        const std::string file = Write("p" + std::to_string(bits) + ".bmp", BmpBytes(3, 2, pixels, bits));
        ASSERT_TRUE(s.Load(file, kKey));
        EXPECT_EQ(s.Width(), 3);
        EXPECT_EQ(s.Height(), 2);
        EXPECT_EQ(s.Stride(), 12);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Pixel(i % 3, i / 3), pixels[size_t(i)]) << i;
        EXPECT_EQ(s.FileName(), file);
        // The shape keeps every pixel but the key's.
        const std::vector<ShapeRun> expected = {{0, 0, 1}, {2, 0, 1}, {0, 1, 1}, {2, 1, 1}};
        EXPECT_EQ(s.ShapeRuns(), expected);
    }
}

TEST_F(CSurfaceTest, PicturesThatAreNoBitmapOrTooLargeAreRefusedBeforeTheirPixels) {
    std::string huge = BmpBytes(1, 1, {0});
    // 100,000 x 100,000 in the header, one pixel of data.
    for (int i = 0; i < 4; ++i) huge[18 + i] = huge[22 + i] = char((100000 >> (8 * i)) & 0xFF);
    const std::string cases[] = {Write("huge.bmp", huge), Write("text.bmp", "not a picture"),
                                 Write("cut.bmp", BmpBytes(4, 4, std::vector<ColorRef>(16, 1)).substr(0, 20)),
                                 (dir / "missing.bmp").string()};
    for (const std::string& file : cases) {
        CSurface s;
        EXPECT_FALSE(s.Load(file, kKey)) << file;
        EXPECT_TRUE(s.Empty());
    }
}

TEST_F(CSurfaceTest, PixelRulesAddBrightnessSkipTheKeyAndBlendWithClamps) {
    // Source: a key pixel and (100, 150, 200) (red, green, blue); destination (60, 60, 60).
    const ColorRef src = 100 | 150 << 8 | 200 << 16, dst = 0x3C3C3C;
    struct Case {
        bool key;
        int brightness, blend;
        ColorRef keyPixel, plain;  // what the destination holds under each source pixel
    } cases[] = {
        {false, 0, kBlendCopy, kKey, src},                                  // 1: copy
        {false, 80, kBlendCopy, 255 | 80 << 8 | 255 << 16, 180 | 230 << 8 | 255 << 16},  // 2: + b, clamped
        {false, -120, kBlendCopy, 135 | 135 << 16, 30 << 8 | 80 << 16},
        {true, 0, kBlendCopy, dst, src},                                    // 3: key skipped
        {true, 0, kBlendAdd, dst, 160 | 210 << 8 | 255 << 16},              // 4: add, clamped at 255
        {true, 0, kBlendSubtract, dst, 0},                                  //    subtract, clamped at 0
        {true, 0, kBlendAverage, dst, 80 | 105 << 8 | 130 << 16},           //    average
        {true, 100, kBlendAverage, dst, 130 | 155 << 8 | 157 << 16},        //    b first, then average
        {true, -300, kBlendAdd, dst, dst},                                  //    b takes it to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " b " << c.brightness << " blend " << c.blend);
        CSurface source, dest;
        ASSERT_TRUE(source.Create(2, 1, src));
        source.SetPixel(0, 0, kKey);
        source.SetKey(c.key ? kKey : kNoKey);
        ASSERT_TRUE(dest.Create(4, 3, dst));
        source.Draw(dest, 1, 1, 0, 0, 2, 1, ClipRect{0, 0, 4, 3}, c.brightness, c.blend);
        EXPECT_EQ(dest.Pixel(1, 1), c.keyPixel);
        EXPECT_EQ(dest.Pixel(2, 1), c.plain);
        EXPECT_EQ(dest.Pixel(0, 1), dst);
        EXPECT_EQ(dest.Pixel(3, 1), dst);
        EXPECT_EQ(dest.Pixel(1, 0), dst);
    }
}

// The pixel rules one pixel at a time, as a reference for the run-by-run drawing.
ColorRef RuleByPixel(ColorRef src, ColorRef dst, int brightness, int blend) {
    ColorRef out = 0;
    for (int shift : {0, 8, 16}) {
        const int s = std::clamp(int(src >> shift & 255) + brightness, 0, 255), d = int(dst >> shift & 255);
        const int v = blend == kBlendAdd        ? std::min(255, d + s)
                      : blend == kBlendSubtract ? std::max(0, d - s)
                      : blend == kBlendAverage  ? (d + s) >> 1
                                                : s;
        out |= ColorRef(v) << shift;
    }
    return out;
}

TEST_F(CSurfaceTest, RunByRunDrawingMatchesThePixelRulesWithKeyRunsAtTheEdges) {
    // 37 x 4: key runs at both edges, a row all key but one pixel, a row without key; channel
    // values spread over 0..255 so that every clamp is reached.
    constexpr int kW = 37, kH = 4;
    auto colour = [](int x, int y, int seed) { return ColorRef((x * 53 + y * 97 + seed) * 2654435761u) & 0xFFFFFF; };
    auto isKey = [](int x, int y) {
        return (y == 0 && (x < 2 || x == kW - 1)) || (y == 1 && x != 18) || (y == 3 && (x % 5 == 0 || x > 30));
    };
    auto makeSource = [&](CSurface& s) {
        ASSERT_TRUE(s.Create(kW, kH, 0));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s.SetPixel(x, y, isKey(x, y) ? kKey : colour(x, y, 7));
        s.SetKey(kKey);
    };
    CSurface cached, shared;
    makeSource(cached);
    makeSource(shared);
    ASSERT_NE(shared.DibHandle(), nullptr);  // a plug-in may write these pixels any time
    struct Place {
        int x, sx;
        ClipRect clip;
    } places[] = {{0, 0, {0, 0, 40, 6}}, {-3, 0, {0, 0, 40, 6}}, {2, 1, {0, 0, 20, 6}}, {1, 4, {5, 1, 31, 3}}};
    for (bool keyed : {true, false})
        for (int blend : {kBlendCopy, kBlendAdd, kBlendSubtract, kBlendAverage})
            for (int brightness : {0, 37, -200, 255})
                for (const Place& at : places)
                    for (CSurface* source : {&cached, &shared}) {
                        SCOPED_TRACE(::testing::Message() << keyed << " blend " << blend << " b " << brightness
                                                          << " x " << at.x << " shared " << (source == &shared));
                        source->SetKey(keyed ? kKey : kNoKey);
                        CSurface dest;
                        ASSERT_TRUE(dest.Create(40, 6, 0));
                        for (int y = 0; y < 6; ++y)
                            for (int x = 0; x < 40; ++x) dest.SetPixel(x, y, colour(x, y, 1234));
                        source->Draw(dest, at.x, 1, at.sx, 0, kW, kH, at.clip, brightness, blend);
                        for (int y = 0; y < 6; ++y)
                            for (int x = 0; x < 40; ++x) {
                                const int srcX = x - at.x + at.sx, srcY = y - 1;
                                const bool inside = at.clip.Contains(x, y) && srcX >= at.sx && srcX < kW &&
                                                    srcY >= 0 && srcY < kH;
                                const ColorRef below = colour(x, y, 1234);
                                const ColorRef want = !inside || (keyed && isKey(srcX, srcY))
                                                          ? below
                                                          : RuleByPixel(source->Pixel(srcX, srcY), below, brightness, blend);
                                ASSERT_EQ(dest.Pixel(x, y), want) << x << "," << y;
                            }
                    }
    // A key pixel painted over after a draw is drawn the next time.
    CSurface dest;
    ASSERT_TRUE(dest.Create(kW, kH, 0));
    cached.SetKey(kKey);
    cached.Draw(dest, 0, 0, 0, 0, kW, kH, ClipRect{0, 0, kW, kH}, 0, kBlendCopy);
    EXPECT_EQ(dest.Pixel(0, 0), 0u);
    cached.SetPixel(0, 0, 0x010203);
    cached.Draw(dest, 0, 0, 0, 0, kW, kH, ClipRect{0, 0, kW, kH}, 0, kBlendCopy);
    EXPECT_EQ(dest.Pixel(0, 0), 0x010203u);
    cached.FillRect(ClipRect{0, 0, 1, 1}, kKey);
    dest.SetPixel(0, 0, 0);
    cached.Draw(dest, 0, 0, 0, 0, kW, kH, ClipRect{0, 0, kW, kH}, 0, kBlendCopy);
    EXPECT_EQ(dest.Pixel(0, 0), 0u);
}

TEST_F(CSurfaceTest, DrawingIsClippedToTheRectangleTheDestinationAndTheSource) {
    CSurface source, dest;
    ASSERT_TRUE(source.Create(3, 3, 0x0000FF));
    ASSERT_TRUE(dest.Create(5, 5, 0));
    // Wider than the source, hanging over the top-left corner, clipped to x < 4.
    source.Draw(dest, -1, -1, 0, 0, 10, 10, ClipRect{0, 0, 4, 5}, 0, kBlendCopy);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dest.Pixel(x, y), x < 2 && y < 2 ? 0x0000FFu : 0u) << x << "," << y;
    // Nothing from outside the source's rows.
    source.Draw(dest, 0, 0, 0, 5, 3, 3, ClipRect{0, 0, 5, 5}, 0, kBlendCopy);
    EXPECT_EQ(dest.Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(dest.Pixel(3, 3), 0u);
}

TEST_F(CSurfaceTest, TintAddsToEveryPixelButTheKeyWithinTheChannelRange) {
    CSurface s;
    ASSERT_TRUE(s.Create(3, 1, 250 | 5 << 8 | 100 << 16));
    s.SetPixel(1, 0, kKey);
    s.SetKey(kKey);
    s.Tint(10, -10, 55);
    EXPECT_EQ(s.Pixel(0, 0), 255u | 0u << 8 | 155u << 16);
    EXPECT_EQ(s.Pixel(1, 0), kKey);
    s.SetKey(kNoKey);
    s.Tint(-100, 0, 0);
    EXPECT_EQ(s.Pixel(1, 0), 155u | 0u << 8 | 255u << 16);
}

TEST_F(CSurfaceTest, TextLeavesOnlyTheFillTheTextAndItsInvertedOutline) {
    const QFont font = ui::Gulim(14);
    const ColorRef fill = 0x202020, text = 0x00C0FF, outline = 0xFF3F00;
    CSurface s;
    ASSERT_TRUE(s.Create(90, 20, 0));
    s.DrawText("Lumeo 재생", &font, text, fill, fill, 1, 1);
    std::set<ColorRef> seen;
    int textPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 90; ++x) {
            seen.insert(s.Pixel(x, y));
            if (s.Pixel(x, y) != text) continue;
            ++textPixels;
            // Every neighbour of a text pixel is text or outline.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const ColorRef n = s.Pixel(x + dx, y + dy);
                    if (n != kNoKey) {
                        EXPECT_TRUE(n == text || n == outline) << x + dx << "," << y + dy;
                    }
                }
        }
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(seen, (std::set<ColorRef>{fill, text, outline}));
    // Nothing left of the text above y + 1 and left of x + 1 but the outline's own pixels.
    for (int y = 0; y < 20; ++y) EXPECT_NE(s.Pixel(0, y), text);
}

TEST_F(CSurfaceTest, OutlineRuleInvertsTheTextColourAroundEachTextPixel) {
    // Without a font only the fill and the outline act: one pixel of the text colour.
    CSurface s;
    ASSERT_TRUE(s.Create(4, 4, 0x111111));
    s.SetPixel(0, 0, 0x0000FF);
    s.DrawText("ignored", nullptr, 0x0000FF, kNoKey, kNoKey, 0, 0);
    EXPECT_EQ(s.Pixel(0, 0), 0x0000FFu);
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(s.Pixel(x, y), 0xFFFF00u);
    EXPECT_EQ(s.Pixel(2, 0), 0x111111u);
    // A fill first wipes the text pixel: nothing to outline.
    s.DrawText("", nullptr, 0x0000FF, kNoKey, 0x222222, 0, 0);
    EXPECT_EQ(s.Pixel(1, 1), 0x222222u);
}

TEST_F(CSurfaceTest, TheDibSectionDescribesTheSurfacesOwnPixelsThroughTextToo) {
    CSurface s;
    ASSERT_TRUE(s.Create(33, 7, 0));
    TnDibSection dib;
    ASSERT_EQ(TnGetDibObject(s.DibHandle(), &dib), 1);
    EXPECT_EQ(dib.width, 33);
    EXPECT_EQ(dib.height, 7);  // bottom-up
    EXPECT_EQ(dib.bitsPerPixel, 24);
    EXPECT_EQ(dib.bits, s.Bits());
    // A plug-in's write is the surface's pixel: memory row 0 is the bottom line.
    dib.bits[0] = 0x11, dib.bits[1] = 0x22, dib.bits[2] = 0x33;
    EXPECT_EQ(s.Pixel(0, 6), 0x112233u);
    // The pixels stay where they are when text is drawn.
    const QFont font = ui::Gulim(10);
    s.DrawText("x", &font, 0xFFFFFF, 0, 0, 0, 0);
    ASSERT_EQ(TnGetDibObject(s.DibHandle(), &dib), 1);
    EXPECT_EQ(dib.bits, s.Bits());
    int dummy = 0;
    EXPECT_EQ(TnGetDibObject(&dummy, &dib), 0);
}

}  // namespace
}  // namespace tn::lumeo
