// The five effects, linked as libraries. Each test starts from the static data a fresh load has.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <algorithm>
#include <string>
#include <vector>

#include "vis-plugins/framework/VisFramework.h"
#include "vis-plugins/host/VisBitmap.h"
#include "vis-plugins/orbit/Orbit.h"
#include "vis-plugins/skydrift/Skydrift.h"
#include "vis-plugins/wigglewisp/Wigglewisp.h"

namespace tn::vis {
namespace {

struct Effect {
    const char* name;
    char* (*initialize)(TnWindowHandle, TnBitmapHandle);
    int (*analyze)(const int16_t*, int);
    void (*terminate)();
};

const Effect kEffects[] = {
    {"orbit", orbit::Initialize, orbit::Analyze, orbit::Terminate},
    {"slushveil", slushveil::Initialize, slushveil::Analyze, slushveil::Terminate},
    {"rirad", rirad::Initialize, rirad::Analyze, rirad::Terminate},
    {"wigglewisp", wigglewisp::Initialize, wigglewisp::Analyze, wigglewisp::Terminate},
    {"skydrift", skydrift::Initialize, skydrift::Analyze, skydrift::Terminate},
};

// What a fresh load of a plug-in library holds: zeros.
void FreshLoad() {
    skydrift::Terminate();
    g_target = TargetBitmap{};
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    std::memset(Palette, 0, sizeof Palette);
    std::memset(Levels, 0, sizeof Levels);
    std::memset(LeftLevels, 0, sizeof LeftLevels);
    std::memset(RightLevels, 0, sizeof RightLevels);
    orbit::g_orbit = orbit::OrbitState{};
    wigglewisp::g_wigglewisp = wigglewisp::WigglewispState{};
    skydrift::g_skydrift = skydrift::SkydriftState{};
}

uint8_t& Cell(int r, int c) { return WorkBuffer[r * kWorkColumns + c]; }

std::vector<uint8_t> WorkCopy() { return std::vector<uint8_t>(WorkBuffer, WorkBuffer + kWorkRows * kWorkColumns); }

// A block of `slices` equal runs of `per` values each, run i holding values[i].
std::vector<int16_t> Runs(const std::vector<int>& values, int per) {
    std::vector<int16_t> out;
    for (int v : values) out.insert(out.end(), size_t(per), int16_t(v));
    return out;
}

class VisEffects : public ::testing::Test {
protected:
    void SetUp() override { FreshLoad(); }
    void TearDown() override { FreshLoad(); }
};

TEST_F(VisEffects, InformationTextsAreThreeLinesWithLineFeedsOnly) {
    const char* expected[] = {
        "Revoz\nVelumar\n" TN_VIS_HOME_PAGE,     "Slushveil\nVelumar\n" TN_VIS_HOME_PAGE,
        "rIrAd\nVelumar\n" TN_VIS_HOME_PAGE,     "Wigglewisp\nVelumar\n" TN_VIS_HOME_PAGE,
        "skydrift\nVelumar\n" TN_VIS_HOME_PAGE,
    };
    const std::string home = TN_VIS_HOME_PAGE;
    EXPECT_EQ(home.find_first_of(":/ \r\n"), std::string::npos) << "a bare host name";
    EXPECT_EQ(home.substr(home.size() - 8), ".example");
    VisBitmap bitmap(640, 480);
    for (int i = 0; i < 5; ++i) {
        FreshLoad();
        EXPECT_STREQ(kEffects[i].initialize(nullptr, bitmap.handle()), expected[i]) << kEffects[i].name;
        kEffects[i].terminate();
    }
}

TEST_F(VisEffects, PalettesFollowTheirRamps) {
    const struct {
        int effect, entry, red, green, blue;
    } cases[] = {
        {0, 79, 0, 0, 237},     {0, 159, 0, 237, 240},   {0, 239, 237, 240, 240}, {0, 250, 250, 250, 250},
        {1, 63, 0, 0, 252},     {1, 100, 0, 144, 252},   {1, 191, 252, 252, 252}, {1, 192, 255, 255, 255},
        {2, 83, 252, 76, 0},    {2, 127, 252, 252, 0},   {2, 190, 252, 252, 248}, {2, 200, 255, 255, 255},
        {3, 63, 0, 252, 0},     {3, 64, 4, 255, 0},      {3, 127, 255, 255, 0},   {3, 191, 255, 255, 255},
        {3, 254, 3, 3, 3},      {3, 255, 0, 0, 0},       {4, 80, 0, 0, 240},      {4, 250, 255, 255, 255},
    };
    VisBitmap bitmap(640, 480);
    for (const auto& c : cases) {
        kEffects[c.effect].initialize(nullptr, bitmap.handle());
        EXPECT_EQ(std::vector<int>(Palette[c.entry], Palette[c.entry] + 3), (std::vector<int>{c.red, c.green, c.blue}))
            << kEffects[c.effect].name << " " << c.entry;
        kEffects[c.effect].terminate();
    }
}

// A description nothing can be drawn on still gets the text, and Analyze writes nothing.
TEST_F(VisEffects, UndrawableBitmapsGetTheTextAndNoWrites) {
    std::vector<uint8_t> pixels(640 * 480 * 4, 0xCD);
    const uint32_t foreign[8] = {1, 640, 480, 24};
    const TnDibSection dibs[] = {
        {TN_DIB_MAGIC, 640, 480, 8, pixels.data()},  {TN_DIB_MAGIC, 640, -480, 24, pixels.data()},
        {TN_DIB_MAGIC, 16, 24, 24, pixels.data()},   {TN_DIB_MAGIC, 17, 23, 24, pixels.data()},
        {TN_DIB_MAGIC, 640, 480, 24, nullptr},
    };
    std::vector<void*> handles = {nullptr, const_cast<uint32_t*>(foreign)};
    std::vector<TnDibSection> copies(std::begin(dibs), std::end(dibs));
    for (TnDibSection& d : copies) handles.push_back(&d);
    const int16_t block[4410] = {};
    for (const Effect& e : kEffects) {
        for (size_t h = 0; h < handles.size(); ++h) {
            FreshLoad();
            ASSERT_NE(e.initialize(nullptr, handles[h]), nullptr) << e.name << " " << h;
            e.analyze(block, 4410);
            e.analyze(nullptr, 0);
            e.terminate();
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0xCD; }))
                << e.name << " description " << h;
        }
    }
}

