/*
 * Checks the Base64 and percent-encoding helpers against tables of literal texts and bytes, CP949
 * syllables among them. The Base64 helpers write into a caller's buffer, return a length and leave
 * an empty text when they refuse; the percent helpers return strings.
 */
#include "shell/Utility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tn {
namespace {

std::string decodeText(const char* text, std::size_t capacity = 256) {
    // Filled with 'z' so that a missing NUL shows as a wrong length. Results with a NUL inside
    // would fail the strlen comparison too.
    std::string out(capacity, 'z');
    const std::size_t n = Base64DecodeText(text, out.data(), capacity);
    EXPECT_EQ(n, std::strlen(out.c_str())) << text;
    return out.substr(0, n);
}

TEST(Base64Text, EncodesRfc4648Vectors) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
                 {"\xFF\xFE\xFD", "//79"}, {"\xB0\xA1", "sKE="}};
    for (const auto& c : cases) {
        char out[32];
        EXPECT_EQ(std::strlen(c.encoded), Base64EncodeText(c.plain, out, sizeof out)) << c.plain;
        EXPECT_STREQ(c.encoded, out);
        // Decoding an empty text is tested with the refused ones below.
        if (*c.plain) {
            EXPECT_EQ(c.plain, decodeText(c.encoded));
        }
    }
    char small[4];
    EXPECT_EQ(0u, Base64EncodeText("abc", small, sizeof small));  // 4 characters and a NUL
    EXPECT_STREQ("", small);
}

TEST(Base64Text, DecodesWithPrefixAndLineEnd) {
    EXPECT_EQ("abc", decodeText("YWJj"));
    EXPECT_EQ("abc", decodeText("+ YWJj"));
    EXPECT_EQ("abc", decodeText("YWJj\r\n"));
    EXPECT_EQ("abcab", decodeText("YWJjYWI=\r\nanything"));
    EXPECT_EQ("", decodeText("\rYWJj"));
}

TEST(Base64Text, RejectsMalformedText) {
    // A bare "\n" does not end the text as "\r" does. "YW\rJj" is cut to "YW", which is no full
    // group of four.
    for (const char* bad : {"", "+ ", "YWJ", "YW=j", "Y===", "YWJjYW=j", "YQ==YWJj", "YWJ!", "YW\rJj", "+YWJj",
                            "YWJj\n", "YWJj YWJj", "YWJj="}) {
        EXPECT_EQ("", decodeText(bad)) << bad;
    }
    EXPECT_EQ("", decodeText("YWJj", 3));  // three bytes and a NUL do not fit in 3
    EXPECT_EQ("abc", decodeText("YWJj", 4));
    char out[4] = "xx";
    EXPECT_EQ(0u, Base64DecodeText(nullptr, out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST(PercentEncoding, EscapesTheSixCharactersOnly) {
    // '%' is not among the escaped characters, so "g%h" passes unchanged.
    EXPECT_EQ("a%26b%2Bc%3Dd%3Fe%2Ff%20g%h", EscapeUrlText("a&b+c=d?e/f g%h"));
    EXPECT_EQ("\xB0\xA1%20\xB3\xAA", EscapeUrlText("\xB0\xA1 \xB3\xAA"));
    EXPECT_EQ("a%20b%20%20c", EscapeSpaces("a b  c"));
    EXPECT_EQ("", EscapeUrlText(""));
}

TEST(PercentEncoding, DecodesHexPairs) {
    const struct {
        const char* in;
        // In "%%41" the first '%' has no hex pair and stays, then "%41" becomes 'A'.
        const char* out;
    } cases[] = {{"%2b%2B", "++"}, {"a%20b", "a b"}, {"%zz%4", "%zz%4"}, {"%", "%"}, {"%4g", "%4g"},
                 {"+", "+"}, {"%B0%a1", "\xB0\xA1"}, {"100%", "100%"}, {"%%41", "%A"}};
    for (const auto& c : cases) EXPECT_EQ(c.out, PercentDecode(c.in)) << c.in;
    // From 1024 characters on the result is empty, not shortened.
    EXPECT_EQ(std::string(1023, 'a'), PercentDecode(std::string(1023, 'a')));
    EXPECT_EQ("", PercentDecode(std::string(1024, 'a')));
    EXPECT_EQ(std::string("a\0b", 3), PercentDecode("a%00b"));
}

}  // namespace
}  // namespace tn
