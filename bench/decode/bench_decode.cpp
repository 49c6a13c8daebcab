// Decoding speed of our MPEG audio decoder next to libmpg123 on the same file, in the same run:
// in-process (our decoder and libmpg123, both to floats), then as whole processes the way a user
// runs them (`tn-decode IN /dev/null` and `mpg123 -q -s IN > /dev/null`, best of several runs).
// The file is $TN_BENCH_MP3, or a 5-minute 192 kbit/s stereo file made with lame.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mpg123.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/CDecMP3.h"

extern char** environ;

namespace {

// Set in main before the benchmarks run, so that both decoders and the two whole programs get the
// same file.
std::string g_file;

// Five minutes of a tone mixture with noise, as a WAVE file, encoded at 192 kbit/s.
std::string MakeTestFile() {
    const auto dir = std::filesystem::temp_directory_path() / "tn-bench-decode";
    std::filesystem::create_directories(dir);
    const auto mp3 = dir / "stereo192.mp3";
    // A file left by an earlier run is reused, so lame is needed just once. An empty result from
    // this function means that no file could be made.
    if (std::filesystem::exists(mp3)) return mp3.string();
    const auto wav = dir / "stereo192.wav";
    const int rate = 44100, seconds = 300;
    const uint32_t frames = uint32_t(rate) * seconds;
    std::FILE* f = std::fopen(wav.c_str(), "wb");
    if (!f) return {};
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8 header bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus 4 bytes a frame. Here 13,230,000 frames give
    // 52,920,000 bytes of data.
    u32(36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // Format chunk of 16 bytes: PCM (1), 2 channels, the rate, 176400 bytes a second, 4 bytes a
    // frame, 16 bits a sample.
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(frames * 4);
    const double tones[] = {220.0, 277.2, 329.6, 440.0, 554.4, 659.3, 880.0, 1320.0, 2500.0, 5000.0};
    uint32_t seed = 1;
    double noise = 0.0;
    std::vector<int16_t> block;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // A swell with a period of four seconds. The left takes env and the right 1 - env, so the
        // tones wander between the channels and the two differ for the encoder.
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.25 * t);
        double s = 0.0;
        for (int k = 0; k < 10; ++k) s += std::sin(2 * M_PI * tones[k] * (1 + 0.01 * k) * t) / (k + 2);
        // A linear congruential generator that relies on 32-bit wraparound. The fixed seed gives
        // the same noise on each run; its top 24 bits become a value from -0.5 up to 0.5, which
        // the next line smooths.
        seed = seed * 1664525u + 1013904223u;
        noise = 0.9 * noise + 0.1 * (double(seed >> 8) / double(1 << 24) - 0.5);
        const double l = 9000 * env * s + 6000 * noise, r = 9000 * (1 - env) * s - 5000 * noise;
        // Clamped before the cast, since a value outside 16 bits would not survive it. The tone
        // weights 1/2 to 1/11 sum to about 2.02, so the left peaks below 9000 x 2.02 + 6000 x 0.5,
        // about 21200.
        block.push_back(int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, l)))));
        block.push_back(int16_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, r)))));
        if (block.size() >= 65536) {
            std::fwrite(block.data(), 2, block.size(), f);
            block.clear();
        }
    }
    // Writes what is left over after the last full block of 65536 samples.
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
        // Opening and closing are inside the timed loop, as they are for libmpg123 below, so both
        // figures cover the same work.
        if (!dec->Open(g_file.c_str())) {
            state.SkipWithError("cannot open");
            return;
        }
        samples = 0;
        // 0 ends the stream; a negative result is a frame without output, which is passed over.
        // Output is stereo floats, 8 bytes a pair, so 9216 bytes count as 1152 samples.
        for (int n; (n = dec->DecodeFrame(frame.data())) != 0;) samples += n > 0 ? n / 8 : 0;
        benchmark::DoNotOptimize(frame.data());
        dec->Close();
    }
    state.counters["samples"] = double(samples);
}

// A null decoder name lets the library choose its default for this processor. The handle is made
// once outside the loop, so its setup is not timed.
void Mpg123(benchmark::State& state, const char* decoder) {
    int err = 0;
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh) {
        state.SkipWithError("mpg123_new failed");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clearing the format list and then allowing a single entry makes the library deliver 44.1 kHz
    // stereo floats, the sample type our decoder produces.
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
            // MPG123_NEW_FORMAT just announces the format and reading goes on; another result,
            // such as the end of the file, stops the loop. The samples are added first, so a last
            // partial buffer still counts.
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
            // With repetitions the mean is reported after the single runs and so replaces them;
            // other aggregates, such as the median, must not overwrite it.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            const std::string name = r.benchmark_name();
            const double ms = r.GetAdjustedCPUTime();
            // Names are matched by prefix because the library appends settings to them.
            // "BM_Mpg123" is also the start of "BM_Mpg123Generic", so the longer name has to be
            // tested first.
            if (name.rfind("BM_Tavenora", 0) == 0) ours_ = ms;
            else if (name.rfind("BM_Mpg123Generic", 0) == 0) generic_ = ms;
            else if (name.rfind("BM_Mpg123", 0) == 0) mpg123_ = ms;
        }
    }
    double Ours() const { return ours_; }
    double Mpg123() const { return mpg123_; }
    double Generic() const { return generic_; }

