/*
 * Exercises the shell's free text, path and ID3v1 helpers, mostly through tables of input and
 * expected output. Text helpers run in memory, while the path and tag tests make real files in
 * temporary folders, because taken names, file sizes and trailing tags only show on disk. blockOf
 * assembles an expected tag by hand, which checks MakeId3v1Block independently before the file
 * tests rely on it.
 */
#include "shell/Utility.h"

#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tn {
namespace {

using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

TEST(UtilityTexts, CopyTextBoundedCopiesWholeOrNothing) {
    char out[40];
    const std::string t32(32, 'x'), t33(33, 'y');
    // The limit counts characters without the NUL: 32 of them fit a limit of 32 and take 33 bytes,
    // so the buffer has to be larger than the limit. A text that is too long leaves an empty
    // buffer, not its first part.
    EXPECT_TRUE(CopyTextBounded(out, 32, t32.c_str()));
    EXPECT_EQ(t32, out);
    EXPECT_FALSE(CopyTextBounded(out, 32, t33.c_str()));
    EXPECT_STREQ("", out);
    EXPECT_TRUE(CopyTextBounded(out, 0, ""));
    EXPECT_FALSE(CopyTextBounded(out, 32, nullptr));
    EXPECT_STREQ("", out);
}

TEST(UtilityTexts, TakeLineReturnsOnlyTerminatedLines) {
    char text[] = "a\nb";
    char* cursor = text;
    EXPECT_EQ("a", TakeLine(cursor));
    // The cursor passes the '\n' only when a whole line was taken. An empty line also gives "", so
    // a caller has to look at the cursor to tell it from an unfinished line.
    EXPECT_EQ(text + 2, cursor);
    EXPECT_EQ("", TakeLine(cursor));  // "b" has no "\n"
    EXPECT_EQ(text + 2, cursor);

    char empties[] = "\n\nx\n";
    cursor = empties;
    EXPECT_EQ("", TakeLine(cursor));
    EXPECT_EQ("", TakeLine(cursor));
    EXPECT_EQ("x", TakeLine(cursor));
    EXPECT_EQ(empties + 4, cursor);

    // 1023 characters are the longest line returned. One more gives "" and leaves the cursor where
    // it was.
    std::string longest(1023, 'q');
    longest += "\nnext\n";
    cursor = longest.data();
    EXPECT_EQ(std::string(1023, 'q'), TakeLine(cursor));
    EXPECT_EQ("next", TakeLine(cursor));

    std::string tooLong(1024, 'q');
    tooLong += '\n';
    cursor = tooLong.data();
    EXPECT_EQ("", TakeLine(cursor));
    EXPECT_EQ(tooLong.data(), cursor);

    // A null cursor is accepted and counts as having no line.
    char* none = nullptr;
    EXPECT_EQ("", TakeLine(none));
}

TEST(UtilityTexts, CharacterCleanUps) {
    EXPECT_EQ("a\\b\\\\c", SlashToBackslash("a/b//c"));
    EXPECT_EQ("C:/x/y", BackslashToSlash("C:\\x\\y"));
    // The nine characters taken out are the ones Windows does not allow in file names.
    EXPECT_EQ("abcdefghij", StripFileNameChars("a\\b/c:d*e?f\"g<h>i|j"));
    EXPECT_EQ("\xB0\xA1 song.mp3", ReplaceFileNameChars("\xB0\xA1 song?.mp3"));
    EXPECT_EQ("abc", StripBars("|a|b||c|"));
    EXPECT_EQ("-42", IntToText(-42));
    // 4294967296 is 2 to the power of 32, so the parameter has to be wider than 32 bits.
    EXPECT_EQ("4294967296", IntToText(4294967296LL));
}

TEST(UtilityTexts, FileBaseName) {
    // Only the last dot of the last path part is cut: "song.live.mp3" keeps "song.live", and the
    // dot in "dir.d/file" belongs to the folder. Both slashes and the drive colon end the folder
    // part.
    const struct {
        const char* path;
        const char* base;
    } cases[] = {{"C:\\x\\song.live.mp3", "song.live"}, {"/music/a b.mp3", "a b"}, {"noext", "noext"},
                 {"dir.d/file", "file"}, {"C:song.mp3", "song"}, {"folder/", ""}, {"", ""},
                 {"\xB0\xA1\\\xB3\xAA.mp3", "\xB3\xAA"}};
    for (const auto& c : cases) EXPECT_EQ(c.base, FileBaseName(c.path)) << c.path;
}

TEST(UtilityTexts, ParseMinSec) {
    // "3:07" is 3 * 60 + 7 = 187. Without a colon leading digits are enough, so "12abc" is 12;
    // with one, a bad half makes the whole 0, as do a second colon and a number too large.
    const struct {
        const char* text;
        int seconds;
    } cases[] = {{"3:07", 187}, {"3:x7", 0}, {"95", 95}, {"0:59", 59}, {"", 0}, {"abc", 0}, {"12abc", 12},
                 {":5", 0}, {"5:", 0}, {"1:2:3", 0}, {"99999999999", 0}, {"-3", -3}, {"+1:+5", 65}, {"+-1:5", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.seconds, ParseMinSec(c.text)) << c.text;
}

TEST(UtilityTexts, HexToBytes) {
    std::uint8_t out[8];
    // The 0xEE filling makes bytes visible that HexToBytes did not write.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(2u, HexToBytes("0aFf", out, sizeof out));
    EXPECT_EQ(10, out[0]);
    EXPECT_EQ(255, out[1]);
    EXPECT_EQ(0, out[2]);  // the NUL
    // An odd last digit becomes the high half of its byte: 'c' alone gives 0xC0.
    EXPECT_EQ(2u, HexToBytes("abc", out, sizeof out));
    EXPECT_EQ(0xAB, out[0]);
    EXPECT_EQ(0xC0, out[1]);
    EXPECT_EQ(1u, HexToBytes("zG", out, sizeof out));  // other characters count as 0
    EXPECT_EQ(0, out[0]);

    std::memset(out, 0xEE, sizeof out);
    // With the capacity used up there is no room for the NUL, so out[2] keeps its filling.
    EXPECT_EQ(2u, HexToBytes("01020304", out, 2));  // bounded by the capacity
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(2, out[1]);
    EXPECT_EQ(0xEE, out[2]);
}

TEST(UtilityPaths, NormalizeFolderPath) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"a\\b", "a/b/"}, {"a\\b\\", "a/b/"}, {"/", "/"}};
    for (const auto& c : cases) {
        // The path is changed in place, so each row works on its own copy. An empty path stays
        // empty; a slash added to it would name the root folder.
        std::string s = c.in;
        NormalizeFolderPath(s);
        EXPECT_EQ(c.out, s) << c.in;
    }
}