// No block, or an empty one: the frame still advances and is drawn from the last levels.
TEST_F(VisEffects, FramesAdvanceWithoutSamples) {
    const int16_t silence[4410] = {};
    for (const Effect& e : kEffects) {
        FreshLoad();
        VisBitmap bitmap(640, 480);
        e.initialize(nullptr, bitmap.handle());
        const uint32_t empty = bitmap.checksum();
        e.analyze(nullptr, 4410);
        EXPECT_NE(bitmap.checksum(), empty) << e.name << " drew nothing";
        e.analyze(silence, 4410);
        const uint32_t levelled = bitmap.checksum();
        e.analyze(nullptr, 4410);
        const uint32_t next = bitmap.checksum();
        e.analyze(silence, 0);
        EXPECT_NE(next, levelled) << e.name << " did not advance without a block";
        EXPECT_NE(bitmap.checksum(), next) << e.name << " did not advance on an empty block";
        e.terminate();
    }
}

// Bitmaps outside the effects' range are drawn in their 640 x 480 (blit: 500 rows) and no more.
TEST_F(VisEffects, LargeAndOddBitmapsStayInBounds) {
    const struct {
        int w, h;
    } sizes[] = {{700, 520}, {641, 481}, {16, 23}, {17, 24}, {101, 24}};
    std::vector<int16_t> noise(18432);
    uint32_t x = 7;
    for (int16_t& v : noise) v = int16_t((x = x * 1664525u + 1013904223u) >> 16);
    for (const Effect& e : kEffects) {
        for (const auto& s : sizes) {
            FreshLoad();
            VisBitmap bitmap(s.w, s.h);
            e.initialize(nullptr, bitmap.handle());
            for (int f = 0; f < 12; ++f) e.analyze(noise.data(), f % 3 ? 18432 : 3);
            e.terminate();
            const int drawnRows = e.name == std::string("skydrift") ? 480 : 500;
            for (int r = 0; r < s.h; ++r)
                for (int c = 0; c < s.w; ++c)
                    if (r >= drawnRows || c >= 640) {
                        ASSERT_EQ(bitmap.pixel(r, c)[0], 0) << e.name << " " << r << "," << c;
                    }
        }
    }
}

