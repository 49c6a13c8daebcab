// The search page under a flood of answers: ten keyword searches, each answered by 1,000 "R:"
// datagrams over loopback (one result line each, paced by the sender), so that tabs are pushed
// out, the main window's fill runs every second and a sub-search is set on every tab. Meanwhile
// a probe thread posts a call to the UI thread every millisecond; the time from post to run is
// the UI thread's posted-call latency. The same datagrams are taken in the same run by a peer
// search without the page, for comparison.
// Goal: p99 with the page at most three times that without it, and under 16 ms. Figures are printed,
// never asserted.
//
//   bench_search_page [ANSWERS_PER_SEARCH] [SEARCHES]

#include <arpa/inet.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/search/TFormSearch.h"
#include "platform/Net.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/PeerDatagram.h"
#include "sharing/PeerSearch.h"
#include "sharing/TUDPServer.h"
#include "shell/PeerList.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tn;
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// The far side: answers every query it gets with `answers` datagrams of one result line each.
class Answerer {
public:
    explicit Answerer(int answers) : answers_(answers) {
        socket_.bind(kLoopback, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~Answerer() {
        socket_.shutdownAndWake();
        thread_.join();
    }
    uint16_t port() const { return socket_.localPort(); }
    int sent() const { return sent_.load(); }

private:
    void run() {
        char buf[2048];
        int search = 0;
        for (;;) {
            uint32_t from;
            uint16_t port;
            const ssize_t n = socket_.recvFrom(buf, sizeof buf, from, port);
            if (n < 0) return;
            const auto q = sharing::ParsePeerDatagram(reinterpret_cast<const uint8_t*>(buf), size_t(n));
            if (!q || (q->command != "Q:" && q->command != "Q2:")) continue;
            const std::string head = sharing::AnswerHeader("far", q->body) + "\n";
            for (int i = 0; i < answers_; ++i) {
                char id[33];
                std::snprintf(id, sizeof id, "%08x%024x", search, i);
                const std::string title = (i % 2 ? "Odd " : "Even ") + std::to_string(i);
                const std::string line = "C:\\music\\" + std::string(q->body.substr(1, q->body.size() - 2)) + " " + title +
                                         ".mp3\n4000000\n03:00\n192\nSome Artist\n" + title + "\nAlbum\n1\n" + id +
                                         "\n\r\n";
                const std::string d = sharing::BuildPeerDatagram(q->tick[0], q->tick[1], "R:", head + line);
                socket_.sendTo(d.data(), d.size(), from, port);
                sent_.fetch_add(1);
                // Paced as many peers answer: a receive buffer is not a flood gate.
                std::this_thread::sleep_for(std::chrono::microseconds(150));
            }
            ++search;
        }
    }
    platform::UdpSocket socket_;
    std::thread thread_;
    const int answers_;
    std::atomic<int> sent_{0};
};

// Posts a call to the UI thread every millisecond and keeps the post-to-run times.
class Probe {
public:
    explicit Probe(platform::UiDispatcher& ui) : ui_(ui) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const auto posted = Clock::now();
                ui_.post([this, posted] {
                    latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Probe() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    // UI thread, after stop().
    std::vector<double> take() { return std::move(latencies_); }

private:
    platform::UiDispatcher& ui_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<double> latencies_;
};

struct Figures {
    double p50 = 0, p99 = 0, max = 0;
    size_t samples = 0;
    size_t taken = 0;
    double seconds = 0;
};

Figures figures(std::vector<double> v, size_t taken, double seconds) {
    Figures f;
    f.samples = v.size();
    f.taken = taken;
    f.seconds = seconds;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.p50 = v[v.size() / 2];
    f.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    f.max = v.back();
    return f;
}

// Runs the Qt loop until done() holds.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    loop.exec();
}

// The far side and a peer list holding it, for one search engine with its own UDP server.
struct Rig {
    explicit Rig(int answers) : far(answers) {
        peers.Allocate(CPIDList::kSessionCapacity);
        PeerRecord r;
        PeerAddress a;
        a.Set(127, 0, 0, 1, 0);
        r.SetAddress(a);
        r.SetName("far");
        peers.AddUnique(r.GetToken());
    }
    void wire(sharing::PeerSearch& search, sharing::TUDPServer& udp) {
        udp.ListenUdp(0);
        search.udp = &udp;
        search.peers = &peers;
        search.peerUdpPort = far.port();
    }
    Answerer far;
    CPIDList peers;
};

// The engine alone: its own UDP server and result lists, no view.
Figures withoutPage(int searches, int answers) {
    platform::UiDispatcher& ui = platform::UiDispatcher::instance();
    Rig rig(answers);
    sharing::PeerSearch engine;
    sharing::TUDPServer udp([&](const uint8_t* d, size_t n, uint32_t a, uint16_t p) { engine.HandlePeerDatagram(d, n, a, p); });
    rig.wire(engine, udp);
    std::vector<sharing::ResultList> lists(static_cast<size_t>(searches));
    size_t taken = 0;
    const auto start = Clock::now();
    Probe probe(ui);
    for (int i = 0; i < searches; ++i) {
        engine.FillTargets();
        engine.StartSearch("w" + std::to_string(i), &lists[size_t(i)], 30);
        runUntil([&] { return !engine.Searching(); });
        taken += lists[size_t(i)].size();
    }
    probe.stop();
    runUntil([] { return true; });  // the probe's last calls
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    udp.StopUdp();
    return figures(probe.take(), taken, seconds);
}

// The page: typed searches, the main window's fill every second, a sub-search on every tab.
Figures withPage(int searches, int answers, size_t& rowsShown, double& treePaintMs) {
    platform::UiDispatcher& ui = platform::UiDispatcher::instance();
    Rig rig(answers);
    forms::TFormSearch page;
    page.resize(1000, 700);
    page.show();
    // Shown and painted once before the clock starts: fonts load on the first paint.
    runUntil([] { return true; });
    page.repaint();
    sharing::TUDPServer udp([&](const uint8_t* d, size_t n, uint32_t a, uint16_t p) { page.Search.HandlePeerDatagram(d, n, a, p); });
    rig.wire(page.Search, udp);
    page.ButtonSearch->setEnabled(true);
    QTimer mainTimer;  // the main window's 500 ms tick fills on even ticks
    int ticks = 0;
    QObject::connect(&mainTimer, &QTimer::timeout, [&] {
        if (++ticks % 2 == 0) page.FillResultRows();
    });
    mainTimer.start(500);
    size_t taken = 0;
    const auto start = Clock::now();
    Probe probe(ui);
    for (int i = 0; i < searches; ++i) {
        page.EditKeyword->setText(QString::fromLatin1("w%1").arg(i));
        page.ButtonSearchClick();
        page.EditKeyword2->setText(QStringLiteral("even"));
        const int slot = page.RunningSlot;
        runUntil([&] { return !page.Search.Searching(); });
        taken += page.Slots[size_t(slot)].list->size();
    }
    probe.stop();
    runUntil([] { return true; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rowsShown = size_t(page.ResultModel()->rowCountTotal());
    // What one repaint of the result tree costs, for scale.
    std::vector<double> paints;
    for (int i = 0; i < 21; ++i) {
        const auto t = Clock::now();
        page.cxTreeList_Results->viewport()->repaint();
        paints.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    std::sort(paints.begin(), paints.end());
    treePaintMs = paints[paints.size() / 2];
    udp.StopUdp();
    return figures(probe.take(), taken, seconds);
}

void print(const char* what, const Figures& f) {
    std::printf("%-22s answers taken %6zu in %5.1f s   posted-call latency p50 %6.3f ms  p99 %6.3f ms  max %7.3f ms  (%zu calls)\n",
                what, f.taken, f.seconds, f.p50, f.p99, f.max, f.samples);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tn::ui::InstallFontMap();
    tn::ui::SetUpPainting();
    tn::platform::qt::QtUiPump pump;
    const int answers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int searches = argc > 2 ? std::atoi(argv[2]) : 10;
    std::printf("%d searches, %d \"R:\" datagrams each (one result line), over loopback\n", searches, answers);
    const Figures base = withoutPage(searches, answers);
    size_t rows = 0;
    double treePaintMs = 0;
    const Figures page = withPage(searches, answers, rows, treePaintMs);
    print("peer search, no page", base);
    print("search page", page);
    std::printf("last tab's rows shown (sub-search \"even\"): %zu; one repaint of the result tree: %.3f ms (median)\n",
                rows, treePaintMs);
    const double ratio = base.p99 > 0 ? page.p99 / base.p99 : 0;
    std::printf("p99 page / no page: %.2f (goal <= 3.00: %s); page p99 %.3f ms (goal < 16 ms: %s)\n", ratio,
                ratio <= 3.0 ? "met" : "missed", page.p99, page.p99 < 16.0 ? "met" : "missed");
    return 0;
}
