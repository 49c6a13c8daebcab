// The sprite window without a window: groups and their clipping, the drawing order, backdrops,
// tiling, hit testing, transitions, tint, the background's shape and the samples' ring.

#include <gtest/gtest.h>

#include <numeric>

#include "standalone-player/sprites/tests/SpriteFixture.h"

namespace tn::lumeo {
namespace {

using testing::BmpBytes;
using testing::SpriteWindowTest;

constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

class SpriteWindowCase : public SpriteWindowTest {
protected:
    void SetGroup(int g, int parent, int x, int y, int w, int h, int layer = 0) {
        auto lock = window.LockFrame();
        Group& group = *window.GetPage(g);
        group.parent = parent;
        group.SetRect(x, y, w, h);
        group.layer = layer;
        group.drawn = true;
        window.LayoutGroups();
    }
};

TEST_F(SpriteWindowCase, GroupsAreClippedThroughTheirWholeParentChain) {
    Make(200, 100);
    SetGroup(0, -1, 10, 10, 100, 50);
    SetGroup(1, 0, 0, 0, 100, 50);
    SetGroup(4, 1, 80, 40, 50, 50);   // hangs over group 0's lower right corner
    SetGroup(5, 4, -100, 0, 200, 5);  // wider than everything above it
    const Group& four = *window.GetPage(4);
    EXPECT_EQ(four.rawX, 90);
    EXPECT_EQ(four.rawY, 50);
    EXPECT_EQ(four.Clip(), (ClipRect{90, 50, 110, 60}));
    const Group& five = *window.GetPage(5);
    EXPECT_EQ(five.rawX, -10);
    EXPECT_EQ(five.Clip(), (ClipRect{90, 50, 110, 55}));
    Block(40, kRed, 0, 0, 300, 5, 5);
    window.RenderFrame();
    EXPECT_EQ(At(89, 52), 0u);
    EXPECT_EQ(At(90, 52), kRed);
    EXPECT_EQ(At(109, 54), kRed);
    EXPECT_EQ(At(110, 52), 0u);
    EXPECT_EQ(At(100, 55), 0u);
    // A loop in the parents ends the chain instead of the program.
    SetGroup(6, 7, 0, 0, 10, 10);
    SetGroup(7, 6, 0, 0, 10, 10);
    window.RenderFrame();
}

TEST_F(SpriteWindowCase, SpritesDrawByLayerThenGroupThenSubLayerThenSlot) {
    Make(50, 50);
    SetGroup(0, -1, 0, 0, 50, 50);
    SetGroup(1, 0, 0, 0, 50, 50, 0);
    SetGroup(2, 0, 0, 0, 50, 50, 0);
    SetGroup(3, 0, 0, 0, 50, 50, 1);
    struct Layer {
        int slot, group, subLayer;
        ColorRef colour;
    };
    // From the top down: each removed in turn shows the next.
    const Layer stack[] = {
        {1, 3, 0, kWhite},   // a higher layer beats everything
        {3, 2, 0, kBlue},    // then the higher group
        {2, 1, 3, kGreen},   // then the higher sub-layer
        {400, 1, 1, kRed},   // then the higher slot
        {300, 1, 1, 0x808080},
    };
    for (const Layer& l : stack) Block(l.slot, l.colour, 5, 5, 10, 10, l.group).SetSubLayer(l.subLayer);
    for (const Layer& l : stack) {
        window.RenderFrame();
        EXPECT_EQ(At(8, 8), l.colour) << l.slot;
        EXPECT_EQ(window.HitTestSprite(8, 8), l.slot);
        window.GetSprite(l.slot)->SetVisible(false);
    }
    // An undrawn group's sprites are neither drawn nor hit.
    Block(5, kRed, 5, 5, 10, 10, 2);
    window.GetPage(2)->drawn = false;
    window.RenderFrame();
    EXPECT_EQ(window.HitTestSprite(8, 8), -1);
}

TEST_F(SpriteWindowCase, HitTestingTakesPointsStrictlyInsideAndInsideTheGroup) {
    Make(100, 100);
    SetGroup(0, -1, 0, 0, 100, 100);
    SetGroup(1, 0, 0, 0, 60, 100);
    Block(7, kRed, 10, 10, 20, 10);
    Block(8, kRed, 50, 50, 40, 10);  // half outside group 1
    struct Case {
        int x, y, slot;
    } cases[] = {{11, 11, 7}, {29, 19, 7}, {10, 15, -1}, {15, 10, -1}, {30, 15, -1}, {20, 20, -1},
                 {55, 55, 8}, {70, 55, -1}, {-5, -5, -1}};
    for (const Case& c : cases) EXPECT_EQ(window.HitTestSprite(c.x, c.y), c.slot) << c.x << "," << c.y;
}

TEST_F(SpriteWindowCase, ABackdropIsTiledOverItsGroupFromItsPlaceAndAnEmptyOneIsNot) {
    Make(100, 60);
    SetGroup(0, -1, 0, 0, 100, 60);
    SetGroup(1, 0, 0, 0, 100, 60);
    // A 30 x 20 tile, red in its top-left pixel.
    std::vector<ColorRef> tile(30 * 20, kBlue);
    tile[0] = kRed;
    Skin("tile.bmp", BmpBytes(30, 20, tile));
    ASSERT_TRUE(window.CreateImageSprite(0, "tile.bmp", 0, 0, CSprite::kPlain, 1));
    EXPECT_EQ(window.SwitchPageSprite(0, false), -1);
    CSprite& s = *window.GetSprite(0);
    EXPECT_EQ(s.GetMotion(1), CSprite::kRecordNudge);  // the diagonal scroll
    EXPECT_EQ(s.GetMotion(0), 4);                      // the fade in
    EXPECT_EQ(s.Brightness(), -260);
    // Held still at (-7, 5), at full brightness.
    s.StartMotion(0, -1);
    s.StartMotion(1, -1);
    s.SetBrightness(0);
    s.SetPosition(-7, 5);
    window.RenderFrame();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool corner = (x + 7) % 30 == 0 && (y - 5 + 20) % 20 == 0;
            ASSERT_EQ(At(x, y), corner ? kRed : kBlue) << x << "," << y;
        }
    // A backdrop without a size is not tiled (and the frame ends).
    Block(9, kGreen, 0, 0, 10, 10);
    window.SwitchPageSprite(9, false);
    window.GetSprite(9)->SetSize(0, 0);
    window.RenderFrame();
    EXPECT_EQ(window.Frames(), 2u);
}

TEST_F(SpriteWindowCase, SwitchingBackdropsFadesTheOldOutAndMinusOneHidesBoth) {
    Make(100, 60);
    SetGroup(1, 0, 0, 0, 100, 60);
    CSprite& a = Block(0, kRed, 0, 0, 100, 60);  // full size: no scroll
    CSprite& b = Block(1, kGreen, 0, 0, 30, 30);
    a.SetPosition(5, 5);
    EXPECT_EQ(window.SwitchPageSprite(0, true), -1);
    EXPECT_EQ(a.X(), 0);
    EXPECT_EQ(a.GetMotion(1), -1);
    EXPECT_EQ(a.Brightness(), -80);  // the pulse
    EXPECT_EQ(window.SwitchPageSprite(1, false), 0);
    EXPECT_EQ(window.CurrentBackdrop(), 1);
    EXPECT_EQ(a.BlendEffect(), kBlendAdd);
    EXPECT_EQ(b.BlendEffect(), kBlendCopy);
    EXPECT_EQ(a.GetMotion(0), 5);
    for (int i = 0; i < 13; ++i) window.RenderFrame();
    EXPECT_FALSE(a.Visible());
    EXPECT_TRUE(b.Visible());
    EXPECT_EQ(window.SwitchPageSprite(-1, true), -1);
    EXPECT_FALSE(b.Visible());
    EXPECT_EQ(window.CurrentBackdrop(), -1);
}

TEST_F(SpriteWindowCase, TransitionLeftBSlidesTheContentInThirtyPixelsAFrame) {
    Make(200, 100);
    SetGroup(0, -1, 0, 0, 200, 100);
    SetGroup(15, -1, 0, 0, 200, 100);
    SetGroup(1, 0, 0, 0, 200, 100);
    CSprite& widget = Block(20, kRed, 0, 0, 10, 10);
    widget.PlaceSprite(40, 40);
    widget.StartMotion(0, CSprite::kRecordIn);
    window.StartTransition(4);
    // The start's extra step at speed 1000 ends every running slide.
    EXPECT_EQ(widget.X(), 40);
    EXPECT_EQ(widget.GetMotion(0), -1);
    const Group& content = *window.GetPage(0);
    const Group& page = *window.GetPage(1);
    EXPECT_EQ(content.width, 0);
    EXPECT_EQ(page.x, -200);
    for (int frame = 1; frame <= 7; ++frame) {
        window.RenderFrame();
        const int width = std::min(200, 30 * frame);
        EXPECT_EQ(content.width, width) << frame;
        EXPECT_EQ(page.x, width == 200 ? 0 : width - 200) << frame;
    }
    EXPECT_EQ(window.Transition(), 0);
    // Centre A grows from the middle and keeps the content where it ends.
    window.StartTransition(1);
    EXPECT_EQ(content.x, 100);
    EXPECT_EQ(page.x, -100);
    window.RenderFrame();
    EXPECT_EQ(content.x, 85);
    EXPECT_EQ(content.width, 30);
    EXPECT_EQ(page.rawX, 0);
}

TEST_F(SpriteWindowCase, TintKeepsChannelsBelowMinus998AndTheKeyAndTintsEverySprite) {
    // A 4 x 2 background with a key-coloured corner.
    std::vector<ColorRef> bg(8, 0x404040);
    bg[0] = kSkinKey;
    Skin("bg.bmp", BmpBytes(4, 2, bg));
    Make();
    ASSERT_TRUE(window.LoadBackground("bg.bmp"));
    EXPECT_EQ(host.width, 4);
    EXPECT_EQ(host.shape, (std::vector<ShapeRun>{{1, 0, 3}, {0, 1, 4}}));
    CSprite& plain = Block(3, 0x101010, 0, 0, 2, 2);
    window.SetTint(-999, 50, 500);
    EXPECT_EQ(window.TintRed(), 0);
    EXPECT_EQ(window.TintGreen(), 50);
    EXPECT_EQ(window.TintBlue(), 100);
    EXPECT_EQ(At(1, 0), 0x40u | 0x72u << 8 | 0xA4u << 16);
    EXPECT_EQ(At(0, 0), kSkinKey);
    {
        auto lock = window.LockFrame();
        EXPECT_EQ(plain.Image().Pixel(0, 0), 0x10u | 0x42u << 8 | 0x74u << 16);
    }
    window.SetTint(-1000, -1000, -1000);
    EXPECT_EQ(window.TintGreen(), 50);
}

TEST_F(SpriteWindowCase, ABackgroundComesFromTheDefaultFolderWithItsKeyWhenTheSkinLacksIt) {
    std::vector<ColorRef> bg(9, 0x123456);
    bg[4] = 0xFFFF00;  // a hole of the default key in the middle
    Default("background.bmp", BmpBytes(3, 3, bg));
    Make(0, 0);
    EXPECT_FALSE(window.LoadBackground("absent.bmp"));
    ASSERT_TRUE(window.LoadBackground("BACKGROUND.BMP"));
    EXPECT_EQ(window.Width(), 3);
    EXPECT_EQ(host.shape, (std::vector<ShapeRun>{{0, 0, 3}, {0, 1, 1}, {2, 1, 1}, {0, 2, 3}}));
    EXPECT_EQ(window.GetPage(15)->width, 3);
    EXPECT_EQ(host.last, (ClipRect{0, 0, 3, 3}));
}

TEST_F(SpriteWindowCase, TheRingWrapsAndEqualPositionsGiveTheWholeRing) {
    Make();
    window.SetVisOn(true);
    VisRing& ring = window.Ring();
    std::vector<int16_t> values(VisRing::kValues), out(VisRing::kValues);
    std::iota(values.begin(), values.end(), int16_t(0));
    window.PushVisSamples(values.data(), 18400);
    EXPECT_EQ(ring.Take(out.data()), 18400);
    window.PushVisSamples(values.data() + 1000, 100);  // wraps at 18,432
    EXPECT_EQ(ring.WritePosition(), 68);
    ASSERT_EQ(ring.Take(out.data()), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[size_t(i)], 1000 + i);
    // Nothing new: the whole ring, from the read position on.
    EXPECT_EQ(ring.Take(out.data()), VisRing::kValues);
    EXPECT_EQ(out[0], 68);
    EXPECT_EQ(out[VisRing::kValues - 1], 1099);
    // Samples are dropped while the window is hidden or drawing is off.
    window.SetVisible(false);
    window.PushVisSamples(values.data(), 10);
    window.SetVisible(true);
    window.SetVisOn(false);
    window.PushVisSamples(values.data(), 10);
    EXPECT_EQ(ring.WritePosition(), 68);
}

TEST_F(SpriteWindowCase, ThePlugInGetsTheRingWhileSomethingPlaysElseTheTriangleWave) {
    Make();
    std::vector<std::vector<int16_t>> calls;
    window.SetAnalyzer([&](const int16_t* v, int n) { calls.emplace_back(v, v + n); });
    window.RenderFrame();
    EXPECT_TRUE(calls.empty());  // drawing is off
    window.SetVisOn(true);
    window.RenderFrame();
    window.RenderFrame();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[0].size(), 2400u);
    // The level's integer part, stepping 0.21 and turning beyond +-3200, on from call to call.
    double level = 0, step = 0.21;
    for (const auto& call : calls)
        for (int16_t v : call) {
            ASSERT_EQ(v, int16_t(level));
            level += step;
            if (level > 3200 || level < -3200) step = -step;
        }
    EXPECT_EQ(*std::max_element(calls[1].begin(), calls[1].end()), 1007);
    mixer.playing = true;
    const int16_t pushed[3] = {7, 8, 9};
    window.PushVisSamples(pushed, 3);
    window.RenderFrame();
    EXPECT_EQ(calls.back(), (std::vector<int16_t>{7, 8, 9}));
    window.SetAnalyzer(nullptr);
    window.RenderFrame();
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
}  // namespace tn::lumeo