// ---- orbit

TEST_F(VisEffects, OrbitLaysOut27BallsInScanOrderAtTheCentre) {
    VisBitmap bitmap(640, 480);
    orbit::Initialize(nullptr, bitmap.handle());
    const orbit::OrbitState& s = orbit::g_orbit;
    ASSERT_EQ(s.ballCount, 27);
    const struct {
        int ball;
        float x, y, z;
    } targets[] = {
        {0, -0.25f, -0.75f, 0}, {1, 0.25f, -0.75f, 0}, {2, -0.5f, -0.5f, 0}, {4, 0, 0, 0}, {8, 0.25f, 0.75f, 0},
        {9, 0, -0.25f, -0.75f}, {17, 0, 0.25f, 0.75f}, {18, -0.75f, 0, -0.25f}, {26, 0.75f, 0, 0.25f},
    };
    for (const auto& t : targets) {
        const orbit::OrbitBall& b = s.balls[t.ball];
        EXPECT_EQ(b.tx, t.x) << t.ball;
        EXPECT_EQ(b.ty, t.y) << t.ball;
        EXPECT_EQ(b.tz, t.z) << t.ball;
    }
    for (int i = 0; i < 27; ++i) EXPECT_TRUE(s.balls[i].x == 0 && s.balls[i].y == 0 && s.balls[i].z == 0);
}

TEST_F(VisEffects, OrbitFliesOutFor149FramesThenStops) {
    VisBitmap bitmap(640, 480);
    orbit::Initialize(nullptr, bitmap.handle());
    orbit::OrbitState& s = orbit::g_orbit;
    const int16_t silence[4410] = {};
    orbit::Analyze(silence, 4410);
    for (int i = 0; i < 27; ++i) {
        const orbit::OrbitBall& b = s.balls[i];
        EXPECT_LE(std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z), 0.02f + 1e-6f) << i;  // one step on two axes
    }
    for (int f = 2; f <= 75; ++f) orbit::Analyze(silence, 4410);
    for (int i = 0; i < 27; ++i) {
        const orbit::OrbitBall& b = s.balls[i];
        EXPECT_NEAR(b.x, b.tx, 0.01f) << i;
        EXPECT_NEAR(b.y, b.ty, 0.01f) << i;
        EXPECT_NEAR(b.z, b.tz, 0.01f) << i;
    }
    while (s.frame < 149) orbit::Analyze(silence, 4410);
    // Frame 149 still steps; from frame 150 on nothing moves a ball toward its target.
    s.balls[0].x = 0.5f;
    orbit::Analyze(silence, 4410);
    EXPECT_EQ(s.frame, 150u);
    EXPECT_EQ(s.balls[0].x, 0.5f);
}

// Angles that become exactly 0 at the next frame turn nothing: the view is the position pushed
// 10 back, and at depth 12.5 the projection 1600 / vz is exactly 128.
void IdentityNextFrame() {
    orbit::OrbitState& s = orbit::g_orbit;
    s.alpha = -0.06283184f;
    s.beta = -0.05235986666666667f;
    s.gamma = -0.026179933333333336f;
    s.frame = 1000;
}

TEST_F(VisEffects, OrbitStampsOnlyBallsWellInsideTheBitmap) {
    const struct {
        int sx, sy;
        bool drawn;
    } cases[] = {
        {0, 100, false},   {1, 100, true},   {622, 100, true},  {623, 100, false}, {-5, 100, false},
        {100, 0, false},   {100, 1, true},   {100, 462, true},  {100, 463, false}, {700, 100, false},
    };
    for (const auto& c : cases) {
        FreshLoad();
        VisBitmap bitmap(640, 480);
        orbit::Initialize(nullptr, bitmap.handle());
        orbit::OrbitState& s = orbit::g_orbit;
        s.ballCount = 1;
        s.balls[0] = orbit::OrbitBall{};
        s.balls[0].x = s.balls[0].tx = float(c.sx - 320) / 128.0f;
        s.balls[0].y = s.balls[0].ty = float(240 - c.sy) / 128.0f;
        s.balls[0].z = s.balls[0].tz = 2.5f;
        Levels[0] = 240;  // no bounce
        IdentityNextFrame();
        orbit::Analyze(nullptr, 0);
        EXPECT_EQ(s.balls[0].sx, c.sx);
        EXPECT_EQ(s.balls[0].sy, c.sy);
        int lit = 0;
        for (int i = 0; i < kWorkRows * kWorkColumns; ++i) lit += WorkBuffer[i] != 0;
        EXPECT_EQ(lit > 0, c.drawn) << c.sx << "," << c.sy;
        if (c.drawn) {
            EXPECT_NE(Cell(c.sy + 6, c.sx + 6), 0) << "the disc's middle";
            EXPECT_EQ(Cell(c.sy + 6, c.sx + 14), 0) << "beyond the disc and its glow";
        }
    }
}

