// Peer search end to end: devservice and three headless peers on 127.0.N.2-4, each sharing a
// generated MP3 library. Peer A searches; B and C answer from their libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "tools/testkit/TestKit.h"
#include "tools/testkit/PeerNetwork.h"

namespace tn {
namespace {

// Runs one search scenario over a live network: the fixture writes three small MP3 libraries and a
// locker list, starts the service and the peers, and waits until all three peers see each other.
// The test then sends searches from peer 0, and parseResults turns the tab-separated reply lines
// into records sorted by path. The expected sizes and ids are worked out from the same generated
// files. The counters checked near the end are running totals, so the order and number of searches
// before them matter.
void writeMp3(const std::filesystem::path& path, const std::string& title, const std::string& artist, uint32_t seed,
              int frames = 100) {
    testkit::writeFile(path, testing::Mp3Bytes(title, artist, seed, frames));
}

// One parsed reply line. The numeric defaults don't reach a caller, because parseResults stores a
// record only after filling every field.
struct Result {
    std::string peer, address, path, length, bitrate, title, artist, album, track, fileId;
    int responseMs = -1;
    long long size = 0;
};

// Splits each line at its tabs and keeps empty fields, so a missing album still holds its column:
// "a\t\tb" gives three fields. A line with the wrong field count fails the test but is then
// skipped, which keeps the indexing below in range.
std::vector<Result> parseResults(const std::vector<std::string>& lines) {
    std::vector<Result> out;
    for (const auto& line : lines) {
        std::vector<std::string> f;
        size_t pos = 0;
        for (;;) {
            const size_t tab = line.find('\t', pos);
            f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            // The last field has no tab after it, so it is pushed before the loop ends.
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        EXPECT_EQ(f.size(), 13u) << line;
        if (f.size() != 13 || f[0] != "result") continue;
        Result r;
        r.peer = f[1];
        r.address = f[2];
        r.responseMs = std::stoi(f[3]);
        r.path = f[4];
        r.size = std::stoll(f[5]);
        r.length = f[6];
        r.bitrate = f[7];
        r.title = f[8];
        r.artist = f[9];
        r.album = f[10];
        r.track = f[11];
        r.fileId = f[12];
        out.push_back(r);
    }
    // Sorting by path gives the callers fixed positions whatever order the answers arrived in.
    std::sort(out.begin(), out.end(), [](const Result& a, const Result& b) { return a.path < b.path; });
    return out;
}

class E2eSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The locker offers one song of its own.
        testkit::writeFile(home / "locker.txt", std::string(32, 'c') +
                                                    "\t5000\t/locker/Zebra Crossing.mp3\tZebra Crossing\tLocker Artist"
                                                    "\tLocker Album\t245\t192kbps\n");
        ASSERT_TRUE(net.startService({"--nick", "alice=Alice", "--nick", "bob=Bob", "--nick", "carol=Carol",
                                      "--locker-catalogue", (home / "locker.txt").string()}));
        const auto libA = home / "libA", libB = home / "libB", libC = home / "libC";
        for (const auto& d : {libA, libB, libC}) std::filesystem::create_directories(d);
        // Frame counts differ where a test must tell files apart by size: the two "Shared
        // Song.mp3" files have 160 and 130 frames, the others the default 100.
        writeMp3(libA / "Morning Alpha.mp3", "Morning Alpha", "Early Bird", 1);
        writeMp3(libB / "Unique Zebra.mp3", "Unique Zebra", "Stripes", 2);
        writeMp3(libB / "Shared Song.mp3", "Shared Song", "Duo", 3, 160);
        writeMp3(libB / "Shared Song Live.mp3", "Shared Song Live", "Duo", 4);
        writeMp3(libC / "Shared Song.mp3", "Shared Song", "Cover Band", 5, 130);
        writeMp3(libC / "Other Tune.mp3", "Other Tune", "Cover Band", 6);

        const std::filesystem::path libs[] = {libA, libB, libC};
        // The index ties user, address and library together: 0 is alice with libA, 1 bob with
        // libB, 2 carol with libC.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(net.startPeer(i, home.path(), {"--library", libs[i].string()}))
                << testing::kPeerUsers[i] << " did not log in";
        // Everyone learns of everyone at the next "alive".
        ASSERT_TRUE(net.allSee(3));
    }

    // Searches from peer 0. A missing reply returns an empty list, just as a search without hits
    // does, but it also fails the test here.
    std::vector<Result> search(const std::string& words) {
        EXPECT_TRUE(net.peers[0]->send("search " + words));
        const auto reply = net.peers[0]->reply(60000);
        EXPECT_TRUE(reply) << "no reply to search " << words;
        return reply ? parseResults(*reply) : std::vector<Result>{};
    }

