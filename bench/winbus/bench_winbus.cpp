// The window bus's round trip: WM_COPYDATA with 64 bytes from this process to a window of a
// second process (its handler runs on that process's UI thread, a plain loop) and back,
// next to raw Unix-socket request/replies of the same wire bytes (the 104-byte request
// frame, the 40-byte reply) between the same two processes: one connection per call, as the
// bus makes, and one kept connection. The three run in alternating rounds of the same run.
// Prints figures; asserts nothing.
//
//   bench_winbus [ITERATIONS]        (default 20000 of each)

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/WinBus.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kRequest = 40 + 64;
constexpr size_t kReply = 40;
constexpr int kRounds = 10;

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

bool readExactly(int fd, char* out, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
    }
    return true;
}

bool writeExactly(int fd, const char* data, size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

// The second process: a bus window and a raw request/reply server.
int serve(const std::string& rawPath) {
    UiDispatcher ui;
    std::atomic<bool> quit{false};
    BusWindow window("TNBench", "bench", [&](const BusMessage& m) -> LRESULT {
        if (m.msg == WM_CLOSE)
            quit = true;
        return LRESULT(m.data.size());
    }, ui);

    // Two raw servers, each a thread serving its connections one after the other: one for
    // a connection per call, one for the kept connection.
    for (const std::string& path : {rawPath, rawPath + ".kept"}) {
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un addr = addressOf(path);
        if (!window.hwnd() ||
            ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener.get(), 64) != 0)
            return 1;
        std::thread([fd = std::move(listener)] {
            char request[kRequest];
            const std::string reply(kReply, 'r');
            for (;;) {
                UniqueFd conn(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!conn)
                    return;
                while (readExactly(conn.get(), request, sizeof request) &&
                       writeExactly(conn.get(), reply.data(), reply.size())) {
                }
            }
        }).detach();
    }

    while (!quit)
        ui.pumpUntil([&] { return quit.load(); }, 1000);
    return 0;
}

struct Series {
    const char* name;
    std::vector<double> us;
};

void report(Series& s) {
    std::sort(s.us.begin(), s.us.end());
    auto at = [&](double q) { return s.us[size_t(q * double(s.us.size() - 1))]; };
    double sum = 0;
    for (double v : s.us)
        sum += v;
    std::printf("%-34s %8zu  median %7.1f us  p99 %7.1f us  mean %7.1f us  max %8.1f us\n",
                s.name, s.us.size(), at(0.5), at(0.99), sum / double(s.us.size()), s.us.back());
}

template <typename Fn>
void measure(Series& s, int count, Fn fn) {
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (!fn()) {
            std::fprintf(stderr, "bench_winbus: %s failed\n", s.name);
            std::exit(1);
        }
        s.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argv[2]);
    const int iterations = argc > 1 ? std::max(kRounds, std::atoi(argv[1])) : 20000;

    tn::testkit::TempDir dir("bench-winbus");
    ::setenv("TAVENORA_HOME", dir.path().c_str(), 1);
    const std::string rawPath = (dir / "raw.sock").string();
    Process server;
    if (!server.spawn({std::filesystem::read_symlink("/proc/self/exe").string(), "--serve", rawPath})) {
        std::fprintf(stderr, "bench_winbus: cannot start the server\n");
        return 1;
    }
    HWND hwnd = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((hwnd = FindWindow("TNBench", "bench")) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!std::filesystem::exists(rawPath + ".kept") && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (hwnd == 0 || !std::filesystem::exists(rawPath + ".kept")) {
        std::fprintf(stderr, "bench_winbus: the server did not come up\n");
        server.terminate(1000);
        return 1;
    }

    const std::string payload(64, 'p');
    const std::string request(kRequest, 'q');
    const sockaddr_un addr = addressOf(rawPath);
    char reply[kReply];
    auto rawOnce = [&](int fd) {
        return writeExactly(fd, request.data(), request.size()) && readExactly(fd, reply, sizeof reply);
    };
    const sockaddr_un keptAddr = addressOf(rawPath + ".kept");
    UniqueFd kept(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(kept.get(), reinterpret_cast<const sockaddr*>(&keptAddr), sizeof keptAddr) != 0)
        return 1;

    Series bus{"bus SendCopyData (64 bytes)", {}};
    Series raw{"raw Unix socket, connection/call", {}};
    Series rawKept{"raw Unix socket, kept connection", {}};
    auto busOnce = [&] {
        SendResult how;
        return SendCopyData(hwnd, 0, 1, payload, &how) == 64 && how == SendResult::Done;
    };
    auto rawConnectOnce = [&] {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
               rawOnce(fd.get());
    };
    auto rawKeptOnce = [&] { return rawOnce(kept.get()); };

    // Warm-up, then alternating rounds.
    Series warm{"warm-up", {}};
    measure(warm, 200, busOnce);
    measure(warm, 200, rawConnectOnce);
    const int perRound = iterations / kRounds;
    for (int round = 0; round < kRounds; ++round) {
        measure(bus, perRound, busOnce);
        measure(raw, perRound, rawConnectOnce);
        measure(rawKept, perRound, rawKeptOnce);
    }
    report(bus);
    report(raw);
    report(rawKept);

    kept.reset();
    SendMessage(hwnd, WM_CLOSE);
    if (!server.waitFor(10000))
        server.terminate(1000);
    return 0;
}
