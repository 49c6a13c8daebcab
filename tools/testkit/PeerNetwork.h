#pragma once
// The end-to-end tests' network: devservice on 127.0.0.1 and the headless peers alice, bob and
// carol on .2-4 of the test's own loopback block (PeerNet()), each logged in with a token
// devservice minted; and the generated MP3 files their libraries share. Needs TN_DEVSERVICE_EXE
// and TN_PEER_EXE.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "devservice/tests/RawHttp.h"
#include "platform/Net.h"
#include "sharing/CMP3Data.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/ChildProcess.h"

namespace tn::testing {

inline constexpr const char* kPeerUsers[] = {"alice", "bob", "carol"};

// The first three parts of this process's loopback block 127.0.N.0/24 (N from 1). Every peer
// listens on one port across its addresses, so two tests sharing addresses could meet each
// other's peers; each test process claims a block of its own instead, by binding a datagram
// socket on its .1 address at a fixed port and holding it until the process ends. That lets the
// end-to-end tests run side by side.
inline const std::string& PeerNet() {
    static platform::UdpSocket claim;
    static const std::string net = [] {
        constexpr uint16_t kClaimPort = 7600;
        for (int n = 1; n < 255; ++n) {
            std::string prefix = "127.0." + std::to_string(n);
            if (claim.bind(*platform::parseIPv4(prefix + ".1"), kClaimPort)) return prefix;
        }
        // Sharing 127.0.0 would let this test meet another's peers: better to stop and say so.
        std::fprintf(stderr, "no free loopback block 127.0.N.0/24 for this test's peers\n");
        std::abort();
    }();
    return net;
}

// Address `last` of the block: .2-4 are alice, bob and carol.
inline std::string PeerNetAddress(int last) { return PeerNet() + "." + std::to_string(last); }
inline std::string PeerAddress(int i) { return PeerNetAddress(2 + i); }

// A port free on all three peer addresses, for TCP or UDP (the peers share one port, like the
// real ones).
template <class Socket>
uint16_t FreePeerPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        Socket probe, b, c;
        if (!probe.bind(*platform::parseIPv4(PeerAddress(0)), 0)) continue;
        const uint16_t port = probe.localPort();
        if (b.bind(*platform::parseIPv4(PeerAddress(1)), port) && c.bind(*platform::parseIPv4(PeerAddress(2)), port))
            return port;
    }
    return 0;
}

class PeerNetwork {
public:
    // Starts devservice with these arguments besides its address and port, and picks the
    // peers' ports; false when it does not report where it listens or no port is free.
    bool startService(const std::vector<std::string>& args = {}) {
        udpPort = FreePeerPort<platform::UdpSocket>();
        tcpPort = FreePeerPort<platform::TcpSocket>();
        if (!udpPort || !tcpPort) return false;
        std::vector<std::string> argv = {TN_DEVSERVICE_EXE, "--address", "127.0.0.1", "--port", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!service.start(argv, {})) return false;
        const auto listening = service.readLine();
        if (!listening || listening->rfind("listening on 127.0.0.1:", 0) != 0) return false;
        httpPort = listening->substr(listening->rfind(':') + 1);
        return true;
    }

    // Starts peer i (kPeerUsers[i] on PeerAddress(i), its home below `home`, the network's
    // ports) with these tn-peer options; its first reply (the "ready" line), or nullopt when
    // it did not log in.
    std::optional<std::vector<std::string>> startPeer(int i, const std::filesystem::path& home,
                                                      const std::vector<std::string>& options = {}) {
        ChildProcess mint;
        if (!mint.start({TN_DEVSERVICE_EXE, "--mint-token", kPeerUsers[i]}, {})) return std::nullopt;
        const auto token = mint.readLine();
        if (!token || token->empty() || mint.wait(30000) != 0) return std::nullopt;
        std::vector<std::string> argv = {TN_PEER_EXE, "--udp-port", std::to_string(udpPort), "--tcp-port",
                                         std::to_string(tcpPort)};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(*token);
        auto peer = std::make_unique<ChildProcess>();
        if (!peer->start(argv, {"TAVENORA_SERVICE_HOST=127.0.0.1", "TAVENORA_HTTP_PORT=" + httpPort,
                                "TAVENORA_BIND_ADDRESS=" + PeerAddress(i),
                                "TAVENORA_HOME=" + (home / kPeerUsers[i]).string()}))
            return std::nullopt;
        auto ready = peer->reply();
        peers.push_back(std::move(peer));
        return ready;
    }

    // Sends "alive" to every peer; true when each then lists `count` peers.
    bool allSee(int count) {
        for (auto& p : peers) {
            if (!p->send("alive")) return false;
            const auto list = p->reply();
            if (!list || list->empty() || (*list)[0] != std::to_string(count)) return false;
        }
        return true;
    }

    uint16_t servicePort() const { return static_cast<uint16_t>(std::stoi(httpPort)); }

    // The request targets devservice logged, in order (its "/devservice/requests" lines are
    // "peer status target").
    std::vector<std::string> requestTargets() const {
        std::vector<std::string> out;
        const std::string body = devservice::testing::Get("127.0.0.1", servicePort(), "/devservice/requests").body;
        size_t pos = 0;
        for (size_t nl; (nl = body.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            const std::string line = body.substr(pos, nl - pos);
            const size_t target = line.find(' ', line.find(' ') + 1);
            if (target != std::string::npos) out.push_back(line.substr(target + 1));
        }
        return out;
    }

    ChildProcess service;
    std::string httpPort;
    // Every peer's datagram and upload ports (free on all three addresses, so that nothing
    // else running on this machine is in the way).
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
    // Destroyed first, so the peers log out while the service still answers.
    std::vector<std::unique_ptr<ChildProcess>> peers;
};

// An MP3 file's bytes, large enough for the tag reader to measure: `frames` MPEG-1 Layer III
// frames (128 kbit/s, 44.1 kHz, 417 bytes) of pseudo-random audio bytes, then an ID3v1 tag
// (album "E2E Album", track 5).
inline std::string Mp3Bytes(const std::string& title, const std::string& artist, uint32_t seed, int frames = 100) {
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
    return bytes + tag;
}

// The file id the library gives a file.
inline std::string FileIdOf(const std::filesystem::path& path) {
    CMP3Data d;
    if (!d.LoadFromFile(path.parent_path().string() + "/", path.filename().string(), true)) return {};
    return d.GetFileID();
}

}  // namespace tn::testing