// One frame recomputed here in 32-bit floats: every ball's screen position and colour, with
// the level taken by depth position, not by ball.
TEST_F(VisEffects, OrbitProjectsEachBallWithTheLevelOfItsDepthPosition) {
    VisBitmap bitmap(640, 480);
    orbit::Initialize(nullptr, bitmap.handle());
    orbit::OrbitState& s = orbit::g_orbit;
    const int16_t silence[4410] = {};
    for (int f = 0; f < 199; ++f) orbit::Analyze(silence, 4410);

    // 27 slices of 163 values, each louder than the last: levels 240 - 26 .. 240 + 26 or so.
    std::vector<int> loudness;
    for (int i = 0; i < 27; ++i) loudness.push_back((i - 13) * 272 * 2 + 100);
    const std::vector<int16_t> block = Runs(loudness, 163);
    float alpha = s.alpha + 0.06283184f, beta = s.beta + 0.05235986666666667f,
          gamma = s.gamma + 0.026179933333333336f;
    orbit::OrbitBall before[27];
    std::copy(s.balls, s.balls + 27, before);
    orbit::Analyze(block.data(), int(block.size()));
    ASSERT_EQ(s.frame, 200u);
    EXPECT_EQ(alpha, s.alpha);

    const float sa = sinf(alpha), ca = cosf(alpha), sb = sinf(beta), cb = cosf(beta), sg = sinf(gamma),
                cg = cosf(gamma);
    float vz[27];
    for (int i = 0; i < 27; ++i) {
        const orbit::OrbitBall& b = before[i];
        vz[i] = (sa * cb * sg - sb * cg) * b.x + (sa * cb * cg + sb * sg) * b.y + ca * cb * b.z + 10.0f;
    }
    std::vector<int> order(27);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return vz[a] < vz[b]; });
    bool levelsDiffer = false;
    for (int j = 0; j < 27; ++j) {
        const int i = order[j];
        const orbit::OrbitBall& b = before[i];
        const float vx = (sa * sb * sg + cb * cg) * b.x + (sa * sb * cg - cb * sg) * b.y + ca * sb * b.z;
        const float vy = ca * sg * b.x + ca * cg * b.y - sa * b.z;
        const int level = 240 + loudness[size_t(j)] / (65535 / 480);
        ASSERT_EQ(Levels[j], level) << j;
        levelsDiffer |= Levels[j] != Levels[i];
        EXPECT_EQ(s.depth[j], i) << j;
        EXPECT_EQ(s.balls[i].sx, int(vx * 1600.0f / vz[i] + 320.0f)) << "ball " << i;
        EXPECT_EQ(s.balls[i].sy, int(240.0f - vy * 1600.0f / vz[i] + float((level - 240) / 5))) << "ball " << i;
        EXPECT_EQ(orbit::BallColour(s.balls[i].vz), std::max(16, int(255.0f - (vz[i] - 8.5f) * 100.0f))) << i;
    }
    EXPECT_TRUE(levelsDiffer) << "the block should tell depth position from ball";
    EXPECT_TRUE(std::all_of(WorkBuffer, WorkBuffer + kWorkColumns, [](uint8_t v) { return v == 0; })) << "row 0";
}

