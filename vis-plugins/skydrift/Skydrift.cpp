/*
 * Feeds each picture back into the next one through two buffers that swap roles. Analyze draws the
 * new trace into the front buffer, zooms that into the back buffer, fades the back and shows the
 * front; the toggle then makes the faded copy the next front. Initialize must have allocated both
 * buffers for the current bitmap size, and Terminate or another Initialize frees them.
 */
#include "vis-plugins/skydrift/Skydrift.h"

#include <algorithm>
#include <cstdlib>

#include "vis-plugins/framework/VisFramework.h"

namespace tn::vis::skydrift {

SkydriftState g_skydrift;
Allocator g_allocate = std::calloc;

namespace {

char g_info[] = "skydrift\nVelumar\n" TN_VIS_HOME_PAGE;
constexpr int kMargin = 8;
constexpr int kMinStroke = 4;
constexpr int kFadeDecay = 3;

void ReleaseBuffers() {
    for (uint8_t*& b : g_skydrift.buffers) {
        std::free(b);
        b = nullptr;
    }
}

// This frame's waveform: from each level to the next, a vertical stroke of at least 4 cells.
void Trace(uint8_t* front, int W, int H) {
    const int half = H / 2;
    auto row = [&](int c) { return (std::clamp(Levels[c], 0, H - 1) - half) / 3 + half; };
    for (int c = 0; c + 1 < W; ++c) {
        const int y0 = row(c), y1 = row(c + 1);
        const int dir = y1 > y0 ? 1 : -1;
        // Equal levels take direction -1 and the minimum length. At H = 24 a level of 0 maps to
        // row 8, so a flat stroke covers rows 3 down to 0: the offset of 5 and the minimum of 4
        // just fit.
        const int length = std::max(y1 > y0 ? y1 - y0 : y0 - y1, kMinStroke);
        for (int k = 0, y = y0 - 5; k < length; ++k, y += dir) front[y * W + c] = 255;
    }
}

// Nearest-neighbour zoom of the inner region (8 cells in from every side) onto the whole buffer.
void Zoom(const uint8_t* front, uint8_t* back, int W, int H) {
    static int32_t sourceColumn[kDrawWidth];
    // Steps are 16.16 fixed point, rounded down so the source never passes the inner region: at W
    // = 640 the step is 63897, and column 639 reads source column 631, the last one inside the
    // margin.
    const int32_t stepX = ((W - 2 * kMargin) * 65536) / W;
    const int32_t stepY = ((H - 2 * kMargin) * 65536) / H;
    for (int32_t x = 0, acc = kMargin * 65536; x < W; ++x, acc += stepX) sourceColumn[x] = acc >> 16;
    for (int32_t y = 0, acc = kMargin * 65536; y < H; ++y, acc += stepY) {
        const uint8_t* source = front + (acc >> 16) * W;
        uint8_t* out = back + y * W;
        for (int x = 0; x < W; ++x) out[x] = source[sourceColumn[x]];
    }
}

}  // namespace

char* Initialize(TnWindowHandle, TnBitmapHandle bitmap) {
    ReleaseBuffers();
    if (ReadTargetBitmap(bitmap)) {
        const size_t cells = size_t(g_target.W) * size_t(g_target.H);
        for (uint8_t*& b : g_skydrift.buffers) b = static_cast<uint8_t*>(g_allocate(cells, 1));
        // Keeps the both-or-neither rule, which lets Analyze test buffers[0] alone.
        if (!g_skydrift.buffers[0] || !g_skydrift.buffers[1]) ReleaseBuffers();
    }
    SetPaletteRamp(0, 79, {0, 0, 0}, {0, 0, 3});
    SetPaletteRamp(80, 159, {0, 0, 240}, {0, 3, 0});
    SetPaletteRamp(160, 239, {0, 240, 240}, {3, 0, 0});
    SetPaletteRamp(240, 255, {255, 255, 255}, {0, 0, 0});
    return g_info;
}

int Analyze(const int16_t* samples, int count) {
    SkydriftState& s = g_skydrift;
    if (!g_target.drawable || !s.buffers[0]) return 0;
    const int32_t W = g_target.W, H = g_target.H;
    if (samples && count != 0) ComputeLevels(samples, count, W);
    uint8_t* front = s.buffers[s.toggle];
    uint8_t* back = s.buffers[1 - s.toggle];
    s.toggle = 1 - s.toggle;
    Trace(front, W, H);
    Zoom(front, back, W, H);
    // Fade: rows 1 to H - 2, columns 0 to W - 3.
    FilterNeighbours(back, W, H - 1, W - 2, kFadeDecay);
    DrawIndexed(front, W, H, W);
    return 0;
}

void Terminate() { ReleaseBuffers(); }

}  // namespace tn::vis::skydrift
