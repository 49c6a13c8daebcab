// Transfers end to end: devservice and three headless peers on 127.0.N.2-4. A searches and
// downloads songs that B and C both share; A browses B's whole library.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "platform/Net.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/PeerNetwork.h"

namespace tn {
namespace {

using testing::ChildProcess;
namespace fs = std::filesystem;

// Empty fields between separators are kept, so "a\t\tb" gives three parts, but a trailing
// separator adds none and an empty line gives an empty vector. Callers check the size before they
// index the result.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, sep);) f.push_back(part);
    return f;
}

// Runs three peers against one service inside a temporary folder. Indices 0, 1 and 2 of peers are
// A, B and C, with their libraries in libA, libB and libC and their downloads in downA, downB and
// downC. Tests call startPeers first, then drive a peer by sending it a text command and reading
// one reply. A command's reply has to be read before the next command's, or the answers would be
// taken for the wrong request.
class E2eTransfer : public ::testing::Test {
protected:
    // Shared by B and C (one file id), and B's own songs.
    const std::string shared = mp3Bytes("Shared Song", 3, 160);
    const std::string big = mp3Bytes("Big Song", 9, 4000);  // about 1.6 MB

    void startPeers(long long bRate) {
        ASSERT_TRUE(net.startService({"--nick", "alice=Alice", "--nick", "bob=Bob", "--nick", "carol=Carol"}));

        // The folders and songs are in place before any peer starts, so no test depends on a peer
        // noticing files added later.
        for (const char* d : {"libA", "libB", "libC", "downA", "downB", "downC"}) fs::create_directories(home / d);
        testkit::writeFile(home / "libA" / "Mine.mp3", mp3Bytes("Mine", 1, 50));
        testkit::writeFile(home / "libB" / "Shared Song.mp3", shared);
        testkit::writeFile(home / "libC" / "Shared Song.mp3", shared);
        testkit::writeFile(home / "libB" / "Big Song.mp3", big);
        testkit::writeFile(home / "libC" / "Big Song.mp3", big);
        // With the two songs above, these make B's library seven files, the number the browse test
        // expects.
        for (int i = 0; i < 5; ++i)
            testkit::writeFile(home / "libB" / ("B Only " + std::to_string(i) + ".mp3"),
                               mp3Bytes("B Only " + std::to_string(i), 20 + i, 40));

        const char* libs[] = {"libA", "libB", "libC"};
        const char* downs[] = {"downA", "downB", "downC"};
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> options = {"--library", (home / libs[i]).string(), "--download-dir",
                                                (home / downs[i]).string(), "--busy-backoff-ms", "300"};
            // Only B is limited, to one upload at a time, so a single held connection is enough to
            // make it busy. A bRate of 0 leaves the rate option out altogether.
            if (i == 1) {
                options.insert(options.end(), {"--max-uploads", "1"});
                if (bRate) options.insert(options.end(), {"--upload-rate", std::to_string(bRate)});
            }
            ASSERT_TRUE(net.startPeer(i, home.path(), options)) << testing::kPeerUsers[i] << " did not log in";
        }
        ASSERT_TRUE(net.allSee(3));
    }

