#include "vis-plugins/framework/VisFramework.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tn::vis {

TargetBitmap g_target;
uint8_t WorkBuffer[kWorkRows * kWorkColumns];
uint8_t Palette[256][3];
int32_t Levels[kMaxLevels];
int32_t LeftLevels[kChannelLevels];
int32_t RightLevels[kChannelLevels];

bool ReadTargetBitmap(TnBitmapHandle bitmap) {
    g_target = TargetBitmap{};
    TnDibSection dib;
    if (!TnGetDibObject(bitmap, &dib)) return false;
    if (dib.width <= 0 || dib.width > kMaxSide || dib.height > kMaxSide) return false;
    g_target.width = dib.width;
    g_target.height = dib.height;
    g_target.stride = TnDibStride(dib.width);
    g_target.bits = dib.bits;
    g_target.W = std::min(dib.width, kDrawWidth);
    g_target.H = std::clamp(dib.height, 0, kDrawHeight);
    g_target.drawable = dib.bitsPerPixel == 24 && dib.bits && dib.width >= kMinWidth && dib.height >= kMinHeight;
    return g_target.drawable;
}

namespace {

int32_t ClampLevel(int64_t level, int32_t height) {
    if (level >= height) return height - 1;
    if (level < 0) return 0;
    return int32_t(level);
}

}  // namespace

void ComputeLevels(const int16_t* samples, int count, int n) {
    const int32_t H = g_target.H;
    if (!samples || count <= 0 || n <= 0 || H <= 0) return;
    n = std::min(n, kMaxLevels);
    const int per = count / n;
    if (per == 0) return;
    const int32_t scale = std::max(65535 / H, 1);
    const int32_t half = H / 2;
    const int16_t* s = samples;
    for (int i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (int k = 0; k < per; ++k) sum += *s++;
        const int64_t mean = sum / per;
        Levels[i] = ClampLevel(mean / scale + half, H);
    }
}

void ComputeStereoLevels(const int16_t* samples, int count, int n) {
    const int32_t H = g_target.H;
    if (!samples || count <= 0 || n <= 0 || H <= 1) return;
    n = std::min(n, kChannelLevels);
    const int per = (count / 2) / n;
    if (per == 0) return;
    const int32_t scale = std::max(65535 / (H / 2), 1);
    const int32_t quarter = H / 4;
    const int32_t threeQuarter = 3 * quarter;
    const int16_t* s = samples;
    for (int i = 0; i < n; ++i) {
        int64_t left = 0, right = 0;
        for (int k = 0; k < per; ++k, s += 2) {
            left += s[0];
            right += s[1];
        }
        LeftLevels[i] = ClampLevel(left / per / scale + quarter, H);
        RightLevels[i] = ClampLevel(right / per / scale + threeQuarter, H);
    }
}

void SetPaletteRamp(int first, int last, Rgb start, Rgb step) {
    for (int k = std::max(first, 0), i = k - first; k <= std::min(last, 255); ++k, ++i) {
        Palette[k][0] = uint8_t(start.red + step.red * i);
        Palette[k][1] = uint8_t(start.green + step.green * i);
        Palette[k][2] = uint8_t(start.blue + step.blue * i);
    }
}

void DrawIndexed(const uint8_t* cells, int pitch, int rows, int columns) {
    if (!g_target.bits || columns <= 0) return;
    // Each colour as blue, green, red and a spare byte: one 4-byte store a pixel, each store's
    // spare byte overwritten by the next pixel; the last pixel of a row gets three bytes.
    uint32_t bgr[256];
    for (int k = 0; k < 256; ++k) bgr[k] = uint32_t(Palette[k][2]) | uint32_t(Palette[k][1]) << 8 | uint32_t(Palette[k][0]) << 16;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* cell = cells + ptrdiff_t(r) * pitch;
        uint8_t* pixel = g_target.bits + ptrdiff_t(r) * g_target.stride;
        for (int c = 0; c < columns - 1; ++c, pixel += 3) std::memcpy(pixel, &bgr[cell[c]], 4);
        std::memcpy(pixel, &bgr[cell[columns - 1]], 3);
    }
}

