// tn-peer: a headless peer of the music service for tests and the demo.
//
//   tn-peer [--config-url URL] [--alive-interval S] [--ping-interval S] [--timer-ms MS]
//           [--library DIR] [--udp-port N] [--tcp-port N] [--download-dir DIR]
//           [--max-uploads N] [--upload-rate BYTES] [--busy-backoff-ms MS]
//           [--request-deadline-ms MS] TOKEN
//
// The service is reached as the program reaches it (TAVENORA_SERVICE_HOST, TAVENORA_HTTP_PORT)
// and the peer's own address is TAVENORA_BIND_ADDRESS. Commands come on stdin (see PeerHost.h);
// SIGTERM, SIGINT or the end of stdin log out and end the peer.

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/Utility.h"
#include "tools/tn-peer/PeerHost.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tn-peer [--config-url URL] [--alive-interval S] [--ping-interval S] [--timer-ms MS]\n"
                 "               [--library DIR] [--udp-port N] [--tcp-port N] [--download-dir DIR]\n"
                 "               [--max-uploads N] [--upload-rate BYTES] [--busy-backoff-ms MS]\n"
                 "               [--request-deadline-ms MS] TOKEN\n");
    return 2;
}

bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return *text && !*end && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    tn::peer::PeerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--config-url" && hasValue) {
            options.configUrl = argv[++i];
        } else if (arg == "--alive-interval" && hasValue && number(argv[++i], 1, 86400, value)) {
            options.aliveInterval = static_cast<int>(value);
        } else if (arg == "--ping-interval" && hasValue && number(argv[++i], 1, 86400, value)) {
            options.pingInterval = static_cast<int>(value);
        } else if (arg == "--timer-ms" && hasValue && number(argv[++i], 10, 60000, value)) {
            options.timerMs = static_cast<uint32_t>(value);
        } else if (arg == "--library" && hasValue) {
            options.libraryFolder = argv[++i];
        } else if (arg == "--udp-port" && hasValue && number(argv[++i], 1, 65535, value)) {
            options.udpPort = static_cast<int>(value);
        } else if (arg == "--tcp-port" && hasValue && number(argv[++i], 1, 65535, value)) {
            options.tcpPort = static_cast<int>(value);
        } else if (arg == "--download-dir" && hasValue) {
            options.downloadFolder = argv[++i];
        } else if (arg == "--max-uploads" && hasValue && number(argv[++i], 1, 16, value)) {
            options.maxUploads = static_cast<int>(value);
        } else if (arg == "--upload-rate" && hasValue && number(argv[++i], 1, 1L << 40, value)) {
            options.uploadRate = value;
        } else if (arg == "--busy-backoff-ms" && hasValue && number(argv[++i], 0, 600000, value)) {
            options.busyBackoffMs = static_cast<int>(value);
        } else if (arg == "--request-deadline-ms" && hasValue && number(argv[++i], 1, 600000, value)) {
            options.requestDeadlineMs = static_cast<int>(value);
        } else if (arg.rfind("--", 0) != 0 && options.token.empty()) {
            options.token = arg;
        } else {
            return usage();
        }
    }
    // Like the program: an empty command line ends at once.
    if (options.token.empty()) return 0;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int stopFd = signalfd(-1, &stop, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    tn::InitTextScrambler();
    tn::peer::PeerHost host(options, stdout);
    if (!host.Start()) return 1;
    return host.Run(STDIN_FILENO, stopFd);
}
