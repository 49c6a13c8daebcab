// The plug-in framework: bitmap description, levels, blit and the in-place filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "vis-plugins/framework/VisFramework.h"
#include "vis-plugins/host/VisBitmap.h"

namespace tn::vis {
namespace {

// A description the framework reads as W x H without pixels behind it (levels and filter only).
void Describe(int w, int h) {
    g_target = TargetBitmap{};
    g_target.width = w;
    g_target.height = h;
    g_target.W = std::min(w, kDrawWidth);
    g_target.H = std::min(h, kDrawHeight);
}

uint8_t& WorkCell(int r, int c) { return WorkBuffer[r * kWorkColumns + c]; }

class VisFramework : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(WorkBuffer, 0, sizeof WorkBuffer);
        std::memset(Levels, 0, sizeof Levels);
        std::memset(LeftLevels, 0, sizeof LeftLevels);
        std::memset(RightLevels, 0, sizeof RightLevels);
    }
};

TEST_F(VisFramework, StrideRoundsThreeBytesAPixelUpToFour) {
    const struct {
        int width, stride;
    } cases[] = {{1, 4}, {4, 12}, {17, 52}, {101, 304}, {640, 1920}, {641, 1924}, {700, 2100}};
    for (const auto& c : cases) EXPECT_EQ(TnDibStride(c.width), c.stride) << c.width;
}

TEST_F(VisFramework, ReadsOnlyDescriptionsItCanDrawOn) {
    std::vector<uint8_t> pixels(16);
    const uint32_t foreign[8] = {0x12345678u, 640, 480, 24};
    const struct {
        const char* what;
        TnDibSection dib;
        bool useHandle;
        bool drawable;
    } cases[] = {
        {"640 x 480", {TN_DIB_MAGIC, 640, 480, 24, pixels.data()}, true, true},
        {"17 x 24, the smallest", {TN_DIB_MAGIC, 17, 24, 24, pixels.data()}, true, true},
        {"16 wide", {TN_DIB_MAGIC, 16, 480, 24, pixels.data()}, true, false},
        {"23 high", {TN_DIB_MAGIC, 640, 23, 24, pixels.data()}, true, false},
        {"top-down", {TN_DIB_MAGIC, 640, -480, 24, pixels.data()}, true, false},
        {"8 bits", {TN_DIB_MAGIC, 640, 480, 8, pixels.data()}, true, false},
        {"32 bits", {TN_DIB_MAGIC, 640, 480, 32, pixels.data()}, true, false},
        {"no bits", {TN_DIB_MAGIC, 640, 480, 24, nullptr}, true, false},
        {"null handle", {}, false, false},
    };
    for (const auto& c : cases) {
        TnDibSection dib = c.dib;
        EXPECT_EQ(ReadTargetBitmap(c.useHandle ? &dib : nullptr), c.drawable) << c.what;
        EXPECT_EQ(g_target.drawable, c.drawable) << c.what;
    }
    EXPECT_FALSE(ReadTargetBitmap(const_cast<uint32_t*>(foreign))) << "foreign handle";
    EXPECT_EQ(g_target.bits, nullptr);

    // Larger than the effects draw: they get 640 x 480 of it; stride and blit go by the bitmap.
    TnDibSection big{TN_DIB_MAGIC, 700, 520, 24, pixels.data()};
    ASSERT_TRUE(ReadTargetBitmap(&big));
    EXPECT_EQ(g_target.width, 700);
    EXPECT_EQ(g_target.height, 520);
    EXPECT_EQ(g_target.stride, 2100);
    EXPECT_EQ(g_target.W, 640);
    EXPECT_EQ(g_target.H, 480);
}

TEST_F(VisFramework, LevelsAreMeansScaledAroundTheMiddleAndClamped) {
    Describe(640, 100);  // scale 655, half 50
    const int16_t block[] = {
        6550, 6550,      // mean 6550: 10 above the middle
        -700, -700,      // -700 / 655 truncates toward zero: -1, not -2
        32767, 32767,    // 50 above: H, clamped to H - 1
        -32768, -32768,  // 50 below: 0
        -600, -700,      // mean -650: 0 rows
        9999,            // the tail past n x per is not used
    };
    Levels[5] = 1234;
    ComputeLevels(block, 11, 5);
    EXPECT_EQ(std::vector<int32_t>(Levels, Levels + 6), (std::vector<int32_t>{60, 49, 99, 0, 50, 1234}));

    // Fewer values than levels, no values, no block: the previous levels stay.
    ComputeLevels(block, 4, 5);
    ComputeLevels(block, 0, 5);
    ComputeLevels(nullptr, 11, 5);
    ComputeLevels(block, 11, 0);
    EXPECT_EQ(std::vector<int32_t>(Levels, Levels + 6), (std::vector<int32_t>{60, 49, 99, 0, 50, 1234}));

    // At most 3,072 levels, however many are asked for.
    std::vector<int16_t> many(5000, 32767);
    ComputeLevels(many.data(), int(many.size()), 5000);
    EXPECT_EQ(Levels[kMaxLevels - 1], 99);
}

