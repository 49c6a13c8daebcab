// The audio engine's cost: 60 s of two decks (48 kHz through the linear converter as the first
// deck, 32 kHz by nearest neighbour as the second), effects off and on, in CPU time per real
// time; beside it, in the same run, the same work by established libraries: libmpg123 decoding
// both files plus libsamplerate's SRC_LINEAR converting both. And the longest block, which is a
// crossfade-to (it opens, seeks and warms up a file), against the 73.3 ms a block lasts. Then
// ten seconds in real time through the paced null device with crossfades every 27 blocks: the
// underruns (goal 0) and the output thread's CPU time.

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/CBuffer.h"
#include "audio/engine/CSound.h"
#include "audio/engine/tests/EngineFiles.h"

using tn::player::CSound;

namespace {

// Counted in single samples, not frames: 6464 interleaved values are 3232 stereo frames.
constexpr int kBlock = 6464;
constexpr double kSeconds = 60.0;
// 60 s is 818.7 blocks; the cast cuts this to 818 and the added one covers the remainder.
constexpr int kBlocks = int(kSeconds * 44100 / (kBlock / 2)) + 1;  // 819 blocks
constexpr double kBlockMs = 1000.0 * (kBlock / 2) / 44100.0;

// Set in main before the benchmarks run; the first is for deck 0, the second for deck 1.
std::filesystem::path g_file48, g_file32;

// Turns the effects on together, with gains on both sides of 1.0, so that the effects-on figure
// covers boosts and cuts alike.
tn::player::SoundEffects AllEffects() {
    tn::player::SoundEffects fx;
    fx.equalizerOn = fx.enhance = fx.vocalCancel = fx.phaseInvert = 1;
    fx.reverb = 2;
    const float gains[17] = {1.6f, 1.4f, 1.2f, 1.0f, 0.9f, 0.8f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.2f, 1.0f, 0.8f, 0.9f};
    std::copy(gains, gains + 17, fx.equalizerGains);
    return fx;
}

// Both decks are created before their files are opened, and both are started, so that MixBlock has
// two streams to mix from the first block on. Automatic gain goes with the effects flag.
std::unique_ptr<CSound> TwoDecks(bool effects) {
    auto sound = std::make_unique<CSound>();
    sound->Init(kBlock, 44100, 2, {});
    sound->CreateDeck(0, kBlock, 2);
    sound->CreateDeck(1, kBlock, 2);
    if (effects) sound->SetEffects(AllEffects());
    sound->SetAutoGain(effects);
    const std::filesystem::path* files[] = {&g_file48, &g_file32};
    for (int d = 0; d < 2; ++d) {
        sound->Deck(d)->Open(files[d]->c_str());
        sound->Deck(d)->Start();
    }
    return sound;
}

void BM_Engine(benchmark::State& state) {
    const bool effects = state.range(0) != 0;
    for (auto _ : state) {
        // Opening the files and, after the loop, destroying the engine are kept out of the timing.
        // Each iteration gets a new engine, so it starts at the beginning of both files.
        state.PauseTiming();
        auto sound = TwoDecks(effects);
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i) benchmark::DoNotOptimize(sound->MixBlock());
        state.PauseTiming();
        sound.reset();
        state.ResumeTiming();
    }
}

// Decodes a whole file with libmpg123 (floats) and converts it to 44.1 kHz with SRC_LINEAR in
// the engine's block sizes.
void DecodeAndConvert(mpg123_handle* mh, SRC_STATE* src, const std::filesystem::path& file, std::vector<float>& in,
                      std::vector<float>& out) {
    if (mpg123_open(mh, file.c_str()) != MPG123_OK) return;
    // Asking for the format reads up to the first frame. It also takes the format announcement, so
    // the first mpg123_read below returns data and not MPG123_NEW_FORMAT, which would end the
    // loop.
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(mh, &rate, &channels, &encoding);
    // The number of floats at the file's rate that make one output block, cut to an even number to
    // keep stereo pairs whole: 7035.6 becomes 7034 at 48 kHz, 4690.4 becomes 4690 at 32 kHz.
    const int w = int(double(rate) / 44100.0 * kBlock) / 2 * 2;
    // One converter serves both files, so the state left by the previous file has to be cleared.
    src_reset(src);
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(in.data()), size_t(w) * 4, &done);
        // Handled before the result is checked, because the read that reports the end may still
        // bring data.
        if (done > 0) {
            SRC_DATA d{};
            d.data_in = in.data();
            d.data_out = out.data();
            d.input_frames = long(done / 8);
            // Room for a block and 16 frames to spare. 3517 input frames at 48 kHz give about
            // 3231, so the whole input fits its output.
            d.output_frames = kBlock / 2 + 16;
            d.src_ratio = 44100.0 / double(rate);
            src_process(src, &d);
            benchmark::DoNotOptimize(out.data());
        }
        if (r != MPG123_OK) break;
    }
    mpg123_close(mh);
}

