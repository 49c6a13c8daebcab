/*
 * Runs CHTTPGet against small servers on the local machine and checks the bytes it sends, which
 * replies count as answers, and how requests end by time-out, deadline or cancelling. Many tests
 * set up a Replying server with a fixed reply and read it through fetch, which also checks the
 * state a request leaves in the client. Tests of status, limits and cancelling drive a client of
 * their own. The servers record the requests they receive, which lets a test prove that a refused
 * call sent nothing.
 */
#include "shell/CHTTPGet.h"

#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace tn {
namespace {

using tn::testing::closedPort;
using tn::testing::ScriptedServer;
using tn::testing::SilentListener;

// A server that answers every request with the same pieces.
struct Replying {
    // The handler owns the pieces and ignores the request text, so one server can serve several
    // fetches in a test. Each string is handed over as its own piece, which is how tests choose
    // where a reply is split.
    explicit Replying(std::vector<std::string> pieces)
        : server([p = std::move(pieces)](int fd, const std::string&) { ScriptedServer::sendPieces(fd, p); }) {}
    ScriptedServer server;
};

// The body of one request to the server, or nullopt when the request failed.
std::optional<std::string> fetch(ScriptedServer& server, const std::string& path = "/") {
    // A fresh client for each call, so no data or status carries over from an earlier request.
    CHTTPGet http;
    if (!http.Request("127.0.0.1", server.port(), path)) {
        // A failed request must leave neither data nor an open handle behind.
        EXPECT_EQ(nullptr, http.GetData());
        EXPECT_EQ(-1, http.GetHandle());
        return std::nullopt;
    }
    // The body is followed by a NUL that GetLength does not count, so callers may read it as a C
    // string.
    EXPECT_EQ('\0', http.GetData()[http.GetLength()]);
    EXPECT_EQ(-1, http.GetHandle());
    return std::string(http.GetData(), http.GetLength());
}

TEST(CHTTPGet, SendsOneMinimalRequestAndIgnoresTheStatus) {
    Replying r({"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"});
    EXPECT_EQ("not found", fetch(r.server, "/Gate/x.php?a=1&b=%20"));
    ASSERT_EQ(1u, r.server.requests().size());
    // The whole request is compared, so an added header would fail here. The "%20" must pass
    // through without being escaped again.
    EXPECT_EQ("GET /Gate/x.php?a=1&b=%20 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", r.server.requests()[0]);

    // The status stays available to callers that must tell an error page from an answer.
    CHTTPGet http;
    ASSERT_EQ(1, http.Request("127.0.0.1", r.server.port(), "/"));
    EXPECT_EQ(404, http.GetStatus());
    // The same client just held 404; a request that never gets a reply must reset the status to 0.
    EXPECT_EQ(0, http.Request("127.0.0.1", closedPort(), "/"));
    EXPECT_EQ(0, http.GetStatus());
    // The protocol name may be in any case, but the code must be exactly three digits ended by a
    // blank or the end of the text. Anything else reads as 0.
    const struct {
        const char* header;
        int status;
    } lines[] = {{"HTTP/1.0 404 Not Found\r\nX: 1", 404}, {"HTTP/1.1 200", 200}, {"http/1.0 302 Found", 302},
                 {"ICY 200 OK", 0}, {"HTTP/1.0 20", 0}, {"HTTP/1.0 2000 OK", 0}, {"HTTP/1.0 2x0 OK", 0}, {"", 0}};
    for (const auto& l : lines) EXPECT_EQ(l.status, ParseStatusCode(l.header)) << l.header;
}

TEST(CHTTPGet, ContentLengthHeader) {
    const struct {
        const char* what;
        const char* head;  // header lines after the status line
        const char* body;
        // nullopt means the whole request must fail, not that the body is empty.
        std::optional<std::string> expected;
    } cases[] = {
        {"exact", "Content-Length: 5\r\n", "hello", "hello"},
        {"any case, blanks", "content-LENGTH \t:   5  \r\n", "hello", "hello"},
        {"no blank", "Content-Length:5\r\n", "hello", "hello"},
        {"extra bytes are dropped", "Content-Length: 3\r\n", "hello", "hel"},
        {"zero", "Content-Length: 0\r\n", "", std::nullopt},
        {"negative", "Content-Length: -5\r\n", "hello", std::nullopt},
        {"not a number", "Content-Length: five\r\n", "hello", std::nullopt},
        {"trailing junk", "Content-Length: 5x\r\n", "hello", std::nullopt},
        {"overflow", "Content-Length: 99999999999999999999999\r\n", "hello", std::nullopt},
        {"above the cap", "Content-Length: 16777217\r\n", "hello", std::nullopt},
        {"cut short", "Content-Length: 100\r\n", "only fifty bytes of the hundred announced, then closed", std::nullopt},
        {"another header's name", "Content-Length-Extra: 2\r\n", "hello", "hello"},
        {"only in the body", "X: 1\r\n", "Content-Length: 2\r\n", "Content-Length: 2\r\n"},
    };
    // 16777217 is one byte above 16 MiB. "Content-Length-Extra" must not be taken for the real
    // header, so its "hello" arrives whole and is not cut to 2 bytes. A length line in the body
    // has no effect either.
    for (const auto& c : cases) {
        Replying r({std::string("HTTP/1.0 200 OK\r\n") + c.head + "\r\n" + c.body});
        EXPECT_EQ(c.expected, fetch(r.server)) << c.what;
    }
}

TEST(CHTTPGet, PiecesSplitAnywhere) {
    // Boundaries inside the header, inside "\r\n\r\n" and inside the body.
    Replying r({"HTTP/1.0 200 OK\r\nCont", "ent-Length: 10\r", "\n\r", "\n0123", "45", "6789"});
    // The blank line that ends the header is spread over three pieces, so it must be found across
    // reads, and the body bytes that arrive with its last "\n" must be kept.
    EXPECT_EQ("0123456789", fetch(r.server));

    // A large body in pieces that add up exactly to the announced length.
    std::string body;
    for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + i % 26);
    std::vector<std::string> pieces{"HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n"};
    // Gives pieces of 70000, 70000 and 60000 bytes. 70000 is no multiple of the 26-letter cycle,
    // so a lost or swapped piece changes the text.
    for (std::size_t at = 0; at < body.size(); at += 70000) pieces.push_back(body.substr(at, 70000));
    Replying big(pieces);
    EXPECT_EQ(body, fetch(big.server));
}

