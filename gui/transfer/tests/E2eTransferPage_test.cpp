// End to end: devservice with a locker folder and a song list, alice and bob (tn-peer) on
// 127.0.N.2-3, and the program's windows, made by its own start-up code in this process, as
// carol on 127.0.N.4. Carol downloads twenty of alice's songs, serves one to bob, imports the
// song list that the "song" command brings, and clears her download list.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <map>
#include <set>

#include "devservice/DevService.h"
#include "gui/app/Program.h"
#include "gui/library/TFormLibrary.h"
#include "gui/main/TFormLogin.h"
#include "gui/main/TFormQuit.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Net.h"
#include "platform/Registry.h"
#include "platform/qt/QtUiPump.h"
#include "sharing/CMP3Database.h"
#include "shell/AnsiText.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "tools/testkit/PeerNetwork.h"
#include "tools/testkit/TestKit.h"
#include "ui/Text.h"
#include "ui/tests/QtTestApp.h"

namespace tn::forms {
namespace {

namespace fs = std::filesystem;
using sharing::DownloadRow;
using sharing::UploadRow;
using testing::ChildProcess;
using ui::testing::waitUntil;

constexpr int kSongs = 20;

// A peer's reply to a command while the program's events are served (the peer may need the
// program to answer first).
std::optional<std::vector<std::string>> replyServing(ChildProcess& peer, int timeoutMs = 60000,
                                                    std::vector<std::string>* partial = nullptr) {
    std::vector<std::string> local;
    std::vector<std::string>& lines = partial ? *partial : local;
    bool done = false;
    // (A read waits a few milliseconds: a wait shorter than the clock's step would not read.)
    waitUntil([&] {
        while (auto line = peer.readLine(5)) {
            if (*line == ".") return done = true;
            lines.push_back(*line);
        }
        return false;
    }, timeoutMs);
    if (!done) return std::nullopt;
    return lines;
}

class E2eTransferPage : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::qtApp();
        InitTextScrambler();
    }
    void TearDown() override {
        program.reset();
        sharing::mtp_server().setUploadRateLimit(0);
    }
    // The songs of a peer's library folder: file name -> file id.
    static std::map<std::string, std::string> writeSongs(const fs::path& folder, const std::string& prefix, int count,
                                                          uint32_t seed) {
        fs::create_directories(folder);
        std::map<std::string, std::string> ids;
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%02d.mp3", prefix.c_str(), i);
            testkit::writeFile(folder / name, testing::Mp3Bytes(prefix + " song " + std::to_string(i), prefix, seed + i, 60));
            ids[name] = testing::FileIdOf(folder / name);
        }
        return ids;
    }
    std::string downloadText() const { return ui::Utf8(FormGive->PanelStatusDownload->text()); }

    testkit::TempDir home{"e2e-give"};
    testing::PeerNetwork net;
    std::unique_ptr<testkit::ScopedEnv> env[12];
    platform::qt::QtUiPump pump;
    std::unique_ptr<Program> program;
};

