#include "platform/Net.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::ScopedEnv;

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Joins the thread within a generous bound, or fails (the thread is then left blocked).
template <class T>
bool finishes(std::future<T>& f) {
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// A loopback listener on a free port.
TcpSocket listener(uint16_t& port) {
    TcpSocket s;
    EXPECT_TRUE(s.bind(kLoopback, 0));
    EXPECT_TRUE(s.listen());
    port = s.localPort();
    return s;
}

}  // namespace

TEST(NetAddress, ParseIPv4IsStrictDottedDecimal) {
    struct Case {
        const char* text;
        const char* expect;  // nullptr: rejected
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}, {"255.255.255.255", "255.255.255.255"},
        {"10.020.3.4", "10.20.3.4"},  // leading zeros are decimal, not octal
        {"256.0.0.1", nullptr},       {"1.2.3", nullptr},     {"1.2.3.4.5", nullptr},
        {"1.2.3.4 ", nullptr},        {" 1.2.3.4", nullptr},  {"1..2.3", nullptr},
        {"0x7f.0.0.1", nullptr},      {"127.1", nullptr},     {"1.2.3.0004", nullptr},
        {"localhost", nullptr},       {"", nullptr},          {"-1.2.3.4", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = parseIPv4(c.text);
        if (!c.expect) {
            EXPECT_FALSE(got) << c.text;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(formatIPv4(*got), c.expect);
        }
    }
    EXPECT_EQ(*parseIPv4("127.0.0.1"), kLoopback);  // network order
}

TEST(NetAddress, BindAddressFromEnvironment) {
    {
        ScopedEnv env("TAVENORA_BIND_ADDRESS", std::nullopt);
        EXPECT_EQ(bindAddress(), "0.0.0.0");
        EXPECT_EQ(bindAddressIPv4(), 0u);
    }
    {
        ScopedEnv env("TAVENORA_BIND_ADDRESS", "127.0.0.7");
        EXPECT_EQ(bindAddress(), "127.0.0.7");
        EXPECT_EQ(bindAddressIPv4(), *parseIPv4("127.0.0.7"));
    }
    for (const char* bad : {"somehost", "127.0.0", "::1"}) {
        ScopedEnv env("TAVENORA_BIND_ADDRESS", bad);
        EXPECT_EQ(bindAddress(), "0.0.0.0") << bad;
    }
}

TEST(NetAddress, ResolveTakesDottedAsIsAndNamesThroughResolver) {
    EXPECT_EQ(resolveIPv4("127.0.0.9"), parseIPv4("127.0.0.9"));
    EXPECT_EQ(resolveIPv4("localhost"), kLoopback);
    EXPECT_FALSE(resolveIPv4(""));
}

TEST(NetTick, SourceCanBeInjectedAndReset) {
    uint32_t fake = 0xFFFFFFF0u;
    setTickSource([&] { return fake; });
    EXPECT_EQ(tickMs(), 0xFFFFFFF0u);
    fake += 0x20;  // wraps
    EXPECT_EQ(tickMs() - 0xFFFFFFF0u, 0x20u);
    resetTickSource();
    const uint32_t a = tickMs();
    const uint32_t b = tickMs();
    EXPECT_LT(b - a, 1000u);  // monotonic: never goes back (a wrap-around difference would be huge)
}

TEST(TcpSocket, RoundTripLargeBufferAndOrderlyClose) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    const std::string payload(4 << 20, 'x');  // larger than any socket buffer: send must loop

    auto peer = std::async(std::launch::async, [&] {
        uint32_t addr = 0;
        uint16_t from = 0;
        TcpSocket conn = server.accept(&addr, &from);
        EXPECT_EQ(addr, kLoopback);
        EXPECT_NE(from, 0);
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = conn.recv(buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        EXPECT_EQ(n, 0);  // the client's close reads as an orderly end
        EXPECT_EQ(conn.send("done"), 4);
        return got.size();
    });
    TcpSocket client;
    ASSERT_TRUE(client.connect(kLoopback, port, 5000));
    EXPECT_EQ(client.peerPort(), port);
    EXPECT_EQ(client.send(payload), ssize_t(payload.size()));
    ::shutdown(client.fd(), SHUT_WR);
    ASSERT_TRUE(finishes(peer));
    EXPECT_EQ(peer.get(), payload.size());
    char reply[8];
    EXPECT_EQ(client.recv(reply, sizeof reply), 4);
    EXPECT_EQ(client.recv(reply, sizeof reply), 0);
}

