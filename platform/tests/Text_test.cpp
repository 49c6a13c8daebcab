#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tn::platform;
using namespace std::string_literals;

namespace {

// "갂" and "갵": UHC characters whose second byte is an ASCII letter ('A' and 'a').
const std::string kGakA = "\x81\x41";
const std::string kGaka = "\x81\x61";

TEST(TextConvert, KoreanRoundTripsThroughCp949)
{
    EXPECT_EQ(utf8ToCp949("가"), "\xB0\xA1"s);
    EXPECT_EQ(utf8ToCp949("굴림"), "\xB1\xBC\xB8\xB2"s);
    EXPECT_EQ(utf8ToCp949("갂"), kGakA);
    EXPECT_EQ(cp949ToUtf8(kGaka), "갵");

    for (const std::string& text : {"가나다 음악"s, "굴림"s, "C:\\음악\\노래 01.mp3"s, ""s, "a\0b"s}) {
        SCOPED_TRACE(text);
        const auto cp = utf8ToCp949(text);
        ASSERT_TRUE(cp);
        EXPECT_EQ(cp949ToUtf8(*cp), text);

        const auto wide = cp949ToUtf16(*cp);
        ASSERT_TRUE(wide);
        EXPECT_EQ(utf16ToCp949(*wide), *cp);
        EXPECT_EQ(utf8ToUtf16(text), *wide);
        EXPECT_EQ(utf16ToUtf8(*wide), text);
    }
    EXPECT_EQ(cp949ToUtf16("\xB0\xA1"), u"가");
}

TEST(TextCut, CutsOnACharacterBoundary)
{
    const std::string song = "a" + *utf8ToCp949("노래");  // one byte, then two double-byte characters
    EXPECT_EQ(CutAnsiText(song, 4), song.substr(0, 3));
    EXPECT_EQ(CutAnsiText(song, 5), song);
    EXPECT_EQ(CutAnsiText(song, 0), "");
    EXPECT_EQ(CutAnsiText(std::string(40, 'x'), 30), std::string(30, 'x'));
    // A lead byte at the end, with nothing after it, counts as one byte.
    EXPECT_EQ(CutAnsiText("ab\xB0"s, 3), "ab\xB0"s);
}

TEST(TextConvert, UnconvertibleInputIsReportedNotMangled)
{
    // Bytes that are not CP949: a cut double-byte character, 0xFF, a lead byte with a bad trail.
    for (const std::string& bad : {"abc\xB0"s, "\xFF"s, "x\xB0\x20y"s}) {
        EXPECT_FALSE(cp949ToUtf8(bad)) << bad;
        EXPECT_FALSE(cp949ToUtf16(bad)) << bad;
    }
    // Characters without a CP949 form.
    EXPECT_FALSE(utf8ToCp949("음악 \xF0\x9F\x8E\xB5"));  // U+1F3B5 musical note
    EXPECT_FALSE(utf16ToCp949(u"\U0001F3B5"));
    EXPECT_FALSE(utf8ToCp949("\xE0\xB8\x81"));  // Thai ko kai

    // Malformed UTF-8 and UTF-16.
    for (const std::string& bad : {"\xC0\xAF"s, "\xED\xA0\x80"s, "\xE0\xA4"s, "\xF4\x90\x80\x80"s, "\x80"s}) {
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
        EXPECT_FALSE(utf8ToUtf16(bad)) << bad;
        EXPECT_FALSE(utf8ToCp949(bad)) << bad;
    }
    EXPECT_FALSE(utf16ToUtf8(u"a\xD800"));
    EXPECT_FALSE(utf16ToUtf8(u"\xDC00z"));
    EXPECT_FALSE(utf16ToCp949(u"\xD800"));
}

TEST(TextConvert, TheReplacingConversionSpellsWhatItCannotAsAQuestionMark)
{
    const std::string eum = *utf8ToCp949("음");
    struct Case {
        std::u16string wide;
        std::string utf8;
        std::string cp949;
    };
    for (const Case& c : {Case{u"음악", "음악", *utf8ToCp949("음악")},
                          Case{u"음\U0001F3B5a", "음\xF0\x9F\x8E\xB5" "a", eum + "?a"},  // one "?" per character
                          Case{u"\u0E01\u0E01", "\xE0\xB8\x81\xE0\xB8\x81", "??"},     // Thai
                          Case{u"", "", ""}}) {
        EXPECT_EQ(utf16ToCp949Replacing(c.wide), c.cp949) << c.utf8;
        EXPECT_EQ(utf8ToCp949Replacing(c.utf8), c.cp949) << c.utf8;
    }
    // No character: unpaired surrogates and malformed UTF-8 bytes.
    EXPECT_EQ(utf16ToCp949Replacing(u"a\xD800" u"b\xDC00"), "a?b?");
    EXPECT_EQ(utf16ToCp949Replacing(u"\xD800\xD800\xDC00"), "??");
    EXPECT_EQ(utf8ToCp949Replacing("a\xC0\xAF" "b\xE0\xA4"), "a??b??");
    EXPECT_EQ(utf8ToCp949Replacing("\x80음"), "?" + eum);
}

TEST(TextConvert, Utf16HandlesSurrogatePairs)
{
    const std::string note = "\xF0\x9F\x8E\xB5";
    const auto wide = utf8ToUtf16(note);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, u"\U0001F3B5");
    EXPECT_EQ(wide->size(), 2u);
    EXPECT_EQ(utf16ToUtf8(*wide), note);
}

