/*
 * Runs the peer search over the loopback interface: it answers queries, takes in results, repeats
 * background queries, browses one peer's library and merges in locker results. The fixture wires a
 * server, an engine, a peer list and a small library together, and received datagrams go from the
 * server into the engine. Where a test needs a far side, it is a real socket. Search threads hand
 * work to the page through the dispatcher, so a test has to pump it until a condition holds. A
 * search has to end before its result list goes away.
 */
#include "sharing/PeerSearch.h"

#include "devservice/DevService.h"
#include "platform/Net.h"
#include "shell/AnsiText.h"
#include "shell/PeerList.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerDatagram.h"
#include "sharing/Search.h"
#include "sharing/TUDPServer.h"
#include "tools/testkit/UdpCollector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tn::sharing {
namespace {

using platform::UiDispatcher;

// An upper bound only: a wait ends as soon as its condition holds, so a passing test doesn't take
// this long.
constexpr uint32_t kWaitMs = 20000;
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::string fileId(int n) {
    // Room for 32 hex digits and the closing zero. A result line with a longer id is skipped. Ids
    // 10 and 11 contain a letter, which the tests on upper and lower case rely on.
    char text[33];
    std::snprintf(text, sizeof text, "%032x", n);
    return text;
}

PeerRecord peer(const std::string& name, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    PeerRecord r;
    PeerAddress addr;
    addr.Set(a, b, c, d, 0);
    r.SetAddress(addr);
    r.SetName(name);
    return r;
}

// Records what the page would show.
struct RecordingView : SearchView {
    std::vector<int> progress;
    std::vector<std::string> actions;
    int finished = 0, stopped = 0, added = 0, keywordCleared = 0;
    std::vector<int> userCounts;
    void showProgress(int p) override { progress.push_back(p); }
    void showStatusAction(const std::string& t) override { actions.push_back(t); }
    void resultsAdded(ResultList&) override { ++added; }
    void clearKeyword() override { ++keywordCleared; }
    void searchFinished() override { ++finished; }
    void searchStopped() override { ++stopped; }
    void showUserCount(int n) override { userCounts.push_back(n); }
};

// The far side of a test: a socket that keeps what it receives and wakes the page's waits.
struct FarPeer : testing::UdpCollector {
    UiDispatcher* dispatcher;

    // The dispatcher is held by reference and must outlive this object. With port 0 the system
    // picks a free one.
    explicit FarPeer(UiDispatcher& d, uint32_t address = kLoopback, uint16_t port = 0)
        : UdpCollector([&d](const std::function<void()>& keep) { d.notify(keep); }, address, port), dispatcher(&d) {
        EXPECT_TRUE(bound());
    }
    void send(const std::string& d, uint16_t port) { UdpCollector::send(d, kLoopback, port); }
    // Counts everything received so far, so a second wait asks for 2, not for 1. Pumping also lets
    // the page work on its answer in the meantime.
    bool waitFor(int n) {
        return dispatcher->pumpUntil([this, n] { return count() >= n; }, kWaitMs);
    }
};

// Members are destroyed in reverse order: udp, whose handler uses engine, goes before it, and the
// view, list and library that engine points to go after it.
class PeerSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        peers.Allocate(CPIDList::kSessionCapacity);
        // This one song is what the replies are checked against: 61 seconds become "01:01", and
        // the album and track left unset come out as empty lines.
        auto song = std::make_unique<CMP3Data>();
        song->SetFolder("/music/pop/");
        song->SetFileName("Love Song.mp3");
        song->SetTitle("Love Song");
        song->SetArtist("Singer");
        song->SetFileID(fileId(1));
        song->SetFileSize(123456);
        song->SetLength(61);
        song->SetBitrate(128);
        library.Add(std::move(song));
        engine.view = &view;
        engine.peers = &peers;
        engine.library = &library;
        engine.nick = [] { return std::string("answerer"); };
        engine.udp = &udp;
        // No pauses, so that a search ends as soon as its targets are walked. IntakeTest raises
        // lateStepMs again.
        engine.pauseMs = 0;
        engine.lateStepMs = 0;
        ASSERT_TRUE(udp.ListenUdp(0));
        port = udp.LocalPort();
    }
    void TearDown() override { udp.StopUdp(); }

    UiDispatcher dispatcher;
    RecordingView view;
    CPIDList peers;
    CMP3Database library;
    PeerSearch engine{&dispatcher};
    TUDPServer udp{[this](const uint8_t* d, size_t n, uint32_t a, uint16_t p) { engine.HandlePeerDatagram(d, n, a, p); },
                   &dispatcher};
    uint16_t port = 0;
};

