// The caption's offsets, hit test and composition on synthetic skins.

#include "gui/main/CaptionSkin.h"

#include <gtest/gtest.h>

namespace tn::forms {
namespace {

TEST(CaptionSkin, OffsetsFromUiTxt) {
    struct Case {
        const char* text;
        int width;
        std::array<int, 3> expected;
    } cases[] = {
        {"12\r\n30\r\n50\r\n", 60, {12, 30, 50}},
        {" 12 \n\t30\n50", 60, {12, 30, 50}},
        {"+12\n30\n50", 60, {12, 30, 50}},
        {"", 60, {10, 20, 30}},
        {"12\nabc\n50", 60, {12, 20, 50}},     // a line that is no integer: its default
        {"12x\n30\n50", 60, {10, 30, 50}},
        {"99999999999\n30\n50", 60, {10, 30, 50}},
        {"12\n30", 60, {10, 20, 30}},          // N defaults to 30: not above M, so all defaults
        {"12\n30\n70", 60, {10, 20, 30}},       // N past the picture
        {"12\n30\n33", 60, {10, 20, 30}},       // tabs narrower than a pixel: no division by zero
        {"30\n20\n50", 60, {10, 20, 30}},
        {"-1\n20\n50", 60, {10, 20, 30}},
        {"0\n1\n5", 5, {0, 1, 5}},
        {"", 20, {10, 20, 30}},                 // a narrow picture keeps the defaults
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSkinOffsets(c.text, c.width), c.expected) << c.text;
}

// A skin W=60 x H=8 with L=10, M=20, N=44: tabs 6 wide, buttons 16 wide (thirds of 5). Pixel
// (x, y) of picture k holds (k + 1) << 16 | y << 8 | x, so every composed pixel names its source.
CaptionSkin syntheticSkin() {
    std::array<ui::CBitmap, 4> pictures;
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(pictures[size_t(k)].Create(60, 8, 0));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 60; ++x) pictures[size_t(k)].SetPixel(x, y, uint32_t((k + 1) << 16 | y << 8 | x));
    }
    CaptionSkin skin;
    skin.SetPictures(std::move(pictures), {10, 20, 44});
    return skin;
}

struct Source {
    int picture, x, y;
    bool operator==(const Source&) const = default;
};
Source sourceOf(const CaptionSkin& skin, int x, int y) {
    const uint32_t c = skin.Composed().GetPixel(x, y);
    return {int(c >> 16) - 1, int(c & 0xFF), int((c >> 8) & 0xFF)};
}
std::ostream& operator<<(std::ostream& o, const Source& s) { return o << "pic" << s.picture << "@" << s.x << "," << s.y; }

TEST(CaptionSkin, HitTestMeasuresButtonsFromTheWindowWidth) {
    const CaptionSkin skin = syntheticSkin();
    struct Case {
        int x, y, fw, code;
    } cases[] = {
        {0, 0, 200, 0},     {159, 3, 200, 0},   {160, 3, 200, 10},  {165, 7, 200, 10},  {166, 0, 200, 11},
        {183, 5, 200, 13},  {184, 3, 200, 20},  {189, 0, 200, 20},  {190, 3, 200, 21},  {191, 3, 200, 21},
        {192, 3, 200, 22},  {199, 3, 200, 22},  {184, 4, 200, 23},  {199, 7, 200, 23},  {200, 3, 200, 0},
        {-1, 3, 200, 0},    {170, 8, 200, 0},   {190, 3, 206, 20},  {197, 3, 206, 21},
    };
    for (const auto& c : cases) EXPECT_EQ(skin.HitTest(c.x, c.y, 200, 8, c.fw), c.code) << c.x << "," << c.y;
    // A remainder of (N - M) / 4 makes a fifth, narrow zone: code 14 (SelectPage ignores it).
    CaptionSkin odd = syntheticSkin();
    std::array<ui::CBitmap, 4> pictures;
    for (auto& p : pictures) p.Create(60, 8, 0);
    odd.SetPictures(std::move(pictures), {10, 20, 45});
    EXPECT_EQ(odd.HitTest(183, 0, 200, 8, 200), 13);
    EXPECT_EQ(odd.HitTest(184, 0, 200, 8, 200), 14);
    EXPECT_EQ(odd.HitTest(185, 0, 200, 8, 200), 20);
}

