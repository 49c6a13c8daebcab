/*
 * Runs the log-in and its separate steps against a service on loopback: account lines, locker
 * host, own address, gate requests and keep-alive. The fixture supplies the session, the service
 * and hooks that record what the session asks of the rest of the program. InitLocalAddress has to
 * come before a gate request, because the request carries the own peer token it builds. The gate's
 * reply then refills peerList, and helloIndex says where greeting starts. The last tests run the
 * whole sequence with the service up, stopped and silent.
 */
#include "shell/LoginSequence.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Net.h"
#include "platform/Thread.h"
#include "shell/AnsiText.h"
#include "shell/KeepAlive.h"
#include "tools/testkit/Loopback.h"
#include "shell/tests/SessionFixture.h"

namespace tn {
namespace {

using sessiontest::SessionTest;

// Builds a peer token through PeerRecord, the same type the session uses for itself. A token is 32
// characters long, which the partial-reply test relies on. The result is an own string, so it
// outlives the local record.
std::string tokenFor(uint8_t a, uint8_t b, uint8_t c, uint8_t d, const char* name) {
    PeerRecord r;
    PeerAddress addr;
    addr.Set(a, b, c, d, 7674);
    r.SetAddress(addr);
    r.SetName(name);
    return std::string(r.GetToken());
}

// The text must be a valid IPv4 address, since the result is dereferenced without a check. The
// value is in network byte order and goes into sin_addr.s_addr as it is.
uint32_t ip(const char* text) { return *platform::parseIPv4(text); }

// Replaces the tick source with a settable number for the life of the object; the destructor
// restores the real one for later tests. The lambda holds this, so the object must stay in place
// and not be copied.
struct TickOverride {
    uint32_t now = 1000;
    TickOverride() { platform::setTickSource([this] { return now; }); }
    ~TickOverride() { platform::resetTickSource(); }
};

TEST_F(SessionTest, AccountLinesSetNickClockAndMonitor) {
    configure();
    session->setUserId("alice");
    service.setNick("alice", Ansi("앨리스"));
    service.setServiceTime("20250615080000");
    // The local clock is set months away from the service time, so a mix-up of the two stored
    // times would show.
    const DateTime local = *ParseDateTime14("20260101120000");
    session->localClock = [&] { return local; };
    ASSERT_TRUE(LoadAccountInfo(*session));
    EXPECT_EQ(session->nick, Ansi("앨리스"));
    EXPECT_EQ(FormatDateTime14(session->serverTimeAtLogin()), "20250615080000");
    EXPECT_EQ(session->localTimeAtLogin(), local);
    EXPECT_EQ(session->monitorUrl(), "http://127.0.0.1" + std::string(devservice::kMonitorPath));
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"redraw player"});
}

TEST_F(SessionTest, EmptyNickBecomesFriendWithTickDigitsAndBadTimeKeepsClock) {
    configure();
    TickOverride tick;
    // The stand-by nick takes the last four digits of the tick: 1234567 gives 4567.
    tick.now = 1234567;
    session->setUserId("bob");
    service.setNick("bob", "");
    // The trailing x spoils the 14-digit form, so neither clock is touched and the 5 and 6 set
    // below survive.
    service.setServiceTime("2025061508000x");
    session->setServerTime(5, 6);
    ASSERT_TRUE(LoadAccountInfo(*session));
    EXPECT_EQ(session->nick, Ansi("친구") + "4567");
    EXPECT_EQ(session->serverTimeAtLogin(), 5);
    EXPECT_EQ(session->localTimeAtLogin(), 6);
}

TEST_F(SessionTest, LockerHostIsAskedOnceAndNeedsTheMarker) {
    AuthorizeLocker(*session);
    EXPECT_EQ(session->lockerHost, "127.0.0.1");
    // lockerHost is already filled, so this call sends nothing; the single recorded request proves
    // it.
    AuthorizeLocker(*session);
    EXPECT_EQ(received("/Gate/BrelioUpDown.php").size(), 1u);

    // The locker host points at a server that answers something else: nothing stored.
    session->lockerHost.clear();
    testkit::ScopedEnv elsewhere("TAVENORA_LOCKER_HOST", std::string("127.0.0.9"));
    AuthorizeLocker(*session);  // refused
    EXPECT_TRUE(session->lockerHost.empty());
}

