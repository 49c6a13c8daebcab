// The transfer page on the offscreen platform: the real queue with its folders in a temporary
// TAVENORA_HOME, scripted peers, the process's upload server on loopback with test clients, and
// the player's playlist on the null sink. The timers' slots are called by the tests.

#include "gui/transfer/TFormGive.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <filesystem>
#include <set>

#include "gui/library/TFormLibrary.h"
#include "platform/Folders.h"
#include "platform/Net.h"
#include "platform/qt/QtUiPump.h"
#include "player/PlayerController.h"
#include "player/PlayerEngine.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerSearch.h"
#include "sharing/tests/TransferFixtures.h"
#include "shell/AnsiText.h"
#include "tools/testkit/TestKit.h"
#include "ui/HtmlLabel.h"
#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

namespace fs = std::filesystem;
using player::PlayerController;
using sharing::DownloadRow;
using sharing::PlaylistEntry;
using sharing::ResultList;
using sharing::UploadRow;
using testing::ScriptedServer;
using transfer_fixtures::Hold;
using transfer_fixtures::Loopback;
using transfer_fixtures::WriteMp3;
using ui::testing::waitUntil;

// What the program's hooks route to the transfer page.
class PageHooks : public player::PlayerHooks {
public:
    // Null while makePage swaps pages. The hooks below test it, so an entry that the player drops
    // between the old page and the new one reaches no page.
    TFormGive* page = nullptr;
    void entryDeleted(PlaylistEntry* e) override {
        if (page) page->PlaylistEntryDeleted(e);
    }
    // The player calls this when the user removes a waiting entry.
    // RemoveTakeRowDropsTheLastMatchOnly relies on that route: RemoveSelected on the player must
    // come back here to take the download row away.
    void removeTakeRow(const std::string& name, const std::string& status) override {
        if (page) page->RemoveTakeRow(name, status);
    }
};

// A test client of the upload server: sends, and reads whatever has come without blocking.
struct Client {
    // Owned by the client, and -1 once closed. has() tests for that, so it can still be called
    // after close().
    int fd = -1;
    std::string got;
    bool closed = false;

    // EXPECT_GE records a failed connect but does not stop the test. The checks on fd in has() and
    // close() then keep the negative descriptor away from the system calls.
    explicit Client(uint16_t port) : fd(testing::connectLoopback(port)) { EXPECT_GE(fd, 0); }
    ~Client() { close(); }
    // May be called twice: a test closes early to act as a peer that leaves, and the destructor
    // calls it again. The leading :: is needed because the member hides the system call of the
    // same name.
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void send(const std::string& bytes) { ScriptedServer::sendAll(fd, bytes); }
    // Reads what has arrived; true once `bytes` bytes came or the server closed.
    bool has(size_t bytes) {
        char buf[65536];
        // Drains the socket in pieces of up to 64 KB. A result of 0 means that the server ended
        // the stream and leaves the loop through its condition. A negative one, usually just
        // nothing to read yet, leaves it through the break.
        for (ssize_t n; fd >= 0 && (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) != 0;) {
            if (n < 0) break;
            got.append(buf, size_t(n));
        }
        // Tells "nothing yet" from "closed" without waiting: a readable socket from which recv
        // gets 0 bytes has been closed by the other side. MSG_PEEK leaves a real byte in place for
        // the next call to collect.
        pollfd p{fd, POLLIN, 0};
        if (fd >= 0 && ::poll(&p, 1, 0) > 0 && ::recv(fd, buf, 1, MSG_PEEK | MSG_DONTWAIT) == 0) closed = true;
        // The count covers everything received since the client connected, because got is not
        // cleared. Passing SIZE_MAX makes the byte test unreachable, so such a call turns true on
        // the server's closing alone.
        return got.size() >= bytes || closed;
    }
};

// Requests and search results carry paths with backslashes, while the tests build theirs with
// slashes: "/tmp/shared/song.mp3" becomes "\tmp\shared\song.mp3". The argument is taken by value,
// so the caller's path stays as it was.
std::string wirePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Sets up one transfer page with real collaborators: a library page, a player with its engine, a
// peer search and a temporary home folder. Members are built in the order declared, and several
// depend on earlier ones: the environment comes before the windows, the library page before the
// reference to its database, and the player before the engine that calls it. Tests drive the page
// by calling its timer slots, and use waitUntil where work has to finish in the background.
class TransferPage : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        // The folder strings end in a slash because the tests, and the paths they expect, are made
        // by plain joining: download + "Song.mp3". The cache lies inside the download folder.
        download = (dir.path() / "music").string() + "/";
        cache = (dir.path() / "music" / "Tavenora" / "Cache").string() + "/";
        shared = (dir.path() / "shared").string() + "/";
        fs::create_directories(shared);
        fs::create_directories(download);
        fs::create_directories(cache);
        // This is the library of a remote peer, which a ServerThread serves from the shared
        // folder. It is separate from the page's own library, so a download has somewhere to come
        // from and somewhere to land.
        peerLibrary.SetFolders(shared);
        player.setEngine(&engine);
        player.setHooks(&hooks);
        // The global is lent the fixture's library page, and libraryPage keeps the ownership.
        // TearDown therefore sets the global back to null and deletes nothing through it.
        FormLibrary = libraryPage.get();
        makePage();
    }
    void TearDown() override {
        // The page goes first, while FormLibrary still points to a live library page. The upload
        // rate limit and the tick source belong to the whole process, so a value left set here
        // would carry over into the next test.
        page.reset();
        FormLibrary = nullptr;
        sharing::mtp_server().setUploadRateLimit(0);
        platform::resetTickSource();
    }
    // A new page and an empty playlist (a page that goes leaves its entries, as at quit).
    void makePage() {
        // The hook is cut before the old page dies, and the playlist is emptied after that, so the
        // player cannot call back into a destroyed page. It is connected again at the end, when
        // the new page has its folders, library and player.
        hooks.page = nullptr;
        page.reset();
        player.RemoveAll();
        page = std::make_unique<TFormGive>();
        page->SetFolders(download, cache);
        page->SetLibrary(&library, (dir.path() / "MusicLibrary.tndb").string());
        page->Queue.search = &search;
        page->Queue.settings().nick = "carol";
        // By default the peers' port is one where nothing listens. A test that needs a peer puts
        // in its server's port, and has to do so again after each makePage, since the new page
        // starts from this value.
        page->Queue.settings().peerPort = static_cast<uint16_t>(testing::closedPort());
        page->Player = &player;
        hooks.page = page.get();
    }

    // Makes a result list with a single source, with fixed length "03:05" and title "T" that later
    // checks rely on. The list holds its records by unique_ptr, so callers hand it on by moving
    // it.
    ResultList sourcesOf(const std::string& address, const std::string& path, const std::string& id, int size,
                         const std::string& peer = "alice") const {
        ResultList list;
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = peer;
        r->Address = address;
        r->Path = path;
        r->Size = size;
        r->FileId = id;
        r->LengthText = "03:05";
        r->Title = "T";
        list.push_back(std::move(r));
        return list;
    }
    // Makes a 32-digit file id from a small number, padded with zeros: id(7) is thirty-one zeros
    // and a 7, and id(10) ends in "a". The 33rd char holds the terminating zero.
    static std::string id(int n) {
        char text[33];
        std::snprintf(text, sizeof text, "%032x", n);
        return text;
    }
    // Counts the slots that hold a download. A free slot is a null pointer in the same array, so
    // the array's size says nothing about how many are running.
    int busySlots() const {
        const auto& s = page->Queue.slots();
        return int(std::count_if(s.begin(), s.end(), [](auto* d) { return d != nullptr; }));
    }
    // Returns the first entry with that name, or null. The playlist owns the entry, so the pointer
    // dies with it. With duplicate names the later ones are not found.
    PlaylistEntry* entryNamed(const std::string& name) const {
        for (const auto& e : player.List().Rows())
            if (e->Name() == name) return e.get();
        return nullptr;
    }
    // The log is absent until something has been asked, which counts as no prompts. It grows
    // through the whole test, so a check on one command has to cut off what was there before.
    std::string prompts() const {
        return fs::exists(dir.path() / "prompts.log") ? testkit::readFile(dir.path() / "prompts.log") : std::string();
    }
    // Reads the cell through the tree model, as the view does, so a check here covers the
    // notification of the model as well as the row's own fields.
    QString takeText(const DownloadRow& row, int column) const { return page->TakeModel->text(row.viewId, column); }
    QString giveText(const UploadRow& row, int column) const { return page->GiveModel->text(row.viewId, column); }
    // A missing cache folder counts as empty. If the folder cannot be read, is_empty gives false,
    // so a waiting test keeps trying instead of passing on an error.
    bool cacheEmpty() const {
        std::error_code ec;
        return !fs::exists(cache) || fs::is_empty(cache, ec);
    }

    testkit::TempDir dir{"give"};
    // This and the variables below have to stand before libraryPage, so that they are already in
    // force when the window's constructor runs. They use dir, which is therefore the first member.
    testkit::ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
    testkit::ScopedEnv promptLog{"TAVENORA_PROMPT_LOG", (dir.path() / "prompts.log").string()};
    testkit::ScopedEnv answers{"TAVENORA_PROMPT_ANSWERS", std::nullopt};
    testkit::ScopedEnv bind{"TAVENORA_BIND_ADDRESS", std::string("127.0.0.1")};
    // A locker that answers nothing, so that a locker source fails at once.
    testkit::ScopedEnv lockerHost{"TAVENORA_LOCKER_DOWNLOAD_HOST", std::string("127.0.0.1")};
    testkit::ScopedEnv lockerPort{"TAVENORA_HTTP_PORT", std::to_string(testing::closedPort())};
    std::string download, cache, shared;
    platform::qt::QtUiPump pump;
    // The library page, whose database the transfer page adds to.
    std::unique_ptr<TFormLibrary> libraryPage{(ui::testing::qtApp(), std::make_unique<TFormLibrary>())};
    // A reference into the library page and not a second database: what a test adds here is what
    // both pages see. It has to be declared after libraryPage, because it is bound during
    // construction.
    CMP3Database& library = libraryPage->Library;
    CMP3Database peerLibrary;
    sharing::PeerSearch search;
    PageHooks hooks;
    PlayerController player{nullptr};
    // The engine's callback uses player, so player is declared first and outlives the engine. The
    // other direction cannot be set up here, and SetUp does it with setEngine.
    player::SoundEngine engine{[this](int kind, int slot) { player.OnSoundEvent(kind, slot); }};
    std::unique_ptr<TFormGive> page;
};

