/*
 * Exercises a single CMP3Data record in three ways: through its setters and getters, through its
 * search terms, and by filling it from MP3 files written to a temporary folder. The text tests pin
 * the byte limits and the rule that an overlong value is refused rather than cut. The file tests
 * compare each record with what the fixtures put into the file and with a digest worked out
 * separately by ExternalMd5. Reading many records in one call is then held against reading the
 * same files one by one.
 */
#include "sharing/CMP3Data.h"
#include "sharing/CMP3Tag.h"

#include "platform/Text.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

// Korean test texts are written in UTF-8 here; records hold CP949.
std::string K(const std::string& utf8) { return tn::platform::utf8ToCp949(utf8).value(); }

}  // namespace

// The folder table runs up to and just past the limit: a slash, 253 letters and a slash make 255
// bytes and are kept, and one letter more leaves the folder empty. Both "[INVALID]" inputs have a
// slash directly before their last character, whether that last character is another slash or a
// letter.
TEST(Record, TextFieldsAreStoredWholeOrNotAtAll) {
    struct Case {
        const char* name;
        std::string folderIn, folderOut;
    };
    const Case folders[] = {
        {"backslashes", "C:\\Music\\Pop\\", "C:/Music/Pop/"},
        {"double slash", "C:/Music//", "[INVALID]"},
        {"slash before the last character", "C:/a/b", "[INVALID]"},
        {"short", "C:/", "C:/"},
        {"255 bytes", "/" + std::string(253, 'a') + "/", "/" + std::string(253, 'a') + "/"},
        {"256 bytes", "/" + std::string(254, 'a') + "/", ""},
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.name);
        CMP3Data r;
        r.SetFolder(c.folderIn);
        EXPECT_EQ(std::string(r.GetFolder()), c.folderOut);
    }

    CMP3Data r;
    // Each field has its own limit, so the lengths differ on purpose. A file id of 32 bytes is
    // kept and one of 33 is refused; an artist of 33 bytes still fits, while a title of 34 does
    // not.
    r.SetFileID(std::string(33, 'a'));
    EXPECT_STREQ(r.GetFileID(), "");
    r.SetFileID(std::string(32, 'a'));
    EXPECT_EQ(std::string(r.GetFileID()), std::string(32, 'a'));
    r.SetFileTime(std::string(25, '1'));
    EXPECT_STREQ(r.GetFileTime(), "");
    r.SetTitle(std::string(34, 't'));
    EXPECT_STREQ(r.GetTitle(), "");
    r.SetArtist(std::string(33, 'a'));
    EXPECT_EQ(std::string(r.GetArtist()), std::string(33, 'a'));
    // 252 letters and ".mp3" make 256 bytes, one more than a name may have. The kind stays 0
    // although the text ends in ".mp3", because it follows the name that was stored and not the
    // one that was offered.
    r.SetFileName(std::string(252, 'n') + ".mp3");
    EXPECT_STREQ(r.GetFileName(), "");
    EXPECT_EQ(r.GetKind(), 0);
}

// Kind 1 needs at least one character before ".mp3", and the ending must be the very end of the
// name: the letters' case is ignored, but a trailing blank gives 0.
TEST(Record, KindComesFromTheName) {
    const std::pair<const char*, int> cases[] = {
        {"a.mp3", 1}, {"Song.Mp3", 1}, {"X.MP3", 1}, {".mp3", 0}, {"song.mp3 ", 0}, {"song.wav", 0}, {"", 0},
    };
    for (const auto& [name, kind] : cases) {
        CMP3Data r;
        r.SetFileName(name);
        EXPECT_EQ(r.GetKind(), kind) << name;
    }
}

