// The scrambler's wire bytes are shared with the service and every other copy of the program,
// so the expected texts below were computed independently of this code (a separate script
// implementing the table, the key formula and the XOR/Base64 steps from the constants).
#include "shell/Scrambler.h"
#include "shell/Utility.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace tn {
namespace {

using KeyPtr = std::unique_ptr<mssl_key, decltype(&mssl_free_key)>;
KeyPtr makeKey(const char* word) { return KeyPtr(mssl_make_key(word), mssl_free_key); }

std::string encode(const mssl_key* key, const std::string& text) {
    std::string out(mssl_encoded_length(text.size()) + 1, '\0');
    EXPECT_EQ(1, mssl_encode_bytes(key, text.data(), text.size(), out.data(), out.size()));
    out.resize(out.size() - 1);
    return out;
}

TEST(Scrambler, KeyWordGivesTheSharedKey) {
    const auto key = makeKey("TvNr");
    ASSERT_TRUE(key);
    EXPECT_EQ(184, key->bytes[0]);
    EXPECT_EQ(129, key->bytes[1]);
    EXPECT_EQ(162, key->bytes[2]);
    EXPECT_EQ(192, key->bytes[3]);
    // One-letter and two-letter words exercise the last position's lone byte.
    const auto a = makeKey("A");
    EXPECT_EQ((std::array<int, 4>{a->bytes[0], a->bytes[1], a->bytes[2], a->bytes[3]}),
              (std::array<int, 4>{149, 5, 43, 0}));
    const auto ab = makeKey("ab");
    EXPECT_EQ((std::array<int, 4>{ab->bytes[0], ab->bytes[1], ab->bytes[2], ab->bytes[3]}),
              (std::array<int, 4>{198, 226, 20, 61}));
    EXPECT_EQ(nullptr, mssl_make_key(nullptr));
}

TEST(Scrambler, ExactScrambledTexts) {
    const auto key = makeKey("TvNr");
    EXPECT_EQ("8l+h", encode(key.get(), "abc"));
    EXPECT_EQ("oQ3wdD3ZRQzJCsk3cDbMIAsrs9DBBw6yd3isLTt+Tg==", encode(key.get(), "20261212103000|tavenora|user01|"));

    // 300 bytes: the table column wraps at position 256, so the output repeats from there.
    std::string data;
    for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
    for (int i = 0; i < 44; ++i) data += static_cast<char>(i);
    const std::string out = encode(key.get(), data);
    EXPECT_EQ(400u, out.size());
    EXPECT_EQ("kzzAQQjucjnwM/AMTAu+W3pMxK26YHnZ", out.substr(0, 32));
    EXPECT_EQ("7pM8wEEI7nI58DPwDEwLvlt6TMStumB52RoS00QXUizIr6iMhObtUt4Bzww4", out.substr(340));
}

TEST(Scrambler, ProcessKeyAndQueryValue) {
    InitTextScrambler();
    const std::string fields = "20261212103000|tavenora|user01|";
    EXPECT_EQ("?val=oQ3wdD3ZRQzJCsk3cDbMIAsrs9DBBw6yd3isLTt%2BTg%3D%3D", "?val=" + EscapeUrlText(ScrambleText(fields)));
    EXPECT_EQ(fields, UnscrambleText(ScrambleText(fields)));

    FreeTextScrambler();
    EXPECT_EQ("", ScrambleText("abc"));
    EXPECT_EQ("", UnscrambleText("8l+h"));
    InitTextScrambler();
    EXPECT_EQ("abc", UnscrambleText("8l+h"));
}

TEST(Scrambler, RoundTripsEveryLengthUpToTheLimit) {
    InitTextScrambler();
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 257u, 767u, 768u, 769u, 196604u, 196605u}) {
        std::string t(n, '\0');
        for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>(1 + (i * 7919) % 255);  // no NULs
        const std::string s = ScrambleText(t);
        EXPECT_EQ((n + 2) / 3 * 4, s.size()) << n;
        EXPECT_EQ(t, UnscrambleText(s)) << n;
    }
    EXPECT_EQ("", ScrambleText(std::string(196606, 'x')));
    EXPECT_EQ("", UnscrambleText(std::string(262144, 'A')));
}

TEST(Scrambler, MalformedInputDecodesToNothing) {
    const auto key = makeKey("TvNr");
    char out[64];
    for (const char* bad : {"8l+", "8l+hA", "8l=h", "8===", "=l+h", "8l+h8l==8l+h", "8l!h", "8l h", "8l+h\r\n"}) {
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(0, mssl_decode(key.get(), bad, out, sizeof out)) << bad;
        EXPECT_STREQ("", out) << bad;
        EXPECT_EQ(0u, mssl_decoded_length(bad)) << bad;
    }
    EXPECT_EQ(3u, mssl_decoded_length("8l+h"));
    EXPECT_EQ(2u, mssl_decoded_length("8l8="));
    EXPECT_EQ(1u, mssl_decoded_length("8l=="));
    EXPECT_EQ(0u, mssl_decoded_length(""));
    EXPECT_EQ("", UnscrambleText("8l!h"));
}

TEST(Scrambler, CapacityIsHonoured) {
    const auto key = makeKey("TvNr");
    char out[8];
    std::memset(out, 'z', sizeof out);
    // Encoding "abc" needs 4 characters and a NUL.
    EXPECT_EQ(0, mssl_encode(key.get(), "abc", out, 4));
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ('z', out[4]);
    EXPECT_EQ(1, mssl_encode(key.get(), "abc", out, 5));
    EXPECT_STREQ("8l+h", out);
    // Decoding it needs 3 bytes and a NUL.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(0, mssl_decode(key.get(), "8l+h", out, 3));
    EXPECT_EQ('z', out[3]);
    EXPECT_EQ(1, mssl_decode(key.get(), "8l+h", out, 4));
    EXPECT_STREQ("abc", out);
    EXPECT_EQ(0, mssl_encode(nullptr, "abc", out, sizeof out));
    EXPECT_EQ(0, mssl_decode(key.get(), nullptr, out, sizeof out));
}

TEST(Scrambler, ParseServiceReplyTakesTheThirdField) {
    InitTextScrambler();
    // "tok|20261212|user77|rest", scrambled, as it comes percent-encoded on a command line.
    EXPECT_EQ("user77", ParseServiceReply("51KpPj7bRgjJCMs1PHPDMRhq4cLcEBy6"));
    EXPECT_EQ("user77", ParseServiceReply(EscapeUrlText(ScrambleText("tok|20261212|user77|rest"))));
    EXPECT_EQ("", ParseServiceReply(ScrambleText("a|b|c")));  // only two "|"
    EXPECT_EQ("", ParseServiceReply(ScrambleText("a||")));
    EXPECT_EQ("", ParseServiceReply(ScrambleText("||||").substr(1)));  // not well-formed
    EXPECT_EQ("", ParseServiceReply(""));
    EXPECT_EQ("", ParseServiceReply("%%%"));
}

}  // namespace
}  // namespace tn
