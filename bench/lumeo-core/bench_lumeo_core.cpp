// lumeo's core beside the plainest way of doing the same, each pair measured in alternating
// rounds of one run; prints the medians, their ratio and the goal. Asserts nothing.
//
//  1. hand-off: a second copy `lumeo :w` (start, find the window, WM_COPYDATA, end) beside
//     `tn-send copydata lumeo - 0 :w`, both whole processes (goal: at most 1.5 times);
//  2. an 8,192-entry ".PLA" with selection marks and tags: loaded into an empty list beside
//     one read of the file split into lines (a vector of strings), and saved beside one write
//     of the same bytes (open, write, fdatasync, close) (goal: at most 2 times each);
//  3. quitting's settings (one batch of 31 values) beside one Registry::setDword (goal: at most
//     2 times).
//
//   bench_lumeo_core [ROUNDS]    (default 15 rounds)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/UniqueFd.h"
#include "platform/WinBus.h"
#include "standalone-player/CPlaylist.h"
#include "standalone-player/LumeoSettings.h"
#include "tools/testkit/TestKit.h"

using namespace tn;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Median milliseconds per call of a and of b, `calls` calls per round, rounds alternating.
std::pair<double, double> Compare(int rounds, int calls, const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<double> ta, tb;
    for (int r = 0; r < rounds; ++r) {
        for (auto [fn, out] : {std::pair{&a, &ta}, std::pair{&b, &tb}}) {
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) (*fn)();
            out->push_back(Ms(Clock::now() - start) / calls);
        }
    }
    return {Median(ta), Median(tb)};
}

void Report(const char* what, const char* name, double ours, const char* baseName, double base, double goal) {
    const double ratio = base > 0 ? ours / base : 0.0;
    std::printf("%-22s %-28s %9.3f ms   %-30s %9.3f ms   ratio %.2f (goal <= %.1f: %s)\n", what, name, ours, baseName, base,
                ratio, goal, ratio <= goal ? "met" : "MISSED");
}

int RunToEnd(const std::vector<std::string>& argv) {
    platform::Process p;
    platform::SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    if (!p.spawn(argv, quiet)) return -1;
    return p.waitFor(30000).value_or(-1);
}

void HandOff(int rounds, const std::filesystem::path& home) {
    platform::SpawnOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TAVENORA_AUDIO", "null:unpaced"}};
    options.stderrPath = (home / "lumeo.log").string();
    platform::Process first;
    if (!first.spawn({TN_LUMEO_EXE}, options)) {
        std::fprintf(stderr, "bench_lumeo_core: cannot start lumeo\n");
        return;
    }
    for (int i = 0; i < 500 && !platform::FindWindow("lumeo"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int failures = 0;
    const auto [ours, base] = Compare(
        rounds, 10, [&] { failures += RunToEnd({TN_LUMEO_EXE, ":w"}) != 0; },
        [&] { failures += RunToEnd({TN_SEND_EXE, "copydata", "lumeo", "-", "0", ":w"}) != 0; });
    Report("hand-off", "lumeo :w (process)", ours, "tn-send copydata (process)", base, 1.5);
    if (failures) std::printf("  %d runs failed\n", failures);
    platform::PostMessage(platform::FindWindow("lumeo"), platform::WM_QUIT);
    first.waitFor(30000);
}

void Playlists(int rounds, const std::filesystem::path& home) {
    std::string text = "VERSION 10\r\n";
    for (int i = 0; i < lumeo::kMaxEntries; ++i) {
        const std::string n = std::to_string(i);
        text += "ADD /home/listener/Music/Artist " + std::to_string(i % 97) + "/Album " + std::to_string(i % 13) +
                "/Track " + n + " - Evening Song.mp3\r\n";
        if (i % 3 == 0) text += "SELECTED\r\n";
        text += "TITLE Evening Song " + n + "\r\nARTIST Artist " + std::to_string(i % 97) + "\r\nALBUM Album " +
                std::to_string(i % 13) + "\r\n";
    }
    const std::string file = (home / "list.pla").string();
    testkit::writeFile(file, text);
    lumeo::CPlaylist list;
    list.SetPoster([](std::function<void()> fn) { fn(); });
    size_t lines = 0;
    // The file in one read, split into lines as the tree's readers of line files split them
    // (a vector of strings); and, for scale, only found (views counted, nothing kept).
    auto readWhole = [&] {
        platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        std::string bytes(text.size(), '\0');
        bytes.resize(size_t(std::max<ssize_t>(::read(fd.get(), bytes.data(), bytes.size()), 0)));
        return bytes;
    };
    auto forEachLine = [](const std::string& bytes, auto&& fn) {
        for (size_t from = 0; from < bytes.size();) {
            size_t end = bytes.find('\n', from);
            if (end == std::string::npos) end = bytes.size();
            fn(std::string_view(bytes).substr(from, end - from));
            from = end + 1;
        }
    };
    const auto [load, split] = Compare(
        rounds, 5,
        [&] {
            list.ClearPlaylist();
            list.LoadPlaylistFile(file);
        },
        [&] {
            const std::string bytes = readWhole();
            std::vector<std::string> out;
            forEachLine(bytes, [&](std::string_view line) { out.emplace_back(line); });
            lines = out.size();
        });
    const auto [found, unused] = Compare(rounds, 5, [&] {
        size_t n = 0;
        forEachLine(readWhole(), [&](std::string_view) { ++n; });
        lines = std::max(lines, n);
    }, [] {});
    (void)unused;
    std::printf("(%d entries, %zu lines, %zu bytes; one read and only finding the lines: %.3f ms)\n", list.Count(), lines,
                text.size(), found);
    Report(".PLA load", "LoadPlaylistFile", load, "one read + split into lines", split, 2.0);

    const std::string saved = (home / "saved.pla").string();
    const std::string plain = (home / "plain.pla").string();
    const auto [save, write] = Compare(
        rounds, 5, [&] { list.SavePlaylistFile(saved, true, true); },
        [&] {
            platform::UniqueFd fd(::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            platform::WriteAll(fd.get(), text);
            ::fdatasync(fd.get());
        });
    Report(".PLA save", "SavePlaylistFile", save, "one write + fdatasync", write, 2.0);
}

void Settings(int rounds) {
    lumeo::LumeoSettings settings;
    settings.Load({"/opt/lumeo/", "/home", 400, 300}, 0);
    platform::Registry& reg = platform::Registry::standard();
    platform::RegKey key;
    reg.createKey(platform::HKEY_CURRENT_USER, "Software\\lumeo", key);
    int flip = 0;
    const auto [save, one] = Compare(
        rounds, 20,
        [&] {
            settings.Set(lumeo::Setting::PlaylistTopIndex, ++flip % 2);  // a change, so the store writes
            settings.Save();
        },
        [&] { reg.setDword(key, "BENCH", uint32_t(++flip)); });
    Report("quit's settings", "LumeoSettings::Save", save, "Registry::setDword", one, 2.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    testkit::TempDir home("bench-lumeo");
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    HandOff(rounds, home.path());
    Playlists(rounds, home.path());
    Settings(rounds);
    return 0;
}
