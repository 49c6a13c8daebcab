#pragma once
// Helpers of the transfer tests: MP3 files with their file ids, an upload server running on
// its own loop thread, and holding a scripted peer's connection (tools/testkit/Loopback.h).

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "sharing/CMP3Tag.h"
#include "sharing/MtpServer.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

namespace transfer_fixtures {

inline uint32_t Loopback(int last) { return htonl(0x7f000000u | static_cast<uint32_t>(last)); }

// An MP3 file of `bytes` bytes whose frames follow one another as a decoder finds them (417 bytes
// at 128 kbit/s and 44.1 kHz); returns its file id.
inline std::string WriteMp3(const std::filesystem::path& path, size_t bytes, uint32_t seed) {
    tn::testkit::writeFile(path, fixtures::Frames(fixtures::Header{}, 417, bytes, seed));
    CMP3Tag tag;
    if (!tag.Open(path.string())) return {};
    tag.ReadStreamInfo();
    tag.Close();
    return tag.ComputeAudioMd5() ? tag.GetAudioMd5().hex : "";
}

// The upload server on its own event-loop thread; a rate limit (bytes a second per
// connection) is set before the thread runs.
class ServerThread {
public:
    ServerThread(const std::string& address, uint16_t port, CMP3Database* library, long long rateLimit = 0) {
        tn::sharing::MtpServiceParams p;
        p.loop = &loop;
        p.port = port;
        p.bindAddress = address;
        ok = server.start(p);
        server.setLibraryDatabase(library);
        server.setUploadRateLimit(rateLimit);
        thread = std::thread([this] { loop.run(); });
    }
    ~ServerThread() {
        loop.quit();
        thread.join();
        server.stop();
    }

    tn::platform::PollEventLoop loop;
    tn::sharing::MtpServer server;
    bool ok = false;
    std::thread thread;
};

using tn::testing::ScriptedServer;

// Holds a connection until the other side closes it or the server is being destroyed.
inline void Hold(int fd, const ScriptedServer& server) {
    char buf[4096];
    while (!server.stopping()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

}  // namespace transfer_fixtures
