#pragma once
// A small threaded HTTP/1.0 server for the local service stand-in. One request per connection:
// the reply carries Content-Length and the connection closes after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tn::devservice {

struct HttpRequest {
    std::string peer;    // the client's dotted address
    std::string method;  // "GET", ...
    std::string target;  // as received: path and query
    std::string path;    // target before "?", percent-decoded
    std::string query;   // target after "?", raw
    // Query values percent-decoded (%XX only; "+" stays "+"). A key seen twice keeps the first.
    std::map<std::string, std::string> params;

    std::string param(const std::string& key) const;
    bool has(const std::string& key) const { return params.count(key) != 0; }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

// Decodes %XX escapes (either case); anything else, a bad escape included, is copied as it is.
std::string DecodePercent(const std::string& text);

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Called for each request with its status and body size, just before the reply is sent.
    using Logger = std::function<void(const HttpRequest&, int status, size_t bytes)>;

    explicit HttpServer(Handler handler, Logger logger = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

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

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& c);
    void reapFinished(bool all);

    Handler handler_;
    Logger logger_;
    std::string address_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    bool stopping_ = false;
};

}  // namespace tn::devservice