TEST_F(E2eTransferPage, DownloadsServesImportsAndClears) {
    // Alice shares 21 songs at a rate that holds each transfer a while; bob one song, slowly.
    const auto alice = writeSongs(home.path() / "alice-songs", "alice", kSongs + 1, 100);
    const auto bob = writeSongs(home.path() / "bob-songs", "bob", 1, 900);
    // The locker alone has one more.
    const fs::path locker = home.path() / "locker";
    fs::create_directories(locker);
    const std::string lockerBytes = testing::Mp3Bytes("locker only", "store", 777, 60);
    testkit::writeFile(home.path() / "probe.mp3", lockerBytes);
    const std::string lockerId = testing::FileIdOf(home.path() / "probe.mp3");
    testkit::writeFile(locker / (lockerId + ".mp3"), lockerBytes);
    // The list "s1": a song carol will have, alice's 21st, and the locker's.
    const std::string kept = alice.begin()->second;
    const std::string lastOfAlice = alice.rbegin()->second;
    auto song = [](const std::string& title, const std::string& id) {
        return "<Song><Title>" + title + "</Title><Length>3</Length><FileID>" + id + "</FileID></Song>";
    };
    testkit::writeFile(home.path() / "s1.txt", song("kept", kept) + song("alice last", lastOfAlice) + song("stored", lockerId));
    ASSERT_TRUE(net.startService({"--locker-dir", locker.string(), "--song-list", "s1=" + (home.path() / "s1.txt").string()}));
    ASSERT_TRUE(net.startPeer(0, home.path() / "peers",
                              {"--library", (home.path() / "alice-songs").string(), "--max-uploads", "16", "--upload-rate",
                               "12000", "--download-dir", (home.path() / "alice-down").string()}));
    ASSERT_TRUE(net.startPeer(1, home.path() / "peers",
                              {"--library", (home.path() / "bob-songs").string(), "--upload-rate", "1000",
                               "--download-dir", (home.path() / "bob-down").string()}));
    ChildProcess& alicePeer = *net.peers[0];
    ChildProcess& bobPeer = *net.peers[1];

    // Carol: the program's windows as its start-up makes them, sixteen downloads at most.
    const fs::path carolHome = home.path() / "carol";
    const std::pair<const char*, std::string> vars[] = {
        {"TAVENORA_HOME", carolHome.string()},
        {"TAVENORA_SERVICE_HOST", "127.0.0.1"},
        {"TAVENORA_HTTP_PORT", net.httpPort},
        {"TAVENORA_BIND_ADDRESS", testing::PeerAddress(2)},
        {"TAVENORA_UDP_PORT", std::to_string(net.udpPort)},
        {"TAVENORA_TCP_PORT", std::to_string(net.tcpPort)},
        {"TAVENORA_PROMPT_LOG", (carolHome / "prompts.log").string()},
        {"TAVENORA_PROMPT_ANSWERS", ""},
    };
    size_t n = 0;
    for (const auto& [name, value] : vars) env[n++] = std::make_unique<testkit::ScopedEnv>(name, value);
    RegReadDword("MaxDownload", 16, true);
    const std::string app = (testkit::buildDir() / "gui" / "app").string();
    program = std::make_unique<Program>(ProgramPaths{app + "/SKIN", app + "/res"});
    FormQuit->ExitProcess = [](int) {};
    ASSERT_TRUE(program->Start(devservice::DevService::MintToken("carol")));
    TFormGive& page = *FormGive;
    // The rescan after log-in has run and saved the (empty) library: the library page lists
    // every file from here on.
    ASSERT_TRUE(waitUntil([] { return !FormLibrary->UpdateBusy() && fs::exists(FormLibrary->LibraryFile); }, 60000));
    EXPECT_EQ(FormLibrary->SelectedFolderPath(), "*");
    EXPECT_EQ(page.Queue.maxDownloads(), 16);
    ASSERT_TRUE(page.UploadServerStarted());
    // Every status each list showed, noted whenever the list is told of a change.
    std::map<std::string, std::set<std::string>> takeSeen;  // by row name
    std::set<std::string> giveSeen;
    auto noteTake = [&] {
        for (const auto& r : page.Queue.rows()) takeSeen[r->name].insert(ui::Utf8(ui::FromAnsi(r->status)));
    };
    auto noteGive = [&] {
        for (const auto& r : page.Uploads.rows()) {
            const QString status = page.GiveModel->text(r->viewId, TFormGive::kGiveStatus);
            if (status.isEmpty()) continue;  // asked while the row goes in
            giveSeen.insert(ui::Utf8(status.endsWith(ui::U("% 보냄")) ? ui::U("% 보냄") : status));
        }
    };
    for (auto* model : {page.TakeModel, page.GiveModel}) {
        auto note = model == page.TakeModel ? std::function<void()>(noteTake) : std::function<void()>(noteGive);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, note);
        QObject::connect(model, &QAbstractItemModel::dataChanged, model, note);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, model, note);
    }

    // ---- twenty of alice's songs, queued from her library listing
    alicePeer.send("library");
    const auto listing = alicePeer.reply();
    ASSERT_TRUE(listing && listing->size() == size_t(kSongs + 2));
    std::map<std::string, std::string> queued;  // file id -> name
    for (size_t i = 1; i < listing->size() && queued.size() < size_t(kSongs); ++i) {
        const std::string& line = (*listing)[i];
        const std::string id = line.substr(0, line.find(' '));
        const std::string path = line.substr(line.find(' ') + 1);
        if (id == lastOfAlice) continue;
        sharing::ResultList sources;
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = "alice";
        r->Address = testing::PeerAddress(0);
        r->Path = SlashToBackslash(path);
        r->Size = int32_t(fs::file_size(path));
        r->FileId = id;
        r->LengthText = "00:01";
        sources.push_back(std::move(r));
        ASSERT_TRUE(page.QueueDownload(std::move(sources), true));
        queued[id] = fs::path(path).filename().string();
    }
    // Each tick starts at most one; never more than sixteen run; the panels follow. Alice takes
    // one file request of a user at a time, so the others wait busy: a quicker tick (the same
    // steps, four times as often) fills the sixteen slots before the queue is worked off.
    page.Timer->setInterval(250);
    // (This runs right after the page's own tick.)
    int mostRunning = 0, mostStartedInATick = 0;
    bool sixteenShown = false;
    std::set<const DownloadRow*> started;
    QObject::connect(page.Timer, &QTimer::timeout, &page, [&] {
        const size_t before = started.size();
        for (const auto& row : page.Queue.rows())
            if (row->download) started.insert(row.get());
        mostStartedInATick = std::max(mostStartedInATick, int(started.size() - before));
        mostRunning = std::max(mostRunning, page.Queue.runningDownloads());
    });
    auto allDone = [&] {
        return std::all_of(page.Queue.rows().begin(), page.Queue.rows().end(),
                           [](const auto& r) { return r->status == Ansi("완료") && !r->download; });
    };
    ASSERT_TRUE(waitUntil([&] {
        mostRunning = std::max(mostRunning, page.Queue.runningDownloads());
        sixteenShown = sixteenShown || downloadText().find("진행중: 16") != std::string::npos;
        return allDone();
    }, 240000));
    page.Timer->setInterval(1000);
    EXPECT_EQ(mostRunning, 16);
    EXPECT_EQ(mostStartedInATick, 1);
    EXPECT_EQ(started.size(), size_t(kSongs));
    EXPECT_TRUE(sixteenShown);
    ASSERT_TRUE(waitUntil([&] { return downloadText() == "다운스트림: " + std::to_string(kSongs) + " / 진행중: 0"; }, 10000)) << downloadText();
    const std::string downloads = FormLibrary->DownloadFolder;
    for (const auto& [id, name] : queued) {
        EXPECT_EQ(testing::FileIdOf(fs::path(downloads) / name), id) << name;
        const CMP3Data* record = FormLibrary->Library.FindByFileID(id);
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(record->GetPath(), downloads + name);
    }
    EXPECT_EQ(FormLibrary->Library.GetCount(), kSongs);
    std::set<std::string> listed;
    for (int i = 0; i < FormLibrary->LibraryModel->childCount(); ++i)
        listed.insert(FormLibrary->RowText(FormLibrary->LibraryModel->childAt(0, i), sharing::kLibFileName));
    for (const auto& [id, name] : queued) EXPECT_TRUE(listed.count(name)) << name;

    // ---- bob fetches one of them from carol: "전송중", "% 보냄", then "완료"
    sharing::mtp_server().setUploadRateLimit(5000);
    const std::string served = queued.begin()->second;
    bobPeer.send("search " + fs::path(served).stem().string());
    std::vector<std::string> lines;
    const auto results = replyServing(bobPeer, 60000, &lines);
    ASSERT_TRUE(results) << lines.size() << (lines.empty() ? "" : lines.front());
    bool fromCarol = false;
    for (const auto& line : *results) fromCarol = fromCarol || line.find("\t" + testing::PeerAddress(2) + "\t") != std::string::npos;
    ASSERT_TRUE(fromCarol);
    bobPeer.send("download " + queued.begin()->first + " " + testing::PeerAddress(2));
    std::optional<std::vector<std::string>> done;
    const auto& uploads = page.Uploads.rows();
    ASSERT_TRUE(waitUntil([&] {
        if (auto line = bobPeer.readLine(5)) {
            if (*line != ".") done = std::vector<std::string>{*line};
        }
        return done && !uploads.empty() && uploads.front()->Finished();
    }, 120000));
    EXPECT_EQ(done->front().rfind("done 완료 ", 0), 0u) << done->front();
    EXPECT_EQ(giveSeen, (std::set<std::string>{"전송중", "% 보냄", "완료"}));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads.front()->user, "bob");
    EXPECT_EQ(page.CompletedUploads(), 1);
    // His browse of carol's library adds no row.
    {
        platform::TcpSocket browse;
        ASSERT_TRUE(browse.bind(*platform::parseIPv4(testing::PeerAddress(1)), 0));
        ASSERT_TRUE(browse.connect(*platform::parseIPv4(testing::PeerAddress(2)), net.tcpPort, 5000));
        const std::string request = "GETLIBRARY\r\n\r\n";
        ASSERT_EQ(browse.send(request), ssize_t(request.size()));
        std::string reply;
        ASSERT_TRUE(waitUntil([&] {
            char buf[4096];
            const ssize_t got = browse.recv(buf, sizeof buf, 1);
            if (got > 0) reply.append(buf, size_t(got));
            return reply.find("\r\n\r\n") != std::string::npos;
        }));
        EXPECT_EQ(reply.rfind("MTP 1.0 ", 0), 0u);
    }
    EXPECT_EQ(uploads.size(), 1u);

    // ---- the "song" command brings the list: the library song to the playlist only, alice's
    // song "검색중", "대기중", "완료", the locker's from the locker
    const int entriesBefore = FormPlayer->Player.List().Count();
    ChildProcess sender;
    ASSERT_TRUE(sender.start({TN_SEND_EXE, "copydata", "TFormMain", "Tavenora", "100", "COMMAND=song\\nPARAM=s1\\n", "--nul"},
                             {"TAVENORA_HOME=" + carolHome.string()}));
    std::optional<int> sent;
    ASSERT_TRUE(waitUntil([&] { return (sent = sender.wait(0)).has_value(); }, 60000));
    EXPECT_EQ(*sent, 0);
    ASSERT_TRUE(waitUntil([&] { return page.Queue.rows().size() == size_t(kSongs + 2); }, 60000));
    const auto& player = FormPlayer->Player.List();
    EXPECT_EQ(player.Count(), entriesBefore + 3);
    const sharing::PlaylistEntry* keptEntry = player.At(entriesBefore);
    EXPECT_EQ(keptEntry->FileId(), kept);
    EXPECT_EQ(keptEntry->Path(), FormLibrary->Library.FindByFileID(kept)->GetPath());
    DownloadRow& fromAlice = **std::next(page.Queue.rows().begin(), kSongs);
    DownloadRow& fromLocker = *page.Queue.rows().back();
    EXPECT_EQ(fromAlice.name, "alice last");
    ASSERT_TRUE(waitUntil([&] {
        return fromAlice.status == Ansi("완료") && !fromAlice.download && fromLocker.status == Ansi("완료") &&
               !fromLocker.download;
    }, 120000)) << ui::Utf8(ui::FromAnsi(fromAlice.status)) << " " << ui::Utf8(ui::FromAnsi(fromLocker.status));
    const auto& aliceStatuses = takeSeen["alice last"];
    EXPECT_TRUE(aliceStatuses.count("검색중") && aliceStatuses.count("대기중") && aliceStatuses.count("완료"));
    EXPECT_EQ(testing::FileIdOf(fromAlice.path), lastOfAlice);
    EXPECT_EQ(testing::FileIdOf(fromLocker.path), lockerId);
    EXPECT_EQ(FormLibrary->Library.GetCount(), kSongs + 2);

    // ---- clearing: one that fails and one that runs (bob serves slowly) join the finished ones
    auto queueFrom = [&](const std::string& address, const std::string& path, const std::string& id, int size) {
        sharing::ResultList sources;
        auto r = std::make_unique<SEARCHRECORD>();
        r->PeerId = "bob";
        r->Address = address;
        r->Path = SlashToBackslash(path);
        r->Size = size;
        r->FileId = id;
        sources.push_back(std::move(r));
        return page.QueueDownload(std::move(sources), false);
    };
    const fs::path bobSong = home.path() / "bob-songs" / bob.begin()->first;
    DownloadRow* failing = queueFrom(testing::PeerAddress(1), "/nowhere/missing.mp3", std::string(32, 'a'), 1000);
    DownloadRow* running = queueFrom(testing::PeerAddress(1), bobSong.string(), bob.begin()->second,
                                     int(fs::file_size(bobSong)));
    ASSERT_TRUE(waitUntil([&] {
        return failing->status == Ansi("실패") && running->download && running->status.find('%') != std::string::npos;
    }, 60000));
    auto names = [&] {
        std::vector<DownloadRow*> rows;
        for (const auto& r : page.Queue.rows()) rows.push_back(r.get());
        return rows;
    };
    page.PMDeleteCompletedTClick();
    EXPECT_EQ(names(), (std::vector<DownloadRow*>{failing, running}));
    EXPECT_EQ(page.TakeModel->rowCount(), 2);
    page.PMDeleteFailedTClick();
    EXPECT_EQ(names(), std::vector<DownloadRow*>{running});
    {
        testkit::ScopedEnv no("TAVENORA_PROMPT_ANSWERS", std::string("downloads-running=no"));
        page.PMDeleteAllTakingClick();
        EXPECT_EQ(names(), std::vector<DownloadRow*>{running});
    }
    {
        testkit::ScopedEnv yes("TAVENORA_PROMPT_ANSWERS", std::string("downloads-running=yes"));
        page.PMDeleteAllTakingClick();
        EXPECT_TRUE(page.Queue.rows().empty());
    }
    const std::string prompts = testkit::readFile(carolHome / "prompts.log");
    EXPECT_NE(prompts.find("downloads-running\tno\t다운로드가 진행되고 있습니다. 지우시겠습니까?"), std::string::npos);
    EXPECT_NE(prompts.find("downloads-running\tyes\t"), std::string::npos);
    // The stopped download leaves nothing in the cache.
    const std::string cache = FormLibrary->CacheFolder;
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return !page.DownloadsRunning() && fs::is_empty(cache, ec);
    }, 30000));
    EXPECT_EQ(downloadText(), "다운스트림: " + std::to_string(kSongs + 2) + " / 진행중: 0");
}

}  // namespace
}  // namespace tn::forms
