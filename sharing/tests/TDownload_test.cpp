/*
 * Checks the helpers that name, pick and reserve files, then runs whole downloads against loopback
 * peers. Each download gets a ResultList of SEARCHRECORDs, fetches into a cache folder, checks the
 * digest and lands in the download folder, reporting to a Host that records the callbacks.
 * ServerThread peers serve a real library, while ScriptedServer peers send whatever reply a case
 * needs. Peers in one test share a port and differ in their 127.0.0.x address, because the
 * settings hold a single peer port. A Host must outlive its download, so tests pump the UI queue
 * until downloadEnded before leaving its scope.
 */
#include "sharing/TDownload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devservice/DevService.h"
#include "platform/Net.h"
#include "platform/Thread.h"
#include "shell/AnsiText.h"
#include "sharing/CMP3Database.h"
#include "sharing/tests/TransferFixtures.h"

using namespace tn::sharing;
using namespace transfer_fixtures;
using tn::Ansi;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(SafeDownloadName, KeepsOnlyAFileNameOfThePeersPath) {
    // Only slashes and backslashes cut the path. Other forbidden characters and control characters
    // are dropped in place, so "b:c*d" becomes "bcd". The literal "\x81" "A" is split because a
    // hex escape would otherwise take the A as one more digit.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Music\\Pop\\Song.mp3", "Song.mp3"},
        {"/home/u/Music/Song.mp3", "Song.mp3"},
        {"..\\..\\..\\etc\\passwd.mp3", "passwd.mp3"},
        {"a\\b:c*d?e\"f<g>h|i.mp3", "bcdefghi.mp3"},
        {std::string("x\\tab\tand\x01.mp3"), "taband.mp3"},
        {"C:\\Music\\", "0123.mp3"},  // nothing after the separator: the fallback
        {"C:\\Music\\..", "0123.mp3"},
        {"C:\\Music\\.", "0123.mp3"},
        {"", "0123.mp3"},
        {"...", "0123.mp3"},
        {"C:\\x\\\xff\xfe.mp3", "0123.mp3"},  // no CP949 text: the disk could not name it
        {"\x81" "A\x81.mp3", "0123.mp3"},       // a lead byte without its trail
        {"\xb0\xa1.mp3", "\xb0\xa1.mp3"},        // "가" is a name
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(SafeDownloadName(path, "0123"), name) << path;
    // The fallback is held to the same rules as the peer's name: when it is unusable too, a fixed
    // name is returned.
    EXPECT_EQ(SafeDownloadName("..", "../.."), "download.mp3");
    EXPECT_EQ(SafeDownloadName("\xff.mp3", "\xff\xfe"), "download.mp3");
    // Long names are cut at a whole CP949 character.
    std::string korean;
    for (int i = 0; i < 100; ++i) korean += "\xb0\xa1";  // "가"
    const std::string cut = SafeDownloadName(korean + ".mp3", "");
    // The input is 100 characters of 2 bytes plus ".mp3", 204 bytes in all. The limit of 160
    // leaves 80 whole characters, and the extension goes with the rest.
    EXPECT_EQ(cut.size(), 160u);
    EXPECT_EQ(cut, korean.substr(0, 160));
}

