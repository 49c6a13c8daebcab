// lumeo's start: from spawning bin/lumeo (offscreen, null audio) with an 8,192-entry HISTORY.PLA
// and skydrift to its window visible on the window bus, which it shows after the first frame,
// next to tn-empty-window spawned to visible, in alternating rounds. Then the plug-in host's
// SelectPlugin(+1) between two copies of skydrift next to VisPlugin load, Initialize, Terminate
// and unload of the same file. Prints figures; asserts nothing.
//
//   bench_lumeo_start [ROUNDS]    (default 15 starts and 200 steps, after one unmeasured of each)

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/startup/SpawnTiming.h"
#include "standalone-player/forms/PluginHost.h"
#include "standalone-player/sprites/CSpriteWindow.h"
#include "standalone-player/tests/NullEngine.h"
#include "tools/testkit/TestKit.h"
#include "vis-plugins/host/VisPlugin.h"

using namespace tn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    testkit::TempDir home("bench-lumeo-start");
    ::setenv("TAVENORA_HOME", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(home.path() / "data" / "lumeo");
    std::string list = "VERSION 10\r\n";
    for (int i = 0; i < 8192; ++i) {
        const std::string n = std::to_string(i);
        list += "ADD /music/album " + n + "/song " + n + ".mp3\r\nTITLE Song number " + n + "\r\n";
    }
    testkit::writeFile(home.path() / "data" / "lumeo" / "HISTORY.PLA", list);

    platform::SpawnOptions options;
    options.env = {{"TAVENORA_AUDIO", "null"}};
    options.stderrPath = (home.path() / "stderr.log").string();
    const auto times = bench::TimeBesideEmptyWindow("bench_lumeo_start", {TN_LUMEO_EXE}, options, "lumeo",
                                                    EMPTY_WINDOW_EXE, rounds);
    if (!times) return 1;
    bench::PrintStartFigures(*times, "lumeo (8,192 entries, skydrift)", 3);

    // The host's step against the loader's own cycle, on the pane's bitmap.
    int qtArgc = 1;
    char name[] = "bench_lumeo_start";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    const fs::path skydrift = fs::path(TN_LUMEO_EXE).parent_path() / "sa" / "skydrift.sa";
    const fs::path sa = home.path() / "sa";
    fs::create_directories(sa);
    fs::copy_file(skydrift, sa / "A.SA");
    fs::copy_file(skydrift, sa / "B.SA");
    // The loader's own cycle on a copy outside the folder, so that it never shares the library
    // the host holds (a second dlopen of it would only count up).
    fs::copy_file(skydrift, home.path() / "plain.sa");
    lumeo::CSpriteWindow sprites;
    lumeo::testing::NullEngine engine;
    lumeo::SpriteWindowSetup setup;
    setup.skinFolder = setup.defaultFolder = home.path().string() + "/";
    setup.width = 400, setup.height = 300;
    struct NoHost : lumeo::SpriteWindowHost {
        void Present(const lumeo::CSurface&, const lumeo::ClipRect&) override {}
        void Reshape(int, int, const std::vector<lumeo::ShapeRun>&) override {}
        bool SetDisplayMode(int, int) override { return false; }
    } host;
    if (!sprites.CreateMainWindow(setup, &host, &engine) ||
        !sprites.CreateTextSprite(61, 0, 388, 120, lumeo::CSprite::kPlain, 1)) {
        std::fprintf(stderr, "bench_lumeo_start: no sprite window\n");
        return 1;
    }
    lumeo::CSurface& pane = sprites.GetSprite(61)->Image();
    std::string mainSA = "A.SA";
    lumeo::CPluginHost plugins(sprites, sa, mainSA);
    plugins.SetPane(&pane, nullptr);
    if (plugins.LoadPlugin("A.SA") != 1) {
        std::fprintf(stderr, "bench_lumeo_start: skydrift did not load: %s\n", plugins.Error().c_str());
        return 1;
    }
    const int steps = rounds * 14;
    std::vector<double> s, l;
    vis::VisPlugin plain;
    for (int i = 0; i < steps; ++i) {
        auto t0 = Clock::now();
        plugins.SelectPlugin(+1);
        s.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        plain.load((home.path() / "plain.sa").string(), nullptr, pane.DibHandle());
        plain.unload();
        l.push_back(Ms(Clock::now() - t0));
    }
    plugins.UnloadPlugin();
    const bench::Figures fs_ = bench::FiguresOf(s), fl = bench::FiguresOf(l);
    std::printf("plug-in swap, %d each (ms)                         median     p90     min\n", steps);
    std::printf("  CPluginHost::SelectPlugin(+1)                   %7.3f %7.3f %7.3f\n", fs_.median, fs_.p90, fs_.min);
    std::printf("  VisPlugin load, Initialize, Terminate, unload   %7.3f %7.3f %7.3f\n", fl.median, fl.p90, fl.min);
    std::printf("  ratio of the medians: %.2fx (goal: at most 1.5x)\n", fs_.median / fl.median);
    return 0;
}
