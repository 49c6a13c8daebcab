/*
 * Drives the download queue by hand: each test builds a queue over a temporary folder, calls Tick
 * itself and checks rows and slots between the ticks. The first test fetches a real MP3 from an
 * upload server on its own thread while a scripted peer holds two other downloads, and pumps the
 * UI dispatcher until the transfer is done. The second hands an imported song a made-up search
 * answer and follows the row out of its searching state.
 */
#include "sharing/TransferQueue.h"

#include <gtest/gtest.h>

#include "shell/AnsiText.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerSearch.h"
#include "sharing/tests/TransferFixtures.h"

using namespace tn::sharing;
using namespace transfer_fixtures;
using tn::Ansi;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;

namespace {

class TransferQueueTest : public ::testing::Test {
protected:
    TempDir dir{"queue"};
    std::string shared, cache, downloads;
    CMP3Database peerLibrary, myLibrary;

    void SetUp() override {
        shared = dir.path().string() + "/shared/";
        cache = dir.path().string() + "/.cache/";
        downloads = dir.path().string() + "/down/";
        std::filesystem::create_directories(shared);
        // Only the shared folder is created; the cache and download folders are just paths handed
        // to the queue.
        peerLibrary.SetFolders(shared);
    }
    DownloadSettings settings(uint16_t port) const {
        DownloadSettings s;
        s.cacheFolder = cache;
        s.downloadFolder = downloads;
        s.nick = "me";
        s.peerPort = port;
        // 60 s is longer than the 30 s the first test waits at most, so the held connections do
        // not time out during it.
        s.receiveTimeoutMs = 60000;
        return s;
    }
    // A result list with one source, at the address the first test's upload server binds.
    static ResultList one(const std::string& path, const std::string& id, int size) {
        ResultList l;
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = "b";
        r->Address = "127.0.0.3";
        r->Path = path;
        r->Size = size;
        r->FileId = id;
        l.push_back(std::move(r));
        return l;
    }
    // The condition never holds, so the pumping ends by time alone.
    static void pump(int ms) { tn::platform::UiDispatcher::instance().pumpUntil([] { return false; }, ms); }
};

TEST_F(TransferQueueTest, StartsOneDownloadPerTickUpToTheLimitAndFinishes) {
    const std::string id = WriteMp3(shared + "Song.mp3", 100000, 3);
    // Port 0 takes a free port. The scripted peer then listens on the same number at another
    // loopback address, because the settings carry one peer port for all sources.
    ServerThread b("127.0.0.3", 0, &peerLibrary);
    // A peer that never answers keeps two downloads running.
    ScriptedServer silent([&](int fd, const std::string&) { Hold(fd, silent); }, Loopback(4), b.server.port());
    TransferQueue queue(settings(b.server.port()));
    queue.libraryDb = &myLibrary;
    queue.setMaxDownloads(2);
    for (int i = 0; i < 2; ++i) {
        auto l = one("x.mp3", id, 100000);
        l.front()->Address = "127.0.0.4";
        queue.QueueDownload(std::move(l), false);
    }
    // The result names its file with backslashes, yet the finished file is expected directly in
    // the download folder: only the last part of the path is kept.
    std::string wire = shared + "Song.mp3";
    std::replace(wire.begin(), wire.end(), '/', '\\');
    DownloadRow* good = queue.QueueDownload(one(wire, id, 100000), true);
    ASSERT_EQ(good->sources.size(), 2u);  // the locker source was appended
    EXPECT_EQ(good->sources.back()->Address, "LK");
    EXPECT_EQ(good->status, Ansi("대기중"));

    auto busySlots = [&] { return std::count_if(queue.slots().begin(), queue.slots().end(), [](auto* d) { return d; }); };
    queue.Tick();
    EXPECT_EQ(busySlots(), 1);
    // The second tick fills the last allowed slot; the third finds both taken, so the song queued
    // last still has no download.
    queue.Tick();
    queue.Tick();
    EXPECT_EQ(busySlots(), 2);
    EXPECT_FALSE(good->download);

    // Deleting a stuck row frees its slot; the next tick gives it to the waiting song.
    queue.DeleteRow(queue.rows().front().get());
    EXPECT_EQ(busySlots(), 1);
    queue.Tick();
    EXPECT_TRUE(good->download);
    // Waits at most 600 * 50 ms = 30 s and leaves once the count rises, so a stuck transfer fails
    // the next check instead of hanging the test.
    for (int i = 0; i < 600 && queue.completedDownloads() == 0; ++i) pump(50);
    EXPECT_EQ(queue.completedDownloads(), 1);
    EXPECT_EQ(good->status, Ansi("완료"));
    EXPECT_EQ(good->path, downloads + "Song.mp3");
    EXPECT_EQ(myLibrary.GetCount(), 1);
    queue.StopAll();
}

TEST_F(TransferQueueTest, ImportedSongWaitsForItsRequeryThenQueues) {
    // The download this starts tries its locker source on loopback, where nothing answers.
    ScopedEnv lockerHost("TAVENORA_LOCKER_DOWNLOAD_HOST", std::string("127.0.0.1"));
    ScopedEnv lockerPort("TAVENORA_HTTP_PORT", std::to_string(tn::testing::closedPort()));
    PeerSearch search;
    TransferQueue queue(settings(1));
    queue.search = &search;
    queue.libraryDb = &myLibrary;
    ImportSongList("<Song><Title>T</Title><FileID>abcdef0123456789abcdef0123456789</FileID></Song>", queue,
                   [] { return 0; });
    ASSERT_EQ(queue.rows().size(), 1u);
    DownloadRow& row = *queue.rows().front();
    EXPECT_EQ(row.status, Ansi("검색중"));
    ASSERT_EQ(search.BackgroundQueries.size(), 1u);
    // The row's id is the query text, and the answer below carries the same id in Query, which
    // ties it to this row.
    EXPECT_EQ(search.BackgroundQueries[0].text, row.id);

    auto answer = std::make_unique<SEARCHRECORD>();
    answer->Query = row.id;
    answer->Address = "127.0.0.9";
    search.BackgroundResults.push_back(std::move(answer));
    queue.setMaxDownloads(1);
    queue.Tick();  // odd tick: imports are not looked at
    EXPECT_EQ(row.status, Ansi("검색중"));
    queue.Tick();
    // The answer and the locker source make 2.
    EXPECT_EQ(row.speed, "2" + Ansi("개"));
    EXPECT_TRUE(search.BackgroundResults.empty());
    EXPECT_TRUE(search.BackgroundQueries.empty());
    // Accepts a download started within the same tick as well as a row still waiting for its turn.
    EXPECT_TRUE(row.download || row.status == Ansi("대기중"));
    queue.StopAll();
}

}  // namespace