TEST_F(PeerSearchTest, AnswersQueriesOverUdpWithTheQueryTick) {
    FarPeer far(dispatcher);
    // Unequal tick bytes show in the reply whether they were echoed in the right order.
    far.send(BuildPeerDatagram(uint8_t{0xAB}, uint8_t{0xCD}, "Q:", "+love\n"), port);
    ASSERT_TRUE(far.waitFor(1));
    const std::string reply = far.at(0);
    EXPECT_EQ(reply.substr(0, 3), std::string("\x01\xAB\xCD"));
    EXPECT_EQ(reply.substr(3), "R:answerer\t+love|\t\n\\music\\pop\\Love Song.mp3\n123456\n01:01\n128\nSinger\nLove Song\n\n\n" +
                                   fileId(1) + "\n\r\n");
    EXPECT_EQ(engine.QueriesReceived, 1);
    EXPECT_EQ(engine.QueriesAnswered, 1);
    EXPECT_EQ(engine.ResultLinesSent, 1);
    EXPECT_EQ(engine.Chart.CountOf("love"), 1);

    // Not found, not counted for the chart ("Q2:"), a refused one: no answer, still received.
    far.send(BuildPeerDatagram(0u, "Q2:", "+nothing\n"), port);
    // Only this second query gets an answer. Its arrival shows that the one before it was handled
    // too, since loopback keeps the order.
    far.send(BuildPeerDatagram(0u, "Q2:", "+song\n"), port);
    ASSERT_TRUE(far.waitFor(2));
    EXPECT_EQ(engine.QueriesReceived, 3);
    EXPECT_EQ(engine.QueriesAnswered, 2);
    EXPECT_EQ(engine.Chart.CountOf("song"), 0);

    // While quitting every datagram is dropped.
    engine.quitPending = [] { return true; };
    const std::string q = BuildPeerDatagram(0u, "Q:", "+love\n");
    engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(q.data()), q.size(), kLoopback, port);
    EXPECT_EQ(engine.QueriesReceived, 3);
}

TEST_F(PeerSearchTest, PeerListCommands) {
    FarPeer far(dispatcher);
    std::vector<std::string> tokens;
    for (int i = 0; i < 12; ++i) tokens.emplace_back(peer("p" + std::to_string(i), 127, 0, 9, i).GetToken());
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(peers.AddUnique(tokens[i]));

    // With 11 peers "T,1" starts at 11 - 1 = 10, the last one.
    far.send(BuildPeerDatagram(uint8_t{1}, uint8_t{2}, "PQ:", "T,1"), port);
    ASSERT_TRUE(far.waitFor(1));
    EXPECT_EQ(far.at(0), std::string("\x01\x01\x02PR:") + tokens[10]);

    // A known token changes nothing; a new one is shown in the user count.
    const std::string known = BuildPeerDatagram(0u, "P:", tokens[3]);
    engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(known.data()), known.size(), kLoopback, 1);
    EXPECT_TRUE(view.userCounts.empty());
    // One new token and one known: 11 + 1 = 12, and the view is told once for the whole datagram.
    const std::string fresh = BuildPeerDatagram(0u, "PR:", tokens[11] + tokens[0]);
    engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size(), kLoopback, 1);
    EXPECT_EQ(view.userCounts, std::vector<int>{12});
    const std::string shortToken = BuildPeerDatagram(0u, "P:", tokens[1].substr(1));
    engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(shortToken.data()), shortToken.size(), kLoopback, 1);
    const std::string odd = BuildPeerDatagram(0u, "PR:", tokens[1] + "x");
    engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(odd.data()), odd.size(), kLoopback, 1);
    EXPECT_EQ(peers.GetCount(), 12);
}

TEST(TUDPServer, HandsOverFourBytesAndMoreOnly) {
    UiDispatcher dispatcher;
    std::vector<size_t> lengths;
    TUDPServer server([&](const uint8_t*, size_t n, uint32_t, uint16_t) { lengths.push_back(n); }, &dispatcher);
    ASSERT_TRUE(server.ListenUdp(0));
    EXPECT_TRUE(server.Running());
    FarPeer far(dispatcher);
    // Sizes on both sides of the limits: 3 is below the least size, and 2,100 is above the 2,048
    // the buffer holds.
    for (size_t n : {3u, 4u, 5u, 1024u, 2100u}) far.send(std::string(n, '\x01'), server.LocalPort());
    // Loopback keeps the order: had the 3-byte datagram been handed over, it would come first.
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return lengths.size() >= 4; }, kWaitMs));
    EXPECT_EQ(lengths, (std::vector<size_t>{4, 5, 1024, 2048}));  // longer ones are cut to the buffer

    // A second server cannot take a port in use.
    TUDPServer other([](const uint8_t*, size_t, uint32_t, uint16_t) {}, &dispatcher);
    EXPECT_FALSE(other.ListenUdp(server.LocalPort()));
    EXPECT_EQ(other.SendPeerDatagram("x", 1, kLoopback, 9), -1);
}

TEST(TUDPServer, StopWithDatagramsInFlightReturnsAndCanListenAgain) {
    UiDispatcher dispatcher;
    std::atomic<int> handled{0};
    TUDPServer server([&](const uint8_t*, size_t, uint32_t, uint16_t) { handled.fetch_add(1); }, &dispatcher);
    // Three rounds show that a stopped server can listen again; each may get a different port, so
    // it is read anew.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(server.ListenUdp(0));
        const uint16_t port = server.LocalPort();
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            platform::UdpSocket s;
            s.bind(kLoopback, 0);
            const std::string d = BuildPeerDatagram(0u, "Q:", "+x\n");
            while (flooding.load()) s.sendTo(d.data(), d.size(), kLoopback, port);
        });
        const int before = handled.load();
        // Wait until the receiver is handing datagrams over, then stop it mid-stream.
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return handled.load() > before + 5; }, kWaitMs));
        server.StopUdp();
        EXPECT_FALSE(server.Running());
        const int after = handled.load();
        // Runs whatever was still queued for the page when the server stopped.
        dispatcher.pump();
        EXPECT_EQ(handled.load(), after);  // nothing is handed over once stopped
        // The thread leaves its loop only on this flag; joining first would wait for ever.
        flooding.store(false);
        flood.join();
    }
}