// ---- scheduling and queueing --------------------------------------------------------------

TEST_F(TransferPage, StartsOneDownloadATickUpToTheLimitAndNeverTwiceForARow) {
    // A peer that takes the request and never answers keeps every download running.
    ScriptedServer silent([&](int fd, const std::string&) { Hold(fd, silent); }, Loopback(5));
    // With a maximum of 2 and 5 rows, the ticks 1 to 7 must show 1, 2, 2, 2, 2, 2, 2 busy slots.
    // With 16 and 20 the count climbs by one a tick to 16 and stays there for the remaining six
    // ticks.
    struct Case {
        int maximum, rows;
    } cases[] = {{2, 5}, {16, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        makePage();
        // Has to follow makePage, which gives the new page a closed port. With that port the
        // downloads would fail and free their slots, and the counts below would not hold.
        page->Queue.settings().peerPort = static_cast<uint16_t>(silent.port());
        page->Queue.setMaxDownloads(c.maximum);
        for (int i = 0; i < c.rows; ++i)
            page->QueueDownload(sourcesOf("127.0.0.5", "C:\\m\\song" + std::to_string(i) + ".mp3", id(i), 5000), false);
        for (int tick = 1; tick <= c.rows + 2; ++tick) {
            page->TimerTimer();
            EXPECT_EQ(busySlots(), std::min(tick, c.maximum));
            // Comparing the size of the set with the number of rows that hold a download catches a
            // download shared by two rows. Comparing that number with the busy slots catches a
            // slot that no row knows of.
            std::set<const sharing::TDownload*> downloads;
            int started = 0;
            for (const auto& row : page->Queue.rows())
                if (row->download) {
                    ++started;
                    downloads.insert(row->download);
                }
            EXPECT_EQ(started, busySlots());
            EXPECT_EQ(int(downloads.size()), started);  // no row holds two downloads, no download two rows
            // From the tick that reaches the maximum, the first c.maximum slots must all be taken.
            // Together with the count above this means that no slot beyond the limit is used.
            EXPECT_TRUE(std::all_of(page->Queue.slots().begin(), page->Queue.slots().begin() + c.maximum,
                                    [](auto* d) { return d != nullptr; }) ||
                        tick < c.maximum);
        }
        // Each download took its song's waiting entry.
        for (const auto& row : page->Queue.rows())
            if (row->download) {
                // Compares pointers and not names: the download must carry on with the very entry
                // that QueueDownload put into the playlist, and not add a second one for the same
                // song.
                EXPECT_EQ(row->download->Entry(), entryNamed(row->name)) << row->name;
            }
        EXPECT_EQ(page->Queue.runningDownloads(), c.maximum);
    }
}

// A header click sorts a list once: the sort marks go, later rows come at the end, and the
// queue works off the waiting rows in the order shown.
TEST_F(TransferPage, AHeaderClickSortsTheDownloadsAndTheQueueFollows) {
    ScriptedServer silent([&](int fd, const std::string&) { Hold(fd, silent); }, Loopback(5));
    page->Queue.settings().peerPort = static_cast<uint16_t>(silent.port());
    // With one slot, the single row that starts shows which one the queue takes first. More slots
    // would hide the order.
    page->Queue.setMaxDownloads(1);
    // The click below is aimed at a pixel position in the header, so the page needs a size and has
    // to be shown for the columns to be laid out.
    page->resize(800, 600);
    page->show();
    for (const char* name : {"charlie", "alpha", "bravo"})
        page->QueueDownload(sourcesOf("127.0.0.5", std::string("C:\\m\\") + name + ".mp3", id(name[0]), 5000), false);
    QHeaderView* header = page->cxTreeList_Take->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(TFormGive::kTakeFilename) + 5, 5));
    // The order is read twice, from the view's model and from the queue. Sorting the view alone
    // would look right but would let the queue start "charlie" first.
    std::vector<std::string> shown, queued;
    for (int i = 0; i < page->TakeModel->childCount(); ++i)
        shown.push_back(ui::Utf8(page->TakeModel->text(page->TakeModel->childAt(0, i), TFormGive::kTakeFilename)));
    for (const auto& row : page->Queue.rows()) queued.push_back(row->name);
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "bravo", "charlie"}));
    EXPECT_EQ(queued, shown);
    // No sort mark may remain, because the order is not kept up: the row "aaa" queued below goes
    // to the end, although it would sort to the top.
    EXPECT_FALSE(header->isSortIndicatorShown());
    page->TimerTimer();
    ASSERT_TRUE(page->Queue.rows().front()->download);  // the top waiting row started
    EXPECT_EQ(page->Queue.rows().front()->name, "alpha");
    page->QueueDownload(sourcesOf("127.0.0.5", "C:\\m\\aaa.mp3", id(9), 5000), false);
    EXPECT_EQ(page->Queue.rows().back()->name, "aaa");  // not sorted in
    EXPECT_EQ(ui::Utf8(page->TakeModel->text(page->TakeModel->childAt(0, 3), TFormGive::kTakeFilename)), "aaa");
}