TEST_F(VisEffects, OrbitDoesNotBounceOnSilence) {
    VisBitmap bitmap(640, 480);
    orbit::Initialize(nullptr, bitmap.handle());
    const orbit::OrbitState& s = orbit::g_orbit;
    const int16_t silence[4410] = {};
    for (int f = 0; f < 30; ++f) {
        orbit::Analyze(silence, 4410);
        for (int i = 0; i < 27; ++i) {
            const orbit::OrbitBall& b = s.balls[i];
            if (b.vz > 0) {
                EXPECT_EQ(b.sy, int(240.0f - b.vy * 1600.0f / b.vz + 0.0f)) << f << " ball " << i;
            }
        }
    }
}

// ---- slushveil

// The expected picture: drops stamped here from the levels, then the framework's filter.
void ExpectDrops(const std::vector<int>& rows, int spacing) {
    std::vector<uint8_t> got = WorkCopy();
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int y = rows[i], x = int(i) * spacing;
        const char* shape[7] = {".##.", "####", "####", "####", "####", "####", ".##."};
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 4; ++c)
                if (shape[r][c] == '#') Cell(y + r, x + c) = 255;
    }
    BlurAndFade(3, 0);
    EXPECT_EQ(got, WorkCopy());
}

TEST_F(VisEffects, SlushveilDropsOneEvery20ColumnsAtTwiceTheLevel) {
    VisBitmap bitmap(100, 100);  // 6 levels (scale 655, half 50), drops at columns 0 to 80
    slushveil::Initialize(nullptr, bitmap.handle());
    Levels[6] = 77;
    const std::vector<int16_t> block = Runs({-655 * 20, -655 * 5, 0, 655 * 10, 655 * 30, 655 * 45}, 100);
    slushveil::Analyze(block.data(), 600);
    EXPECT_EQ(std::vector<int32_t>(Levels, Levels + 7), (std::vector<int32_t>{30, 45, 50, 60, 80, 95, 77}));
    // y = 2 x level - 50, clamped to 0 .. 99; the sixth level has no drop (100 is not < W).
    ExpectDrops({10, 40, 50, 70, 99}, 20);

    FreshLoad();
    slushveil::Initialize(nullptr, bitmap.handle());
    const int16_t silence[600] = {};
    slushveil::Analyze(silence, 600);
    ExpectDrops({50, 50, 50, 50, 50}, 20);

    // Fewer values than levels: the levels stay.
    slushveil::Analyze(block.data(), 5);
    EXPECT_EQ(Levels[0], 50);
}

// ---- rirad

void ExpectBars(const std::vector<std::pair<int, int>>& levels) {
    std::vector<uint8_t> got = WorkCopy();
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    for (size_t c = 0; c < levels.size(); ++c) {
        for (int r = 0; r < 6; ++r) Cell(levels[c].first + r, int(c)) = 83;
        for (int r = 0; r < 6; ++r) Cell(levels[c].second + r, int(c)) = 190;
    }
    BlurAndFade(3, 2);
    EXPECT_EQ(got, WorkCopy());
}

TEST_F(VisEffects, RiradDrawsTheRightTraceOverTheLeft) {
    VisBitmap bitmap(40, 100);  // scale 1310, quarter 25
    rirad::Initialize(nullptr, bitmap.handle());
    const int16_t silence[80] = {};
    rirad::Analyze(silence, 80);
    ExpectBars(std::vector<std::pair<int, int>>(40, {25, 75}));

    // Left 25 rows up and right 25 rows down meet: rows 50 to 55 left, 52 to 57 right.
    FreshLoad();
    rirad::Initialize(nullptr, bitmap.handle());
    std::vector<int16_t> meet;
    for (int f = 0; f < 40; ++f) meet.insert(meet.end(), {int16_t(1310 * 25), int16_t(-1310 * 23)});
    rirad::Analyze(meet.data(), 80);
    ExpectBars(std::vector<std::pair<int, int>>(40, {50, 52}));
}

