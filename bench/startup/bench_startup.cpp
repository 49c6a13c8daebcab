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

#include "bench/startup/SpawnTiming.h"
#include "devservice/DevService.h"
#include "platform/Net.h"
#include "platform/Process.h"
#include "platform/WinBus.h"
#include "shell/Utility.h"
#include "tools/testkit/TestKit.h"

using namespace tn;

namespace {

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
    const std::vector<std::string> tavenora = {TAVENORA_EXE, devservice::DevService::MintToken("carol")};
    const auto times =
        bench::TimeBesideEmptyWindow("bench_startup", tavenora, program, "TFormMain", EMPTY_WINDOW_EXE, rounds);
    if (!times) return 1;
    bench::PrintStartFigures(*times, "tavenora (TFormMain)", 2);
    return 0;
}
