#pragma once
// Start-up timing for the benchmarks: a program spawned until its window shows on the window bus,
// beside tn-empty-window, in alternating rounds of one run (the load then weighs on both alike).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/WinBus.h"

namespace tn::bench {

// Milliseconds from the spawn until a window of `windowClass` is visible, or nullopt when none
// showed within 60 s. The process is ended afterwards either way.
inline std::optional<double> TimeToVisible(const std::vector<std::string>& argv, const platform::SpawnOptions& options,
                                           const char* windowClass) {
    using Clock = std::chrono::steady_clock;
    platform::Process process;
    const auto start = Clock::now();
    if (!process.spawn(argv, options)) return std::nullopt;
    std::optional<double> shown;
    while (Clock::now() - start < std::chrono::seconds(60) && process.isRunning()) {
        const platform::HWND window = platform::FindWindow(windowClass);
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
inline Figures FiguresOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.front()};
}

struct StartTimes {
    std::vector<double> program, empty;
};
// One unmeasured start of each (a first start writes its settings), then `rounds` of each in
// turn; nullopt, said on stderr under `name`, when a window did not show.
inline std::optional<StartTimes> TimeBesideEmptyWindow(const char* name, const std::vector<std::string>& argv,
                                                       const platform::SpawnOptions& options, const char* windowClass,
                                                       const std::string& emptyWindowExe, int rounds) {
    const std::vector<std::string> yardstick = {emptyWindowExe};
    if (!TimeToVisible(argv, options, windowClass) || !TimeToVisible(yardstick, options, "TEmptyWindow")) {
        std::fprintf(stderr, "%s: a window did not show; see %s\n", name, options.stderrPath.c_str());
        return std::nullopt;
    }
    StartTimes times;
    for (int i = 0; i < rounds; ++i) {
        const auto t = TimeToVisible(argv, options, windowClass);
        const auto e = TimeToVisible(yardstick, options, "TEmptyWindow");
        if (!t || !e) {
            std::fprintf(stderr, "%s: a window did not show in round %d\n", name, i + 1);
            return std::nullopt;
        }
        times.program.push_back(*t);
        times.empty.push_back(*e);
    }
    return times;
}

// The figures of both, and the ratio of their medians beside the goal.
inline void PrintStartFigures(const StartTimes& times, const char* program, double goal) {
    const Figures a = FiguresOf(times.program), b = FiguresOf(times.empty);
    std::printf("spawn to visible window, %zu starts each (ms)       median     p90     min\n", times.program.size());
    std::printf("  %-46s %7.1f %7.1f %7.1f\n", program, a.median, a.p90, a.min);
    std::printf("  %-46s %7.1f %7.1f %7.1f\n", "tn-empty-window (one empty QWidget)", b.median, b.p90, b.min);
    std::printf("  ratio of the medians: %.2fx (goal: at most %gx)\n", a.median / b.median, goal);
}

}  // namespace tn::bench
