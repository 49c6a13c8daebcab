// Player page benchmarks:
//  - one 200 ms timer tick with 10,000 rows, every row animating (goal <= 2 ms);
//  - LoadPlaylist and SavePlaylist of 10,000 rows against a 65,536-record library, next to
//    CMP3Database Load + PruneMissingFiles and Save of the same records (goals <= 1.5x and
//    <= 1.3x; the two saves take turns in one loop).
// Figures only; nothing here asserts a time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/sharing/PlausibleRecord.h"
#include "player/PlayerController.h"
#include "sharing/CMP3Database.h"
#include "tools/testkit/TestKit.h"

namespace {

using tn::player::PlayerController;

constexpr int kRows = 10000;

class QuietEngine : public tn::player::PlayerEngine {
public:
    void QueuePlay(const std::string&) override {}
    void QueueCrossfadeOut() override {}
    void QueueCrossfadeTo(float, const std::string&) override {}
    void StopNow() override {}
    void SetMasterVolume(float) override {}
    tn::player::DeckState Deck0() const override { return {true, 1.0f, 240, 12000}; }
};

class Hooks : public tn::player::PlayerHooks {
public:
    CMP3Database* db = nullptr;
    std::string data;
    CMP3Database* library() override { return db; }
    std::string dataFolder() override { return data; }
};

// A full library whose every sixth record (10,000 of them, spread over the table) is a file on
// disk; the playlist holds those.
struct World {
    tn::testkit::TempDir dir{"bench-player"};
    CMP3Database library;
    std::string playlistFile;
    Hooks hooks;

    World() {
        const std::string music = dir.path().string() + "/music/";
        int onDisk = 0;
        CMP3Database playlist;
        for (int i = 0; i < CMP3Database::kMaxRecords; ++i) {
            auto r = tn::bench::PlausibleRecord(i, music);
            const std::string folder = r->GetFolder();
            if (i % 6 == 0 && onDisk < kRows) {
                ++onDisk;
                std::filesystem::create_directories(folder);
                std::ofstream(r->GetPath());
                playlist.Add(std::make_unique<CMP3Data>(*r));
            }
            library.Add(std::move(r));
        }
        hooks.db = &library;
        hooks.data = dir.path().string() + "/";
        playlistFile = hooks.data + "playlist.tndb";
        playlist.Save(playlistFile);
    }
};

World& TheWorld() {
    static World* world = new World;
    return *world;
}

std::map<std::string, double> g_ms;

void Note(benchmark::State& state, const std::string& name, std::chrono::steady_clock::duration total) {
    g_ms[name] = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
}

void BM_TimerTick10000Rows(benchmark::State& state) {
    QuietEngine engine;
    PlayerController player(&engine);
    for (int i = 0; i < kRows; ++i)
        player.AddPlaylistEntry("/music/song " + std::to_string(i) + ".mp3", i % 2 ? "03:00" : "\xB4\xEB\xB1\xE2\xC1\xDF", "", 4);
    player.PlayCurrent();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        player.TimerTimer();
        total += std::chrono::steady_clock::now() - start;
    }
    Note(state, "tick", total);
}
BENCHMARK(BM_TimerTick10000Rows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// As at log-in: into an empty list.
void BM_LoadPlaylist(benchmark::State& state) {
    World& w = TheWorld();
    QuietEngine engine;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        auto player = std::make_unique<PlayerController>(&engine, nullptr, &w.hooks);
        const auto start = std::chrono::steady_clock::now();
        player->LoadPlaylist();
        total += std::chrono::steady_clock::now() - start;
        if (player->List().Count() != kRows) state.SkipWithError("short playlist");
    }
    Note(state, "load", total);
}
BENCHMARK(BM_LoadPlaylist)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatabaseLoadAndPrune(benchmark::State& state) {
    World& w = TheWorld();
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CMP3Database db;
        db.Load(w.playlistFile);
        db.PruneMissingFiles();
        total += std::chrono::steady_clock::now() - start;
        if (db.GetCount() != kRows) state.SkipWithError("short load");
    }
    Note(state, "db load", total);
}
BENCHMARK(BM_DatabaseLoadAndPrune)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// SavePlaylist and Save of the same records take turns, so that both meet the same disk and the
// same load (each ends in an fdatasync); their medians are compared.
void BM_SavePlaylistAndSave(benchmark::State& state) {
    World& w = TheWorld();
    QuietEngine engine;
    PlayerController player(&engine, nullptr, &w.hooks);
    player.LoadPlaylist();
    CMP3Database db;
    db.Load(w.playlistFile);
    const std::string out = w.playlistFile + ".saved";
    std::vector<double> saves, dbSaves;
    auto ms = [](auto since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
    };
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        player.SavePlaylist();
        saves.push_back(ms(start));
        start = std::chrono::steady_clock::now();
        if (!db.Save(out)) state.SkipWithError("save failed");
        dbSaves.push_back(ms(start));
    }
    g_ms["save"] = Median(saves);
    g_ms["db save"] = Median(dbSaves);
}
BENCHMARK(BM_SavePlaylistAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (g_ms.count("tick")) std::printf("\ntimer tick, 10,000 rows: %.3f ms (goal <= 2 ms)\n", g_ms["tick"]);
    if (g_ms.count("load") && g_ms.count("db load"))
        std::printf("LoadPlaylist %.1f ms, Load + PruneMissingFiles %.1f ms: %.2fx (goal <= 1.5x)\n", g_ms["load"],
                    g_ms["db load"], g_ms["load"] / g_ms["db load"]);
    if (g_ms.count("save") && g_ms.count("db save"))
        std::printf("SavePlaylist %.1f ms, Save %.1f ms (medians, taking turns): %.2fx (goal <= 1.3x)\n", g_ms["save"], g_ms["db save"],
                    g_ms["save"] / g_ms["db save"]);
    benchmark::Shutdown();
    return 0;
}
