// Damaged values in frames reach no table and no byte outside the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegDsp.h"
#include "audio/mpeg/MpegReader.h"
#include "audio/mpeg/MpegTables.h"

using tn::mpeg::DecodeHeader;
using tn::mpeg::FrameHeader;
using tn::mpeg::MpegCore;

namespace {

class BitWriter {
public:
    explicit BitWriter(size_t bytes) : data_(bytes, 0) {}
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i, ++pos_)
            if ((value >> i) & 1) data_[pos_ >> 3] |= uint8_t(0x80 >> (pos_ & 7));
    }
    std::vector<uint8_t>& Data() { return data_; }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

FrameHeader Header(uint32_t word) {
    FrameHeader h;
    EXPECT_TRUE(DecodeHeader(word, h));
    return h;
}

bool AllFinite(const std::vector<float>& v) {
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

// An MPEG-1 layer III stereo side information with every field at the given extremes.
std::vector<uint8_t> Layer3Frame(int tableSelect, int bigValues, int windowSwitching, int blockType, std::mt19937& rng) {
    BitWriter w(413 + 64);
    w.Put(0, 9);  // main data begins in this frame
    w.Put(0, 3);
    w.Put(0, 8);
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            w.Put(4095, 12);
            w.Put(uint32_t(bigValues), 9);
            w.Put(255, 8);
            w.Put(15, 4);
            w.Put(uint32_t(windowSwitching), 1);
            if (windowSwitching) {
                w.Put(uint32_t(blockType), 2);
                w.Put(1, 1);
                w.Put(uint32_t(tableSelect), 5);
                w.Put(uint32_t(tableSelect), 5);
                w.Put(7, 3), w.Put(7, 3), w.Put(7, 3);
            } else {
                w.Put(uint32_t(tableSelect), 5), w.Put(uint32_t(tableSelect), 5), w.Put(31, 5);
                w.Put(15, 4);
                w.Put(7, 3);
            }
            w.Put(1, 1), w.Put(1, 1), w.Put(1, 1);
        }
    }
    std::vector<uint8_t>& d = w.Data();
    for (size_t i = 32; i < 413; ++i) d[i] = uint8_t(rng());
    return d;
}

}  // namespace

TEST(MpegCore, ForbiddenLayer1AllocationIsSilent) {
    auto core = std::make_unique<MpegCore>();
    const FrameHeader h = Header(0xFFFFC804);  // layer I, 384 kbit/s, 32 kHz, stereo
    std::vector<uint8_t> body(h.frameSize + 64, 0xFF);
    std::vector<float> out(2 * 1152, 1.0f);
    ASSERT_EQ(core->DecodeLayer1(h, body.data(), h.frameSize, out.data()), 384);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;

    // Allocation 14 everywhere with the out-of-range scale factor 63: tiny, finite values.
    std::fill(body.begin(), body.end(), 0xFF);
    std::fill(body.begin(), body.begin() + 32, 0xEE);
    ASSERT_EQ(core->DecodeLayer1(h, body.data(), h.frameSize, out.data()), 384);
    for (int i = 0; i < 768; ++i) ASSERT_LT(std::fabs(out[size_t(i)]), 10.0f) << i;
}

TEST(MpegCore, Layer3SideInformationAtItsExtremes) {
    auto core = std::make_unique<MpegCore>();
    const FrameHeader h = Header(0xFFFB9064);
    std::mt19937 rng(3);
    std::vector<float> out(2 * 1152);
    // Unused tables 4 and 14, escape tables, all big values beyond the 576 lines, long and
    // short and mixed blocks with the largest gains.
    for (int table : {0, 4, 14, 15, 24, 31}) {
        for (int ws : {0, 1}) {
            for (int bt : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << table << " " << ws << " " << bt);
                std::vector<uint8_t> body = Layer3Frame(table, 511, ws, bt, rng);
                ASSERT_EQ(core->DecodeLayer3(h, body.data(), h.frameSize, out.data()), 1152);
                ASSERT_TRUE(AllFinite(out));
            }
        }
    }
    // Window switching with block type 0 is not a valid frame, and nothing is decoded.
    std::vector<uint8_t> bad = Layer3Frame(1, 100, 1, 0, rng);
    EXPECT_EQ(core->DecodeLayer3(h, bad.data(), h.frameSize, out.data()), -1);
    // A frame shorter than its side information.
    EXPECT_EQ(core->DecodeLayer3(h, bad.data(), 10, out.data()), -1);
}

