/*
 * Drives CSocket over real loopback connections: stream traffic, datagrams, failed connects and
 * binds, and receives ended from another thread. The tests call Create first, then choose an
 * address through SetRemoteHost, remote or Bind, and only then connect or transfer data. A handle
 * of -1 is the sign that a failed or closed socket has let go of its descriptor. Servers run
 * beside the test, so results cross threads through a promise, a join or the socket itself.
 */
#include "shell/CSocket.h"

#include "tools/testkit/Loopback.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tn {
namespace {

using tn::testing::closedPort;
using tn::testing::ScriptedServer;
using tn::testing::SilentListener;

TEST(CSocket, ConnectSendsEveryByteAndReceives) {
    const std::size_t total = 8 * 1024 * 1024;  // far more than a socket buffer holds
    std::promise<std::size_t> got;
    ScriptedServer server([&](int fd, const std::string& request) {
        // The fixture has already taken the first part of the stream into request, so the count
        // starts there. Starting at zero would leave n short of total, and both sides would wait
        // for each other.
        std::size_t n = request.size();
        char buf[65536];
        for (ssize_t r; n < total && (r = ::recv(fd, buf, sizeof buf, 0)) > 0;) n += static_cast<std::size_t>(r);
        got.set_value(n);
        ScriptedServer::sendAll(fd, "done");
    });

    CSocket s;
    ASSERT_TRUE(s.Create(true));
    s.SetRemoteHost("127.0.0.1", server.port());
    ASSERT_TRUE(s.Connect(5000));
    EXPECT_GE(s.GetHandle(), 0);
    std::string data(total, 'd');
    // Four bytes replace four, so the length stays at total, which the server's loop counts up to.
    data.replace(0, 4, "\r\n\r\n");  // ends the fixture's request read at once
    EXPECT_EQ(static_cast<long>(total), s.Send(data.data(), data.size()));
    EXPECT_EQ(total, got.get_future().get());
    char reply[16];
    EXPECT_EQ(4, s.Recv(reply, sizeof reply));
    EXPECT_EQ(0, s.Recv(reply, sizeof reply));  // the server closed
}

TEST(CSocket, ConnectFailuresLeaveTheSocketClosed) {
    ScriptedServer server([](int, const std::string&) {});
    const struct {
        const char* what;
        const char* host;
        int port;
    } cases[] = {
        {"refused", "127.0.0.1", closedPort()},
        // An unresolved host leaves 0.0.0.0, which Linux would route to this machine's server.
        {"unresolved", "", server.port()},
        {"port 0", "127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        CSocket s;
        ASSERT_TRUE(s.Create(true));
        s.SetRemoteHost(c.host, c.port);
        EXPECT_FALSE(s.Connect(5000)) << c.what;
        EXPECT_EQ(-1, s.GetHandle()) << c.what;
    }
    CSocket direct;
    ASSERT_TRUE(direct.Create(true));
    direct.remote.Set(0, 0, 0, 0, server.port());
    EXPECT_FALSE(direct.Connect(5000));
}

TEST(CSocket, ConnectTimesOutOnASilentPeer) {
    SilentListener silent;
    CSocket s;
    ASSERT_TRUE(s.Create(true));
    s.SetRemoteHost("127.0.0.1", silent.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.Connect(300));
    // The lower bound tells a time-out from an immediate refusal; 290 rather than 300 leaves a
    // little room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(-1, s.GetHandle());
}

TEST(CSocket, BindOnAPortInUseFails) {
    testkit::ScopedEnv bindTo("TAVENORA_BIND_ADDRESS", "127.0.0.1");
    CSocket first, second;
    ASSERT_TRUE(first.Create(false));
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    ASSERT_TRUE(first.Bind(0));
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(first.GetHandle(), reinterpret_cast<sockaddr*>(&sa), &len);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), sa.sin_addr.s_addr);
    ASSERT_TRUE(second.Create(false));
    // Bind takes the port in host order. Without ntohs, port 7674 (0x1DFA) would become 64029
    // (0xFA1D) on a little-endian machine and the bind would not collide.
    EXPECT_FALSE(second.Bind(ntohs(sa.sin_port)));
    EXPECT_EQ(-1, second.GetHandle());
}

TEST(CSocket, RecvFromStoresTheSender) {
    testkit::ScopedEnv bindTo("TAVENORA_BIND_ADDRESS", "127.0.0.1");
    CSocket receiver, sender;
    ASSERT_TRUE(receiver.Create(false));
    ASSERT_TRUE(receiver.Bind(0));
    ASSERT_TRUE(sender.Create(false));
    ASSERT_TRUE(sender.Bind(0));
    sockaddr_in ra{}, sa{};
    socklen_t len = sizeof ra;
    ::getsockname(receiver.GetHandle(), reinterpret_cast<sockaddr*>(&ra), &len);
    // getsockname writes the actual size back into len, so it is reset before the second call.
    len = sizeof sa;
    ::getsockname(sender.GetHandle(), reinterpret_cast<sockaddr*>(&sa), &len);

    sender.remote.FromSockAddr(ra);
    EXPECT_EQ(5, sender.Send("hello", 5));
    char buf[64];
    EXPECT_EQ(5, receiver.RecvFrom(buf, sizeof buf));
    EXPECT_EQ("127.0.0.1", receiver.remote.ToText());
    EXPECT_EQ(ntohs(sa.sin_port), receiver.remote.port);

    // A receive ended by another thread fails and leaves a cleared sender.
    receiver.remote.Set(1, 2, 3, 4, 5);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        receiver.Abort();
    });
    EXPECT_EQ(-1, receiver.RecvFrom(buf, sizeof buf));
    stopper.join();
    EXPECT_TRUE(receiver.remote.IsCleared());
    EXPECT_EQ(0, receiver.remote.port);
}

TEST(CSocket, CloseFromAnotherThreadEndsABlockedRecv) {
    ScriptedServer server([](int fd, const std::string&) {
        char c;
        ::recv(fd, &c, 1, 0);  // holds the connection until the client goes
    });
    CSocket s;
    ASSERT_TRUE(s.Create(true));
    s.SetRemoteHost("127.0.0.1", server.port());
    ASSERT_TRUE(s.Connect(5000));
    ASSERT_EQ(4, s.Send("\r\n\r\n", 4));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.Close();
    });
    char buf[8];
    // -1 marks a local close; an orderly close by the peer gives 0.
    EXPECT_EQ(-1, s.Recv(buf, sizeof buf));
    closer.join();
    EXPECT_EQ(-1, s.GetHandle());
}

}  // namespace
}  // namespace tn
