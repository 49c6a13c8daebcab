/*
 * Draws a moving pattern in which each cell is the sum of a table entry chosen by column and one
 * chosen by row. Initialize builds the resting table and palette, and Analyze bends the table by
 * the block, fills the work buffer, moves the phases and blits. All state is in one global, so
 * Initialize has to run before the first Analyze.
 */
#include "vis-plugins/wigglewisp/Wigglewisp.h"

#include <cmath>

#include "vis-plugins/framework/VisFramework.h"

namespace tn::vis::wigglewisp {

WigglewispState g_wigglewisp;

namespace {

char g_info[] = "Wigglewisp\nVelumar\n" TN_VIS_HOME_PAGE;

// One value of each band: the mean of its slice bends the resting wave.
void BendBands(const int16_t* samples, int count) {
    const int n = count / kBands;
    if (n <= 0) return;  // too few values for a slice each: the bands stay
    WigglewispState& s = g_wigglewisp;
    const int16_t* v = samples;
    for (int b = 0; b < kBands; ++b) {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k) sum += float(*v++);
        const float mean = sum / float(n);
        // A slice mean of 16,500 adds 24. The mask wraps the sum into a byte, and bending starts
        // from WaveTable, so blocks do not pile up.
        s.BandTable[b] = uint8_t(int(float(s.WaveTable[b]) + mean * 48.0f / 33000.0f) & 0xFF);
    }
}

}  // namespace

char* Initialize(TnWindowHandle, TnBitmapHandle bitmap) {
    ReadTargetBitmap(bitmap);
    WigglewispState& s = g_wigglewisp;
    for (int i = 0; i < kBands; ++i) {
        // The angle makes one full turn over entries 0 to 255. Values run from 191 to 319 and
        // wrap, so entry 0 is 319 & 0xFF = 63.
        const int v = int(std::cos(i * 0.02463993725490196) * 64.0 + 255.0);
        s.WaveTable[i] = s.BandTable[i] = uint8_t(v & 0xFF);
    }
    SetPaletteRamp(0, 63, {0, 0, 0}, {0, 4, 0});
    SetPaletteRamp(64, 126, {4, 255, 0}, {4, 0, 0});
    SetPaletteRamp(127, 190, {255, 255, 0}, {0, 0, 4});
    SetPaletteRamp(191, 254, {255, 255, 255}, {-4, -4, -4});
    SetPaletteRamp(255, 255, {0, 0, 0}, {0, 0, 0});
    return g_info;
}

int Analyze(const int16_t* samples, int count) {
    if (!g_target.drawable) return 0;
    WigglewispState& s = g_wigglewisp;
    // Without samples the last bent table stays, and the pattern still moves.
    if (samples && count > 0) BendBands(samples, count);
    const int32_t W = g_target.W, H = g_target.H;
    for (int r = 0; r < H; ++r) {
        // The uint8_t casts wrap the index within the 256 entries, so no bounds check is needed.
        const uint8_t rowPart = uint8_t(s.BandTable[uint8_t(s.pr + r + 1)] + s.po + 2 * (r + 1));
        uint8_t* cell = WorkBuffer + r * kWorkColumns;
        for (int c = 0; c < W; ++c) cell[c] = uint8_t(s.BandTable[uint8_t(s.pc + c + 1)] + rowPart);
    }
    s.pc = uint8_t(s.pc - 1);
    s.pr = uint8_t(s.pr - 3);
    s.po = uint8_t(s.po + 4);
    BlitWorkBuffer();
    return 0;
}

void Terminate() {}

}  // namespace tn::vis::wigglewisp