void BM_Mpg123AndSrcLinear(benchmark::State& state) {
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh);
    // The two rates of the test files are allowed, both as stereo floats; DecodeAndConvert relies
    // on this when it divides bytes by 8 to get frames.
    for (long rate : {32000L, 48000L}) mpg123_format(mh, rate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    SRC_STATE* src = src_new(SRC_LINEAR, 2, &err);
    std::vector<float> in(kBlock * 4), out(kBlock + 64);
    for (auto _ : state) {
        DecodeAndConvert(mh, src, g_file48, in, out);
        DecodeAndConvert(mh, src, g_file32, in, out);
    }
    src_delete(src);
    mpg123_delete(mh);
}

// The clock of the calling thread alone, so time spent waiting or lost to other programs does not
// count. Both readings of a difference must come from the same thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Crossfades to the other file every 27 blocks, effects on; the slowest block of each kind, in
// the thread's CPU time (what the block costs) and in wall time (what a loaded machine adds).
void BM_WorstBlock(benchmark::State& state) {
    // Kept outside the loop, so the results are the maxima over all iterations.
    double worstCrossfade = 0.0, worstOther = 0.0, worstWall = 0.0;
    for (auto _ : state) {
        auto sound = TwoDecks(true);
        for (int i = 0; i < kBlocks; ++i) {
            // The first crossfade falls on block 26, then one on each 27th after it: 30 in 819
            // blocks. The first goes to the 32 kHz file, the next to the 48 kHz file, and so on in
            // turns.
            const bool crossfade = i % 27 == 26;
            if (crossfade) sound->QueueCrossfadeTo(10.0f, ((i / 27) % 2 ? g_file48 : g_file32).c_str());
            // The clocks start after the request is queued, so they measure the MixBlock call that
            // follows it.
            const auto wall0 = std::chrono::steady_clock::now();
            const double cpu0 = ThreadCpuMs();
            benchmark::DoNotOptimize(sound->MixBlock());
            const double ms = ThreadCpuMs() - cpu0;
            worstWall = std::max(worstWall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count());
            double& worst = crossfade ? worstCrossfade : worstOther;
            worst = std::max(worst, ms);
        }
    }
    state.counters["worst_crossfade_ms"] = worstCrossfade;
    state.counters["worst_other_ms"] = worstOther;
    state.counters["worst_wall_ms"] = worstWall;
}

// The players' engine as it runs: its own output thread, the paced null device, effects on and a
// crossfade to the other file every 27 blocks, for ten seconds of sound.
void BM_TenSecondsInRealTime(benchmark::State& state) {
    uint64_t underruns = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
        // old value is put back, or the variable removed if it was not set before.
        const char* old = std::getenv("TAVENORA_AUDIO");
        const std::string saved = old ? old : "";
        ::setenv("TAVENORA_AUDIO", "null", 1);
        // Atomic because the callback counts on the engine's thread. Declared before the engine,
        // so it outlives the callback that refers to it.
        std::atomic<int> blocks{0};
        auto sound = std::make_unique<CSound>();
        sound->Init(kBlock, 44100, 2, [&](CSound* s, int kind, tn::player::CBuffer*, int, int, int) {
            // Other kinds of event do not advance the count, since && stops before the increment.
            // At 27 the quotient is 1, so the first crossfade leaves the 48 kHz file for the 32
            // kHz one; at 54 it goes back.
            if (kind == CSound::kPosition && ++blocks % 27 == 0)
                s->QueueCrossfadeTo(1.0f, ((blocks / 27) % 2 ? g_file32 : g_file48).c_str());
            return 0;
        });
        sound->CreateDeck(0, kBlock, 2);
        sound->CreateDeck(1, kBlock, 2);
        sound->SetEffects(AllEffects());
        sound->SetAutoGain(1);
        sound->QueuePlay(g_file48.c_str());
        sound->StartThread();
        // A limit well above the expected ten seconds, so that a device that stalls cannot hang
        // the benchmark.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // 137 buffers of 73.3 ms are 10.04 s of sound.
        while (sound->Output().buffersPlayed() < 137 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The thread is stopped before its counters are read, so the figures are final.
        sound->StopThread();
        underruns += sound->Underruns();
        cpu += sound->ThreadCpuSeconds();
        if (old)
            ::setenv("TAVENORA_AUDIO", saved.c_str(), 1);
        else
            ::unsetenv("TAVENORA_AUDIO");
    }
    state.counters["underruns"] = double(underruns);
    state.counters["thread_cpu_s"] = cpu / double(state.iterations());
}

