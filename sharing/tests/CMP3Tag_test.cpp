/*
 * Builds small MP3 files byte by byte and checks what the tag reader makes of them: audio span and
 * digest, bitrate and length, ID3v1 fields, file time, and the results of the one-call helpers.
 * Most tests go through InspectBytes, which writes the bytes to a temporary folder, and Inspect,
 * which opens, reads, closes and digests the file, then copies the results out. Expected digests
 * come from fixtures::ExternalMd5, apart from the reader's own. Many inputs are 40,000 bytes long
 * because the reader treats short files differently: below 32,768 bytes a trailing tag counts as
 * audio, and a 20,000-byte file yields no stream facts.
 */
#include "sharing/CMP3Tag.h"

#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using fixtures::Header;
using fixtures::Mpeg;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

// 144 x 128,000 / 44,100 = 417.96, cut to 417 for a frame without padding.
constexpr size_t kFrame = 417;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz

// Holds copies of the reader's results, so a test can compare them after the reader and the
// temporary file are gone.
struct Info {
    bool found = false;
    int32_t bitrate = 0, duration = 0, size = 0, audioSize = 0, audioOffset = 0, track = 0, genre = 0;
    std::string title, artist, album, id;
};

// Runs the reader in its full order on one file. Failures are recorded with EXPECT because a
// function that returns a value cannot use ASSERT, so the fields are filled in even then.
Info Inspect(const std::filesystem::path& file) {
    CMP3Tag tag;
    Info info;
    EXPECT_TRUE(tag.Open(file.string(), true)) << file;
    info.found = tag.ReadStreamInfo();
    // Closing comes before the digest, so ComputeAudioMd5 reads by file name here; the getters
    // below must still answer after Close.
    tag.Close();
    EXPECT_TRUE(tag.ComputeAudioMd5());
    info.bitrate = tag.GetBitrate();
    info.duration = tag.GetDuration();
    info.size = tag.GetFileSize();
    info.audioSize = tag.GetAudioSize();
    info.audioOffset = tag.GetAudioOffset();
    info.track = tag.GetTrack();
    info.genre = tag.GetGenre();
    info.title = tag.GetTitle();
    info.artist = tag.GetArtist();
    info.album = tag.GetAlbum();
    info.id = tag.GetAudioMd5().hex;
    return info;
}

// The folder lives only until the return, which is enough because Info owns its strings.
Info InspectBytes(const std::string& bytes) {
    TempDir dir("tag");
    writeFile(dir / "song.mp3", bytes);
    return Inspect(dir / "song.mp3");
}

// The length is exact and need not be a multiple of the frame size: Audio(1000) ends inside its
// third frame.
std::string Audio(size_t bytes, uint32_t seed = 1) { return fixtures::Frames(Header{}, kFrame, bytes, seed); }

