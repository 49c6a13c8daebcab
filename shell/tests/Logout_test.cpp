/*
 * Checks that log-out shuts the session down in a fixed order, and that temporary files are
 * cleaned by extension. The log-out tests first run LoginSequence, so there is a signed-in session
 * to take apart, and hooks records the order of the stops. Logout has to succeed even when the
 * service can no longer be reached. CleanTempFiles takes its two folders from the hooks, and real
 * files on disk show what it removes.
 */
#include "shell/Logout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/tests/SessionFixture.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using sessiontest::SessionTest;

TEST_F(SessionTest, LogoutStopsEverythingTellsTheGateAndReports) {
    configure();
    session->setProcessUrl("http://127.0.0.1/Gate/TaveP2P/P2PProcess.php");
    session->token = devservice::DevService::MintToken("alice");
    LoginSequence(*session);
    ASSERT_EQ(service.onlinePeers().size(), 1u);
    // Drops the calls recorded during log-in, so the comparison below sees log-out alone.
    hooks.calls.clear();
    // Four different counts, so a swapped pair would show in the report, which lists them as
    // 2:1:3:120.
    hooks.downloads = 2, hooks.uploads = 1, hooks.searches = 3, hooks.records = 120;
    // No "TIME:" line was ever read: S is the zero date-time and N the local clock.
    session->setServerTime(0, 0);
    session->localClock = [] { return *ParseDateTime14("20260301101500"); };

    ASSERT_TRUE(Logout(*session));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"timers off", "stop keep-alive", "stop search", "stop library",
                                                     "stop jobs", "stop downloads", "save playlist", "stop udp",
                                                     "stop upload", "offline"}));
    EXPECT_FALSE(session->loggedIn);
    EXPECT_TRUE(session->nick.empty());
    EXPECT_EQ(session->peerList.GetCount(), 0);
    EXPECT_TRUE(service.onlinePeers().empty());
    // Date-time 0 is written as 30 December 1899, midnight, which gives the 18991230000000 in
    // front.
    EXPECT_EQ(service.usageReports(), std::vector<std::string>{
                                          "tavenora|alice|18991230000000:20260301101500:2:1:3:120|20260301101500"});
    EXPECT_FALSE(session->status.visible());
    EXPECT_EQ(session->status.title(), Ansi("로그아웃 중 입니다."));
}

TEST_F(SessionTest, LogoutCompletesWithTheServiceDown) {
    configure();
    session->token = devservice::DevService::MintToken("alice");
    LoginSequence(*session);
    service.stop();
    EXPECT_TRUE(Logout(*session));
    EXPECT_FALSE(session->loggedIn);
    EXPECT_EQ(session->peerList.GetCount(), 0);
}

class CleanTempFilesTest : public SessionTest {
protected:
    // The file is written before its write permission is removed, since the reverse order could
    // make the write fail.
    void make(const fs::path& p, bool readOnly = false) {
        testkit::writeFile(p, "x");
        if (readOnly) fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                      fs::perm_options::remove);
    }
    std::vector<std::string> left(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory iteration has no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    testkit::TempDir download{"dl"}, cache{"cache"};
};

TEST_F(CleanTempFilesTest, DeletesPartialFilesAndCachedSongsOnly) {
    // The extension must match as a whole, in either case: a.MPS and b.mpsf go, while c.MPSX and
    // e.MPS.txt stay.
    for (const char* n : {"a.MPS", "b.mpsf", "c.MPSX", "d.mp3", "e.MPS.txt", "noext"}) make(download / n);
    make(download / "ro.MPS", true);
    for (const char* n : {"f.MP3", "g.mps", "h.MPSF", "i.txt"}) make(cache / n);
    // A folder and a symbolic link with a matching extension both stay.
    fs::create_directory(cache / "sub.MP3");
    fs::create_symlink(download / "d.mp3", cache / "link.MP3");
    // One folder text ends in a slash and the other does not; both forms must work.
    hooks.download = download.path().string() + "/";
    hooks.cache = cache.path().string();
    CleanTempFiles(*session);
    EXPECT_EQ(left(download.path()), (std::vector<std::string>{"c.MPSX", "d.mp3", "e.MPS.txt", "noext"}));
    EXPECT_EQ(left(cache.path()), (std::vector<std::string>{"i.txt", "link.MP3", "sub.MP3"}));
}

TEST_F(CleanTempFilesTest, UnknownFolderDeletesNothingInTheWorkingDirectory) {
    make(download / "keep.MPS");
    const fs::path before = fs::current_path();
    // An empty folder text joined to a file name could resolve here, so keep.MPS is the bait.
    fs::current_path(download.path());
    CleanTempFiles(*session);  // both folders empty texts
    fs::current_path(before);
    EXPECT_EQ(left(download.path()), std::vector<std::string>{"keep.MPS"});
}

}  // namespace
}  // namespace tn