TEST_F(TransferPage, QueuedSongsGetTheLockerSourceAndAWaitingEntry) {
    // Each case gives the source's peer and path, whether a locker source is asked for, and the
    // row name and number of sources that must come out. In the last case "a:b?<c>.mp3" loses its
    // forbidden characters and becomes "abc".
    struct Case {
        const char* peer;
        const char* path;
        bool locker;
        const char* name;
        size_t sources;
    } cases[] = {
        {"alice", "C:\\m\\Kim - Rain.mp3", true, "Kim - Rain", 2},
        {"alice", "C:\\m\\Lee.mp3", false, "Lee", 1},
        // A locker result's path passes the file-name clean-up: it names a file of ours.
        {"~TNC~", "a:b?<c>.mp3", true, "abc", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // All three cases use the same file id, and each still gets a row and an entry of its own:
        // songs are not merged by id, which the counts of 3 at the end confirm.
        DownloadRow* row = page->QueueDownload(sourcesOf("127.0.0.5", c.path, id(7), 4000, c.peer), c.locker);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, c.name);
        EXPECT_EQ(row->status, Ansi("대기중"));
        EXPECT_EQ(row->speed, "???");
        EXPECT_EQ(row->id, id(7));
        ASSERT_EQ(row->sources.size(), c.sources);
        if (c.locker) {
            // The locker source is appended last, after the peer's. It takes path, file id and
            // length from the first source, but its size is -1 and so cannot be used as a byte
            // count.
            const SEARCHRECORD& l = *row->sources.back();
            EXPECT_EQ(l.PeerId, "~TNC~");
            EXPECT_EQ(l.Address, "LK");
            EXPECT_EQ(l.Size, -1);
            EXPECT_EQ(l.Quantity, 1);
            EXPECT_EQ(l.Path, row->sources.front()->Path);
            EXPECT_EQ(l.FileId, id(7));
            EXPECT_EQ(l.LengthText, "03:05");
        }
        EXPECT_EQ(takeText(*row, TFormGive::kTakeFilename), ui::U(c.name));
        EXPECT_EQ(takeText(*row, TFormGive::kTakeStatus), ui::U("대기중"));
        const PlaylistEntry* e = player.List().Last();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Name(), c.name);
        // The entry already names the file's place in the cache, though nothing has been
        // downloaded yet.
        EXPECT_EQ(e->Path(), cache + c.name + ".mp3");
        EXPECT_EQ(e->Status(), Ansi("대기중"));
        EXPECT_EQ(e->FileId(), id(7));
        EXPECT_EQ(e->Image(), PlayerController::kImageAnimFirst);
    }
    // An empty source list is refused with null and leaves neither a row nor a playlist entry
    // behind.
    EXPECT_EQ(page->QueueDownload(ResultList{}, true), nullptr);
    EXPECT_EQ(page->Queue.rows().size(), 3u);
    EXPECT_EQ(player.List().Count(), 3);
}

// Five songs are imported. Two are in the library and become entries only, two are unknown and get
// an entry and a searching row each, and the one without a file id is dropped. That makes four
// entries and two rows. The rest of the test follows how a searching row turns into a waiting one,
// once by an answer and once because its query has gone.
TEST_F(TransferPage, ImportedSongsBecomeEntriesOrSearchingRowsThatWaitOnAnEvenTick) {
    // In the library: an MP3 and a file left in the cache under its temporary name.
    auto record = [&](const char* name, const std::string& fileId) {
        auto r = std::make_unique<CMP3Data>();
        r->SetFolder(download);
        r->SetFileName(name);
        r->SetFileID(fileId);
        // 185 seconds is 3 * 60 + 5, which is the "03:05" expected as the entry's status below.
        r->SetLength(185);
        library.Add(std::move(r));
    };
    record("known.mp3", id(1));
    record("cached.tave", id(2));
    auto song = [](const std::string& inner) { return "<Song>" + inner + "</Song>"; };
    const std::string list = song("<FileID>" + id(1) + "</FileID>") + song("<FileID>" + id(2) + "</FileID>") +
                             song("<Artist>Kim</Artist><Title>Rain</Title><Length>185</Length><FileID>" + id(3) +
                                  "</FileID>") +
                             song("<Title>Snow</Title><FileID>" + id(4) + "</FileID>") + song("<Title>No id</Title>");
    // One slot is enough for "Kim - Rain" to start. "Snow" then finds it taken and can be seen
    // waiting.
    page->Queue.setMaxDownloads(1);
    page->ImportSongList(list);

    // Library songs: entries only.
    ASSERT_EQ(player.List().Count(), 4);
    EXPECT_EQ(player.List().At(0)->Path(), download + "known.mp3");
    EXPECT_EQ(player.List().At(0)->Status(), "03:05");
    EXPECT_EQ(player.List().At(0)->Image(), PlayerController::kImageSong);
    EXPECT_EQ(player.List().At(1)->Image(), PlayerController::kImageDownload);
    // The others: a searching row each, its entry in the cache folder, its re-query queued.
    ASSERT_EQ(page->Queue.rows().size(), 2u);
    // The rows are held by pointer and none is removed in this test, so these references stay
    // valid through all the ticks below.
    DownloadRow& rain = *page->Queue.rows().front();
    DownloadRow& snow = *page->Queue.rows().back();
    EXPECT_EQ(rain.name, "Kim - Rain");
    EXPECT_EQ(rain.status, Ansi("검색중"));
    EXPECT_EQ(rain.speed, "");
    // While a row is searching, its id is the text of its query, with the file id in braces, and
    // not the bare file id. The same text ties a background answer to its row and names the query
    // to remove.
    EXPECT_EQ(rain.id, "+{" + id(3) + "}\n");
    const PlaylistEntry* rainEntry = player.List().At(2);
    EXPECT_EQ(rainEntry->Path(), cache + "Kim - Rain.mp3");
    EXPECT_EQ(rainEntry->Status(), Ansi("검색중"));
    EXPECT_EQ(rainEntry->FileId(), "");
    EXPECT_EQ(rainEntry->Image(), PlayerController::kImageAnimFirst);
    ASSERT_EQ(search.BackgroundQueries.size(), 2u);
    // Without a length, 03:51 to 04:00.
    const std::string length = snow.sources.front()->LengthText;
    // Comparing strings works here because both sides are minutes and seconds padded to two
    // digits, so "03:59" sorts before "04:00" just as the times do.
    EXPECT_TRUE(length >= "03:51" && length <= "04:00") << length;

    // One answer from a peer: two sources and waiting on the next even tick.
    auto answer = std::make_unique<SEARCHRECORD>();
    // An answer is matched by its Query, which must equal the row's id exactly, including the
    // closing line feed.
    answer->Query = rain.id;
    answer->Address = "127.0.0.9";
    answer->Path = "C:\\Kim - Rain.mp3";
    answer->FileId = id(3);
    search.BackgroundResults.push_back(std::move(answer));
    page->TimerTimer();  // odd
    EXPECT_EQ(rain.status, Ansi("검색중"));
    page->TimerTimer();
    // Two sources: the locker's, which the import put in, and the peer's answer. The column that
    // later shows a speed shows the number of sources while the row waits.
    EXPECT_EQ(rain.speed, "2" + Ansi("개"));
    EXPECT_EQ(rain.status, Ansi("대기중"));
    EXPECT_EQ(takeText(rain, TFormGive::kTakeSpeed), ui::U("2개"));
    EXPECT_EQ(rainEntry->Status(), Ansi("대기중"));
    // The answers are taken in before the scheduler looks for a waiting row in the same tick, so a
    // row with a free slot does not lose a second between the two.
    EXPECT_TRUE(rain.download);  // and it started at once, with that entry
    EXPECT_EQ(rain.download->Entry(), rainEntry);
    EXPECT_EQ(snow.status, Ansi("검색중"));

    // The other's re-query leaves the queue unanswered: waiting too, with only its locker source.
    search.RemoveBackgroundQueries(snow.id);
    // These are the third and fourth ticks, and the fourth is the even one that looks at searching
    // rows. A single tick here would leave the row searching.
    page->TimerTimer();
    page->TimerTimer();
    EXPECT_EQ(snow.status, Ansi("대기중"));
    EXPECT_EQ(player.List().At(3)->Status(), Ansi("대기중"));
    // The test removed just the query of "Snow", so the one of "Kim - Rain" must have been taken
    // out while the page handled its answer.
    EXPECT_TRUE(search.BackgroundQueries.empty());
}