// ---- result intake -----------------------------------------------------------------------------

std::string line(const std::string& path, const std::string& size, const std::string& id,
                 const std::string& title = "Love Song") {
    return path + "\n" + size + "\n03:00\n128\nSinger\n" + title + "\nAlbum\n1\n" + id + "\n\r\n";
}

// Keeps one search for "love" open for the tests. With no targets it sends nothing and just waits
// for late answers, so the tests can feed it datagrams by hand.
class IntakeTest : public PeerSearchTest {
protected:
    void SetUp() override {
        // Goes first, because it sets lateStepMs to 0 and would undo the value below.
        PeerSearchTest::SetUp();
        engine.lateStepMs = 3600 * 1000;  // the search waits for late answers until stopped
        ASSERT_TRUE(engine.StartSearch("love", &results, 30));
        // StartSearch returns before the query is in place, and an answer that came earlier would
        // match no query.
        ASSERT_TRUE(dispatcher.pumpUntil([this] { return !engine.CurrentQuery.empty(); }, kWaitMs));
        ASSERT_EQ(engine.CurrentQuery, "+love\n");
    }
    void TearDown() override {
        // results is destroyed before the engine, so the search that points to it has to end
        // first.
        engine.StopSearch();
        platform::resetTickSource();
        PeerSearchTest::TearDown();
    }
    void answer(const std::string& query, const std::string& lines, uint8_t lo = 0, uint8_t hi = 0) {
        std::string head = "nick\t";
        for (char c : query) head += c == '\n' ? '|' : c;
        const std::string d = BuildPeerDatagram(lo, hi, "R:", head + "\t\n" + lines);
        engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(d.data()), d.size(), htonl(0x7F000005), 7674);
    }
    ResultList results;
};

TEST_F(IntakeTest, SkipsAndStops) {
    // The low 16 bits are 0x0010. Echoing 0x10, 0x00 gives 0 ms, echoing zeros gives 16 ms.
    platform::setTickSource([] { return 0x00050010u; });
    // A bad size or id costs one line, while an unwanted file type ends the datagram. Of the six
    // lines the third and fourth are kept, and the sixth isn't reached although it is a good one.
    answer("+love\n", line("C:\\a\\Love Song.mp3", "0", fileId(1)) +      // size 0: skipped
                          line("C:\\a\\Love Song.mp3", "5", fileId(1) + "0") +  // 33-digit id: skipped
                          line("C:\\a\\Love Song.MP3", "5", fileId(2)) +
                          line("C:\\a\\Love Song.tave", "6", fileId(3)) +
                          line("C:\\a\\Love Song.wav", "7", fileId(4)) +   // ends this datagram
                          line("C:\\a\\Love Song.mp3", "8", fileId(5)),
           0x10, 0x00);
    ASSERT_EQ(results.size(), 2u);
    const SEARCHRECORD& r = *results[0];
    EXPECT_EQ(r.PeerId, "nick");
    EXPECT_EQ(r.Address, "127.0.0.5");
    EXPECT_EQ(r.ResponseMs, 0);
    EXPECT_EQ(r.Path, "C:\\a\\Love Song.MP3");
    EXPECT_EQ(r.Size, 5);
    EXPECT_EQ(r.Query, "+love\n");
    EXPECT_EQ(r.Quantity, 1);
    EXPECT_EQ(results[1]->ResponseMs, 0);

    // The tick bytes decide the response time.
    answer("+love\n", line("C:\\b\\love.mp3", "1", fileId(6)), 0x00, 0x00);
    EXPECT_EQ(results.back()->ResponseMs, 0x10);

    // A re-check failure also ends the datagram; other queries and lines without "\r\n" are dropped.
    answer("+love\n", line("C:\\b\\glove.mp3", "1", fileId(7), "x") + line("C:\\b\\love.mp3", "1", fileId(8)));
    answer("+other\n", line("C:\\b\\other love.mp3", "1", fileId(9)));
    answer("+love\n", "C:\\b\\love.mp3\n1\n");
    // Still 3: "glove" has "love" only inside a word, which is no match, and the good line behind
    // it went down with its datagram.
    EXPECT_EQ(results.size(), 3u);
    EXPECT_TRUE(engine.Searching());
}

TEST_F(IntakeTest, ResponseTimeWrap) {
    platform::setTickSource([] { return 0x00000010u; });
    answer("+love\n", line("C:\\a\\love.mp3", "1", fileId(1)), 0xF0, 0xFF);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->ResponseMs, 1000);
}

