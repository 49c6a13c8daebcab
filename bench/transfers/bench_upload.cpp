// Upload throughput of the MTP server over loopback, next to nginx (Debian's, started here on
// loopback when installed) serving the same file, and the event loop's responsiveness while
// sixteen uploads run at once. Prints figures; asserts nothing.

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "sharing/CMP3Database.h"
#include "sharing/MtpServer.h"
#include "tools/testkit/TestKit.h"

// Setup builds two pseudo-random files and a server whose event loop runs on its own thread, and
// the benchmarks share it. They act as blocking TCP clients through fetch, which counts header and
// body bytes together, so an MTP run can compare that count with an exact expected length. The
// nginx run reads to the end of the stream and checks a lower bound instead. The concurrent run
// starts its clients while a prober thread posts to the loop that serves them. Each benchmark
// calls setup() first, since folder and port exist only after that.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kBigFile = 200u * 1024 * 1024;
constexpr size_t kConcurrentFile = 32u * 1024 * 1024;
constexpr int kConcurrent = 16;

// The files and the upload server, made once for every benchmark.
struct Setup {
    tn::testkit::TempDir dir{"bench-upload"};
    std::string folder;
    CMP3Database library;
    tn::platform::PollEventLoop loop;
    tn::sharing::MtpServer server;
    std::thread thread;