TEST(TcpSocket, ConnectToClosedPortFails) {
    // A bound but not listening port answers with a reset.
    TcpSocket bound;
    ASSERT_TRUE(bound.bind(kLoopback, 0));
    const uint16_t port = bound.localPort();

    TcpSocket s;
    EXPECT_FALSE(s.connect(kLoopback, port, 5000));
    EXPECT_EQ(s.lastError(), ECONNREFUSED);
    EXPECT_FALSE(s.isOpen());
    char c;
    EXPECT_EQ(s.recv(&c, 1), -1);
    EXPECT_EQ(s.send("x"), -1);
    EXPECT_FALSE(s.connect(std::string("127.0.0.1"), port, 5000));
}

TEST(TcpSocket, ConnectTimesOutWhenTheHandshakeNeverCompletes) {
    // A listener whose accept queue is full drops further handshakes, so a connect there
    // can only end by its time-out (or by a wake).
    TcpSocket server;
    ASSERT_TRUE(server.bind(kLoopback, 0));
    ASSERT_TRUE(server.listen(0));
    const uint16_t port = server.localPort();
    std::vector<TcpSocket> fillers(4);
    for (auto& f : fillers)
        f.connect(kLoopback, port, 200);  // the first ones fill the queue

    TcpSocket late;
    EXPECT_FALSE(late.connect(kLoopback, port, 200));
    EXPECT_EQ(late.lastError(), ETIMEDOUT);
    EXPECT_FALSE(late.isOpen());

    TcpSocket woken;
    ASSERT_TRUE(woken.open());
    auto connecting = std::async(std::launch::async, [&] {
        return woken.connect(kLoopback, port, 600000);
    });
    // Wake it repeatedly until the connect returns (it may not have started the first time).
    while (connecting.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        woken.shutdownAndWake();
    EXPECT_FALSE(connecting.get());
}

TEST(TcpSocket, RecvTimeoutLeavesConnectionUsable) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    TcpSocket client;
    ASSERT_TRUE(client.connect(std::string("localhost"), port, 5000));
    TcpSocket conn = server.accept(nullptr, nullptr, 10000);
    ASSERT_TRUE(conn.isOpen());
    char buf[4];
    EXPECT_EQ(client.recv(buf, sizeof buf, 20), -1);
    EXPECT_EQ(client.lastError(), ETIMEDOUT);
    EXPECT_EQ(conn.send("abc"), 3);
    EXPECT_EQ(client.recv(buf, sizeof buf, 10000), 3);
}

TEST(TcpSocket, BindToPortInUseFailsAndCloses) {
    uint16_t port = 0;
    TcpSocket first = listener(port);
    TcpSocket second;
    EXPECT_FALSE(second.bind(kLoopback, port));
    EXPECT_EQ(second.lastError(), EADDRINUSE);
    EXPECT_FALSE(second.isOpen());
}

// A thread blocked in a receive returns when another thread ends the socket.
class BlockedCallEnds : public ::testing::TestWithParam<bool> {
protected:
    void end(Socket& s) {
        if (GetParam())
            s.close();
        else
            s.shutdownAndWake();
    }
};

TEST_P(BlockedCallEnds, TcpRecv) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    TcpSocket client;
    ASSERT_TRUE(client.connect(kLoopback, port, 5000));
    TcpSocket conn = server.accept();  // kept open: the peer never closes
    std::promise<void> entered;
    auto blocked = std::async(std::launch::async, [&] {
        char buf[16];
        entered.set_value();
        return client.recv(buf, sizeof buf);
    });
    entered.get_future().wait();
    end(client);
    ASSERT_TRUE(finishes(blocked));
    EXPECT_EQ(blocked.get(), -1);
}

TEST_P(BlockedCallEnds, TcpAccept) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    std::promise<void> entered;
    auto blocked = std::async(std::launch::async, [&] {
        entered.set_value();
        return server.accept().isOpen();
    });
    entered.get_future().wait();
    end(server);
    ASSERT_TRUE(finishes(blocked));
    EXPECT_FALSE(blocked.get());
}

TEST_P(BlockedCallEnds, UdpRecvFrom) {
    UdpSocket s;
    ASSERT_TRUE(s.bind(kLoopback, 0));
    std::promise<void> entered;
    auto blocked = std::async(std::launch::async, [&] {
        char buf[16];
        uint32_t addr = 1;
        uint16_t port = 1;
        entered.set_value();
        const ssize_t n = s.recvFrom(buf, sizeof buf, addr, port);
        EXPECT_EQ(addr, 0u);  // cleared on failure
        EXPECT_EQ(port, 0u);
        return n;
    });
    entered.get_future().wait();
    end(s);
    ASSERT_TRUE(finishes(blocked));
    EXPECT_EQ(blocked.get(), -1);
    if (!GetParam()) {
        EXPECT_EQ(s.lastError(), ECANCELED);
        EXPECT_TRUE(s.isOpen());  // a wake leaves the descriptor to its owner
    } else {
        EXPECT_FALSE(s.isOpen());
    }
}