TEST(MpegCore, Layer3GranuleReadsNoBitPastItsLength) {
    // MPEG-2 single channel, one granule of 100 bits whose big values claim all 576 lines:
    // whatever follows those 100 bits must not change the output.
    const FrameHeader h = Header(0xFFF350C0);
    std::mt19937 rng(8);
    BitWriter w(size_t(h.frameSize) + 64);
    w.Put(0, 8), w.Put(0, 1);            // main data here, private bit
    w.Put(100, 12), w.Put(288, 9);       // part2_3_length, big values
    w.Put(210, 8), w.Put(0, 9), w.Put(0, 1);  // global gain, no scale-factor bits, long blocks
    w.Put(15, 5), w.Put(15, 5), w.Put(15, 5), w.Put(15, 4), w.Put(7, 3), w.Put(0, 1), w.Put(0, 1);
    std::vector<uint8_t> a = w.Data();
    for (size_t i = 9; i < a.size(); ++i) a[i] = uint8_t(rng());
    std::vector<uint8_t> b = a;
    b[9 + 12] ^= 0x0F;  // the last 4 bits of the granule's 100 are kept, the rest differs
    for (size_t i = 9 + 13; i < b.size(); ++i) b[i] = uint8_t(~b[i]);
    std::vector<float> outA(2 * 1152), outB(2 * 1152);
    ASSERT_EQ(std::make_unique<MpegCore>()->DecodeLayer3(h, a.data(), h.frameSize, outA.data()), 576);
    ASSERT_EQ(std::make_unique<MpegCore>()->DecodeLayer3(h, b.data(), h.frameSize, outB.data()), 576);
    EXPECT_EQ(outA, outB);
    EXPECT_TRUE(std::any_of(outA.begin(), outA.end(), [](float v) { return v != 0.0f; }));
}

TEST(MpegCore, Layer3MixedBlocksScaleEveryLine) {
    // Single-channel mixed blocks at the lowest gain: every line gets a gain of about 2^-52, so
    // whatever the Huffman data says, the output stays far below one step. A line left out of
    // the scale-factor bands would come through unscaled.
    for (uint32_t word : {0xFFE388C0u /* 8 kHz */, 0xFFF380C0u /* 22.05 kHz */}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        const FrameHeader h = Header(word);
        std::mt19937 rng(4);
        for (int trial = 0; trial < 8; ++trial) {
            BitWriter w(size_t(h.frameSize) + 64);
            w.Put(0, 8), w.Put(0, 1);             // main data here, private bit
            w.Put(4095, 12), w.Put(288, 9);       // part2_3_length, big values
            w.Put(0, 8), w.Put(0, 9);             // global gain, scale-factor lengths 0
            w.Put(1, 1), w.Put(2, 2), w.Put(1, 1);  // short blocks, mixed
            w.Put(15, 5), w.Put(15, 5);
            w.Put(0, 3), w.Put(0, 3), w.Put(0, 3), w.Put(0, 1), w.Put(0, 1);
            std::vector<uint8_t> body = w.Data();
            for (size_t i = 9; i < size_t(h.frameSize); ++i) body[i] = uint8_t(rng());
            std::vector<float> out(2 * 1152);
            ASSERT_EQ(std::make_unique<MpegCore>()->DecodeLayer3(h, body.data(), h.frameSize, out.data()), 576);
            for (float v : out) ASSERT_LT(std::fabs(v), 0.5f);
        }
    }
}