TEST_F(IntakeTest, TheThousandthResultStopsTheSearch) {
    // 998 empty records leave room for two. Of the three lines below the third is not added,
    // because the second brings the list to 1,000 and ends the search inside the same call.
    for (int i = 0; i < 998; ++i) results.push_back(std::make_unique<SEARCHRECORD>());
    answer("+love\n", line("C:\\a\\love.mp3", "1", fileId(1)) + line("C:\\a\\love.mp3", "1", fileId(2)) +
                          line("C:\\a\\love.mp3", "1", fileId(3)));
    EXPECT_EQ(results.size(), 1000u);
    EXPECT_FALSE(engine.Searching());
    EXPECT_EQ(view.finished, 1);
    answer("+love\n", line("C:\\a\\love.mp3", "1", fileId(4)));
    EXPECT_EQ(results.size(), 1000u);
}

TEST_F(IntakeTest, BackgroundAnswersGoToTheBackgroundList) {
    engine.AddBackgroundQuery("+{" + fileId(10) + "}\n");
    // The queue holds the text in upper case, and an answer has to repeat it exactly. The id
    // inside the braces does match the lower-case id of the result line, and the file name plays
    // no part.
    answer(engine.BackgroundQueries[0].text, line("C:\\x\\anything.mp3", "9", fileId(10)));
    ASSERT_EQ(engine.BackgroundResults.size(), 1u);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(engine.BackgroundResults[0]->Query, engine.BackgroundQueries[0].text);
    // Case-sensitive: the lower-case form is no background query and no current one.
    answer("+{" + fileId(10) + "}\n", line("C:\\x\\anything.mp3", "9", fileId(10)));
    EXPECT_EQ(engine.BackgroundResults.size(), 1u);
}

TEST_F(IntakeTest, AnswersToASentOutRequeryArriveUntilTheTransferWindowDropsIt) {
    uint32_t now = 1000;
    tn::platform::setTickSource([&] { return now; });
    const std::string query = platform::asciiUpper("+{" + fileId(11) + "}\n");
    ASSERT_TRUE(peers.AddUnique(peer("p", 127, 0, 0, 9).GetToken()));
    engine.AddBackgroundQuery(query);
    engine.SendBackgroundQueries(25);  // fewer peers than one round: sent to all and out of the queue
    ASSERT_TRUE(engine.BackgroundQueries.empty());
    // The query has left the queue, yet its answers still count, because the engine remembers what
    // it sent.
    answer(query, line("C:\\x\\late.mp3", "9", fileId(11)));
    EXPECT_EQ(engine.BackgroundResults.size(), 1u);
    // Forgets the query among the sent ones too, not just in the queue.
    engine.RemoveBackgroundQueries(query);
    answer(query, line("C:\\x\\later.mp3", "9", fileId(11)));
    EXPECT_EQ(engine.BackgroundResults.size(), 1u);
    // Nobody drops it: it is forgotten after a while all the same.
    engine.AddBackgroundQuery(query);
    engine.SendBackgroundQueries(25);
    // Exactly the limit is already enough. The entry is cleared by the next round of sending, even
    // when nothing is queued.
    now += PeerSearch::kLateAnswerMs;
    engine.SendBackgroundQueries(25);
    EXPECT_TRUE(engine.SentBackgroundQueries.empty());
    answer(query, line("C:\\x\\last.mp3", "9", fileId(11)));
    EXPECT_EQ(engine.BackgroundResults.size(), 1u);
    // The tick source refers to now, which ends with this test body, while TearDown still has a
    // search to stop.
    tn::platform::resetTickSource();
}

// ---- background re-queries --------------------------------------------------------------------

TEST_F(PeerSearchTest, BackgroundSendLimits) {
    // The 40 peers listed at the first round set the send limit, which stays at 40 when 20 more
    // join later.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(peers.AddUnique(peer("b" + std::to_string(i), 127, 0, 8, i).GetToken()));
    engine.AddBackgroundQuery("");
    EXPECT_TRUE(engine.BackgroundQueries.empty());
    engine.AddBackgroundQuery("+{abc}\n");
    engine.AddBackgroundQuery("+{def}\n");
    EXPECT_EQ(engine.BackgroundQueries[0].text, "+{ABC}\n");
    // An argument of 25 makes 26 sends, one more than it says. The second round adds 14 to reach
    // 40, where the query is dropped, the cursor returns to 0 and the round ends without going on
    // to the next query.
    engine.SendBackgroundQueries(25);
    EXPECT_EQ(engine.BackgroundQueries[0].sends, 26);
    EXPECT_EQ(engine.BackgroundCursor, 26);
    EXPECT_EQ(engine.BackgroundSendLimit, 40);
    engine.SendBackgroundQueries(25);  // reaches 40 after 14 more: dropped
    ASSERT_EQ(engine.BackgroundQueries.size(), 1u);
    EXPECT_EQ(engine.BackgroundQueries[0].text, "+{DEF}\n");
    EXPECT_EQ(engine.BackgroundCursor, 0);
    for (int i = 40; i < 60; ++i) ASSERT_TRUE(peers.AddUnique(peer("b" + std::to_string(i), 127, 0, 8, i).GetToken()));
    // 26 sends, then 14: two rounds are enough for 40, though the list now has 60.
    engine.SendBackgroundQueries(25);
    engine.SendBackgroundQueries(25);
    EXPECT_TRUE(engine.BackgroundQueries.empty());  // the limit stayed at 40
    EXPECT_EQ(engine.BackgroundSendLimit, 40);

    engine.AddBackgroundQuery("+{A}\n");
    engine.AddBackgroundQuery("+{B}\n");
    engine.AddBackgroundQuery("+{A}\n");
    // Each complete line removes one match: the first A goes and the second stays. C matches
    // nothing, and B without its line feed isn't taken.
    engine.RemoveBackgroundQueries("+{A}\n+{C}\n+{B}");  // the last line has no "\n"
    ASSERT_EQ(engine.BackgroundQueries.size(), 2u);
    EXPECT_EQ(engine.BackgroundQueries[0].text, "+{B}\n");
    EXPECT_EQ(engine.BackgroundQueries[1].text, "+{A}\n");
}

