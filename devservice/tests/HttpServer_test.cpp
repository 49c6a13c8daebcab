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
        ASSERT_TRUE(server.start("127.0.0.1", 0)) << "no free port";
        ASSERT_NE(server.port(), 0);
    }
    HttpRequest last;
    std::mutex mutex;
    HttpServer server{[this](const HttpRequest& r) {
        std::lock_guard lock(mutex);
        last = r;
        if (r.path == "/throw") throw std::runtime_error("boom");
        if (r.path == "/missing") return HttpResponse{404, "text/plain", "nope"};
        return HttpResponse{200, "text/plain", "path=" + r.path};
    }};
};

TEST_F(HttpServerTest, ParsesTargetAndDecodesQueryValues) {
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
    EXPECT_EQ(Get("127.0.0.1", server.port(), "/throw").status, 500);
    const std::string bad = Exchange("127.0.0.1", server.port(), "HELLO\r\n\r\n");
    EXPECT_EQ(bad.rfind("HTTP/1.0 400", 0), 0u) << bad;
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

    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            if (Get("127.0.0.1", server.port(), "/c" + std::to_string(i)).body == "path=/c" + std::to_string(i)) ++ok;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok, 16);
    server.stop();
    ::close(idle);
}

TEST(HttpServerStart, FailsOnBadAddressOrTakenPort) {
    HttpServer a([](const HttpRequest&) { return HttpResponse{}; });
    std::string error;
    EXPECT_FALSE(a.start("localhost", 0, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(a.start("127.0.0.1", 0));
    HttpServer b([](const HttpRequest&) { return HttpResponse{}; });
    EXPECT_FALSE(b.start("127.0.0.1", a.port(), &error));
}

}  // namespace
}  // namespace tn::devservice
