// The main window's command receiver and its private-network probe.

#include "shell/MainCommand.h"

#include <gtest/gtest.h>

#include "devservice/DevService.h"
#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/ProbeWalker.h"
#include "shell/tests/SessionFixture.h"

namespace tn {
namespace {

using sessiontest::SessionTest;

// Each case pairs the message's data number and raw bytes with the parsed command and parameter,
// or with nullopt when the number is refused. Of the numbers tried, 100 is taken and 0, 99 and
// 1124 are not, whatever the text says. The keys are not checked: everything up to the first "="
// of a line is dropped, so "A=B=C\r" gives "B=C\r" with its carriage return kept.
TEST(MainCommandText, ParsesTheStartersText) {
    struct Case {
        uint64_t data;
        std::string bytes;
        std::optional<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {100, "COMMAND=jump\nPARAM=http://x/?a=b\n", {{"jump", "http://x/?a=b"}}},  // first "=" only
        {100, std::string("COMMAND=song\nPARAM=k1\n\0", 22), {{"song", "k1"}}},     // NUL counted in cbData
        {100, std::string("COMMAND=so\0ng\nPARAM=k1\n", 23), {{"so", ""}}},          // a NUL ends the text
        {100, "COMMAND=album\nPARAM=x|y|z", {{"album", "x,y,z"}}},                   // "|" -> ",", no last newline
        {100, "COMMAND=refresh", {{"refresh", ""}}},                                 // one line
        {100, "refresh\ntoken", {{"refresh", "token"}}},                             // no "=": whole lines
        {100, "", {{"", ""}}},
        {100, "A=B=C\r\nP=|", {{"B=C\r", ","}}},
        {0, "COMMAND=song\nPARAM=k\n", std::nullopt},
        {99, "COMMAND=song\nPARAM=k\n", std::nullopt},
        {1124, "COMMAND=song\nPARAM=k\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseMainCommandText(c.data, c.bytes);
        // A mismatch has to stop the test here, because the checks below dereference c.expected
        // whenever got holds a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.bytes;
        if (got) {
            EXPECT_EQ(got->command, c.expected->first) << c.bytes;
            EXPECT_EQ(got->param, c.expected->second) << c.bytes;
        }
    }
}

// The word travels as Base64 and comes back as raw bytes, here six for the first text. Input that
// is not Base64 and a word over the limit both give an empty string, so a caller cannot tell them
// from an empty word.
TEST(MainCommandText, SearchWordIsBase64OfAtMost255Bytes) {
    EXPECT_EQ(DecodeSearchWord("7KCV7Iqk"), "\xEC\xA0\x95\xEC\x8A\xA4");
    EXPECT_EQ(DecodeSearchWord("not base64!"), "");
    char encoded[2048];
    // The two lengths sit on either side of the limit. As Base64 they take 340 and 344 characters,
    // so both fit the buffer with room to spare.
    const std::string fits(255, 'a'), over(256, 'a');
    Base64EncodeText(fits.c_str(), encoded, sizeof encoded);
    EXPECT_EQ(DecodeSearchWord(encoded), fits);
    Base64EncodeText(over.c_str(), encoded, sizeof encoded);
    EXPECT_EQ(DecodeSearchWord(encoded), "");  // never cut to 255
}

// All five hooks append to one vector, a verb followed by the argument, so a test can compare the
// order of calls across different hooks as well as their contents.
struct RecordingCommands : MainCommandHooks {
    std::vector<std::string> calls;
    void searchFor(const std::string& w) override { calls.push_back("search " + w); }
    void setSearchKeyword(const std::string& w) override { calls.push_back("keyword " + w); }
    void jumpTo(const std::string& u) override { calls.push_back("jump " + u); }
    void replaceSearchBrowser() override { calls.push_back("new browser"); }
    void setCommandLineToken(const std::string& t) override { calls.push_back("token " + t); }
};

// Adds a second recorder to the session fixture. What RunMainCommand asks of the main window lands
// in commands, while what the session asks through its own hooks lands in hooks, and the tests
// below check both to see which way a command went.
class CommandTest : public SessionTest {
protected:
    // Sends a command through the real parser, so "|" in param reaches the command as ",". The
    // parse result is dereferenced unchecked, which holds because the number 100 is accepted. A
    // newline inside either argument would shift the lines the parser reads.
    void run(const std::string& command, const std::string& param) {
        RunMainCommand(*session, commands, *ParseMainCommandText(100, "COMMAND=" + command + "\nPARAM=" + param + "\n"));
    }
    RecordingCommands commands;
};

// Runs the same commands before and after log-in. Before it, xdown, song, sword and jump leave
// their arguments in the session's parked fields, and OnLoggedIn later carries them out through
// the session hooks.
TEST_F(CommandTest, CommandsBeforeLogInAreParkedAndReplayed) {
    char word[64];
    Base64EncodeText("evening", word, sizeof word);
    run("xdown", "list|1");
    run("song", "s1");
    run("album", "a1");
    run("sword", word);
    run("jump", "http://h/p?x|y");
    // A command the receiver does not know leaves no trace: neither recorder below shows an entry
    // for it.
    run("unknown", "z");
    EXPECT_EQ(session->parkedSongList, "list,1");
    EXPECT_EQ(session->parkedSong, "s1");
    EXPECT_TRUE(session->parkedSearch);
    EXPECT_TRUE(session->parkedJump);
    EXPECT_EQ(session->parkedJumpUrl, "http://h/p?x,y");
    // The search word is shown as the keyword at once, and only the search itself waits for
    // log-in.
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"keyword evening"}));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"job GETALBUM a1"}));  // "album" acts at once

    // Only the session recorder is emptied, so the next check sees the replay alone. commands
    // keeps "keyword evening", which is why that entry still leads the last comparison of this
    // test.
    hooks.calls.clear();
    OnLoggedIn(*session);
    // The replay has its own fixed order, whatever order the commands came in: search, jump, song,
    // then song list. Here the list was parked first and is imported last.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"online", "parked search", "jump http://h/p?x,y",
                                                     "job GETSONG s1", "import list,1"}));
    EXPECT_EQ(session->status.message(), Ansi("곡정보 수집중..."));
    // Replaying has to empty the parked state, or the next log-in would run the same commands
    // again.
    EXPECT_FALSE(session->parkedSearch || session->parkedJump);
    EXPECT_TRUE(session->parkedSong.empty() && session->parkedSongList.empty());

    // Logged in, the same commands act at once.
    hooks.calls.clear();
    run("xdown", "l2");
    run("song", "s2");
    run("sword", word);
    run("jump", "http://h/2");
    // Once logged in, the list and the song still go through the session hooks, but search and
    // jump now go to the main window's hooks instead of the parked variants.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"import l2", "job GETSONG s2"}));
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"keyword evening", "search evening", "jump http://h/2"}));
    EXPECT_FALSE(session->parkedSearch || session->parkedJump);
}

