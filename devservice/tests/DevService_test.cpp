/*
 * Runs a live service on loopback and checks it from both sides: the raw replies a client gets,
 * and what the service object has recorded meanwhile. Each test has a fresh service, so nicks,
 * peers and logs do not carry over. Requests go through the fixture's GET helper, and gate calls
 * are built from a minted user token plus a peer token. The gate leaves state behind between
 * requests, so the order of calls within a test matters.
 */
#include "devservice/DevService.h"

#include <gtest/gtest.h>

#include "devservice/tests/RawHttp.h"
#include "shell/PeerList.h"
#include "shell/Utility.h"

namespace tn::devservice {
namespace {

using testing::Get;

class DevServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests call ScrambleText and UnscrambleText themselves, so the scrambler is set up
        // first, before the service starts.
        InitTextScrambler();
        ASSERT_TRUE(service.start());
    }
    testing::RawReply get(const std::string& target) { return Get("127.0.0.1", service.port(), target); }

    // Encodes a name with the address 127.0.0.`last`:7674. Two names with the same `last` give
    // different tokens for one address, which the gate test uses for bob.
    static std::string token(const char* name, uint8_t last) {
        PeerRecord r;
        PeerAddress a;
        a.Set(127, 0, 0, last, 7674);
        r.SetAddress(a);
        r.SetName(name);
        return std::string(r.GetToken());
    }
    std::string gate(const std::string& user, const std::string& pid, const std::string& com) {
        return get(std::string(kGatePath) + "?uid=" + DevService::MintToken(user) + "&pid=" + EscapeUrlText(pid) +
                   "&com=" + com)
            .body;
    }

    DevService service;
};

TEST_F(DevServiceTest, MintedTokenCarriesTheUserIdAsThirdField) {
    for (const std::string id : {"alice", "user 7", "a&b=c"}) EXPECT_EQ(ParseServiceReply(DevService::MintToken(id)), id);
}

TEST_F(DevServiceTest, ConfigurationPointsAtItself) {
    auto reply = get("/tavenora6.conf");
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("[URL_LOGIN]\n" + service.baseUrl() + kGatePath + "\n"), std::string::npos) << reply.body;
    // Set while the service is running: the next request must already get the new text.
    service.setConfigText("garbage");
    EXPECT_EQ(get("/tavenora6.conf").body, "garbage");
}

TEST_F(DevServiceTest, AccountLines) {
    service.setNick("bob", "Bobby");
    service.setServiceTime("20260102030405");
    EXPECT_EQ(get(std::string(kUtilityPath) + "?action=nick&id=bob").body,
              "NICK:Bobby\nTIME:20260102030405\nMON:" + service.baseUrl() + kMonitorPath + "\n");
    // carol has no nick set, so her id comes back in its place. Only the start of the reply is
    // compared.
    EXPECT_EQ(get(std::string(kUtilityPath) + "?action=nick&id=carol").body.rfind("NICK:carol\n", 0), 0u);
    EXPECT_EQ(get(std::string(kUtilityPath) + "?action=other").status, 400);
}

TEST_F(DevServiceTest, GateLearnsPeersAndForgetsThemAtOut) {
    const std::string a = token("a", 2), b = token("b", 3), b2 = token("b2", 3);
    EXPECT_EQ(gate("alice", a, "in"), a);
    EXPECT_EQ(gate("bob", b, "in"), a + b);
    EXPECT_EQ(gate("bob", b2, "alive"), a + b2);  // a re-encoded token replaces the old one
    EXPECT_EQ(gate("alice", a, "ping"), "OK");
    EXPECT_EQ(gate("alice", a, "out"), "OK");
    // After alice's "out" the list holds bob alone, with the token his last "alive" brought.
    EXPECT_EQ(gate("bob", b2, "get"), b2);
    // A token that is not one is not listed; an unreadable uid is refused.
    EXPECT_EQ(gate("carol", "<html>not a token at all......</html>", "in"), b2);
    EXPECT_EQ(get(std::string(kGatePath) + "?uid=garbage&pid=x&com=in").status, 400);
    EXPECT_EQ(gate("bob", b2, "dance"), "unknown command\n");
    ASSERT_EQ(service.onlinePeers().size(), 1u);
    EXPECT_EQ(service.onlinePeers()[0].first, "bob");
}

TEST_F(DevServiceTest, LockerAuthorisationElementsUnscrambleWithProductWord) {
    const std::string body = get("/Gate/BrelioUpDown.php?breliogbn=auth").body;
    // Cuts out the text between two tags and unscrambles it; the result is the value, a bar and
    // the product word.
    auto between = [&](const std::string& open, const std::string& close) {
        size_t b = body.find(open) + open.size();
        return UnscrambleText(body.substr(b, body.find(close) - b));
    };
    EXPECT_EQ(between("<authString>", "</authString>"), "devservice-locker|tavenora");
    EXPECT_EQ(between("<serviceHost>", "</serviceHost>"), "127.0.0.1|tavenora");
}

TEST_F(DevServiceTest, RecordsUsageReportsAndRequests) {
    const std::string report = "tavenora|alice|18991230000000:20260101000000:1:2:3:4|20260101000000";
    // The report is scrambled first and escaped second; the service undoes both and keeps the
    // plain text. The unreadable "%%%" gets 400 and adds no report.
    EXPECT_EQ(get("/Gate/TaveP2P/P2PProcess.php?queryid=1&val=" + EscapeUrlText(ScrambleText(report))).status, 200);
    EXPECT_EQ(get("/Gate/TaveP2P/P2PProcess.php?queryid=1&val=%%%").status, 400);
    EXPECT_EQ(service.usageReports(), std::vector<std::string>{report});
    EXPECT_EQ(get("/devservice/usage").body, report + "\n");
    EXPECT_EQ(get("/nowhere").status, 404);
    const auto log = service.requests();
    // The log also keeps refused requests, in order and with the target as sent, so entry 1 is the
    // "%%%" request.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1].target, "/Gate/TaveP2P/P2PProcess.php?queryid=1&val=%%%");
    EXPECT_EQ(log[1].status, 400);
}

}  // namespace
}  // namespace tn::devservice
