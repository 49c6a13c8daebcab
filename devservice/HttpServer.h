#pragma once
// A small threaded HTTP/1.0 server for the local service stand-in. One request per connection:
// the reply carries Content-Length and the connection closes after it. GET always; POST when
// switched on, its body read up to a cap. A reply's body may come from a file, read from disk
// as it is sent, and may be shaped for tests of clients that must cope: paced, without a
// length, cut or stalled part-way, held without a reply, or kept open after it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tn::devservice {

struct HttpRequest {
    std::string peer;    // the client's dotted address
    std::string method;  // "GET", ...
    std::string target;  // as received: path and query
    std::string path;    // target before "?", percent-decoded
    std::string query;   // target after "?", raw
    // Query values percent-decoded (%XX only; "+" stays "+"). A key seen twice keeps the first.
    std::map<std::string, std::string> params;
    std::string head;  // the request line and header lines as received, with the blank line
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
    std::string body;  // a POST's body (Content-Length bytes)

    std::string param(const std::string& key) const;
    bool has(const std::string& key) const { return params.count(key) != 0; }
    // The first header of that name (any letter case); empty when none.
    std::string header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::string> headers = {};  // more "Name: value" lines
    // Set: the body is this file, read as it is sent (404 when it cannot be opened).
    std::filesystem::path file = {};
    // How the reply goes out:
    bool announceLength = true;   // false: no Content-Length, the close ends the body
    size_t paceBytes = 0;         // > 0: the body goes out in pieces of this size...
    uint32_t paceMs = 0;          // ...with this pause after each
    std::optional<uint64_t> stopAfter = {};  // body bytes sent before the server stops sending
    bool closeAtStop = true;      // then: close (a cut body), or keep the connection silent (a stall)
    bool sendReply = true;        // false: nothing is sent; the connection stays open, silent
    bool keepOpen = false;        // after the whole reply the connection stays open
    // A connection kept open ends when the client closes it or the server stops.
};

// Decodes %XX escapes (either case); anything else, a bad escape included, is copied as it is.
std::string DecodePercent(const std::string& text);

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Asked, once a POST's head has arrived, whether to read its body; false closes the
    // connection at once with no reply.
    using BodyGate = std::function<bool(const HttpRequest&)>;
    // Called for each request with its status and body size, just before the reply is sent.
    using Logger = std::function<void(const HttpRequest&, int status, size_t bytes)>;

    explicit HttpServer(Handler handler, Logger logger = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Before start(): POST requests reach the handler (else they get 405), with bodies of at
    // most maxBodyBytes (more: 413; no Content-Length: 411).
    void acceptPosts(size_t maxBodyBytes = kMaxBodyBytes, BodyGate gate = {});

    // Listens on address:port (port 0 picks a free one). False with a reason on failure.
    bool start(const std::string& address, uint16_t port, std::string* error = nullptr);
    // Closes the listener and every open connection and joins their threads.
    void stop();

    uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }

    // Limits that keep a misbehaving client from holding the server.
    static constexpr size_t kMaxHeaderBytes = 16384;
    static constexpr int kReadTimeoutMs = 5000;
    // Connections served at once; more are closed unanswered until one ends.
    static constexpr size_t kMaxConnections = 256;
    static constexpr size_t kMaxBodyBytes = 64u << 20;

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& c);
    void reply(int fd, const HttpResponse& response);
    // Sends the body of `response` after its head; false when the connection should just end.
    bool sendBody(int fd, const HttpResponse& response, uint64_t length);
    // Waits until the client closes or the server stops (what it sends is dropped).
    void holdOpen(int fd);
    // Sleeps up to ms; true when the server is stopping.
    bool pause(uint32_t ms);
    void reapFinished(bool all);

    Handler handler_;
    Logger logger_;
    size_t maxBodyBytes_ = 0;  // 0: no POST
    BodyGate bodyGate_;
    std::string address_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    bool stopping_ = false;
    std::condition_variable stopped_;
};

}  // namespace tn::devservice
