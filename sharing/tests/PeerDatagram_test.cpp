/*
 * Checks the peer datagram format in memory, with no socket: a kind byte of 1, two tick bytes with
 * the low one first, a command that ends in a colon, then the body. Small helpers build raw
 * datagrams and expected tokens, and several tests run a table of cases through one function. Both
 * directions are covered, from a keyword to query lines and from a result line back to a record.
 */
#include "sharing/PeerDatagram.h"

#include "shell/PeerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tn::sharing {
namespace {

// Takes numbers so that zero bytes and values above 127 go in as they are; a plain string literal
// would end at the first zero.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

std::optional<DatagramView> parse(const std::string& d) {
    return ParsePeerDatagram(reinterpret_cast<const uint8_t*>(d.data()), d.size());
}

// A list of `n` peers with distinct tokens (name "p<i>", address 127.0.<i/256>.<i%256>).
void fillPeers(CPIDList& list, int n) {
    list.Allocate(CPIDList::kSessionCapacity);
    for (int i = 0; i < n; ++i) {
        PeerRecord r;
        PeerAddress a;
        // Two bytes carry the index, so addresses stay distinct past 255: peer 499 gets
        // 127.0.1.243.
        a.Set(127, 0, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i % 256), 0);
        r.SetAddress(a);
        r.SetName("p" + std::to_string(i));
        ASSERT_TRUE(list.AddUnique(r.GetToken()));
    }
}

std::string tokensOf(const CPIDList& list, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += list.GetItem(i)->GetToken();
    return s;
}

TEST(PeerDatagram, SizeAndKindGates) {
    const struct {
        std::string datagram;
        bool handled;
    } cases[] = {
        {bytes({1, 0, 0}), false},                               // 3 bytes
        {bytes({1, 0, 0, 'P'}), false},                          // 4 bytes: reaches the dispatcher, dropped
        {bytes({1, 0, 0, 'P', ':'}), true},                      // 5 bytes
        {bytes({1, 0, 0}) + "P:" + std::string(1018, 'x'), true},   // 1,023
        {bytes({1, 0, 0}) + "P:" + std::string(1019, 'x'), false},  // 1,024
        {bytes({2, 0, 0}) + "P:abc", false},                     // kind
        {bytes({0, 0, 0}) + "P:abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.datagram).has_value(), c.handled) << c.datagram.size();
}

TEST(PeerDatagram, SplitsAtTheFirstColonAndEndsAtAZero) {
    const std::string peerQuery = bytes({1, 0x34, 0x12}) + "PQ:T,1:x";
    auto d = parse(peerQuery);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tick[0], 0x34);
    EXPECT_EQ(d->tick[1], 0x12);
    EXPECT_EQ(d->command, "PQ:");
    EXPECT_EQ(d->body, "T,1:x");

    const std::string withZero = bytes({1, 0, 0}) + std::string("P:ab\0cd", 7);
    d = parse(withZero);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->body, "ab");

    // A datagram without a colon is still accepted; the empty command is what marks it.
    const std::string noColon = bytes({1, 0, 0}) + "NOCOLON";
    d = parse(noColon);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->command.empty());
}

TEST(PeerDatagram, BuildsHeaderFromTheLowTickBits) {
    // Of 0xABCD1234 just 0x1234 travels, as 0x34 then 0x12; the upper half is dropped.
    EXPECT_EQ(BuildPeerDatagram(0xABCD1234u, "Q:", "+a\n"), bytes({1, 0x34, 0x12}) + "Q:+a\n");
    // This form takes the two tick bytes ready-made, as a reply does when it echoes those of the
    // query.
    EXPECT_EQ(BuildPeerDatagram(uint8_t{0xF0}, uint8_t{0xFF}, "PR:", ""), bytes({1, 0xF0, 0xFF}) + "PR:");
}

