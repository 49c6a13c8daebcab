/*
 * Performs one HTTP/1.0 GET over a fresh socket. The URL is split into host and path, the request
 * is sent, and the reply is read until the server closes; only then are the status line and the
 * length examined. A failure before a valid status line gives status 0, while a body that falls
 * short of its announced length gives the real status with no body, so HttpReply::ok() is false in
 * both cases.
 */
#include "shell/SessionHttp.h"

#include <algorithm>
#include <vector>

#include "platform/Text.h"
#include "shell/CHTTPGet.h"
#include "shell/CSocket.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"

namespace tn {

namespace {

// "HTTP/1.x nnn ..." -> nnn, or 0.
int statusOf(std::string_view head) {
    if (!platform::istartsWith(head, "HTTP/", platform::Charset::Utf8)) return 0;
    const size_t sp = head.find(' ');
    // "HTTP/1.0 200 OK" has its blank at 8, so the digits are at 9 to 11 and at least 12
    // characters are needed.
    if (sp == std::string_view::npos || sp + 4 > head.size()) return 0;
    int status = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
        if (head[i] < '0' || head[i] > '9') return 0;
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

}  // namespace

HttpReply HttpGetReply(std::string_view rawUrl) {
    std::string url = EscapeSpaces(rawUrl);
    std::string_view rest = url;
    if (platform::istartsWith(rest, "http://", platform::Charset::Utf8)) rest.remove_prefix(7);
    const size_t slash = rest.find('/');
    const std::string host(rest.substr(0, slash));
    const std::string path(slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash));
    // A line break in either part would end its request line early and change the request.
    if (host.empty() || host.size() > CHTTPGet::kMaxHost || path.size() > CHTTPGet::kMaxPath ||
        host.find_first_of("\r\n") != std::string::npos || path.find_first_of("\r\n") != std::string::npos)
        return {};

    CSocket socket;
    socket.SetReceiveTimeout(CHTTPGet::kDefaultReceiveTimeoutMs);
    if (!socket.Create(true)) return {};
    socket.SetRemoteHost(host, service::ServiceHttpPort());
    if (!socket.Connect(service::kHttpConnectTimeoutMs)) return {};
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    if (socket.Send(request.data(), request.size()) != static_cast<long>(request.size())) return {};

    // Everything until the server closes, within the client's limits.
    std::string data;
    std::vector<char> chunk(CHTTPGet::kReadSize);
    const size_t limit = CHTTPGet::kMaxHeader + CHTTPGet::kMaxBody;
    for (;;) {
        const long n = socket.Recv(chunk.data(), chunk.size());
        if (n < 0) return {};
        if (n == 0) break;
        data.append(chunk.data(), static_cast<size_t>(n));
        // Header and body are counted together; one byte over the limit drops the whole reply.
        if (data.size() > limit) return {};
    }
    const size_t headerEnd = data.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return {};
    const std::string_view header(data.data(), headerEnd);
    HttpReply reply;
    reply.status = statusOf(header);
    if (reply.status == 0) return {};
    // A copy, so cutting it below leaves data, which header still points into, untouched.
    std::string body = data.substr(headerEnd + 4);
    const long long announced = ParseContentLength(header, static_cast<long long>(CHTTPGet::kMaxBody));
    if (announced == -2 || announced == 0) return {reply.status, {}};
    // With 100 announced, 60 received bytes give an empty body and 120 are cut to 100.
    if (announced > 0) {
        if (body.size() < static_cast<size_t>(announced)) return {reply.status, {}};  // stopped short
        body.resize(static_cast<size_t>(announced));
    } else if (body.size() > CHTTPGet::kUnannouncedLimit) {
        // Without an announced length a long body is cut, not refused.
        body.resize(CHTTPGet::kUnannouncedLimit);
    }
    reply.body = std::move(body);
    return reply;
}

}  // namespace tn