TEST(PickNextSource, PeersInTurnBusyKeepsItsTurnFailedIsDroppedLockerLast) {
    auto make = [](std::string id, bool locker) {
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = locker ? "~TNC~" : id;
        r->Address = locker ? "LK" : id;
        return r;
    };
    // The locker stands between the two peers, so taking it in plain list order would show up at
    // once.
    ResultList list;
    list.push_back(make("B", false));
    list.push_back(make("L", true));
    list.push_back(make("C", false));
    auto order = [&](int picks) {
        std::string seen;
        SEARCHRECORD* cur = nullptr;
        for (int i = 0; i < picks; ++i) {
            // A null current record starts at the head of the list; after the last peer the turn
            // wraps round to the first, giving B C B C.
            cur = PickNextSource(list, cur, {});
            if (!cur) break;
            seen += cur->Address + " ";
        }
        return seen;
    };
    EXPECT_EQ(order(4), "B C B C ");  // busy sources keep their turn; the locker waits
    // Failing each peer as it is tried leaves the locker.
    SEARCHRECORD* cur = nullptr;
    std::string seen;
    // Taken marks a source as failed, and the next call removes it from the list. B is dropped
    // when C is picked, C when the locker is picked, and the locker when null comes back, so the
    // list ends empty. A record must not be read after the call that drops it.
    while ((cur = PickNextSource(list, cur, {}))) {
        seen += cur->Address + " ";
        cur->Taken = 1;
    }
    EXPECT_EQ(seen, "B C LK ");
    EXPECT_TRUE(list.empty());
}

TEST(ReserveUniqueFile, NeverOpensATakenName) {
    TempDir dir("reserve");
    const std::string base = dir.path().string() + "/Song";
    std::string a, b, c;
    // Each call creates the file it names, which is what makes the next call see that name as
    // taken.
    const int fa = ReserveUniqueFile(base + ".mp3", ".mp3", &a);
    const int fb = ReserveUniqueFile(base + ".mp3", ".mp3", &b);
    // A name that already carries a counter has it raised: " {2}" turns into " {3}", not " {2}
    // {2}".
    const int fc = ReserveUniqueFile(base + " {2}.mp3", ".mp3", &c);
    EXPECT_EQ(a, base + ".mp3");
    EXPECT_EQ(b, base + " {2}.mp3");
    EXPECT_EQ(c, base + " {3}.mp3");
    for (int fd : {fa, fb, fc}) {
        // The descriptors come back open and belong to the caller.
        EXPECT_GE(fd, 0);
        ::close(fd);
    }
}

// ---- downloads against real and scripted peers ----------------------------------------------

class Host : public DownloadHost {
public:
    std::vector<std::string> statuses;
    std::vector<std::string> released;
    CMP3Database db;
    std::string finished;
    // The signal that a download is over. Tests pump until it is set and read the other members
    // only afterwards.
    std::atomic<bool> ended{false};
    void downloadRowsUpdate(TDownload&, const std::string& status, const std::string&, const std::string&) override {
        // Folds repeated reports of one status into a single entry, so back() is the latest status
        // and progress updates don't flood the list.
        if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    }
    void releaseFile(TDownload&, const std::string& path) override { released.push_back(path); }
    CMP3Database* library() override { return &db; }
    void downloadFinished(TDownload& d, const CMP3Data&) override { finished = d.TargetPath(); }
    void downloadEnded(TDownload&) override { ended = true; }
    bool has(const std::string& utf8) const {
        // Statuses arrive in the ANSI encoding, so the UTF-8 literal is converted before
        // comparing.
        return std::find(statuses.begin(), statuses.end(), Ansi(utf8)) != statuses.end();
    }
};

class DownloadTest : public ::testing::Test {
protected:
    TempDir dir{"dl"};
    // shared is what the peers serve, cache holds temporary files and downloads the finished ones.
    // All three end in a slash, so tests append file names directly.
    std::string shared, cache, downloads;
    CMP3Database peerLibrary;
    std::string songId;
    std::string songBytes;

    void SetUp() override {
        shared = dir.path().string() + "/shared/";
        cache = dir.path().string() + "/cache/";
        downloads = dir.path().string() + "/down/";
        for (const auto& f : {shared, cache, downloads}) fs::create_directories(f);
        peerLibrary.SetFolders(shared);
        // The returned id is the 32-character digest that finished downloads are checked against.
        songId = WriteMp3(shared + "Song.mp3", 200000, 7);
        songBytes = tn::testkit::readFile(shared + "Song.mp3");
        ASSERT_EQ(songId.size(), 32u);
    }

