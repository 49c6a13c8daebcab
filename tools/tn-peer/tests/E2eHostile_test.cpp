// Hostile peers and a hostile service against real tn-peer processes on 127.0.N.2-4: a client
// that asks and never reads, one that half-closes, links out of a shared folder, forged
// greetings that name a third party, a gate that answers a byte at a time, and library files
// the peer must not lose.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Folders.h"
#include "platform/Net.h"
#include "shell/PeerList.h"
#include "sharing/CMP3Database.h"
#include "sharing/MtpServer.h"
#include "sharing/PeerDatagram.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/PeerNetwork.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

int connectTo(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = *platform::parseIPv4(address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything a connection sends until it closes (or `limit` passed).
std::string readAll(int fd, int limitMs = 60000) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    char buf[65536];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Resident memory of a process, in KiB.
long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Waits, polling, until done() or the bound passed.
bool eventually(const std::function<bool()>& done, int boundMs = 60000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class E2eHostile : public ::testing::Test {
protected:
    // Alice shares libA (and downloads into downA); the others as given.
    void startAlice(std::vector<std::string> options = {}) {
        fs::create_directories(home / "libA");
        fs::create_directories(home / "downA");
        options.insert(options.end(), {"--library", (home / "libA").string(), "--download-dir", (home / "downA").string()});
        ASSERT_TRUE(net.startPeer(0, home.path(), options)) << "alice did not log in";
    }
    std::vector<std::string> ask(ChildProcess& p, const std::string& command, int timeoutMs = 60000) {
        EXPECT_TRUE(p.send(command));
        const auto reply = p.reply(timeoutMs);
        EXPECT_TRUE(reply) << command;
        return reply ? *reply : std::vector<std::string>{};
    }
    // Alice's library file, where she keeps it under her TAVENORA_HOME.
    fs::path libraryFileOf(const std::string& user) {
        testkit::ScopedEnv env("TAVENORA_HOME", (home / user).string());
        return platform::userDataDir() / "MusicLibrary.tndb";
    }

    testkit::TempDir home{"e2e-hostile"};
    testing::PeerNetwork net;
};

TEST_F(E2eHostile, UnreadPipelinedRequestsKeepThePeerSmallAndTheConnectionIsDropped) {
    ASSERT_TRUE(net.startService());
    fs::create_directories(home / "libA");
    testkit::writeFile(home / "libA" / "Song.mp3", testing::Mp3Bytes("Song", "Band", 1, 40));
    startAlice();
    ChildProcess& alice = *net.peers[0];
    const std::string songPath = (home / "libA" / "Song.mp3").string();
    for (const std::string& request : {std::string("GETLIBRARYNOW\r\n\r\n"), sharing::MtpFileRequest(songPath, 0, "hog")}) {
        SCOPED_TRACE(request.substr(0, 13));
        const long before = residentKb(alice.pid());
        const int fd = connectTo(testing::PeerAddress(0), net.tcpPort);
        ASSERT_GE(fd, 0);
        std::string burst;
        while (burst.size() < 65536) burst += request;
        // Up to 64 MiB of requests, never reading a reply; the peer stops taking them once its
        // replies wait (three seconds without room ends the attempt).
        size_t sent = 0;
        while (sent < (64u << 20)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 3000) <= 0) break;
            const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;
            if (n > 0) sent += static_cast<size_t>(n);
        }
        const long after = residentKb(alice.pid());
        EXPECT_LT(sent, 64u << 20);
        EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";
        // The idle sweep drops a connection whose peer does not read, as it drops a silent one.
        EXPECT_TRUE(eventually([&] { return ask(alice, "uploads").empty(); }));
        ::close(fd);
    }
}

TEST_F(E2eHostile, HalfClosedClientsGetWholeFilesAndLinksOutOfTheFolderAreRefused) {
    ASSERT_TRUE(net.startService());
    fs::create_directories(home / "libA" / "inside");
    fs::create_directories(home / "elsewhere" / "album");
    const std::string big = testing::Mp3Bytes("Big", "Band", 2, 20000);  // about 8 MB
    testkit::writeFile(home / "libA" / "inside" / "Big.mp3", big);
    testkit::writeFile(home / "elsewhere" / "private.txt", "not for peers");
    testkit::writeFile(home / "elsewhere" / "album" / "Far.mp3", testing::Mp3Bytes("Far", "Away", 3, 40));
    fs::create_symlink(home / "elsewhere" / "private.txt", home / "libA" / "link.mp3");
    fs::create_symlink(home / "elsewhere" / "album", home / "libA" / "linked");
    fs::create_symlink(home / "libA" / "inside" / "Big.mp3", home / "libA" / "Alias.mp3");
    startAlice();
    ChildProcess& alice = *net.peers[0];

    // What is listed is what is served: the alias, not the links out.
    std::vector<std::string> paths;
    for (const auto& line : ask(alice, "library"))
        if (line.find(' ') != std::string::npos) paths.push_back(line.substr(line.find(' ') + 1));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(home / "libA" / "Alias.mp3").string(),
                                               (home / "libA" / "inside" / "Big.mp3").string()}));

    auto get = [&](const fs::path& path, const std::string& user, bool halfClose) {
        const int fd = connectTo(testing::PeerAddress(0), net.tcpPort);
        const std::string request = sharing::MtpFileRequest(path.string(), 0, user);
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        if (halfClose) ::shutdown(fd, SHUT_WR);
        const std::string got = readAll(fd, halfClose ? 60000 : 5000);
        ::close(fd);
        return got;
    };
    const std::string whole = sharing::MtpOkHeader(static_cast<long long>(big.size()), 0) + big;
    for (const auto& [path, user] : {std::pair{home / "libA" / "inside" / "Big.mp3", "h1"},
                                     std::pair{home / "libA" / "Alias.mp3", "h2"}}) {
        const std::string got = get(path, user, true);
        EXPECT_EQ(got.size(), whole.size()) << path;
        EXPECT_TRUE(got == whole) << path;
    }
    for (const auto& path : {home / "libA" / "link.mp3", home / "libA" / "linked" / "Far.mp3"})
        EXPECT_EQ(get(path, "x", false).substr(0, 64), sharing::kMtpFileNotFound) << path;
}

