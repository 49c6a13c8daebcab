// Sprites and their motions, frame by frame through RenderFrame: the slide of PlaceSprite, the
// time scale, the end modes, the press nudge, sliders and check boxes.

#include <gtest/gtest.h>

#include "standalone-player/sprites/tests/SpriteFixture.h"

namespace tn::lumeo {
namespace {

using testing::BmpBytes;
using testing::SpriteWindowTest;

class SpriteTest : public SpriteWindowTest {
protected:
    // Frames rendered until the channel is idle, at most `bound`; the x of each.
    std::vector<int> Run(CSprite& s, int channel, int bound = 100) {
        std::vector<int> xs;
        while (s.GetMotion(channel) >= 0 && int(xs.size()) < bound) {
            window.RenderFrame();
            xs.push_back(s.X());
        }
        return xs;
    }
};

TEST_F(SpriteTest, PlaceSpriteSlidesInFromTheCornerInEightFrames) {
    Make(1000, 500);
    CSprite& s = Block(10, 0xFFFFFF, 0, 0, 10, 10);
    s.PlaceSprite(0, 0);
    EXPECT_EQ(s.X(), 1000);
    EXPECT_EQ(s.HomeX(), 1000);
    EXPECT_EQ(s.SubLayer(), 3);
    s.StartMotion(0, CSprite::kRecordIn);
    // Steps of 1, 41, 81, ... thousandths of the way: the sums 1, 42, 123, 244, 405, 606, 847.
    EXPECT_EQ(Run(s, 0), (std::vector<int>{999, 958, 877, 756, 595, 394, 153, 0}));
    EXPECT_EQ(s.Y(), 0);
    // Out again the same way.
    s.StartMotion(0, CSprite::kRecordOut);
    EXPECT_EQ(Run(s, 0).size(), 8u);
    EXPECT_EQ(s.X(), 1000);
}

TEST_F(SpriteTest, PositionStepsScaleByTwentyOverFpsTimesTheAnimationSpeed) {
    struct Case {
        int fps;
        float speed;
        int firstStep;
    } cases[] = {{20, 1.0f, 100}, {40, 1.0f, 50}, {40, 2.0f, 100}, {4, 0.2f, 100}, {40, 0.2f, 10}, {10, 2.0f, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps x " << c.speed);
        Make(2000, 100, c.fps);
        window.SetAnimationSpeed(c.speed);
        CSprite& s = Block(1, 0, 0, 0, 1, 1);
        s.SetMotion(5, 0, 0, 1000, 0, 10, 0, kEndStop);
        s.StartMotion(0, 5);
        window.RenderFrame();
        EXPECT_EQ(s.X(), c.firstStep);
    }
}

TEST_F(SpriteTest, LevelEndModesStopLoopTurnReturnOrHide) {
    struct Case {
        int mode;
        std::vector<int> levels;  // frame by frame until idle (or 10 frames)
        bool visible;
    } cases[] = {
        {kEndStop, {10, 20, 30, 40}, true},
        {kEndLoop, {10, 20, 30, 0, 10, 20, 30, 0, 10, 20}, true},
        {kEndPingPong, {10, 20, 30, 40, 30, 20, 10, 0, 10, 20}, true},
        {kEndOnceAndBack, {10, 20, 30, 0}, true},
        {kEndPingPongOnce, {10, 20, 30, 40, 30, 20, 10, 0}, true},
        {kEndHide, {10, 20, 30, 40}, false},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CSprite& s = Block(1, 0, 0, 0, 1, 1);
        s.SetLevelMotion(7, 0, 40, 10, c.mode);
        s.StartMotion(2, 7);
        std::vector<int> levels;
        while (s.GetMotion(2) >= 0 && levels.size() < 10) {
            window.RenderFrame();
            levels.push_back(s.Brightness());
        }
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(s.Visible(), c.visible);
    }
    // The backdrop's fade-out: hidden when it reaches -260.
    CSprite& s = Block(2, 0, 0, 0, 1, 1);
    s.SetLevelMotion(5, 0, -260, -20, kEndHide);
    s.StartMotion(0, 5);
    for (int i = 0; i < 12; ++i) window.RenderFrame();
    EXPECT_TRUE(s.Visible());
    window.RenderFrame();
    EXPECT_EQ(s.Brightness(), -260);
    EXPECT_FALSE(s.Visible());
}

TEST_F(SpriteTest, PositionPingPongTurnsAndANonPositiveSpeedJumpsToTheEnd) {
    Make();
    CSprite& s = Block(1, 0, 0, 0, 1, 1);
    s.SetMotion(4, 0, 0, 20, 0, 2, 0, kEndPingPongOnce);
    s.StartMotion(0, 4);
    EXPECT_EQ(Run(s, 0), (std::vector<int>{10, 20, 10, 0}));
    for (float speed : {0.0f, -5.0f}) {
        s.SetMotion(4, 0, 0, 70, 30, speed, 1, kEndStop);
        s.StartMotion(0, 4);
        EXPECT_EQ(Run(s, 0), std::vector<int>{70});
        EXPECT_EQ(s.Y(), 30);
    }
}

TEST_F(SpriteTest, AButtonsPressNudgeStepsAtTimeScaleOneAndComesBack) {
    Make(200, 100, 40);  // t = 0.5 for every other motion
    Skin("b.bmp", testing::SolidBmp(8, 8, 0x00FF00));
    for (int kind : {CSprite::kButton, CSprite::kPlain}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(window.CreateImageSprite(20, "b.bmp", 0, 0, kind, 1));
        CSprite& s = *window.GetSprite(20);
        s.PlaceSprite(50, 50);
        s.SetPosition(50, 50);
        s.StartMotion(1, CSprite::kRecordNudge);
        // 3 px in steps of 0.75 (buttons) or 0.375, then back at the start.
        const std::vector<int> button{50, 51, 52, 50}, plain{50, 50, 51, 51, 51, 52, 52, 50};
        EXPECT_EQ(Run(s, 1), kind == CSprite::kButton ? button : plain);
        // SetValue nudges a button (and gives 0), nothing else.
        EXPECT_EQ(s.SetValue(0, 1), 0.0f);
        EXPECT_EQ(s.GetMotion(1), kind == CSprite::kButton ? CSprite::kRecordNudge : -1);
    }
}

TEST_F(SpriteTest, FramesAndFrameCountsOutsideTheirRangeAreIgnored) {
    Make();
    // A strip of 3 frames, 4 high each: red, green, blue.
    std::vector<ColorRef> strip;
    for (ColorRef c : {0x0000FFu, 0x00FF00u, 0xFF0000u}) strip.insert(strip.end(), 4 * 4, c);
    Skin("strip.bmp", BmpBytes(4, 12, strip));
    ASSERT_TRUE(window.CreateImageSprite(30, "strip.bmp", 0, 0, CSprite::kPlain, 1));
    CSprite& s = *window.GetSprite(30);
    s.SetVisible(true);
    s.SetFrameCount(0);
    EXPECT_EQ(s.Height(), 12);
    s.SetFrameCount(3);
    EXPECT_EQ(s.Height(), 4);
    s.SetFrame(2);
    s.SetFrame(3);
    s.SetFrame(-1);
    EXPECT_EQ(s.Frame(), 2);
    window.RenderFrame();
    EXPECT_EQ(At(1, 1), 0xFF0000u);
    EXPECT_EQ(At(1, 5), 0u);  // one band only
}

// A slider skin of 7 segments of 10, each its own colour, 8 thick.
class SliderTest : public SpriteTest {
protected:
    static constexpr ColorRef kSegment[7] = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007};

    void SetUp() override {
        Make(300, 300);
        std::vector<ColorRef> h(70 * 8), v(8 * 70);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 70; ++x) h[size_t(y) * 70 + x] = kSegment[x / 10];
        // Vertical segments count from the bottom.
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 8; ++x) v[size_t(y) * 8 + x] = kSegment[(69 - y) / 10];
        Skin("h.bmp", BmpBytes(70, 8, h));
        Skin("v.bmp", BmpBytes(8, 70, v));
        ASSERT_TRUE(window.CreateImageSprite(1, "h.bmp", 100, 0, CSprite::kHorizontalSlider, 1));
        ASSERT_TRUE(window.CreateImageSprite(2, "v.bmp", 0, 100, CSprite::kVerticalSlider, 1));
    }
    // The segment drawn at a place along the track.
    int SegmentAt(CSprite& s, int along) {
        auto lock = window.LockFrame();
        const ColorRef c = s.Kind() == CSprite::kHorizontalSlider ? s.Image().Pixel(along, 4) : s.Image().Pixel(4, along);
        return int(c) - 1;
    }
};