    DownloadSettings settings(uint16_t port) const {
        DownloadSettings s;
        s.cacheFolder = cache;
        s.downloadFolder = downloads;
        s.nick = "tester";
        s.peerPort = port;
        // Short limits keep the failing cases quick. A silent peer costs about two seconds here.
        s.receiveTimeoutMs = 2000;
        s.busyBackoffMs = 200;
        s.retryPauseMs = 10;
        return s;
    }
    std::unique_ptr<SEARCHRECORD> peer(int last, const std::string& path, const std::string& id) const {
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = "peer" + std::to_string(last);
        r->Address = "127.0.0." + std::to_string(last);
        r->Path = path;
        r->Size = static_cast<int32_t>(songBytes.size());
        r->FileId = id;
        r->Quantity = 1;
        return r;
    }
    std::string wirePath(const std::string& name) const {
        std::string p = shared + name;
        // Peers name their files with backslashes, so the local path is turned into that form.
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    }
    // Runs one download to its end, pumping the UI queue meanwhile.
    void run(Host& host, uint16_t port, ResultList sources) {
        // Never deleted by the test. The host is passed by reference and used until the download
        // ends.
        auto* d = new TDownload(host, settings(port));
        ASSERT_TRUE(d->StartDownload(std::move(sources), nullptr, nullptr, kDownloadTransfer | kDownloadToFolder));
        // Returning earlier would let the caller destroy the host under a running download.
        ASSERT_TRUE(tn::platform::UiDispatcher::instance().pumpUntil([&] { return host.ended.load(); }, 60000));
    }
    static std::vector<std::string> files(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DownloadTest, LandsVerifiedInTheDownloadFolderAndTheLibraryUnderFreeNames) {
    ServerThread b("127.0.0.3", 0, &peerLibrary);
    ASSERT_TRUE(b.ok);
    // The second pass finds Song.mp3 left by the first, so the same song must land as "Song
    // {2}.mp3". Host and its library are new in each pass, which is why the record count stays at
    // 1.
    for (const char* expected : {"Song.mp3", "Song {2}.mp3"}) {
        Host host;
        ResultList sources;
        sources.push_back(peer(3, wirePath("Song.mp3"), songId));
        run(host, b.server.port(), std::move(sources));
        EXPECT_EQ(host.finished, downloads + expected);
        EXPECT_TRUE(tn::testkit::readFile(downloads + expected) == songBytes);
        EXPECT_TRUE(host.has("연결중"));
        EXPECT_TRUE(host.has("100%"));
        ASSERT_EQ(host.db.GetCount(), 1);
        EXPECT_EQ(std::string(host.db.GetRecord(0)->GetFileID()), songId);
        EXPECT_EQ(host.db.GetRecord(0)->GetPath(), downloads + expected);
        // Nothing may stay behind in the cache once the file has landed.
        EXPECT_TRUE(files(cache).empty());
    }
}

TEST_F(DownloadTest, BusyPeerKeepsItsTurnAndTheNextSourceDelivers) {
    ServerThread c("127.0.0.3", 0, &peerLibrary);
    ASSERT_TRUE(c.ok);
    ScriptedServer busy([](int fd, const std::string&) { ScriptedServer::sendAll(fd, kMtpMaxCon); }, Loopback(2),
                        c.server.port());
    ASSERT_TRUE(busy.listening());
    Host host;
    ResultList sources;
    sources.push_back(peer(2, wirePath("Song.mp3"), songId));
    sources.push_back(peer(3, wirePath("Song.mp3"), songId));
    run(host, c.server.port(), std::move(sources));
    // One request only: after the busy reply the turn passes to the second source, which delivers
    // before the busy one is asked again.
    EXPECT_EQ(busy.requests().size(), 1u);
    EXPECT_TRUE(host.has("서버바쁨"));
    EXPECT_EQ(host.finished, downloads + "Song.mp3");
    EXPECT_TRUE(tn::testkit::readFile(downloads + "Song.mp3") == songBytes);
}

TEST_F(DownloadTest, PeerDyingMidTransferFailsOverWithoutPartialFiles) {
    ServerThread c("127.0.0.3", 0, &peerLibrary);
    ASSERT_TRUE(c.ok);
    const std::string half = songBytes.substr(0, songBytes.size() / 2);
    ScriptedServer dying(
        [&](int fd, const std::string&) {
            // The header announces the full size but only half the bytes follow before the
            // connection closes, so the loss shows only in the middle of the body.
            ScriptedServer::sendAll(fd, MtpOkHeader(static_cast<long long>(songBytes.size()), 0) + half);
        },
        Loopback(2), c.server.port());
    Host host;
    ResultList sources;
    sources.push_back(peer(2, wirePath("Song.mp3"), songId));
    sources.push_back(peer(3, wirePath("Song.mp3"), songId));
    run(host, c.server.port(), std::move(sources));
    EXPECT_EQ(dying.requests().size(), 1u);
    EXPECT_TRUE(tn::testkit::readFile(downloads + "Song.mp3") == songBytes);
    // The failed attempt must not have used up the name either, or the good copy would have become
    // "Song {2}.mp3".
    EXPECT_EQ(files(downloads), std::vector<std::string>{"Song.mp3"});
    EXPECT_TRUE(files(cache).empty());
}

TEST_F(DownloadTest, HostilePeersFailTheDownloadAndLeaveNothing) {
    const std::string header = MtpOkHeader(static_cast<long long>(songBytes.size()), 0);
    std::string corrupt = songBytes;
    // Changing one byte in the middle keeps the length right, so the digest alone can tell. That
    // case ends in its own status, unlike the others.
    corrupt[corrupt.size() / 2] ^= 0x55;
    // With hold the peer keeps the connection open after its reply, so the download has to give up
    // by itself; without it the peer closes. The 2 GB case announces 2147483648, one more than a
    // signed 32-bit integer can hold.
    struct Case {
        const char* name;
        std::string reply;  // sent after the request; then the peer holds or closes
        bool hold;
        const char* status;
        bool drip = false;  // the reply a byte at a time, each well within the receive time-out
    } cases[] = {
        {"silent", "", true, "실패"},
        {"not MTP", "HTTP/1.0 200 OK\r\n\r\n" + songBytes, false, "실패"},
        {"short status", "MTP\r\n\r\n", false, "실패"},
        {"2 GB size", "MTP 1.0 000 OK\r\nFilesize: 2147483648\r\nPosition: 0\r\n\r\n" + songBytes, false, "실패"},
        {"huge size, then stops", "MTP 1.0 000 OK\r\nFilesize: 2000000000\r\nPosition: 0\r\n\r\n" + songBytes, true, "실패"},
        {"header never ends", std::string(40000, 'x'), true, "실패"},
        {"header dripped", std::string(40000, 'x'), false, "실패", true},
        {"half a file", header + songBytes.substr(0, 1000), false, "실패"},
        {"unknown code", "MTP 1.0 200 Whatever\r\n\r\n", false, "실패"},
        {"wrong digest", header + corrupt, false, "불량"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer bad(
            [&](int fd, const std::string&) {
                if (c.drip) {
                    // One byte every 100 ms never trips the 2000 ms receive time-out, and 40000
                    // bytes would take over an hour. The download has to limit the header in some
                    // other way to end within the 60000 ms that run allows.
                    for (size_t i = 0; i < c.reply.size() && !bad.stopping(); ++i) {
                        // MSG_NOSIGNAL makes a send to a closed connection return an error instead
                        // of raising SIGPIPE, which would end the test program.
                        if (::send(fd, &c.reply[i], 1, MSG_NOSIGNAL) != 1) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                } else {
                    ScriptedServer::sendAll(fd, c.reply);
                }
                if (c.hold) Hold(fd, bad);
            },
            Loopback(2));
        ASSERT_TRUE(bad.listening());
        Host host;
        ResultList sources;
        sources.push_back(peer(2, wirePath("Song.mp3"), songId));
        run(host, bad.port(), std::move(sources));
        // Sources are tried until none is left, so the last status is the outcome of the whole
        // download.
        EXPECT_EQ(host.statuses.back(), Ansi(c.status));
        EXPECT_TRUE(host.finished.empty());
        EXPECT_EQ(host.db.GetCount(), 0);
        // Neither a temporary file nor a reserved name in the download folder may outlive a
        // failure.
        EXPECT_TRUE(files(cache).empty());
        EXPECT_TRUE(files(downloads).empty());
    }
}

TEST_F(DownloadTest, APeersNameNoDiskCanSpellLandsUnderTheFileId) {
    ScriptedServer source([&](int fd, const std::string&) {
        ScriptedServer::sendAll(fd, MtpOkHeader(static_cast<long long>(songBytes.size()), 0) + songBytes);
    }, Loopback(2));
    // Each lands under the file id, the later ones under the next free names.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& name : {std::string("\xff\xfe.mp3"), std::string("\x81" "A\x81.mp3")}) {
            Host host;
            ResultList sources;
            sources.push_back(peer(2, "C:\\Music\\" + name, songId));
            run(host, source.port(), std::move(sources));
            ASSERT_FALSE(host.finished.empty());
            // Compares just the 32 characters of the id, as the counter after it differs from one
            // download to the next.
            EXPECT_EQ(host.finished.substr(downloads.size(), 32), songId);
        }
    }
    // A space sorts before a dot, so the names with a counter come ahead of the plain one.
    EXPECT_EQ(files(downloads), (std::vector<std::string>{songId + " {2}.mp3", songId + " {3}.mp3",
                                                          songId + " {4}.mp3", songId + ".mp3"}));
    EXPECT_TRUE(files(cache).empty());
}

TEST_F(DownloadTest, AnnouncedSizeFarBeyondTheSearchedOneOrTheDiskFailsBeforeTheBody) {
    const long long size = static_cast<long long>(songBytes.size());
    std::atomic<bool> stop{false};
    // Streams zeros after its header for as long as the download takes them.
    auto endless = [&](long long announced) {
        // The announced size is copied because the returned handler outlives this call; stop is
        // captured by reference so the test can end the loop from outside.
        return [&stop, announced](int fd, const std::string&) {
            ScriptedServer::sendAll(fd, MtpOkHeader(announced, 0));
            const std::string zeros(65536, '\0');
            while (!stop.load() && ::send(fd, zeros.data(), zeros.size(), MSG_NOSIGNAL) > 0) {
            }
        };
    };
    struct Case {
        const char* what;
        long long announced;
        // When set, this replaces the free space the download sees; nullopt leaves the settings'
        // default in place.
        std::optional<uint64_t> freeBytes;
        const char* status;
    } cases[] = {
        {"a hundred times the searched size", 100 * size, std::nullopt, "실패"},
        {"two gigabytes", 2000000000, std::nullopt, "실패"},
        {"a mebibyte more: taken, then the digest fails", size + kMaxSizeGrowth, std::nullopt, "불량"},
        {"no room in the cache", size, uint64_t(size - 1), "실패"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left this true, which would end the new peer's stream at once.
        stop = false;
        ScriptedServer bad(endless(c.announced), Loopback(2));
        // Looks at the cache on every status update and remembers the largest file seen, since the
        // folder is empty again by the time the download has ended.
        struct Watching : Host {
            std::string cache;
            uintmax_t largest = 0;
            void downloadRowsUpdate(TDownload& d, const std::string& status, const std::string& speed,
                                    const std::string& name) override {
                Host::downloadRowsUpdate(d, status, speed, name);
                for (const auto& e : fs::directory_iterator(cache)) largest = std::max(largest, e.file_size());
            }
        } host;
        host.cache = cache;
        ResultList sources;
        sources.push_back(peer(2, wirePath("Song.mp3"), songId));
        auto s = settings(bad.port());
        // One byte less than the announced size is too little. The init-capture copies the number,
        // so the function does not depend on the case.
        if (c.freeBytes) s.freeSpace = [free = *c.freeBytes](const std::string&) { return std::optional<uint64_t>(free); };
        auto* d = new TDownload(host, s);
        ASSERT_TRUE(d->StartDownload(std::move(sources), nullptr, nullptr, kDownloadTransfer | kDownloadToFolder));
        ASSERT_TRUE(tn::platform::UiDispatcher::instance().pumpUntil([&] { return host.ended.load(); }, 60000));
        // Lets a handler that is still sending leave its loop before the server goes out of scope.
        stop = true;
        EXPECT_EQ(host.statuses.back(), Ansi(c.status));
        // The growth limit is inclusive: size + kMaxSizeGrowth is accepted and fails on its
        // digest, while anything larger is refused from the header.
        EXPECT_LE(host.largest, static_cast<uintmax_t>(size + kMaxSizeGrowth));
        EXPECT_TRUE(files(cache).empty());
        EXPECT_TRUE(files(downloads).empty());
    }
    // With room, the same peer's honest reply lands.
    ServerThread good("127.0.0.3", 0, &peerLibrary);
    Host host;
    ResultList sources;
    sources.push_back(peer(3, wirePath("Song.mp3"), songId));
    auto s = settings(good.server.port());
    // Exactly the file's size is enough room, the counterpart of size - 1 in the cases above.
    s.freeSpace = [size](const std::string&) { return std::optional<uint64_t>(size); };
    auto* d = new TDownload(host, s);
    ASSERT_TRUE(d->StartDownload(std::move(sources), nullptr, nullptr, kDownloadTransfer | kDownloadToFolder));
    ASSERT_TRUE(tn::platform::UiDispatcher::instance().pumpUntil([&] { return host.ended.load(); }, 60000));
    EXPECT_EQ(host.finished, downloads + "Song.mp3");
}

TEST_F(DownloadTest, EmptyFileIdSkipsTheDigestAndCaseIsIgnored) {
    ServerThread b("127.0.0.3", 0, &peerLibrary);
    std::string upper = songId;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The empty id leaves nothing to compare the digest with; the upper-case one must match
    // although songId is written differently.
    for (const std::string& id : {std::string(), upper}) {
        Host host;
        ResultList sources;
        sources.push_back(peer(3, wirePath("Song.mp3"), id));
        run(host, b.server.port(), std::move(sources));
        EXPECT_FALSE(host.finished.empty()) << id;
    }
    EXPECT_EQ(files(downloads), (std::vector<std::string>{"Song {2}.mp3", "Song.mp3"}));
}

TEST_F(DownloadTest, LockerSourceIsTriedLastAndNeedsContentLength) {
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength);
        ScriptedServer locker([&](int fd, const std::string&) {
            // The header name is in lower case on purpose: it has to be recognised whatever its
            // case.
            ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\n" +
                                        (withLength ? "content-length: " + std::to_string(songBytes.size()) + "\r\n"
                                                    : std::string()) +
                                        "\r\n" + songBytes);
        });
        ScriptedServer refusing([](int fd, const std::string&) { ScriptedServer::sendAll(fd, kMtpFileNotFound); },
                                Loopback(2));
        // These two variables send the locker request to the scripted server instead of the real
        // host.
        ScopedEnv host1("TAVENORA_LOCKER_DOWNLOAD_HOST", std::string("127.0.0.1"));
        ScopedEnv port("TAVENORA_HTTP_PORT", std::to_string(locker.port()));
        Host host;
        ResultList sources;
        auto lk = std::make_unique<SEARCHRECORD>(*peer(2, "Song.mp3", songId));
        lk->PeerId = "~TNC~";
        lk->Address = "LK";
        lk->Size = -1;
        // The locker goes in first, yet the refusing peer must still get its request before the
        // locker is used.
        sources.push_back(std::move(lk));
        sources.push_back(peer(2, wirePath("Song.mp3"), songId));
        run(host, refusing.port(), std::move(sources));
        EXPECT_EQ(refusing.requests().size(), 1u);
        ASSERT_EQ(locker.requests().size(), 1u);
        const std::string request = locker.requests()[0];
        // The locker is asked by file id, not by path, and from the start of the file.
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /brelio/P2PIO.cgi?md5=" + songId + "&startposition=0 HTTP/1.1");
        // Without a length a complete body can't be told from one cut short, so the same bytes are
        // not accepted.
        EXPECT_EQ(host.finished.empty(), !withLength);
    }
}

