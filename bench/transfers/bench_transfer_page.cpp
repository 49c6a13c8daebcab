// The transfer page's 1,000 ms tick and the upload server's 2,000 ms refresh over 1,000 download
// and 1,000 upload rows, 16 of each live, and how long a call posted to the UI thread waits
// meanwhile; next to the same transfers run by the engine alone (the queue and the upload list
// without the page's lists, statistics and playlist entries). The page is shown, as the user
// watching the transfers sees it, so its lists are drawn as they change.
// Goal: the page's posted-call p99 at most 1.5 times the engine's. Prints figures; asserts nothing.

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtUiPump.h"
#include "player/PlayerController.h"
#include "sharing/CMP3Database.h"
#include "sharing/MtpServer.h"
#include "sharing/TransferQueue.h"
#include "sharing/UploadList.h"
#include "sharing/tests/TransferFixtures.h"
#include "shell/AnsiText.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"
#include "ui/Painting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tn::sharing::DownloadRow;
using tn::sharing::TransferQueue;
using tn::sharing::UploadList;

constexpr int kRows = 1000;
constexpr int kLive = 16;
constexpr size_t kSmallFile = 4000;
constexpr size_t kBigFile = 4u * 1024 * 1024;
constexpr long long kRate = 40000;  // bytes a second per connection: the big files stay live
constexpr int kMeasureSeconds = 12;

double g_engineP99Us = 0, g_pageP99Us = 0;

// A peer: its library folder's upload server on its own thread, at the bench's rate.
struct Peer {
    CMP3Database library;
    transfer_fixtures::ServerThread thread;
    Peer(const std::string& folder, const std::string& address, uint16_t port)
        : thread(address, port, (library.SetFolders(folder), &library), kRate) {}
};

// The shared files and the sixteen peers on 127.0.1.10-25, one port.
struct Setup {
    tn::testkit::TempDir dir{"bench-give"};
    std::string peerFolder;
    std::vector<std::string> smallIds, bigIds;
    std::vector<std::unique_ptr<Peer>> peers;
    uint16_t port = 0;

    Setup() {
        peerFolder = (dir.path() / "peer").string() + "/";
        fs::create_directories(peerFolder);
        for (int i = 0; i < kRows - kLive; ++i)
            smallIds.push_back(transfer_fixtures::WriteMp3(peerFolder + name("s", i), kSmallFile, uint32_t(i)));
        for (int i = 0; i < kLive; ++i)
            bigIds.push_back(transfer_fixtures::WriteMp3(peerFolder + name("b", i), kBigFile, uint32_t(5000 + i)));
        for (int i = 0; i < kLive; ++i) {
            peers.push_back(std::make_unique<Peer>(peerFolder, address(i), port));
            if (!peers.back()->thread.ok) std::fprintf(stderr, "bench: cannot listen on %s\n", address(i).c_str());
            port = peers.front()->thread.server.port();
        }
    }
    static std::string name(const char* prefix, int i) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%04d.mp3", prefix, i);
        return text;
    }
    static std::string address(int i) { return "127.0.1." + std::to_string(10 + i); }
};

Setup& setup() {
    static Setup s;
    return s;
}

tn::sharing::ResultList sourceOf(int peer, const std::string& path, const std::string& id, size_t size) {
    tn::sharing::ResultList list;
    auto r = std::make_unique<SEARCHRECORD>();
    r->PeerId = "peer" + std::to_string(peer);
    r->Address = Setup::address(peer);
    r->Path = path;
    std::replace(r->Path.begin(), r->Path.end(), '/', '\\');
    r->Size = int32_t(size);
    r->FileId = id;
    r->LengthText = "00:01";
    list.push_back(std::move(r));
    return list;
}