TEST(MpegCore, MainDataBeyondTheReservoirSkipsTheFrame) {
    auto core = std::make_unique<MpegCore>();
    const FrameHeader h = Header(0xFFFB9064);
    std::mt19937 rng(5);
    std::vector<uint8_t> body = Layer3Frame(1, 10, 0, 0, rng);
    body[0] = 0xFF;  // main data begins 510 bytes back: nothing there yet
    body[1] |= 0x80;
    std::vector<float> out(2 * 1152);
    EXPECT_EQ(core->DecodeLayer3(h, body.data(), h.frameSize, out.data()), -1);
    // Once earlier frames fill the reservoir, the same frame decodes.
    std::vector<uint8_t> fill = Layer3Frame(1, 10, 0, 0, rng);
    ASSERT_EQ(core->DecodeLayer3(h, fill.data(), h.frameSize, out.data()), 1152);
    ASSERT_EQ(core->DecodeLayer3(h, fill.data(), h.frameSize, out.data()), 1152);
    EXPECT_EQ(core->DecodeLayer3(h, body.data(), h.frameSize, out.data()), 1152);
}

TEST(MpegDsp, KernelsForThisCpuAgreeWithThePortableOnes) {
    const tn::mpeg::DspKernels& plain = tn::mpeg::PlainDsp();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    alignas(64) double x[18][32] = {}, zb[18][32] = {};
    std::vector<double> m(18 * 18), w(16 * 32), rings(2 * tn::mpeg::kRingVectors * 64);
    const int count = 27;  // three groups of 8 and a part of the fourth (zero beyond 27)
    for (int k = 0; k < 18; ++k)
        for (int sb = 0; sb < count; ++sb) x[k][sb] = u(rng);
    for (double& v : m) v = u(rng) / 1000.0;
    for (double& v : w) v = u(rng);
    for (double& v : rings) v = u(rng);
    // Windows that wrap around the end of their rings.
    const double* ringL = rings.data();
    const double* ringR = rings.data() + tn::mpeg::kRingVectors * 64;
    const int newestL = tn::mpeg::kRingVectors - 5, newestR = tn::mpeg::kRingVectors - 11;
    plain.matrix18(x, count, m.data(), zb);
    float ob[64] = {}, obs[64] = {};
    plain.window32(ringL, newestL, w.data(), ob);
    plain.window32x2(ringL, newestL, ringR, newestR, w.data(), obs);
    int tested = 0;
    for (auto level : {tn::mpeg::DspLevel::Avx2, tn::mpeg::DspLevel::Avx512}) {
        const tn::mpeg::DspKernels* fast = tn::mpeg::DspFor(level);
        if (!fast) continue;
        ++tested;
        SCOPED_TRACE(int(level));
        alignas(64) double za[18][32] = {};
        fast->matrix18(x, count, m.data(), za);
        for (int j = 0; j < 18; ++j)
            for (int sb = 0; sb < count; ++sb) ASSERT_NEAR(za[j][sb], zb[j][sb], 1e-9) << j << " " << sb;
        float oa[64] = {}, oas[64] = {};
        fast->window32(ringL, newestL, w.data(), oa);
        fast->window32x2(ringL, newestL, ringR, newestR, w.data(), oas);
        for (int j = 0; j < 64; ++j) {
            EXPECT_NEAR(oa[j], ob[j], 1e-3 * std::fabs(ob[j]) + 1e-3) << j;
            EXPECT_NEAR(oas[j], obs[j], 1e-3 * std::fabs(obs[j]) + 1e-3) << j;
        }
        for (int j = 1; j < 64; j += 2) EXPECT_EQ(oa[j], 0.0f);  // every second float is left alone

        // The matrixing of every lane, and of all lanes but the last (which is left alone).
        for (int count : {fast->lanes, fast->lanes - 1}) {
            std::vector<double> inputs(8 * 32), va(8 * 64, 7.0), vb(8 * 64, 7.0);
            for (double& d : inputs) d = u(rng);
            const double* in[8];
            double* pa[8];
            double* pb[8];
            for (int l = 0; l < 8; ++l) in[l] = inputs.data() + 32 * l, pa[l] = va.data() + 64 * l, pb[l] = vb.data() + 64 * l;
            fast->matrixing(in, pa, count);
            for (int l = 0; l < count; l += plain.lanes) plain.matrixing(in + l, pb + l, std::min(plain.lanes, count - l));
            for (size_t i = 0; i < va.size(); ++i) ASSERT_NEAR(va[i], vb[i], 1e-9) << count << " " << i;
            if (count < 8) {
                EXPECT_EQ(va[size_t(64 * count)], 7.0);
            }
        }

        // The long-block stage: 27 subbands, the first two with their own window (as in a mixed
        // block); subbands from 27 on keep their output and overlap.
        std::vector<double> xr(576), cs(8), ca(8), cos18(18 * 18), wins(2 * 36);
        for (std::vector<double>* v : {&xr, &cs, &ca, &cos18, &wins})
            for (double& d : *v) d = u(rng) / 1000.0;
        alignas(64) double ovA[18][32], ovB[18][32], outA[18][2][32], outB[18][2][32];
        for (int i = 0; i < 18; ++i)
            for (int sb = 0; sb < 32; ++sb) {
                ovA[i][sb] = ovB[i][sb] = u(rng);
                outA[i][0][sb] = outB[i][0][sb] = outA[i][1][sb] = outB[i][1][sb] = 3.0;
            }
        tn::mpeg::LongBlocks job{xr.data(), 27, 26, cs.data(), ca.data(), cos18.data(),
                                 {wins.data(), wins.data() + 36}, 2, ovA, outA, 1};
        fast->longBlocks(job);
        job.overlap = ovB, job.out = outB;
        plain.longBlocks(job);
        for (int i = 0; i < 18; ++i)
            for (int sb = 0; sb < 32; ++sb) {
                ASSERT_NEAR(ovA[i][sb], ovB[i][sb], 1e-9) << i << " " << sb;
                ASSERT_NEAR(outA[i][1][sb], outB[i][1][sb], 1e-9) << i << " " << sb;
                ASSERT_EQ(outA[i][0][sb], 3.0);  // the other channel
            }
        EXPECT_EQ(outA[0][1][27], 3.0);
    }
    EXPECT_EQ(&tn::mpeg::Dsp() == &plain, tested == 0);
    for (int j = 1; j < 64; j += 2) EXPECT_NE(obs[j], 0.0f);
}