TEST(PeerDatagram, QueryBuilding) {
    // The first minus sign switches from wanted to excluded words and the switch stays on, so
    // "Two" is excluded as well. Later minus signs are plain text, which is why "b-c" stays whole.
    const struct {
        const char* keyword;
        const char* query;
    } cases[] = {
        {"love song", "+love\n+song\n"},
        {"a -b", "+a\n-b\n"},
        {"  Love  -  Song  Two ", "+Love\n-Song\n-Two\n"},
        {"-only words", "-only\n-words\n"},
        {"a-b-c", "+a\n-b-c\n"},
        {"[]", "+[]\n"},
        {"   ", ""},
        {"-", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildQuery(c.keyword), c.query) << c.keyword;
}

TEST(PeerDatagram, PeerListQueryOn500Peers) {
    CPIDList peers;
    fillPeers(peers, 500);
    // A body is a start and a count. T counts the start back from the end: "T,50" gives 500 - 50 =
    // 450. An answer holds at most ten records, so that one ends at 459. A start outside 0 to 499
    // or a count below 1 gives no answer.
    const struct {
        const char* body;
        int from, to;  // expected records; from > to: no answer
    } cases[] = {
        {"T,1", 499, 499},
        {"T,50", 450, 459},  // start is taken before the count is limited
        {"0,3", 0, 2},
        {"495,10", 495, 499},
        {"0,0", 1, 0},
        {"600,1", 1, 0},
        {"500,1", 1, 0},
        {"-1,1", 1, 0},
        {"T,501", 1, 0},
        {"7", 0, 6},   // no comma: empty start reads as 0, the whole body is the count
        {"x,2", 0, 1}, // a start that is no number reads as 0
        {"3,y", 1, 0},
        {"T,-1", 1, 0},
        {"T,-9223372036854775808", 1, 0},  // the extreme count must not overflow the start
        {"0,9223372036854775807", 0, 9},
    };
    for (const auto& c : cases) {
        const std::string expected = c.from <= c.to ? tokensOf(peers, c.from, c.to) : std::string();
        EXPECT_EQ(AnswerPeerListQuery(c.body, peers), expected) << c.body;
    }
}

TEST(PeerDatagram, PeerReplyBodies) {
    const std::string t1(32, 'A'), t2(32, 'B');
    // Tokens are 32 characters long. A body that is no whole multiple is refused entirely, so 33
    // characters don't yield the one token they contain.
    EXPECT_TRUE(SplitPeerTokens(std::string(33, 'A')).empty());
    EXPECT_TRUE(SplitPeerTokens(std::string(31, 'A')).empty());
    EXPECT_TRUE(SplitPeerTokens("").empty());
    const std::string body = t1 + t2;
    const auto two = SplitPeerTokens(body);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], t1);
    EXPECT_EQ(two[1], t2);
}

std::string resultLine(int n, size_t pathLength = 40) {
    std::string path = "C:\\Music\\" + std::string(pathLength, 'a' + n % 26) + ".mp3";
    // Nine fields each end in a line feed and "\r\n" closes the record. With the default path
    // length that makes 128 bytes, whatever n is.
    return path + "\n4000000\n03:45\n128\nArtist\nTitle\nAlbum\n3\n" + std::string(32, 'f') + "\n\r\n";
}

