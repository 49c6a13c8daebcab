// The decoder's spectral effects on single granules: the equaliser curve, vocal cancel, the
// reverb ring, and their order.

#include <gtest/gtest.h>

#include <vector>

#include "audio/mpeg/SpectralEffects.h"

using namespace tn::player;

namespace {

std::vector<double> Curve(const std::vector<std::pair<int, float>>& gains, float preampValue, float* preamp = nullptr) {
    float values[17];
    for (float& v : values) v = 1.0f;
    for (auto [band, g] : gains) values[band] = g;
    values[16] = preampValue;
    std::vector<double> curve(kSpectralLines, -99.0);
    const float p = BuildEqualizerCurve(values, curve.data());
    if (preamp) *preamp = p;
    return curve;
}

struct Granule {
    std::vector<double> left = std::vector<double>(kSpectralLines), right = std::vector<double>(kSpectralLines);
};

Granule Lines(double base, double step) {
    Granule g;
    for (int k = 0; k < kSpectralLines; ++k) {
        g.left[size_t(k)] = base + step * k;
        g.right[size_t(k)] = -base + 2 * step * k;
    }
    return g;
}

}  // namespace

TEST(EqualizerCurve, FlatIsOneEverywhere) {
    float preamp = 0.0f;
    EXPECT_EQ(Curve({}, 1.0f, &preamp), std::vector<double>(kSpectralLines, 1.0));
    EXPECT_EQ(preamp, 1.0f);
}

TEST(EqualizerCurve, EdgesAndTheLinesBetweenThem) {
    // Band 0 at 2.0: v(0) = 1 x 2.4 + 1 = 3.4, v(1) = 1.0.
    auto c = Curve({{0, 2.0f}}, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c[size_t(k)], double(3.4f)) << k;
    for (int k = 3; k < 576; ++k) ASSERT_EQ(c[size_t(k)], 1.0) << k;

    // Band 15 at 0.5 (so also the closing edge): cuts weigh 1.5, lines 345-575 all 0.25.
    c = Curve({{15, 0.5f}}, 1.0f);
    for (int k = 345; k < 576; ++k) ASSERT_EQ(c[size_t(k)], 0.25) << k;
    // Band 14's lines move from 1.0 towards 0.25 in steps of three lines over 60.
    for (int k = 285; k < 345; ++k) {
        const int f = k / 3 * 3;
        ASSERT_EQ(c[size_t(k)], double(1.0f + float(f - 285) * (0.25f - 1.0f) / 60.0f)) << k;
    }

    // A gain of 0 inverts and reduces; nothing limits it.
    c = Curve({{8, 0.0f}}, 1.0f);
    EXPECT_EQ(c[51], -0.5);
    EXPECT_EQ(c[52], -0.5);
    EXPECT_EQ(c[54], double(-0.5f + 3.0f * (1.0f - -0.5f) / 24.0f));
    EXPECT_EQ(c[75], 1.0);

    // Band 8 boosted to 2.0 weighs 2.8; band 7 rises towards it over 18 lines.
    c = Curve({{8, 2.0f}}, 1.0f);
    EXPECT_EQ(c[51], double(3.8f));
    EXPECT_EQ(c[33 + 9], double(1.0f + 9.0f * (3.8f - 1.0f) / 18.0f));
    EXPECT_EQ(c[33 + 10], c[33 + 9]);
}

TEST(EqualizerCurve, PreampFactor) {
    const struct {
        float value, factor;
    } cases[] = {{1.0f, 1.0f}, {0.5f, 2.0f}, {1.5f, 0.0f}, {0.0f, 3.0f}, {0.75f, 1.5f}};
    for (const auto& c : cases) {
        float preamp = -1.0f;
        Curve({}, c.value, &preamp);
        EXPECT_EQ(preamp, c.factor) << c.value;
    }
}

TEST(VocalCancel, EqualChannelsLoseLines15To251) {
    Granule g = Lines(100.0, 1.0);
    g.right = g.left;
    const Granule before = g;
    CancelVocals(g.left.data(), g.right.data());
    for (int k = 0; k < kSpectralLines; ++k) {
        const bool cut = k >= 15 && k <= 251;
        ASSERT_EQ(g.left[size_t(k)], cut ? 0.0 : before.left[size_t(k)]) << k;
        ASSERT_EQ(g.right[size_t(k)], cut ? 0.0 : before.right[size_t(k)]) << k;
    }
    // Different channels: L - R and R - L.
    g = Lines(100.0, 1.0);
    CancelVocals(g.left.data(), g.right.data());
    const Granule d = Lines(100.0, 1.0);
    EXPECT_EQ(g.left[20], d.left[20] - d.right[20]);
    EXPECT_EQ(g.right[20], d.right[20] - d.left[20]);
}