TEST_F(SliderTest, TheThumbCentreRunsFromOneAndAHalfSegmentsToTheOtherEnd) {
    CSprite& h = *window.GetSprite(1);
    EXPECT_EQ(h.Width(), 100);
    EXPECT_EQ(h.Height(), 8);
    EXPECT_FLOAT_EQ(h.SetValue(-1, 0), 0.0f);
    EXPECT_EQ(SegmentAt(h, 15), 1);  // thumb centred on 15 (10..19)
    EXPECT_EQ(SegmentAt(h, 20), 4);
    EXPECT_EQ(SegmentAt(h, 5), 3);   // arrows
    EXPECT_EQ(SegmentAt(h, 95), 5);
    EXPECT_FLOAT_EQ(h.SetValue(-1, 1), 1.0f);
    EXPECT_EQ(SegmentAt(h, 85), 1);
    EXPECT_EQ(SegmentAt(h, 79), 4);
    // The thumb while dragged at the middle: 0.5 stands at 50.
    EXPECT_FLOAT_EQ(h.SetValue(CSprite::kPartThumb, 0.5f), 0.5f);
    EXPECT_EQ(SegmentAt(h, 50), 0);
    EXPECT_EQ(SegmentAt(h, 44), 4);
    // Pressed arrows: part 1 the left one, part 2 the right one.
    h.SetValue(CSprite::kPartStart, -1);
    EXPECT_EQ(SegmentAt(h, 5), 2);
    h.SetValue(CSprite::kPartEnd, -1);
    EXPECT_EQ(SegmentAt(h, 5), 3);
    EXPECT_EQ(SegmentAt(h, 95), 6);
    EXPECT_FLOAT_EQ(h.Value(), 0.5f);
}