TEST(UtilityPaths, UniqueFilePathCountsUpFromTwo) {
    TempDir dir("shell-unique");
    const std::string folder = dir.path().string() + "/";
    // The extension comes from the second argument: song.tave is asked for, but song.mp3 is the
    // name looked for.
    EXPECT_EQ(folder + "song.mp3", UniqueFilePath(folder + "song.tave", ".mp3"));

    writeFile(dir / "song.mp3", "x");
    EXPECT_EQ(folder + "song {2}.mp3", UniqueFilePath(folder + "song.mp3", ".mp3"));
    writeFile(dir / "song {2}.mp3", "x");
    EXPECT_EQ(folder + "song {3}.mp3", UniqueFilePath(folder + "song.mp3", ".mp3"));
    // A wanted " {n}" is dropped first, then counting starts again.
    EXPECT_EQ(folder + "song {3}.mp3", UniqueFilePath(folder + "  song {7} .mp3", ".mp3"));
    // No other.mp3 exists, so the plain name is free although {3} was wanted.
    EXPECT_EQ(folder + "other.mp3", UniqueFilePath(folder + "other {3}.mp3", ".mp3"));
    // Not a counter: zero, no digits, or "{" at the start.
    EXPECT_EQ(folder + "x {0}.mp3", UniqueFilePath(folder + "x {0}.mp3", ".mp3"));
    EXPECT_EQ(folder + "x {a}.mp3", UniqueFilePath(folder + "x {a}.mp3", ".mp3"));
    EXPECT_EQ(folder + "{4}.mp3", UniqueFilePath(folder + "{4}.mp3", ".mp3"));

    // The CP949 name is looked for under its UTF-8 form on disk.
    writeFile(dir / "\xEA\xB0\x80.mp3", "x");  // UTF-8 of the syllable 0xB0A1 in CP949
    EXPECT_EQ(folder + "\xB0\xA1 {2}.mp3", UniqueFilePath(folder + "\xB0\xA1.mp3", ".mp3"));
}

TEST(UtilityPaths, FreeSpaceOkWhenUnknownOrPlenty) {
    TempDir dir("shell-space");
    // Depends on the machine: the disk of the temporary folder must have room for this to hold.
    EXPECT_TRUE(FreeSpaceOk(dir.path().string(), dir.path().string()));
    EXPECT_TRUE(FreeSpaceOk(dir.path().string() + "/missing", ""));
}

// ---- ID3v1 ----------------------------------------------------------------------------------

std::string blockOf(std::string_view title, std::string_view artist, std::string_view album, std::string year,
                    std::string comment, char b125, char b126, char genre) {
    // Pads with blanks to 30 bytes; a longer text would make the unsigned subtraction wrap, so
    // callers pass short ones. With a year of 4 and a comment of 28 bytes the sum is 3 + 3 * 30 +
    // 4 + 28 + 3 = 128.
    auto field = [](std::string_view s) { return std::string(s) + std::string(30 - s.size(), ' '); };
    std::string b = "TAG" + field(title) + field(artist) + field(album) + year + comment;
    b += b125;
    b += b126;
    b += genre;
    return b;
}

