// The decoder's equaliser and effects on real streams: what reaches the spectral lines of layer
// III granules (long and short blocks, one channel or two), and what leaves layers I and II alone.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegTables.h"
#include "audio/mpeg/tests/MpegTestUtil.h"

using namespace tn::mpegtest;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

struct Effects {
    int equalizerOn = 0, phaseInvert = 0, vocalCancel = 0, enhance = 0, reverb = 0;
    float gains[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

void Apply(CDec& dec, const Effects& fx) {
    SetEffects(dec, fx.reverb, fx.enhance, fx.vocalCancel, fx.phaseInvert, fx.equalizerOn, fx.gains);
}

// Every frame of the stream as the decoder delivers it with these settings.
std::vector<float> Decode(const std::filesystem::path& path, const Effects& fx, CDecMP3::Options options = {}) {
    CDecMP3 dec(options);
    std::vector<float> out;
    if (!dec.Open(path.c_str())) return out;
    Apply(dec, fx);
    std::vector<float> frame(CDecMP3::kFrameFloats);
    for (int guard = 0; guard < 100000; ++guard) {
        const int bytes = dec.DecodeFrame(frame.data());
        if (bytes == 0) break;
        if (bytes > 0) out.insert(out.end(), frame.begin(), frame.begin() + bytes / 4);
    }
    return out;
}

// Energy of one channel between two frequencies, in a Hann window of 1,152 samples that starts
// at frame `from`.
double BandEnergy(const std::vector<float>& stereo, int channel, size_t from, double loHz, double hiHz, double rate) {
    constexpr int n = 1152;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = stereo[2 * (from + size_t(i)) + size_t(channel)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    double energy = 0.0;
    for (int k = int(std::ceil(loHz * n / rate)); k <= int(hiHz * n / rate) && k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i) {
            re += x[size_t(i)] * std::cos(2 * M_PI * k * i / n);
            im -= x[size_t(i)] * std::sin(2 * M_PI * k * i / n);
        }
        energy += re * re + im * im;
    }
    return energy;
}

// For every window of the stream that holds sound in the band, the share of that energy left
// after the effect: the least and the most, and how many windows held sound.
struct Shares {
    double least = 1e300, most = 0.0;
    int windows = 0;
};

Shares ShareLeft(const std::vector<float>& plain, const std::vector<float>& changed, double loHz, double hiHz) {
    double loudest = 0.0;
    std::vector<double> before;
    for (size_t at = 0; 2 * (at + 1152) <= plain.size(); at += 576) {
        before.push_back(BandEnergy(plain, 0, at, loHz, hiHz, 44100.0));
        loudest = std::max(loudest, before.back());
    }
    Shares s;
    for (size_t w = 0; w < before.size(); ++w) {
        if (before[w] < loudest * 1e-3) continue;  // nothing there to remove
        ++s.windows;
        const double share = BandEnergy(changed, 0, w * 576, loHz, hiHz, 44100.0) / before[w];
        s.least = std::min(s.least, share);
        s.most = std::max(s.most, share);
    }
    return s;
}

}  // namespace

TEST(DecoderEffects, EqualizerCurveScalesEveryLineOfBothChannels) {
    // Every band cut to 0.5 gives 0.25 on every line: the output is the plain output times 0.25
    // exactly, in long and short blocks, on one channel and two.
    Effects quarter;
    quarter.equalizerOn = 1;
    for (int b = 0; b < 16; ++b) quarter.gains[b] = 0.5f;
    quarter.gains[16] = 0.5f;
    for (const char* name : {"l3-hecommon", "l3-si_block", "l3-he_mode"}) {
        SCOPED_TRACE(name);
        const std::vector<float> plain = Decode(Stream(name), {});
        const std::vector<float> eq = Decode(Stream(name), quarter);
        ASSERT_EQ(plain.size(), eq.size());
        ASSERT_FALSE(plain.empty());
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(eq[i], plain[i] * 0.25f) << i;
    }
    // SetEqualizer also gives the preamp factor the deck applies; the switch alone does nothing.
    CDecMP3 dec;
    Apply(dec, quarter);
    EXPECT_EQ(dec.PreampFactor(), 2.0f);
    Effects flatOn;
    flatOn.equalizerOn = 1;
    EXPECT_EQ(Decode(Stream("l3-hecommon"), flatOn), Decode(Stream("l3-hecommon"), {}));
}

TEST(DecoderEffects, BandCutHoldsInShortBlocks) {
    // Bands 2-4 at a third have edge values 0: lines 6-14 go, 230-574 Hz at 44.1 kHz. In short
    // blocks line 3f + w is frequency f of window w, so the same frequencies go in all three
    // windows. l3-si_block (one channel) holds a tone near 383 Hz and eleven short granules in a
    // row; lines 0-5 and 15 on, which share subband 0 with the cut, keep their gain.
    Effects cut;
    cut.equalizerOn = 1;
    for (int b = 2; b < 5; ++b) cut.gains[b] = 1.0f / 3.0f;
    const std::vector<float> plain = Decode(Stream("l3-si_block"), {});
    const std::vector<float> eq = Decode(Stream("l3-si_block"), cut);
    const Shares cutTone = ShareLeft(plain, eq, 300.0, 460.0);
    EXPECT_LT(cutTone.most, 1e-5);
    EXPECT_GT(cutTone.windows, 100);
    // The tone near 1.25 kHz stays.
    EXPECT_GT(ShareLeft(plain, eq, 1150.0, 1380.0).least, 0.99);
}

TEST(DecoderEffects, VocalCancelEmptiesTheMiddleOfAMonoStream) {
    // A single channel is copied into the second before the effects, so vocal cancel (L - R)
    // empties lines 15-251 (574 Hz - 9.6 kHz); both output channels stay equal.
    Effects vocal;
    vocal.vocalCancel = 1;
    const std::vector<float> plain = Decode(Stream("l3-si_block"), {});
    const std::vector<float> cancelled = Decode(Stream("l3-si_block"), vocal);
    ASSERT_EQ(plain.size(), cancelled.size());
    for (size_t i = 0; i < cancelled.size(); i += 2) ASSERT_EQ(cancelled[i], cancelled[i + 1]) << i;
    // Its tones near 1.25 kHz, 1.5 kHz and 2.4 kHz go.
    const Shares middle = ShareLeft(plain, cancelled, 1100.0, 2600.0);
    EXPECT_LT(middle.most, 1e-4);
    EXPECT_GT(middle.windows, 100);
    // Below line 15 the tone near 383 Hz stays.
    EXPECT_GT(ShareLeft(plain, cancelled, 300.0, 460.0).least, 0.99);
}

TEST(DecoderEffects, EnhanceStrengthensTheAliasButterflies) {
    // The core decoding with cs = 1.38 / sqrt(1 + c^2) and ca = c / sqrt(1 + c^2) gives exactly
    // what the decoder gives with enhance on.
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    double cs[8], ca[8];
    for (int i = 0; i < 8; ++i) {
        const double s = std::sqrt(1.0 + c[i] * c[i]);
        cs[i] = 1.38 / s;
        ca[i] = c[i] / s;
    }
    const std::string bytes = StreamBytes("l3-hecommon");
    auto core = std::make_unique<tn::mpeg::MpegCore>();
    core->SetAliasCoefficients(cs, ca);
    std::vector<float> expected, frame(CDecMP3::kFrameFloats);
    for (size_t at : FrameOffsets(bytes)) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        tn::mpeg::FrameHeader h;
        ASSERT_TRUE(tn::mpeg::DecodeHeader(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], h));
        std::vector<uint8_t> body(p + 4, p + 4 + std::min<size_t>(size_t(h.frameSize), bytes.size() - at - 4));
        const int skip = h.protection ? 2 : 0;
        const int size = int(body.size()) - skip;
        body.resize(body.size() + 32);
        const int pairs = core->Decode(h, body.data() + skip, size, frame.data());
        if (pairs > 0) expected.insert(expected.end(), frame.begin(), frame.begin() + 2 * pairs);
    }
    Effects on;
    on.enhance = 1;
    const std::vector<float> enhanced = Decode(Stream("l3-hecommon"), on);
    EXPECT_EQ(enhanced, expected);
    EXPECT_NE(enhanced, Decode(Stream("l3-hecommon"), {}));
    // Switched off again, the standard coefficients are back.
    CDecMP3 dec;
    ASSERT_EQ(dec.Open(Stream("l3-hecommon").c_str()), 1);
    dec.SetEnhance(1);
    dec.SetEnhance(0);
    std::vector<float> off;
    for (int bytesOut; (bytesOut = dec.DecodeFrame(frame.data())) != 0;)
        if (bytesOut > 0) off.insert(off.end(), frame.begin(), frame.begin() + bytesOut / 4);
    EXPECT_EQ(off, Decode(Stream("l3-hecommon"), {}));
}