    // Reads the numbers of a one-line reply. Without such a reply the list stays empty, so a
    // comparison with expected totals fails.
    std::vector<int> counters(int peer) {
        EXPECT_TRUE(net.peers[peer]->send("counters"));
        const auto reply = net.peers[peer]->reply();
        std::vector<int> out;
        if (reply && reply->size() == 1) {
            std::istringstream in((*reply)[0]);
            for (int n; in >> n;) out.push_back(n);
        }
        return out;
    }

    // Results carry paths with backslashes, so local paths are converted before they are compared.
    static std::string wirePath(const std::filesystem::path& path) {
        std::string s = path.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }

    // Declared before net, so it is destroyed after it and the folder outlasts the network object.
    testkit::TempDir home{"e2e-search"};
    testing::PeerNetwork net;
};

TEST_F(E2eSearch, PeersAnswerFromTheirLibraries) {
    // Words only B has (and the locker, which the configuration offers).
    auto results = search("zebra");
    ASSERT_EQ(results.size(), 2u);
    // Puts the locker's row first without relying on how its path sorts against Bob's.
    if (results[0].address != "BRELIO") std::swap(results[0], results[1]);
    const auto& locker = results[0];
    EXPECT_EQ(locker.peer, "~TNC~");
    EXPECT_EQ(locker.address, "BRELIO");
    EXPECT_EQ(locker.path, "/locker/Zebra Crossing.mp3");
    EXPECT_EQ(locker.size, 5000);
    // The catalogue's 245 seconds are 4 * 60 + 5.
    EXPECT_EQ(locker.length, "04:05");
    EXPECT_EQ(locker.bitrate, "192");
    EXPECT_EQ(locker.responseMs, 0);
    const auto& z = results[1];
    EXPECT_EQ(z.peer, "Bob");
    EXPECT_EQ(z.address, testing::PeerAddress(1));
    EXPECT_EQ(z.path, wirePath(home / "libB" / "Unique Zebra.mp3"));
    // 100 frames of 417 bytes plus 128 more, 41828 in all.
    EXPECT_EQ(z.size, 100 * 417 + 128);
    EXPECT_EQ(z.title, "Unique Zebra");
    EXPECT_EQ(z.artist, "Stripes");
    EXPECT_EQ(z.album, "E2E Album");
    EXPECT_EQ(z.track, "5");
    EXPECT_EQ(z.bitrate, "128");
    // 41700 bytes of frames at 128 kbit/s last about 2.6 seconds, and the fraction is dropped.
    EXPECT_EQ(z.length, "00:02");
    EXPECT_EQ(z.fileId, testing::FileIdOf(home / "libB" / "Unique Zebra.mp3"));
    EXPECT_EQ(z.fileId.size(), 32u);
    EXPECT_GE(z.responseMs, 0);
    EXPECT_LT(z.responseMs, 60000);

    // Words both B and C have; A's own library lacks them and sends nothing.
    results = search("shared song");
    ASSERT_EQ(results.size(), 3u);
    std::map<std::string, std::string> byPath;
    // A path absent from the results would read back as an empty address and fail the checks
    // below.
    for (const auto& r : results) byPath[r.path] = r.address;
    EXPECT_EQ(byPath[wirePath(home / "libB" / "Shared Song.mp3")], testing::PeerAddress(1));
    EXPECT_EQ(byPath[wirePath(home / "libB" / "Shared Song Live.mp3")], testing::PeerAddress(1));
    EXPECT_EQ(byPath[wirePath(home / "libC" / "Shared Song.mp3")], testing::PeerAddress(2));
    for (const auto& r : results) {
        // Rebuilds the local path from the answering address and the text after the last
        // backslash, then compares ids computed from that file.
        EXPECT_EQ(r.fileId, testing::FileIdOf(std::filesystem::path(home.path().string() + "/" +
                                                           (r.address == testing::PeerAddress(1) ? "libB/" : "libC/") +
                                                           r.path.substr(r.path.rfind('\\') + 1))));
        EXPECT_EQ(r.peer, r.address == testing::PeerAddress(1) ? "Bob" : "Carol");
    }

    // An exclusion.
    results = search("shared -live");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) EXPECT_EQ(r.path.find("Live"), std::string::npos) << r.path;
    // libB sorts before libC, so Bob's 160-frame file comes first.
    EXPECT_EQ(results[0].size, 160 * 417 + 128);
    EXPECT_EQ(results[1].size, 130 * 417 + 128);

    // Every peer (A too: it is in its own list) received the three queries; B answered all
    // three with 1 + 2 + 1 lines, C two with 1 + 1, A none.
    EXPECT_EQ(counters(1), (std::vector<int>{3, 3, 4}));
    EXPECT_EQ(counters(2), (std::vector<int>{3, 2, 2}));
    EXPECT_EQ(counters(0), (std::vector<int>{3, 0, 0}));

    // Nothing at all for words nobody has.
    EXPECT_TRUE(search("nowhere").empty());
}

}  // namespace
}  // namespace tn