TEST_F(VisFramework, StereoLevelsKeepTheChannelsApart) {
    Describe(640, 100);  // scale 65535 / 50 = 1310, quarter 25, three quarters 75
    const int16_t block[] = {
        1310, 0,  1310, 0,          // column 0: left 1 above its quarter, right silent
        -3930, 2620, -3930, 2620,   // column 1: left 3 below, right 2 above
        32767, -32768,              // an odd frame past n x per, unused
    };
    ComputeStereoLevels(block, 10, 2);
    EXPECT_EQ(LeftLevels[0], 26);
    EXPECT_EQ(RightLevels[0], 75);
    EXPECT_EQ(LeftLevels[1], 22);
    EXPECT_EQ(RightLevels[1], 77);

    const int16_t loud[] = {32767, 32767, -32768, -32768};
    ComputeStereoLevels(loud, 4, 2);  // one frame a column: per = 1
    EXPECT_EQ(LeftLevels[0], 50);     // 25 + 25
    EXPECT_EQ(RightLevels[0], 99);    // 75 + 25, clamped
    EXPECT_EQ(LeftLevels[1], 0);
    EXPECT_EQ(RightLevels[1], 50);

    // Fewer frames than columns (three values are one frame): kept.
    ComputeStereoLevels(loud, 3, 2);
    EXPECT_EQ(LeftLevels[1], 0);
    EXPECT_EQ(RightLevels[1], 50);

    const int16_t silence[8] = {};
    ComputeStereoLevels(silence, 8, 4);
    EXPECT_EQ(std::vector<int32_t>(LeftLevels, LeftLevels + 4), std::vector<int32_t>(4, 25));
    EXPECT_EQ(std::vector<int32_t>(RightLevels, RightLevels + 4), std::vector<int32_t>(4, 75));
}

TEST_F(VisFramework, BlitDrawsTheFirst640ColumnsAnd500RowsAsBlueGreenRed) {
    VisBitmap bitmap(700, 520);
    std::fill(bitmap.bits(), bitmap.bits() + bitmap.stride() * 520, uint8_t(0xAB));
    ASSERT_TRUE(ReadTargetBitmap(bitmap.handle()));
    for (int k = 0; k < 256; ++k) {
        Palette[k][0] = uint8_t(k);        // red
        Palette[k][1] = uint8_t(255 - k);  // green
        Palette[k][2] = uint8_t(k ^ 0x55); // blue
    }
    for (int i = 0; i < kWorkRows * kWorkColumns; ++i) WorkBuffer[i] = uint8_t(i * 7 + i / 640);
    BlitWorkBuffer();
    for (int r : {0, 1, 250, 499}) {
        for (int c : {0, 1, 320, 639}) {
            const uint8_t k = WorkCell(r, c);
            const uint8_t* p = bitmap.pixel(r, c);
            EXPECT_EQ(p[0], k ^ 0x55) << r << "," << c;
            EXPECT_EQ(p[1], 255 - k);
            EXPECT_EQ(p[2], k);
        }
        for (int c : {640, 699}) EXPECT_EQ(bitmap.pixel(r, c)[0], 0xAB) << r << "," << c;
    }
    for (int r : {500, 519}) EXPECT_EQ(bitmap.pixel(r, 0)[1], 0xAB) << r;
}

// Modes 0 to 3 read only cells not yet visited, so one cell of 80 reaches exactly the cells
// whose shape holds it (a cell counted twice in mode 1 gives twice the share).
TEST_F(VisFramework, UpwardModesSpreadACellIntoItsReaders) {
    struct Reader {
        int dr, dc, eighths;
    };
    const std::vector<Reader> readers[4] = {
        {{0, 0, 1}, {0, -1, 1}, {0, -2, 1}, {-1, 0, 1}, {-1, -2, 1}, {-2, 0, 1}, {-2, -1, 1}, {-2, -2, 1}},
        {{0, 0, 1}, {-1, 0, 1}, {-2, 0, 2}, {-3, 1, 1}, {-3, 0, 2}, {-3, -1, 1}},
        {{0, 0, 1}, {-1, 0, 1}, {-2, 0, 1}, {-3, 0, 1}, {-4, 0, 1}, {-6, 0, 1}, {-8, 0, 1}, {-10, 0, 1}},
        {{0, 0, 1}, {-1, 0, 1}, {-2, 3, 1}, {-2, 1, 1}, {-2, 0, 1}, {-4, 0, 1}, {-4, -1, 1}, {-4, -3, 1}},
    };
    Describe(640, 480);
    for (int mode = 0; mode < 4; ++mode) {
        for (int decay : {0, 2}) {
            std::memset(WorkBuffer, 0, sizeof WorkBuffer);
            WorkCell(20, 30) = 80;
            BlurAndFade(mode, decay);
            std::vector<uint8_t> expected(sizeof WorkBuffer, 0);
            for (const Reader& r : readers[mode])
                expected[size_t((20 + r.dr) * kWorkColumns + 30 + r.dc)] = uint8_t(10 * r.eighths - decay);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), WorkBuffer)) << "mode " << mode << " decay " << decay;
        }
    }
}