// A mode of 0444 does not stop root: the immutable flag does, where the file system has it.
struct ReadOnlyForEveryone {
    explicit ReadOnlyForEveryone(const std::filesystem::path& path) : path_(path) {
        // If the mode alone already stops writing, as for an ordinary user, there is nothing to
        // add and nothing to undo.
        if (::access(path.c_str(), W_OK) != 0) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        // The present flags are read first, so that setting one bit keeps the others.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // Becomes true only when the flag was really set. File systems without it and users
            // without the right leave it false.
            immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    // The flag must come off again, since an immutable file cannot be deleted, not even by root,
    // and the temporary folder could not be cleaned up.
    ~ReadOnlyForEveryone() {
        if (!immutable) return;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    // Tells the destructor whether to undo the flag and the test whether the file is truly locked.
    bool immutable = false;

private:
    std::filesystem::path path_;
};

}  // namespace

// The digest of an open file reads the file it opened, also after the name is gone (a scan's
// file removed between its tag and its digest).
TEST(FileId, AnOpenFileIsDigestedWholeAfterItsNameIsGone) {
    TempDir dir("tag-gone");
    const std::string audio = Audio(100000, 5);
    writeFile(dir / "song.mp3", audio);
    CMP3Tag tag;
    ASSERT_TRUE(tag.Open((dir / "song.mp3").string(), true));
    tag.ReadStreamInfo();
    // Removing the name leaves the data readable through the descriptor that is still open, so the
    // digest below must use that one and not open the path again.
    std::filesystem::remove(dir / "song.mp3");
    ASSERT_TRUE(tag.ComputeAudioMd5());
    EXPECT_EQ(std::string(tag.GetAudioMd5().hex), fixtures::ExternalMd5(audio));
    tag.Close();
    EXPECT_FALSE(tag.ComputeAudioMd5());  // closed: by its name, which is gone
}

TEST(FileId, DigestsExactlyTheAudioSpan) {
    // A whole ID3v1 block is 128 bytes, which is the difference between the sizes with and without
    // it in the cases below.
    const std::string tag = fixtures::Id3v1("Title", "Artist", "Album", 0, 3, 12);
    struct Case {
        const char* name;
        std::string bytes;
        // The span expected to be digested. The threshold lies between two cases: 32,767 bytes are
        // digested whole, while 32,768 lose the last 128 and leave 32,640.
        size_t offset, size;
    };
    const uint8_t plain[4] = {0x00, 0x00, 0x02, 0x01};     // 257
    // The last byte has its top bit set: 1 x 128 + 128 = 256 when taken whole, so the audio starts
    // at 266.
    const uint8_t topBits[4] = {0x00, 0x00, 0x01, 0x80};   // 256 taken whole, 128 if masked
    // Gives 268,435,455, far past the end. The offset is then held at the file's length, 10 +
    // 40,000 = 40,010, with a size of 0.
    const uint8_t pastEnd[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    // 1 x 16,384 + 127 x 128 + 110 = 32,750, so the span would start at 32,760. The audio ends at
    // 10 + 32,700 = 32,710, where the ID3v1 tag begins, so the size must come out as 0 and not
    // negative.
    const uint8_t late[4] = {0x00, 0x01, 0x7F, 0x6E};      // 32,750
    const std::string big = Audio(40000);
    const Case cases[] = {
        {"short file keeps its tag", Audio(1000) + tag, 0, 1128},
        {"32,767 bytes keeps its tag", Audio(32767 - 128) + tag, 0, 32767},
        {"32,768 bytes loses its tag", Audio(32768 - 128) + tag, 0, 32640},
        {"no tags", big, 0, big.size()},
        {"ID3v2 size 00 00 02 01", fixtures::Id3v2(plain, 257) + big, 267, big.size()},
        {"ID3v2 size with top bits set", fixtures::Id3v2(topBits, 256) + big, 266, big.size()},
        {"ID3v2 and ID3v1", fixtures::Id3v2(plain, 257) + big + tag, 267, big.size()},
        {"ID3v2 size past the end", fixtures::Id3v2(pastEnd, 0) + big, 40010, 0},
        {"ID3v2 span ending inside the ID3v1 tag", fixtures::Id3v2(late, 0) + Audio(32700) + tag, 32760, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Info info = InspectBytes(c.bytes);
        EXPECT_EQ(info.audioOffset, static_cast<int32_t>(c.offset));
        EXPECT_EQ(info.audioSize, static_cast<int32_t>(c.size));
        EXPECT_EQ(info.size, static_cast<int32_t>(c.bytes.size()));
        // An offset equal to the file's length is still valid for substr and gives an empty
        // string, so the past-the-end case needs no special handling.
        EXPECT_EQ(info.id, fixtures::ExternalMd5(c.bytes.substr(c.offset, c.size)));
    }
}

TEST(FileId, SurvivesTagEditsButNotAudioEdits) {
    // Long enough that the tag is left out of the digest; in a file under 32,768 bytes every tag
    // edit would change the id.
    const std::string audio = Audio(50000);
    const std::string id = InspectBytes(audio + fixtures::Id3v1("Old", "A", "B", 0, 1, 1)).id;
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(InspectBytes(audio + fixtures::Id3v1("New title", "C", "D", 0, 9, 255)).id, id);
    EXPECT_EQ(InspectBytes(audio).id, id);
    std::string changed = audio;
    // Flips a single bit and keeps the length, so only the content can make the ids differ.
    changed[30000] ^= 1;
    EXPECT_NE(InspectBytes(changed).id, id);
}

TEST(FileRangeMd5, HandlesMissingFilesAndEmptyRanges) {
    FileMd5 record;
    ClearFileMd5(record);
    // A marker that shows a failed call leaves the record as it was.
    std::strcpy(record.hex, "keep");
    EXPECT_FALSE(FileRangeMd5(record, "/nonexistent/file.mp3", 0, 10));
    EXPECT_STREQ(record.hex, "keep");

    TempDir dir("md5");
    writeFile(dir / "f", "abcdef");
    const std::string path = (dir / "f").string();
    // A length of zero is no failure: the call succeeds and replaces the marker with a digest.
    ASSERT_TRUE(FileRangeMd5(record, path, 0, 0));
    EXPECT_STREQ(record.hex, "d41d8cd98f00b204e9800998ecf8427e");
    // From offset 2 of a 6-byte file only 4 bytes are left. Asking for 100 succeeds and digests
    // those 4.
    ASSERT_TRUE(FileRangeMd5(record, path, 2, 100));  // the file ends first
    EXPECT_EQ(std::string(record.hex), fixtures::ExternalMd5("cdef"));
}

TEST(StreamInfo, FindsTheFirstValidHeader) {
    Header good;
    good.bitrateIndex = 5;  // 64 kbit/s: tells the good header from the decoys
    // Puts the decoys at the start of a zero-filled file and then the good header at pos. The good
    // header is written last and wins an overlap: with pos 2, the decoy keeps only its FF FF,
    // directly followed by the real header.
    auto withHeaderAt = [&](size_t pos, const std::string& decoys) {
        std::string bytes(40000, '\0');
        bytes.replace(0, decoys.size(), decoys);
        bytes.replace(pos, 4, fixtures::HeaderBytes(good));
        return bytes;
    };
    // Takes the bytes as ints, because a string literal would end at the first zero byte and 0xFF
    // does not fit a signed char without narrowing.
    auto raw = [](std::initializer_list<int> b) {
        std::string s;
        for (int x : b) s += static_cast<char>(x);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        // In kbit/s; 0 stands for no header found, and the loop derives the expected found flag
        // from it. The last accepted start is 4,091: one at 4,092 is refused although its 4 bytes
        // would still fit the 4,096-byte block.
        int32_t bitrate;
    };
    const Case cases[] = {
        {"FF FF is never a header", withHeaderAt(2, raw({0xFF, 0xFF, 0x90, 0x00})), 64},
        {"bitrate index 0", withHeaderAt(8, raw({0xFF, 0xFB, 0x00, 0x00})), 64},
        {"bitrate index 15", withHeaderAt(8, raw({0xFF, 0xFB, 0xF0, 0x00})), 64},
        {"sample-rate index 3", withHeaderAt(8, raw({0xFF, 0xFB, 0x9C, 0x00})), 64},
        {"reserved version", withHeaderAt(8, raw({0xFF, 0xEB, 0x90, 0x00})), 64},
        {"reserved layer", withHeaderAt(8, raw({0xFF, 0xF9, 0x90, 0x00})), 64},
        {"MPEG-2.5 Layer II", withHeaderAt(8, raw({0xFF, 0xE5, 0x90, 0x00})), 64},
        {"header at 4,091", withHeaderAt(4091, ""), 64},
        {"header at 4,092 is too late", withHeaderAt(4092, ""), 0},
        {"no header", std::string(40000, '\0'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Info info = InspectBytes(c.bytes);
        EXPECT_EQ(info.found, c.bitrate != 0);
        EXPECT_EQ(info.bitrate, c.bitrate);
        if (c.bitrate == 0) {
            EXPECT_EQ(info.duration, 0);
        }
    }
}

TEST(StreamInfo, FreeFormatStreamGivesNoBitrateOrLength) {
    // Free-format frames (bitrate index 0) every 1,000 bytes, with stray bytes that look like a
    // 64 kbit/s header inside the first frame: the stream has neither bitrate nor length.
    Header free;
    free.bitrateIndex = 0;
    Header stray;
    // In the first half this header is the decoy that must not win; in the second it is the real
    // one.
    stray.bitrateIndex = 5;
    std::string bytes = fixtures::Frames(free, 1000, 40000);
    bytes.replace(500, 4, fixtures::HeaderBytes(stray));
    Info info = InspectBytes(bytes);
    // Found with a bitrate of 0 differs from not found: the stream was recognised, but its bitrate
    // is not known.
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.bitrate, 0);
    EXPECT_EQ(info.duration, 0);
    // One free-format header alone is stray bytes: the search goes on to the real header.
    bytes = std::string(40000, '\0');
    bytes.replace(8, 4, fixtures::HeaderBytes(free));
    bytes.replace(3000, 4, fixtures::HeaderBytes(stray));
    info = InspectBytes(bytes);
    EXPECT_EQ(info.bitrate, 64);
}

TEST(StreamInfo, ConstantBitrateLengthFollowsEachVersionsFrames) {
    struct Case {
        const char* name;
        Header h;
        // The frame size follows from bitrate and sample rate. For Layer III it is 144 x bitrate /
        // rate in MPEG-1 and half that in the lower versions: 72 x 64,000 / 22,050 = 208.98, cut
        // to 208.
        size_t frameSize, audioBytes;
        // Seconds are audio bytes x 8 / bitrate, rounded down: 3,840,000 x 8 / 128,000 = 240, and
        // 1,920,300 x 8 / 64,000 = 240.04 also gives 240.
        int32_t bitrate, seconds;
    };
    const Case cases[] = {
        {"MPEG-1 III 128k 44.1k", {Mpeg::V1, 3, 9, 0, false}, 417, 3840000, 128, 240},
        {"MPEG-1 II 192k 48k", {Mpeg::V1, 2, 10, 1, false}, 576, 5760000, 192, 240},
        {"MPEG-1 I 384k 32k", {Mpeg::V1, 1, 12, 2, false, true}, 576, 11520000, 384, 240},
        {"MPEG-2 III 64k 22.05k", {Mpeg::V2, 3, 8, 0, false}, 208, 1920000, 64, 240},
        {"MPEG-2 II 64k 16k", {Mpeg::V2, 2, 8, 2, true}, 576, 1920300, 64, 240},
        {"MPEG-2 I 128k 24k", {Mpeg::V2, 1, 8, 1, false}, 256, 3840000, 128, 240},
        {"MPEG-2.5 III 32k 11.025k", {Mpeg::V25, 3, 4, 0, false}, 208, 960000, 32, 240},
        {"MPEG-2.5 III 8k 8k", {Mpeg::V25, 3, 1, 2, true}, 72, 240100, 8, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Info info = InspectBytes(fixtures::Frames(c.h, c.frameSize, c.audioBytes));
        EXPECT_TRUE(info.found);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.duration, c.seconds);
    }
}

TEST(StreamInfo, VariableBitrateTags) {
    struct Case {
        const char* name;
        Header h;
        // Where the tag stands, counted from the frame header. Xing follows the 4-byte header and
        // the side information: 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono or
        // MPEG-2 stereo, 4 + 9 = 13 for MPEG-2 mono. VBRI is at 36.
        size_t tagOffset;
        const char* word;
        uint32_t frames;
        // With a tag, seconds are frames x samples per frame / sample rate: 10,000 x 1,152 /
        // 44,100 = 261.2, and MPEG-2 gets the same from 576 / 22,050. When the tag does not count,
        // the length falls back to 40,000 x 8 / 128,000 = 2.5, cut to 2.
        int32_t bitrate, seconds;
    };
    const Header v1{}, v1mono{Mpeg::V1, 3, 9, 0, true}, v2{Mpeg::V2, 3, 8, 0, false}, v2mono{Mpeg::V2, 3, 8, 0, true};
    const Header v1layer2{Mpeg::V1, 2, 10, 1, false};
    const Case cases[] = {
        {"Xing, MPEG-1 stereo", v1, 36, "Xing", 10000, -1, 261},
        {"Xing, MPEG-1 mono", v1mono, 21, "Xing", 10000, -1, 261},
        {"Xing, MPEG-2 stereo", v2, 21, "Xing", 10000, -1, 261},
        {"Xing, MPEG-2 mono", v2mono, 13, "Xing", 10000, -1, 261},
        {"VBRI, MPEG-1 stereo", v1, 36, "VBRI", 10000, -1, 261},
        {"Xing, Layer II", v1layer2, 36, "Xing", 1000, -1, 24},
        {"huge frame count needs 64 bits", v1, 36, "Xing", 0xFFFFFFFFu, -1, 112195064},
        {"Info is constant bitrate", v1, 36, "Info", 10000, 128, 2},
        {"Xing at the mono place of a stereo frame", v1, 21, "Xing", 10000, 128, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same 417-byte spacing serves all headers, since the tag under test lies in the first
        // frame.
        std::string bytes = fixtures::Frames(c.h, 417, 40000);
        fixtures::PutVbrTag(bytes, c.tagOffset, c.word, c.frames);
        const Info info = InspectBytes(bytes);
        EXPECT_TRUE(info.found);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.duration, c.seconds);
    }
}

TEST(StreamInfo, VbrTagCutOffByTheReadBlockIsIgnored) {
    // The header sits so late in the 4,096-byte block that the Xing frame count lies beyond it.
    std::string bytes(40000, '\0');
    bytes.replace(4060, 4, fixtures::HeaderBytes(Header{}));
    // 4,060 + 36 = 4,096, the first byte past the block, so the reader sees a plain header and
    // reports its constant 128 kbit/s.
    bytes.replace(4096, 4, "Xing");
    const Info info = InspectBytes(bytes);
    EXPECT_EQ(info.bitrate, 128);
}

TEST(Id3v1, FieldRules) {
    struct Case {
        const char* name;
        std::string block;
        std::string title;
        // A track of 0 means a tag without a track number, -1 no tag at all. The genre is likewise
        // -1 without a tag, while 255 is an ordinary value read from its last byte.
        int32_t track, genre;
    };
    const Case cases[] = {
        {"track when byte 125 is zero", fixtures::Id3v1("Song", "", "", 0, 7, 17), "Song", 7, 17},
        {"no track when byte 125 is set", fixtures::Id3v1("Song", "", "", 65, 7, 255), "Song", 0, 255},
        {"blank padding cut", fixtures::Id3v1("Song", "", "", 0, 0, 0, ' '), "Song", 0, 0},
        {"NUL padding", fixtures::Id3v1("Song", "", "", 0, 0, 0, '\0'), "Song", 0, 0},
        {"inner blanks stay", fixtures::Id3v1("A  B", "", "", 0, 0, 0), "A  B", 0, 0},
        {"full 30 bytes", fixtures::Id3v1(std::string(30, 'x'), "", "", 0, 0, 0), std::string(30, 'x'), 0, 0},
        {"no tag", std::string(128, 'x'), "", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Info info = InspectBytes(Audio(40000) + c.block);
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.track, c.track);
        EXPECT_EQ(info.genre, c.genre);
    }
    // This file is so short that its tag counts as audio for the digest, yet the fields are still
    // read from it.
    const Info both = InspectBytes(Audio(500) + fixtures::Id3v1("T", "Art ist", "Alb", 0, 1, 2));
    EXPECT_EQ(both.artist, "Art ist");
    EXPECT_EQ(both.album, "Alb");
    EXPECT_EQ(InspectBytes("TAG").track, -1);  // shorter than a tag
}

TEST(Reader, StateBeforeAndAfterOpen) {
    CMP3Tag tag;
    // A new reader and one reset by Open differ: track -1 and genre 0 before, track 0 and genre
    // 255 after, even if Open fails. Code that tests for "no track" must know which state it is
    // looking at.
    EXPECT_EQ(tag.GetTrack(), -1);
    EXPECT_EQ(tag.GetGenre(), 0);
    EXPECT_STREQ(tag.GetAudioMd5().hex, "");
    EXPECT_FALSE(tag.ReadStreamInfo());
    EXPECT_FALSE(tag.Open("/nonexistent/a.mp3", true));
    EXPECT_FALSE(tag.ReadStreamInfo());
    EXPECT_EQ(tag.GetTrack(), 0);
    EXPECT_EQ(tag.GetGenre(), 255);
    EXPECT_STREQ(tag.GetTitle(), "");
    TempDir dir("tag");
    EXPECT_FALSE(tag.Open(dir.path().string(), true));  // a folder is no file
}

TEST(Reader, FileTimeIsTheLocalLastWriteTime) {
    tn::testkit::ScopedEnv tz("TZ", "UTC");
    // Makes the C library take up the changed TZ, so local time is UTC and the expected text does
    // not depend on the machine.
    tzset();
    EXPECT_EQ(CMP3Tag::FormatFileTime(1179147909), "2007/05/14-13:05:09");
    TempDir dir("tag");
    writeFile(dir / "a.mp3", "x");
    // The first entry is the access time, the second the last write time.
    const struct timespec times[2] = {{1179147909, 0}, {1179147909, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.mp3").c_str(), times, 0), 0);
    CMP3Tag tag;
    ASSERT_TRUE(tag.Open((dir / "a.mp3").string(), true));
    // Called while the file is open; the text is then fetched with GetFileTime.
    tag.ReadFileTime();
    EXPECT_STREQ(tag.GetFileTime(), "2007/05/14-13:05:09");
    tag.Close();
    tzset();
}

TEST(ReadMp3Info, TagAndStreamFactsOrAResetReader) {
    TempDir dir("info");
    std::string bytes = Audio(40000);
    bytes += fixtures::Id3v1("Title", "Artist", "Album", 0, 7, 12);
    writeFile(dir / "song.mp3", bytes);
    const Mp3Info info = ReadMp3Info((dir / "song.mp3").string());
    EXPECT_EQ(info.title, "Title");
    EXPECT_EQ(info.artist, "Artist");
    EXPECT_EQ(info.album, "Album");
    EXPECT_EQ(info.track, 7);
    EXPECT_EQ(info.bitrate, 128);
    // 40,000 x 8 / 128,000 = 2.5, cut to 2. The 128 tag bytes count in fileSize but not in the
    // length.
    EXPECT_EQ(info.duration, 2);
    EXPECT_EQ(info.fileSize, static_cast<int32_t>(bytes.size()));

    // A FIFO is no song: refused at once rather than waited on for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    EXPECT_EQ(ReadMp3Info((dir / "pipe.mp3").string()).fileSize, 0);
    FileMd5 record;
    EXPECT_FALSE(FileRangeMd5(record, (dir / "pipe.mp3").string(), 0, 10));

    const Mp3Info missing = ReadMp3Info((dir / "none.mp3").string());
    EXPECT_EQ(missing.title, "");
    EXPECT_EQ(missing.track, 0);  // a reset reader's track, not "no track"
    EXPECT_EQ(missing.bitrate, 0);
    EXPECT_EQ(missing.fileSize, 0);
}

TEST(ReadSongStreamInfo, WhatThePlayerShowsOrItsDefaults) {
    TempDir dir("song-info");
    const Header mono{Mpeg::V1, 3, 9, 0, true};
    std::string xing = fixtures::Frames(Header{}, kFrame, 40000);
    fixtures::PutVbrTag(xing, 36, "Xing", 10000);
    const uint8_t sizeBytes[4] = {0, 0, 2, 1};  // 257 bytes of tag body
    struct Case {
        const char* name;
        std::string bytes;
        // Bitrate, seconds and channels. The defaults are 0, 0 and 2, so a file that cannot be
        // read is still shown as stereo.
        SongStreamInfo expected;
    } cases[] = {
        {"constant bitrate", Audio(40000) + fixtures::Id3v1("T", "A", "B", 0, 1, 2), {128, 2, 2}},
        {"mono", fixtures::Frames(mono, kFrame, 40000), {128, 2, 1}},
        {"Xing", xing, {-1, 261, 2}},
        {"behind ID3v2", fixtures::Id3v2(sizeBytes, 257) + Audio(40000), {128, 2, 2}},
        {"no frames", std::string(40000, 'x'), {0, 0, 2}},
        {"too short to look into", Audio(20000), {0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so after the loop it holds the last one,
        // Audio(20000); the reader check below depends on that.
        writeFile(dir / "song.mp3", c.bytes);
        const SongStreamInfo info = ReadSongStreamInfo((dir / "song.mp3").string());
        EXPECT_EQ(info.bitrate, c.expected.bitrate);
        EXPECT_EQ(info.duration, c.expected.duration);
        EXPECT_EQ(info.channels, c.expected.channels);
    }
    // The channel count as the reader gives it: none without a header.
    CMP3Tag tag;
    ASSERT_TRUE(tag.Open((dir / "song.mp3").string()));
    EXPECT_FALSE(tag.ReadStreamInfo());
    EXPECT_EQ(tag.GetChannels(), 0);

    // The player opens songs for writing too: a file it may only read gives the defaults.
    const auto lockedPath = dir / "locked.mp3";
    writeFile(lockedPath, Audio(40000));
    ASSERT_EQ(::chmod(lockedPath.c_str(), 0444), 0);
    // Declared after dir and therefore destroyed before it, which takes the flag off before the
    // folder is removed. It must also follow writeFile and chmod, which an immutable file would
    // refuse.
    ReadOnlyForEveryone guard(lockedPath);
    // Root on a file system without the flag can still write here, so the case cannot be set up.
    if (::access(lockedPath.c_str(), W_OK) == 0 && !guard.immutable) GTEST_SKIP() << "the file stays writable";
    // Reading alone is enough for ReadMp3Info, which shows that the defaults below come from the
    // missing write permission and not from the content.
    EXPECT_EQ(ReadMp3Info(lockedPath.string()).bitrate, 128);
    const SongStreamInfo locked = ReadSongStreamInfo(lockedPath.string());
    EXPECT_EQ(locked.bitrate, 0);
    EXPECT_EQ(locked.duration, 0);
    EXPECT_EQ(locked.channels, 2);
}
