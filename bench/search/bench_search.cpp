// Answering peer queries from a full library of 65,536 records.
//   - the worst case (through the library's search index, as the program answers): 8 positive
//     terms that every record matches and 8 negative terms of which only the last excludes each
//     record, so nothing is answered; in the usual order and in the order worst for the index.
//     Goal: at most 1 ms per query in either order.
//   - datagrams answered per second by one peer with that library: a "Q:" over loopback, its
//     "R:" answer back, one at a time.
// Figures are printed, never asserted.
#include "platform/Net.h"
#include "platform/Thread.h"
#include "shell/PeerList.h"
#include "sharing/AnswerPeerQuery.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerDatagram.h"
#include "sharing/PeerSearch.h"
#include "sharing/TUDPServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace tn::sharing;

// 65,536 records whose names, titles and artists all hold the words TRK ONE TWO SIX TEN BIG RED
// and the extension MP3; each also has a number of its own.
const CMP3Database& library() {
    static CMP3Database* db = [] {
        auto* d = new CMP3Database;
        for (int i = 0; i < CMP3Database::kMaxRecords; ++i) {
            auto r = std::make_unique<CMP3Data>();
            char name[96], title[34], id[33];
            std::snprintf(name, sizeof name, "Trk %05d - One Two Six (Ten Big Red mix).mp3", i);
            std::snprintf(title, sizeof title, "One Two %05d", i);
            std::snprintf(id, sizeof id, "%032x", i * 2654435761u);
            r->SetFolder("/home/user/Music/Some Artist/Album Name/");
            r->SetFileName(name);
            r->SetTitle(title);
            r->SetArtist("Big Red Band");
            r->SetAlbum("Ten Years");
            r->SetFileID(id);
            r->SetFileSize(4000000 + i);
            r->SetLength(200 + i % 100);
            r->SetBitrate(192);
            d->Add(std::move(r));
        }
        return d;
    }();
    return *db;
}

// 16 lines of 5 characters: 80, the longest query that is answered at all.
const std::string kWorstQuery =
    "+TRK\n+ONE\n+TWO\n+SIX\n+TEN\n+BIG\n+RED\n+MP3\n"
    "-AAA\n-BBB\n-CCC\n-DDD\n-EEE\n-FFF\n-GGG\n-MP3\n";

// How the program answers: through the library's search index.
void BM_WorstCaseAnswer(benchmark::State& state) {
    const CMP3Database& db = library();
    LibraryQueryIndex index;
    index.Sync(db);
    for (auto _ : state) {
        const std::string answer = AnswerPeerQuery(db, kWorstQuery, false, "127.0.0.1", nullptr, &index);
        if (!answer.empty()) state.SkipWithError("the worst-case query found something");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * db.GetCount());
    state.SetLabel("65,536 records, 8 + 8 terms, no match");
}
BENCHMARK(BM_WorstCaseAnswer)->Unit(benchmark::kMillisecond);

// Terms ordered against the index's guess: every negative term looks as likely to match as the
// one that really excludes, which comes last, so each record is tried with eight terms.
void BM_WorstCaseAnswerAdversarial(benchmark::State& state) {
    const CMP3Database& db = library();
    LibraryQueryIndex index;
    index.Sync(db);
    const std::string query =
        "+TRK\n+ONE\n+TWO\n+SIX\n+TEN\n+BIG\n+RED\n+MP3\n"
        "-TRX\n-ONX\n-TWX\n-SIZ\n-TEX\n-BIX\n-REX\n-MP3\n";
    for (auto _ : state) {
        const std::string answer = AnswerPeerQuery(db, query, false, "127.0.0.1", nullptr, &index);
        if (!answer.empty()) state.SkipWithError("the query found something");
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel("65,536 records, 8 + 8 terms, no match, worst order");
}
BENCHMARK(BM_WorstCaseAnswerAdversarial)->Unit(benchmark::kMillisecond);

// The same without the index: every record normalised for every query.
void BM_WorstCaseAnswerUnindexed(benchmark::State& state) {
    const CMP3Database& db = library();
    for (auto _ : state) benchmark::DoNotOptimize(AnswerPeerQuery(db, kWorstQuery, false, "127.0.0.1", nullptr));
    state.SetLabel("65,536 records, 8 + 8 terms, no match, no index");
}
BENCHMARK(BM_WorstCaseAnswerUnindexed)->Unit(benchmark::kMillisecond);

// Building the index (after the library changed, and once a minute).
void BM_IndexBuild(benchmark::State& state) {
    const CMP3Database& db = library();
    LibraryQueryIndex index;
    for (auto _ : state) {
        index.Invalidate();
        index.Sync(db);
        benchmark::DoNotOptimize(index.Size());
    }
    state.SetLabel("65,536 records");
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

void BM_FirstTermMisses(benchmark::State& state) {
    const CMP3Database& db = library();
    const std::string query = "+NOWHERE\n+ONE\n+TWO\n";
    LibraryQueryIndex index;
    for (auto _ : state) benchmark::DoNotOptimize(AnswerPeerQuery(db, query, false, "127.0.0.1", nullptr, &index));
    state.SetLabel("65,536 records, no match at the first term");
}
BENCHMARK(BM_FirstTermMisses)->Unit(benchmark::kMillisecond);

void answeredPerSecond(benchmark::State& state, const std::string& query, long linesPerAnswer) {
    tn::platform::UiDispatcher dispatcher;
    PeerSearch engine(&dispatcher);
    tn::CPIDList peers;
    engine.library = &library();
    engine.peers = &peers;
    engine.nick = [] { return std::string("bench"); };
    TUDPServer udp([&](const uint8_t* d, size_t n, uint32_t a, uint16_t p) { engine.HandlePeerDatagram(d, n, a, p); },
                   &dispatcher);
    engine.udp = &udp;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (!udp.ListenUdp(0)) {
        state.SkipWithError("no UDP port");
        return;
    }
    tn::platform::UdpSocket asker;
    asker.bind(loopback, 0);
    std::atomic<long> replies{0};  // result lines received
    std::thread reader([&] {
        char buf[2048];
        for (;;) {
            uint32_t a;
            uint16_t p;
            const ssize_t n = asker.recvFrom(buf, sizeof buf, a, p);
            if (n < 0) return;
            long lines = 0;
            for (ssize_t i = 0; i + 1 < n; ++i) lines += buf[i] == '\r' && buf[i + 1] == '\n';
            dispatcher.notify([&] { replies.fetch_add(lines); });
        }
    });
    const std::string datagram = BuildPeerDatagram(0u, "Q:", query);
    long expected = 0;
    for (auto _ : state) {
        asker.sendTo(datagram.data(), datagram.size(), loopback, udp.LocalPort());
        expected += linesPerAnswer;
        if (!dispatcher.pumpUntil([&] { return replies.load() >= expected; }, 10000)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    udp.StopUdp();
    asker.shutdownAndWake();
    reader.join();
}

// A query one record near the end answers: the whole library is walked each time.
void BM_DatagramsAnsweredLateHit(benchmark::State& state) {
    answeredPerSecond(state, "+ONE\n+TWO\n+65000\n", 1);
    state.SetLabel("query, full walk, one line back");
}
BENCHMARK(BM_DatagramsAnsweredLateHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A query every record answers: the walk stops at the 50th line, which fill several datagrams.
void BM_DatagramsAnsweredFifty(benchmark::State& state) {
    answeredPerSecond(state, "+BIG\n+RED\n", 50);
    state.SetLabel("query, 50 lines back in several datagrams");
}
BENCHMARK(BM_DatagramsAnsweredFifty)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