class EngineReporter : public benchmark::ConsoleReporter {
public:
    // The benchmarks are told apart by the start of their names, where the argument follows the
    // slash: "BM_Engine/0" is effects off. With repetitions the last run's figures stay.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate) continue;
            const std::string name = r.benchmark_name();
            // The division relies on the benchmarks being registered with milliseconds as their
            // unit.
            const double seconds = r.GetAdjustedCPUTime() / 1000.0;  // ms per iteration
            if (name.rfind("BM_Engine/0", 0) == 0) off_ = seconds;
            else if (name.rfind("BM_Engine/1", 0) == 0) on_ = seconds;
            else if (name.rfind("BM_Mpg123AndSrcLinear", 0) == 0) ref_ = seconds;
            else if (name.rfind("BM_WorstBlock", 0) == 0) {
                // at() throws for a missing counter, so these names must match those the
                // benchmarks set.
                worstCrossfade_ = r.counters.at("worst_crossfade_ms");
                worstOther_ = r.counters.at("worst_other_ms");
                worstWall_ = r.counters.at("worst_wall_ms");
            } else if (name.rfind("BM_TenSecondsInRealTime", 0) == 0) {
                realTimeUnderruns_ = r.counters.at("underruns");
                realTimeCpu_ = r.counters.at("thread_cpu_s");
                // A flag is needed because zero underruns is the result hoped for and cannot also
                // mean that the benchmark did not run.
                realTimeRan_ = true;
            }
        }
    }
    // Runs after the last benchmark, when the figures for the ratios are in. Lines whose figures
    // are still zero, as after a filter, are left out.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nCPU per real time for %.0f s of two decks:\n", kSeconds);
        // 0.6 s of CPU time for the 60 s prints 0.0100, one hundredth of a core.
        if (off_ > 0) std::printf("  engine, effects off:               %.4f\n", off_ / kSeconds);
        if (on_ > 0) std::printf("  engine, effects on:                %.4f\n", on_ / kSeconds);
        if (ref_ > 0) std::printf("  libmpg123 + SRC_LINEAR, both files: %.4f\n", ref_ / kSeconds);
        if (off_ > 0 && ref_ > 0) std::printf("engine (off) / reference: %.2fx (goal <= 1.0x)\n", off_ / ref_);
        if (on_ > 0 && ref_ > 0) std::printf("engine (on) / reference:  %.2fx (goal <= 1.3x)\n", on_ / ref_);
        // The share is taken of the time a block lasts: 7.33 ms would be 10% of 73.3 ms.
        if (worstCrossfade_ > 0)
            std::printf("worst block (thread CPU): crossfade-to %.2f ms = %.1f%% of its %.1f ms (goal <= 10%%); "
                        "other %.2f ms; worst wall time of any block %.2f ms\n",
                        worstCrossfade_, worstCrossfade_ / kBlockMs * 100.0, kBlockMs, worstOther_, worstWall_);
        if (realTimeRan_)
            std::printf("ten seconds in real time: %.0f underruns (goal 0), output thread %.3f s of CPU\n",
                        realTimeUnderruns_, realTimeCpu_);
    }

private:
    double off_ = 0, on_ = 0, ref_ = 0, worstCrossfade_ = 0, worstOther_ = 0, worstWall_ = 0;
    double realTimeUnderruns_ = 0, realTimeCpu_ = 0;
    bool realTimeRan_ = false;
};

}  // namespace

BENCHMARK(BM_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Mpg123AndSrcLinear)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// A fixed three iterations, so the maxima cover 90 crossfade blocks.
BENCHMARK(BM_WorstBlock)->Unit(benchmark::kMillisecond)->Iterations(3);
// Reported in wall time, because the benchmark's own thread mostly sleeps while the engine's
// thread works.
BENCHMARK(BM_TenSecondsInRealTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto dir = std::filesystem::temp_directory_path() / "tn-bench-engine";
    std::filesystem::create_directories(dir);
    g_file48 = dir / "two-decks-48k.mp3";
    g_file32 = dir / "two-decks-32k.mp3";
    // Files from an earlier run are reused. At 65 s they are longer than the 60 s mixed, so
    // neither deck runs out in BM_Engine. An empty path from MakeMp3 means failure and is caught
    // below.
    if (!std::filesystem::exists(g_file48)) g_file48 = tn::enginetest::MakeMp3(dir, g_file48.filename(), 48000, 65.0, 2, 1);
    if (!std::filesystem::exists(g_file32)) g_file32 = tn::enginetest::MakeMp3(dir, g_file32.filename(), 32000, 65.0, 2, 3);
    if (g_file48.empty() || g_file32.empty()) {
        std::fprintf(stderr, "bench_engine: lame is needed to make the test files\n");
        return 1;
    }
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    EngineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