    // A's search results as (address, file id) pairs.
    std::vector<std::vector<std::string>> search(const std::string& words) {
        EXPECT_TRUE(peers[0]->send("search " + words));
        const auto reply = peers[0]->reply(60000);
        // Each inner vector holds all the tab-separated fields of one result line. The tests use
        // index 2 as the address, 4 as the path and 12 as the file id, and so look for 13 fields.
        // Without a reply the result is empty.
        std::vector<std::vector<std::string>> out;
        if (reply)
            for (const auto& line : *reply) out.push_back(split(line, '\t'));
        return out;
    }
    // Sends "download" to A and returns "done <status> <path>".
    std::string download(const std::string& fileId, const std::string& order) {
        // The order argument is one or more peer addresses separated by spaces, listed in the
        // order the test wants them tried.
        EXPECT_TRUE(peers[0]->send("download " + fileId + " " + order));
        const auto reply = peers[0]->reply(120000);
        // A reply of more than one line also becomes "no reply", so a caller's comparison fails
        // with readable text.
        return reply && reply->size() == 1 ? (*reply)[0] : "no reply";
    }
    std::vector<std::string> library(ChildProcess& p) {
        EXPECT_TRUE(p.send("library"));
        const auto reply = p.reply();
        return reply ? *reply : std::vector<std::string>{};
    }
    // Lists regular files at any depth, as paths relative to the folder. Directory iteration has
    // no fixed order, so the names are sorted before tests compare them.
    static std::vector<std::string> files(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string mp3Bytes(const std::string& title, uint32_t seed, int frames) {
        return testing::Mp3Bytes(title, "", seed, frames);
    }

    // Declared before net, so it is destroyed after it: the folders outlive the network object
    // that runs the peers on them.
    testkit::TempDir home{"e2e-transfer"};
    testing::PeerNetwork net;
    // An alias into net, which is why it is declared after it.
    std::vector<std::unique_ptr<ChildProcess>>& peers = net.peers;
};

// A raw client that takes B's only upload slot and keeps it.
class HeldUpload {
public:
    // Returns once B has answered the request with its OK line, so the slot is already taken when
    // the test goes on. Nothing after that line is read, and the connection stays open until the
    // destructor, so the object must live as long as B should look busy.
    HeldUpload(const std::string& address, uint16_t port, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{30, 0};  // a peer that never answers fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = *platform::parseIPv4(address);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const std::string req = "GETMP3\r\nFilename: " + path + "\r\nPosition: 0\r\nUsername: holder\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into a failed expectation instead of
        // a SIGPIPE that would end the test program.
        EXPECT_EQ(::send(fd_, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
        char buf[64] = {};
        // The expected answer is 14 characters long, and MSG_WAITALL keeps it from being cut short
        // by a split packet. If fewer bytes arrive, the zeroed buffer makes the comparison below
        // fail.
        EXPECT_GT(::recv(fd_, buf, 14, MSG_WAITALL), 0);
        EXPECT_EQ(std::string(buf, 14), "MTP 1.0 000 OK");
    }
    ~HeldUpload() { ::close(fd_); }

private:
    int fd_ = -1;
};

TEST_F(E2eTransfer, DownloadFailsOverFromABusyPeerAndLandsVerified) {
    startPeers(0);
    const std::string id = testing::FileIdOf(home / "libB" / "Shared Song.mp3");
    auto results = search("shared");
    std::map<std::string, std::string> idByAddress;
    for (const auto& r : results)
        if (r.size() == 13) idByAddress[r[2]] = r[12];
    // operator[] gives an empty string for an address that sent no result, so a missing peer shows
    // up as a mismatch with the id.
    ASSERT_EQ(idByAddress[testing::PeerAddress(1)], id);
    ASSERT_EQ(idByAddress[testing::PeerAddress(2)], id);

    // B's one upload slot is taken, so B answers "MaxCon" and C delivers.
    HeldUpload hold(testing::PeerAddress(1), net.tcpPort, (home / "libB" / "B Only 0.mp3").string());
    // B is named first, so the download has to get past B's refusal before it reaches C.
    const std::string first = download(id, testing::PeerAddress(1) + " " + testing::PeerAddress(2));
    EXPECT_EQ(first, "done 완료 " + (home / "downA" / "Shared Song.mp3").string());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole MP3 data.
    EXPECT_TRUE(testkit::readFile(home / "downA" / "Shared Song.mp3") == shared);
    EXPECT_EQ(testing::FileIdOf(home / "downA" / "Shared Song.mp3"), id);
    ASSERT_TRUE(peers[1]->send("uploads"));
    const auto bUploads = peers[1]->reply();
    ASSERT_TRUE(bUploads);
    EXPECT_EQ(bUploads->size(), 1u) << "only the held upload ran on B";

    // The landed file is in A's library with the searched id.
    const auto lib = library(*peers[0]);
    EXPECT_NE(std::find(lib.begin(), lib.end(), id + " " + (home / "downA" / "Shared Song.mp3").string()), lib.end());

    // A second download of the same name never overwrites the first.
    const std::string second = download(id, testing::PeerAddress(2));
    EXPECT_EQ(second, "done 완료 " + (home / "downA" / "Shared Song {2}.mp3").string());
    // The numbered name sorts first because a space comes before a full stop in byte order.
    EXPECT_EQ(files(home / "downA"), (std::vector<std::string>{"Shared Song {2}.mp3", "Shared Song.mp3"}));
}

TEST_F(E2eTransfer, ServingPeerKilledMidTransferFailsOverWithoutPartialFiles) {
    startPeers(200 * 1024);  // B serves slowly enough to be caught mid-transfer
    const std::string id = testing::FileIdOf(home / "libB" / "Big Song.mp3");
    auto results = search("big");
    ASSERT_EQ(results.size(), 2u);
    // Sent without waiting for the answer, unlike download(), so that B can be polled while A is
    // still fetching. The reply is read after the kill.
    ASSERT_TRUE(peers[0]->send("download " + id + " " + testing::PeerAddress(1) + " " + testing::PeerAddress(2)));

    // Wait until B is in the middle of the file, then kill it.
    bool midway = false;
    // Up to 600 polls with 20 ms between them, so at least 12 seconds pass before the test gives
    // up.
    for (int i = 0; i < 600 && !midway; ++i) {
        ASSERT_TRUE(peers[1]->send("uploads"));
        const auto up = peers[1]->reply();
        ASSERT_TRUE(up);
        for (const auto& line : *up) {
            // Field 1 is the progress and field 2 the total. Requiring progress strictly between 0
            // and the total rules out an upload that has not begun or has already finished, where
            // a kill would not test the failover.
            const auto f = split(line, ' ');
            if (f.size() >= 3 && f[0] == "3" && std::stoll(f[1]) > 0 && std::stoll(f[1]) < std::stoll(f[2])) midway = true;
        }
        if (!midway) ::usleep(20000);
    }
    ASSERT_TRUE(midway);
    // SIGKILL cannot be caught, so B gets no chance to end the transfer in an orderly way.
    ASSERT_TRUE(peers[1]->signal(SIGKILL));

    const auto reply = peers[0]->reply(120000);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1u);
    EXPECT_EQ((*reply)[0], "done 완료 " + (home / "downA" / "Big Song.mp3").string());
    EXPECT_TRUE(testkit::readFile(home / "downA" / "Big Song.mp3") == big);
    // Nothing partial anywhere: the cache is empty and only the good file landed.
    EXPECT_EQ(files(home / "downA"), std::vector<std::string>{"Big Song.mp3"});
}

TEST_F(E2eTransfer, BrowseGetsEveryRecordOfAPeersLibrary) {
    startPeers(0);
    auto results = search("[Bob]");
    std::vector<std::string> paths;
    for (const auto& r : results)
        if (r.size() == 13) paths.push_back(r[4]);
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected;
    for (const auto& line : library(*peers[1])) {
        // A line is the id, a space and the path. Only the first space separates them, as the song
        // names contain spaces too.
        const size_t sp = line.find(' ');
        if (sp == std::string::npos) continue;  // the count line
        std::string p = line.substr(sp + 1);
        // Search results carry paths with backslashes, so the local paths are converted to match.
        // This comes before the sort, because the two separators sort differently.
        std::replace(p.begin(), p.end(), '/', '\\');
        expected.push_back(p);
    }
    std::sort(expected.begin(), expected.end());
    // Five own songs plus the two shared with C. The fixed count also keeps two empty lists from
    // passing as equal.
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace tn
