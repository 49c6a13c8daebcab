/*
 * Serves HTTP/1.0 over IPv4 with one accept thread and one thread per connection, each connection
 * carrying a single request. serve() reads and parses the request, calls the handler, then the
 * logger, then reply(), which can pace, shorten or withhold what is sent. The mutex guards the
 * connection list, the descriptors in it and stopping_; the condition variable and a pipe wake
 * threads that wait when stop() is called. acceptPosts() belongs before start(), as its settings
 * are read without a lock.
 */
#include "devservice/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tn::devservice {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Unknown";
    }
}

bool sendAll(int fd, std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return; without it SIGPIPE would by default end the
        // process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Splits "GET /x?y HTTP/1.0" into its parts; false when the line is not of that shape.
bool parseRequestLine(const std::string& line, HttpRequest& req) {
    size_t a = line.find(' ');
    // A space at position 0 means an empty method; two spaces in a row, tested below, mean an
    // empty target.
    if (a == std::string::npos || a == 0) return false;
    size_t b = line.find(' ', a + 1);
    if (b == std::string::npos || b == a + 1) return false;
    if (line.compare(b + 1, 5, "HTTP/") != 0) return false;
    req.method = line.substr(0, a);
    req.target = line.substr(a + 1, b - a - 1);
    if (req.target.empty() || req.target[0] != '/') return false;
    size_t q = req.target.find('?');
    // The target stays as received, and only the path is decoded.
    req.path = DecodePercent(req.target.substr(0, q));
    if (q != std::string::npos) {
        req.query = req.target.substr(q + 1);
        size_t pos = 0;
        // The query is split before it is decoded, so "a=1%262" is one pair with the value "1&2".
        // With "a=1&b" pos goes 0, 4, 6 and the loop ends past size 5; "b" gets an empty value.
        while (pos <= req.query.size()) {
            size_t amp = req.query.find('&', pos);
            if (amp == std::string::npos) amp = req.query.size();
            std::string pair = req.query.substr(pos, amp - pos);
            if (!pair.empty()) {
                size_t eq = pair.find('=');
                std::string key = DecodePercent(pair.substr(0, eq));
                std::string value = eq == std::string::npos ? std::string() : DecodePercent(pair.substr(eq + 1));
                req.params.emplace(std::move(key), std::move(value));
            }
            pos = amp + 1;
        }
    }
    return true;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

bool sameNoCase(std::string_view a, std::string_view b) {
    // Checked first, so the loop can index b with a's length.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The header lines after the request line, up to the blank line.
void parseHeaders(const std::string& head, HttpRequest& req) {
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        const size_t end = head.find("\r\n", pos);
        // An empty line ends the headers. A line without a colon is skipped, and the rest are
        // still read.
        if (end == std::string::npos || end == pos) break;
        const std::string_view line(head.data() + pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) req.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        pos = end;
    }
}

// Content-Length as a plain decimal; nullopt when absent or malformed.
std::optional<uint64_t> contentLength(const HttpRequest& req) {
    const std::string text = req.header("Content-Length");
    // At most 18 digits keeps the number below 10^18, so the multiplication in the loop cannot
    // overflow 64 bits.
    if (text.empty() || text.size() > 18) return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    // The first header of that name wins, whatever its letter case. An absent header and an empty
    // one look the same to the caller, as with param().
    for (const auto& [key, value] : headers)
        if (sameNoCase(key, name)) return value;
    return {};
}

std::string HttpRequest::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

std::string DecodePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after the '%'; otherwise the '%' is copied as it is, so "100%" and
        // "%4" stay unchanged. "%2B" gives 2 * 16 + 11 = 43, a '+'. A literal '+' stays a '+' and
        // does not become a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

HttpServer::HttpServer(Handler handler, Logger logger)
    : handler_(std::move(handler)), logger_(std::move(logger)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::acceptPosts(size_t maxBodyBytes, BodyGate gate) {
    // A limit of 0 leaves POST switched off: serve() then answers it with 405.
    maxBodyBytes_ = maxBodyBytes;
    bodyGate_ = std::move(gate);
}

bool HttpServer::start(const std::string& address, uint16_t port, std::string* error) {
    auto fail = [&](const std::string& why) {
        // The error text is built before close(), which could overwrite errno.
        if (error) *error = why + ": " + std::strerror(errno);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    if (listenFd_ >= 0) {
        if (error) *error = "already listening";
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // inet_pton reads numeric addresses only, so "localhost" is refused here. It does not set
    // errno for bad text, which is why fail() is not used.
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        if (error) *error = "not an IPv4 address: " + address;
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail("socket");
    // Lets a restarted server bind its port again while old connections are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail("bind " + address);
    if (::listen(listenFd_, 64) != 0) return fail("listen");
    // With port 0 the system picks the port; getsockname tells which one it was.
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    address_ = address;
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) return fail("pipe");
    stopping_ = false;
    // Started last, because the thread uses the listening socket, the pipe and stopping_ as soon
    // as it runs.
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop() {
    // A second call, or one without a successful start, ends here. Do not call stop() from a
    // handler: it joins the connection threads, and a thread cannot join itself.
    if (listenFd_ < 0) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock as the shutdowns, so a connection is either in the list and shut
        // down here, or arrives later and is turned away by acceptLoop(). The shutdown wakes
        // threads blocked in recv or send.
        stopping_ = true;
        for (auto& c : connections_)
            if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    char b = 1;
    // The byte makes poll() in acceptLoop() return at once instead of after its time-out.
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &b, 1);
    // The accept thread must end first: after that no connection can be added, and reaping
    // everything leaves none behind. The descriptors are closed once no thread uses them.
    if (acceptThread_.joinable()) acceptThread_.join();
    reapFinished(true);
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

void HttpServer::reapFinished(bool all) {
    // Connections are moved out under the lock and joined after it is released. serve() takes the
    // same mutex as its last step, so joining with it held would deadlock.
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished)
        if (c->thread.joinable()) c->thread.join();
}

void HttpServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The one-second limit lets finished threads be joined even when no new client connects.
        int r = ::poll(fds, 2, 1000);
        if (r < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        reapFinished(false);
        if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The time-out is split into seconds and microseconds: 2500 ms would give 2 and 500000. It
        // limits each single recv or send, not the request as a whole.
        timeval tv{kReadTimeoutMs / 1000, (kReadTimeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::lock_guard lock(mutex_);
        // stop() may have walked the list between the poll and this point; a connection added now
        // would miss its shutdown.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // A client beyond the limit is closed without a reply.
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        // Started with the lock still held, so serve() cannot mark the connection done before its
        // thread member is set. The raw pointer stays valid when the list changes, because the
        // list holds pointers and not the objects.
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

void HttpServer::serve(Connection& c) {
    std::string head;
    char buf[4096];
    size_t end = std::string::npos;
    // The limit is tested before each read, so the head can exceed it by part of one buffer. If
    // the blank line has not come by then, or the client stops sending, the connection is closed
    // without a reply or a log entry.
    while (head.size() < kMaxHeaderBytes) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
        // Searches everything read so far, because the blank line may be split between two reads.
        end = head.find("\r\n\r\n");
        if (end != std::string::npos) break;
    }

    HttpRequest req;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(c.fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
        req.peer = text;
    }

    if (end != std::string::npos) {
        req.body = head.substr(end + 4);  // what came with the head
        head.resize(end + 4);
        req.head = head;
        HttpResponse resp;
        bool answer = true;
        if (!parseRequestLine(head.substr(0, head.find("\r\n")), req)) {
            resp = {400, "text/plain", "bad request\n"};
        } else if (req.method == "POST" && maxBodyBytes_ > 0) {
            parseHeaders(head, req);
            const auto length = contentLength(req);
            if (!length) {
                resp = {411, "text/plain", "no length\n"};
            } else if (*length > maxBodyBytes_) {
                resp = {413, "text/plain", "too large\n"};
            } else if (bodyGate_ && !bodyGate_(req)) {
                // A refusal by the gate closes the connection with no reply, and the logger is not
                // called.
                answer = false;
            } else {
                // The body, bounded by its announced length and the read time-out.
                while (req.body.size() < *length) {
                    // Asks for no more than is still due. With a length of 10000 and 1500 bytes
                    // already in, the reads are at most 4096, 4096 and 308.
                    ssize_t n = ::recv(c.fd, buf, std::min<size_t>(sizeof buf, *length - req.body.size()), 0);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    req.body.append(buf, static_cast<size_t>(n));
                }
                if (req.body.size() != *length) {
                    answer = false;  // the client went away or stalled
                } else {
                    req.body.resize(*length);
                    // An exception that left the thread function would end the process, so those
                    // derived from std::exception become a 500 reply.
                    try {
                        resp = handler_(req);
                    } catch (const std::exception& e) {
                        resp = {500, "text/plain", std::string("error: ") + e.what() + "\n"};
                    }
                }
            }
        } else if (req.method != "GET") {
            resp = {405, "text/plain", "only GET\n"};
        } else {
            parseHeaders(head, req);
            // Bytes that followed the head of a GET are dropped, so handlers see an empty body.
            req.body.clear();
            try {
                resp = handler_(req);
            } catch (const std::exception& e) {
                resp = {500, "text/plain", std::string("error: ") + e.what() + "\n"};
            }
        }
        if (answer) {
            // Logged before the reply leaves, so a client that has its reply finds its request logged.
            std::error_code ec;
            // The logged count is the size of the body or file, even when the reply is shaped to
            // stop earlier. A file whose size cannot be read is logged as 0.
            const uint64_t bytes = resp.file.empty() ? resp.body.size() : std::filesystem::file_size(resp.file, ec);
            if (logger_) logger_(req, resp.status, ec ? 0 : bytes);
            reply(c.fd, resp);
        }
    }
    // Closing, clearing fd and setting done are one step under the lock. Otherwise stop() could
    // shut down a descriptor number that the system has already given to something else.
    std::lock_guard lock(mutex_);
    ::close(c.fd);
    c.fd = -1;
    c.done = true;
}

void HttpServer::reply(int fd, const HttpResponse& resp) {
    // The client gets no byte, not even a status line; the connection stays silent until the
    // client leaves or the server stops.
    if (!resp.sendReply) {
        holdOpen(fd);
        return;
    }
    uint64_t length = resp.body.size();
    int status = resp.status;
    std::string contentType = resp.contentType;
    // A file reply reads the file as it goes; one that cannot be opened is a 404.
    int fileFd = -1;
    if (!resp.file.empty()) {
        fileFd = ::open(resp.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // fstat looks at the opened descriptor, so the test and the length belong to the file that
        // is read below. A directory can be opened for reading but is refused as not regular.
        if (fileFd < 0 || ::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fileFd >= 0) ::close(fileFd);
            fileFd = -1;
            status = 404;
            contentType = "text/plain";
            length = 0;
        } else {
            length = static_cast<uint64_t>(st.st_size);
        }
    }
    std::string out = "HTTP/1.0 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nContent-Type: " + contentType;
    // Without a length the client knows the end of the body from the close, as HTTP/1.0 allows.
    if (resp.announceLength) out += "\r\nContent-Length: " + std::to_string(length);
    for (const auto& h : resp.headers) out += "\r\n" + h;
    out += resp.keepOpen ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
    bool whole = sendAll(fd, out);
    if (whole) {
        HttpResponse shaped = resp;
        if (fileFd >= 0) {
            shaped.body.clear();
        } else if (!resp.file.empty()) {
            shaped.file.clear();  // unopenable: an empty 404
            shaped.body.clear();
        }
        // The result tells whether the whole body went out; holding the connection open at the end
        // depends on it.
        whole = [&] {
            if (fileFd < 0) return sendBody(fd, shaped, length);
            // The file in pieces straight from disk.
            const size_t piece = shaped.paceBytes ? shaped.paceBytes : 65536;
            std::vector<char> chunk(piece);
            uint64_t sent = 0;
            // The announced length stays the full one; only the amount sent is limited.
            const uint64_t limit = shaped.stopAfter ? std::min(*shaped.stopAfter, length) : length;
            while (sent < limit) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, limit - sent));
                const ssize_t n = ::read(fileFd, chunk.data(), want);
                if (n < 0 && errno == EINTR) continue;
                // A read of 0 means the file became shorter after fstat, so the announced length
                // cannot be reached.
                if (n <= 0) return false;
                if (!sendAll(fd, std::string_view(chunk.data(), static_cast<size_t>(n)))) return false;
                sent += static_cast<uint64_t>(n);
                // Waits between pieces but not after the last. A true result means the server is
                // stopping, and the rest is dropped.
                if (shaped.paceMs && sent < limit && pause(shaped.paceMs)) return false;
            }
            if (shaped.stopAfter && *shaped.stopAfter < length) {
                // Short of the announced length, the client sees either a silent connection or,
                // when this returns, a close.
                if (!shaped.closeAtStop) holdOpen(fd);
                return false;
            }
            return true;
        }();
    }
    if (fileFd >= 0) ::close(fileFd);
    if (whole && resp.keepOpen) holdOpen(fd);
}

bool HttpServer::sendBody(int fd, const HttpResponse& resp, uint64_t length) {
    const uint64_t limit = resp.stopAfter ? std::min<uint64_t>(*resp.stopAfter, length) : length;
    // The default is one more than the body size: everything goes in one piece, and the value is
    // above zero even for an empty body.
    const size_t piece = resp.paceBytes ? resp.paceBytes : resp.body.size() + 1;
    for (uint64_t sent = 0; sent < limit;) {
        // With a body of 10 bytes, stopAfter 4 and paceBytes 3, the pieces are 3 and 1 bytes; the
        // result is then false because 4 is below 10.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, limit - sent));
        if (!sendAll(fd, std::string_view(resp.body).substr(static_cast<size_t>(sent), n))) return false;
        sent += n;
        if (resp.paceMs && sent < limit && pause(resp.paceMs)) return false;
    }
    if (resp.stopAfter && *resp.stopAfter < length) {
        if (!resp.closeAtStop) holdOpen(fd);
        return false;
    }
    return true;
}

void HttpServer::holdOpen(int fd) {
    char buf[4096];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Checked again after every read. A silent client makes recv() time out with EAGAIN,
            // which keeps the loop going, and the shutdown in stop() ends a blocked read early.
            if (stopping_) return;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // The client has closed its side. Whatever it sent before that was read and dropped.
        if (n == 0) return;
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
}

bool HttpServer::pause(uint32_t ms) {
    std::unique_lock lock(mutex_);
    // Gives true when stop() cut the wait short and false when the time ran out. The mutex is
    // released while waiting, so other connections carry on, and the predicate keeps a spurious
    // wake-up from ending the pause.
    return stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

}  // namespace tn::devservice