TEST(DecoderEffects, LayersOneAndTwoPassUnchanged) {
    Effects all;
    all.equalizerOn = all.phaseInvert = all.vocalCancel = all.enhance = 1;
    all.reverb = 2;
    all.gains[3] = 2.0f;
    all.gains[12] = 0.2f;
    for (const char* name : {"l1-fl7", "l2-fl16", "l2-fl13"}) {
        SCOPED_TRACE(name);
        const std::vector<float> plain = Decode(Stream(name), {});
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(Decode(Stream(name), all), plain);
    }
}

TEST(DecoderEffects, DecodersOfOneMixerShareTheReverbMemory) {
    // Silent frames (128 kbit/s, 44.1 kHz, stereo, all side information zero) after a loud
    // stream: a decoder that shares the first one's ring echoes its last granules, one with a
    // ring of its own stays silent.
    TempDir dir;
    std::string frame(417, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x00);
    std::string silent;
    for (int i = 0; i < 8; ++i) silent += frame;
    writeFile(dir / "silent.mp3", silent);
    Effects light;
    light.reverb = 1;
    tn::player::ReverbRing ring;
    CDecMP3::Options shared;
    shared.reverb = &ring;
    ASSERT_FALSE(Decode(Stream("l3-hecommon"), light, shared).empty());
    const std::vector<float> echo = Decode(dir / "silent.mp3", light, shared);
    const std::vector<float> own = Decode(dir / "silent.mp3", light);
    ASSERT_EQ(echo.size(), 8u * 2304);
    EXPECT_EQ(own, std::vector<float>(echo.size(), 0.0f));
    float loudest = 0.0f;
    for (size_t i = 0; i < 2304; ++i) loudest = std::max(loudest, std::fabs(echo[i]));
    EXPECT_GT(loudest, 1.0f);
    // Two granules back at most: the echo is over by the third frame.
    for (size_t i = 3 * 2304; i < echo.size(); ++i) ASSERT_EQ(echo[i], 0.0f) << i;
}