// ---- uploads ------------------------------------------------------------------------------

TEST_F(TransferPage, UploadRowsFollowTheirConnections) {
    const uint16_t port = static_cast<uint16_t>(testing::closedPort());
    testkit::ScopedEnv tcp("TAVENORA_TCP_PORT", std::to_string(port));
    const std::string body(20000, 's');
    testkit::writeFile(shared + "song.mp3", body);
    testkit::writeFile(shared + "empty.mp3", "");
    testkit::writeFile(shared + "slow.mp3", std::string(400000, 'w'));
    // Larger than what the sockets between a peer that reads nothing and the server can hold.
    testkit::writeFile(shared + "big.mp3", std::string(32 << 20, 'b'));
    testkit::writeFile(dir.path() / "MusicLibrary.tndb", "a library");
    fs::create_directories(platform::userDataDir() / "__http__");
    testkit::writeFile(platform::userDataDir() / "__http__" / "page.mp3", "web");
    library.SetFolders(shared);
    // The clock is set by hand and installed before the server starts, so that the accept times
    // come from it. The speed below then depends on a chosen step and not on how fast the machine
    // is.
    uint32_t now = 5000000;
    platform::setTickSource([&] { return now; });
    ASSERT_TRUE(page->StartUploadServer());
    sharing::mtp_set_max_uploads(16);
    const auto& rows = page->Uploads.rows();
    auto get = [&](const char* name, const char* user) { return sharing::MtpFileRequest(wirePath(shared + name), 0, user); };

    // A whole file: "완료" (counted) when the peer leaves after the last byte.
    Client whole(port);
    whole.send(get("song.mp3", "a"));
    // Waits for the reply header as well as the 20,000 bytes of the file. The header contains the
    // size, so its length is taken from the same function with the same numbers.
    ASSERT_TRUE(waitUntil([&] { return whole.has(sharing::MtpOkHeader(20000, 0).size() + 20000); }));
    ASSERT_EQ(rows.size(), 1u);
    const UploadRow& first = *rows.front();
    EXPECT_EQ(giveText(first, TFormGive::kGiveFilename), QStringLiteral("song.mp3"));
    EXPECT_EQ(giveText(first, TFormGive::kGiveId), QStringLiteral("a"));
    EXPECT_EQ(giveText(first, TFormGive::kGiveFullpath), ui::FromAnsi(shared + "song.mp3"));
    // Receiving the last byte does not finish the row. The server settles it when the connection
    // closes, and then sees that the whole file was sent.
    whole.close();
    ASSERT_TRUE(waitUntil([&] { return first.state == UploadRow::State::Done; }));
    EXPECT_EQ(giveText(first, TFormGive::kGiveStatus), ui::U("완료"));
    EXPECT_EQ(page->CompletedUploads(), 1);

    // A library and a web request get no row.
    Client browse(port);
    browse.send("GETLIBRARY\r\n\r\n");
    Client web(port);
    web.send("GET /page.mp3 HTTP/1.0\r\n\r\n");
    // The library reply has a known length, a header and the 9 bytes of "a library". The web reply
    // is awaited by its end instead: SIZE_MAX cannot be reached, so has() turns true when the
    // server closes.
    ASSERT_TRUE(waitUntil([&] { return browse.has(sharing::MtpOkHeader(9, 0).size() + 9) && web.has(SIZE_MAX); }));
    EXPECT_EQ(web.got, "web");
    EXPECT_EQ(rows.size(), 1u);

    // A peer that leaves before the end: "종료", not counted.
    {
        // The block ends the client's life while most of the 32 MB is still unsent. The wait
        // inside it makes sure that the upload has really begun, as otherwise there might be no
        // row to end.
        Client early(port);
        early.send(get("big.mp3", "e"));
        ASSERT_TRUE(waitUntil([&] { return rows.size() == 2 && rows.back()->connection->bytesSent > 0; }));
    }
    const UploadRow& left = *rows.back();
    ASSERT_TRUE(waitUntil([&] { return left.state == UploadRow::State::Ended; }));
    // A row outlives its connection and drops the pointer when the connection ends. Code that
    // reads bytes or position from a row has to check it first.
    EXPECT_EQ(left.connection, nullptr);
    EXPECT_EQ(giveText(left, TFormGive::kGiveStatus), ui::U("종료"));
    EXPECT_EQ(page->CompletedUploads(), 1);

    // A held upload is measured by the refresh.
    sharing::mtp_server().setUploadRateLimit(16384);
    Client slow(port);
    slow.send(get("slow.mp3", "b"));
    Client empty(port);
    empty.send(get("empty.mp3", "c"));
    // Gives null while the server has not yet made the row for that user, which is why the wait
    // below tests both rows before it looks at their connections.
    auto rowOf = [&](const char* user) -> const UploadRow* {
        for (const auto& r : rows)
            if (r->user == user) return r.get();
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] {
        // The result is ignored here. The calls empty the clients' sockets so that the server can
        // go on sending.
        slow.has(SIZE_MAX);
        empty.has(SIZE_MAX);
        return rowOf("b") && rowOf("c") && rowOf("b")->connection->bytesSent > 0 && rowOf("c")->connection->bytesSent > 0;
    }));
    const UploadRow& held = *rowOf("b");
    // bytesSent counts the reply header too, so it rises above 0 even for this empty file. That is
    // how the wait above could see that the upload had started.
    const UploadRow& zero = *rowOf("c");
    // An empty file has nothing to measure: it stays as it started, whatever the refreshes.
    EXPECT_EQ(giveText(zero, TFormGive::kGiveSpeed), ui::U("0.0 KB/초"));
    EXPECT_EQ(giveText(zero, TFormGive::kGiveStatus), ui::U("전송중"));
    // 2500 ms count as 2 seconds, since the refresh drops the fraction. With 40,960 bytes sent,
    // the speed would be 40960 / 1024 / 2, shown as "20.00 KB/초".
    now += 2500;  // two whole seconds since the accept
    page->UploadRefresh();
    // The speed is worked out from bytesSent, which includes the header, and the percentage from
    // position, which counts the file alone: a position of 100,000 in 400,000 gives "25.00% 보냄".
    // No events are served between the refresh and these checks.
    const sharing::MtpConnection& c = *held.connection;
    EXPECT_EQ(held.state, UploadRow::State::Progress);
    EXPECT_EQ(giveText(held, TFormGive::kGiveSpeed), QString::asprintf("%.2f", double(c.bytesSent) / 1024 / 2) + ui::U(" KB/초"));
    EXPECT_EQ(giveText(held, TFormGive::kGiveStatus),
              QString::asprintf("%.2f", double(c.position) * 100 / 400000) + ui::U("% 보냄"));
    EXPECT_LT(c.position, 400000);
    EXPECT_EQ(giveText(zero, TFormGive::kGiveStatus), ui::U("전송중"));
    // The first number counts uploads sent whole, so the one cut short is left out. The second
    // counts rows still open, and the empty file is one of them.
    EXPECT_EQ(page->PanelStatusUpload->text(), ui::U("업스트림: 1 / 진행중: 2"));
    EXPECT_EQ(page->PanelStatusDownload->text(), ui::U("다운스트림: 0 / 진행중: 0"));

    // Stopping the server ends the rows it leaves without a word.
    page->StopUploadServer();
    // Both rows must be settled by the stop itself. A row that kept its pointer would refer to a
    // connection the server has given up.
    for (const UploadRow* r : {&held, &zero}) {
        EXPECT_EQ(r->state, UploadRow::State::Ended);
        EXPECT_EQ(r->connection, nullptr);
    }
    EXPECT_EQ(page->PanelStatusUpload->text(), ui::U("업스트림: 1 / 진행중: 0"));
}

