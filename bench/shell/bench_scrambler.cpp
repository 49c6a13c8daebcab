// Scrambling and unscrambling of the largest text a request can carry (196,605 bytes).
// Goal: more than 100 MB/s each way. Figures are printed, never asserted.
#include "shell/Utility.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string largestText() {
    std::string t(tn::kMaxScrambleInput, '\0');
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(1 + (i * 131) % 255);
    return t;
}

void BM_ScrambleText(benchmark::State& state) {
    tn::InitTextScrambler();
    const std::string text = largestText();
    for (auto _ : state) {
        std::string s = tn::ScrambleText(text);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScrambleText);

void BM_UnscrambleText(benchmark::State& state) {
    tn::InitTextScrambler();
    const std::string scrambled = tn::ScrambleText(largestText());
    for (auto _ : state) {
        std::string s = tn::UnscrambleText(scrambled);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tn::kMaxScrambleInput));
}
BENCHMARK(BM_UnscrambleText);

}  // namespace

BENCHMARK_MAIN();
