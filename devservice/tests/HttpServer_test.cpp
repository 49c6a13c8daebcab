/*
 * Tests the HTTP server over real loopback sockets, with handlers supplied as lambdas. The
 * handlers run outside the test's own thread, so a mutex guards what the two share. Replies that
 * end with the connection are read by helpers that wait for the close; connections that stay open
 * need a client that reads by count and can tell silence from an end. Settings such as the POST
 * limit are made before the server starts.
 */
#include "devservice/HttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "devservice/tests/RawHttp.h"

namespace tn::devservice {
namespace {

using testing::Exchange;
using testing::Get;

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so tests can run side by side; port() then
        // gives the real one.
        ASSERT_TRUE(server.start("127.0.0.1", 0)) << "no free port";
        ASSERT_NE(server.port(), 0);
    }
    HttpRequest last;
    std::mutex mutex;
    // Declared after `last` and `mutex` and so destroyed before them, as the handler uses both.
    // The request is stored before the path is looked at, so even a request that throws is kept.
    HttpServer server{[this](const HttpRequest& r) {
        std::lock_guard lock(mutex);
        last = r;
        if (r.path == "/throw") throw std::runtime_error("boom");
        if (r.path == "/missing") return HttpResponse{404, "text/plain", "nope"};
        return HttpResponse{200, "text/plain", "path=" + r.path};
    }};
};

TEST_F(HttpServerTest, ParsesTargetAndDecodesQueryValues) {
    // One target with several cases: the path is decoded while `target` stays as sent, "%zz" is no
    // valid escape and is left alone, and "flag" counts as present without "=". The body "path=/a
    // b" is 9 bytes, the length expected below.
    auto reply = Get("127.0.0.1", server.port(), "/a%20b?x=1%2B2&y=a+b&z=%zz&x=second&flag");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "path=/a b");
    EXPECT_NE(reply.head.find("Content-Length: 9"), std::string::npos);
    std::lock_guard lock(mutex);
    EXPECT_EQ(last.target, "/a%20b?x=1%2B2&y=a+b&z=%zz&x=second&flag");
    EXPECT_EQ(last.param("x"), "1+2");  // the first of two wins
    EXPECT_EQ(last.param("y"), "a+b");  // "+" is no blank here
    EXPECT_EQ(last.param("z"), "%zz");
    EXPECT_TRUE(last.has("flag"));
    EXPECT_EQ(last.peer, "127.0.0.1");
}

TEST_F(HttpServerTest, StatusesForErrorsAndBadRequests) {
    EXPECT_EQ(Get("127.0.0.1", server.port(), "/missing").status, 404);
    // The handler's exception must become a reply and not end the server.
    EXPECT_EQ(Get("127.0.0.1", server.port(), "/throw").status, 500);
    const std::string bad = Exchange("127.0.0.1", server.port(), "HELLO\r\n\r\n");
    EXPECT_EQ(bad.rfind("HTTP/1.0 400", 0), 0u) << bad;
    // Without acceptPosts a POST is refused, even with no body.
    const std::string post = Exchange("127.0.0.1", server.port(), "POST / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(post.rfind("HTTP/1.0 405", 0), 0u) << post;
    // A header that never ends is cut off without a reply.
    EXPECT_EQ(Exchange("127.0.0.1", server.port(), "GET /" + std::string(HttpServer::kMaxHeaderBytes + 10, 'a')), "");
}

TEST_F(HttpServerTest, ServesManyClientsAtOnceAndStopsWithOneHanging) {
    // A client that connects and says nothing must not hold up the others or the stop.
    int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.port());
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    // Atomic because 16 client threads count in it at once.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            if (Get("127.0.0.1", server.port(), "/c" + std::to_string(i)).body == "path=/c" + std::to_string(i)) ++ok;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok, 16);
    // The idle client is still connected here, so a stop that waited for clients to leave would
    // hang the test.
    server.stop();
    ::close(idle);
}