TEST_F(VisEffects, RiradAveragesFramesPerColumn) {
    VisBitmap bitmap(400, 480);  // scale 273, quarter 120
    rirad::Initialize(nullptr, bitmap.handle());
    RightLevels[400] = -1;
    // 4,000 values: 2,000 frames, 5 a column; only the fifth frame of each is loud.
    std::vector<int16_t> block;
    for (int c = 0; c < 400; ++c)
        for (int f = 0; f < 5; ++f)
            block.insert(block.end(), {int16_t(f == 4 ? 5 * 273 * (c % 20 - 10) : 0), int16_t(0)});
    rirad::Analyze(block.data(), 4000);
    for (int c = 0; c < 400; ++c) {
        ASSERT_EQ(LeftLevels[c], 120 + c % 20 - 10) << c;
        ASSERT_EQ(RightLevels[c], 360) << c;
    }
    EXPECT_EQ(RightLevels[400], -1);
    // Fewer frames than columns: kept.
    const int16_t few[799] = {};
    rirad::Analyze(few, 799);
    EXPECT_EQ(LeftLevels[0], 110);
}

// ---- wigglewisp

TEST_F(VisEffects, WigglewispBendsItsWaveByTheMeanOfEachSlice) {
    VisBitmap bitmap(640, 480);
    wigglewisp::Initialize(nullptr, bitmap.handle());
    const auto& s = wigglewisp::g_wigglewisp;
    EXPECT_EQ(s.WaveTable[0], 63);  // the low 8 bits of 319
    EXPECT_EQ(std::memcmp(s.WaveTable, s.BandTable, 256), 0);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(s.WaveTable[i] >= 191 || s.WaveTable[i] <= 63) << i;

    // 6,464 values: slices of 25, the last 64 values unused.
    std::vector<int> means;
    for (int b = 0; b < 256; ++b) means.push_back((b % 9 - 4) * 7000);
    std::vector<int16_t> block = Runs(means, 25);
    block.insert(block.end(), 64, int16_t(32767));
    ASSERT_EQ(block.size(), 6464u);
    wigglewisp::Analyze(block.data(), int(block.size()));
    for (int b = 0; b < 256; ++b) {
        const float mean = float(means[size_t(b)] * 25) / 25.0f;
        const uint8_t expected = uint8_t(int(float(s.WaveTable[b]) + mean * 48.0f / 33000.0f) & 0xFF);
        ASSERT_EQ(s.BandTable[b], expected) << b;
    }
    // Fewer than 256 values: the bands stay.
    const std::vector<uint8_t> bands(s.BandTable, s.BandTable + 256);
    wigglewisp::Analyze(block.data(), 255);
    EXPECT_EQ(bands, std::vector<uint8_t>(s.BandTable, s.BandTable + 256));
}

