// Peer search end to end: devservice and three headless peers on 127.0.0.2-4, each sharing a
// generated MP3 library. Peer A searches; B and C answer from their libraries.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "platform/Net.h"
#include "sharing/CMP3Data.h"
#include "tools/testkit/TestKit.h"
#include "tools/tn-peer/tests/ChildProcess.h"

namespace tn {
namespace {

using testing::ChildProcess;

// An MP3 file (large enough for the tag reader to measure): `frames` MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes) of
// pseudo-random audio bytes, then an ID3v1 tag.
void writeMp3(const std::filesystem::path& path, const std::string& title, const std::string& artist, uint32_t seed,
              int frames = 100) {
    std::mt19937 random(seed);
    std::string bytes;
    for (int f = 0; f < frames; ++f) {
        bytes += std::string("\xFF\xFB\x90\x00", 4);
        for (int i = 4; i < 417; ++i) bytes += static_cast<char>(random() & 0xFF);
    }
    std::string tag = "TAG";
    auto field = [&tag](const std::string& text, size_t width) {
        tag += text.substr(0, width);
        tag.append(width - std::min(width, text.size()), '\0');
    };
    field(title, 30);
    field(artist, 30);
    field("E2E Album", 30);
    field("2007", 4);
    field("", 28);
    tag += '\0';
    tag += '\x05';  // track
    tag += '\x0C';  // genre
    bytes += tag;
    testkit::writeFile(path, bytes);
}

struct Result {
    std::string peer, address, path, length, bitrate, title, artist, album, track, fileId;
    int responseMs = -1;
    long long size = 0;
};

std::vector<Result> parseResults(const std::vector<std::string>& lines) {
    std::vector<Result> out;
    for (const auto& line : lines) {
        std::vector<std::string> f;
        size_t pos = 0;
        for (;;) {
            const size_t tab = line.find('\t', pos);
            f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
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
    std::sort(out.begin(), out.end(), [](const Result& a, const Result& b) { return a.path < b.path; });
    return out;
}

// A UDP port free on all three peer addresses (the peers share one port, like the real one).
uint16_t freeUdpPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        platform::UdpSocket probe;
        if (!probe.bind(*platform::parseIPv4("127.0.0.2"), 0)) continue;
        const uint16_t port = probe.localPort();
        platform::UdpSocket b, c;
        if (b.bind(*platform::parseIPv4("127.0.0.3"), port) && c.bind(*platform::parseIPv4("127.0.0.4"), port))
            return port;
    }
    return 0;
}

class E2eSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The locker offers one song of its own.
        testkit::writeFile(home / "locker.txt", std::string(32, 'c') +
                                                    "\t5000\t/locker/Zebra Crossing.mp3\tZebra Crossing\tLocker Artist"
                                                    "\tLocker Album\t245\t192kbps\n");
        ASSERT_TRUE(service.start({TN_DEVSERVICE_EXE, "--address", "127.0.0.1", "--port", "0",
                                   "--nick", "alice=Alice", "--nick", "bob=Bob", "--nick", "carol=Carol",
                                   "--locker-catalogue", (home / "locker.txt").string()},
                                  {}));
        const auto listening = service.readLine();
        ASSERT_TRUE(listening && listening->rfind("listening on 127.0.0.1:", 0) == 0);
        httpPort = listening->substr(listening->rfind(':') + 1);
        udpPort = freeUdpPort();
        ASSERT_NE(udpPort, 0);

        const auto libA = home / "libA", libB = home / "libB", libC = home / "libC";
        for (const auto& d : {libA, libB, libC}) std::filesystem::create_directories(d);
        writeMp3(libA / "Morning Alpha.mp3", "Morning Alpha", "Early Bird", 1);
        writeMp3(libB / "Unique Zebra.mp3", "Unique Zebra", "Stripes", 2);
        writeMp3(libB / "Shared Song.mp3", "Shared Song", "Duo", 3, 160);
        writeMp3(libB / "Shared Song Live.mp3", "Shared Song Live", "Duo", 4);
        writeMp3(libC / "Shared Song.mp3", "Shared Song", "Cover Band", 5, 130);
        writeMp3(libC / "Other Tune.mp3", "Other Tune", "Cover Band", 6);