TEST_F(PeerSearchTest, BackgroundQueriesReachThePeers) {
    FarPeer far(dispatcher);
    // The peers are addressed on this one port, so records with a loopback address lead to the far
    // socket.
    engine.peerUdpPort = far.socket.localPort();
    ASSERT_TRUE(peers.AddUnique(peer("far", 127, 0, 0, 1).GetToken()));
    ASSERT_TRUE(peers.AddUnique(peer("noaddress", 0, 0, 0, 0).GetToken()));
    engine.AddBackgroundQuery("+{abc}\n");
    engine.SendBackgroundQueries(1);  // two sends: one to each record; 0.0.0.0 is skipped
    ASSERT_TRUE(far.waitFor(1));
    EXPECT_EQ(far.at(0).substr(3), "Q2:+{ABC}\n");
    EXPECT_EQ(engine.BackgroundQueries.empty(), true);  // the limit is the two peers
}

// ---- the search thread --------------------------------------------------------------------------

TEST_F(PeerSearchTest, KeywordSearchSendsToEveryTargetFromTheCursor) {
    FarPeer far(dispatcher);
    engine.peerUdpPort = far.socket.localPort();
    // 49 names share one address and the fiftieth record has none, so 50 targets come down to a
    // single datagram.
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(peers.AddUnique(peer("t" + std::to_string(i), 127, 0, 0, 1).GetToken()));
    ASSERT_TRUE(peers.AddUnique(peer("zero", 0, 0, 0, 0).GetToken()));
    engine.FillTargets();
    // A start in the middle makes the walk wrap: 20 to 49, then 0 to 19, back to 20.
    engine.SetTargetCursor(20);
    ResultList list;
    ASSERT_TRUE(engine.StartSearch("Love -hate", &list, 30));
    EXPECT_FALSE(engine.StartSearch("again", &list, 30));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    // Every target was walked; the one address they all name got the query once.
    ASSERT_TRUE(far.waitFor(1));
    EXPECT_EQ(far.at(0).substr(3), "Q:+Love\n-hate\n");
    ASSERT_GE(view.progress.size(), 2u);
    EXPECT_EQ(view.progress[0], 10);  // cursor 20, speed 30: the first pause after 10
    EXPECT_EQ(view.progress[1], 30);  // the cursor wrapped to 0, a multiple too
    EXPECT_EQ(engine.TargetCursor(), 20);
    EXPECT_EQ(view.finished, 1);
    EXPECT_EQ(view.actions.back(), Ansi("검색완료"));
    EXPECT_EQ(engine.RunningList(), nullptr);
    // Searching turns false before the search is fully gone, so the test waits for that as well.
    dispatcher.pumpUntil([&] { return engine.LiveSearches() == 0; }, kWaitMs);

    // A link search sends "Q2:"; a banned keyword sends nothing.
    engine.NextSearchIsQ2 = true;
    ASSERT_TRUE(engine.StartSearch("x", &list, 60));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    ASSERT_TRUE(far.waitFor(2));
    EXPECT_EQ(far.at(1).substr(3), "Q2:+x\n");  // loopback keeps the order: the first search sent one
    // The flag holds for one search and is cleared by it.
    EXPECT_FALSE(engine.NextSearchIsQ2);
    ASSERT_TRUE(engine.StartSearch("y", &list, 60, false));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_EQ(far.count(), 2);
}

// Greetings anyone can forge may list one address under hundreds of tokens: a search and a
// background re-query send each address one datagram per round, never one per token.
TEST_F(PeerSearchTest, EachAddressGetsOneDatagramPerRoundHoweverOftenListed) {
    FarPeer one(dispatcher, htonl(0x7f000001));
    FarPeer two(dispatcher, htonl(0x7f000002), one.socket.localPort());
    engine.peerUdpPort = one.socket.localPort();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(peers.AddUnique(peer("a" + std::to_string(i), 127, 0, 0, 1).GetToken()));
        ASSERT_TRUE(peers.AddUnique(peer("b" + std::to_string(i), 127, 0, 0, 2).GetToken()));
    }
    engine.FillTargets();
    ResultList list;
    auto search = [&](const std::string& word) {
        ASSERT_TRUE(engine.StartSearch(word, &list, 60));
        ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    };
    search("first");
    // The second search serves as a marker: had "first" been sent twice to an address, the repeat
    // would arrive ahead of it and show up as entry 1.
    search("marker");
    for (FarPeer* far : {&one, &two}) {
        ASSERT_TRUE(far->waitFor(2));
        EXPECT_EQ(far->at(0).substr(3), "Q:+first\n");
        EXPECT_EQ(far->at(1).substr(3), "Q:+marker\n");
    }
    // The re-query runs until its send limit (the 600 records), one address at a time.
    engine.AddBackgroundQuery("+{abc}\n");
    // The bound of 100 rounds ends the loop even if the queue never empties.
    for (int i = 0; i < 100 && !engine.BackgroundQueries.empty(); ++i) engine.SendBackgroundQueries(25);
    EXPECT_TRUE(engine.BackgroundQueries.empty());
    search("after");
    for (FarPeer* far : {&one, &two}) {
        ASSERT_TRUE(far->waitFor(4));
        EXPECT_EQ(far->at(2).substr(3), "Q2:+{ABC}\n");
        EXPECT_EQ(far->at(3).substr(3), "Q:+after\n");
    }
}