// Rows are cleared when their number passes 1000, and not when it reaches it. The test therefore
// stops at exactly 1000, checks that a refresh drops nothing, and then adds a single row.
TEST_F(TransferPage, TheThousandAndFirstUploadRowClearsTheFinishedOnes) {
    const uint16_t port = static_cast<uint16_t>(testing::closedPort());
    testkit::ScopedEnv tcp("TAVENORA_TCP_PORT", std::to_string(port));
    testkit::writeFile(shared + "tiny.mp3", "0123456789");
    library.SetFolders(shared);
    ASSERT_TRUE(page->StartUploadServer());
    // One peer asks for the file again and again on one connection: each answer is a row, and
    // each earlier one was sent whole before the next request was read.
    Client peer(port);
    const std::string request = sharing::MtpFileRequest(wirePath(shared + "tiny.mp3"), 0, "d");
    const size_t reply = sharing::MtpOkHeader(10, 0).size() + 10;
    // Sends the requests numbered from..to-1 in batches of up to 100 and waits for each batch's
    // replies. The target is a running total because the client keeps all it has received:
    // ask(1000, 1001) waits for 1001 replies in length. A failed ASSERT leaves just this lambda.
    auto ask = [&](int from, int to) {
        for (int sent = from; sent < to; sent += 100) {
            std::string batch;
            for (int i = sent; i < std::min(sent + 100, to); ++i) batch += request;
            peer.send(batch);
            ASSERT_TRUE(waitUntil([&] { return peer.has(reply * size_t(std::min(sent + 100, to))); }));
        }
    };
    // A thousand rows stay, finished or not.
    ask(0, 1000);
    ASSERT_TRUE(waitUntil([&] { return page->Uploads.rows().size() == 1000; }));
    // The thousandth answer has been sent but is not counted yet. An upload is settled when the
    // next request is read or the connection ends, so the count stays one behind the rows.
    EXPECT_EQ(page->CompletedUploads(), 999);
    page->UploadRefresh();
    EXPECT_EQ(page->Uploads.rows().size(), 1000u);
    EXPECT_EQ(page->GiveModel->rowCount(), 1000);
    // The next one makes the refresh (the server's own or this one) drop every finished row.
    ask(1000, 1001);
    // Reading request 1001 settles number 1000, so a thousand rows are finished and one is open.
    // The refresh that follows may then drop all but that one.
    ASSERT_TRUE(waitUntil([&] { return page->CompletedUploads() == 1000; }));
    page->UploadRefresh();
    ASSERT_EQ(page->Uploads.rows().size(), 1u);
    EXPECT_EQ(page->GiveModel->rowCount(), 1);
    EXPECT_FALSE(page->Uploads.rows().front()->Finished());
}

// ---- deleting -----------------------------------------------------------------------------

TEST_F(TransferPage, DeleteCommandsByStatusQuestionAndAnswer) {
    ScriptedServer silent([&](int fd, const std::string&) { Hold(fd, silent); }, Loopback(5));
    // Uploads: one running, one whole, one cut short; downloads in every state that matters.
    sharing::MtpConnection running, whole, cut;
    for (auto* c : {&running, &whole, &cut}) c->kind = sharing::kMtpFile;
    // Whether a closing upload counts as whole depends on position having reached fileSize: 10 of
    // 10 here, while the one cut short stays at 0 of 10. The running one is not closed at all.
    whole.fileSize = whole.position = 10;
    cut.fileSize = 10;
    // Each case needs all the rows again, since the commands delete them. The port has to be set
    // here too, because makePage resets it.
    auto setUp = [&] {
        makePage();
        page->Queue.settings().peerPort = static_cast<uint16_t>(silent.port());
        running.path = "/u/running.mp3";
        whole.path = "/u/whole.mp3";
        cut.path = "/u/cut.mp3";
        for (auto* c : {&running, &whole, &cut}) page->Uploads.StreamStarted(*c);
        page->Uploads.Closing(whole);
        page->Uploads.Closing(cut);
        // Each row is named after the status it is given, so the lists in the table read as
        // statuses. None of these rows has a download object, not even the connecting one, and so
        // the page asks no question about running downloads.
        for (const char* status : {"대기중", "완료", "실패", "불량", "연결중"}) {
            DownloadRow* row = page->QueueDownload(sourcesOf("127.0.0.5", "C:\\" + Ansi(status) + ".mp3", id(1), 100), false);
            row->status = Ansi(status);
        }
    };
    // Joins the names in row order with a space after each, so the expected texts end in a space,
    // and an empty list is an empty string.
    auto uploads = [&] {
        std::string out;
        for (const auto& r : page->Uploads.rows()) out += ui::Utf8(ui::FromAnsi(r->name)) + " ";
        return out;
    };
    auto downloads = [&] {
        std::string out;
        for (const auto& r : page->Queue.rows()) out += ui::Utf8(ui::FromAnsi(r->name)) + " ";
        return out;
    };
    // The false argument adds each row to the selection instead of replacing it. Download names
    // are stored in the ANSI code page and are converted before they are compared with the UTF-8
    // names of the table.
    auto select = [&](const std::vector<std::string>& names) {
        for (const auto& r : page->Uploads.rows())
            if (std::count(names.begin(), names.end(), r->name)) page->cxTreeList_Give->selectRow(r->viewId, false);
        for (const auto& r : page->Queue.rows())
            if (std::count(names.begin(), names.end(), ui::Utf8(ui::FromAnsi(r->name))))
                page->cxTreeList_Take->selectRow(r->viewId, false);
    };
    // In the first case, answering no protects just the running upload: "whole.mp3" goes, and so
    // do the two selected downloads. "cut.mp3" stays because it was not selected. A null question
    // means that the command must not ask anything.
    struct Case {
        const char* what;
        void (TFormGive::*command)();
        std::vector<std::string> selected;
        const char* answer;  // to the question, when one is asked
        const char* question;
        const char* uploadsLeft;
        const char* downloadsLeft;
    } cases[] = {
        {"selected, no", &TFormGive::PMDeleteSelectedClick, {"running.mp3", "whole.mp3", "완료", "대기중"}, "no",
         "uploads-running", "running.mp3 cut.mp3 ", "실패 불량 연결중 "},
        {"selected, yes", &TFormGive::PMDeleteSelectedClick, {"running.mp3", "whole.mp3"}, "yes", "uploads-running",
         "cut.mp3 ", "대기중 완료 실패 불량 연결중 "},
        {"selected, finished only", &TFormGive::PMDeleteSelectedClick, {"whole.mp3", "cut.mp3"}, "no", nullptr,
         "running.mp3 ", "대기중 완료 실패 불량 연결중 "},
        {"all uploads, no", &TFormGive::PMDeleteAllGivingClick, {}, "no", "uploads-running", "running.mp3 ",
         "대기중 완료 실패 불량 연결중 "},
        {"all uploads, yes", &TFormGive::PMDeleteAllGivingClick, {}, "yes", "uploads-running", "",
         "대기중 완료 실패 불량 연결중 "},
        {"all downloads, none running", &TFormGive::PMDeleteAllTakingClick, {}, "no", nullptr,
         "running.mp3 whole.mp3 cut.mp3 ", ""},
        {"completed uploads", &TFormGive::PMDeleteCompletedGClick, {}, "no", nullptr, "running.mp3 ",
         "대기중 완료 실패 불량 연결중 "},
        {"completed downloads", &TFormGive::PMDeleteCompletedTClick, {}, "no", nullptr,
         "running.mp3 whole.mp3 cut.mp3 ", "대기중 실패 불량 연결중 "},
        {"failed downloads", &TFormGive::PMDeleteFailedTClick, {}, "no", nullptr, "running.mp3 whole.mp3 cut.mp3 ",
         "대기중 완료 연결중 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setUp();
        select(c.selected);
        testkit::ScopedEnv answer("TAVENORA_PROMPT_ANSWERS",
                                  std::string("uploads-running=") + c.answer + ",downloads-running=" + c.answer);
        // The prompt log is shared by all the cases, so the part written by this command is what
        // follows the length noted here.
        const size_t before = prompts().size();
        (page.get()->*c.command)();
        const std::string asked = prompts().substr(before);
        if (c.question)
            EXPECT_EQ(asked.rfind(c.question, 0), 0u) << asked;
        else
            EXPECT_EQ(asked, "");
        EXPECT_EQ(uploads(), c.uploadsLeft);
        EXPECT_EQ(downloads(), c.downloadsLeft);
        // The trees are checked against the lists after each command, since a row deleted from one
        // and left in the other would leave the view pointing at nothing.
        EXPECT_EQ(page->GiveModel->rowCount(), int(page->Uploads.rows().size()));
        EXPECT_EQ(page->TakeModel->rowCount(), int(page->Queue.rows().size()));
    }

    // "모두 지우기" › "다운로드" while one runs: No keeps everything but the finished and failed.
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        setUp();
        // The first row that is waiting is the one named "대기중". It keeps that name after it
        // starts, because the name comes from its path, and so it appears in the expected list
        // below as the running row.
        page->TimerTimer();  // the first waiting row starts
        ASSERT_TRUE(page->DownloadsRunning());
        testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", std::string("downloads-running=") + answer);
        page->PMDeleteAllTakingClick();
        EXPECT_NE(prompts().find(std::string("downloads-running\t") + answer + "\t다운로드가 진행되고 있습니다. 지우시겠습니까?"),
                  std::string::npos);
        // After no, the completed row and both kinds of failed rows are gone, while the running
        // and the connecting ones stay. After yes nothing is left, and no download counts as
        // running any more.
        EXPECT_EQ(downloads(), std::string(answer) == "no" ? "대기중 연결중 " : "");
        EXPECT_EQ(page->DownloadsRunning(), std::string(answer) == "no");
    }
}