TEST(LocalAddress, LastAddressWinsAndPrivateNetworksAreMarked) {
    struct Case {
        std::vector<const char*> addresses;
        const char* own;
        bool isPrivate;
    };
    const Case cases[] = {
        {{"211.1.2.3", "192.168.0.5"}, "192.168.0.5", true},
        {{"192.168.0.5", "211.1.2.3"}, "211.1.2.3", false},
        {{"10.9.8.7"}, "10.9.8.7", true},
        {{"127.0.0.1"}, "127.0.0.1", true},
        {{"127.0.0.2"}, "127.0.0.2", false},
        {{"172.16.0.1"}, "172.16.0.1", false},
    };
    for (const Case& c : cases) {
        // A new session for each row, because a private flag once set stays set across calls.
        LoginSession s;
        s.nick = "a-very-long-nickname";
        std::vector<uint32_t> list;
        for (const char* a : c.addresses) list.push_back(ip(a));
        ApplyLocalAddress(s, list);
        EXPECT_EQ(s.ownPeer.GetAddress().ToText(), c.own);
        EXPECT_EQ(s.ownPeer.GetAddress().port, 7674);
        // The record keeps 12 characters of the 20-character nick.
        EXPECT_EQ(s.ownPeer.GetName(), "a-very-long-");
        EXPECT_EQ(s.privateNetwork, c.isPrivate) << c.own;
    }
    // Private once is private for good.
    LoginSession s;
    ApplyLocalAddress(s, {ip("10.0.0.1")});
    ApplyLocalAddress(s, {ip("211.1.2.3")});
    EXPECT_TRUE(s.privateNetwork);
}

TEST_F(SessionTest, BindAddressIsTheOwnAddress) {
    hooks.numFiles = 42;
    session->nick = "peer";
    InitLocalAddress(*session);
    // Decoding the token into a second record checks what other peers would read, not just what
    // ownPeer remembers.
    PeerRecord decoded;
    ASSERT_TRUE(decoded.SetToken(session->ownPeer.GetToken()));
    EXPECT_EQ(decoded.GetAddress().ToText(), "127.0.0.2");
    EXPECT_EQ(decoded.GetFileCount(), 42);
    EXPECT_EQ(decoded.GetName(), "peer");
    EXPECT_FALSE(session->privateNetwork);

    // A library larger than the token's 16-bit field shows as its largest count, not a wrapped one.
    hooks.numFiles = 40000;
    InitLocalAddress(*session);
    ASSERT_TRUE(decoded.SetToken(session->ownPeer.GetToken()));
    // 40000 wrapped into a signed 16-bit field would read as -25536, so the count is held at
    // 32767.
    EXPECT_EQ(decoded.GetFileCount(), 32767);
}

TEST_F(SessionTest, GateUrlIsByteExact) {
    configure();
    session->token = devservice::DevService::MintToken("alice");
    session->nick = "alice";
    InitLocalAddress(*session);
    const std::string pid(session->ownPeer.GetToken());
    std::string escapedPid;
    // In a query string a plain '+' is commonly read as a space, so it is sent as %2B; '/' becomes
    // %2F. The other token characters go through unchanged.
    for (char c : pid) escapedPid += c == '+' ? "%2B" : c == '/' ? "%2F" : std::string(1, c);
    const std::string expected = std::string(devservice::kGatePath) + "?uid=" + session->token + "&pid=" + escapedPid + "&com=in";
    EXPECT_EQ(GateRequestUrl(*session, "in"), "http://127.0.0.1" + expected);
    GateRequest(*session, "in");
    EXPECT_EQ(received(devservice::kGatePath), std::vector<std::string>{expected});

    session->loginUrl = "http://127.0.0.1/Gate/a b.php";
    // The 33 characters compared end at the first letter of the query, so this checks just the
    // path, where the space becomes %20.
    EXPECT_EQ(GateRequestUrl(*session, "ping").substr(0, 33), "http://127.0.0.1/Gate/a%20b.php?u");
}