// A gate that lets every request but alice's "ping" through to the service, and answers those a
// byte every 100 ms for a minute.
class DrippingGate {
public:
    explicit DrippingGate(uint16_t servicePort) : servicePort_(servicePort) {
        listener_.bind(htonl(INADDR_LOOPBACK), 0);
        listener_.listen();
        port_ = listener_.localPort();
        thread_ = std::thread([this] { run(); });
    }
    ~DrippingGate() {
        stop_ = true;
        listener_.shutdownAndWake();
        thread_.join();
        for (auto& t : workers_) t.join();
    }
    uint16_t port() const { return port_; }
    int pingsStarted() const { return started_.load(); }
    // Pings whose asker gave up (closed) while the drip still went on, and how long the longest took.
    int pingsAbandoned() const { return abandoned_.load(); }
    long longestPingMs() const { return longest_.load(); }

private:
    void run() {
        for (;;) {
            platform::TcpSocket conn = listener_.accept();
            if (!conn.isOpen()) return;
            workers_.emplace_back([this, c = std::make_shared<platform::TcpSocket>(std::move(conn))] { serve(*c); });
        }
    }
    void serve(platform::TcpSocket& conn) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = conn.recv(buf, sizeof buf, 10000);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        if (request.find("&com=ping") != std::string::npos) {
            ++started_;
            const auto start = Clock::now();
            conn.send(std::string_view("HTTP/1.0 200 OK\r\n"));
            for (int i = 0; i < 600 && !stop_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // A closed asker shows as a hang-up or an error on the next byte.
                pollfd p{conn.fd(), POLLIN, 0};
                if ((::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLIN))) ||
                    ::send(conn.fd(), "x", 1, MSG_NOSIGNAL) != 1) {
                    ++abandoned_;
                    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                    long seen = longest_.load();
                    while (ms > seen && !longest_.compare_exchange_weak(seen, ms)) {
                    }
                    return;
                }
            }
            return;
        }
        platform::TcpSocket service;
        if (!service.connect(htonl(INADDR_LOOPBACK), servicePort_, 5000) || service.send(request) < 0) return;
        for (;;) {
            const ssize_t n = service.recv(buf, sizeof buf, 10000);
            if (n <= 0 || conn.send(buf, static_cast<size_t>(n)) < 0) return;
        }
    }

    uint16_t servicePort_;
    platform::TcpSocket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::atomic<int> abandoned_{0};
    std::atomic<long> longest_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

TEST_F(E2eHostile, ADrippingGateNeverStopsUploadsOrAnswers) {
    ASSERT_TRUE(net.startService());
    DrippingGate gate(net.servicePort());
    net.httpPort = std::to_string(gate.port());  // every peer reaches the service through the gate
    fs::create_directories(home / "libA");
    const std::string song = testing::Mp3Bytes("Drip Proof", "Band", 4, 200);
    testkit::writeFile(home / "libA" / "Drip Proof.mp3", song);
    startAlice({"--ping-interval", "1", "--request-deadline-ms", "2000"});
    fs::create_directories(home / "downB");
    ASSERT_TRUE(net.startPeer(1, home.path(), {"--download-dir", (home / "downB").string()}));
    ChildProcess& alice = *net.peers[0];
    ChildProcess& bob = *net.peers[1];
    ASSERT_TRUE(net.allSee(2));
    ASSERT_TRUE(eventually([&] { return gate.pingsStarted() > 0; }));

    // While alice's pings drip, she answers bob's search and serves his download.
    const auto results = ask(bob, "search drip");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].find("\t" + testing::PeerAddress(0) + "\t"), std::string::npos) << results[0];
    const std::string id = testing::FileIdOf(home / "libA" / "Drip Proof.mp3");
    const auto done = ask(bob, "download " + id + " " + testing::PeerAddress(0), 120000);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], "done 완료 " + (home / "downB" / "Drip Proof.mp3").string());
    EXPECT_TRUE(testkit::readFile(home / "downB" / "Drip Proof.mp3") == song);
    // Each ping ended at its deadline, long before the drip would have.
    EXPECT_TRUE(eventually([&] { return gate.pingsAbandoned() >= 2; }));
    EXPECT_LT(gate.longestPingMs(), 20000);
    EXPECT_FALSE(ask(alice, "peers").empty());
}