TEST(PeerDatagram, AnswerPackingFillsDatagramsWithWholeLines) {
    const std::string query = "+love\n-hate\n";
    // The query's line feeds become bars, because a line feed ends the answer's head.
    const std::string header = AnswerHeader("nick", query);
    EXPECT_EQ(header, "nick\t+love|-hate|\t");
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += resultLine(i);  // about 120 bytes each
    std::vector<std::string> datagrams;
    int counted = 0;
    const int sent = PackAnswer(lines, header, 0x11, 0x22, [&](std::string_view d, int n) {
        datagrams.emplace_back(d);
        counted += n;
    });
    EXPECT_EQ(sent, 50);
    EXPECT_EQ(counted, 50);
    ASSERT_GT(datagrams.size(), 1u);
    std::string joined;
    // 3 bytes of kind and tick, "R:", the 18 characters of the header and a line feed: each
    // datagram repeats these 24 bytes.
    const std::string start = bytes({1, 0x11, 0x22}) + "R:" + header + "\n";
    for (const auto& d : datagrams) {
        EXPECT_LE(d.size(), kMaxDatagram);
        ASSERT_EQ(d.compare(0, start.size(), start), 0);
        // Filled as far as the next line allows.
        if (&d != &datagrams.back()) {
            EXPECT_GT(d.size() + resultLine(0).size(), kMaxDatagram);
        }
        joined += d.substr(start.size());
    }
    // Equal text shows that no line was split, lost, doubled or moved.
    EXPECT_EQ(joined, lines);
}

TEST(PeerDatagram, AnswerLineTooLongForAnyDatagramIsDropped) {
    const std::string header = AnswerHeader("n", "+a\n");
    // The middle line has 1,088 bytes, more than a datagram holds. It is left out and not counted,
    // and packing goes on with the next one.
    const std::string lines = resultLine(0) + resultLine(1, 1000) + resultLine(2);
    std::vector<std::string> datagrams;
    const int sent = PackAnswer(lines, header, 0, 0, [&](std::string_view d, int) { datagrams.emplace_back(d); });
    EXPECT_EQ(sent, 2);
    std::string joined;
    for (const auto& d : datagrams) joined += d.substr(3 + 2 + header.size() + 1);
    EXPECT_EQ(joined, resultLine(0) + resultLine(2));
}

TEST(PeerDatagram, AnswerHeadAndLines) {
    auto head = ParseAnswerHead("nick\t+a|-b|\t\nrest");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->nick, "nick");
    EXPECT_EQ(head->query, "+a\n-b\n");
    EXPECT_EQ(head->linesStart, 13u);
    head = ParseAnswerHead("lonely\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->nick, "lonely");
    EXPECT_EQ(head->query, "");
    EXPECT_FALSE(ParseAnswerHead("no line end"));

    SEARCHRECORD r;
    const std::string line = resultLine(0);
    // The parser gets the line without its closing "\r\n", which the caller must have cut off.
    ASSERT_TRUE(ParseResultLine(std::string_view(line).substr(0, line.size() - 2), r));
    EXPECT_EQ(r.Size, 4000000);
    EXPECT_EQ(r.LengthText, "03:45");
    EXPECT_EQ(r.BitrateText, "128");
    EXPECT_EQ(r.Artist, "Artist");
    EXPECT_EQ(r.Title, "Title");
    EXPECT_EQ(r.Album, "Album");
    EXPECT_EQ(r.Track, "3");
    EXPECT_EQ(r.FileId, std::string(32, 'f'));
    EXPECT_FALSE(ParseResultLine("a\nb\nc\n", r));
}

TEST(PeerDatagram, ResponseTimeFromEchoedTick) {
    // Only the low 16 bits of the clock are compared: 0x5678 - 0x5600 = 0x78. When the echoed
    // value is the larger one, the result is a flat 1000, not the 32 that a wrapped subtraction
    // would give for 0x0010 - 0xFFF0.
    const struct {
        uint32_t now;
        uint8_t lo, hi;
        int32_t ms;
    } cases[] = {
        {0x00010010, 0x00, 0x00, 0x10},
        {0x12345678, 0x00, 0x56, 0x78},
        {0x0000FFFF, 0x00, 0x00, 0xFFFF},
        {0x00000010, 0xF0, 0xFF, 1000},  // the 16-bit tick wrapped
        {0x0000ABCD, 0xCD, 0xAB, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ResponseTimeMs(c.now, c.lo, c.hi), c.ms) << std::hex << c.now;
}

}  // namespace
}  // namespace tn::sharing