// A stop that gives up on its search (here: asked while that very search waits for the page)
// leaves it running on its own; when it ends, it must not finish the search that came next.
TEST_F(PeerSearchTest, AnAbandonedSearchTouchesNothingWhenItEnds) {
    // Stops the search from inside its own progress report and starts another one there.
    struct StoppingView : RecordingView {
        PeerSearch* engine = nullptr;
        ResultList* next = nullptr;
        bool once = false;
        void showProgress(int p) override {
            RecordingView::showProgress(p);
            // The second search may report progress as well; without the flag, set before the
            // calls below, it would be stopped and replaced in turn.
            if (once) return;
            once = true;
            engine->StopSearch();  // cannot complete: the search waits for this very call
            // Keeps the next search waiting, so that it is still running when the first one ends.
            engine->lateStepMs = 3600 * 1000;
            engine->StartSearch("next", next, 1);
        }
    } stopping;
    FarPeer far(dispatcher);
    engine.peerUdpPort = far.socket.localPort();
    ASSERT_TRUE(peers.AddUnique(peer("t", 127, 0, 0, 1).GetToken()));
    engine.FillTargets();
    engine.view = &stopping;
    // Short, because this stop can't succeed and the page is blocked while it waits.
    engine.stopWaitMs = 100;
    ResultList first, next;
    stopping.engine = &engine;
    stopping.next = &next;
    ASSERT_TRUE(engine.StartSearch("first", &first, 1));
    // One live search left means that the abandoned one has ended, as the next one is still
    // waiting.
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return stopping.once && engine.LiveSearches() == 1; }, kWaitMs));
    EXPECT_TRUE(engine.Searching());
    EXPECT_EQ(engine.RunningList(), &next);
    EXPECT_EQ(stopping.finished, 0);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return engine.CurrentQuery == "+next\n"; }, kWaitMs));
    // This stop is made from outside the search, so it can complete and gets time to.
    engine.stopWaitMs = 10000;
    engine.StopSearch();
    EXPECT_EQ(stopping.finished, 1);
    // stopping dies with this function while the engine lives on, so the engine must not keep
    // pointing to it.
    engine.view = &view;
}

TEST_F(PeerSearchTest, EmptyKeywordFinishesAtOnce) {
    ResultList list;
    // Blanks build an empty query. The start still counts as a success, and the search ends by
    // itself with the usual finish call.
    ASSERT_TRUE(engine.StartSearch("   ", &list, 30));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_EQ(view.finished, 1);
    EXPECT_TRUE(engine.CurrentQuery.empty());
}

// ---- browse ---------------------------------------------------------------------------------------

// A one-connection TCP peer that answers GETLIBRARY with `reply` (or stays silent, or sends the
// reply a byte every dripMs).
struct LibraryPeer {
    platform::TcpSocket listener;
    std::thread thread;
    std::string request;  // read once the thread has ended
    std::atomic<bool> gotRequest{false};
    std::atomic<bool> stopDrip{false};

    explicit LibraryPeer(std::string reply, bool silent = false, int dripMs = 0) {
        EXPECT_TRUE(listener.bind(kLoopback, 0));
        EXPECT_TRUE(listener.listen());
        thread = std::thread([this, reply, silent, dripMs] {
            platform::TcpSocket conn = listener.accept(nullptr, nullptr, 20000);
            if (!conn.isOpen()) return;
            char buf[256];
            // TCP may deliver the request in pieces, so it is gathered up to the blank line.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = conn.recv(buf, sizeof buf, 20000);
                if (n <= 0) return;
                request.append(buf, static_cast<size_t>(n));
            }
            // Set once the request is complete; a test that reads request itself has to join
            // first.
            gotRequest.store(true);
            if (silent) {
                conn.recv(buf, sizeof buf, 30000);  // until the client goes away
                return;
            }
            // Ends on stopDrip or a failed send, so a browse that gave up doesn't keep the thread
            // alive for the rest of the reply.
            if (dripMs > 0) {
                for (size_t i = 0; i < reply.size() && !stopDrip.load(); ++i) {
                    if (conn.send(reply.data() + i, 1) != 1) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(dripMs));
                }
                return;
            }
            conn.send(reply);
            conn.close();
        });
    }
    ~LibraryPeer() { join(); }
    void join() {
        // A test may join before the destructor does; the second call then does nothing.
        if (!thread.joinable()) return;
        stopDrip.store(true);
        // Wakes a thread still waiting in accept, so the join needn't sit out its 20 seconds.
        listener.shutdownAndWake();
        thread.join();
    }
};