TEST_F(E2eHostile, ForgedGreetingsNamingOneAddressGetItOneQueryPerSearch) {
    ASSERT_TRUE(net.startService());
    startAlice();
    ChildProcess& alice = *net.peers[0];
    // The third party: a datagram socket on 127.0.N.9 at the peers' port.
    const uint32_t victimsAddress = *platform::parseIPv4(testing::PeerNetAddress(9));
    platform::UdpSocket victim;
    ASSERT_TRUE(victim.bind(victimsAddress, net.udpPort));
    platform::UdpSocket forger;
    ASSERT_TRUE(forger.bind(*platform::parseIPv4(testing::PeerNetAddress(5)), 0));
    const uint32_t alicesAddress = *platform::parseIPv4(testing::PeerAddress(0));
    const std::string lastPeer = sharing::BuildPeerDatagram(0u, sharing::kCmdPeerQuery, "T,1");
    int listed = 0;
    for (int i = 0; i < 2000; ++i) {
        PeerRecord r;
        PeerAddress a;
        a.SetNetworkOrder(victimsAddress, 7674);
        r.SetAddress(a);
        r.SetName("f" + std::to_string(i));
        EncodePeerToken(r, static_cast<uint8_t>(i));
        const std::string greeting = sharing::BuildPeerDatagram(0u, sharing::kCmdPeer, r.GetToken());
        forger.sendTo(greeting.data(), greeting.size(), alicesAddress, net.udpPort);
        // Her answer to "PQ:T,1" (the last token of her list) comes after the greeting was taken,
        // so the flood never outruns her receive buffer.
        forger.sendTo(lastPeer.data(), lastPeer.size(), alicesAddress, net.udpPort);
        char reply[2048];
        uint32_t from;
        uint16_t port;
        const ssize_t n = forger.recvFrom(reply, sizeof reply, from, port, 10000);
        ASSERT_GT(n, 3) << i;
        listed += std::string(reply + 3, static_cast<size_t>(n) - 3) == "PR:" + std::string(r.GetToken());
    }
    EXPECT_EQ(listed, 2000);
    const auto peers = ask(alice, "peers");
    ASSERT_FALSE(peers.empty());
    EXPECT_GT(std::stoi(peers[0]), 1000);
    for (int search = 0; search < 2; ++search) {
        ask(alice, "search anything");
        int queries = 0;
        char buf[2048];
        uint32_t from;
        uint16_t port;
        for (ssize_t n; (n = victim.recvFrom(buf, sizeof buf, from, port, 200)) >= 0;)
            queries += n > 5 && std::string(buf + 3, 2) == "Q:";
        EXPECT_EQ(queries, 1) << "search " << search;
    }
}

TEST_F(E2eHostile, TheUsersLibraryFileIsNeverLost) {
    ASSERT_TRUE(net.startService());
    const fs::path file = libraryFileOf("alice");
    fs::create_directories(file.parent_path());
    // A library of songs on a disk that is not plugged in.
    CMP3Database user;
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<CMP3Data>();
        r->SetFolder((home / "unplugged").string() + "/");
        r->SetFileName("Song " + std::to_string(i) + ".mp3");
        r->SetFileID(std::string(32, static_cast<char>('a' + i)));
        r->SetTitle("Song " + std::to_string(i));
        user.Add(std::move(r));
    }
    ASSERT_TRUE(user.Save(file.string()));
    const std::string original = testkit::readFile(file);
    ASSERT_TRUE(net.startPeer(0, home.path(), {"--library", (home / "unplugged").string()}));
    EXPECT_EQ(ask(*net.peers[0], "library").at(0), "2");
    ask(*net.peers[0], "quit");
    EXPECT_EQ(net.peers[0]->wait(30000), 0);
    EXPECT_TRUE(testkit::readFile(file) == original);

    // A file that holds no library is kept aside, byte for byte.
    const std::string garbage = "\x89PNG\r\n\x1a\n a picture, not a library";
    testkit::writeFile(file, garbage);
    ASSERT_TRUE(net.startPeer(0, home.path(), {"--library", (home / "unplugged").string()}));
    EXPECT_EQ(ask(*net.peers[1], "library").at(0), "0");
    EXPECT_TRUE(testkit::readFile(file.string() + ".bad") == garbage);
}

}  // namespace
}  // namespace tn