TEST_F(VisEffects, WigglewispPlasmaMovesWithItsPhases) {
    VisBitmap bitmap(640, 480);
    wigglewisp::Initialize(nullptr, bitmap.handle());
    const auto& s = wigglewisp::g_wigglewisp;
    const uint8_t* band = s.BandTable;
    // Frame 1 with phases 0, 0, 0; frame 2 with 255, 253, 4.
    const int phases[2][3] = {{0, 0, 0}, {255, 253, 4}};
    for (const auto& p : phases) {
        wigglewisp::Analyze(nullptr, 0);
        for (int r = 0; r < 480; r += 7) {
            for (int c = 0; c < 640; c += 5) {
                const uint8_t v = uint8_t(band[(p[0] + c + 1) & 255] + band[(p[1] + r + 1) & 255] + p[2] + 2 * (r + 1));
                ASSERT_EQ(Cell(r, c), v) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(s.pc, 254);
    EXPECT_EQ(s.pr, 250);
    EXPECT_EQ(s.po, 8);
}

// ---- skydrift

TEST_F(VisEffects, SkydriftFirstFrameIsTheTraceAlone) {
    VisBitmap bitmap(640, 480);
    skydrift::Initialize(nullptr, bitmap.handle());
    const int16_t silence[4410] = {};
    skydrift::Analyze(silence, 4410);
    // Equal levels: a stroke of 4 from y0 - 5 toward lower rows, in every column but the last.
    for (int r = 0; r < 480; ++r) {
        for (int c = 0; c < 640; ++c) {
            const bool stroke = r >= 240 - 8 && r <= 240 - 5 && c < 639;
            ASSERT_EQ(bitmap.pixel(r, c)[0], stroke ? 255 : 0) << r << "," << c;
        }
    }
}

// One bright cell away from the trace, zoomed onto one cell of the back buffer and faded there:
// each cell of rows 1 to 478 becomes the sum of its eight neighbours (the left one already faded,
// the rows below done) over 8, less 3 when that leaves something. The window below is worked by
// hand row by row. The next frame draws its trace over that faded frame.
TEST_F(VisEffects, SkydriftDrawsTheTraceOverTheZoomedFadedFrameBefore) {
    VisBitmap bitmap(640, 480);
    skydrift::Initialize(nullptr, bitmap.handle());
    auto& s = skydrift::g_skydrift;
    s.buffers[0][100 * 640 + 300] = 240;  // front row 100 zooms onto back row 96 alone, column 300 stays
    const int16_t silence[4410] = {};
    skydrift::Analyze(silence, 4410);
    // Back rows 94 to 98, columns 297 to 303.
    const uint8_t worked[5][7] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 27, 30, 30, 0, 0},  // 240 / 8 - 3, then (240 + 27) / 8 - 3, (240 + 30) / 8 - 3
        {0, 0, 34, 12, 6, 1, 0},   // (27 + 30 + 240) / 8 - 3, then (27 + 30 + 30 + 34) / 8 - 3, ...
        {0, 1, 2, 3, 2, 1, 0},
        {0, 0, 0, 0, 0, 0, 0},
    };
    const uint8_t* back = s.buffers[1];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(back[(94 + r) * 640 + 297 + c], worked[r][c]) << "row " << 94 + r << " column " << 297 + c;

    // The next frame shows that buffer with the trace drawn over it (rows 232 to 235).
    skydrift::Analyze(silence, 4410);
    auto shows = [&](int r, int c, uint8_t k) {
        const uint8_t* p = bitmap.pixel(r, c);
        return p[0] == Palette[k][2] && p[1] == Palette[k][1] && p[2] == Palette[k][0];
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_TRUE(shows(94 + r, 297 + c, worked[r][c])) << 94 + r << "," << 297 + c;
    for (int r = 232; r <= 235; ++r) EXPECT_TRUE(shows(r, 300, 255)) << r;
}

TEST_F(VisEffects, SkydriftZoomsTheInnerRegionOntoTheWholeBuffer) {
    VisBitmap bitmap(640, 480);
    skydrift::Initialize(nullptr, bitmap.handle());
    auto& s = skydrift::g_skydrift;
    // Marks in the next front buffer, away from the trace: back row 0 comes from front row 8,
    // back row 479 from 471, back column 100 from 105 (steps 63,897 and 63,351 in 16.16).
    s.buffers[0][8 * 640 + 105] = 200;
    s.buffers[0][471 * 640 + 105] = 201;
    const int16_t silence[4410] = {};
    skydrift::Analyze(silence, 4410);
    const uint8_t* back = s.buffers[1];
    EXPECT_EQ(back[0 * 640 + 100], 200);
    EXPECT_EQ(back[0 * 640 + 99], 0);
    EXPECT_EQ(back[0 * 640 + 101], 0);
    EXPECT_EQ(back[479 * 640 + 100], 201);
    EXPECT_EQ(s.toggle, 1);
}

TEST_F(VisEffects, SkydriftFreesItsBuffersAndDrawsNothingWithoutThem) {
    VisBitmap bitmap(640, 480);
    skydrift::Initialize(nullptr, bitmap.handle());
    ASSERT_NE(skydrift::g_skydrift.buffers[0], nullptr);
    skydrift::Initialize(nullptr, bitmap.handle());  // a second Initialize frees the first pair
    skydrift::Terminate();
    EXPECT_EQ(skydrift::g_skydrift.buffers[0], nullptr);
    EXPECT_EQ(skydrift::g_skydrift.buffers[1], nullptr);

    // The second allocation fails: the first is given back and nothing is drawn.
    static int calls;
    calls = 0;
    skydrift::g_allocate = [](size_t n, size_t size) -> void* { return ++calls == 2 ? nullptr : std::calloc(n, size); };
    EXPECT_NE(skydrift::Initialize(nullptr, bitmap.handle()), nullptr);
    skydrift::g_allocate = std::calloc;
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(skydrift::g_skydrift.buffers[0], nullptr);
    const int16_t silence[4410] = {};
    skydrift::Analyze(silence, 4410);
    EXPECT_EQ(bitmap.checksum(), VisBitmap(640, 480).checksum());
    skydrift::Terminate();
}

}  // namespace
}  // namespace tn::vis
