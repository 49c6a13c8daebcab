#pragma once
// Sprite tests without a window: BMP files in a temporary skin folder, a host that keeps what
// the window was handed, and a sprite window over both.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "standalone-player/sprites/CSpriteWindow.h"
#include "standalone-player/tests/NullEngine.h"
#include "tools/testkit/TestKit.h"
#include "ui/tests/QtTestApp.h"

namespace tn::lumeo::testing {

// A BMP file: 24 bits, or 8 bits through a palette, of the colours (row by row from the top).
inline std::string BmpBytes(int w, int h, const std::vector<ColorRef>& pixels, int bits = 24) {
    std::vector<ColorRef> palette;
    if (bits == 8)
        for (ColorRef c : pixels)
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
    const int stride = bits == 8 ? (w + 3) & ~3 : (w * 3 + 3) & ~3;
    const uint32_t paletteBytes = uint32_t(palette.size()) * 4;
    const uint32_t offset = 54 + paletteBytes;
    std::string out(offset + size_t(stride) * h, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = char(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put(2, uint32_t(out.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, uint32_t(bits), 2);
    put(46, uint32_t(palette.size()), 4);
    for (size_t i = 0; i < palette.size(); ++i) {
        const ColorRef c = palette[i];
        put(54 + i * 4, (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16, 4);
    }
    for (int y = 0; y < h; ++y) {
        const size_t row = offset + size_t(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const ColorRef c = pixels[size_t(y) * w + x];
            if (bits == 8) {
                out[row + x] = char(std::find(palette.begin(), palette.end(), c) - palette.begin());
            } else {
                out[row + x * 3] = char(c >> 16), out[row + x * 3 + 1] = char(c >> 8), out[row + x * 3 + 2] = char(c);
            }
        }
    }
    return out;
}

inline std::string SolidBmp(int w, int h, ColorRef colour) {
    return BmpBytes(w, h, std::vector<ColorRef>(size_t(w) * h, colour));
}

// Keeps the presented rectangles and the shape.
class RecordingHost : public SpriteWindowHost {
public:
    void Present(const CSurface& back, const ClipRect& rect) override {
        std::lock_guard lock(mutex);
        ++presents;
        last = rect;
        (void)back;
    }
    void Reshape(int w, int h, const std::vector<ShapeRun>& runs) override {
        width = w, height = h;
        shape = runs;
    }
    bool SetDisplayMode(int w, int h) override {
        modes.push_back({w, h});
        return screen;
    }

    std::mutex mutex;
    int presents = 0;
    ClipRect last;
    int width = 0, height = 0;
    std::vector<ShapeRun> shape;
    std::vector<std::pair<int, int>> modes;
    bool screen = true;
};

// A window of w x h over a skin folder and a default folder in a temporary folder.
class SpriteWindowTest : public ::testing::Test {
protected:
    SpriteWindowTest() {
        ui::testing::qtApp();
        std::filesystem::create_directories(dir / "skin");
        std::filesystem::create_directories(dir / "default");
    }

    void Make(int w = 200, int h = 100, int fps = 20) {
        SpriteWindowSetup setup;
        setup.skinFolder = (dir / "skin").string() + "/";
        setup.defaultFolder = (dir / "default").string() + "/";
        setup.skinKey = kSkinKey;
        setup.defaultKey = 0xFFFF00;
        setup.width = w, setup.height = h, setup.fps = fps;
        ASSERT_TRUE(window.CreateMainWindow(setup, &host, &mixer));
        window.SetFont("굴림", 12, 0xFFFFFF);
        for (int g : {0, 1}) window.GetPage(g)->drawn = true;
        window.GetPage(1)->parent = 0;
        window.SetVisible(true);
    }

    void Skin(const std::string& name, const std::string& bytes) { testkit::writeFile(dir / "skin" / name, bytes); }
    void Default(const std::string& name, const std::string& bytes) { testkit::writeFile(dir / "default" / name, bytes); }

    // A text sprite of one colour at (x, y) of its group, visible.
    CSprite& Block(int slot, ColorRef colour, int x, int y, int w, int h, int group = 1) {
        EXPECT_TRUE(window.CreateTextSprite(slot, colour, w, h, CSprite::kPlain, group));
        CSprite& s = *window.GetSprite(slot);
        s.Image().SetKey(kNoKey);
        s.SetPosition(x, y);
        s.SetVisible(true);
        return s;
    }

    // What the back buffer holds at (x, y) after a frame.
    ColorRef At(int x, int y) {
        auto lock = window.LockFrame();
        return window.BackBuffer().Pixel(x, y);
    }

    static constexpr ColorRef kSkinKey = 0xFF00FF;
    testkit::TempDir dir{"lumeo-sprites"};
    RecordingHost host;
    NullEngine mixer;
    CSpriteWindow window;
};

}  // namespace tn::lumeo::testing