TEST(CHTTPGet, UnannouncedBodyIsCutWithinOneMebibyte) {
    std::string body(3 * 1024 * 1024, '\0');
    // A cycle of 23 does not divide any power of two, so a block of such a size that is lost or
    // repeated shows up in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('A' + i % 23);
    // The handler uses body by reference, so body is declared first and outlives the server. The
    // client stops reading early, so whether all of it could be sent is not checked.
    ScriptedServer server([&](int fd, const std::string&) {
        ScriptedServer::sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
        ScriptedServer::sendAll(fd, body);
    });
    const auto got = fetch(server);
    // Stops the test here on failure, because the lines below dereference got.
    ASSERT_TRUE(got);
    EXPECT_LE(got->size(), CHTTPGet::kUnannouncedLimit);
    EXPECT_GT(got->size(), CHTTPGet::kUnannouncedLimit - CHTTPGet::kReadSize);  // cut at a read boundary
    EXPECT_EQ(body.substr(0, got->size()), *got);

    Replying small({"HTTP/1.0 200 OK\r\n\r\n", "abc", "def"});
    EXPECT_EQ("abcdef", fetch(small.server));
    // Without an announced length an empty body is a success, unlike "Content-Length: 0" in the
    // table above, which fails.
    Replying none({"HTTP/1.0 200 OK\r\n\r\n"});
    EXPECT_EQ("", fetch(none.server));
}

