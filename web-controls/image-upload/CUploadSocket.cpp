/*
 * Carries one HTTP request at a time over a blocking TCP socket and works out when the server's
 * answer is complete. A caller connects and sends the head with ConnectAndSend, passes the bulk
 * through SendData in paced pieces, and ends with SendTextAndDrain, which reads until
 * WholeReplyStatus recognises a whole response. These steps share socket_, and a failed send
 * closes it, so a new request has to connect again. Failures come back as -1, while an HTTP error
 * such as 500 is returned as a status for the caller to judge.
 */
#include "web-controls/image-upload/CUploadSocket.h"

#include "shell/ServiceEndpoints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <thread>

namespace tn::webctl {

namespace {

constexpr size_t kPieceBytes = 0x20000;
// A reply is read at most this far; what the server says beyond does not matter.
constexpr size_t kMaxReplyBytes = 1 << 20;

bool startsNoCase(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

UploadTarget UploadTarget::Current()
{
    UploadTarget t;
    t.host = service::ServiceEndpoints::Current().uploadHost;
    t.port = uint16_t(service::ServiceHttpPort());
    return t;
}

int WholeReplyStatus(std::string_view reply, bool closed)
{
    for (;;) {
        const size_t end = reply.find("\r\n\r\n");
        if (end == std::string_view::npos)
            return -1;
        // Keeps the CRLF that ends the last header line, so the header loop finds an end for that
        // line too.
        const std::string_view head = reply.substr(0, end + 2);
        std::string_view body = reply.substr(end + 4);
        int status = 0;
        // In "HTTP/1.1 200" the space is at index 8 and the digits at 9 to 11, hence the minimum
        // of 12; all three characters must parse as the number.
        if (!startsNoCase(head, "HTTP/") || head.size() < 12 || head[8] != ' ' ||
            std::from_chars(head.data() + 9, head.data() + 12, status).ptr != head.data() + 12)
            return -1;
        if (status >= 100 && status < 200) {
            reply = body;  // an interim head: the real one follows
            continue;
        }
        std::optional<uint64_t> length;
        bool chunked = false;
        // pos stands on the CRLF before a header line and next on the one after it; the loop stops
        // at the CRLF that ends the head.
        for (size_t pos = head.find("\r\n"); pos != std::string_view::npos && pos + 2 < head.size();) {
            const size_t next = head.find("\r\n", pos + 2);
            const std::string_view line = head.substr(pos + 2, next - pos - 2);
            if (startsNoCase(line, "content-length:")) {
                const std::string_view value = trim(line.substr(15));
                uint64_t n = 0;
                if (std::from_chars(value.data(), value.data() + value.size(), n).ptr == value.data() + value.size())
                    length = n;
            } else if (startsNoCase(line, "transfer-encoding:")) {
                chunked = trim(line.substr(18)).find("chunked") != std::string_view::npos;
            }
            pos = next;
        }
        // Chunked framing goes before a Content-Length. Just the closing zero chunk is looked for,
        // and a close by the server does not make up for its absence.
        if (chunked)
            return body == "0\r\n\r\n" || body.ends_with("\r\n0\r\n\r\n") ? status : -1;
        // A body shorter than announced stays incomplete even after the server has closed.
        if (length)
            return body.size() >= *length ? status : -1;
        return closed ? status : -1;
    }
}

CUploadSocket::CUploadSocket(platform::WindowHandle owner, UploadTarget target) : owner_(owner), target_(std::move(target))
{
}

int CUploadSocket::Connect(const std::string& host)
{
    Close();
    if (host.empty())
        return -1;
    const auto address = platform::resolveIPv4(host, target_.connectTimeoutMs);
    if (!address)
        return -1;
    if (!socket_.connect(*address, target_.port, target_.connectTimeoutMs)) {
        Close();
        return -1;
    }
    return 0;
}

int CUploadSocket::ConnectAndSend(const std::string& host, std::string_view text)
{
    if (host.empty() || text.empty())
        return -1;
    if (Connect(host) != 0)
        return -1;
    if (socket_.send(text.data(), text.size(), kWhole, stallMs()) != ssize_t(text.size())) {
        Close();
        return -1;
    }
    return 0;
}

int CUploadSocket::SendData(std::string buffer)
{
    for (size_t sent = 0; sent < buffer.size();) {
        // A buffer of 300,000 bytes goes out as 131,072, 131,072 and 37,856.
        const size_t n = std::min(kPieceBytes, buffer.size() - sent);
        if (socket_.send(buffer.data() + sent, n, kWhole, stallMs()) != ssize_t(n)) {
            Close();
            return -1;
        }
        sent += n;
        // Paces the pieces as the service expects of this client.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int CUploadSocket::SendTextAndDrain(std::string_view text)
{
    if (text.empty())
        return -1;
    if (socket_.send(text.data(), text.size(), kWhole, stallMs()) != ssize_t(text.size())) {
        Close();
        return -1;
    }
    std::string reply;
    char buffer[1024];
    for (;;) {
        const ssize_t n = socket_.recv(buffer, sizeof buffer, stallMs());
        if (n < 0)
            return -1;  // silent for too long, or broken
        // The close counts as the end for a reply that announced no length.
        if (n == 0)
            return WholeReplyStatus(reply, true);
        reply.append(buffer, size_t(n));
        // Parsed again from the start after each receive, because a head or a chunk's end may be
        // split between two receives.
        if (const int status = WholeReplyStatus(reply, false); status >= 0)
            return status;
        if (reply.size() >= kMaxReplyBytes)
            return -1;
    }
}

void CUploadSocket::Close() { socket_.close(); }

}  // namespace tn::webctl