private:
    // Zero means not measured, for example when a filter left the benchmark out; main then prints
    // no ratio.
    double ours_ = 0, mpg123_ = 0, generic_ = 0;
};

struct ProcessTimes {
    double cpu = -1.0;   // user + system seconds
    double wall = -1.0;  // seconds
};

// One run of argv with its standard output (and error) to /dev/null; negative times when it
// could not be started or failed.
ProcessTimes RunOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the call. No shell is involved, so
    // paths need no quotes and no shell time is counted.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProcessTimes t;
    if (rc != 0) return t;
    int status = 0;
    struct rusage use {};
    // wait4 gives the resource usage of this one child, where getrusage would add up all children
    // waited for so far. The loop repeats a wait that a signal interrupted.
    while (wait4(pid, &status, 0, &use) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Adds user and system time: 0.25 s and 0.05 s give 0.30 s.
    t.cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    return t;
}

// The best (lowest) times of `runs` runs of each program, taken in turns so that both meet the
// same load.
std::pair<ProcessTimes, ProcessTimes> BestOf(int runs, const std::vector<std::string>& a,
                                             const std::vector<std::string>& b) {
    ProcessTimes bestA, bestB;
    // The lowest CPU and wall times are kept separately and may come from different runs. False
    // reports a failed run.
    auto keep = [](ProcessTimes& best, const ProcessTimes& t) {
        if (t.cpu < 0) return false;
        best.cpu = best.cpu < 0 ? t.cpu : std::min(best.cpu, t.cpu);
        best.wall = best.wall < 0 ? t.wall : std::min(best.wall, t.wall);
        return true;
    };
    for (int i = 0; i < runs; ++i) {
        // One failed run of either program gives up the whole comparison, so a ratio never rests
        // on one side alone.
        if (!keep(bestA, RunOnce(a)) || !keep(bestB, RunOnce(b))) return {ProcessTimes{}, ProcessTimes{}};
    }
    return {bestA, bestB};
}

std::string BesideThisProgram(const char* name) {
    std::error_code ec;
    // The link names the running executable, so the tool is found whatever the current directory.
    // If it cannot be read, the bare name is left to the PATH search of posix_spawnp.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(name) : (self.parent_path() / name).string();
}

}  // namespace

BENCHMARK(BM_Tavenora)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mpg123)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mpg123Generic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* env = std::getenv("TN_BENCH_MP3");
    // An empty variable counts as unset.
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

    const char* runsText = std::getenv("TN_BENCH_RUNS");
    // atoi gives 0 for text that is no number, so that, zero and negative values all fall back to
    // 7 runs.
    const int runs = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 7;
    // tn-decode is given /dev/null as its output file; mpg123 -s writes samples to standard
    // output, which RunOnce sends to the same place.
    const auto [ours, theirs] =
        BestOf(runs, {BesideThisProgram("tn-decode"), g_file, "/dev/null"}, {"mpg123", "-q", "-s", g_file});

    std::printf("\n");
    // A ratio below 1 means that ours is faster: 300 ms against 400 ms prints 0.75x.
    if (reporter.Ours() > 0 && reporter.Mpg123() > 0)
        std::printf("in-process, ours / libmpg123: %.2fx (goal <= 0.75x, never above 1.0x)\n",
                    reporter.Ours() / reporter.Mpg123());
    if (reporter.Ours() > 0 && reporter.Generic() > 0)
        std::printf("in-process, ours / libmpg123's generic decoder: %.2fx\n", reporter.Ours() / reporter.Generic());
    if (ours.cpu > 0 && theirs.cpu > 0) {
        std::printf("whole process, best of %d: tn-decode %.3f s CPU (%.3f s wall), mpg123 -q -s %.3f s CPU (%.3f s wall)\n",
                    runs, ours.cpu, ours.wall, theirs.cpu, theirs.wall);
        std::printf("whole process, tn-decode / mpg123: %.2fx CPU, %.2fx wall (goal <= 0.8x, never above 1.0x)\n",
                    ours.cpu / theirs.cpu, ours.wall / theirs.wall);
    } else {
        std::printf("whole process: not measured (tn-decode beside this program and mpg123 on the PATH must run)\n");
    }
    return 0;
}
