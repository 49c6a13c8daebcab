#pragma once
// The drawing machinery every plug-in carries: the target bitmap's description, levels from a
// sample block, a 256-colour work buffer drawn through a palette, and one in-place filter.
//
// All of it is plain static storage of the plug-in library, zero at load, so each load starts
// fresh. Threads: only the host's render thread (Initialize, Analyze, Terminate) touches it.

#include <cstdint>

#include "vis-plugins/include/tn_vis_plugin.h"

// The home page on every plug-in's third information line.
#define TN_VIS_HOME_PAGE "velumar.example"

namespace tn::vis {

constexpr int kWorkColumns = 640;
constexpr int kWorkRows = 500;
// The largest picture the effects draw; a larger bitmap gets it in its lower-left corner.
constexpr int kDrawWidth = 640;
constexpr int kDrawHeight = 480;
// Narrower or lower bitmaps are not drawn on: the ball stamp needs 17 columns and the tunnel
// trace 24 rows.
constexpr int kMinWidth = 17;
constexpr int kMinHeight = 24;
// Wider or higher than this is not a bitmap of the host.
constexpr int kMaxSide = 32768;
constexpr int kMaxLevels = 3072;
constexpr int kChannelLevels = 1024;

struct TargetBitmap {
    // As the description gives them; the blit goes by these.
    int32_t width;
    int32_t height;
    int32_t stride;
    uint8_t* bits;
    // What the effects call W and H: min(width, 640) and min(height, 480).
    int32_t W;
    int32_t H;
    // False when the description cannot be drawn on; Analyze then writes nothing.
    bool drawable;
};

extern TargetBitmap g_target;
// 640 x 500 palette indices, cell (r, c) at r x 640 + c; row r is drawn into bitmap row r.
extern uint8_t WorkBuffer[kWorkRows * kWorkColumns];
// Red, green, blue.
extern uint8_t Palette[256][3];
// Every level lies in 0 .. H - 1.
extern int32_t Levels[kMaxLevels];
extern int32_t LeftLevels[kChannelLevels];
extern int32_t RightLevels[kChannelLevels];

// Reads the description of `bitmap` into g_target; returns g_target.drawable. A null or foreign
// handle, other than 24 bits, top-down, under 17 x 24 or null bits is kept but not drawable.
bool ReadTargetBitmap(TnBitmapHandle bitmap);

// n levels from the mono mix of one block (n capped at 3,072). Keeps the previous levels when the
// block holds fewer than n values.
void ComputeLevels(const int16_t* samples, int count, int n);
// n levels per channel (capped at 1,024): left around H / 4, right around 3 x (H / 4). Keeps the
// previous levels when the block holds fewer than n frames.
void ComputeStereoLevels(const int16_t* samples, int count, int n);

// Palette entries first..last: start + step x (k - first), per red, green and blue.
struct Rgb {
    int red, green, blue;
};
void SetPaletteRamp(int first, int last, Rgb start, Rgb step);

// Draws min(height, 500) rows and min(width, 640) columns of the work buffer into the bitmap.
void BlitWorkBuffer();
// Draws `rows` rows of `columns` palette indices (row pitch `pitch`) into the bitmap's rows 0 up.
void DrawIndexed(const uint8_t* cells, int pitch, int rows, int columns);

// The in-place mean-of-eight filter with the shape of `mode` (0 to 4) and a decay; other modes
// do nothing.
void BlurAndFade(int mode, int decay);

// The mean of each cell's eight neighbours, in place: rows 1 .. endRow - 1 in increasing order,
// columns 0 .. columns - 1, the buffer read flat with row pitch `pitch` (at most 640), so that
// the left neighbour and the row below already hold their new values. The cell becomes the mean,
// or the mean less `decay` when it is at least `decay`. The cell before the buffer counts 0.
void FilterNeighbours(uint8_t* buffer, int pitch, int endRow, int columns, int decay);

}  // namespace tn::vis