// Mode 4 filters in place: the left neighbour and the row below already hold their new values.
TEST_F(VisFramework, AroundModeFiltersInPlaceAndClearsRowZero) {
    Describe(640, 480);
    WorkCell(5, 10) = 240;
    BlurAndFade(4, 0);
    const int expected[4][6] = {
        {0, 30, 33, 34, 4, 0},  // row 4, columns 8 to 13: (4,10) already sees (4,9)'s 30
        {3, 38, 16, 10, 6, 1},  // row 5: the cell itself keeps only what its neighbours took
        {5, 7, 8, 5, 2, 1},
        {1, 2, 2, 2, 1, 0},
    };
    int nonzero = 0;
    for (int i = 0; i < kWorkRows * kWorkColumns; ++i) nonzero += WorkBuffer[i] != 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(WorkCell(4 + r, 8 + c), expected[r][c]) << 4 + r << "," << 8 + c;
    EXPECT_EQ(nonzero, 21);

    // Row 0 is cleared whatever it held, a lone 255 there included.
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    std::fill_n(WorkBuffer, kWorkColumns, uint8_t(7));
    WorkCell(0, 5) = 255;
    BlurAndFade(4, 2);
    EXPECT_TRUE(std::all_of(WorkBuffer, WorkBuffer + kWorkColumns, [](uint8_t v) { return v == 0; }));

    // The first cell of row 1 counts the cell before the buffer as 0: seven cells of 8 give 7.
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    for (int i : {0, 1, 639, 641, 1279, 1280, 1281}) WorkBuffer[i] = 8;
    BlurAndFade(4, 0);
    EXPECT_EQ(WorkCell(1, 0), 7);
}

TEST_F(VisFramework, FilterKeepsTheLowMeansEmptinessAndItsBounds) {
    // With decay 2 a mean of 1 stays 1 and a mean of 2 becomes 0.
    Describe(640, 480);
    for (int mode = 0; mode < 4; ++mode) {
        std::fill_n(WorkBuffer, kWorkRows * kWorkColumns, uint8_t(1));
        BlurAndFade(mode, 2);
        EXPECT_EQ(WorkCell(200, 300), 1) << "mode " << mode;
        std::fill_n(WorkBuffer, kWorkRows * kWorkColumns, uint8_t(2));
        BlurAndFade(mode, 2);
        EXPECT_EQ(WorkCell(200, 300), 0) << "mode " << mode;
    }
    std::memset(WorkBuffer, 0, sizeof WorkBuffer);
    WorkCell(301, 299) = 3, WorkCell(301, 300) = 3, WorkCell(301, 301) = 2;  // the cell's neighbours sum to 8
    BlurAndFade(4, 2);
    EXPECT_EQ(WorkCell(300, 300), 1);

    // Empty stays empty under every mode and decay.
    for (int mode = -1; mode <= 5; ++mode) {
        for (int decay : {0, 2, 3}) {
            std::memset(WorkBuffer, 0, sizeof WorkBuffer);
            BlurAndFade(mode, decay);
            EXPECT_TRUE(std::all_of(WorkBuffer, WorkBuffer + kWorkRows * kWorkColumns, [](uint8_t v) { return v == 0; }))
                << "mode " << mode << " decay " << decay;
        }
    }

    // Other modes change nothing.
    for (int i = 0; i < kWorkRows * kWorkColumns; ++i) WorkBuffer[i] = uint8_t(i * 31);
    const std::vector<uint8_t> before(WorkBuffer, WorkBuffer + kWorkRows * kWorkColumns);
    BlurAndFade(5, 2);
    BlurAndFade(-1, 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), WorkBuffer));

    // 100 x 24: H + 20 = 44 rows and 100 columns are filtered, nothing else.
    Describe(100, 24);
    std::fill_n(WorkBuffer, kWorkRows * kWorkColumns, uint8_t(16));
    BlurAndFade(0, 2);
    EXPECT_EQ(WorkCell(43, 99), 14);
    EXPECT_EQ(WorkCell(44, 0), 16);
    EXPECT_EQ(WorkCell(0, 100), 16);
}

}  // namespace
}  // namespace tn::vis