TEST_F(DownloadTest, LockerDownloadFromTheServiceStandIn) {
    tn::devservice::DevService service;
    ASSERT_TRUE(service.start("127.0.0.1", 0));
    service.transfers().addLockerFile(songId, shared + "Song.mp3");
    ScopedEnv host1("TAVENORA_LOCKER_DOWNLOAD_HOST", std::string("127.0.0.1"));
    ScopedEnv port("TAVENORA_HTTP_PORT", std::to_string(service.port()));
    for (const std::string& id : {songId, std::string(32, '0')}) {
        Host host;
        ResultList sources;
        auto lk = peer(2, "Locker Song.mp3", id);
        lk->PeerId = "~TNC~";
        lk->Address = "LK";
        lk->Size = -1;
        sources.push_back(std::move(lk));
        // The list holds only a locker source, so the peer port is not used and any value will do.
        run(host, 1, std::move(sources));
        // An unknown id is a 404 page: its bytes fail the digest and leave nothing.
        EXPECT_EQ(host.finished.empty(), id != songId) << id;
    }
    EXPECT_EQ(files(downloads), std::vector<std::string>{"Locker Song.mp3"});
    EXPECT_TRUE(files(cache).empty());
    // Only the id that was registered counts as a locker download.
    EXPECT_EQ(service.transfers().lockerDownloads(), 1);
}