TEST(LibraryText, Parse) {
    // Keys count only after the first [MP3] line, and unknown ones such as GE are passed over. A
    // bit rate of -1 shows as VBR, track 0 becomes empty text, and "12x" is no number, so that
    // size is 0.
    const std::string text =
        "FI=ignored before the first record\n"
        "[MP3]\nFI=" + fileId(1) + "\nFP=/music/pop/\nFN=a song.mp3\nTI=Title\nAR=Artist\nAL=Album\nTR=7\n"
        "BR=-1\nLE=3600\nFS=4096\nGE=12\nXY\n"
        "[MP3]\nFN=b.mp3\nTR=0\nBR=192\nLE=5\nFS=12x\n"
        "FP=" + std::string(600, 'x') + "\n"  // longer than a line may be: skipped
        "[MP3]\nFN=cut";
    ResultList list;
    Search::ParseLibraryText(text, "bob", "127.0.0.7", list, 65536);
    ASSERT_EQ(list.size(), 3u);
    const SEARCHRECORD& a = *list[0];
    EXPECT_EQ(a.PeerId, "bob");
    EXPECT_EQ(a.Address, "127.0.0.7");
    EXPECT_EQ(a.FileId, fileId(1));
    EXPECT_EQ(a.Path, "\\music\\pop\\a song.mp3");
    EXPECT_EQ(a.Title, "Title");
    EXPECT_EQ(a.Artist, "Artist");
    EXPECT_EQ(a.Album, "Album");
    EXPECT_EQ(a.Track, "7");
    EXPECT_EQ(a.BitrateText, "VBR");
    EXPECT_EQ(a.LengthText, "60:00");
    EXPECT_EQ(a.Size, 4096);
    EXPECT_EQ(a.Quantity, 1);
    EXPECT_EQ(a.ResponseMs, 0);
    const SEARCHRECORD& b = *list[1];
    // Just the file name, because the overlong folder line was skipped.
    EXPECT_EQ(b.Path, "b.mp3");
    EXPECT_EQ(b.Track, "");
    EXPECT_EQ(b.BitrateText, "192");
    EXPECT_EQ(b.LengthText, "00:05");
    EXPECT_EQ(b.Size, 0);
    EXPECT_EQ(list[2]->Path, "");  // the unfinished last line is not read

    ResultList capped;
    std::string many;
    for (int i = 0; i < 10; ++i) many += "[MP3]\n";
    Search::ParseLibraryText(many, "x", "y", capped, 4);
    EXPECT_EQ(capped.size(), 4u);
}

// A hostile library repeats its path lines: the path stops growing where a folder and a name
// would end, and the parse stays linear.
TEST(LibraryText, RepeatedPathLinesStayBounded) {
    std::string text = "[MP3]\nFP=/m/\n";
    // Each pair would add 13 characters, 260,000 in all, if nothing stopped it.
    for (int i = 0; i < 20000; ++i) text += "FN=abcdefghij\nFP=/k/\n";
    text += "[MP3]\nFN=next.mp3\n";
    ResultList list;
    Search::ParseLibraryText(text, "bob", "127.0.0.7", list, 65536);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_LE(list[0]->Path.size(), Search::kMaxBrowsePath);
    // The path fills up to within ten characters of the limit before it stops growing.
    EXPECT_GT(list[0]->Path.size(), Search::kMaxBrowsePath - 10);
    EXPECT_EQ(list[0]->Path.find('/'), std::string::npos);
    // The limit applies to one record; the next starts with an empty path.
    EXPECT_EQ(list[1]->Path, "next.mp3");
}

class BrowseTest : public PeerSearchTest {
protected:
    void browse(LibraryPeer& far) {
        engine.peerTcpPort = far.listener.localPort();
        ASSERT_TRUE(peers.AddUnique(peer("bob", 127, 0, 0, 1).GetToken()));
        // Brackets around a name ask for that peer's library instead of a keyword search.
        ASSERT_TRUE(engine.StartSearch("[bob]", &list, 30));
    }
    ResultList list;
};

