#pragma once
// Helpers of the transfer tests: MP3 files with their file ids, an upload server running on
// its own loop thread, and scripted peers that answer one way or another on loopback.

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "sharing/CMP3Tag.h"
#include "sharing/MtpServer.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

namespace transfer_fixtures {

inline uint32_t Loopback(int last) { return htonl(0x7f000000u | static_cast<uint32_t>(last)); }

// An MP3 file of `bytes` bytes; returns its file id.
inline std::string WriteMp3(const std::filesystem::path& path, size_t bytes, uint32_t seed) {
    tn::testkit::writeFile(path, fixtures::Frames(fixtures::Header{}, 418, bytes, seed));
    CMP3Tag tag;
    if (!tag.Open(path.string())) return {};
    tag.ReadStreamInfo();
    tag.Close();
    return tag.ComputeAudioMd5() ? tag.GetAudioMd5().hex : "";
}

// The upload server on its own event-loop thread.
class ServerThread {
public:
    ServerThread(const std::string& address, uint16_t port, CMP3Database* library,
                 std::vector<std::string> folders = {}) {
        tn::sharing::MtpServiceParams p;
        p.loop = &loop;
        p.port = port;
        p.bindAddress = address;
        ok = server.start(p);
        server.setLibraryDatabase(library);
        server.setServedFolders(std::move(folders));
        thread = std::thread([this] { loop.run(); });
    }
    ~ServerThread() {
        loop.quit();
        thread.join();
        server.stop();
    }
    // Runs fn on the loop thread and waits for it.
    void call(const std::function<void()>& fn) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        loop.post([&] {
            fn();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }

    tn::platform::PollEventLoop loop;
    tn::sharing::MtpServer server;
    bool ok = false;
    std::thread thread;
};

// A listener that runs `script` on every connection it accepts (one at a time), on its own
// thread. The script gets the connected descriptor; it is closed when the script returns.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

    ScriptedPeer(uint32_t address, uint16_t port, Script script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = address;
        ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 16) == 0;
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }

    // Reads until the request's blank line (or the peer closes); the bytes read.
    static std::string ReadRequest(int fd) {
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    static void Write(int fd, const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    // Holds the connection until the other side closes it or the peer is destroyed.
    static void Hold(int fd, const std::atomic<bool>& stop) {
        char buf[4096];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
    }

    bool ok = false;

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++connections_;
            script_(c, stop_);
            ::close(c);
        }
    }

    Script script_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace transfer_fixtures