// Both commands are judged by the user id inside the token. login acts only when that user differs
// from the session's, and refresh only when it is the same.
TEST_F(CommandTest, LoginAndRefreshFollowTheTokensUser) {
    configure();
    service.setNick("carol", "Carol");
    service.setNick("dave", "Dave");
    // The session is made carol's by assigning its fields, without asking the gate, so any gate
    // request seen later comes from the commands under test.
    session->token = devservice::DevService::MintToken("carol");
    session->setUserId("carol");
    session->nick = "Carol";

    run("login", "garbage");  // no user id in it
    EXPECT_EQ(session->status.message(), "Tavenora");
    EXPECT_EQ(session->status.title(), "Tavenora");
    run("login", devservice::DevService::MintToken("carol"));  // the same user: nothing
    // Covers both log-ins above: neither the unreadable token nor the one for the current user may
    // touch the browser or reach the gate.
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_TRUE(received(devservice::kGatePath).empty());

    run("refresh", devservice::DevService::MintToken("dave"));  // someone else's: nothing
    EXPECT_TRUE(received(devservice::kUtilityPath).empty());
    run("refresh", devservice::DevService::MintToken("carol"));
    EXPECT_EQ(received(devservice::kUtilityPath).size(), 1u);

    // Kept in a variable so that the token sent, the one handed to the window and the one stored
    // in the session can be compared as the same text.
    const std::string dave = devservice::DevService::MintToken("dave");
    run("login", dave);
    // The browser is replaced before the new token is handed over, and the comparison fixes that
    // order.
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"new browser", "token " + dave}));
    EXPECT_EQ(session->token, dave);
    EXPECT_EQ(session->userId(), "dave");
    // The test gave this nickname only to the service, while the session still held "Carol".
    EXPECT_EQ(session->nick, "Dave");
    EXPECT_TRUE(session->loggedIn);
    // A new log-in without a log-out: "in" for dave, no "out".
    const auto gate = received(devservice::kGatePath);
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_NE(gate[0].find("com=in"), std::string::npos);
}

// A session whose peer list holds n peers at 10.0.x.y.
void fillPeers(LoginSession& s, int n) {
    std::string run;
    for (int i = 0; i < n; ++i) {
        PeerRecord r;
        PeerAddress a;
        a.Set(10, 0, static_cast<uint8_t>(i / 250), static_cast<uint8_t>(i % 250 + 1), 7674);
        r.SetAddress(a);
        run += r.GetToken();
    }
    s.peerList.Clear();
    // AddTokens returns how many tokens it stored, so this also fails if the list has no room for
    // n. In a helper, ASSERT_EQ only leaves the helper, and the calling test runs on.
    ASSERT_EQ(s.peerList.AddTokens(run, n), n);
}

// The index fillPeers gave the peer at this address.
int peerIndex(uint32_t address) {
    PeerAddress a;
    a.SetNetworkOrder(address, 0);
    uint8_t b0, b1, b2, b3;
    a.GetParts(b0, b1, b2, b3);
    return b2 * 250 + b3 - 1;
}

// With 200 peers the first walk goes from index 199 down to 98, which is 102 sends. The next one
// starts at 198, one below the first start.
TEST(ProbeWalker, WalksDownTheNewestHundredThenStartsAgain) {
    LoginSession s;
    fillPeers(s, 200);
    ProbeWalker probe;
    std::vector<int> sent;
    auto send = [&](uint32_t address) { sent.push_back(peerIndex(address)); };
    // 624 ticks hold 104 sixth ticks, yet nothing is sent without a private network. These ticks
    // do not move the walk either, since the run below still begins at the last peer.
    for (unsigned tick = 1; tick <= 6 * 104; ++tick) probe.Tick(tick, s, send);
    EXPECT_TRUE(sent.empty());  // only from a private network
    s.privateNetwork = true;
    for (unsigned tick = 1; tick <= 6 * 104; ++tick) probe.Tick(tick, s, send);
    ASSERT_EQ(sent.size(), 104u);  // one every sixth tick
    for (int i = 0; i < 102; ++i) EXPECT_EQ(sent[i], 199 - i);
    EXPECT_EQ(sent[102], 198);
    EXPECT_EQ(sent[103], 197);
}

}  // namespace
}  // namespace tn