TEST_F(BrowseTest, ListsThePeersLibrary) {
    const std::string library = "[MP3]\nFN=one.mp3\nFS=10\n[MP3]\nFN=two.mp3\n";
    LibraryPeer far("MTP 1.0 000 OK\r\nFilesize: " + std::to_string(library.size()) + "\r\nPosition: 0\r\n\r\n" + library);
    browse(far);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    // Joins first, because the thread writes request without a lock.
    far.join();
    EXPECT_EQ(far.request, "GETLIBRARY\r\n\r\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Path, "one.mp3");
    EXPECT_EQ(list[0]->Address, "127.0.0.1");
    EXPECT_EQ(list[1]->Path, "two.mp3");
    EXPECT_EQ(view.added, 1);
    EXPECT_EQ(view.finished, 1);
}

TEST_F(BrowseTest, RefusedOrUnknownListsNothing) {
    LibraryPeer far("MTP 1.0 102 FileNotFound\r\n\r\n");
    browse(far);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(view.finished, 1);
    dispatcher.pumpUntil([&] { return engine.LiveSearches() == 0; }, kWaitMs);

    // A name missing from the list still starts a search, which finishes the same way; the 2 below
    // is the running total.
    ASSERT_TRUE(engine.StartSearch("[nobody]", &list, 30));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(view.finished, 2);
}

TEST_F(BrowseTest, AReplyHeaderWithoutEndListsNothing) {
    // The header does end, but only after more than 3,000 bytes, further than the browse goes
    // along, so the record behind it isn't listed.
    LibraryPeer far("MTP 1.0 000 OK\r\nFilesize: 10\r\nX-Padding: " + std::string(3000, 'x') + "\r\n\r\n[MP3]\nFN=a\n");
    browse(far);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(view.finished, 1);
}

// A header dripped a byte at a time would take minutes; the browse gives up after one time-out.
TEST_F(BrowseTest, AReplyHeaderDrippedByteByByteEndsTheBrowse) {
    // A byte every 20 ms is well inside 300 ms, so a limit on single reads would never strike.
    // Sending it all takes about 40 seconds, longer than kWaitMs, so the test passes only when the
    // limit covers the whole header.
    LibraryPeer far("MTP 1.0 000 OK\r\n" + std::string(2000, 'x'), false, 20);
    engine.browseTimeoutMs = 300;
    browse(far);
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(view.finished, 1);
}

TEST_F(BrowseTest, StopEndsABrowseOfASilentPeer) {
    LibraryPeer far("", true);
    browse(far);
    // The far thread sets its flag without notifying the dispatcher, so this looks again every 10
    // ms, for about 20 seconds at most.
    for (int i = 0; i < 2000 && !far.gotRequest.load(); ++i) dispatcher.pumpUntil([] { return false; }, 10);
    ASSERT_TRUE(far.gotRequest.load());
    // Has to break off a read from a peer that stays silent for up to 30 seconds.
    engine.StopSearch();
    EXPECT_FALSE(engine.Searching());
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return engine.LiveSearches() == 0; }, kWaitMs));
}

// ---- locker search --------------------------------------------------------------------------------

TEST_F(PeerSearchTest, LockerResultsJoinTheListWhenThePeerSearchEnds) {
    devservice::DevService service;
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    devservice::LockerSong s;
    s.fileId = fileId(42);
    s.size = 777;
    s.path = "/locker/love.mp3";
    s.title = "Love";
    s.seconds = 245;
    s.bitrate = "192kbps";
    service.lockerCatalogue().setSongs({s});
    engine.lockerSearchEnabled = true;
    engine.lockerHost = "127.0.0.1";
    engine.lockerPort = service.port();
    // Answers arrive while the search waits; the locker thread has finished before the end.
    engine.lateStepMs = 3600 * 1000;
    ResultList list;
    ASSERT_TRUE(engine.StartSearch("love -hate", &list, 30));
    for (int i = 0; i < 2000 && !engine.LockerSearchDone(); ++i) dispatcher.pumpUntil([] { return false; }, 10);
    ASSERT_TRUE(engine.LockerSearchDone());
    // The stop runs the finishing step, which is where the locker's songs enter the list.
    engine.StopSearch();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Address, "BRELIO");
    EXPECT_EQ(list[0]->PeerId, "~TNC~");
    EXPECT_EQ(list[0]->LengthText, "04:05");
    EXPECT_EQ(list[0]->BitrateText, "192");
    EXPECT_EQ(view.added, 1);
}

TEST_F(PeerSearchTest, ALockerSearchStillWaitingContributesNothing) {
    LibraryPeer silentService("", true);  // reads the request, never answers
    engine.lockerSearchEnabled = true;
    engine.lockerHost = "127.0.0.1";
    engine.lockerPort = silentService.listener.localPort();
    ResultList list;
    ASSERT_TRUE(engine.StartSearch("love", &list, 30));
    // The peer search (no targets) ends on its own; its finishing step cuts the request.
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(view.finished, 1);
}

TEST_F(PeerSearchTest, ALockerErrorPageGivesNoResults) {
    // The body reads like a song line, so an empty list shows that the error status decided.
    LibraryPeer failing("HTTP/1.0 500 Internal Server Error\r\n\r\n" + fileId(7) + "\t1\t/p.mp3\tT\tA\tB\t60\t128\n");
    engine.lockerSearchEnabled = true;
    engine.lockerHost = "127.0.0.1";
    engine.lockerPort = failing.listener.localPort();
    engine.lateStepMs = 3600 * 1000;
    ResultList list;
    ASSERT_TRUE(engine.StartSearch("love", &list, 30));
    for (int i = 0; i < 2000 && !engine.LockerSearchDone(); ++i) dispatcher.pumpUntil([] { return false; }, 10);
    ASSERT_TRUE(engine.LockerSearchDone());
    engine.StopSearch();
    failing.join();
    // Shows that the list is empty because of the error page and not because no request was made.
    EXPECT_TRUE(failing.gotRequest.load());
    EXPECT_TRUE(list.empty());
}

TEST_F(PeerSearchTest, NoLockerRequestWhenTheServiceDoesNotOfferIt) {
    devservice::DevService service;
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    // Host and port are right, so a request would reach the service; lockerSearchEnabled is left
    // as it was created.
    engine.lockerHost = "127.0.0.1";
    engine.lockerPort = service.port();
    ResultList list;
    ASSERT_TRUE(engine.StartSearch("love", &list, 30));
    ASSERT_TRUE(dispatcher.pumpUntil([&] { return !engine.Searching(); }, kWaitMs));
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace tn::sharing
