// Child program of the window bus tests: the main program's two bus windows, "TFormMain" and
// "TApplication", both captioned "Tavenora", served by a plain loop on the main thread.
//
//   tn_winbus_child LOGFILE [never-show]
//
// TFormMain: WM_SHOWMAIN is logged as "showmain WPARAM"; with wParam 1 it makes the window
// visible 200 ms later (never with "never-show"). WM_COPYDATA is logged
// as "copydata DWDATA SIZE HASH" once handled and answers (SIZE << 32) | HASH, HASH being the
// payload's FNV-1a; a "COMMAND=login" text first takes 300 ms, dwData 555 logs "busy" and
// waits until the file LOGFILE.release exists, dwData 666 ends the process inside the
// handler. WM_CLOSE ends the loop. TApplication logs "app DWDATA SIZE" and answers every
// WM_COPYDATA with 0.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/WinBus.h"

using namespace tn::platform;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t fnv1a(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "never-show")) {
        std::fprintf(stderr, "usage: %s LOGFILE [never-show]\n", argv[0]);
        return 2;
    }
    const std::string logPath = argv[1];
    const bool neverShow = argc == 3;
    FILE* log = std::fopen(logPath.c_str(), "a");
    if (!log)
        return 1;
    auto logLine = [&](const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    };

    UiDispatcher ui;
    std::atomic<bool> quit{false};
    std::optional<Clock::time_point> showAt;
    BusWindow* mainForm = nullptr;

    BusWindow form("TFormMain", "Tavenora", [&](const BusMessage& m) -> LRESULT {
        if (m.msg == WM_SHOWMAIN) {
            logLine("showmain " + std::to_string(m.wParam));
            if (m.wParam == 1 && !mainForm->isVisible() && !neverShow)
                showAt = Clock::now() + std::chrono::milliseconds(200);
            return 0;
        }
        if (m.msg == WM_CLOSE) {
            quit = true;
            return 0;
        }
        if (m.msg != WM_COPYDATA)
            return 0;
        if (m.dwData == 666)
            ::_exit(0);
        if (m.dwData == 555) {
            logLine("busy");
            const std::string release = logPath + ".release";
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (!std::filesystem::exists(release) && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m.data.starts_with("COMMAND=login"))
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint32_t hash = fnv1a(m.data);
        logLine("copydata " + std::to_string(m.dwData) + " " + std::to_string(m.data.size()) +
                " " + std::to_string(hash));
        return LRESULT((uint64_t(m.data.size()) << 32) | hash);
    }, ui);
    mainForm = &form;
    BusWindow app("TApplication", "Tavenora", [&](const BusMessage& m) -> LRESULT {
        if (m.msg == WM_COPYDATA)
            logLine("app " + std::to_string(m.dwData) + " " + std::to_string(m.data.size()));
        return 0;
    }, ui);
    if (!form.hwnd() || !app.hwnd())
        return 1;
    app.setVisible(true);
    logLine("ready");

    while (!quit) {
        ui.pumpUntil([&] { return quit.load(); }, 10);
        if (showAt && Clock::now() >= *showAt) {
            form.setVisible(true);
            showAt.reset();
        }
    }
    return 0;
}
