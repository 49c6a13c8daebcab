/*
 * Carries one GET from a URL to a body in memory. Get splits the URL, Request resets the state,
 * checks its input and looks up the host, and Execute connects, sends, and reads header and body.
 * All of it runs against one start tick: Left gives each step only the time the earlier ones did
 * not use. Failures inside Execute go through Fail, which closes the socket and drops a partial
 * body; hasBody_ is set only at the very end, and until then the data, length and status read as
 * absent. The free functions escape the URL and copy the result out.
 */
#include "shell/CHTTPGet.h"

#include "platform/Net.h"
#include "platform/Text.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"

#include <algorithm>
#include <cstring>

namespace tn {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

long long ParseContentLength(std::string_view header, long long limit) {
    constexpr std::string_view kName = "Content-Length";
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
        std::size_t lineEnd = header.find("\r\n", lineStart);
        // The last line has no line break when the caller cut the header before the blank line;
        // lineStart then passes the end and stops the loop.
        if (lineEnd == std::string_view::npos) lineEnd = header.size();
        std::string_view line = header.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (!platform::istartsWith(line, kName, platform::Charset::Utf8)) continue;
        line.remove_prefix(kName.size());
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() != ':') continue;  // another header's name
        line.remove_prefix(1);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        if (line.empty()) return -2;
        long long v = 0;
        for (const char c : line) {
            if (c < '0' || c > '9') return -2;
            v = v * 10 + (c - '0');
            // Tested after every digit, so v never grows far past limit and a long run of digits
            // cannot overflow it.
            if (v > limit) return -2;
        }
        return v;
    }
    return -1;
}

int ParseStatusCode(std::string_view header) {
    const std::string_view line = header.substr(0, header.find("\r\n"));
    if (!platform::istartsWith(line, "HTTP/", platform::Charset::Utf8)) return 0;
    const std::size_t blank = line.find(' ');
    // In "HTTP/1.0 200 OK" the blank is at 8 and the digits are at 9 to 11, so the line needs at
    // least 12 characters. A fourth digit, as in "HTTP/1.0 2000", is refused below.
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return status;
}

// Replaces the endless receive time-out a CSocket starts with.
CHTTPGet::CHTTPGet() : port_(service::ServiceHttpPort()) { SetReceiveTimeout(kDefaultReceiveTimeoutMs); }

int CHTTPGet::Get(std::string_view url) {
    if (platform::istartsWith(url, "http://", platform::Charset::Utf8)) url.remove_prefix(7);
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) return Request(url, port_, "/");
    return Request(url.substr(0, slash), port_, url.substr(slash));
}

void CHTTPGet::Cancel() {
    // The flag is set before the abort. Execute opens its socket and then reads the flag, so a
    // cancel at that moment is caught either by the flag or by the abort.
    cancelled_.store(true);
    Abort();
}

int CHTTPGet::Left() const {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const std::uint32_t spent = platform::tickMs() - started_;
    return spent >= static_cast<std::uint32_t>(deadlineMs_) ? 0 : deadlineMs_ - static_cast<int>(spent);
}

int CHTTPGet::Request(std::string_view host, int port, std::string_view path) {
    started_ = platform::tickMs();
    body_.clear();
    // Asks for the memory of an earlier body back; a pointer taken from GetData is no longer valid
    // from here on.
    body_.shrink_to_fit();
    hasBody_ = false;
    status_ = 0;
    expected_ = received_ = 0;
    // Host and path are pasted into the request text, where a line break would end their line
    // early and add header lines.
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (host.empty() || host.size() > kMaxHost || path.size() > kMaxPath || hasBreak(host) || hasBreak(path))
        return 0;
    host_.assign(host);
    path_.assign(path.empty() ? std::string_view("/") : path);
    if (port <= 0 || port > 65535 || cancelled_.load()) return 0;
    // The name look-up counts against the deadline too.
    const auto address = platform::resolveIPv4(host_, static_cast<std::uint32_t>(std::min(Left(), 5000)));
    // A failed look-up is not reported here: the cleared address makes Connect fail in Execute.
    if (address)
        remote.SetNetworkOrder(*address, port);
    else
        remote.Clear();
    return Execute();
}

// Returns 0 so that callers can return its result directly. status_ may keep a parsed code, but
// GetStatus hides it while hasBody_ is false.
int CHTTPGet::Fail() {
    Close();
    body_.clear();
    hasBody_ = false;
    expected_ = received_ = 0;
    return 0;
}