// Runs the UI thread's events for a while.
void serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Done>
bool serveUntil(Done done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One side of the comparison: the page, or the engine alone.
class Side {
public:
    virtual ~Side() = default;
    virtual TransferQueue& queue() = 0;
    virtual UploadList& uploads() = 0;
    virtual DownloadRow* queueDownload(tn::sharing::ResultList sources) = 0;
    virtual void tick() = 0;
};

class PageSide : public Side {
public:
    PageSide(const std::string& download, const std::string& cache) {
        page.SetFolders(download, cache);
        page.SetLibrary(&library, download + "MusicLibrary.tndb");
        page.Player = &player;
        page.StartUploadServer();
        page.resize(1000, 700);
        page.show();
    }
    ~PageSide() override { page.StopUploadServer(); }
    TransferQueue& queue() override { return page.Queue; }
    UploadList& uploads() override { return page.Uploads; }
    DownloadRow* queueDownload(tn::sharing::ResultList sources) override {
        return page.QueueDownload(std::move(sources), false);
    }
    void tick() override { page.TimerTimer(); }

private:
    CMP3Database library;
    tn::player::PlayerController player{nullptr};
    tn::forms::TFormGive page;
};

class EngineSide : public Side, private tn::sharing::MtpEvents {
public:
    EngineSide(const std::string& download, const std::string& cache) {
        queue_.settings().downloadFolder = download;
        queue_.settings().cacheFolder = cache;
        queue_.libraryDb = &library;
        tn::sharing::MtpServiceParams p;
        p.loop = &loop;
        p.events = this;
        p.port = 0;
        p.bindAddress = "127.0.0.1";
        tn::sharing::mtp_start_service(p);
        tn::sharing::mtp_set_library_database(&library);
        tn::sharing::mtp_server().setServedFolders({download, cache});
    }
    ~EngineSide() override {
        queue_.StopAll(tn::platform::UiDispatcher::kInfinite);
        tn::sharing::mtp_stop_service();
    }
    TransferQueue& queue() override { return queue_; }
    UploadList& uploads() override { return uploads_; }
    DownloadRow* queueDownload(tn::sharing::ResultList sources) override {
        return queue_.QueueDownload(std::move(sources), false);
    }
    void tick() override { queue_.Tick(); }

private:
    void mtpStreamStarted(tn::sharing::MtpConnection& conn) override { uploads_.StreamStarted(conn); }
    void mtpClosing(tn::sharing::MtpConnection& conn) override { uploads_.Closing(conn); }
    void mtpTimer() override { uploads_.Refresh(tn::platform::tickMs()); }

    CMP3Database library;
    tn::platform::qt::QtEventLoop loop;
    TransferQueue queue_{tn::sharing::DownloadSettings{}};
    UploadList uploads_{tn::sharing::mtp_server()};
};

// A reader of the side's upload server: fetches a file whole, or reads until told to stop.
void fetch(uint16_t port, const std::string& path, const std::string& user, const std::atomic<bool>* stop) {
    // The server keeps the connection for a next request: a whole file ends the read.
    const size_t whole = tn::sharing::MtpOkHeader(static_cast<long long>(fs::file_size(path)), 0).size() + fs::file_size(path);
    size_t got = 0;
    const int fd = tn::testing::connectLoopback(port);
    if (fd >= 0) {
        const std::string request = tn::sharing::MtpFileRequest(path, 0, user);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[65536];
        for (;;) {
            if (stop && *stop) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) == 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || (got += size_t(n)) >= whole) break;
        }
        ::close(fd);
    }
}