TEST_F(DownloadTest, StopEndsABlockedReceiveAndDeletesTheTemporaryFile) {
    ScriptedServer silent(
        [&](int fd, const std::string&) {
            ScriptedServer::sendAll(fd, MtpOkHeader(static_cast<long long>(songBytes.size()), 0) + songBytes.substr(0, 100));
            Hold(fd, silent);
        },
        Loopback(2));
    Host host;
    ResultList sources;
    sources.push_back(peer(2, wirePath("Song.mp3"), songId));
    auto s = settings(silent.port());
    // Ten minutes, far beyond the waits below, so that only StopDownload can end the blocked
    // receive.
    s.receiveTimeoutMs = 600000;
    auto* d = new TDownload(host, s);
    ASSERT_TRUE(d->StartDownload(std::move(sources), nullptr, nullptr, kDownloadTransfer | kDownloadToFolder));
    auto& ui = tn::platform::UiDispatcher::instance();
    // Stop once the first 100 bytes are in the temporary file and the thread waits for more.
    auto partial = [&] {
        const auto names = files(cache);
        // Exactly 100 bytes in a single file means everything sent has been stored and the next
        // receive has to wait.
        return names.size() == 1 && fs::file_size(cache + names[0]) == 100;
    };
    for (int i = 0; i < 1000 && !partial(); ++i) ui.pumpUntil([] { return false; }, 20);
    // Without this check a stop before the transfer began would pass the test without showing
    // anything.
    ASSERT_TRUE(partial());
    d->StopDownload();
    ASSERT_TRUE(ui.pumpUntil([&] { return host.ended.load(); }, 20000));
    EXPECT_TRUE(files(cache).empty());
    EXPECT_TRUE(files(downloads).empty());
}

}  // namespace