TEST_F(TransferPage, DeletingARunningRowStopsItRemovesItsEntryAndLeavesNoFile) {
    // A peer that sends the first kilobyte of a larger file, then holds.
    ScriptedServer partial(
        [&](int fd, const std::string&) {
            // The header promises 100,000 bytes but 1000 follow, so the download stays in progress
            // with a file of known size on disk.
            ScriptedServer::sendAll(fd, sharing::MtpOkHeader(100000, 0) + std::string(1000, 'x'));
            Hold(fd, partial);
        },
        Loopback(5));
    page->Queue.settings().peerPort = static_cast<uint16_t>(partial.port());
    DownloadRow* row = page->QueueDownload(sourcesOf("127.0.0.5", "C:\\m\\Part.mp3", id(9), 100000), false);
    page->TimerTimer();
    sharing::TDownload* d = row->download;
    ASSERT_TRUE(d);
    // The path is empty until the download has opened its file. If the file cannot be read,
    // file_size with an error code returns the largest possible value, so the comparison fails and
    // the wait goes on.
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return !d->TargetPath().empty() && fs::file_size(d->TargetPath(), ec) == 1000;
    }));
    PlaylistEntry* e = d->Entry();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Path(), d->TargetPath());  // the entry plays the file as it grows
    page->cxTreeList_Take->selectRow(row->viewId);
    page->PMDeleteSelectedClick();
    // The row, its slot and its playlist entry go at once, within the command. The pointers taken
    // above must not be used after this.
    EXPECT_TRUE(page->Queue.rows().empty());
    EXPECT_EQ(busySlots(), 0);
    EXPECT_EQ(player.List().Count(), 0);
    // Stopping the transfer and removing its partial file may take longer than the command itself,
    // so these are waited for and not checked directly.
    ASSERT_TRUE(waitUntil([&] { return !page->DownloadsRunning() && cacheEmpty(); }));
    EXPECT_EQ(page->PanelStatusDownload->text(), ui::U("다운스트림: 0 / 진행중: 0"));
}

TEST_F(TransferPage, DeleteFileTakesTheLandedFileAndItsRecordAndTellsWhatCannotGo) {
    const std::string songId = WriteMp3(shared + "Song.mp3", 100000, 3);
    // Port 0 lets the system choose a free one, which is why the page's setting is read back from
    // the running server.
    transfer_fixtures::ServerThread peer("127.0.0.3", 0, &peerLibrary);
    ASSERT_TRUE(peer.ok);
    page->Queue.settings().peerPort = peer.server.port();
    // The library page shows every file ("모든파일" selected, no search words).
    libraryPage->BuildFolderTree({});
    // The library list shows what the selected folder covers. Without this selection the count of
    // one row below would not prove that the new song was added to the view.
    libraryPage->cxTreeList_Folder->selectRow(libraryPage->FolderModel->childAt(0, 0));
    DownloadRow* row = page->QueueDownload(sourcesOf("127.0.0.3", wirePath(shared + "Song.mp3"), songId, 100000), true);
    page->TimerTimer();
    // Both conditions are needed: the row must show as completed and must also have let go of its
    // download, before the test looks at the results and deletes the file.
    ASSERT_TRUE(waitUntil([&] { return row->status == Ansi("완료") && !row->download; }));
    const std::string landed = download + "Song.mp3";
    EXPECT_EQ(row->path, landed);
    EXPECT_TRUE(fs::exists(landed));
    ASSERT_TRUE(library.FindByPath(download, "Song.mp3"));
    // The library page shows it; the entry plays it.
    ASSERT_EQ(libraryPage->LibraryModel->childCount(), 1);
    EXPECT_EQ(libraryPage->RowText(libraryPage->LibraryModel->childAt(0, 0), sharing::kLibFileName), "Song.mp3");
    const PlaylistEntry* e = entryNamed("Song");
    ASSERT_TRUE(e);
    // The entry started out with a path in the cache. It must now follow the file to the download
    // folder, and its status turns from progress to the song's length.
    EXPECT_EQ(e->Path(), landed);
    EXPECT_EQ(e->FileId(), songId);
    EXPECT_EQ(e->Status(), library.FindByPath(download, "Song.mp3")->GetLengthText());
    EXPECT_EQ(e->Image(), PlayerController::kImageSong);
    page->TimerTimer();
    page->UploadRefresh();
    EXPECT_EQ(page->PanelStatusDownload->text(), ui::U("다운스트림: 1 / 진행중: 0"));

    page->cxTreeList_Take->selectRow(row->viewId);
    page->PMDeleteFileClick();
    // One command removes four things that belong together: the file, its library record, its
    // playlist entry and the row. Nothing is asked or reported when all of it works.
    EXPECT_FALSE(fs::exists(landed));
    EXPECT_FALSE(library.FindByPath(download, "Song.mp3"));
    EXPECT_EQ(player.List().Count(), 0);
    EXPECT_TRUE(page->Queue.rows().empty());
    EXPECT_EQ(prompts(), "");

    // A folder that holds something where the file was cannot go: the user is told.
    fs::create_directories(download + "Stuck.mp3");
    testkit::writeFile(download + "Stuck.mp3/inside", "x");
    // And a path outside the transfer folders is never touched.
    testkit::writeFile(shared + "Other.mp3", "keep");
    // The rows are turned into finished ones by hand, so that their paths can point where a real
    // download would not have put them.
    for (const std::string& path : {download + "Stuck.mp3", shared + "Other.mp3"}) {
        DownloadRow* r = page->QueueDownload(sourcesOf("127.0.0.3", "C:\\x.mp3", id(5), 10), false);
        r->status = Ansi("완료");
        r->path = path;
        page->cxTreeList_Take->selectRow(r->viewId, false);
    }
    page->PMDeleteFileClick();
    // There is one message and not two: the failed deletion is reported, while the path outside
    // the transfer folders is passed over in silence. Both rows leave the list all the same.
    EXPECT_EQ(prompts(), "cannot-delete\tok\t파일을 삭제할 수 없습니다.\n");
    EXPECT_TRUE(fs::exists(download + "Stuck.mp3/inside"));
    EXPECT_EQ(testkit::readFile(shared + "Other.mp3"), "keep");
    EXPECT_TRUE(page->Queue.rows().empty());
}