TEST(Record, NumbersAndTheirTexts) {
    CMP3Data r;
    EXPECT_EQ(r.GetTrack(), -1);
    EXPECT_STREQ(r.GetFileID(), "");
    EXPECT_STREQ(r.GetFileTime(), "");
    EXPECT_STREQ(r.GetBitrateText(), "");

    // Pairs a setter with its text getter through member pointers, so one loop can check every
    // numeric field.
    struct Case {
        void (CMP3Data::*set)(int32_t);
        const char* (CMP3Data::*text)() const;
        int32_t value;
        const char* expected;
    };
    // A length is split as value / 60 and value % 60, with at least two digits each and no hours:
    // 225 gives 3 and 45, so "03:45", and 6000 gives "100:00". C++ division truncates toward zero,
    // so -61 gives -1 and -1. A track of 0 or less has no text, while a genre of -1 is printed as
    // it is. The lowest int32_t is written as a subtraction because 2147483648 does not fit an
    // int.
    const Case cases[] = {
        {&CMP3Data::SetTrack, &CMP3Data::GetTrackText, 7, "7"},
        {&CMP3Data::SetTrack, &CMP3Data::GetTrackText, 0, ""},
        {&CMP3Data::SetTrack, &CMP3Data::GetTrackText, -1, ""},
        {&CMP3Data::SetGenre, &CMP3Data::GetGenreText, -1, "-1"},
        {&CMP3Data::SetGenre, &CMP3Data::GetGenreText, 255, "255"},
        {&CMP3Data::SetBitrate, &CMP3Data::GetBitrateText, 128, "128"},
        {&CMP3Data::SetBitrate, &CMP3Data::GetBitrateText, 0, "VBR"},
        {&CMP3Data::SetBitrate, &CMP3Data::GetBitrateText, -1, "VBR"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 59, "00:59"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 225, "03:45"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 3600, "60:00"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 6000, "100:00"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 0, "00:00"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, 112195064, "1869917:44"},
        {&CMP3Data::SetLength, &CMP3Data::GetLengthText, -61, "-1:-1"},
        {&CMP3Data::SetFileSize, &CMP3Data::GetFileSizeText, 2147483647, "2147483647"},
        {&CMP3Data::SetAudioSize, &CMP3Data::GetAudioSizeText, -2147483647 - 1, "-2147483648"},
        {&CMP3Data::SetAudioOffset, &CMP3Data::GetAudioOffsetText, 267, "267"},
    };
    // The same record serves all the cases, so each call must also replace the text left by the
    // one before it.
    for (const auto& c : cases) {
        (r.*c.set)(c.value);
        EXPECT_STREQ((r.*c.text)(), c.expected) << c.value;
    }
}

