// Library benchmarks:
//  - the first scan of 2,000 generated MP3 files (probe, tags, stream information and the file-id
//    digest of every file), as MB/s of audio hashed, next to md5sum over the same files and the
//    scan on one thread, taken in turn (goal: at least 3 times md5sum's rate where the process
//    has 4 cores or more);
//  - how long a stop takes to end a first scan and its readers, asked 50 ms into it (goal
//    <= 100 ms);
//  - a rescan of the same unchanged files;
//  - load and save of a 65,536-record library file.
// Figures only; nothing here asserts a time.

#include "bench/sharing/PlausibleRecord.h"
#include "sharing/CMP3Database.h"
#include "sharing/ScanReaders.h"
#include "tools/testkit/TestKit.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kFiles = 2000;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 256 * 1024;

struct Corpus {
    tn::testkit::TempDir dir{"bench-lib"};
    std::string root;
    std::vector<std::string> files;
    uint64_t bytes = 0;
};

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz frames of 417 bytes with varied bodies.
std::string MakeMp3(uint32_t seed) {
    std::string out(kFileBytes, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= out.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const uint64_t v = x & 0x7F7F7F7F7F7F7F7Full;
        std::memcpy(&out[i], &v, 8);
    }
    for (size_t at = 0; at + 4 <= out.size(); at += 417) out.replace(at, 4, "\xFF\xFB\x90\x00", 4);
    return out;
}

// Made once and removed at exit with its folder (half a gigabyte).
Corpus& TheCorpus() {
    static Corpus corpus;
    static const bool made = [] {
        corpus.root = corpus.dir.path().string() + "/music/";
        for (int i = 0; i < kFiles; ++i) {
            const std::string folder = corpus.root + "album" + std::to_string(i / kFilesPerFolder) + "/";
            std::filesystem::create_directories(folder);
            corpus.files.push_back(folder + "track " + std::to_string(i) + ".mp3");
            std::ofstream(corpus.files.back(), std::ios::binary) << MakeMp3(static_cast<uint32_t>(i));
            corpus.bytes += kFileBytes;
        }
        return true;
    }();
    (void)made;
    return corpus;
}

double g_scanMBps = 0, g_oneThreadMBps = 0, g_md5sumMBps = 0, g_stopMs = -1;

double MBps(uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

// A first scan with a ScanThreads setting (0: automatic, 1: the scanning thread alone).
bool TimeFirstScan(int scanThreads, std::chrono::steady_clock::duration& total) {
    CMP3Database db;
    db.SetFolders(TheCorpus().root);
    db.SetScanThreads(scanThreads);
    const auto start = std::chrono::steady_clock::now();
    db.ScanFolders();
    total += std::chrono::steady_clock::now() - start;
    return db.GetCount() == kFiles;
}

// md5sum over the same files, its output dropped.
bool TimeMd5sum(std::chrono::steady_clock::duration& total) {
    std::vector<char*> argv{const_cast<char*>("md5sum")};
    for (auto& f : TheCorpus().files) argv.push_back(f.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv.data(), environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && status == 0;
    total += std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// The scan with its readers, the scan on one thread and md5sum, taken in turn in a rotating
// order, so that a machine whose load changes meanwhile weighs on all three alike. The files
// are in the page cache for all three: the corpus was just written, and each reads it whole.
void BM_FirstScanBesideMd5sum(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    std::chrono::steady_clock::duration scan{}, oneThread{}, md5sum{};
    int round = 0;
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            const int which = (round + step) % 3;
            const bool ok = which == 0 ? TimeFirstScan(0, scan) : which == 1 ? TimeFirstScan(1, oneThread) : TimeMd5sum(md5sum);
            if (!ok) state.SkipWithError(which == 2 ? "md5sum failed" : "the scan missed files");
        }
        ++round;
    }
    const uint64_t bytes = state.iterations() * corpus.bytes;
    g_scanMBps = MBps(bytes, scan);
    g_oneThreadMBps = MBps(bytes, oneThread);
    g_md5sumMBps = MBps(bytes, md5sum);
    state.counters["scan_MBps"] = g_scanMBps;
    state.counters["one_thread_MBps"] = g_oneThreadMBps;
    state.counters["md5sum_MBps"] = g_md5sumMBps;
}
BENCHMARK(BM_FirstScanBesideMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// A stop asked 50 ms into a first scan: the time from the request to ScanFolders returning with
// its readers ended (the worst of the runs).
void BM_StopFirstScan(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    double worst = 0;
    for (auto _ : state) {
        CMP3Database db;
        db.SetFolders(corpus.root);
        std::chrono::steady_clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            asked = std::chrono::steady_clock::now();
            db.RequestStop();
        });
        db.ScanFolders();
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(ended - asked).count());
        if (db.GetCount() >= kFiles) state.SkipWithError("the scan ended before the stop");
    }
    state.counters["worst_ms"] = worst;
    g_stopMs = worst;
}
BENCHMARK(BM_StopFirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_RescanUnchanged2000Files(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    CMP3Database db;
    db.SetFolders(corpus.root);
    db.ScanFolders();
    for (auto _ : state) {
        db.ScanFolders();
        benchmark::DoNotOptimize(db.GetCount());
    }
}
BENCHMARK(BM_RescanUnchanged2000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full library of plausible records, as the update thread saves it.
const std::string& FullLibraryPath() {
    static tn::testkit::TempDir dir("bench-libfile");
    static const std::string path = [] {
        CMP3Database db;
        for (int i = 0; i < CMP3Database::kMaxRecords; ++i) db.Add(tn::bench::PlausibleRecord(i));
        const std::string p = (dir / "MusicLibrary.tndb").string();
        db.Save(p);
        return p;
    }();
    return path;
}

void BM_Load65536Records(benchmark::State& state) {
    const std::string& path = FullLibraryPath();
    CMP3Database db;
    for (auto _ : state) {
        db.Load(path);
        if (db.GetCount() != CMP3Database::kMaxRecords) state.SkipWithError("short load");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}
BENCHMARK(BM_Load65536Records)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save65536Records(benchmark::State& state) {
    const std::string& path = FullLibraryPath();
    CMP3Database db;
    db.Load(path);
    const std::string out = path + ".saved";
    for (auto _ : state)
        if (!db.Save(out)) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(out)));
}
BENCHMARK(BM_Save65536Records)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    cpu_set_t cpus;
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    double load[3] = {-1, -1, -1};
    ::getloadavg(load, 3);
    if (g_scanMBps > 0 && g_md5sumMBps > 0)
        std::printf("\nfirst scan hashes %.0f MB/s of audio (%d readers); md5sum %.0f MB/s; ratio %.2fx (goal >= 3x with "
                    ">= 4 cores; %d cores here)\n",
                    g_scanMBps, std::min(tn::sharing::ScanReaders::ReaderCount(0), tn::sharing::ScanReaders::PerDevice(0)),
                    g_md5sumMBps, g_scanMBps / g_md5sumMBps, cores);
    std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    if (g_scanMBps > 0 && g_oneThreadMBps > 0)
        std::printf("the scanning thread alone hashes %.0f MB/s: the readers make it %.2fx\n", g_oneThreadMBps,
                    g_scanMBps / g_oneThreadMBps);
    if (g_stopMs >= 0) std::printf("a stop ends the first scan and its readers in %.1f ms at worst (goal <= 100 ms)\n", g_stopMs);
    benchmark::Shutdown();
    return 0;
}