TEST(TextConvert, ConvertsFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = "가나다 음악 " + std::to_string(i);
                const auto cp = utf8ToCp949(text);
                if (!cp || cp949ToUtf8(*cp) != text || utf16ToCp949(*cp949ToUtf16(*cp)) != *cp)
                    ++failures[t];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(TextCase, FoldsOnlyAsciiLettersOutsideDoubleByteCharacters)
{
    EXPECT_EQ(asciiLower("ABC xyz 가 Z"), "abc xyz 가 z");  // UTF-8 bytes are all >= 0x80
    EXPECT_EQ(asciiUpper("mp3 \xB0\xA1!"), "MP3 \xB0\xA1!");
    // The trail byte of "갂" is 'A' and must survive; the letter after it folds.
    EXPECT_EQ(asciiLower(kGakA + "A"), kGakA + "a");
    EXPECT_EQ(asciiUpper(kGaka + "a"), kGaka + "A");
    // The same bytes read as UTF-8 are plain bytes: 0x81 is no lead byte there.
    EXPECT_EQ(asciiLower("\x81\x41", Charset::Utf8), "\x81\x61");

    std::string s = "Dir\\" + kGakA + "\\File.MP3";
    asciiLowerInPlace(s);
    EXPECT_EQ(s, "dir\\" + kGakA + "\\file.mp3");
    asciiUpperInPlace(s);
    EXPECT_EQ(s, "DIR\\" + kGakA + "\\FILE.MP3");
}

TEST(TextCase, ComparesAndSearchesByCharacter)
{
    EXPECT_TRUE(iequals("Song.MP3", "song.mp3"));
    EXPECT_TRUE(iequals("가나 ABC", "가나 abc"));
    EXPECT_FALSE(iequals("abc", "abcd"));
    // "갂" and "갵" differ only in the case of their trail byte: different characters in CP949,
    // while the same bytes as UTF-8 fold (there they are stray bytes followed by a letter).
    EXPECT_FALSE(iequals(kGakA, kGaka));
    EXPECT_TRUE(iequals(kGakA, kGaka, Charset::Utf8));

    EXPECT_EQ(icompare("ABC", "abc"), 0);
    EXPECT_LT(icompare("abc", "ABD"), 0);
    EXPECT_GT(icompare("abd", "ABC"), 0);
    EXPECT_LT(icompare("ab", "ABC"), 0);
    EXPECT_LT(icompare("Z", "\xB0\xA1"), 0);  // unsigned byte order: Korean after ASCII
    EXPECT_LT(icompare("_", "a"), 0);          // like _stricmp: compares lower-cased letters

    EXPECT_TRUE(istartsWith("HTTP://x", "http://"));
    EXPECT_FALSE(istartsWith("ht", "http"));
    EXPECT_TRUE(iendsWith("노래.MP3", ".mp3"));
    EXPECT_FALSE(iendsWith(kGakA, "A"));  // only the trail byte matches
    EXPECT_TRUE(iendsWith(kGakA + "A", "a"));

    const std::string hay = "x" + kGakA + "A" + kGaka;
    EXPECT_EQ(ifind(hay, "a"), 3u);  // not the trail byte at 2
    EXPECT_EQ(ifind(hay, "a", 4), std::string::npos);
    EXPECT_EQ(ifind(hay, kGaka), 4u);
    EXPECT_EQ(ifind(hay, "a", 0, Charset::Utf8), 2u);
    EXPECT_EQ(ifind("Music\\" + *utf8ToCp949("가수") + "\\Song.mp3", "SONG"), 11u);
    EXPECT_EQ(ifind("abc", ""), 0u);
    EXPECT_EQ(ifind("abc", "", 3), 3u);
    EXPECT_EQ(ifind("abc", "a", 9), std::string::npos);
}

}  // namespace