// A term in braces asks for one exact file id, in either letter case. It needs all 32 digits and
// the closing brace; the failing terms are empty, too short, one digit short and unclosed.
TEST(Record, MatchesFileIdTerms) {
    CMP3Data r;
    r.SetFileID("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(r.Matches("{0123456789ABCDEF0123456789ABCDEF}"));
    EXPECT_TRUE(r.Matches("{0123456789abcdef0123456789abcdef}"));
    for (const char* term : {"{}", "{abc", "{0123456789abcdef0123456789abcde}", "{0123456789abcdef0123456789abcdef"})
        EXPECT_FALSE(r.Matches(term)) << term;
    // A record without an id must not be found by an empty pair of braces, although the two texts
    // between them would compare equal.
    CMP3Data empty;
    EXPECT_FALSE(empty.Matches("{}"));
}

// A term has to begin where a word begins, but may run on across word ends: "LOVEYOU" finds "I
// Love You", while "ove" does not. Name, title and artist are all searched. Terms that hold
// nothing but blanks or punctuation match no record, so an empty search does not list the whole
// library.
TEST(Record, MatchesWordStarts) {
    struct Case {
        std::string name, title, artist, term;
        bool match;
    };
    const Case cases[] = {
        {"I Love You.mp3", "", "", "love", true},
        {"I Love You.mp3", "", "", "LOVEYOU", true},
        {"I Love You.mp3", "", "", "ove", false},
        {"I Love You.mp3", "", "", "mp3", true},
        {"I Love You.mp3", "", "", "love you", true},
        {"I Love You.mp3", "", "", "i.love", true},
        {"I Love You.mp3", "", "", "", false},
        {"I Love You.mp3", "", "", "  ", false},
        {"I Love You.mp3", "", "", "?!.", false},
        {"a.mp3", "Best Title", "The Band", "band", true},
        {"a.mp3", "Best Title", "The Band", "title", true},
        {"a.mp3", "Best Title", "The Band", "bestt", true},
        {"AB C.mp3", "", "", "ABC", true},
        {"ABABC.mp3", "", "", "ABC", false},
        {"XABC.mp3", "", "", "ABC", false},
        {"AB ABC.mp3", "", "", "ABC", false},
        {"x.mp3", "(Remix)[2007]", "", "2007", true},
        {K("사랑해요.mp3"), K("너를 위해"), K("임재범"), K("사랑"), true},
        {K("사랑해요.mp3"), K("너를 위해"), K("임재범"), K("랑해"), false},
        {K("사랑해요.mp3"), K("너를 위해"), K("임재범"), K("위해"), true},
        {K("사랑해요.mp3"), K("너를 위해"), K("임재범"), K("너를위해"), true},
        {K("사랑해요.mp3"), K("너를 위해"), K("임재범"), K("임재범"), true},
        {K("★사랑★.mp3"), "", "", K("사랑"), true},
        {K("東京.mp3"), K("ひかり"), "", K("ひかり"), true},
        {K("東京.mp3"), "", "", K("東京"), true},
        {K("ＡＢＣ.mp3"), "", "", "ABC", false},  // full-width letters are not kept
    };
    for (const auto& c : cases) {
        CMP3Data r;
        r.SetFileName(c.name);
        r.SetTitle(c.title);
        r.SetArtist(c.artist);
        EXPECT_EQ(r.Matches(c.term), c.match) << "term '" << c.term << "' in '" << c.name << "'";
    }
}

TEST(SearchText, Normalisation) {
    using tn::sharing::NormalizeSearchText;
    EXPECT_EQ(NormalizeSearchText("I Love-You.mp3"), "I LOVE YOU MP3");
    // After the two syllables come a blank, a star, a blank and a Greek letter, which makes four
    // blanks. The star and the Greek letter take two bytes each in CP949 but give one blank each.
    EXPECT_EQ(NormalizeSearchText(K("가나 ★ α")), K("가나") + "    ");  // one blank per character
    // 0x80 and 0xFF become a blank each without taking the next byte with them, so the "z" after
    // 0x80 survives.
    EXPECT_EQ(NormalizeSearchText("a\x80z\xFF"), "A Z ");
    EXPECT_EQ(NormalizeSearchText(std::string("\xB0", 1)), " ");  // a lead byte with nothing after it
    // The second argument is a limit in bytes. A text over it yields nothing at all rather than
    // its first 29 letters.
    EXPECT_EQ(NormalizeSearchText(std::string(30, 'a'), 29), "");
    EXPECT_EQ(NormalizeSearchText(std::string(30, 'a'), 30), std::string(30, 'A'));
}

TEST(Record, LoadFromFile) {
    TempDir dir("rec");
    const std::string folder = dir.path().string() + "/";
    // 3840000 bytes at 128 kbit/s play for 3840000 * 8 / 128000 = 240 seconds, hence "04:00"
    // below. The ID3v1 tag adds 128 bytes to the file size but not to the audio size, and the
    // expected digest covers the audio alone, so editing a tag does not change a song's id.
    const std::string audio = fixtures::Frames(fixtures::Header{}, 417, 3840000);
    writeFile(dir / "song.mp3", audio + fixtures::Id3v1("Title", "Artist", "Album", 0, 4, 17));

    CMP3Data r;
    ASSERT_TRUE(r.LoadFromFile(folder, "song.mp3", true));
    EXPECT_EQ(std::string(r.GetFolder()), folder);
    EXPECT_EQ(std::string(r.GetFileID()), fixtures::ExternalMd5(audio));
    EXPECT_STREQ(r.GetTitle(), "Title");
    EXPECT_STREQ(r.GetArtist(), "Artist");
    EXPECT_STREQ(r.GetAlbum(), "Album");
    EXPECT_STREQ(r.GetTrackText(), "4");
    EXPECT_STREQ(r.GetGenreText(), "17");
    EXPECT_STREQ(r.GetBitrateText(), "128");
    EXPECT_STREQ(r.GetLengthText(), "04:00");
    EXPECT_EQ(r.GetFileSize(), 3840128);
    EXPECT_EQ(r.GetAudioSize(), 3840000);
    EXPECT_EQ(r.GetAudioOffset(), 0);
    // Only the length is checked, since the time is that of the run: "2007/05/14-13:05:09" has the
    // same 19 characters.
    EXPECT_EQ(std::string(r.GetFileTime()).size(), 19u);

    // Without the digest the id stays whatever it was.
    r.SetFileID("kept");
    ASSERT_TRUE(r.LoadFromFile(folder, "song.mp3", false));
    EXPECT_STREQ(r.GetFileID(), "kept");

    // A missing file leaves everything but folder, name and kind alone.
    ASSERT_FALSE(r.LoadFromFile(folder, "gone.mp3", true));
    EXPECT_STREQ(r.GetFileName(), "gone.mp3");
    EXPECT_STREQ(r.GetTitle(), "Title");
    EXPECT_STREQ(r.GetFileID(), "kept");

    // So does a digest a stop cut short: no record names part of a song.
    writeFile(dir / "other.mp3", fixtures::Frames(fixtures::Header{}, 417, 200000, 7));
    // The flag is set before the call, so the digest is stopped on every run and the test does not
    // depend on timing.
    const std::atomic<int> stop{1};
    ASSERT_FALSE(r.LoadFromFile(folder, "other.mp3", true, &stop));
    EXPECT_STREQ(r.GetFileID(), "kept");
    EXPECT_STREQ(r.GetTitle(), "Title");
}

// Records read together (more than one batch of digests side by side) are read as one by one;
// a missing file fails alone, and a stop fails them all with their fields left alone.
TEST(Record, ReadFileInfosOfManyRecordsAsOneByOne) {
    TempDir dir("recs");
    const std::string folder = dir.path().string() + "/";
    std::vector<std::string> audio;
    std::vector<CMP3Data> records(11);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string name = "s" + std::to_string(i) + ".mp3";
        records[i].SetFolder(folder);
        records[i].SetFileName(name);
        // Each song is 417 * 97 + 1 = 40450 bytes longer than the one before and has its own seed.
        // Digests worked out side by side therefore end at different points, and an id given to
        // the wrong record would show.
        audio.push_back(fixtures::Frames(fixtures::Header{}, 417, CMP3Tag::kMinSpanFileSize + 417 * 97 * i + i, uint32_t(i)));
        if (i != 6) writeFile(dir / name, audio.back() + fixtures::Id3v1("T" + std::to_string(i), "A", "B", 0, 1, 2));
    }
    std::vector<CMP3Data*> pointers;
    for (auto& r : records) pointers.push_back(&r);
    bool read[11];
    const std::atomic<int> stop{1};
    // The stopped call comes first, while the ids are still empty; after a successful read an
    // untouched id could not be told from a freshly read one. The second call uses the same result
    // array and must overwrite every entry.
    CMP3Data::ReadFileInfos(pointers.data(), pointers.size(), &stop, read);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_FALSE(read[i]) << i;
        EXPECT_STREQ(records[i].GetFileID(), "") << i;
    }
    CMP3Data::ReadFileInfos(pointers.data(), pointers.size(), nullptr, read);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i], i != 6);
        if (i == 6) continue;
        EXPECT_EQ(std::string(records[i].GetFileID()), fixtures::ExternalMd5(audio[i]));
        CMP3Data alone;
        ASSERT_TRUE(alone.LoadFromFile(folder, records[i].GetFileName(), true));
        EXPECT_STREQ(records[i].GetFileID(), alone.GetFileID());
        EXPECT_STREQ(records[i].GetTitle(), alone.GetTitle());
        EXPECT_STREQ(records[i].GetLengthText(), alone.GetLengthText());
        EXPECT_EQ(records[i].GetAudioSize(), alone.GetAudioSize());
    }
}

TEST(Record, PathLongerThan255BytesIsNeverCut) {
    TempDir dir("rec");
    // The folder comes to 202 bytes whatever the temporary path is, provided that path is shorter
    // than 200; otherwise the unsigned subtraction would wrap. The name then takes 54 bytes.
    // Folder and name each fit their own field, so only the joined path is too long.
    std::string folder = dir.path().string() + "/" + std::string(200 - dir.path().string().size(), 'f') + "/";
    std::filesystem::create_directories(folder);
    const std::string name = std::string(256 - folder.size() - 4, 'n') + ".mp3";  // together 256 bytes
    ASSERT_EQ(folder.size() + name.size(), 256u);
    // The path cut to 255 bytes names a real file; it must not be read in place of the song.
    writeFile(folder + name.substr(0, name.size() - 1), std::string(1000, 'x'));
    CMP3Data r;
    EXPECT_FALSE(r.LoadFromFile(folder, name, true));
    EXPECT_STREQ(r.GetFileID(), "");
    EXPECT_EQ(r.GetPath(), "");
}
