#pragma once
// Loopback fixtures for socket and HTTP tests, on plain POSIX calls so that they do not share code
// with what they test: a scripted HTTP-like server and a listener that never accepts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tn::testing {

// Listens on address:port (network byte order; port 0 picks a free one, returned in port).
inline int listenLoopback(int backlog, int& port, uint32_t address = htonl(INADDR_LOOPBACK)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// A loopback port nothing listens on (bound once, then released).
inline int closedPort() {
    int port = 0;
    const int fd = listenLoopback(1, port);
    ::close(fd);
    return port;
}

// A blocking connection to a loopback port; -1 when refused.
inline int connectLoopback(int port, uint32_t address = htonl(INADDR_LOOPBACK)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = address;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Serves connections one after another: reads each request up to its blank line, then runs
// the handler with the connected descriptor and the request text, then closes.
class ScriptedServer {
public:
    using Handler = std::function<void(int fd, const std::string& request)>;

    // On 127.0.0.1 and a free port, or on another loopback address and a chosen port.
    explicit ScriptedServer(Handler handler, uint32_t address = htonl(INADDR_LOOPBACK), int port = 0)
        : handler_(std::move(handler)), port_(port) {
        listenFd_ = listenLoopback(16, port_, address);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
    }
    int port() const { return port_; }
    bool listening() const { return listenFd_ >= 0; }
    // True once the server is being destroyed: a handler that holds its connection ends then.
    bool stopping() const { return stop_.load(); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Writes every byte, with TCP_NODELAY so that separate writes tend to arrive as separate reads.
    static void sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Separate writes with a short pause between them.
    static void sendPieces(int fd, const std::vector<std::string>& pieces) {
        for (const auto& p : pieces) {
            sendAll(fd, p);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    void run() {
        while (!stop_) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            handler_(fd, request);
            ::close(fd);
        }
    }

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A loopback listener whose accept queue is full, so that further connects get no answer
// (their SYNs are dropped) until they time out: a peer that never answers.
class SilentListener {
public:
    SilentListener() {
        listenFd_ = listenLoopback(0, port_);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(port_));
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            clients_.push_back(c);
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) break;  // this one got no answer: the queue is full
        }
    }
    ~SilentListener() {
        for (int c : clients_) ::close(c);
        ::close(listenFd_);
    }
    int port() const { return port_; }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

}  // namespace tn::testing