    Setup() {
        folder = dir.path().string() + "/";
        writeFile(folder + "big.mp3", kBigFile);
        writeFile(folder + "mid.mp3", kConcurrentFile);
        library.SetFolders(folder);
        tn::sharing::MtpServiceParams p;
        p.loop = &loop;
        p.port = 0;
        p.bindAddress = "127.0.0.1";
        server.start(p);
        server.setLibraryDatabase(&library);
        server.setMaxUploads(16);
        thread = std::thread([this] { loop.run(); });
    }
    ~Setup() {
        // The order matters: quit ends run(), join waits for the thread to leave it, and only then
        // is the server stopped, with no loop thread working on it.
        loop.quit();
        thread.join();
        server.stop();
    }
    static void writeFile(const std::string& path, size_t size) {
        std::ofstream out(path, std::ios::binary);
        // Seeding with the size gives the same bytes on each run. The block holds 131,072
        // eight-byte values, 1 MiB, so the big file takes 200 rounds; the min below trims the last
        // block when the size is not a whole number of blocks.
        std::mt19937_64 random(size);
        std::vector<uint64_t> block(1 << 17);
        for (size_t written = 0; written < size; written += block.size() * 8) {
            for (auto& v : block) v = random();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(std::min(block.size() * 8, size - written)));
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If socket() failed, fd is -1 and connect fails as well, so both failures come back as -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and reads until `bytes` arrived or the server closed; bytes read.
size_t fetch(uint16_t port, const std::string& request, size_t bytes) {
    const int fd = connectTo(port);
    if (fd < 0) return 0;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // One buffer per thread lets the sixteen readers receive in parallel without sharing memory,
    // and a thread that fetches repeatedly allocates it once.
    static thread_local std::vector<char> buf(1 << 20);
    size_t got = 0;
    while (got < bytes) {
        // Each call asks for up to a full buffer, not just the remainder, so the total can exceed
        // bytes; the MTP benchmarks compare for equality and would report the surplus too. Close
        // and error both end the loop, leaving a short count.
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got;
}

std::string mtpRequest(const std::string& path, const std::string& user) {
    return tn::sharing::MtpFileRequest(path, 0, user);
}

void BM_MtpUpload200MB(benchmark::State& state) {
    Setup& s = setup();
    const std::string request = mtpRequest(s.folder + "big.mp3", "reader");
    const size_t expected = tn::sharing::MtpOkHeader(kBigFile, 0).size() + kBigFile;
    for (auto _ : state) {
        if (fetch(s.server.port(), request, expected) != expected) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}
// Real time is needed because the server works on another thread, whose CPU time the client
// thread's own would not show.
BENCHMARK(BM_MtpUpload200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// nginx from Debian on a free loopback port, serving the same folder.
class Nginx {
public:
    explicit Nginx(const std::string& root) {
        const char* exe = "/usr/sbin/nginx";
        if (::access(exe, X_OK) != 0) return;
        // The probe socket binds with port zero, getsockname tells which port the kernel gave, and
        // closing it leaves that number for nginx to listen on.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        ::close(probe);
        const std::string conf = dir_.path().string() + "/nginx.conf";
        // With daemon and master process off, the spawned pid is the serving process itself, so
        // stop() can signal and reap it. The temp paths and the error log go to the private
        // directory instead of system ones. The temporary stream closes at the end of the
        // statement, so the file is complete before the spawn.
        std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                            << "pid " << dir_.path().string() << "/nginx.pid;\n"
                            << "error_log " << dir_.path().string() << "/error.log;\n"
                            << "events { worker_connections 64; }\n"
                            << "http {\n access_log off;\n sendfile on;\n tcp_nopush on;\n"
                            << " client_body_temp_path " << dir_.path().string() << ";\n"
                            << " proxy_temp_path " << dir_.path().string() << ";\n"
                            << " fastcgi_temp_path " << dir_.path().string() << ";\n"
                            << " uwsgi_temp_path " << dir_.path().string() << ";\n"
                            << " scgi_temp_path " << dir_.path().string() << ";\n"
                            << " server { listen 127.0.0.1:" << port_ << "; root " << root << "; }\n}\n";
        std::vector<std::string> args = {exe, "-e", dir_.path().string() + "/error.log", "-p", dir_.path().string(),
                                         "-c", conf};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, exe, nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        // Ready once it accepts.
        for (int i = 0; i < 500; ++i) {
            // Up to 500 tries 10 ms apart, about 5 seconds; after that stop() ends the process and
            // running() reports false.
            const int fd = connectTo(port_);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            ::usleep(10000);
        }
        stop();
    }
    ~Nginx() { stop(); }
    bool running() const { return pid_ > 0; }
    uint16_t port() const { return port_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    tn::testkit::TempDir dir_{"bench-nginx"};
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

void BM_NginxDownload200MB(benchmark::State& state) {
    Setup& s = setup();
    Nginx nginx(s.dir.path().string());
    if (!nginx.running()) {
        state.SkipWithError("nginx is not installed (scripts/deps.sh installs it); no comparison");
        for (auto _ : state) {
        }
        return;
    }
    // HTTP/1.0 without keep-alive makes the server close after the body, which is what ends a
    // fetch asked for SIZE_MAX bytes.
    const std::string request = "GET /big.mp3 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        if (fetch(nginx.port(), request, SIZE_MAX) < kBigFile) state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigFile));
}
BENCHMARK(BM_NginxDownload200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Sixteen readers at once while another thread measures how long a posted call waits for
// the loop: the server must keep yielding to it.
void BM_Mtp16ConcurrentUploads(benchmark::State& state) {
    Setup& s = setup();
    const size_t expected = tn::sharing::MtpOkHeader(kConcurrentFile, 0).size() + kConcurrentFile;
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread prober([&] {
            while (!done) {
                std::mutex m;
                std::condition_variable cv;
                bool ran = false;
                const auto posted = Clock::now();
                s.loop.post([&] {
                    // Notifying under the lock keeps the prober inside its wait until notify_all
                    // returns; otherwise it could leave and destroy cv, which lives on its stack.
                    std::lock_guard lock(m);
                    ran = true;
                    cv.notify_all();
                });
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return ran; });
                latenciesUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::vector<std::thread> readers;
        std::atomic<int> shortReads{0};
        for (int i = 0; i < kConcurrent; ++i)
            readers.emplace_back([&, i] {
                if (fetch(s.server.port(), mtpRequest(s.folder + "mid.mp3", "r" + std::to_string(i)), expected) != expected)
                    ++shortReads;
            });
        for (auto& r : readers) r.join();
        // Set only once the readers are done, so probing spans the whole load; the prober finishes
        // its current probe and must be joined before done goes out of scope.
        done = true;
        prober.join();
        if (shortReads) state.SkipWithError("short transfer");
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    if (!latenciesUs.empty()) {
        // Indexes round down: with 200 samples the median is element 100, p99 element 198 and the
        // maximum element 199.
        state.counters["post_p50_us"] = latenciesUs[latenciesUs.size() / 2];
        state.counters["post_p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
        state.counters["post_max_us"] = latenciesUs.back();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kConcurrent * kConcurrentFile));
}
BENCHMARK(BM_Mtp16ConcurrentUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
