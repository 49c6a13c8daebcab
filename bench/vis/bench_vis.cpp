// One frame of each visualisation plug-in, loaded from bin/sa as the player loads it: Analyze
// with a 4,410-value block (one period at 20 frames a second), at 640 x 480 and 640 x 24. Beside
// them, in the same run, a plain fill and copy of the same bitmap's bytes: the least a frame costs.
// The render thread's budget is its frame period (25 ms at 40 fps), shared with the sprites; the
// goal is each effect under 2.5 ms at 640 x 480 and within 30x the fill and copy.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vis-plugins/host/VisBitmap.h"
#include "vis-plugins/host/VisPlugin.h"

namespace {

const char* const kPlugins[] = {"orbit", "slushveil", "rirad", "wigglewisp", "skydrift"};
constexpr int kBlock = 4410;

std::vector<int16_t> Block() {
    std::vector<int16_t> out(kBlock);
    uint32_t x = 12345;
    for (int16_t& v : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        v = int16_t(x >> 16);
    }
    return out;
}

void BM_Analyze(benchmark::State& state, const std::string& name) {
    tn::vis::VisBitmap bitmap(int(state.range(0)), int(state.range(1)));
    tn::vis::VisPlugin plugin;
    if (plugin.load(std::string(TN_VIS_PLUGIN_DIR) + "/" + name + ".sa", nullptr, bitmap.handle()) !=
        tn::vis::VisPlugin::Result::Loaded) {
        state.SkipWithError(plugin.error().c_str());
        return;
    }
    const std::vector<int16_t> block = Block();
    for (int i = 0; i < 200; ++i) plugin.analyze(block.data(), kBlock);  // past orbit's fly-in
    for (auto _ : state) {
        plugin.analyze(block.data(), kBlock);
        benchmark::DoNotOptimize(bitmap.bits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FillAndCopy(benchmark::State& state) {
    tn::vis::VisBitmap bitmap(int(state.range(0)), int(state.range(1)));
    const size_t bytes = size_t(bitmap.stride()) * size_t(bitmap.height());
    std::vector<uint8_t> work(bytes);
    uint8_t value = 0;
    for (auto _ : state) {
        std::memset(work.data(), ++value, bytes);
        std::memcpy(bitmap.bits(), work.data(), bytes);
        benchmark::DoNotOptimize(bitmap.bits());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The console report, then each effect's time against the goal and against the fill and copy.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();  // in microseconds
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* size : {"640/480", "640/24"}) {
            const auto base = times_.find(std::string("BM_FillAndCopy/") + size);
            if (base == times_.end()) continue;
            std::printf("\n%s: fill and copy %.1f us (%.0f fps)\n", size, base->second, 1e6 / base->second);
            for (const char* p : kPlugins) {
                const auto t = times_.find(std::string("BM_Analyze/") + p + "/" + size);
                if (t == times_.end()) continue;
                const double ratio = t->second / base->second;
                const bool full = std::string(size) == "640/480";
                std::printf("  %-10s %8.1f us %7.0f fps %6.1fx fill and copy%s\n", p, t->second, 1e6 / t->second, ratio,
                            !full ? "" : t->second < 2500 && ratio <= 30 ? "  (goal met)" : "  (GOAL MISSED)");
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* p : kPlugins)
        benchmark::RegisterBenchmark((std::string("BM_Analyze/") + p).c_str(), BM_Analyze, std::string(p))
            ->Args({640, 480})
            ->Args({640, 24})
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_FillAndCopy", BM_FillAndCopy)->Args({640, 480})->Args({640, 24})->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
