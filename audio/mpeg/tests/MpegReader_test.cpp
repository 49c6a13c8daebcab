// Frame headers and the look-ahead reader.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "audio/mpeg/MpegReader.h"
#include "tools/testkit/TestKit.h"

using tn::mpeg::DecodeHeader;
using tn::mpeg::FrameHeader;
using tn::mpeg::MpegReader;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

TEST(MpegHeader, DecodesFieldsAndFrameSizes) {
    struct Case {
        uint32_t word;
        int layer, lsf, mpeg25, samplingIndex, channels, protection, frameSize, sideInfo;
    };
    const Case cases[] = {
        {0xFFFB9064, 3, 0, 0, 0, 2, 0, 413, 32},  // MPEG-1 layer III 128 kbit/s 44.1 kHz joint stereo
        {0xFFFB9264, 3, 0, 0, 0, 2, 0, 414, 32},  // the same with padding
        {0xFFFA90C4, 3, 0, 0, 0, 1, 1, 413, 19},  // single channel with checksum
        {0xFFFDC400, 2, 0, 0, 1, 2, 0, 764, 0},   // layer II 256 kbit/s 48 kHz
        {0xFFFEC804, 1, 0, 0, 2, 2, 1, 572, 0},   // layer I 384 kbit/s 32 kHz
        {0xFFFECA04, 1, 0, 0, 2, 2, 1, 576, 0},   // layer I padding adds a 4-byte slot
        {0xFFF35044, 3, 1, 0, 3, 2, 0, 126, 17},  // MPEG-2 40 kbit/s 22.05 kHz
        {0xFFE38800, 3, 1, 1, 8, 2, 0, 572, 17},  // MPEG-2.5 64 kbit/s 8 kHz
        {0xFFFB0064, 3, 0, 0, 0, 2, 0, 0, 32},    // free format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        FrameHeader h;
        ASSERT_TRUE(DecodeHeader(c.word, h));
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.lsf, c.lsf);
        EXPECT_EQ(h.mpeg25, c.mpeg25);
        EXPECT_EQ(h.samplingIndex, c.samplingIndex);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.protection, c.protection);
        EXPECT_EQ(h.frameSize, c.frameSize);
        EXPECT_EQ(h.sideInfoSize, c.sideInfo);
    }
    for (uint32_t bad : {0x7FFB9064u, 0xFFF99064u, 0xFFFBF064u, 0xFFFB9C64u}) {
        FrameHeader h;
        EXPECT_FALSE(DecodeHeader(bad, h)) << std::hex << bad;
    }
}

TEST(MpegReader, DataLengthLeavesOutAnId3v1Tag) {
    TempDir dir;
    std::string body(1000, 'x');
    writeFile(dir / "plain", body);
    writeFile(dir / "tagged", body.substr(0, 872) + "TAG" + std::string(125, ' '));
    writeFile(dir / "lower", body.substr(0, 872) + "tAg" + std::string(125, ' '));
    writeFile(dir / "empty", "");
    const std::pair<const char*, int64_t> cases[] = {{"plain", 1000}, {"tagged", 872}, {"lower", 872}, {"empty", -1}};
    for (const auto& [name, expected] : cases) {
        MpegReader r;
        ASSERT_TRUE(r.Open((dir / name).c_str()));
        EXPECT_EQ(r.DataLength(), expected) << name;
    }
    MpegReader r;
    EXPECT_FALSE(r.Open((dir / "missing").c_str()));
}

// A FIFO or a folder named like a song is refused at once: the player and the library scan never
// wait on a writer that will not come. A file opened is read as one (its reads block again).
TEST(MpegReader, OnlyRegularFilesOpen) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.mp3");
    MpegReader r;
    EXPECT_FALSE(r.Open((dir / "pipe.mp3").c_str()));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.Open((dir / "folder.mp3").c_str()));
    writeFile(dir / "song.mp3", std::string(5000, 'x'));
    ASSERT_TRUE(r.Open((dir / "song.mp3").c_str()));
    uint8_t bytes[5000];
    EXPECT_EQ(r.ReadBytes(bytes, 5000), 5000);
}

TEST(MpegReader, MarkRestoreSkipAndSeek) {
    TempDir dir;
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 256);
    writeFile(dir / "f", data);
    MpegReader r;
    ASSERT_TRUE(r.Open((dir / "f").c_str()));

    // A look-ahead of 30,000 bytes comes back whole.
    uint8_t a[30000], b[30000];
    r.Mark();
    ASSERT_EQ(r.ReadBytes(a, 30000), 30000);
    r.Restore();
    ASSERT_EQ(r.ReadBytes(b, 30000), 30000);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
    EXPECT_EQ(0, memcmp(a, data.data(), sizeof a));

    // A skip uses the bytes already buffered before the file's.
    ASSERT_TRUE(r.SkipForward(100));
    uint8_t c = 0;
    ASSERT_EQ(r.ReadBytes(&c, 1), 1);
    EXPECT_EQ(c, uint8_t(data[30100]));
    ASSERT_TRUE(r.SkipForward(50000));
    ASSERT_EQ(r.ReadBytes(&c, 1), 1);
    EXPECT_EQ(c, uint8_t(data[80101]));
    EXPECT_EQ(r.Tell(), 80102);

    // A seek drops what is buffered.
    ASSERT_TRUE(r.SeekTo(5));
    uint32_t w = 0;
    ASSERT_TRUE(r.ReadWord(w));
    EXPECT_EQ(w >> 24, uint8_t(data[5]));
    r.Unread4();
    EXPECT_EQ(r.Tell(), 5);

    // Short reads at the end are zero-filled; nothing at all fails.
    ASSERT_TRUE(r.SeekTo(99998));
    uint8_t tail[4] = {1, 1, 1, 1};
    EXPECT_TRUE(r.ReadExact(tail, 4));
    EXPECT_EQ(tail[2], 0);
    EXPECT_EQ(tail[3], 0);
    EXPECT_FALSE(r.ReadExact(tail, 4));
    EXPECT_FALSE(r.ReadWord(w));
}