TEST(Reverb, EchoesOfEarlierGranulesWithoutFeedback) {
    for (int level : {1, 2}) {
        ReverbRing ring;
        // Granule n holds n + 1 on every line of the left, -(n + 1) on the right.
        std::vector<Granule> outs;
        for (int n = 0; n < 12; ++n) {
            Granule g;
            std::fill(g.left.begin(), g.left.end(), double(n + 1));
            std::fill(g.right.begin(), g.right.end(), -double(n + 1));
            ApplyReverb(ring, level, g.left.data(), g.right.data());
            outs.push_back(g);
        }
        auto in = [](int n) { return n >= 0 ? double(n + 1) : 0.0; };  // zero before the start
        for (int n = 0; n < 12; ++n) {
            const double expected = level == 1 ? in(n) + 0.5 * in(n - 1) + 0.2 * in(n - 2)
                                               : in(n) + 0.75 * in(n - 1) + 0.5 * in(n - 2) + 0.25 * in(n - 3) +
                                                     0.125 * in(n - 4);
            EXPECT_EQ(outs[size_t(n)].left[99], expected) << "level " << level << " granule " << n;
            EXPECT_EQ(outs[size_t(n)].left[575], expected);
            EXPECT_EQ(outs[size_t(n)].right[200], -expected);
            // Below line 99 nothing is added.
            EXPECT_EQ(outs[size_t(n)].left[98], in(n));
            EXPECT_EQ(outs[size_t(n)].right[0], -in(n));
        }
        // Twelve granules went round the eight slots: the current index is 12 mod 8 ahead of 4.
        EXPECT_EQ(ring.index[0], (4 + 12) % 8);
        EXPECT_EQ(ring.index[4], 12 % 8);
    }
}

TEST(Reverb, OtherLevelsStoreAndAdvanceOnly) {
    ReverbRing ring;
    Granule g = Lines(1000.0, 2.0);
    const Granule before = g;
    ApplyReverb(ring, 3, g.left.data(), g.right.data());
    EXPECT_EQ(g.left, before.left);
    EXPECT_EQ(ring.slot[4][10], before.left[10]);
    EXPECT_EQ(ring.slot[4][576 + 10], before.right[10]);
    EXPECT_EQ(ring.index[0], 5);
}

TEST(SpectralEffects, RunInOrderEqualiserPhaseVocalReverb) {
    std::vector<double> curve = Curve({{5, 2.0f}}, 1.0f);
    ReverbRing ring;
    SpectralSettings s;
    s.equalizerOn = 1;
    s.phaseInvert = 1;
    s.vocalCancel = 1;
    s.reverb = 1;
    s.curve = curve.data();
    s.ring = &ring;
    Granule g = Lines(10.0, 3.0);
    const Granule in = g;
    ASSERT_TRUE(ApplySpectralEffects(s, g.left.data(), g.right.data(), 2));
    for (int k : {0, 16, 120, 300}) {
        const size_t i = size_t(k);
        double l = in.left[i] * curve[i], r = in.right[i] * curve[i];
        l = -l;
        if (k >= 15 && k <= 251) {
            const double old = l;
            l = old - r;
            r = r - old;
        }
        EXPECT_EQ(g.left[i], l) << k;  // the first granule: the ring is still empty
        EXPECT_EQ(g.right[i], r) << k;
        EXPECT_EQ(ring.slot[4][i], l) << k;
    }
    // Nothing on: the lines stay as they are, and the hook says so.
    Granule h = Lines(10.0, 3.0);
    EXPECT_FALSE(ApplySpectralEffects(SpectralSettings{}, h.left.data(), h.right.data(), 2));
    EXPECT_EQ(h.left, in.left);
}

TEST(SpectralEffects, ASingleChannelIsCopiedIntoTheSecondFirst) {
    SpectralSettings s;
    s.vocalCancel = 1;
    Granule g = Lines(10.0, 3.0);
    const Granule in = g;
    ASSERT_TRUE(ApplySpectralEffects(s, g.left.data(), g.right.data(), 1));
    for (int k = 0; k < kSpectralLines; ++k) {
        const bool cut = k >= 15 && k <= 251;
        ASSERT_EQ(g.left[size_t(k)], cut ? 0.0 : in.left[size_t(k)]) << k;
        ASSERT_EQ(g.right[size_t(k)], g.left[size_t(k)]) << k;
    }
}