TEST_F(SessionTest, GateInListsOnlinePeersAndStartsGreetings) {
    configure();
    // Two peers are online already.
    const std::string b = tokenFor(127, 0, 0, 3, "bob"), c = tokenFor(127, 0, 0, 4, "carol");
    // std::pair deduces const char* for the names, so both elements have one type even though the
    // literals differ in length. Each peer signs in through its own session, which the gate sees
    // as a separate user.
    for (auto [user, pid] : {std::pair{"bob", b}, std::pair{"carol", c}}) {
        LoginSession other;
        other.loginUrl = session->loginUrl;
        other.token = devservice::DevService::MintToken(user);
        other.ownPeer.SetToken(pid);
        GateRequest(other, "in");
    }
    session->token = devservice::DevService::MintToken("alice");
    session->nick = "alice";
    InitLocalAddress(*session);
    GateRequest(*session, "in");
    ASSERT_EQ(session->peerList.GetCount(), 3);
    EXPECT_EQ(session->peerList.GetItem(0)->GetToken(), b);
    EXPECT_EQ(session->peerList.GetItem(1)->GetToken(), c);
    EXPECT_EQ(session->peerList.GetItem(2)->GetName(), "alice");
    // Greeting starts at the last record, index 3 - 1 = 2, and works down towards the front of the
    // list.
    EXPECT_EQ(session->helloIndex, 2);
    EXPECT_EQ(hooks.userCount, 3);

    // "out" empties the list, and the gate forgets us.
    GateRequest(*session, "out");
    EXPECT_EQ(session->peerList.GetCount(), 0);
    EXPECT_EQ(hooks.userCount, 0);
    EXPECT_EQ(service.onlinePeers().size(), 2u);
}

TEST_F(SessionTest, GateReplyWithoutOwnTokenStartsNoGreetingAndPartialTokensDrop) {
    configure();
    const std::string b = tokenFor(127, 0, 0, 3, "bob"), c = tokenFor(127, 0, 0, 4, "carol");
    // 95 is two whole tokens of 32 plus 31 characters, one short of a third, so the tail is
    // dropped and two peers remain.
    service.setGateOverride(devservice::HttpResponse{200, "text/plain", b + c + std::string(31, 'A')});  // 95 bytes
    session->token = devservice::DevService::MintToken("alice");
    InitLocalAddress(*session);
    GateRequest(*session, "alive");
    EXPECT_EQ(session->peerList.GetCount(), 2);
    // The reply names bob and carol but not this session, so no greeting walk begins.
    EXPECT_EQ(session->helloIndex, -1);
}

TEST_F(SessionTest, GarbageGateRepliesLeaveNoPeers) {
    configure();
    session->token = devservice::DevService::MintToken("alice");
    InitLocalAddress(*session);
    const std::string tokens = tokenFor(127, 0, 0, 3, "bob") + tokenFor(127, 0, 0, 4, "carol");
    // The 404 body would parse as two good tokens, so the status has to count. The last page comes
    // with status 200 and is 70 characters long, enough for two 32-character pieces, so length
    // alone cannot reject it either.
    const devservice::HttpResponse garbage[] = {
        {404, "text/plain", tokens},  // a failure status with a token-shaped body
        {500, "text/html", "<html><body>Internal Server Error, please try again</body></html>"},
        {200, "text/html", "<html><body>Service is being maintained; come back later</body></html>"},
    };
    for (const auto& reply : garbage) {
        // A good reply fills the list before each bad one, so the zero afterwards shows that the
        // bad reply emptied it.
        service.setGateOverride(devservice::HttpResponse{200, "text/plain", tokens});
        GateRequest(*session, "in");
        ASSERT_EQ(session->peerList.GetCount(), 2);
        service.setGateOverride(reply);
        GateRequest(*session, "alive");
        EXPECT_EQ(session->peerList.GetCount(), 0) << reply.status << " " << reply.body;
    }
    service.stop();
    GateRequest(*session, "alive");
    EXPECT_EQ(session->peerList.GetCount(), 0);
}