void BlitWorkBuffer() {
    DrawIndexed(WorkBuffer, kWorkColumns, std::min(g_target.height, kWorkRows), std::min(g_target.width, kWorkColumns));
}

void FilterNeighbours(uint8_t* buffer, int pitch, int endRow, int columns, int decay) {
    if (columns <= 0 || pitch > kWorkColumns) return;
    // Per row, first the sum of the seven neighbours whose values are settled before the row
    // starts (the row below is done, the cells to the right and the row above are not yet
    // touched); then, cell by cell, the left neighbour just written.
    uint16_t partial[kWorkColumns];
    for (int r = 1; r < endRow; ++r) {
        uint8_t* p = buffer + ptrdiff_t(r) * pitch;
        const uint8_t* below = p - pitch;
        const uint8_t* above = p + pitch;
        int c = 0;
        if (r == 1) {
            partial[0] = uint16_t(below[0] + below[1] + p[1] + above[-1] + above[0] + above[1]);
            c = 1;
        }
        for (; c < columns; ++c)
            partial[c] = uint16_t(below[c - 1] + below[c] + below[c + 1] + p[c + 1] + above[c - 1] + above[c] + above[c + 1]);
        // With full rows the last cell's lower-right neighbour is this row's first cell, which
        // changes before the last cell is reached.
        const uint8_t first = p[0];
        int left = p[-1];
        for (c = 0; c < columns; ++c) {
            const int v = (partial[c] + left) >> 3;
            left = v >= decay ? v - decay : v;
            p[c] = uint8_t(left);
            if (c == 0 && columns == pitch) partial[pitch - 1] = uint16_t(partial[pitch - 1] + p[0] - first);
        }
    }
}

namespace {

// Modes 0 to 3 read only cells not yet visited in this pass (the cell itself, cells to its right
// and cells in higher rows), so each row's loop can be vectorised without changing the result.
template <int O0, int O1, int O2, int O3, int O4, int O5, int O6, int O7>
void FilterUpward(int rows, int columns, int decay) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* p = WorkBuffer + ptrdiff_t(r) * kWorkColumns;
        for (int c = 0; c < columns; ++c) {
            const uint8_t* q = p + c;
            const int v = (q[O0] + q[O1] + q[O2] + q[O3] + q[O4] + q[O5] + q[O6] + q[O7]) >> 3;
            p[c] = uint8_t(v >= decay ? v - decay : v);
        }
    }
}

}  // namespace

void BlurAndFade(int mode, int decay) {
    const int rows = std::clamp(g_target.H + 20, 0, kDrawHeight);
    const int columns = std::clamp(g_target.W, 0, kWorkColumns);
    constexpr int R = kWorkColumns;  // one row up
    switch (mode) {
    case 0:
        FilterUpward<0, 1, 2, R, R + 2, 2 * R, 2 * R + 1, 2 * R + 2>(rows, columns, decay);
        break;
    case 1:
        FilterUpward<0, R, 2 * R, 2 * R, 3 * R - 1, 3 * R, 3 * R, 3 * R + 1>(rows, columns, decay);
        break;
    case 2:
        FilterUpward<0, R, 2 * R, 3 * R, 4 * R, 6 * R, 8 * R, 10 * R>(rows, columns, decay);
        break;
    case 3:
        FilterUpward<0, R, 2 * R - 3, 2 * R - 1, 2 * R, 4 * R, 4 * R + 1, 4 * R + 3>(rows, columns, decay);
        break;
    case 4:
        FilterNeighbours(WorkBuffer, kWorkColumns, rows, columns, decay);
        std::fill_n(WorkBuffer, columns, uint8_t(0));
        break;
    default:
        break;
    }
}

}  // namespace tn::vis
