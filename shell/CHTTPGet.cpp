#include "shell/CHTTPGet.h"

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
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return status;
}

CHTTPGet::CHTTPGet() : port_(service::ServiceHttpPort()) { SetReceiveTimeout(kDefaultReceiveTimeoutMs); }

int CHTTPGet::Get(std::string_view url) {
    if (platform::istartsWith(url, "http://", platform::Charset::Utf8)) url.remove_prefix(7);
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) return Request(url, port_, "/");
    return Request(url.substr(0, slash), port_, url.substr(slash));
}

int CHTTPGet::Request(std::string_view host, int port, std::string_view path) {
    body_.clear();
    body_.shrink_to_fit();
    hasBody_ = false;
    status_ = 0;
    expected_ = received_ = 0;
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (host.empty() || host.size() > kMaxHost || path.size() > kMaxPath || hasBreak(host) || hasBreak(path))
        return 0;
    host_.assign(host);
    path_.assign(path.empty() ? std::string_view("/") : path);
    if (port <= 0 || port > 65535) return 0;
    SetRemoteHost(host_, port);
    return Execute();
}

int CHTTPGet::Fail() {
    Close();
    body_.clear();
    hasBody_ = false;
    expected_ = received_ = 0;
    return 0;
}

int CHTTPGet::Execute() {
    if (!Create(true) || !Connect(service::kHttpConnectTimeoutMs)) return Fail();

    const std::string request = "GET " + path_ + " HTTP/1.0\r\nHost: " + host_ + "\r\n\r\n";
    if (Send(request.data(), request.size()) != static_cast<long>(request.size())) return Fail();

    // The header, possibly over several reads; whatever follows it is the first body piece.
    std::vector<char> chunk(kReadSize);
    std::string head;
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        const long n = Recv(chunk.data(), std::min(kReadSize, kMaxHeader - head.size()));
        if (n <= 0) return Fail();
        const std::size_t from = head.size() >= 3 ? head.size() - 3 : 0;
        head.append(chunk.data(), static_cast<std::size_t>(n));
        headerEnd = head.find(kHeaderEnd, from);
        if (headerEnd == std::string::npos && head.size() >= kMaxHeader) return Fail();
    }

    const std::string_view header(head.data(), headerEnd);
    status_ = ParseStatusCode(header);
    const long long announced = ParseContentLength(header, static_cast<long long>(kMaxBody));
    if (announced == -2 || announced == 0) return Fail();
    const bool known = announced > 0;
    expected_ = known ? static_cast<std::size_t>(announced) : kUnannouncedLimit;

    body_.reserve(std::min<std::size_t>(expected_, 4 * kReadSize) + 1);
    auto append = [&](const char* p, std::size_t n) {
        body_.insert(body_.end(), p, p + n);
        received_ += n;
    };
    const std::size_t firstAt = headerEnd + kHeaderEnd.size();
    append(head.data() + firstAt, std::min(head.size() - firstAt, expected_));

    while (received_ < expected_) {
        const long n = Recv(chunk.data(), kReadSize);
        if (n <= 0) break;
        const auto piece = static_cast<std::size_t>(n);
        if (known) {
            append(chunk.data(), std::min(piece, expected_ - received_));
        } else {
            if (received_ + piece > expected_) break;  // cut at the last whole read within the limit
            append(chunk.data(), piece);
        }
    }
    if (known && received_ < expected_) return Fail();  // the body stopped short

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
    if (!http.Get(EscapeSpaces(url)) || http.GetStatus() == 0) return {};
    return {http.GetStatus(), std::string(http.GetData(), http.GetLength())};
}

}  // namespace tn