        const char* users[] = {"alice", "bob", "carol"};
        const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
        const std::filesystem::path libs[] = {libA, libB, libC};
        for (int i = 0; i < 3; ++i) {
            ChildProcess mint;
            ASSERT_TRUE(mint.start({TN_DEVSERVICE_EXE, "--mint-token", users[i]}, {}));
            const auto token = mint.readLine();
            ASSERT_TRUE(token && !token->empty());
            ASSERT_EQ(mint.wait(30000), 0);
            auto peer = std::make_unique<ChildProcess>();
            ASSERT_TRUE(peer->start({TN_PEER_EXE, "--library", libs[i].string(), "--udp-port", std::to_string(udpPort),
                                     *token},
                                    {"TAVENORA_SERVICE_HOST=127.0.0.1", "TAVENORA_HTTP_PORT=" + httpPort,
                                     std::string("TAVENORA_BIND_ADDRESS=") + addresses[i],
                                     "TAVENORA_HOME=" + (home / users[i]).string()}));
            ASSERT_TRUE(peer->reply()) << users[i] << " did not log in";
            peers.push_back(std::move(peer));
        }
        // Everyone learns of everyone at the next "alive".
        for (auto& p : peers) {
            ASSERT_TRUE(p->send("alive"));
            const auto list = p->reply();
            ASSERT_TRUE(list);
            ASSERT_EQ((*list)[0], "3");
        }
    }

    std::vector<Result> search(const std::string& words) {
        EXPECT_TRUE(peers[0]->send("search " + words));
        const auto reply = peers[0]->reply(60000);
        EXPECT_TRUE(reply) << "no reply to search " << words;
        return reply ? parseResults(*reply) : std::vector<Result>{};
    }

    std::vector<int> counters(int peer) {
        EXPECT_TRUE(peers[peer]->send("counters"));
        const auto reply = peers[peer]->reply();
        std::vector<int> out;
        if (reply && reply->size() == 1) {
            std::istringstream in((*reply)[0]);
            for (int n; in >> n;) out.push_back(n);
        }
        return out;
    }

    static std::string fileIdOf(const std::filesystem::path& path) {
        CMP3Data d;
        EXPECT_TRUE(d.LoadFromFile(path.parent_path().string() + "/", path.filename().string(), true));
        return d.GetFileID();
    }
    static std::string wirePath(const std::filesystem::path& path) {
        std::string s = path.string();
        std::replace(s.begin(), s.end(), '/', '\\');
        return s;
    }

    testkit::TempDir home{"e2e-search"};
    ChildProcess service;
    std::string httpPort;
    uint16_t udpPort = 0;
    std::vector<std::unique_ptr<ChildProcess>> peers;
};

TEST_F(E2eSearch, PeersAnswerFromTheirLibraries) {
    // Words only B has (and the locker, which the configuration offers).
    auto results = search("zebra");
    ASSERT_EQ(results.size(), 2u);
    if (results[0].address != "BRELIO") std::swap(results[0], results[1]);
    const auto& locker = results[0];
    EXPECT_EQ(locker.peer, "~TNC~");
    EXPECT_EQ(locker.address, "BRELIO");
    EXPECT_EQ(locker.path, "/locker/Zebra Crossing.mp3");
    EXPECT_EQ(locker.size, 5000);
    EXPECT_EQ(locker.length, "04:05");
    EXPECT_EQ(locker.bitrate, "192");
    EXPECT_EQ(locker.responseMs, 0);
    const auto& z = results[1];
    EXPECT_EQ(z.peer, "Bob");
    EXPECT_EQ(z.address, "127.0.0.3");
    EXPECT_EQ(z.path, wirePath(home / "libB" / "Unique Zebra.mp3"));
    EXPECT_EQ(z.size, 100 * 417 + 128);
    EXPECT_EQ(z.title, "Unique Zebra");
    EXPECT_EQ(z.artist, "Stripes");
    EXPECT_EQ(z.album, "E2E Album");
    EXPECT_EQ(z.track, "5");
    EXPECT_EQ(z.bitrate, "128");
    EXPECT_EQ(z.length, "00:02");
    EXPECT_EQ(z.fileId, fileIdOf(home / "libB" / "Unique Zebra.mp3"));
    EXPECT_EQ(z.fileId.size(), 32u);
    EXPECT_GE(z.responseMs, 0);
    EXPECT_LT(z.responseMs, 60000);

    // Words both B and C have; A's own library lacks them and sends nothing.
    results = search("shared song");
    ASSERT_EQ(results.size(), 3u);
    std::map<std::string, std::string> byPath;
    for (const auto& r : results) byPath[r.path] = r.address;
    EXPECT_EQ(byPath[wirePath(home / "libB" / "Shared Song.mp3")], "127.0.0.3");
    EXPECT_EQ(byPath[wirePath(home / "libB" / "Shared Song Live.mp3")], "127.0.0.3");
    EXPECT_EQ(byPath[wirePath(home / "libC" / "Shared Song.mp3")], "127.0.0.4");
    for (const auto& r : results) {
        EXPECT_EQ(r.fileId, fileIdOf(std::filesystem::path(home.path().string() + "/" +
                                                           (r.address == "127.0.0.3" ? "libB/" : "libC/") +
                                                           r.path.substr(r.path.rfind('\\') + 1))));
        EXPECT_EQ(r.peer, r.address == "127.0.0.3" ? "Bob" : "Carol");
    }

    // An exclusion.
    results = search("shared -live");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) EXPECT_EQ(r.path.find("Live"), std::string::npos) << r.path;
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
