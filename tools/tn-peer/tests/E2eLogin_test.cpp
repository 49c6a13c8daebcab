// Three headless peers on 127.0.N.2-4 log in at a devservice on 127.0.0.1, see each other,
// and one leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "devservice/tests/RawHttp.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/PeerNetwork.h"

namespace tn {
namespace {

// The addresses in a "peers" reply ("<count>" then "<token> <address> <files> <name>").
std::set<std::string> addressesOf(const std::vector<std::string>& reply) {
    std::set<std::string> out;
    for (size_t i = 1; i < reply.size(); ++i) {
        const size_t a = reply[i].find(' ') + 1;
        out.insert(reply[i].substr(a, reply[i].find(' ', a) - a));
    }
    return out;
}

TEST(E2eLogin, PeersSeeEachOtherAndOneLeaves) {
    testkit::TempDir home("e2e");
    testing::PeerNetwork net;
    ASSERT_TRUE(net.startService());
    const auto& users = testing::kPeerUsers;
    auto& peers = net.peers;
    for (int i = 0; i < 3; ++i) {
        const auto ready = net.startPeer(i, home.path());
        ASSERT_TRUE(ready) << users[i] << " did not log in";
        ASSERT_EQ(ready->size(), 1u);
        EXPECT_EQ((*ready)[0], "ready " + std::to_string(i + 1));  // everyone in so far, itself included
    }

    // The earlier peers learn of the later ones at their next "alive".
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peers[i]->send("alive"));
        const auto list = peers[i]->reply();
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)[0], "3");
        EXPECT_EQ(addressesOf(*list), (std::set<std::string>{testing::PeerAddress(0), testing::PeerAddress(1), testing::PeerAddress(2)})) << users[i];
        ASSERT_TRUE(peers[i]->send("whoami"));
        const auto me = peers[i]->reply();
        ASSERT_TRUE(me && me->size() == 1);
        EXPECT_EQ((*me)[0].substr(0, (*me)[0].find(' ')), users[i]);
    }

    // Alice quits: the gate hears "out" and the others' next "alive" drops her.
    ASSERT_TRUE(peers[0]->send("quit"));
    ASSERT_TRUE(peers[0]->reply());
    EXPECT_EQ(peers[0]->wait(30000), 0);
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(peers[i]->send("alive"));
        const auto list = peers[i]->reply();
        ASSERT_TRUE(list);
        EXPECT_EQ((*list)[0], "2");
        EXPECT_EQ(addressesOf(*list), (std::set<std::string>{testing::PeerAddress(1), testing::PeerAddress(2)})) << users[i];
    }
    const auto usage = devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/usage");
    EXPECT_EQ(usage.body.rfind("tavenora|alice|", 0), 0u) << usage.body;

    // The end of input logs a peer out too.
    peers[1]->closeInput();
    EXPECT_EQ(peers[1]->wait(30000), 0);
    const auto online = devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/peers");
    EXPECT_EQ(online.body.rfind("carol ", 0), 0u) << online.body;
    EXPECT_EQ(std::count(online.body.begin(), online.body.end(), '\n'), 1);

    // And so does SIGTERM.
    ASSERT_TRUE(peers[2]->signal(SIGTERM));
    EXPECT_EQ(peers[2]->wait(30000), 0);
    EXPECT_EQ(devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/peers").body, "");
    const std::string reports =
        devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/usage").body;
    for (const char* user : users)
        EXPECT_NE(reports.find(std::string("tavenora|") + user + "|"), std::string::npos) << reports;
}

}  // namespace
}  // namespace tn
