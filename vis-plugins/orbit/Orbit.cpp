/*
 * Draws balls that spread from the centre while the whole figure tumbles. Initialize turns the set
 * flags of OrbitPattern into target positions in g_orbit; each Analyze call then moves the balls,
 * rotates and projects them, stamps them into WorkBuffer, and blurs and shows that buffer.
 * Initialize must run first, since Analyze relies on its ball list and on g_target. Nothing here
 * clears WorkBuffer between frames, so earlier discs remain as trails for the blur to fade.
 */
#include "vis-plugins/orbit/Orbit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vis-plugins/framework/VisFramework.h"

namespace tn::vis::orbit {

const uint8_t OrbitPattern[kPatternRows][kPatternColumns] = {
    {0, 1, 0, 1, 0},
    {1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1},
    {0, 0, 1, 0, 0},
    {1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1},
    {0, 1, 0, 1, 0},
};

OrbitState g_orbit;

namespace {

char g_info[] = "Revoz\nVelumar\n" TN_VIS_HOME_PAGE;

// The 12 x 12 disc: first and last set column of each mask row.
constexpr int kDisc = 12;
constexpr uint8_t kDiscSpan[kDisc][2] = {
    {3, 8}, {2, 9}, {1, 10}, {0, 11}, {0, 11}, {0, 11}, {0, 11}, {0, 11}, {0, 11}, {1, 10}, {2, 9}, {3, 8},
};

constexpr float kStep = 0.01f;
constexpr uint32_t kFlyInFrames = 150;

void AppendBall(float x, float y, float z) {
    if (g_orbit.ballCount >= kMaxBalls) return;
    OrbitBall& b = g_orbit.balls[g_orbit.ballCount++];
    b.tx = x;
    b.ty = y;
    b.tz = z;
}

// The second test sees the value already raised, so a step past the target is taken back at once.
// Values settle within one step: the farthest target, 0.75, needs about 75 calls, well inside the
// 149 moving frames.
void MoveToward(float& value, float target) {
    if (value < target) value += kStep;
    if (value > target) value -= kStep;
}

// trunc, with values no int holds sent far off the screen.
int32_t Trunc(float v) {
    // NaN fails both comparisons, so the negation catches it too.
    if (!(v > -1e9f && v < 1e9f)) return INT32_MIN;
    return int32_t(v);
}

void Stamp(int row, int column, uint8_t colour) {
    for (int r = 0; r < kDisc; ++r) {
        uint8_t* cell = WorkBuffer + (row + r) * kWorkColumns + column;
        std::fill(cell + kDiscSpan[r][0], cell + kDiscSpan[r][1] + 1, colour);
    }
}

}  // namespace

int BallColour(float vz) { return std::clamp(Trunc(255.0f - (vz - 8.5f) * 100.0f), 16, 255); }

char* Initialize(TnWindowHandle window, TnBitmapHandle bitmap) {
    g_orbit.window = window;
    ReadTargetBitmap(bitmap);
    SetPaletteRamp(0, 79, {0, 0, 0}, {0, 0, 3});
    SetPaletteRamp(80, 159, {0, 0, 240}, {0, 3, 0});
    SetPaletteRamp(160, 239, {0, 240, 240}, {3, 0, 0});
    SetPaletteRamp(240, 255, {240, 240, 240}, {1, 1, 1});

    std::fill(std::begin(g_orbit.balls), std::end(g_orbit.balls), OrbitBall{});
    g_orbit.ballCount = 0;
    for (int plane = 0; plane < 3; ++plane) {
        for (int i = 0; i < kPatternRows; ++i) {
            for (int j = 0; j < kPatternColumns; ++j) {
                if (!OrbitPattern[i][j]) continue;
                const float a = float(j - 2) * 0.25f, b = float(i - 3) * 0.25f;
                if (plane == 0) AppendBall(a, b, 0.0f);
                else if (plane == 1) AppendBall(0.0f, a, b);
                else AppendBall(b, 0.0f, a);
            }
        }
    }
    return g_info;
}

int Analyze(const int16_t* samples, int count) {
    if (!g_target.drawable) return 0;
    OrbitState& s = g_orbit;
    const int n = s.ballCount;
    if (samples && count != 0) ComputeLevels(samples, count, n);

    if (++s.frame < kFlyInFrames) {
        for (int i = 0; i < n; ++i) {
            OrbitBall& b = s.balls[i];
            MoveToward(b.x, b.tx);
            MoveToward(b.y, b.ty);
            MoveToward(b.z, b.tz);
        }
    }

    s.alpha += 0.06283184f;
    s.beta += 0.05235986666666667f;
    s.gamma += 0.026179933333333336f;
    const float sa = sinf(s.alpha), ca = cosf(s.alpha);
    const float sb = sinf(s.beta), cb = cosf(s.beta);
    const float sg = sinf(s.gamma), cg = cosf(s.gamma);
    for (int i = 0; i < n; ++i) {
        OrbitBall& b = s.balls[i];
        b.vx = (sa * sb * sg + cb * cg) * b.x + (sa * sb * cg - cb * sg) * b.y + ca * sb * b.z;
        b.vy = ca * sg * b.x + ca * cg * b.y - sa * b.z;
        // The rotation keeps lengths and targets lie at most about 0.79 from the centre, so adding
        // 10 puts settled balls at depths of about 9.2 to 10.8.
        b.vz = (sa * cb * sg - sb * cg) * b.x + (sa * cb * cg + sb * sg) * b.y + ca * cb * b.z + 10.0f;
    }

    // Selection by increasing depth; the first of equal depths in ball order goes first.
    bool listed[kMaxBalls] = {};
    for (int pos = 0; pos < n; ++pos) {
        int best = -1;
        for (int i = 0; i < n; ++i)
            if (!listed[i] && (best < 0 || s.balls[i].vz < s.balls[best].vz)) best = i;
        listed[best] = true;
        s.depth[pos] = best;
    }

    const int32_t W = g_target.W, H = g_target.H;
    // Far to near, so that a nearer disc overwrites a farther one.
    for (int j = n - 1; j >= 0; --j) {
        OrbitBall& b = s.balls[s.depth[j]];
        if (b.vz <= 0.0f) continue;
        b.sx = Trunc(b.vx * 1600.0f / b.vz + float(W / 2));
        // The level is picked by depth position j, not by ball. H / 2 means no bounce; at H = 480
        // a level of 290 shifts the ball by (290 - 240) / 5 = 10 rows.
        b.sy = Trunc(float(H / 2) - b.vy * 1600.0f / b.vz + float((Levels[j] - H / 2) / 5));
        // Stamp checks no bounds, so the test is made here: at W = 640 columns 1 to 622 pass,
        // which leaves room for the 12-cell disc.
        if (b.sx > 0 && b.sx < W - 17 && b.sy > 0 && b.sy < H - 17) Stamp(b.sy, b.sx, uint8_t(BallColour(b.vz)));
    }

    BlurAndFade(4, 2);
    BlitWorkBuffer();
    return 0;
}

void Terminate() {}

}  // namespace tn::vis::orbit