TEST_F(TransferPage, RemoveTakeRowDropsTheLastMatchOnly) {
    for (int i = 0; i < 3; ++i) page->QueueDownload(sourcesOf("127.0.0.5", "C:\\Same.mp3", id(i), 10), false);
    page->Queue.rows().back()->status = Ansi("실패");
    // The search runs from the end and needs both name and status to match. The third row has
    // failed and is passed over, the second matches and goes, and the first is left alone although
    // it would match too.
    page->RemoveTakeRow("Same", Ansi("대기중"));
    ASSERT_EQ(page->Queue.rows().size(), 2u);
    EXPECT_EQ(page->Queue.rows().front()->id, id(0));
    EXPECT_EQ(page->Queue.rows().back()->id, id(2));
    EXPECT_EQ(player.List().Count(), 3);  // the player removes its own entry

    // The player removing a waiting entry takes the row with it, and nothing twice.
    player.List().SetSelection({player.List().At(0)});
    // This goes through PageHooks::removeTakeRow. One entry and one row must disappear: if
    // removing the row deleted an entry in its turn, the count would drop to 1.
    player.RemoveSelected();
    EXPECT_EQ(player.List().Count(), 2);
    ASSERT_EQ(page->Queue.rows().size(), 1u);
    EXPECT_EQ(page->Queue.rows().front()->id, id(2));
    EXPECT_EQ(page->TakeModel->rowCount(), 1);
}

// ---- PLAY ---------------------------------------------------------------------------------

TEST_F(TransferPage, PlayAddsAnEntryByTheKindOfRowAndPlaysTheFirst) {
    ScriptedServer silent([&](int fd, const std::string&) { Hold(fd, silent); }, Loopback(5));
    page->Queue.settings().peerPort = static_cast<uint16_t>(silent.port());
    const std::string songId = WriteMp3(download + "Kept.mp3", 20000, 4);
    {
        auto r = std::make_unique<CMP3Data>();
        r->LoadFromFile(download, "Kept.mp3", false);
        r->SetFileID(songId);
        library.Add(std::move(r));
    }
    const std::string uploadedId = WriteMp3(shared + "Up.mp3", 30000, 5);
    (void)uploadedId;
    // Makes a row without a playlist entry. Deleting the entry through DeleteEntry leaves the row
    // in place, unlike RemoveSelected, which takes it along.
    auto rowNamed = [&](const char* name, const std::string& fileId) {
        DownloadRow* row = page->QueueDownload(sourcesOf("127.0.0.5", std::string("C:\\") + name + ".mp3", fileId, 20000), false);
        // Without its waiting entry, so that PLAY has to make one.
        player.DeleteEntry(entryNamed(name));
        return row;
    };
    DownloadRow* running = rowNamed("Running", id(1));
    // This tick comes before the other rows are queued, and no other follows, so "Running" is the
    // one row that starts.
    page->TimerTimer();
    ASSERT_TRUE(running->download);
    // The path is unknown until the download has opened its file, and the table below copies it,
    // so it has to be there first.
    ASSERT_TRUE(waitUntil([&] { return !running->download->TargetPath().empty(); }));
    DownloadRow* waiting = rowNamed("Waiting", id(2));
    DownloadRow* temporary = rowNamed("Temp", id(3));
    temporary->status = Ansi("실패");
    WriteMp3(cache + "Temp.tave", 20000, 6);
    DownloadRow* ended = rowNamed("Ended", id(4));
    // With no sources left, a completed row is looked up in the library by its id. This one
    // carries the id of "Kept.mp3", so the entry gets that file's path and length. The row "Gone"
    // has an id the library lacks.
    ended->sources.clear();
    ended->status = Ansi("완료");
    ended->id = songId;
    DownloadRow* gone = rowNamed("Gone", id(5));
    gone->sources.clear();
    gone->status = Ansi("완료");
    sharing::MtpConnection conn;
    conn.kind = sharing::kMtpFile;
    conn.path = shared + "Up.mp3";
    page->Uploads.StreamStarted(conn);
    ASSERT_EQ(player.List().Count(), 0);

    struct Case {
        DownloadRow* row;  // or the upload row
        std::string path, status, fileId;
        int image;
    };
    // A row that is waiting or has failed leads to its temporary file in the cache, whether the
    // file exists, as for "Temp", or not, as for "Waiting". An empty status in the last case means
    // that it is not compared in the loop.
    const Case cases[] = {
        {running, running->download->TargetPath(), "...", id(1), PlayerController::kImageDownload},
        {waiting, cache + "Waiting.tave", Ansi("대기중"), id(2), PlayerController::kImageDownload},
        {temporary, cache + "Temp.tave", "03:05", id(3), PlayerController::kImageDownload},
        {ended, download + "Kept.mp3", library.FindByFileID(songId)->GetLengthText(), songId, PlayerController::kImageSong},
        {nullptr, shared + "Up.mp3", "", "", PlayerController::kImageSong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // PLAY goes through the selections of both lists, so a selection left over from the
        // previous case would add a further entry.
        page->cxTreeList_Take->clearSelection();
        page->cxTreeList_Give->clearSelection();
        if (c.row)
            page->cxTreeList_Take->selectRow(c.row->viewId);
        else
            page->cxTreeList_Give->selectRow(page->Uploads.rows().front()->viewId);
        const int before = player.List().Count();
        page->SpeedButton_PlayClick(false);
        ASSERT_EQ(player.List().Count(), before + 1);
        const PlaylistEntry* e = player.List().Last();
        EXPECT_EQ(e->Path(), c.path);
        if (!c.status.empty()) {
            EXPECT_EQ(e->Status(), c.status);
        }
        EXPECT_EQ(e->FileId(), c.fileId);
        EXPECT_EQ(e->Image(), c.image);
    }
    // The upload's entry has the file's length.
    EXPECT_EQ(player.List().Last()->Status().size(), 5u);
    // PLAY has also tied the new entry to the running download, so the entry can follow the file
    // when it moves.
    EXPECT_EQ(running->download->Entry(), player.List().At(0));
    // The waiting row's entry is made once.
    page->cxTreeList_Give->clearSelection();
    page->cxTreeList_Take->selectRow(waiting->viewId);
    page->SpeedButton_PlayClick(false);
    // Still one entry for each of the five cases: the second PLAY on the waiting row found its
    // entry and added none.
    EXPECT_EQ(player.List().Count(), 5);

    // A finished row whose file the library does not know is reported.
    page->cxTreeList_Take->selectRow(gone->viewId);
    page->SpeedButton_PlayClick(false);
    EXPECT_EQ(prompts(), "file-not-found\tok\t파일을 찾을 수 없습니다.\n");

    // From the button the first entry added for a download or an upload plays; one from a
    // library look-up is only added.
    player.RemoveAll();
    page->cxTreeList_Take->selectRow(ended->viewId);
    page->cxTreeList_Give->selectRow(page->Uploads.rows().front()->viewId);
    page->SpeedButton_PlayClick(true);
    ASSERT_EQ(player.List().Count(), 2);
    EXPECT_EQ(player.List().At(0)->Path(), download + "Kept.mp3");
    // The completed download was added first but came from a library look-up, so playing starts
    // with the second entry, the upload's.
    EXPECT_EQ(player.CurrentEntry(), player.List().At(1));
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.CurrentPath(), shared + "Up.mp3");
    player.RemoveAll();
    page->cxTreeList_Give->clearSelection();
    page->cxTreeList_Take->selectRow(temporary->viewId);
    page->cxTreeList_Take->selectRow(ended->viewId, false);
    page->SpeedButton_PlayClick(true);
    ASSERT_EQ(player.List().Count(), 2);
    // With the same completed row in the selection, the temporary file now comes first and is not
    // a look-up, so it is the one that plays.
    EXPECT_EQ(player.CurrentEntry(), player.List().At(0));
    EXPECT_EQ(player.CurrentPath(), cache + "Temp.tave");
}