TEST_F(SessionTest, PrivateNetworkSendsGetAndNeverPingOrOut) {
    configure();
    // Must be set before InitLocalAddress, which derives the private flag from the address.
    testkit::ScopedEnv privateBind("TAVENORA_BIND_ADDRESS", std::string("127.0.0.1"));
    session->token = devservice::DevService::MintToken("alice");
    InitLocalAddress(*session);
    ASSERT_TRUE(session->privateNetwork);
    // Of the four commands, "in" and "alive" go out as "get", while "ping" and "out" send nothing,
    // which makes two requests.
    for (const char* com : {"in", "alive", "ping", "out"}) GateRequest(*session, com);
    const auto sent = received(devservice::kGatePath);
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& t : sent) EXPECT_EQ(t.substr(t.size() - 8), "&com=get");
    EXPECT_EQ(session->peerList.GetCount(), 1);  // "get" refreshes the list ...
    EXPECT_EQ(session->helloIndex, -1);          // ... but greets no one
}

TEST_F(SessionTest, KeepAliveSendsPingThenAliveOnTheirIntervals) {
    configure();
    TickOverride tick;
    // The start lies 4096 ms below the 32-bit wrap. At 1200 s the counter reads 1195904, and
    // unsigned subtraction of the start still gives 1200000 ms.
    tick.now = 0xFFFFF000u;  // the tick counter wraps on the way
    session->token = devservice::DevService::MintToken("alice");
    InitLocalAddress(*session);
    KeepAlive timer;
    // Takes seconds since the start, not a step forward. It returns what Tick sent: 0 for nothing,
    // 1 for ping, 2 for alive. The clock stands still while the reply is awaited, so the intervals
    // restart at exactly this second.
    auto at = [&](uint32_t seconds) {
        tick.now = 0xFFFFF000u + seconds * 1000;
        const int sent = timer.Tick(*session);
        // The reply is taken on this (the UI) thread, after which the clocks restart.
        EXPECT_TRUE(platform::UiDispatcher::instance().pumpUntil([&] { return !timer.Busy(); }, 30000));
        return sent;
    };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1199), 0);
    EXPECT_EQ(at(1200), 1);   // ping
    EXPECT_EQ(at(1799), 0);
    EXPECT_EQ(at(1800), 2);   // alive restarts both clocks
    EXPECT_EQ(at(2999), 0);
    // The alive at 1800 s restarted the ping clock, so the next ping comes at 1800 + 1200 = 3000
    // s, not at 2400 s. A ping leaves the alive clock running, so alive follows at 1800 + 1800 =
    // 3600 s.
    EXPECT_EQ(at(3000), 1);
    EXPECT_EQ(at(3600), 2);
    std::vector<std::string> coms;
    for (const auto& t : received(devservice::kGatePath)) coms.push_back(t.substr(t.rfind('=') + 1));
    EXPECT_EQ(coms, (std::vector<std::string>{"ping", "alive", "ping", "alive"}));
}