TEST_F(SliderTest, AVerticalSliderStandsAtTheTopForZeroAndItsTopArrowIsPartOne) {
    CSprite& v = *window.GetSprite(2);
    EXPECT_EQ(v.Width(), 8);
    EXPECT_EQ(v.Height(), 100);
    v.SetValue(CSprite::kPartNone, 0);
    EXPECT_EQ(SegmentAt(v, 15), 1);
    EXPECT_EQ(SegmentAt(v, 5), 5);   // the top is the high end
    EXPECT_EQ(SegmentAt(v, 95), 3);
    v.SetValue(CSprite::kPartStart, 1);
    EXPECT_EQ(SegmentAt(v, 85), 1);
    EXPECT_EQ(SegmentAt(v, 5), 6);
}

TEST_F(SliderTest, ACheckBoxTogglesBetweenItsTwoFramesAndWidgetsWithoutImagesGiveZero) {
    std::vector<ColorRef> box(6 * 12, 0x0000FF);
    std::fill(box.begin() + 36, box.end(), 0x00FF00);  // frame 1: checked
    Skin("c.bmp", BmpBytes(6, 12, box));
    ASSERT_TRUE(window.CreateImageSprite(3, "c.bmp", 40, 10, CSprite::kCheckBox, 1));
    CSprite& c = *window.GetSprite(3);
    EXPECT_EQ(c.Width(), 40);
    EXPECT_EQ(c.Height(), 6);
    EXPECT_EQ(c.SetValue(2, 1), 1.0f);
    EXPECT_EQ(c.Frame(), 1);
    EXPECT_EQ(c.SetValue(2, 1), 0.0f);
    EXPECT_EQ(c.SetValue(1, 0), 1.0f);
    EXPECT_EQ(c.SetValue(0, 0), 0.0f);
    // A bitmap in neither folder leaves an empty sprite that is never drawn.
    EXPECT_FALSE(window.CreateImageSprite(4, "none.bmp", 100, 0, CSprite::kHorizontalSlider, 1));
    ASSERT_NE(window.GetSprite(4), nullptr);
    EXPECT_EQ(window.GetSprite(4)->SetValue(3, 0.5f), 0.0f);
    EXPECT_FALSE(window.CreateImageSprite(512, "h.bmp", 100, 0, CSprite::kHorizontalSlider, 1));
    EXPECT_FALSE(window.CreateImageSprite(5, "h.bmp", 100, 0, CSprite::kHorizontalSlider, 16));
}

}  // namespace
}  // namespace tn::lumeo