TEST(CaptionSkin, PaintComposesTheZonesAndHighlights) {
    CaptionSkin skin = syntheticSkin();
    CaptionState state;
    skin.Paint(0, 0, 200, 8, 200, state);
    ASSERT_EQ(skin.Composed().GetWidth(), 2048);
    EXPECT_EQ(sourceOf(skin, 9, 0), (Source{0, 9, 0}));      // left part
    EXPECT_EQ(sourceOf(skin, 10, 0), (Source{0, 10, 0}));    // middle, repeated
    EXPECT_EQ(sourceOf(skin, 159, 0), (Source{0, 19, 0}));
    EXPECT_EQ(sourceOf(skin, 160, 0), (Source{3, 20, 0}));   // current tab 0 from picture 3
    EXPECT_EQ(sourceOf(skin, 165, 7), (Source{3, 25, 7}));
    EXPECT_EQ(sourceOf(skin, 166, 0), (Source{0, 26, 0}));   // other tabs normal
    EXPECT_EQ(sourceOf(skin, 184, 3), (Source{0, 44, 3}));   // buttons
    EXPECT_EQ(sourceOf(skin, 199, 7), (Source{0, 59, 7}));   // player button, panel shown

    struct Case {
        const char* what;
        int x, y;
        CaptionState state;
        int px, py;
        Source expected;
    } cases[] = {
        {"inactive: left part from 1", 0, 0, {0, 0, false, true}, 5, 0, {1, 5, 0}},
        {"hover tab 1", 167, 2, {}, 167, 2, {1, 27, 2}},
        {"hover current tab: stays selected", 161, 2, {}, 161, 2, {3, 21, 2}},
        {"current tab 2", 0, 0, {2, 0, true, true}, 172, 1, {3, 32, 1}},
        {"hover minimise", 185, 1, {}, 184, 0, {1, 44, 0}},
        {"hover minimise, lower half untouched", 185, 1, {}, 184, 4, {0, 44, 4}},
        {"pressed minimise", 185, 1, {0, 20, true, true}, 188, 3, {2, 48, 3}},
        {"hover maximise", 190, 1, {}, 190, 1, {1, 50, 1}},
        {"hover hide", 199, 1, {}, 195, 1, {1, 55, 1}},
        {"player shown, hover", 190, 6, {}, 190, 6, {1, 50, 6}},
        {"player shown, pressed", 190, 6, {0, 23, true, true}, 190, 6, {2, 50, 6}},
        {"player hidden", 0, 0, {0, 0, true, false}, 190, 6, {2, 50, 6}},
        {"player hidden, hover", 190, 6, {0, 0, true, false}, 190, 6, {3, 50, 6}},
        {"player hidden, pressed", 190, 6, {0, 23, true, false}, 190, 6, {0, 50, 6}},
    };
    for (const auto& c : cases) {
        skin.Paint(c.x, c.y, 200, 8, 200, c.state);
        EXPECT_EQ(sourceOf(skin, c.px, c.py), c.expected) << c.what;
    }

    // Wider than the composed picture: painted up to 2048 pixels, the right part falls outside.
    skin.Paint(0, 0, 3000, 8, 3000, state);
    EXPECT_EQ(sourceOf(skin, 2047, 0), (Source{0, 10 + (2047 - 10) % 10, 0}));
    // A skin without pictures paints nothing and does not fail.
    CaptionSkin empty;
    empty.Paint(5, 5, 300, 8, 300, state);
    EXPECT_EQ(empty.Composed().GetHandle(), nullptr);
    EXPECT_EQ(empty.HitTest(5, 5, 300, 0, 300), 0);
}

}  // namespace
}  // namespace tn::forms