TEST(HttpServerStart, FailsOnBadAddressOrTakenPort) {
    HttpServer a([](const HttpRequest&) { return HttpResponse{}; });
    std::string error;
    // The address must be numeric: a host name is refused, and the reason is put in `error`.
    EXPECT_FALSE(a.start("localhost", 0, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(a.start("127.0.0.1", 0));
    HttpServer b([](const HttpRequest&) { return HttpResponse{}; });
    // `a` is still listening, so its port cannot be taken a second time.
    EXPECT_FALSE(b.start("127.0.0.1", a.port(), &error));
}

}  // namespace
}  // namespace tn::devservice

namespace tn::devservice {
namespace {

// A client socket on the server, sending `request` and reading with a bound.
struct Client {
    int fd = -1;
    explicit Client(uint16_t port, const std::string& request) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Bounds each recv, so a server that neither answers nor closes fails the test instead of
        // hanging it.
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    // The object owns its socket and a copy would close it twice, so pass it by reference or
    // pointer.
    ~Client() { ::close(fd); }
    // Reads until `bytes` arrived, the server ended the connection (closed = true) or 20 s passed.
    std::string read(size_t bytes, bool* closed = nullptr) {
        std::string out;
        char buf[65536];
        // May return more than `bytes`, since one recv takes whatever has arrived, up to the
        // buffer's size.
        while (out.size() < bytes) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                // 0 is an orderly end, and an error such as a reset counts as closed too; only the
                // timeout means still open. `closed` is written on this path alone, so the caller
                // must set it to false first.
                if (closed) *closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Whether the connection is open with nothing to read.
    bool silentAndOpen() {
        char b;
        // Does not wait. "Would block" is the only result that means both open and empty: 0 is a
        // close, and 1 means a byte was there, which is then lost to later reads.
        const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
};

// The length is text and independent of the body, so a test can state a wrong one; an empty one
// leaves the header out.
std::string postRequest(const std::string& path, const std::string& body, const std::string& length) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + (length.empty() ? "" : "Content-Length: " + length + "\r\n") +
           "\r\n" + body;
}

TEST(HttpServerPost, ReadsBoundedBodiesAndLetsTheGateCloseEarly) {
    std::mutex mutex;
    std::vector<HttpRequest> seen;
    HttpServer server([&](const HttpRequest& r) {
        std::lock_guard lock(mutex);
        seen.push_back(r);
        return HttpResponse{200, "text/plain", "got " + std::to_string(r.body.size())};
    });
    // Bodies of up to 1000 bytes are read, and the second argument decides on the head whether a
    // request goes on at all.
    server.acceptPosts(1000, [](const HttpRequest& r) { return r.path != "/refuse"; });
    ASSERT_TRUE(server.start("127.0.0.1", 0));

    // The blank line inside the body checks that only the first one ends the head. The size is 6 +
    // 500 = 506.
    const std::string body = "a\r\n\r\nb" + std::string(500, 'x');
    std::string reply = Exchange("127.0.0.1", server.port(), postRequest("/up", body, std::to_string(body.size())));
    EXPECT_NE(reply.find("got 506"), std::string::npos) << reply;
    // One byte over the limit gives 413, and a missing length gives 411. A request turned away by
    // the gate gets no reply, just a close.
    reply = Exchange("127.0.0.1", server.port(), postRequest("/up", std::string(1001, 'x'), "1001"));
    EXPECT_EQ(reply.rfind("HTTP/1.0 413", 0), 0u) << reply;
    reply = Exchange("127.0.0.1", server.port(), postRequest("/up", "abc", ""));
    EXPECT_EQ(reply.rfind("HTTP/1.0 411", 0), 0u) << reply;
    EXPECT_EQ(Exchange("127.0.0.1", server.port(), postRequest("/refuse", "abc", "3")), "");
    std::lock_guard lock(mutex);
    // The three refused requests never reached the handler.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].head, "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 506\r\n\r\n");
    // Header names are found whatever their letter case.
    EXPECT_EQ(seen[0].header("content-length"), "506");
    EXPECT_EQ(seen[0].header("HOST"), "x");
}

TEST(HttpServerReplies, StreamFilesAndShapeTheirBodies) {
    const std::string path = ::testing::TempDir() + "/tn-devservice-reply.bin";
    std::string data(300000, '\0');
    // The bytes run 0, 7, 14 and so on modulo 256, so every byte value occurs, zero included, and
    // a piece that is lost or out of place shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    std::mutex mutex;
    HttpResponse next;
    HttpServer server([&](const HttpRequest&) {
        std::lock_guard lock(mutex);
        return next;
    });
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    // Starts from a fresh file reply each time, so one case's changes do not leak into the next.
    // It swaps `next` under the lock because the handler copies it from another thread.
    auto shape = [&](auto change) {
        std::lock_guard lock(mutex);
        next = HttpResponse{200, "application/octet-stream", ""};
        next.file = path;
        change(next);
    };
    const std::string get = "GET /f HTTP/1.0\r\n\r\n";
    // Splits at the first blank line; without one, the whole text counts as head and the body is
    // empty.
    auto split = [](const std::string& raw) {
        const size_t end = raw.find("\r\n\r\n");
        return end == std::string::npos ? std::make_pair(raw, std::string())
                                         : std::make_pair(raw.substr(0, end), raw.substr(end + 4));
    };

    shape([](HttpResponse&) {});
    auto [head, body] = split(Exchange("127.0.0.1", server.port(), get));
    EXPECT_NE(head.find("Content-Length: 300000"), std::string::npos) << head;
    EXPECT_EQ(body, data);

    // With no length announced, only the close marks the end of the body. At 65536 bytes a piece,
    // 300000 bytes make five, the last of 37856.
    shape([](HttpResponse& r) {
        r.announceLength = false;
        r.paceBytes = 65536;
        r.paceMs = 1;
    });
    std::tie(head, body) = split(Exchange("127.0.0.1", server.port(), get));
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(body, data);

    // The head must still announce all 300000 bytes, so that a client can see the body was cut.
    shape([](HttpResponse& r) { r.stopAfter = 1000; });
    std::tie(head, body) = split(Exchange("127.0.0.1", server.port(), get));
    EXPECT_NE(head.find("Content-Length: 300000"), std::string::npos) << head;
    EXPECT_EQ(body, data.substr(0, 1000));  // cut, then closed

    // A file that cannot be opened turns the 200 set in `next` into a 404.
    shape([](HttpResponse& r) { r.file = "/nonexistent/file"; });
    EXPECT_EQ(Exchange("127.0.0.1", server.port(), get).rfind("HTTP/1.0 404", 0), 0u);

    // Stalled part-way, held without a reply, kept open after a whole reply: all stay open
    // (silent) until the server stops.
    shape([](HttpResponse& r) {
        r.stopAfter = 1000;
        r.closeAtStop = false;
    });
    Client stalled(server.port(), get);
    // Read by count, as this connection does not close by itself. Waiting for the reply also makes
    // sure that the handler has taken its copy of `next` before the following shape replaces it.
    EXPECT_EQ(split(stalled.read(1000 + 90)).second.size(), 1000u);
    shape([](HttpResponse& r) {
        r.file.clear();
        r.body = "ok";
        r.keepOpen = true;
    });
    Client kept(server.port(), get);
    std::string keptReply = kept.read(1);
    // The reply may arrive in several pieces, so it is collected until the body is there; an empty
    // read means a close or a timeout and ends the loop.
    while (keptReply.find("\r\n\r\nok") == std::string::npos) {
        const std::string more = kept.read(1);
        if (more.empty()) break;
        keptReply += more;
    }
    EXPECT_EQ(keptReply.find("Connection: close"), std::string::npos) << keptReply;
    shape([](HttpResponse& r) { r.sendReply = false; });
    Client held(server.port(), get);
    EXPECT_TRUE(stalled.silentAndOpen());
    EXPECT_TRUE(kept.silentAndOpen());
    // Must end the three open connections as well, whatever state their replies are in.
    server.stop();
    for (Client* c : {&stalled, &kept, &held}) {
        bool closed = false;
        // Nothing more may arrive before the close: neither the rest of the stalled file nor a
        // late reply to the held request.
        EXPECT_EQ(c->read(1, &closed), "");
        EXPECT_TRUE(closed);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace tn::devservice
