// Streams made by lame and twolame decode as libmpg123 decodes them: the modes, rates and
// layers that the conformance set leaves out (MPEG-2.5, layer II joint stereo and lower rates,
// variable bitrate).

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/tests/MpegTestUtil.h"

namespace fs = std::filesystem;
using tn::testkit::TempDir;

namespace {

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Three seconds of tones, noise and a few sharp bursts (which make encoders switch to short
// blocks), 16-bit stereo.
void WriteWave(const fs::path& path, int rate) {
    const int frames = rate * 3;
    std::vector<int16_t> pcm;
    uint32_t seed = 9;
    double noise = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double s = 0.0;
        int k = 0;
        for (double f : {180.0, 440.0, 1250.0, 2600.0, 5100.0}) s += std::sin(2 * M_PI * f * t) / (++k + 1);
        seed = seed * 1664525u + 1013904223u;
        noise = 0.8 * noise + 0.2 * (double(seed >> 8) / double(1 << 24) - 0.5);
        const bool burst = (i % (rate / 2)) < rate / 200;
        const double b = burst ? 20000.0 * (double(seed & 0xFFFF) / 65536.0 - 0.5) : 0.0;
        pcm.push_back(int16_t(std::lround(std::clamp(9000 * s + 4000 * noise + b, -32768.0, 32767.0))));
        pcm.push_back(int16_t(std::lround(std::clamp(7000 * s - 5000 * noise + b * 0.5, -32768.0, 32767.0))));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f), u32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(2), u32(uint32_t(rate)), u32(uint32_t(rate) * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f), u32(bytes);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
}

// Samples of the stream's own channel count, on the 16-bit scale.
std::vector<float> Ours(const fs::path& path, int* channels, int* rate) {
    auto dec = std::make_unique<CDecMP3>();
    std::vector<float> out;
    if (!dec->Open(path.c_str())) return out;
    *channels = dec->Channels();
    *rate = dec->Rate();
    std::vector<float> frame(CDecMP3::kFrameFloats);
    for (int n; (n = dec->DecodeFrame(frame.data())) != 0;) {
        for (int i = 0; i < n / 8; ++i)
            for (int c = 0; c < *channels; ++c) out.push_back(frame[size_t(2 * i + c)]);
    }
    return out;
}

std::vector<float> Theirs(const fs::path& path, int channels, int rate) {
    std::vector<float> out;
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return out;
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        std::vector<unsigned char> buf(1 << 16);
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(mh, buf.data(), buf.size(), &done);
            const float* p = reinterpret_cast<const float*>(buf.data());
            for (size_t i = 0; i < done / 4; ++i) out.push_back(p[i] * 32768.0f);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return out;
}

struct EncoderCase {
    const char* options;
    int waveRate;
};

// Encodes the test signal with `tool` in each way and compares our decoding with libmpg123's.
void ExpectEncodedStreamsMatch(const char* tool, const std::vector<EncoderCase>& cases) {
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    TempDir dir;
    for (const EncoderCase& c : cases) {
        SCOPED_TRACE(std::string(tool) + " " + c.options);
        const fs::path wav = dir / ("in" + std::to_string(c.waveRate) + ".wav");
        if (!fs::exists(wav)) WriteWave(wav, c.waveRate);
        const fs::path out = dir / "out.mp3";
        const std::string cmd = std::string(tool) + " --quiet " + c.options + " '" + wav.string() + "' '" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);

        int channels = 0, rate = 0;
        const std::vector<float> ours = Ours(out, &channels, &rate);
        const std::vector<float> theirs = Theirs(out, channels, rate);
        ASSERT_GT(ours.size(), 10000u);
        ASSERT_GT(theirs.size(), 10000u);
        // libmpg123 leaves out an information frame that we decode as silence: align first.
        long best = 0;
        double bestErr = 1e300;
        for (long off = 0; off <= 2 * 1152 * channels; off += channels) {
            double e = 0.0;
            for (size_t i = 5000; i < 9000; ++i) {
                const double d = ours[i + size_t(off)] - theirs[i];
                e += d * d;
            }
            if (e < bestErr) bestErr = e, best = off;
        }
        const size_t n = std::min(ours.size() - size_t(best), theirs.size());
        EXPECT_GT(n + 2 * 1152 * size_t(channels), theirs.size());
        double maxDiff = 0.0;
        for (size_t i = 0; i < n; ++i) maxDiff = std::max(maxDiff, double(std::fabs(ours[i + size_t(best)] - theirs[i])));
        EXPECT_LT(maxDiff, 0.25) << "aligned by " << best;
    }
}

}  // namespace

TEST(MpegOracle, LameStreamsMatchLibmpg123) {
    if (!HaveTool("lame")) GTEST_SKIP() << "lame is not installed: no layer III streams to compare";
    ExpectEncodedStreamsMatch("lame", {
        {"-b 128", 44100},                      // MPEG-1, joint stereo, short blocks
        {"-V 2", 44100},                        // variable bitrate with a Xing frame
        {"-m f --resample 32 -b 96", 44100},    // forced mid/side
        {"--resample 22.05 -b 64", 44100},      // MPEG-2
        {"--resample 16 -m m -b 24", 44100},    // MPEG-2 single channel
        {"--resample 8 -b 32", 44100},          // MPEG-2.5 at 8 kHz
        {"--resample 11.025 -b 24", 44100},     // MPEG-2.5
    });
}

TEST(MpegOracle, TwolameStreamsMatchLibmpg123) {
    if (!HaveTool("twolame")) GTEST_SKIP() << "twolame is not installed: no layer II streams to compare";
    ExpectEncodedStreamsMatch("twolame", {
        {"-b 192", 44100},                      // layer II stereo
        {"-m j -b 128", 44100},                 // layer II joint stereo
        {"-m m -b 64", 48000},                  // layer II single channel
        {"-m j -b 64", 24000},                  // layer II at a lower sampling frequency
    });
}
