// Slushveil ("slushveil.sa"): a row of drops, one every 20 pixels, whose heights follow the
// loudness, smeared into falling streaks.

#include <algorithm>

#include "vis-plugins/framework/VisEffects.h"
#include "vis-plugins/framework/VisFramework.h"

namespace tn::vis::slushveil {

namespace {

char g_info[] = "Slushveil\nVelumar\n" TN_VIS_HOME_PAGE;
constexpr int kSpacing = 20;

// Fills a shape 4 columns wide and 7 rows high with its four corner cells left as they were.
void Drop(int row, int column) {
    uint8_t* top = WorkBuffer + row * kWorkColumns + column;
    top[1] = top[2] = 255;
    for (int r = 1; r <= 5; ++r) std::fill_n(top + r * kWorkColumns, 4, uint8_t(255));
    top[6 * kWorkColumns + 1] = top[6 * kWorkColumns + 2] = 255;
}

}  // namespace

char* Initialize(TnWindowHandle, TnBitmapHandle bitmap) {
    ReadTargetBitmap(bitmap);
    SetPaletteRamp(0, 63, {0, 0, 0}, {0, 0, 4});
    SetPaletteRamp(64, 127, {0, 0, 252}, {0, 4, 0});
    SetPaletteRamp(128, 191, {0, 252, 252}, {4, 0, 0});
    SetPaletteRamp(192, 255, {255, 255, 255}, {0, 0, 0});
    return g_info;
}

int Analyze(const int16_t* samples, int count) {
    if (!g_target.drawable) return 0;
    const int32_t W = g_target.W, H = g_target.H;
    // The extra level covers a last, partial gap: W = 90 puts drops at 0, 20, 40, 60 and 80, which
    // need 90 / 20 + 1 = 5 levels.
    if (samples && count != 0) ComputeLevels(samples, count, W / kSpacing + 1);
    // A drop clamped to row H - 1 reaches row H + 5, so the rows past the picture are emptied
    // before new drops are drawn.
    std::fill_n(WorkBuffer + H * kWorkColumns, 8 * kWorkColumns, uint8_t(0));
    for (int x = 0; x < W; x += kSpacing) {
        // Doubles the distance from the middle: at H = 100 a level of 60 gives row 70, while 80
        // gives 110 and is clamped to 99.
        const int y = std::clamp(2 * Levels[x / kSpacing] - H / 2, 0, H - 1);
        Drop(y, x);
    }
    BlurAndFade(3, 0);
    BlitWorkBuffer();
    return 0;
}

void Terminate() {}

}  // namespace tn::vis::slushveil