TEST_P(BlockedCallEnds, TcpSendToAPeerThatNeverReads) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    TcpSocket client;
    ASSERT_TRUE(client.connect(kLoopback, port, 5000));
    TcpSocket conn = server.accept();  // never reads
    const int fd = client.fd();
    const std::string big(64 << 20, 'x');  // far more than both socket buffers hold
    // A send with a time-out gives up by itself and leaves the socket to its owner.
    EXPECT_EQ(client.send(big.data(), big.size(), 200), -1);
    EXPECT_EQ(client.lastError(), ETIMEDOUT);
    EXPECT_TRUE(client.isOpen());
    auto blocked = std::async(std::launch::async, [&] { return client.send(big); });
    // Bounded wait until the send has filled the buffers and is stuck.
    int queued = 0;
    for (int i = 0; i < 10000 && queued == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::ioctl(fd, SIOCOUTQ, &queued);
    }
    ASSERT_GT(queued, 0);
    auto ending = std::async(std::launch::async, [&] { end(client); });
    const bool ended = finishes(ending) && finishes(blocked);
    if (!ended)
        ::shutdown(fd, SHUT_RDWR);  // release the stuck threads so the test can end
    ASSERT_TRUE(ended);
    EXPECT_EQ(blocked.get(), -1);
}

TEST(TcpSocket, SendToAPeerThatStopsReadingEndsAfterTheStallTime) {
    uint16_t port = 0;
    TcpSocket server = listener(port);
    TcpSocket client;
    ASSERT_TRUE(client.connect(kLoopback, port, 5000));
    TcpSocket conn = server.accept();
    const std::string big(16 << 20, 'x');  // far more than both socket buffers hold
    // A slow but steady reader: the whole send lasts far longer than the stall time.
    std::atomic<bool> reading{true};
    auto reader = std::async(std::launch::async, [&] {
        std::vector<char> piece(256 << 10);
        size_t total = 0;
        while (reading && total < big.size()) {
            const ssize_t n = conn.recv(piece.data(), piece.size(), 5000);
            if (n <= 0) break;
            total += size_t(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return total;
    });
    EXPECT_EQ(client.send(big.data(), big.size(), TcpSocket::kNoTimeout, 200), ssize_t(big.size()));
    EXPECT_EQ(reader.get(), big.size());
    // Now nobody reads: the send gives up once the peer took nothing for the stall time.
    EXPECT_EQ(client.send(big.data(), big.size(), TcpSocket::kNoTimeout, 200), -1);
    EXPECT_EQ(client.lastError(), ETIMEDOUT);
}

INSTANTIATE_TEST_SUITE_P(CloseOrWake, BlockedCallEnds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Close" : "Wake"; });

TEST(UdpSocket, DatagramsBothWaysWhileAnotherThreadReceives) {
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.bind(kLoopback, 0));
    ASSERT_TRUE(b.bind(kLoopback, 0));
    const uint16_t portA = a.localPort();
    const uint16_t portB = b.localPort();

    // One thread waits in a's receive while this one sends through a: both at once.
    auto receiver = std::async(std::launch::async, [&] {
        char buf[64];
        uint32_t addr = 0;
        uint16_t port = 0;
        const ssize_t n = a.recvFrom(buf, sizeof buf, addr, port, 10000);
        EXPECT_EQ(addr, kLoopback);
        EXPECT_EQ(port, portB);
        return std::string(buf, n > 0 ? size_t(n) : 0);
    });
    EXPECT_EQ(a.sendTo("ping", 4, kLoopback, portB), 4);
    char buf[64];
    uint32_t addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(b.recvFrom(buf, sizeof buf, addr, port, 10000), 4);
    EXPECT_EQ(port, portA);
    EXPECT_EQ(b.sendTo("pong!", 5, addr, port), 5);
    ASSERT_TRUE(finishes(receiver));
    EXPECT_EQ(receiver.get(), "pong!");

    EXPECT_EQ(b.recvFrom(buf, sizeof buf, addr, port, 20), -1);
    EXPECT_EQ(b.lastError(), ETIMEDOUT);
}

TEST(UdpSocket, BindToPortInUseFails) {
    UdpSocket a;
    ASSERT_TRUE(a.bind(kLoopback, 0));
    UdpSocket b;
    EXPECT_FALSE(b.bind(kLoopback, a.localPort()));
    EXPECT_FALSE(b.isOpen());
}