TEST(CHTTPGet, MalformedRepliesFail) {
    // The server sends no byte at all, so there is no header to accept.
    Replying nothing({});
    EXPECT_EQ(std::nullopt, fetch(nothing.server));
    // The header is never closed by an empty line, so "hello" cannot count as the body.
    Replying noHeaderEnd({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nhello"});
    EXPECT_EQ(std::nullopt, fetch(noHeaderEnd.server));
    Replying endless({"HTTP/1.0 200 OK\r\n" + std::string(40000, 'h')});  // no end within 32 KiB
    EXPECT_EQ(std::nullopt, fetch(endless.server));
}

TEST(CHTTPGet, UrlForms) {
    Replying r({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    const struct {
        std::string url;
        std::string requestLine;
    } cases[] = {
        {"http://127.0.0.1/a/b.conf", "GET /a/b.conf HTTP/1.0"},
        {"127.0.0.1/a/b.conf", "GET /a/b.conf HTTP/1.0"},
        {"HTTP://127.0.0.1/x?y=http://z", "GET /x?y=http://z HTTP/1.0"},
        {"127.0.0.1", "GET / HTTP/1.0"},
        {"http://127.0.0.1", "GET / HTTP/1.0"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CHTTPGet http;
        // The URLs carry no port, so the test server's port is set on the client.
        http.SetPort(r.server.port());
        EXPECT_EQ(1, http.Get(cases[i].url)) << cases[i].url;
        EXPECT_STREQ("ok", http.GetData());
        const auto requests = r.server.requests();
        // The list grows by one per case, which proves that each Get sent exactly one request.
        ASSERT_EQ(i + 1, requests.size());
        EXPECT_EQ(cases[i].requestLine + "\r\nHost: 127.0.0.1\r\n\r\n", requests[i]);
    }
    // Bounds and unsafe texts fail before anything is sent.
    CHTTPGet http;
    http.SetPort(r.server.port());
    EXPECT_EQ(0, http.Get(""));
    EXPECT_EQ(0, http.Get("http:///path"));
    EXPECT_EQ(0, http.Request(std::string(1024, 'h'), r.server.port(), "/"));
    // The slash makes this path 8192 characters, one more than the longest accepted, which is
    // tried further down.
    EXPECT_EQ(0, http.Request("127.0.0.1", r.server.port(), "/" + std::string(8191, 'p')));
    // The line break would end the request line and add a header of the caller's making.
    EXPECT_EQ(0, http.Request("127.0.0.1", r.server.port(), "/a HTTP/1.0\r\nX: y"));
    EXPECT_EQ(0, http.Request("127.0.0.1", 0, "/"));
    // Still the five requests of the table, so none of the refused calls above reached the server.
    EXPECT_EQ(5u, r.server.requests().size());
    EXPECT_EQ(1, http.Request("127.0.0.1", r.server.port(), "/" + std::string(8190, 'p')));  // 8191 characters
    EXPECT_EQ(nullptr, CHTTPGet().GetData());
}

TEST(CHTTPGet, RefusedAndSilentServersFail) {
    CHTTPGet refused;
    EXPECT_EQ(0, refused.Request("127.0.0.1", closedPort(), "/"));

    // A server that takes the connection but never replies: bounded by the receive time-out.
    ScriptedServer mute([](int fd, const std::string&) {
        char c;
        ::recv(fd, &c, 1, 0);
    });
    CHTTPGet waiting;
    // Shortened to 200 ms so the test need not wait for the default. The handler sits in recv,
    // which keeps the connection open without an answer.
    waiting.SetReceiveTimeout(200);
    EXPECT_EQ(0, waiting.Request("127.0.0.1", mute.port(), "/"));

    // A server that never answers the connect: the 5,000 ms connect time-out ends it.
    SilentListener silent;
    CHTTPGet http;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, http.Request("127.0.0.1", silent.port(), "/"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms of slack below the time-out and shows that the wait really
    // took place; the upper one is wide so that a slow machine still passes.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(60));
}

TEST(CHTTPGet, AServiceThatDripsEndsAtTheDeadline) {
    // A byte every 50 ms, each well within the receive time-out, for up to 20 s: the header,
    // or the body of a header that came whole.
    const struct {
        const char* what;
        std::string head;
        char drip;
    } cases[] = {
        {"header", "HTTP/1.0 200 OK\r\n", 'x'},
        {"body", "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n", 'b'},
        {"unannounced body", "HTTP/1.0 200 OK\r\n\r\n", 'b'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the server, whose handler writes to it from another thread.
        std::atomic<bool> closed{false};
        ScriptedServer dripping([&](int fd, const std::string&) {
            ScriptedServer::sendAll(fd, c.head);
            // 400 sends at 50 ms make the 20 s; a failed send, once the client has gone, ends the
            // loop sooner. MSG_NOSIGNAL turns that case into an error return, where SIGPIPE would
            // end the test program.
            for (int i = 0; i < 400; ++i) {
                if (::send(fd, &c.drip, 1, MSG_NOSIGNAL) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            closed = true;
        });
        CHTTPGet http;
        http.SetDeadline(1000);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, http.Request("127.0.0.1", dripping.port(), "/"));
        const auto waited = std::chrono::steady_clock::now() - start;
        // Not much earlier than the 1000 ms deadline, so the request ended through it and not
        // through some other failure.
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        EXPECT_FALSE(closed.load()) << "the request lasted as long as the drip";
        // The part of the body that did arrive is not handed out.
        EXPECT_EQ(nullptr, http.GetData());
    }
}

TEST(CHTTPGet, CancelEndsARequestFromAnotherThread) {
    ScriptedServer mute([](int fd, const std::string&) {
        char c;
        ::recv(fd, &c, 1, 0);
    });
    CHTTPGet http;
    std::thread canceller;
    std::atomic<bool> asked{false};
    canceller = std::thread([&] {
        // Once the request waits for its reply.
        for (int i = 0; i < 2000 && mute.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Waits up to 2000 * 5 ms = 10 s for the request to show up. Cancel is called even if it
        // did not, so the test cannot hang, and asked then reports the miss.
        asked = !mute.requests().empty();
        http.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, http.Request("127.0.0.1", mute.port(), "/"));
    // Joined before asked is read and before http, which the thread uses, goes out of scope.
    canceller.join();
    EXPECT_TRUE(asked.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A cancelled client stays cancelled.
    Replying r({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    // The server would answer "ok", so a 0 here can only come from the earlier Cancel.
    EXPECT_EQ(0, http.Request("127.0.0.1", r.server.port(), "/"));
}

TEST(CHTTPGet, HttpGetTextEscapesBlanksAndUsesTheServicePort) {
    Replying r({"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody"});
    {
        // The inner block ends this setting before the second one below is made. The URL names no
        // port, so the request can reach the test server only through the variable.
        testkit::ScopedEnv port("TAVENORA_HTTP_PORT", std::to_string(r.server.port()));
        EXPECT_EQ("body", HttpGetText("http://127.0.0.1/a b?c=d e"));
        EXPECT_EQ("GET /a%20b?c=d%20e HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", r.server.requests().at(0));
    }
    testkit::ScopedEnv port("TAVENORA_HTTP_PORT", std::to_string(closedPort()));
    // A failed request gives "", so callers cannot tell it from an empty body.
    EXPECT_EQ("", HttpGetText("http://127.0.0.1/a"));
}

}  // namespace
}  // namespace tn
