#pragma once
// CHTTPGet: one HTTP/1.0 GET over a CSocket; the body comes back in memory, NUL-terminated.
// Every service request goes through it. The status line is not examined (an error page with a
// body is a body) and redirects are not followed. Any failure gives no body.
//
// A request as a whole (name look-up, connect, send, header and body) ends by its deadline, so a
// service that answers a byte at a time cannot hold the thread that asked. One thread makes a
// request at a time; Cancel may come from any thread.

#include "shell/CSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tn {

class CHTTPGet : public CSocket {
public:
    static constexpr std::size_t kMaxHost = 1023;   // characters
    static constexpr std::size_t kMaxPath = 8191;   // characters
    static constexpr std::size_t kReadSize = 32768;
    // The header must end within this many bytes.
    static constexpr std::size_t kMaxHeader = 32768;
    // Without "Content-Length" the body is cut at the last whole read within 1 MiB.
    static constexpr std::size_t kUnannouncedLimit = 1048576;
    // The largest body accepted at all. The buffer grows as data arrives, never by what the
    // peer announces; a full gate reply of 50,000 peer tokens is 1.6 MB.
    static constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
    static constexpr int kDefaultReceiveTimeoutMs = 30000;
    static constexpr int kDefaultDeadlineMs = 30000;

    CHTTPGet();

    // How long a whole request may take (milliseconds, at least 1).
    void SetDeadline(int ms) { deadlineMs_ = ms < 1 ? 1 : ms; }
    int GetDeadline() const { return deadlineMs_; }
    // Ends the request under way, and every later one, with failure. Any thread.
    void Cancel();

    // Fetches a URL ("http://" prefix optional; a URL without a path asks for "/") from the
    // service port (80 unless redirected, see ServiceEndpoints.h, or SetPort). 1 or 0.
    int Get(std::string_view url);
    // Fetches path from host:port. Host of more than 1023 or path of more than 8191
    // characters, or either holding a line break, fails. 1 or 0.
    int Request(std::string_view host, int port, std::string_view path);

    // The body of the last successful request, NUL-terminated, or nullptr.
    const char* GetData() const { return hasBody_ ? body_.data() : nullptr; }
    // Its length in bytes (without the NUL).
    std::size_t GetLength() const { return hasBody_ ? received_ : 0; }

    // The status code of the last successful request's status line ("HTTP/1.x nnn ..."), 0 when
    // it had none. Only callers that must tell an error page from an answer look at it.
    int GetStatus() const { return hasBody_ ? status_ : 0; }

    // The port Get uses.
    void SetPort(int port) { port_ = port; }
    int GetPort() const { return port_; }

private:
    int Execute();
    int Fail();
    // Milliseconds left of the deadline of the request under way.
    int Left() const;

    std::string host_;
    std::string path_;
    int port_;
    int status_ = 0;
    std::size_t expected_ = 0;
    std::size_t received_ = 0;
    std::vector<char> body_;
    bool hasBody_ = false;
    int deadlineMs_ = kDefaultDeadlineMs;
    std::uint32_t started_ = 0;
    std::atomic<bool> cancelled_{false};
};

// The body of url as a text (up to its first NUL), with every blank of the URL sent as "%20";
// "" on any failure.
std::string HttpGetText(std::string_view url);

// A reply with its status, for callers that must not read an error page as an answer (the gate's
// reply becomes the peer list).
struct HttpReply {
    int status = 0;    // 0 when no whole reply came
    std::string body;  // empty unless a whole reply came
    bool ok() const { return status >= 200 && status < 300 && !body.empty(); }
};
// Fetches url like HttpGetText and keeps the status of the reply's status line.
HttpReply HttpGetReply(std::string_view url);
// The same through a client the caller holds (to set its deadline or cancel it).
HttpReply HttpGetReply(CHTTPGet& http, std::string_view url);

// Reads the value of a "Content-Length" header line from an HTTP header block (any case,
// blanks allowed around the colon). -1 when there is no such line, -2 when its value is not a
// decimal number or exceeds limit.
long long ParseContentLength(std::string_view header, long long limit);
// The status code of an HTTP header block's status line, or 0 when it is not "HTTP/x nnn".
int ParseStatusCode(std::string_view header);

}  // namespace tn