namespace {

// One MPEG-2 joint-stereo layer III granule at 22.05 kHz, 160 kbit/s, whose two spectra are
// count-1 quadruples (values -1, 0 and 1, table B) at global gain 210, so every line decodes to
// its value times 2^(-scale factor / 2). The left channel has no scale factors; the right
// channel's are read with the intensity-stereo lengths (slen 2, 3 and 4 for its three groups).
struct LsfIntensityGranule {
    bool shortBlocks = false;
    int modeExt = 1;
    int intensityScale = 0;
    int left[576] = {};   // lines in the order of the data
    int right[576] = {};
    int rightSf[36] = {};  // in reading order: long bands 0-20, or short bands 0-11 by window
};

constexpr int kIsSlen[3] = {2, 3, 4};
constexpr int kIsSfc = 2 * (2 * 36 + 3 * 6 + 4);  // table 3: slen 2, 3, 4 for 7/7/7 or 12/12/12

uint32_t LsfIntensityHeader(int modeExt) { return 0xFFF3E040u | uint32_t(modeExt) << 4; }

std::vector<uint8_t> BuildLsfIntensity(const LsfIntensityGranule& g, int frameSize) {
    BitWriter side(size_t(frameSize) + 64);
    BitWriter main(size_t(frameSize) + 64);
    int mainBits = 0;
    auto put = [&](uint32_t v, int n) {
        main.Put(v, n);
        mainBits += n;
    };
    int part23[2];
    for (int ch = 0; ch < 2; ++ch) {
        const int start = mainBits;
        const int* lines = ch == 0 ? g.left : g.right;
        if (ch == 1) {
            const int groups = g.shortBlocks ? 12 : 7;
            for (int k = 0; k < 3 * groups; ++k) put(uint32_t(g.rightSf[k]), kIsSlen[k / groups]);
        }
        int last = 575;
        while (last >= 0 && lines[last] == 0) --last;
        for (int q = 0; q <= last / 4 && last >= 0; ++q) {
            int pattern = 0;
            for (int k = 0; k < 4; ++k) pattern = pattern << 1 | (lines[4 * q + k] != 0);
            put(uint32_t(15 - pattern), 4);
            for (int k = 0; k < 4; ++k)
                if (lines[4 * q + k]) put(lines[4 * q + k] < 0 ? 1 : 0, 1);
        }
        part23[ch] = mainBits - start;
    }
    side.Put(0, 8), side.Put(0, 2);  // main data begins here, private bits
    for (int ch = 0; ch < 2; ++ch) {
        side.Put(uint32_t(part23[ch]), 12), side.Put(0, 9), side.Put(210, 8);
        side.Put(ch == 0 ? 0 : uint32_t(kIsSfc + g.intensityScale), 9);
        if (g.shortBlocks) {
            side.Put(1, 1), side.Put(2, 2), side.Put(0, 1);  // short blocks, not mixed
            side.Put(0, 5), side.Put(0, 5), side.Put(0, 3), side.Put(0, 3), side.Put(0, 3);
        } else {
            side.Put(0, 1), side.Put(0, 5), side.Put(0, 5), side.Put(0, 5), side.Put(0, 4), side.Put(0, 3);
        }
        side.Put(0, 1), side.Put(1, 1);  // scalefac_scale 0, count-1 table B
    }
    std::vector<uint8_t> body = side.Data();
    EXPECT_LE(17 + (mainBits + 7) / 8, frameSize);
    for (int i = 0; i < (mainBits + 7) / 8; ++i) body[size_t(17 + i)] = main.Data()[size_t(i)];
    return body;
}

class CaptureSpectra : public tn::mpeg::SpectrumHook {
public:
    bool ProcessGranule(double* left, double* right, int) override {
        std::copy(left, left + 576, l);
        std::copy(right, right + 576, r);
        return false;
    }
    double l[576] = {}, r[576] = {};
};

// One band of one window as the data lays it out: the long bands of 22.05 kHz, or its short
// bands window by window.
struct IsBand {
    int start, width, sfb, win;
};

std::vector<IsBand> LsfBands(bool shortBlocks) {
    std::vector<IsBand> out;
    if (!shortBlocks) {
        for (int s = 0; s < 22; ++s)
            out.push_back({tn::mpeg::kSfbLong[3][s], tn::mpeg::kSfbLong[3][s + 1] - tn::mpeg::kSfbLong[3][s], s, 0});
    } else {
        for (int s = 0; s < 13; ++s) {
            const int w = tn::mpeg::kSfbShort[3][s + 1] - tn::mpeg::kSfbShort[3][s];
            for (int win = 0; win < 3; ++win) out.push_back({3 * tn::mpeg::kSfbShort[3][s] + win * w, w, s, win});
        }
    }
    return out;
}

// The stereo result the standard gives for the granule, line by line.
void ExpectedLsfIntensity(const LsfIntensityGranule& g, double* l, double* r) {
    const std::vector<IsBand> bands = LsfBands(g.shortBlocks);
    const int lastSfb = g.shortBlocks ? 12 : 21;
    const int groups = g.shortBlocks ? 12 : 7;
    // The bound: above the highest band (of each window) where the right channel is not zero.
    int lastNonZero[3] = {-1, -1, -1};
    for (const IsBand& b : bands)
        for (int i = b.start; i < b.start + b.width; ++i)
            if (g.right[i]) lastNonZero[b.win] = std::max(lastNonZero[b.win], b.sfb);
    auto sfIndex = [&](int sfb, int win) { return g.shortBlocks ? 3 * sfb + win : sfb; };
    const double io = g.intensityScale ? std::sqrt(0.5) : std::pow(2.0, -0.25);
    for (const IsBand& b : bands) {
        const int sf = b.sfb < lastSfb ? g.rightSf[sfIndex(b.sfb, b.win)] : 0;
        int pos = -1;  // -1: no intensity stereo in this band
        if (b.sfb > lastNonZero[b.win]) {
            const int from = std::min(b.sfb, lastSfb - 1);
            const int slen = kIsSlen[sfIndex(from, b.win) / groups];
            pos = g.rightSf[sfIndex(from, b.win)];
            if (pos == (1 << slen) - 1) pos = -1;  // the illegal position
            if (b.sfb == lastSfb && lastNonZero[b.win] == lastSfb - 1) pos = 0;
        }
        for (int i = b.start; i < b.start + b.width; ++i) {
            const double left = g.left[i];
            const double right = g.right[i] * std::pow(2.0, -0.5 * sf);
            if (pos >= 0) {
                const double kl = (pos & 1) ? std::pow(io, (pos + 1) / 2) : 1.0;
                const double kr = (pos & 1) ? 1.0 : std::pow(io, pos / 2);
                l[i] = left * kl;
                r[i] = left * kr;
            } else if (g.modeExt & 2) {
                l[i] = (left + right) * std::sqrt(0.5);
                r[i] = (left - right) * std::sqrt(0.5);
            } else {
                l[i] = left;
                r[i] = right;
            }
        }
    }
}

}  // namespace

