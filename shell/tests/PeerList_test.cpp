/*
 * Checks the text token that stands for a peer, the address inside it, and the list that stores
 * such peers. Records are built through their setters and then usually encoded again with a chosen
 * t byte, because the setters stamp the current tick and would make the text vary. Decoding goes
 * through SetToken, which either fills a record or empties it. The list tests join 32-character
 * tokens into one run, as a gate reply does, and hand it to a list that was given its capacity by
 * Allocate first.
 */
#include "shell/PeerList.h"

#include "platform/Net.h"
#include "shell/Base64.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <string>

namespace tn {
namespace {

// The token left in the record carries the tick's low byte, so a caller that compares exact text
// must call EncodePeerToken with its own t or fix the tick source first.
PeerRecord makeRecord(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int files, std::string_view name) {
    PeerRecord r;
    PeerAddress addr;
    addr.Set(a, b, c, d, 7674);
    r.SetAddress(addr);
    r.SetFileCount(files);
    r.SetName(name);
    return r;
}

// Tokens as another copy of the program writes them; computed independently of this code.
TEST(PeerToken, ExactTokens) {
    // The rows cover the edges of the fields: file counts 0 and 32767, an empty name and one that
    // fills all 12 bytes with non-ASCII values, and t at 0 and 255.
    const struct {
        std::uint8_t a, b, c, d;
        int files;
        const char* name;
        std::uint8_t t;
        const char* token;
    } cases[] = {
        {127, 0, 0, 1, 1234, "peer-one", 0x5A, "AVofOrBj/v5ItmKyO/V17mPvX+BWkTVm"},
        {10, 20, 30, 40, 32767, "\xB0\xA1\xB3\xAA\xB4\xD9\xB6\xF3\xB8\xB6\xB9\xD9", 0, "AQCG2lb4hzc4ei5Wr2nfcqZZ6zaC2zpN"},
        {192, 168, 0, 5, 0, "", 255, "Af/QRnAlhLZIeiJWWQqIKE4yowtek/8i"},
    };
    for (const auto& c : cases) {
        PeerRecord r = makeRecord(c.a, c.b, c.c, c.d, c.files, c.name);
        EncodePeerToken(r, c.t);
        EXPECT_EQ(c.token, r.GetToken()) << c.name;

        PeerRecord back;
        ASSERT_TRUE(back.SetToken(c.token));
        std::uint8_t a, b, cc, d;
        // Starts at -1 so that the 0 expected below must have been written by GetParts. The token
        // carries no port: makeRecord set 7674, and decoding gives 0.
        std::int32_t port = -1;
        back.GetAddress().GetParts(a, b, cc, d, port);
        EXPECT_EQ((std::array<int, 5>{c.a, c.b, c.c, c.d, 0}), (std::array<int, 5>{a, b, cc, d, port}));
        EXPECT_EQ(c.files, back.GetFileCount());
        EXPECT_EQ(c.name, back.GetName());
        EXPECT_EQ(0, back.reserved);
    }
}

// Limits apply when a value is set, so the getter and the token agree: 40000 becomes 32767, -5
// becomes 0, and the name is cut after 12 bytes. Decoding into a second record shows that each
// setter also renewed the token.
TEST(PeerToken, SettersReEncodeAndClamp) {
    PeerRecord r = makeRecord(127, 0, 0, 9, 40000, "a-very-long-name");
    EXPECT_EQ(32767, r.GetFileCount());
    EXPECT_EQ("a-very-long-", r.GetName());  // 12 bytes

    PeerRecord back;
    ASSERT_TRUE(back.SetToken(r.GetToken()));
    EXPECT_EQ(32767, back.GetFileCount());
    EXPECT_EQ("a-very-long-", back.GetName());

    r.SetFileCount(-5);
    EXPECT_EQ(0, r.GetFileCount());
    ASSERT_TRUE(back.SetToken(r.GetToken()));
    EXPECT_EQ(0, back.GetFileCount());

    // Reserved travels through the token.
    r.reserved = 0xBEEF;
    // reserved is a plain field, and assigning it does not renew the token, so the record has to
    // be encoded again before the value can travel.
    EncodePeerToken(r, 7);
    ASSERT_TRUE(back.SetToken(r.GetToken()));
    EXPECT_EQ(0xBEEF, back.reserved);
}

TEST(PeerToken, SettersStampTheTickLowByte) {
    // Must be in place before the record is made, because the setters read the tick as they
    // encode. Only the low byte 0x5A of 0x1234565A ends up in the token, which therefore equals
    // the first exact token above.
    platform::setTickSource([] { return 0x1234565Au; });
    PeerRecord r = makeRecord(127, 0, 0, 1, 1234, "peer-one");
    // Put back before the check, so that a failure cannot leave later tests with the frozen tick.
    platform::resetTickSource();
    EXPECT_EQ("AVofOrBj/v5ItmKyO/V17mPvX+BWkTVm", r.GetToken());  // t = 0x5A
}

TEST(PeerToken, NonTokensAreNoPeers) {
    const std::string good = "AVofOrBj/v5ItmKyO/V17mPvX+BWkTVm";
    // In order: one character short, one too long, padded so that it holds only 22 of the 24
    // bytes, a character outside the alphabet, an embedded space, and 32 NULs. The last four have
    // the right length, so length alone is not enough to accept a token.
    for (const std::string& bad : {good.substr(0, 31), good + "A", good.substr(0, 30) + "==",
                                   good.substr(0, 31) + "!", good.substr(0, 10) + " " + good.substr(11),
                                   std::string(32, '\0')}) {
        // The record starts out as a valid peer, so the checks below show that a refused token
        // also wipes the old token and address.
        PeerRecord r = makeRecord(1, 2, 3, 4, 5, "x");
        EXPECT_FALSE(r.SetToken(bad)) << bad;
        EXPECT_EQ("", r.GetToken());
        EXPECT_TRUE(r.GetAddress().IsCleared());
    }
}

TEST(PeerAddress, SockAddrAndResolve) {
    PeerAddress a;
    a.Set(127, 0, 0, 2, 7675);
    const sockaddr_in sa = a.ToSockAddr();
    EXPECT_EQ(AF_INET, sa.sin_family);
    EXPECT_EQ(htons(7675), sa.sin_port);
    EXPECT_EQ(htonl(0x7F000002), sa.sin_addr.s_addr);
    PeerAddress b;
    b.FromSockAddr(sa);
    EXPECT_EQ(a, b);
    EXPECT_EQ("127.0.0.2", b.ToText());

    // A dotted address is taken as it stands, whatever it would look up to.
    PeerAddress r;
    EXPECT_TRUE(r.Resolve("203.0.113.7", 80));
    EXPECT_EQ("203.0.113.7", r.ToText());
    EXPECT_EQ(80, r.port);
    EXPECT_TRUE(r.Resolve("localhost", 81));
    EXPECT_EQ(127, r.address[0]);
    // A failed lookup must not leave the localhost address from the line before in place; address
    // and port are both cleared.
    EXPECT_FALSE(r.Resolve("", 80));
    EXPECT_TRUE(r.IsCleared());
    EXPECT_EQ(0, r.port);
}

std::string tokenRun(int n, std::uint8_t t = 0) {
    std::string run;
    run.reserve(n * 32);
    for (int i = 0; i < n; ++i) {
        PeerRecord r = makeRecord(10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                  static_cast<std::uint8_t>(i), i % 1000, "p" + std::to_string(i));
        EncodePeerToken(r, t);
        run += r.GetToken();
    }
    return run;
}

TEST(CPIDList, FillsFromAGateReplyUpToItsCapacity) {
    CPIDList list;
    list.Allocate(CPIDList::kSessionCapacity);
    // One token more than the capacity: the surplus one is dropped, and the return value counts
    // only those stored.
    const std::string reply = tokenRun(50001);
    EXPECT_EQ(50000, list.AddTokens(reply, static_cast<int>(reply.size() / 32)));
    ASSERT_EQ(50000, list.GetCount());
    EXPECT_EQ(nullptr, list.GetItem(-1));
    EXPECT_EQ(nullptr, list.GetItem(50000));
    EXPECT_EQ("p49999", list.GetItem(49999)->GetName());

    // Searched and updated in place.
    const PeerRecord* p = list.FindByName("p31337");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ("10.0.122.105", p->GetAddress().ToText());
    EXPECT_EQ(337, p->GetFileCount());
    const int index = list.FindToken(p->GetToken());
    EXPECT_EQ(31337, index);
    PeerRecord* item = list.GetItem(index);
    // The setter renews the token inside the list's own record, so a search for the new text must
    // still arrive at the same index.
    item->SetFileCount(12);
    EXPECT_EQ(index, list.FindToken(item->GetToken()));
    // Encoded with t = 9 while p0 was stored with t = 0, so the text is no duplicate and only the
    // lack of room can refuse it.
    EXPECT_FALSE(list.AddUnique(tokenRun(1, 9)));  // full

    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    EXPECT_EQ(nullptr, list.FindByName("p0"));
}

TEST(CPIDList, TakesOnlyWholeValidTokens) {
    CPIDList list;
    list.Allocate(10);
    std::string reply = tokenRun(3);
    // Index 37 lies in the second token, characters 32 to 63. That token is skipped without ending
    // the read, and p2 moves up to index 1, leaving no gap.
    reply[32 + 5] = '*';  // the second token is broken
    reply += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";  // 31 characters: 127 in all
    EXPECT_EQ(2, list.AddTokens(reply, static_cast<int>(reply.size() / 32)));
    EXPECT_EQ("p0", list.GetItem(0)->GetName());
    EXPECT_EQ("p2", list.GetItem(1)->GetName());

    // A count beyond what the run holds reads no further than the run.
    list.Clear();
    // The run is 64 characters long while the count asks for 1000 tokens, so the length of the
    // text sets the limit. Adding after Clear needs no new Allocate.
    EXPECT_EQ(2, list.AddTokens(tokenRun(2).substr(0, 95), 1000));
    EXPECT_EQ(0, list.AddTokens("", 5));
    EXPECT_EQ(0, list.AddTokens(tokenRun(1), -1));
}

TEST(CPIDList, AddUniqueComparesTokenText) {
    CPIDList list;
    list.Allocate(3);
    PeerRecord r = makeRecord(127, 0, 0, 3, 10, "me");
    EncodePeerToken(r, 1);
    const std::string first(r.GetToken());
    EXPECT_TRUE(list.AddUnique(first));
    EXPECT_FALSE(list.AddUnique(first));
    EXPECT_EQ(1, list.GetCount());
    // Only t differs, but that changes the text, so the list takes the same peer a second time.
    // Equality here means the same token, not the same address or name.
    EncodePeerToken(r, 2);  // the same peer encoded at another moment
    EXPECT_TRUE(list.AddUnique(r.GetToken()));
    EXPECT_FALSE(list.AddUnique("not a token"));
    // This one has a token's length but not its alphabet, while the text before it already fails
    // on length.
    EXPECT_FALSE(list.AddUnique(std::string(32, '!')));
    EXPECT_EQ(2, list.GetCount());
    // Two records are now named "me", and the search returns the first of them.
    EXPECT_EQ(list.GetItem(0), list.FindByName("me"));

    // Re-allocating never leaves the count beyond the records.
    list.Allocate(1);
    EXPECT_EQ(1, list.GetCount());
    EXPECT_EQ(nullptr, list.GetItem(1));
}

}  // namespace
}  // namespace tn
