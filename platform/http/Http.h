#pragma once
// HTTP(S) transfers on libcurl: the stand-in for WinINet and URL monikers.
//
// Only http and https are fetched (redirects included); a proxy comes from the environment
// (http_proxy, https_proxy, no_proxy). Every transfer has a connect time-out and a stall
// time-out (no byte for that long ends it). The result tells apart a complete exchange (of
// any status: a 404 page is complete), a body cut short, a connection refused, a time-out and
// a stop asked for by the caller.
//
// The blocking calls may run on any thread, each on its own. AsyncGet belongs to the thread
// of its event loop.

#include "platform/EventLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::platform::http {

enum class Outcome {
    Complete,  // the whole response arrived, whatever its status
    CutShort,  // the connection ended before the body did
    Refused,   // no connection: refused, unreachable, unknown host
    TimedOut,  // connecting took too long, or the data stalled
    Aborted,   // the caller stopped it (a callback said no, or cancel)
    TooLarge,  // the body passed the caller's cap
    Failed,    // anything else: a bad or non-HTTP address, TLS, a file that cannot be written
};

struct Request {
    std::string url;
    std::string agent;                 // User-Agent; empty sends none
    std::vector<std::string> headers;  // "Name: value" lines, sent as given
    uint32_t connectTimeoutMs = 30000;
    uint32_t stallTimeoutMs = 60000;   // rounded up to whole seconds
    uint32_t totalTimeoutMs = 0;       // the whole transfer, redirects included; 0: no limit
    int maxRedirects = 10;             // 0 follows none
    size_t bufferBytes = 0;            // bytes read from the connection at a time (1 KiB..10 MiB);
                                       // 0: libcurl's own 16 KiB. The body still reaches the
                                       // callbacks in pieces of at most 16 KiB.
    // Called while the transfer runs with the body bytes so far and the announced length
    // (0 when unknown); false stops it (Aborted).
    std::function<bool(uint64_t received, uint64_t total)> progress;
};

struct Result {
    Outcome outcome = Outcome::Failed;
    long status = 0;          // the last response's status; 0 when none came
    uint64_t received = 0;    // body bytes of the last response
    uint64_t total = 0;       // its announced length; 0 when unknown
    std::string effectiveUrl; // after redirects
    std::string error;        // what went wrong, in words

    bool complete() const { return outcome == Outcome::Complete; }
};

const char* outcomeName(Outcome outcome);

// Each piece of the body as it arrives; false stops the transfer (Aborted).
using DataSink = std::function<bool(std::string_view chunk)>;

Result get(const Request& request, const DataSink& sink);
// The body into `body`, at most `cap` bytes (more, or a larger announced length: TooLarge, at
// the first piece).
Result getToMemory(const Request& request, std::string& body, size_t cap);
// The body into the file `path`, which is replaced only when the transfer completes (a
// failed one leaves whatever was there).
Result getToFile(const Request& request, const std::filesystem::path& path);
// A POST of `body` with exactly the request's headers: nothing of libcurl's own (no
// "Expect", "Content-Type" or "Accept" unless given) apart from Host, User-Agent when an
// agent is set, and Content-Length when the headers carry none. The reply's body goes to
// `reply`, at most `cap` bytes.
Result post(const Request& request, std::string_view body, std::string& reply, size_t cap);

// A GET driven by an event loop, for callers that must not block their thread.
// Construct, start, cancel and destroy it on the loop's thread; the callbacks run there.
class AsyncGet {
public:
    struct Callbacks {
        // A piece of the body, the bytes so far and the announced length (0 when unknown);
        // false stops the transfer (Aborted).
        std::function<bool(std::string_view chunk, uint64_t received, uint64_t total)> onData;
        // Once, at the end, unless the transfer was cancelled.
        std::function<void(const Result& result)> onDone;
        // Once, when the head of the final response (after redirects) has arrived: its status
        // and announced length (0 when unknown); false stops the transfer (Aborted) before any
        // of its body reaches onData.
        std::function<bool(long status, uint64_t total)> onResponse = {};
    };

    explicit AsyncGet(EventLoop& loop);
    // Cancels a running transfer. Not from inside its own callbacks.
    ~AsyncGet();
    AsyncGet(const AsyncGet&) = delete;
    AsyncGet& operator=(const AsyncGet&) = delete;

    // Starts a transfer; false when one runs or it cannot be set up.
    bool start(const Request& request, Callbacks callbacks);
    // Stops the transfer at once: no callback of it runs after this returns. Allowed inside
    // its own callbacks.
    void cancel();
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// InternetCrackUrl: the parts of an absolute URL of any scheme; nullopt when it is not one.
// The port is the scheme's default when none is written (0 when the scheme has none).
struct UrlParts {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string path;   // "/" when empty
    std::string extra;  // "?query#fragment" as written
};
std::optional<UrlParts> SplitUrl(std::string_view url);

}  // namespace tn::platform::http