TEST(MpegCore, Mpeg2IntensityStereoAsTheStandardGivesIt) {
    // Each case: block kind, mode extension, intensity scale, and the last line (per window for
    // short blocks) where the right channel still has values, which sets the bound.
    struct Case {
        const char* name;
        bool shortBlocks;
        int modeExt, scale;
        int rightEnd[3];  // lines of each window (long blocks: [0]) with values, from the start
    };
    const Case cases[] = {
        {"long, bound at band 8", false, 1, 0, {54, 0, 0}},
        {"long, scale 1, with mid/side", false, 3, 1, {54, 0, 0}},
        {"long, silent right channel", false, 1, 1, {0, 0, 0}},
        {"long, bound at band 20", false, 1, 0, {464, 0, 0}},
        {"long, only the top band above the bound", false, 3, 0, {522, 0, 0}},
        {"short, a bound per window", true, 1, 0, {24, 0, 174}},
        {"short, scale 1, with mid/side", true, 3, 1, {8, 100, 42}},
    };
    const FrameHeader h0 = Header(LsfIntensityHeader(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LsfIntensityGranule g;
        g.shortBlocks = c.shortBlocks;
        g.modeExt = c.modeExt;
        g.intensityScale = c.scale;
        // Alternating signs on the left; the right has values (one in three lines) below its end.
        for (int i = 0; i < 576; ++i) g.left[i] = (i % 5 == 2) ? -1 : 1;
        for (const IsBand& b : LsfBands(c.shortBlocks)) {
            for (int i = b.start; i < b.start + b.width; ++i) {
                const int line = c.shortBlocks ? tn::mpeg::kSfbShort[3][b.sfb] + (i - b.start) : i;
                if (line < c.rightEnd[b.win] && i % 3 == 0) g.right[i] = (i % 2) ? -1 : 1;
            }
        }
        // Every position a band can hold, the illegal one (2^slen - 1) included.
        const int groups = c.shortBlocks ? 12 : 7;
        for (int k = 0; k < 3 * groups; ++k) g.rightSf[k] = (k * 5 + 3) % (1 << kIsSlen[k / groups]);
        if (!c.shortBlocks) g.rightSf[20] = c.scale ? 15 : 9;  // the top band follows band 20

        const FrameHeader h = Header(LsfIntensityHeader(c.modeExt));
        ASSERT_EQ(h.frameSize, h0.frameSize);
        std::vector<uint8_t> body = BuildLsfIntensity(g, h.frameSize);
        auto core = std::make_unique<MpegCore>();
        CaptureSpectra spectra;
        core->SetSpectrumHook(&spectra);
        std::vector<float> out(2 * 1152);
        ASSERT_EQ(core->DecodeLayer3(h, body.data(), h.frameSize, out.data()), 576);
        double l[576], r[576];
        ExpectedLsfIntensity(g, l, r);
        if (c.shortBlocks) {
            // The hook sees short blocks in the standard order: line 3f + w.
            double dl[576], dr[576];
            std::copy(l, l + 576, dl);
            std::copy(r, r + 576, dr);
            for (const IsBand& b : LsfBands(true))
                for (int j = 0; j < b.width; ++j) {
                    const int line = 3 * (tn::mpeg::kSfbShort[3][b.sfb] + j) + b.win;
                    l[line] = dl[b.start + j];
                    r[line] = dr[b.start + j];
                }
        }
        for (int i = 0; i < 576; ++i) {
            ASSERT_NEAR(spectra.l[i], l[i], 1e-12) << "left line " << i;
            ASSERT_NEAR(spectra.r[i], r[i], 1e-12) << "right line " << i;
        }
    }
}
