// rIrAd ("rirad.sa"): the left and right channels as two traces across the whole width,
// melting downward.

#include <algorithm>

#include "vis-plugins/framework/VisEffects.h"
#include "vis-plugins/framework/VisFramework.h"

namespace tn::vis::rirad {

namespace {

char g_info[] = "rIrAd\nVelumar\n" TN_VIS_HOME_PAGE;
constexpr uint8_t kLeft = 83;
constexpr uint8_t kRight = 190;
constexpr int kBar = 6;

void Bar(int row, int column, uint8_t colour) {
    for (int r = row; r < row + kBar; ++r) WorkBuffer[r * kWorkColumns + column] = colour;
}

}  // namespace

char* Initialize(TnWindowHandle, TnBitmapHandle bitmap) {
    ReadTargetBitmap(bitmap);
    SetPaletteRamp(0, 63, {0, 0, 0}, {4, 0, 0});
    SetPaletteRamp(64, 127, {252, 0, 0}, {0, 4, 0});
    SetPaletteRamp(128, 191, {252, 252, 0}, {0, 0, 4});
    SetPaletteRamp(192, 255, {255, 255, 255}, {0, 0, 0});
    return g_info;
}

int Analyze(const int16_t* samples, int count) {
    if (!g_target.drawable) return 0;
    const int32_t W = g_target.W, H = g_target.H;
    if (samples && count != 0) ComputeStereoLevels(samples, count, W);
    // A bar that starts near row H - 1 runs past the picture, so the eight rows from H on are
    // emptied before drawing; otherwise cells of old bars could linger there.
    std::fill_n(WorkBuffer + H * kWorkColumns, 8 * kWorkColumns, uint8_t(0));
    for (int c = 0; c < W; ++c) {
        // Left goes first, so the right bar wins where they overlap: with levels 50 and 52, rows
        // 50 and 51 stay left and rows 52 to 57 become right.
        Bar(LeftLevels[c], c, kLeft);
        Bar(RightLevels[c], c, kRight);
    }
    BlurAndFade(3, 2);
    BlitWorkBuffer();
    return 0;
}

void Terminate() {}

}  // namespace tn::vis::rirad
