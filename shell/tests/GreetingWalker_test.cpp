#include "shell/GreetingWalker.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/LoginSession.h"

namespace tn {
namespace {

PeerRecord peerAt(uint8_t last, const std::string& name) {
    PeerRecord r;
    PeerAddress a;
    a.Set(127, 0, 0, last, 7674);
    r.SetAddress(a);
    r.SetName(name);
    return r;
}

TEST(GreetingWalker, TenRecordsATickFromTheEndEachAddressOncePerWalk) {
    LoginSession session;
    // 1,000 records: 500 tokens that all name 127.0.0.9 (forged greetings), 500 of their own.
    for (int i = 0; i < 1000; ++i) {
        const uint8_t last = i % 2 ? 9 : static_cast<uint8_t>(10 + i / 4);
        ASSERT_TRUE(session.peerList.AddUnique(peerAt(last, "p" + std::to_string(i)).GetToken()));
    }
    session.helloIndex = session.peerList.GetCount() - 1;
    GreetingWalker walker;
    std::map<uint32_t, int> greetings;
    auto greet = [&](uint32_t address) { ++greetings[address]; };
    int ticks = 0;
    while (session.helloIndex >= 0 && ticks < 1000) {
        walker.Tick(session, greet);
        ++ticks;
    }
    EXPECT_EQ(ticks, 100);  // the pace is the list's, not the addresses'
    PeerAddress nine;
    nine.Set(127, 0, 0, 9, 0);
    EXPECT_EQ(greetings[nine.NetworkOrder()], 1);
    EXPECT_EQ(greetings.size(), 251u);  // 127.0.0.9 and 127.0.0.10..259 (wrapping past .255)
    for (const auto& [address, n] : greetings) EXPECT_EQ(n, 1) << address;

    // The next gate reply starts a new walk: everyone is greeted again.
    session.helloIndex = session.peerList.GetCount() - 1;
    greetings.clear();
    while (session.helloIndex >= 0) walker.Tick(session, greet);
    EXPECT_EQ(greetings[nine.NetworkOrder()], 1);
}

TEST(GreetingWalker, RecordsWithoutAnAddressAndAnEmptyListSendNothing) {
    LoginSession session;
    GreetingWalker walker;
    int sent = 0;
    auto greet = [&](uint32_t) { ++sent; };
    session.helloIndex = 5;  // past the end of an empty list
    EXPECT_EQ(walker.Tick(session, greet), 0);
    PeerRecord none;
    none.SetName("nobody");
    ASSERT_TRUE(session.peerList.AddUnique(none.GetToken()));
    session.helloIndex = 0;
    EXPECT_EQ(walker.Tick(session, greet), 0);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(session.helloIndex, -1);
}

}  // namespace
}  // namespace tn
