// Damaged values in frames reach no table and no byte outside the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "player/MpegCore.h"
#include "player/MpegDsp.h"
#include "player/MpegReader.h"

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
    const tn::mpeg::DspKernels& fast = tn::mpeg::Dsp();
    const tn::mpeg::DspKernels& plain = tn::mpeg::PlainDsp();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    std::vector<double> x(18), m(18 * 20), w(16 * 32), rows(16 * 32);
    for (double& v : x) v = u(rng);
    for (double& v : m) v = u(rng) / 1000.0;
    for (double& v : w) v = u(rng);
    for (double& v : rows) v = u(rng);
    double za[18], zb[18];
    fast.matrix18(x.data(), m.data(), za);
    plain.matrix18(x.data(), m.data(), zb);
    for (int j = 0; j < 18; ++j) EXPECT_NEAR(za[j], zb[j], 1e-9) << j;
    const double* r[16];
    for (int i = 0; i < 16; ++i) r[i] = rows.data() + 32 * i;
    float oa[64] = {}, ob[64] = {};
    fast.window32(r, w.data(), oa);
    plain.window32(r, w.data(), ob);
    for (int j = 0; j < 64; ++j) EXPECT_NEAR(oa[j], ob[j], 1e-3 * std::fabs(ob[j]) + 1e-3) << j;
    for (int j = 1; j < 64; j += 2) EXPECT_EQ(oa[j], 0.0f);  // every second float is left alone
}
