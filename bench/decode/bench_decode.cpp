// Decoding speed of our MPEG audio decoder next to libmpg123 on the same file, in the same run.
// The file is $TN_BENCH_MP3, or a 5-minute 192 kbit/s stereo file made with lame.

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "player/CDecMP3.h"

namespace {

std::string g_file;

// Five minutes of a tone mixture with noise, as a WAVE file, encoded at 192 kbit/s.
std::string MakeTestFile() {
    const auto dir = std::filesystem::temp_directory_path() / "tn-bench-decode";
    std::filesystem::create_directories(dir);
    const auto mp3 = dir / "stereo192.mp3";
    if (std::filesystem::exists(mp3)) return mp3.string();
    const auto wav = dir / "stereo192.wav";
    const int rate = 44100, seconds = 300;
    const uint32_t frames = uint32_t(rate) * seconds;
    std::FILE* f = std::fopen(wav.c_str(), "wb");
    if (!f) return {};
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(frames * 4);
    const double tones[] = {220.0, 277.2, 329.6, 440.0, 554.4, 659.3, 880.0, 1320.0, 2500.0, 5000.0};
    uint32_t seed = 1;
    double noise = 0.0;
    std::vector<int16_t> block;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.25 * t);
        double s = 0.0;
        for (int k = 0; k < 10; ++k) s += std::sin(2 * M_PI * tones[k] * (1 + 0.01 * k) * t) / (k + 2);
        seed = seed * 1664525u + 1013904223u;
        noise = 0.9 * noise + 0.1 * (double(seed >> 8) / double(1 << 24) - 0.5);
        const double l = 9000 * env * s + 6000 * noise, r = 9000 * (1 - env) * s - 5000 * noise;
        block.push_back(int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, l)))));
        block.push_back(int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, r)))));
        if (block.size() >= 65536) {
            std::fwrite(block.data(), 2, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 2, block.size(), f);
    std::fclose(f);
    const std::string cmd = "lame --quiet -b 192 '" + wav.string() + "' '" + mp3.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::remove(wav);
    return mp3.string();
}

void BM_Tavenora(benchmark::State& state) {
    auto dec = std::make_unique<CDecMP3>();
    std::vector<float> frame(CDecMP3::kFrameFloats);
    long samples = 0;
    for (auto _ : state) {
        if (!dec->Open(g_file.c_str())) {
            state.SkipWithError("cannot open");
            return;
        }
        samples = 0;
        for (int n; (n = dec->DecodeFrame(frame.data())) != 0;) samples += n > 0 ? n / 8 : 0;
        benchmark::DoNotOptimize(frame.data());
        dec->Close();
    }
    state.counters["samples"] = double(samples);
}

void Mpg123(benchmark::State& state, const char* decoder) {
    int err = 0;
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh) {
        state.SkipWithError("mpg123_new failed");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    std::vector<unsigned char> buf(1 << 16);
    long samples = 0;
    for (auto _ : state) {
        if (mpg123_open(mh, g_file.c_str()) != MPG123_OK) {
            state.SkipWithError("mpg123_open failed");
            break;
        }
        samples = 0;
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(mh, buf.data(), buf.size(), &done);
            samples += long(done / 8);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        benchmark::DoNotOptimize(buf.data());
        mpg123_close(mh);
    }
    state.counters["samples"] = double(samples);
    mpg123_delete(mh);
}

void BM_Mpg123(benchmark::State& state) { Mpg123(state, nullptr); }
void BM_Mpg123Generic(benchmark::State& state) { Mpg123(state, "generic"); }

// The console report plus our time as a ratio of libmpg123's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            const std::string name = r.benchmark_name();
            const double ms = r.GetAdjustedCPUTime();
            if (name.rfind("BM_Tavenora", 0) == 0) ours_ = ms;
            else if (name.rfind("BM_Mpg123Generic", 0) == 0) generic_ = ms;
            else if (name.rfind("BM_Mpg123", 0) == 0) mpg123_ = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (ours_ > 0 && mpg123_ > 0)
            std::printf("ours / libmpg123: %.2fx (goal <= 1.0x, limit 1.27x)\n", ours_ / mpg123_);
        if (ours_ > 0 && generic_ > 0)
            std::printf("ours / libmpg123's generic decoder: %.2fx\n", ours_ / generic_);
    }

private:
    double ours_ = 0, mpg123_ = 0, generic_ = 0;
};

}  // namespace

BENCHMARK(BM_Tavenora)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mpg123)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mpg123Generic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* env = std::getenv("TN_BENCH_MP3");
    g_file = env && *env ? env : MakeTestFile();
    if (g_file.empty()) {
        std::fprintf(stderr, "bench_decode: set TN_BENCH_MP3 or install lame\n");
        return 1;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    std::printf("file: %s (mpg123 default decoder: %s)\n", g_file.c_str(), mpg123_decoders()[0]);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