TEST(UtilityId3v1, BlockLayout) {
    const std::string blanks4(4, ' '), blanks28(28, ' ');
    const char none = static_cast<char>(0xFF);
    // A 0 in byte 125 marks byte 126 as a track number, which is kept modulo 256: "263" gives 263
    // - 256 = 7 and "-1" gives 255, the same byte as none. "x7" and "1.5" are no numbers and leave
    // a blank in byte 125.
    const struct {
        const char* track;
        char b125, b126;
    } tracks[] = {{"", ' ', none}, {"7", '\0', 7}, {"263", '\0', 7}, {"x7", ' ', none}, {"-1", '\0', none},
                  {"+12", '\0', 12}, {"1.5", ' ', none}};
    for (const auto& t : tracks) {
        EXPECT_EQ(blockOf("Title", "Artist", "Album", blanks4, blanks28, t.b125, t.b126, none),
                  MakeId3v1Block("Title", "Artist", "Album", t.track))
            << t.track;
    }
    // Fields are cut at 30 bytes; no NUL is written.
    const std::string longTitle(35, 'T');
    const std::string b = MakeId3v1Block(longTitle, "", "\xB0\xA1", "");
    EXPECT_EQ(128u, b.size());
    // Title, artist and album start at 3, 33 and 63, behind the three bytes of "TAG".
    EXPECT_EQ(std::string(30, 'T'), b.substr(3, 30));
    EXPECT_EQ(std::string(30, ' '), b.substr(33, 30));
    EXPECT_EQ("\xB0\xA1" + std::string(28, ' '), b.substr(63, 30));
}

TEST(UtilityId3v1, WriteAppendsRewritesAndRemoves) {
    TempDir dir("shell-id3");
    const auto path = dir / "a.mp3";
    const std::string audio(1000, '\x55');
    writeFile(path, audio);

    // The result is the new file size, 1000 bytes of audio and 128 of tag.
    EXPECT_EQ(1128, WriteId3v1Tag(path.string(), "T1", "A1", "B1", "3"));
    std::string data = readFile(path);
    EXPECT_EQ(audio, data.substr(0, 1000));
    EXPECT_EQ(MakeId3v1Block("T1", "A1", "B1", "3"), data.substr(1000));

    // Someone else's tag with a year, a comment and a genre: those bytes stay.
    std::string foreign = blockOf("Old", "Old", "Old", "1999", std::string(28, 'c'), '\0', 9, 17);
    writeFile(path, audio + foreign);
    // The empty track also replaces the old number 9: bytes 125 and 126 turn into a blank and
    // 0xFF.
    EXPECT_EQ(1128, WriteId3v1Tag(path.string(), "New title", "New artist", "New album", ""));
    EXPECT_EQ(audio + blockOf("New title", "New artist", "New album", "1999", std::string(28, 'c'), ' ',
                              static_cast<char>(0xFF), 17),
              readFile(path));

    EXPECT_EQ(1000, RemoveId3v1Tag(path.string()));
    EXPECT_EQ(audio, readFile(path));
    EXPECT_EQ(1000, RemoveId3v1Tag(path.string()));  // nothing more to cut
}

TEST(UtilityId3v1, ShortAndMissingFiles) {
    TempDir dir("shell-id3-short");
    // 127 bytes are one short of a whole tag, so none of these files can hold one, and writing
    // appends behind the bytes already there.
    for (const std::size_t size : {0u, 3u, 127u}) {
        const auto path = dir / ("short" + std::to_string(size));
        const std::string data(size, 'T');  // "TAG..." at the start of a short file is no tag
        // Three letters are replaced by "TAG", so the length stays at size.
        writeFile(path, size >= 3 ? "TAG" + data.substr(3) : data);
        EXPECT_EQ(static_cast<long long>(size), RemoveId3v1Tag(path.string())) << size;
        EXPECT_EQ(static_cast<long long>(size + 128), WriteId3v1Tag(path.string(), "t", "a", "b", "1")) << size;
        EXPECT_EQ(MakeId3v1Block("t", "a", "b", "1"), readFile(path).substr(size));
    }
    // Exactly 128 bytes beginning with "TAG": the whole file is the block.
    const auto only = dir / "only";
    writeFile(only, MakeId3v1Block("x", "y", "z", ""));
    // 0 is the size that remains, not a failure; failures give -1.
    EXPECT_EQ(0, RemoveId3v1Tag(only.string()));

    EXPECT_EQ(-1, RemoveId3v1Tag((dir / "missing").string()));
    EXPECT_EQ(-1, WriteId3v1Tag((dir / "missing").string(), "t", "a", "b", ""));
    EXPECT_EQ(-1, WriteId3v1Tag(dir.path().string(), "t", "a", "b", ""));  // a folder
    EXPECT_EQ(-1, RemoveId3v1Tag(""));
}

}  // namespace
}  // namespace tn
