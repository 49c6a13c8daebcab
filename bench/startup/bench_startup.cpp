// Start-up of the program: from spawning `tavenora TOKEN` to its main window being visible on
// the window bus (offscreen, devservice on loopback in this process), next to tn-empty-window, a
// minimal Qt program showing one empty window on the bus, in alternating rounds of one run.
// Each start is ended with SIGTERM (the program logs out) before the next. Prints figures;
// asserts nothing.
//
//   bench_startup [ROUNDS]        (default 20 of each, after one unmeasured start of each)

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devservice/DevService.h"
#include "platform/Net.h"
#include "platform/Process.h"
#include "platform/WinBus.h"
#include "shell/Utility.h"
#include "tools/testkit/TestKit.h"

using namespace tn;
using Clock = std::chrono::steady_clock;

namespace {

// Spawns argv and waits until its window of `windowClass` is visible; milliseconds, or nullopt
// when it did not show within 60 s. The process is ended afterwards either way.
std::optional<double> timeToVisible(const std::vector<std::string>& argv, const platform::SpawnOptions& options,
                                    const char* windowClass) {
    platform::Process process;
    const auto start = Clock::now();
    if (!process.spawn(argv, options)) return std::nullopt;
    std::optional<double> shown;
    while (Clock::now() - start < std::chrono::seconds(60) && process.isRunning()) {
        const platform::HWND window = platform::FindWindow(windowClass, "Tavenora");
        if (window && platform::IsWindowVisible(window)) {
            shown = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    process.terminate(30000);
    return shown;
}

struct Figures {
    double median, p90, min;
};
Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front()};
}

uint16_t freePort(uint32_t address) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        platform::UdpSocket udp;
        platform::TcpSocket tcp;
        if (udp.bind(address, 0) && tcp.bind(address, udp.localPort())) return udp.localPort();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    InitTextScrambler();
    testkit::TempDir home("bench-startup");
    ::setenv("TAVENORA_HOME", home.path().c_str(), 1);
    devservice::DevService service;
    if (!service.start("127.0.0.1", 0)) {
        std::fprintf(stderr, "bench_startup: devservice did not start\n");
        return 1;
    }
    const uint16_t port = freePort(*platform::parseIPv4("127.0.0.5"));

    platform::SpawnOptions program;
    program.env = {{"QT_QPA_PLATFORM", "offscreen"},
                   {"TAVENORA_SERVICE_HOST", "127.0.0.1"},
                   {"TAVENORA_HTTP_PORT", std::to_string(service.port())},
                   {"TAVENORA_BIND_ADDRESS", "127.0.0.5"},
                   {"TAVENORA_UDP_PORT", std::to_string(port)},
                   {"TAVENORA_TCP_PORT", std::to_string(port)},
                   {"TAVENORA_PROMPT_LOG", (home.path() / "prompts.log").string()}};
    program.stderrPath = (home.path() / "stderr.log").string();
    platform::SpawnOptions empty = program;

    const std::vector<std::string> tavenora = {TAVENORA_EXE, devservice::DevService::MintToken("carol")};
    const std::vector<std::string> yardstick = {EMPTY_WINDOW_EXE};
    // One start of each first: the first start of the program writes every setting.
    if (!timeToVisible(tavenora, program, "TFormMain") || !timeToVisible(yardstick, empty, "TEmptyWindow")) {
        std::fprintf(stderr, "bench_startup: a window did not show; see %s\n", program.stderrPath.c_str());
        return 1;
    }
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        const auto t = timeToVisible(tavenora, program, "TFormMain");
        const auto e = timeToVisible(yardstick, empty, "TEmptyWindow");
        if (!t || !e) {
            std::fprintf(stderr, "bench_startup: a window did not show in round %d\n", i + 1);
            return 1;
        }
        a.push_back(*t);
        b.push_back(*e);
    }
    const Figures fa = figures(a), fb = figures(b);
    std::printf("spawn to visible window, %d starts each (ms)   median     p90     min\n", rounds);
    std::printf("  tavenora (TFormMain)                         %7.1f %7.1f %7.1f\n", fa.median, fa.p90, fa.min);
    std::printf("  tn-empty-window (one empty QWidget)          %7.1f %7.1f %7.1f\n", fb.median, fb.p90, fb.min);
    std::printf("  ratio of the medians: %.2fx (goal: at most 2x)\n", fa.median / fb.median);
    return 0;
}
