// Filling the session's peer list from a gate reply of 50,000 tokens (1.6 MB).
// Goal: under 20 ms. Figures are printed, never asserted.
#include "shell/PeerList.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string gateReply(int n) {
    std::string run;
    run.reserve(static_cast<std::size_t>(n) * tn::kPeerTokenChars);
    for (int i = 0; i < n; ++i) {
        tn::PeerRecord r;
        r.address.Set(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                      static_cast<std::uint8_t>(i), 7674);
        r.fileCount = static_cast<std::int16_t>(i % 5000);
        const std::string name = "peer" + std::to_string(i);
        name.copy(r.name, 12);
        tn::EncodePeerToken(r, static_cast<std::uint8_t>(i));
        run += r.GetToken();
    }
    return run;
}

void BM_FillFromGateReply(benchmark::State& state) {
    const std::string reply = gateReply(tn::CPIDList::kSessionCapacity);
    tn::CPIDList list;
    list.Allocate(tn::CPIDList::kSessionCapacity);
    for (auto _ : state) {
        list.Clear();
        benchmark::DoNotOptimize(list.AddTokens(reply, static_cast<int>(reply.size() / tn::kPeerTokenChars)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * tn::CPIDList::kSessionCapacity);
    state.SetLabel("50,000 tokens per fill");
}
BENCHMARK(BM_FillFromGateReply)->Unit(benchmark::kMillisecond);

void BM_AddUniqueScansTheList(benchmark::State& state) {
    // The worst case of a peer announcement: the search runs from the last record to the first,
    // so the token listed first is compared with all 50,000.
    const std::string reply = gateReply(tn::CPIDList::kSessionCapacity);
    tn::CPIDList list;
    list.Allocate(tn::CPIDList::kSessionCapacity + 1);
    list.AddTokens(reply, tn::CPIDList::kSessionCapacity);
    const std::string first = reply.substr(0, tn::kPeerTokenChars);
    for (auto _ : state) benchmark::DoNotOptimize(list.AddUnique(first));
}
BENCHMARK(BM_AddUniqueScansTheList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
