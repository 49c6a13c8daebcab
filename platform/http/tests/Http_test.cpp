#include "platform/http/Http.h"

#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tn::platform;
using namespace tn::platform::http;
using tn::testing::closedPort;
using tn::testing::ScriptedServer;

namespace {

std::string url(const ScriptedServer& server, const std::string& path = "/file")
{
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

// Answers every request with the same pieces.
ScriptedServer::Handler pieces(std::vector<std::string> parts)
{
    // The lambda takes the strings over by move, so the handler can be run long after the caller's
    // vector is gone. The request text is ignored.
    return [parts = std::move(parts)](int fd, const std::string&) { ScriptedServer::sendPieces(fd, parts); };
}

// Sets limits well under the defaults of 30 and 60 seconds, so a transfer that hangs fails its
// test sooner. The total limit stays at 0; a test that needs one sets it itself.
Request request(const std::string& address)
{
    Request r;
    r.url = address;
    r.connectTimeoutMs = 5000;
    r.stallTimeoutMs = 10000;
    return r;
}

}  // namespace

TEST(Http, TellsCompleteCutShortRefusedAndStalledApart)
{
    struct Case {
        const char* what;
        std::vector<std::string> reply;
        Outcome outcome;
        long status;
        std::string body;
        uint64_t total;
    };
    // The ways a body can end. With Content-Length the total is known; chunked and
    // read-until-close replies announce none, so total is 0 even when complete. In the cut chunked
    // reply "ff" promises 255 bytes and 3 come: the body keeps "hello" and "abc", 8 bytes, and the
    // outcome is CutShort. A connection closed without a byte is CutShort too, not Refused,
    // because it was accepted; no status line came, so status is 0.
    const Case cases[] = {
        {"content length", {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello", " world"}, Outcome::Complete, 200,
         "hello world", 11},
        {"chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "6\r\n world\r\n0\r\n\r\n"},
         Outcome::Complete, 200, "hello world", 0},
        {"until close", {"HTTP/1.0 200 OK\r\n\r\nall", " of it"}, Outcome::Complete, 200, "all of it", 0},
        {"an error page is complete", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, Outcome::Complete, 404,
         "gone", 4},
        {"cut mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, Outcome::CutShort, 200, "only this", 100},
        {"chunked cut mid-body", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "ff\r\nabc"},
         Outcome::CutShort, 200, "helloabc", 0},
        {"nothing at all", {}, Outcome::CutShort, 0, "", 0},
    };
    for (const auto& c : cases) {
        ScriptedServer server(pieces(c.reply));
        std::string body;
        // The 1 MiB cap is far above these bodies, so TooLarge can't mask the outcome under test.
        const Result r = getToMemory(request(url(server)), body, 1 << 20);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.error;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
        // Counts body bytes without the chunk framing: the chunked reply gives 5 + 6 = 11.
        EXPECT_EQ(r.received, c.body.size()) << c.what;
        EXPECT_EQ(r.total, c.total) << c.what;
    }

    std::string body;
    // No server is listening on this port, so the connection itself fails.
    EXPECT_EQ(getToMemory(request("http://127.0.0.1:" + std::to_string(closedPort()) + "/"), body, 100).outcome,
              Outcome::Refused);
    // A well-formed address with a scheme that isn't fetched ends the same way as text that is no
    // address at all.
    EXPECT_EQ(getToMemory(request("ftp://127.0.0.1/x"), body, 100).outcome, Outcome::Failed);
    EXPECT_EQ(getToMemory(request("not a url"), body, 100).outcome, Outcome::Failed);
}

TEST(Http, StalledAndTricklingTransfersEndAtTheirLimits)
{
    struct Case {
        const char* what;
        std::string head;
        std::string drip;  // sent every 50 ms after the head; nothing: the connection is held silent
        uint32_t stallMs, totalMs;
    };
    // The first case sends 2 of 10 bytes and goes silent, so the 1 second stall limit ends it; a
    // total of 0 means no other limit applies. In the second a byte every 50 ms keeps the 10
    // second stall limit from running out, and the 500 ms total ends it after roughly 10 of the
    // 1000 bytes.
    const Case cases[] = {
        {"stalled", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", "", 1000, 0},
        {"never stalls, ends at its whole limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "x", 10000, 500},
    };
    for (const Case& c : cases) {
        // The handler needs the server it belongs to, which doesn't exist yet while the lambda is
        // being written. The pointer is filled in before the request is made, so it is set by the
        // time a connection brings the handler to life.
        ScriptedServer* self = nullptr;
        ScriptedServer server([&](int fd, const std::string&) {
            ScriptedServer::sendAll(fd, c.head);
            // Holding the connection open is the point: returning early would close it and give
            // CutShort instead of TimedOut. The silent case lasts up to 1000 x 10 ms = 10 s, well
            // past its 1 s limit, and stopping() lets the server shut down without waiting for
            // that.
            for (int i = 0; i < 1000 && !self->stopping(); ++i) {
                ScriptedServer::sendAll(fd, c.drip);
                std::this_thread::sleep_for(std::chrono::milliseconds(c.drip.empty() ? 10 : 50));
            }
        });
        self = &server;
        Request r = request(url(server));
        r.stallTimeoutMs = c.stallMs;
        r.totalTimeoutMs = c.totalMs;
        std::string body;
        const Result result = getToMemory(r, body, 1000);
        EXPECT_EQ(result.outcome, Outcome::TimedOut) << c.what;
        if (c.drip.empty()) {
            // What arrived before the stall stays in the body.
            EXPECT_EQ(body, "ab") << c.what;
        } else {
            EXPECT_GT(body.size(), 0u) << c.what;
            EXPECT_LT(body.size(), 1000u) << c.what;
        }
    }
}

TEST(Http, FollowsRedirectsAndSendsTheCallersAgentAndHeaders)
{
    ScriptedServer server([](int fd, const std::string& req) {
        // rfind with position 0 is a prefix test, and the space after the path keeps it from
        // matching a longer one.
        if (req.rfind("GET /old ", 0) == 0)
            ScriptedServer::sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 5\r\n\r\nmoved");
        else
            ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    });
    Request r = request(url(server, "/old"));
    r.agent = "ostrelo";
    r.headers = {"Accept: */*"};
    std::string body;
    const Result result = getToMemory(r, body, 100);
    EXPECT_EQ(result.outcome, Outcome::Complete);
    // The redirect's own body, "moved", must not end up in front of the final one.
    EXPECT_EQ(body, "new");
    EXPECT_EQ(result.effectiveUrl, url(server, "/new"));
    const auto requests = server.requests();
    // An assertion, not an expectation, because requests[0] is read next.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("User-Agent: ostrelo\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("Accept: */*\r\n"), std::string::npos);

    // With no redirects allowed the 302 is itself the final response and its body is delivered.
    // The string still holds "new" from the first call, so finding just "moved" also shows that a
    // call replaces the old content.
    r.maxRedirects = 0;
    EXPECT_EQ(getToMemory(r, body, 100).status, 302);
    EXPECT_EQ(body, "moved");
}

TEST(Http, PostsExactlyTheCallersHeadersAndBody)
{
    std::string received;
    // The text passed in may end before the body does, so the handler reads on until it has the
    // head, the 4 bytes of the blank line and the announced length. The 16 is the length of
    // "Content-Length: ", and stoul stops at the line end.
    ScriptedServer server([&received](int fd, const std::string& req) {
        received = req;
        const size_t length = std::stoul(req.substr(req.find("Content-Length: ") + 16));
        char buf[4096];
        while (received.size() < received.find("\r\n\r\n") + 4 + length) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received.append(buf, size_t(n));
        }
        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    // The trailing zero byte is part of the body and is counted in Content-Length. Code that
    // treated the body as a C string would drop it and fail the comparison below.
    const std::string body = std::string("--18364918273913\r\nContent-Disposition: form-data; name=ERRORCODE\r\n\r\n"
                                         "ffffffff\r\n--18364918273913") + '\0';
    Request r = request(url(server, "/MakeLogIns.php"));
    r.headers = {"Content-Type: multipart/form-data; boundary=18364918273913",
                 "Content-Length: " + std::to_string(body.size())};
    std::string reply;
    const Result result = post(r, body, reply, 100);
    EXPECT_EQ(result.outcome, Outcome::Complete);
    EXPECT_EQ(reply, "ok");
    // Compares the whole request, so one extra, missing or reordered header fails. There is no
    // User-Agent since the agent is empty, and Content-Length appears once, as the caller wrote
    // it.
    EXPECT_EQ(received, "POST /MakeLogIns.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                            "\r\nContent-Type: multipart/form-data; boundary=18364918273913\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(Http, StopsWhenTheCallerSaysSoOrTheCapIsPassed)
{
    ScriptedServer server(pieces({"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nfirst", "second!"}));
    Request r = request(url(server));
    // A progress call made before the length is known would fail the check on total. Going on at 0
    // bytes and stopping at 5 or more, it ends the transfer once "first" has been counted.
    r.progress = [](uint64_t received, uint64_t total) {
        EXPECT_EQ(total, 12u);
        return received < 5;
    };
    std::string body;
    EXPECT_EQ(getToMemory(r, body, 100).outcome, Outcome::Aborted);
    // A fresh request without the progress callback, so that only the cap can end it. The 5 bytes
    // of "first" would fit into 8, but the announced 12 do not.
    EXPECT_EQ(getToMemory(request(url(server)), body, 8).outcome, Outcome::TooLarge);
    EXPECT_EQ(body, "");  // announced as 12: refused at the first piece
    EXPECT_EQ(get(request(url(server)), [](std::string_view) { return false; }).outcome, Outcome::Aborted);
}

TEST(Http, AFileIsReplacedOnlyByAWholeDownload)
{
    tn::testkit::TempDir dir("http");
    const auto target = dir / "package.zip";
    tn::testkit::writeFile(target, "old");
    {
        ScriptedServer cut(pieces({"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial"}));
        EXPECT_EQ(getToFile(request(url(cut)), target).outcome, Outcome::CutShort);
        EXPECT_EQ(tn::testkit::readFile(target), "old");
        // A failed download must not leave a partial file beside the target either.
        EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
    }
    ScriptedServer whole(pieces({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"}));
    EXPECT_EQ(getToFile(request(url(whole)), target).outcome, Outcome::Complete);
    EXPECT_EQ(tn::testkit::readFile(target), "new");
    // The server would answer in full; the missing parent folder alone makes this fail.
    EXPECT_EQ(getToFile(request(url(whole)), dir / "no" / "such" / "folder").outcome, Outcome::Failed);
}

TEST(AsyncGet, DeliversPiecesAndOneEndOnTheLoop)
{
    ScriptedServer server(pieces({"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello", " world"}));
    PollEventLoop loop;
    AsyncGet get(loop);
    std::string body;
    std::vector<uint64_t> totals;
    std::optional<Result> done;
    ASSERT_TRUE(get.start(request(url(server)), {[&](std::string_view chunk, uint64_t received, uint64_t total) {
                                                      body.append(chunk);
                                                      // The count already includes the piece being
                                                      // delivered: if "hello" comes alone, it is 5 and not
                                                      // 0.
                                                      EXPECT_EQ(received, body.size());
                                                      totals.push_back(total);
                                                      return true;
                                                  },
                                                  [&](const Result& r) { done = r; }}));
    EXPECT_FALSE(get.start(request(url(server)), {}));  // one at a time
    // The loop only advances inside runOnce, so the test must keep turning it. The deadline makes
    // a transfer that never ends a failed assertion rather than a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        loop.runOnce(100);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->outcome, Outcome::Complete);
    EXPECT_EQ(body, "hello world");
    EXPECT_EQ(totals.back(), 11u);
    EXPECT_FALSE(get.running());
}

TEST(AsyncGet, CancelInsideADataCallbackEndsEverything)
{
    // Atomic because the handler sets it while the test's thread is polling it.
    std::atomic<bool> clientGone{false};
    ScriptedServer server([&clientGone](int fd, const std::string&) {
        // Announces far more than is sent here, so the transfer is still in progress when its
        // first piece is delivered and cancelled.
        ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst");
        // Keep writing until the client has gone.
        const std::string more(1000, 'x');
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the test process.
            if (::send(fd, more.data(), more.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
        clientGone = true;
    });
    PollEventLoop loop;
    AsyncGet get(loop);
    int pieces = 0, ends = 0;
    ASSERT_TRUE(get.start(request(url(server)), {[&](std::string_view, uint64_t, uint64_t) {
                                                      ++pieces;
                                                      get.cancel();
                                                      return true;  // cancel wins over "go on"
                                                  },
                                                  [&](const Result&) { ++ends; }}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pieces == 0 && std::chrono::steady_clock::now() < deadline)
        loop.runOnce(100);
    EXPECT_FALSE(get.running());
    // Turning the loop on after the cancel gives a stray callback the chance to arrive, which is
    // what makes the counts of 1 piece and 0 ends below meaningful.
    while (!clientGone && std::chrono::steady_clock::now() < deadline)
        loop.runOnce(50);
    EXPECT_TRUE(clientGone);
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(ends, 0);
}

// The head of the final response comes first, once; the reads stay within the buffer asked for.
TEST(AsyncGet, ReportsTheFinalHeadOnceAndReadsInTheAskedPieces)
{
    const std::string body(200000, 'b');
    ScriptedServer server([&body](int fd, const std::string& request) {
        if (request.rfind("GET /moved", 0) == 0)
            ScriptedServer::sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 5\r\n\r\nmoved");
        else if (request.rfind("GET /gone", 0) == 0)
            ScriptedServer::sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        else
            ScriptedServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body);
    });
    PollEventLoop loop;
    struct Case {
        const char* path;
        bool go;
        long status;
        uint64_t total;
        Outcome outcome;
        size_t received;
    };
    // The first case goes through a redirect and must report only the 200 with its 200000 bytes,
    // not the 302 with its 5. The second refuses the head, so it ends as Aborted with no body
    // delivered, although the 404 announced 9 bytes.
    for (const Case& c : {Case{"/moved", true, 200, 200000, Outcome::Complete, 200000},
                          Case{"/gone", false, 404, 9, Outcome::Aborted, 0}}) {
        AsyncGet get(loop);
        std::vector<std::pair<long, uint64_t>> heads;
        size_t received = 0, largest = 0;
        std::optional<Result> done;
        Request r = request(url(server, c.path));
        // The smallest size the request takes. The 200000 bytes then need at least 196 pieces, so
        // a setting that was ignored would show up in the largest one.
        r.bufferBytes = 1024;
        AsyncGet::Callbacks callbacks;
        callbacks.onResponse = [&](long status, uint64_t total) {
            heads.emplace_back(status, total);
            return c.go;
        };
        callbacks.onData = [&](std::string_view chunk, uint64_t, uint64_t) {
            // Data must not arrive before the head has been reported.
            EXPECT_FALSE(heads.empty());
            received += chunk.size();
            largest = std::max(largest, chunk.size());
            return true;
        };
        callbacks.onDone = [&](const Result& result) { done = result; };
        ASSERT_TRUE(get.start(r, std::move(callbacks)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline)
            loop.runOnce(100);
        ASSERT_TRUE(done) << c.path;
        // Comparing the whole list catches a second report as well as a wrong one.
        EXPECT_EQ(heads, (std::vector<std::pair<long, uint64_t>>{{c.status, c.total}})) << c.path;
        EXPECT_EQ(done->outcome, c.outcome) << c.path;
        EXPECT_EQ(received, c.received) << c.path;
        EXPECT_LE(largest, 1024u) << c.path;
    }
}

TEST(SplitUrl, GivesThePartsOfAnAbsoluteAddress)
{
    const auto p = SplitUrl("http://user:pw@www.Example.com:8080/a/b.php?x=1&y=2#top");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->scheme, "http");
    // The host keeps its capitals as written.
    EXPECT_EQ(p->host, "www.Example.com");
    EXPECT_EQ(p->port, 8080);
    EXPECT_EQ(p->user, "user");
    EXPECT_EQ(p->password, "pw");
    EXPECT_EQ(p->path, "/a/b.php");
    // The query and fragment stay together, with their "?" and "#".
    EXPECT_EQ(p->extra, "?x=1&y=2#top");

    const auto plain = SplitUrl("https://music.example.co.kr");
    ASSERT_TRUE(plain);
    // Neither port nor path is written here, so both are filled in: 443 from the scheme, and "/".
    EXPECT_EQ(plain->port, 443);
    EXPECT_EQ(plain->path, "/");
    // Splitting accepts ftp and knows its port, even though transfers refuse that scheme.
    EXPECT_EQ(SplitUrl("ftp://files.example.com/x")->port, 21);
    // Without a scheme the text is not an absolute address, however much it looks like one.
    EXPECT_FALSE(SplitUrl("www.example.com/page"));
    EXPECT_FALSE(SplitUrl(""));
}