int CHTTPGet::Execute() {
    // Checked after Create: a Cancel before it found no socket to end.
    if (!Create(true) || cancelled_.load() || Left() == 0 ||
        !Connect(std::min(service::kHttpConnectTimeoutMs, Left())))
        return Fail();

    // With HTTP/1.0 the service closes the connection after its reply, which is what ends a body
    // without a length.
    const std::string request = "GET " + path_ + " HTTP/1.0\r\nHost: " + host_ + "\r\n\r\n";
    SetSendTimeout(Left());
    if (Left() == 0 || Send(request.data(), request.size()) != static_cast<long>(request.size())) return Fail();
    // Each receive waits at most its own time-out and what is left of the deadline.
    struct Restore {
        CHTTPGet& http;
        const int timeout;
        // The time-out belongs to the socket and outlives the request; without this the next
        // request would start from the shortened value.
        ~Restore() { http.SetReceiveTimeout(timeout); }
    } restore{*this, GetReceiveTimeout()};
    auto receive = [this, &restore](char* buffer, std::size_t size) -> long {
        const int left = Left();
        if (left == 0) return -1;
        // A negative time-out means no limit, so std::min would pick it over the time left. With
        // 30000 set and 1200 left, the read waits 1200 ms.
        SetReceiveTimeout(restore.timeout < 0 ? left : std::min(restore.timeout, left));
        return Recv(buffer, size);
    };

    // The header, possibly over several reads; whatever follows it is the first body piece.
    std::vector<char> chunk(kReadSize);
    std::string head;
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        // head is still shorter than kMaxHeader here, so the size asked for is at least 1 and the
        // header never outgrows its limit.
        const long n = receive(chunk.data(), std::min(kReadSize, kMaxHeader - head.size()));
        if (n <= 0) return Fail();
        // The end mark may be split between two reads, so the search starts three characters
        // before the new piece.
        const std::size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        head.append(chunk.data(), static_cast<std::size_t>(n));
        headerEnd = head.find(kHeaderEnd, from);
        if (headerEnd == std::string::npos && head.size() >= kMaxHeader) return Fail();
    }

    const std::string_view header(head.data(), headerEnd);
    status_ = ParseStatusCode(header);
    const long long announced = ParseContentLength(header, static_cast<long long>(kMaxBody));
    // A malformed or too large length fails, and so does an announced empty body.
    if (announced == -2 || announced == 0) return Fail();
    const bool known = announced > 0;
    expected_ = known ? static_cast<std::size_t>(announced) : kUnannouncedLimit;

    // Reserves at most 128 KiB and the NUL, whatever length was announced.
    body_.reserve(std::min<std::size_t>(expected_, 4 * kReadSize) + 1);
    auto append = [&](const char* p, std::size_t n) {
        body_.insert(body_.end(), p, p + n);
        received_ += n;
    };
    const std::size_t firstAt = headerEnd + kHeaderEnd.size();
    append(head.data() + firstAt, std::min(head.size() - firstAt, expected_));

    while (received_ < expected_) {
        const long n = receive(chunk.data(), kReadSize);
        // A close, an error and a time-out all just leave the loop; the checks after it decide
        // whether the bytes count as a body.
        if (n <= 0) break;
        const auto piece = static_cast<std::size_t>(n);
        if (known) {
            // Bytes beyond the announced length are dropped.
            append(chunk.data(), std::min(piece, expected_ - received_));
        } else {
            if (received_ + piece > expected_) break;  // cut at the last whole read within the limit
            append(chunk.data(), piece);
        }
    }
    if (known && received_ < expected_) return Fail();  // the body stopped short
    // An unannounced body ends when the service closes; one the deadline cut is no body.
    if (Left() == 0 || cancelled_.load()) return Fail();

    // Added after counting, so received_ and GetLength leave the NUL out.
    body_.push_back('\0');
    expected_ = received_;
    hasBody_ = true;
    Close();
    return 1;
}

std::string HttpGetText(std::string_view url) {
    CHTTPGet http;
    if (!http.Get(EscapeSpaces(url))) return {};
    return std::string(http.GetData(), ::strnlen(http.GetData(), http.GetLength()));
}

HttpReply HttpGetReply(std::string_view url) {
    CHTTPGet http;
    return HttpGetReply(http, url);
}

HttpReply HttpGetReply(CHTTPGet& http, std::string_view url) {
    // A body without a readable status line counts as no reply here, while HttpGetText accepts it.
    if (!http.Get(EscapeSpaces(url)) || http.GetStatus() == 0) return {};
    return {http.GetStatus(), std::string(http.GetData(), http.GetLength())};
}

}  // namespace tn