TEST_F(SessionTest, KeepAliveRequestRunsBesideTheTimerAndEndsAtItsDeadline) {
    configure();
    session->token = devservice::DevService::MintToken("alice");
    InitLocalAddress(*session);
    session->peerList.AddUnique(std::string(session->ownPeer.GetToken()));
    // A gate that answers a byte every 50 ms for up to 20 s, and one that never answers.
    testing::ScriptedServer dripping([&](int fd, const std::string&) {
        testing::ScriptedServer::sendAll(fd, "HTTP/1.0 200 OK\r\n");
        // MSG_NOSIGNAL makes a send to a departed client fail instead of raising SIGPIPE, and that
        // failure ends the loop.
        for (int i = 0; i < 400 && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    testing::ScriptedServer mute([](int fd, const std::string&) {
        char c;
        ::recv(fd, &c, 1, 0);
    });
    auto& ui = platform::UiDispatcher::instance();
    const auto start = std::chrono::steady_clock::now();
    {
        testkit::ScopedEnv gate("TAVENORA_HTTP_PORT", std::to_string(dripping.port()));
        session->pingInterval = 0;  // due at the first tick
        KeepAlive timer;
        // Set before the first tick so that it applies to that request. Bytes keep arriving every
        // 50 ms, so a limit on idle time alone would not end it.
        timer.deadlineMs = 500;
        EXPECT_EQ(timer.Tick(*session), 1);
        EXPECT_TRUE(timer.Busy());         // the tick did not wait for the gate
        EXPECT_EQ(timer.Tick(*session), 0);  // one request at a time
        EXPECT_TRUE(ui.pumpUntil([&] { return !timer.Busy(); }, 20000));
        // The bound lies below the roughly 20 s the server would go on dripping, so the end must
        // have come from the deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
    {
        // Log-out's stop ends a request under way at once and drops its reply.
        testkit::ScopedEnv gate("TAVENORA_HTTP_PORT", std::to_string(mute.port()));
        // pingInterval is still 0 from the block above, so both requests are due at once; alive
        // wins and Tick returns 2.
        session->aliveInterval = 0;
        KeepAlive timer;
        EXPECT_EQ(timer.Tick(*session), 2);
        // Waits up to about 10 s for the request to reach the server, so that Stop meets one that
        // is really under way.
        for (int i = 0; i < 2000 && mute.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(mute.requests().size(), 1u);
        timer.Stop();
        EXPECT_FALSE(timer.Busy());
        // The condition is never true, so the dispatcher runs for the full 50 ms and would deliver
        // a late reply if one had been queued.
        ui.pumpUntil([] { return false; }, 50);
        EXPECT_EQ(session->peerList.GetCount(), 1);  // an "alive" reply would have replaced it
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(SessionTest, LoginSequenceAgainstTheService) {
    configure();
    service.setNick("alice", "Alice");
    session->token = devservice::DevService::MintToken("alice");
    // Work parked before log-in: the sequence has to run both once the session is online and then
    // clear them.
    session->parkedSong = "song-1";
    session->parkedSearch = true;
    ASSERT_TRUE(StartSession(*session));
    // Nothing in this test sets the user id; it comes out of the token minted for alice.
    EXPECT_EQ(session->userId(), "alice");
    EXPECT_EQ(session->nick, "Alice");
    EXPECT_EQ(session->lockerHost, "127.0.0.1");
    EXPECT_TRUE(session->loggedIn);
    EXPECT_TRUE(hooks.searchOn);
    ASSERT_EQ(session->peerList.GetCount(), 1);
    EXPECT_EQ(session->peerList.GetItem(0)->GetName(), "Alice");
    EXPECT_FALSE(session->status.visible());
    // The comparison fixes the order as well as the calls: account data is read before the session
    // goes online, parked work follows, and the timers start last.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"library", "loadPlaylist", "home " + session->token,
                                                     "redraw player", "online", "parked search", "job GETSONG song-1",
                                                     "udp", "upload", "timers on"}));
    EXPECT_FALSE(session->parkedSearch);
    EXPECT_TRUE(session->parkedSong.empty());
}

TEST_F(SessionTest, LoginSequenceWithTheServiceDown) {
    configure();
    service.stop();
    session->token = devservice::DevService::MintToken("alice");
    LoginSequence(*session);
    EXPECT_EQ(session->userId(), "alice");
    EXPECT_EQ(session->nick, "alice");  // no account reply: the user id
    EXPECT_TRUE(session->lockerHost.empty());
    EXPECT_EQ(session->peerList.GetCount(), 0);
    EXPECT_TRUE(session->loggedIn);  // the log-in completes without peers
}

// A service whose accept queue is full never answers: every request ends at the connect
// time-out, and the log-in still completes.
TEST_F(SessionTest, LoginSequenceWithTheServiceSilent) {
    configure();
    // Stopping the service frees its port, which the listener below takes over, so requests still
    // find something bound there.
    service.stop();
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(service.port());
    sa.sin_addr.s_addr = ip("127.0.0.1");
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    // With a backlog of 0 a few unaccepted connections fill the queue. The sockets are
    // non-blocking because a connect beyond that would hang the test itself.
    for (int i = 0; i < 4; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(f);
    }
    session->token = devservice::DevService::MintToken("alice");
    const auto start = std::chrono::steady_clock::now();
    LoginSequence(*session);
    // A generous ceiling for the connect time-outs of all the requests added together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    EXPECT_EQ(session->nick, "alice");
    EXPECT_EQ(session->peerList.GetCount(), 0);
    EXPECT_TRUE(session->loggedIn);
    for (int f : fillers) ::close(f);
    ::close(listener);
}

}  // namespace
}  // namespace tn
