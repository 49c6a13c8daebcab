// Float samples to 16-bit: clamping, rounding halves to even, NaN, and the block conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "audio/mpeg/Pcm16.h"

// Checks the conversion of float samples to 16-bit integers, for one value, for a block and for
// interleaved stereo frames. A table of edge cases goes through the single-sample call and both
// block versions, which must all give the same results. Random blocks are then compared with a
// reference computed in double precision, and the last test covers output in two channels and in
// one.
TEST(Pcm16, ClampsThenRoundsHalvesToEven) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {
        {40000.0f, 32767}, {-40000.0f, -32768}, {2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4},
        {0.5f, 0}, {-0.5f, 0}, {1.5f, 2}, {0.49999997f, 0}, {32766.5f, 32766}, {32767.5f, 32767},
        {-32768.5f, -32768}, {-32767.5f, -32768}, {1e9f, 32767}, {-1e9f, -32768}, {1e30f, 32767}, {-1e30f, -32768}, {inf, 32767},
        {-inf, -32768}, {std::nanf(""), 0}, {-std::nanf(""), 0}, {1e-30f, 0}, {123.25f, 123}, {-123.75f, -124},
        {-1.5f, -2}, {1234.49f, 1234}, {-1234.51f, -1235},
    };
    std::vector<float> in;
    for (const auto& [x, want] : cases) {
        EXPECT_EQ(FloatToPcm16(x), want) << x;
        in.push_back(x);
    }
    std::vector<int16_t> out(in.size()), plain(in.size());
    FloatToPcm16(in.data(), out.data(), in.size());
    tn::pcm::FloatToPcm16Plain(in.data(), plain.data(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i], cases[i].second) << in[i];
        EXPECT_EQ(plain[i], cases[i].second) << in[i];
    }
}

TEST(Pcm16, BlocksOfAnyLengthMatchTheNearestInteger) {
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
    std::uniform_int_distribution<int> whole(-33000, 33000);
    std::vector<float> in(4099);
    // Every third sample is an exact tie, which exercises rounding to even. The tie test comes
    // first, so index 195 is a tie though 195 % 97 is 1, while indices 1 and 98 are NaN.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = i % 3 == 0 ? float(whole(rng)) + 0.5f : i % 97 == 1 ? std::nanf("") : wide(rng);
    // The lengths fall on and around multiples of 8, and 4099 leaves a tail of 3.
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(17), in.size()}) {
        SCOPED_TRACE(n);
        std::vector<int16_t> out(n + 1, 12345), plain(n + 1, 12345);
        FloatToPcm16(in.data(), out.data(), n);
        tn::pcm::FloatToPcm16Plain(in.data(), plain.data(), n);
        for (size_t i = 0; i < n; ++i) {
            const double x = in[i];
            // NaN is handled first because converting it to int is undefined. In the default
            // rounding mode nearbyint sends ties to even.
            const int want = std::isnan(x) ? 0 : int(std::nearbyint(std::clamp(x, -32768.0, 32767.0)));
            ASSERT_EQ(out[i], want) << x;
            ASSERT_EQ(plain[i], want) << x;
        }
        EXPECT_EQ(out[n], 12345);  // nothing written past the end
    }
}

TEST(Pcm16, StereoFramesInTheirOwnChannelCount) {
    const float stereo[] = {1.4f, -1.6f, 2.5f, 3.5f, 40000.0f, -40000.0f};
    int16_t out[6] = {};
    StereoToPcm16(stereo, 3, 2, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{1, -2, 2, 4, 32767, -32768}));
    int16_t mono[4] = {0, 0, 0, 99};
    // One channel keeps the left sample, not the mean: 1.4 and -1.6 give 1, where their mean of
    // -0.1 would give 0. Three frames write three values, so the 99 stays.
    StereoToPcm16(stereo, 3, 1, mono);
    EXPECT_EQ(std::vector<int16_t>(mono, mono + 4), (std::vector<int16_t>{1, 2, 32767, 99}));
}