// ---- statistics and chart -----------------------------------------------------------------

TEST_F(TransferPage, ChartListShowsTiesInSlotOrderBannedWordsLastAndWordsAsWritten) {
    auto& chart = search.Chart;
    chart.SetChartBanWords({"BAD"});
    const std::string odd = "a\"<&b";
    // A word's count is the number of different addresses that asked for it. Five addresses
    // therefore give this one 5, while each of the 330 words below comes from one address and gets
    // 1.
    for (int peer = 0; peer < 5; ++peer) chart.CountPopularQuery(odd, "10.0.0." + std::to_string(peer));
    // Three addresses would put this text second. It contains the banned word in another case, and
    // so must end up last, with its text emptied and its count at 0.
    for (int peer = 0; peer < 3; ++peer) chart.CountPopularQuery("bad words", "10.0.1." + std::to_string(peer));
    for (int i = 0; i < 330; ++i) chart.CountPopularQuery("w" + std::to_string(i), "10.0.2.1");
    search.QueriesReceived = 7;
    search.QueriesAnswered = 5;
    search.ResultLinesSent = 40;
    QSignalSpy labels(page.get(), &TFormGive::chartLabelChanged);
    // The counters are refreshed within these four ticks, but the chart is rebuilt on each fifth
    // one and so is still empty.
    for (int i = 0; i < 4; ++i) page->TimerTimer();
    EXPECT_EQ(page->EditNumQuery->text(), QStringLiteral("7"));
    EXPECT_EQ(page->EditNumReturn->text(), QStringLiteral("5"));
    EXPECT_EQ(page->EditNumResult->text(), QStringLiteral("40"));
    EXPECT_EQ(page->LabelSearchWord->text(), ui::U("검색어 차트 (집계중) :"));
    EXPECT_EQ(page->HTMListBox->count(), 0);
    page->TimerTimer();  // the fifth
    ASSERT_EQ(page->HTMListBox->count(), 33);
    auto shown = [&](int i) {
        // The items hold HTML. Rendering them to plain text checks what the user reads, including
        // that the quote, < and & in the word survive the escaping.
        QTextDocument doc;
        doc.setHtml(page->HTMListBox->item(i)->text());
        return doc.toPlainText();
    };
    EXPECT_EQ(shown(0), ui::U("1. a\"<&b(5)"));
    // Equal counts in slot order, the banned word emptied and last.
    const auto& top = chart.TopWords();
    std::vector<std::string> ones;
    for (const auto& slot : top)
        if (slot.count == 1) ones.push_back(slot.word);
    for (size_t i = 0; i < ones.size(); ++i)
        EXPECT_EQ(shown(int(i) + 1), QString::number(i + 2) + QStringLiteral(". ") + ui::FromAnsi(ones[i]) + QStringLiteral("(1)"));
    EXPECT_EQ(shown(32), QStringLiteral("33. (0)"));
    // The link carries the word as written.
    page->resize(600, 800);
    page->show();
    // Looking up a link by position needs the item's place on the screen, so the page is sized and
    // shown first. The point lies 12 pixels inside the first item, at half its height.
    const QRect first = page->HTMListBox->visualRect(page->HTMListBox->model()->index(0, 0));
    EXPECT_EQ(page->HTMListBox->anchorAt(first.topLeft() + QPoint(12, first.height() / 2)), ui::U(odd));
    // The search page's label: its caption and the first ten.
    ASSERT_EQ(labels.count(), 1);
    // Inside the href the word is escaped: the quote becomes &quot;, which would otherwise end the
    // attribute, and < and & become &lt; and &amp;. Looking for the text at position 0 makes this
    // a test of the beginning only.
    EXPECT_EQ(page->ChartLabel.rfind("   <b>" + Ansi("검색어 차트 :") + "</b>  <a href=\"a&quot;&lt;&amp;b\">1. ", 0), 0u);

    // Once 4,444 texts were seen the chart stops: its caption says so and the list stays.
    for (int i = 330; i < 4444; ++i) chart.CountPopularQuery("w" + std::to_string(i), "10.0.2.1");
    chart.CountPopularQuery("one more", "10.0.2.1");
    ASSERT_FALSE(chart.Counting());
    // Five more ticks reach the tenth, when the chart is due again. The caption changes, but no
    // second signal is sent and the list keeps its rows.
    for (int i = 0; i < 5; ++i) page->TimerTimer();
    EXPECT_EQ(page->LabelSearchWord->text(), ui::U("검색어 차트 (완료) :"));
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(shown(0), ui::U("1. a\"<&b(5)"));
}

TEST_F(TransferPage, SearchStatusPanelsAndUserCount) {
    // isVisible is false for a child of a hidden window, so without this the check for a visible
    // panel could not succeed.
    page->show();
    page->ShowSearchStatus(false);
    EXPECT_FALSE(page->PanelStat->isVisible());
    EXPECT_FALSE(page->SearchStatus);
    page->ShowSearchStatus(true);
    EXPECT_TRUE(page->PanelStat->isVisible());
    page->ShowUserCount(12);
    EXPECT_EQ(page->PanelStatusUsers->text(), ui::U("접속자수: 12"));
    EXPECT_EQ(page->PanelStatusUpload->text(), ui::U("업스트림: 0 / 진행중: 0"));
    EXPECT_EQ(page->PanelStatusDownload->text(), ui::U("다운스트림: 0 / 진행중: 0"));
}

}  // namespace
}  // namespace tn::forms