// Fills the side's lists (984 finished rows each, then 16 live), then measures for a while.
void run(benchmark::State& state, bool withPage) {
    Setup& s = setup();
    tn::testkit::TempDir home{"bench-give-home"};
    const std::string download = (home.path() / "down").string() + "/";
    const std::string cache = (home.path() / "cache").string() + "/";
    fs::create_directories(download);
    fs::create_directories(cache);
    for (int i = 0; i < kLive; ++i) fs::copy_file(s.peerFolder + Setup::name("b", i), download + Setup::name("u", i));
    tn::testkit::ScopedEnv bind{"TAVENORA_BIND_ADDRESS", std::string("127.0.0.1")};
    tn::testkit::ScopedEnv port{"TAVENORA_TCP_PORT", std::to_string(tn::testing::closedPort())};
    std::unique_ptr<Side> side;
    if (withPage)
        side = std::make_unique<PageSide>(download, cache);
    else
        side = std::make_unique<EngineSide>(download, cache);
    tn::sharing::MtpServer& server = tn::sharing::mtp_server();
    TransferQueue& queue = side->queue();
    queue.settings().nick = "carol";
    queue.settings().peerPort = s.port;
    queue.settings().busyBackoffMs = 100;
    queue.setMaxDownloads(kLive);
    tn::sharing::mtp_set_max_uploads(kLive);
    auto finished = [&] {
        return std::all_of(queue.rows().begin(), queue.rows().end(),
                           [](const auto& r) { return !r->download && r->status == tn::Ansi("완료"); });
    };

    // 984 downloads that finish, ticked as fast as they go, and as many finished uploads.
    for (int i = 0; i < kRows - kLive; ++i)
        side->queueDownload(sourceOf(i % kLive, s.peerFolder + Setup::name("s", i), s.smallIds[size_t(i)], kSmallFile));
    if (!serveUntil([&] {
            side->tick();
            return finished();
        }, 300000)) {
        state.SkipWithError("the downloads did not finish");
        return;
    }
    // The landed files go up to as many readers.
    std::atomic<int> fetched{0};
    std::thread readers([&] {
        for (int i = 0; i < kRows - kLive; ++i, ++fetched)
            fetch(server.port(), download + Setup::name("s", i), "r" + std::to_string(i), nullptr);
    });
    const bool served = serveUntil([&] { return fetched == kRows - kLive; }, 300000);
    readers.join();
    if (!served) {
        state.SkipWithError("the uploads did not finish");
        return;
    }
    serveUntil([&] { return int(side->uploads().rows().size()) == kRows - kLive; }, 10000);

    // Sixteen live of each.
    server.setUploadRateLimit(kRate);
    std::atomic<bool> stop{false};
    std::vector<std::thread> live;
    for (int i = 0; i < kLive; ++i) {
        side->queueDownload(sourceOf(i, s.peerFolder + Setup::name("b", i), s.bigIds[size_t(i)], kBigFile));
        live.emplace_back([&, i] { fetch(server.port(), download + Setup::name("u", i), "live" + std::to_string(i), &stop); });
    }
    serveUntil([&] {
        side->tick();
        return queue.runningDownloads() == kLive && tn::sharing::mtp_active_upload_count() == kLive;
    }, 60000);
    state.counters["download_rows"] = double(queue.rows().size());
    state.counters["upload_rows"] = double(side->uploads().rows().size());
    state.counters["live_downloads"] = queue.runningDownloads();
    state.counters["live_uploads"] = tn::sharing::mtp_active_upload_count();

    // The 1,000 ms tick (timed) and the server's own 2,000 ms refresh while a prober posts calls.
    std::vector<double> tickMs, latencyUs;
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto start = Clock::now();
        side->tick();
        tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    });
    std::atomic<bool> probing{true}, probed{false};
    std::thread prober([&] {
        while (probing) {
            std::mutex m;
            std::condition_variable cv;
            bool ran = false;
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(qApp, [&] {
                std::lock_guard lock(m);
                ran = true;
                cv.notify_all();
            }, Qt::QueuedConnection);
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return ran; });
            latencyUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - posted).count());
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        probed = true;
    });
    for (auto _ : state) {
        timer.start();
        serve(kMeasureSeconds * 1000);
        timer.stop();
    }
    probing = false;
    // Its last call runs once the loop serves again.
    serveUntil([&] { return probed.load(); }, 10000);
    prober.join();
    stop = true;
    for (auto& t : live) t.join();
    server.setUploadRateLimit(0);
    std::sort(latencyUs.begin(), latencyUs.end());
    std::sort(tickMs.begin(), tickMs.end());
    if (!latencyUs.empty()) {
        state.counters["post_p50_us"] = latencyUs[latencyUs.size() / 2];
        state.counters["post_p99_us"] = latencyUs[latencyUs.size() * 99 / 100];
        state.counters["post_max_us"] = latencyUs.back();
        (withPage ? g_pageP99Us : g_engineP99Us) = latencyUs[latencyUs.size() * 99 / 100];
    }
    if (!tickMs.empty()) state.counters["tick_max_ms"] = tickMs.back();
}

void BM_TransferEngineAlone(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_TransferEngineAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TransferPage(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_TransferPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);  // as the program does: a peer that leaves is a failed send
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tn::ui::SetUpPainting();  // as the program paints
    tn::platform::qt::QtUiPump pump;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_engineP99Us > 0 && g_pageP99Us > 0)
        std::printf("\nposted-call p99: page %.0f us, engine alone %.0f us: %.2fx (goal <= 1.5x)\n", g_pageP99Us,
                    g_engineP99Us, g_pageP99Us / g_engineP99Us);
    benchmark::Shutdown();
    return 0;
}
