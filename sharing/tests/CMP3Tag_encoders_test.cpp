// The tag reader against files made by real encoders (lame, twolame), when they are installed,
// and the decoder's length beside the library record's.

#include "sharing/CMP3Tag.h"

#include "audio/mpeg/CDecMP3.h"
#include "sharing/CMP3Data.h"
#include "sharing/DiskText.h"

#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Fixture that makes one temporary folder and one 10-second stereo sine for the whole suite, so
// each case pays only for its own encoding. Tests share the folder, hence each output needs its
// own file name.
class Encoded : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder must exist first, because wav() dereferences dir_ to build its path.
        dir_ = std::make_unique<tn::testkit::TempDir>("enc");
        fixtures::WriteSineWav(wav(), 10.0, 44100, 2);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::string wav() { return (*dir_ / "sine.wav").string(); }

    // Encodes the sine with `tool` and the arguments; skips the test when the tool is missing.
    std::string Encode(const std::string& tool, std::vector<std::string> args, const std::string& out) {
        // An empty path is the only sign of a missing tool. This function cannot skip the test
        // itself, since GTEST_SKIP returns from the function it stands in; ENCODE_OR_SKIP does it
        // in the test body.
        if (!fixtures::HaveTool(tool)) return {};
        const std::string path = (*dir_ / out).string();
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(wav());
        argv.push_back(path);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // After a failed run the path is still returned, and the caller's own assertions stop the
        // test.
        EXPECT_TRUE(fixtures::Run(argv)) << tool;
        return path;
    }

    static inline std::unique_ptr<tn::testkit::TempDir> dir_;
};

// Expands to two statements and declares var in the caller's scope, so it needs a braced block.
// Inside a loop over cases, the first missing tool skips the whole test, later cases included.
#define ENCODE_OR_SKIP(var, tool, args, out)                         \
    const std::string var = Encode(tool, args, out);                 \
    if (var.empty()) GTEST_SKIP() << tool << " is not installed"

}  // namespace

TEST_F(Encoded, StreamInfoOfEncodedFiles) {
    struct Case {
        const char* name;
        const char* tool;
        std::vector<std::string> args;
        // In kbit/s; -1 is what the reader reports for a variable bitrate.
        int32_t bitrate;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III CBR", "lame", {"--quiet", "-b", "128"}, 128},
        {"MPEG-1 Layer III VBR (Xing)", "lame", {"--quiet", "-V", "2"}, -1},
        {"MPEG-2 Layer III", "lame", {"--quiet", "-b", "64", "--resample", "22.05"}, 64},
        {"MPEG-2.5 Layer III mono", "lame", {"--quiet", "-b", "32", "--resample", "11.025", "-m", "m"}, 32},
        {"MPEG-1 Layer II", "twolame", {"--quiet", "-b", "192"}, 192},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ENCODE_OR_SKIP(path, c.tool, c.args, "out" + std::to_string(n++) + ".mp3");
        CMP3Tag tag;
        ASSERT_TRUE(tag.Open(path, true));
        EXPECT_TRUE(tag.ReadStreamInfo());
        EXPECT_EQ(tag.GetBitrate(), c.bitrate);
        // The sine lasts 10 s; encoders add at most a frame or two of delay and padding.
        EXPECT_GE(tag.GetDuration(), 9);
        EXPECT_LE(tag.GetDuration(), 11);
        EXPECT_EQ(tag.GetTrack(), -1);
    }
}

TEST_F(Encoded, TagsAndFileIdOfAnEncodedFile) {
    // The argument vector stands in parentheses because the preprocessor would otherwise split the
    // macro call at the commas inside its braces.
    ENCODE_OR_SKIP(path, "lame",
                   (std::vector<std::string>{"--quiet", "-b", "128", "--tt", "Sine", "--ta", "Tester", "--tl",
                                             "Fixtures", "--tn", "5", "--add-id3v2"}),
                   "tagged.mp3");
    const std::string bytes = tn::testkit::readFile(path);
    // Both tags must really be there, or the offset and the 128 bytes subtracted below would mean
    // nothing.
    ASSERT_EQ(bytes.compare(0, 3, "ID3"), 0);
    ASSERT_EQ(bytes.compare(bytes.size() - 128, 3, "TAG"), 0);
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended before the
    // shifts.
    const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
    // An ID3v2 size holds 7 bits per byte and leaves out the 10-byte header: size bytes 00 00 02
    // 01 give 2 x 128 + 1 = 257, so audio starts at 267.
    const size_t offset = 10 + (b(6) << 21) + (b(7) << 14) + (b(8) << 7) + b(9);

    CMP3Tag tag;
    ASSERT_TRUE(tag.Open(path, true));
    EXPECT_TRUE(tag.ReadStreamInfo());
    // With the file closed, the digest has to find it again by its name.
    tag.Close();
    ASSERT_TRUE(tag.ComputeAudioMd5());
    EXPECT_STREQ(tag.GetTitle(), "Sine");
    EXPECT_STREQ(tag.GetArtist(), "Tester");
    EXPECT_STREQ(tag.GetAlbum(), "Fixtures");
    EXPECT_EQ(tag.GetTrack(), 5);
    EXPECT_EQ(tag.GetAudioOffset(), static_cast<int32_t>(offset));
    EXPECT_EQ(tag.GetAudioSize(), static_cast<int32_t>(bytes.size() - offset - 128));
    EXPECT_EQ(std::string(tag.GetAudioMd5().hex), fixtures::ExternalMd5(bytes.substr(offset, bytes.size() - offset - 128)));
}

TEST_F(Encoded, DecoderLengthIsTheLibraryRecordsLength) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* vbri;  // rewrite the first frame's "Info" tag as a VBRI tag of 1,000 frames
        int minSeconds, maxSeconds;
    };
    const Case cases[] = {
        {"MPEG-1 CBR", {"--quiet", "-b", "128"}, nullptr, 9, 11},
        {"MPEG-1 VBR (Xing)", {"--quiet", "-V", "2"}, nullptr, 9, 11},
        {"MPEG-1 VBR (VBRI)", {"--quiet", "-b", "128"}, "VBRI", 26, 26},  // 1,000 x 1,152 / 44,100
        {"MPEG-2 CBR", {"--quiet", "-b", "64", "--resample", "22.05"}, nullptr, 9, 11},
        {"MPEG-2 VBR (Xing)", {"--quiet", "-V", "0", "--resample", "22.05"}, nullptr, 9, 11},
        {"MPEG-2.5 CBR", {"--quiet", "-b", "32", "--resample", "11.025", "-m", "m"}, nullptr, 9, 11},
        {"free format", {"--quiet", "--freeformat", "-b", "400"}, nullptr, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "len" + std::to_string(n++) + ".mp3";
        ENCODE_OR_SKIP(path, "lame", c.args, name);
        if (c.vbri) {
            std::string bytes = tn::testkit::readFile(path);
            // Offset 36 is the 4-byte header plus 32 bytes of MPEG-1 stereo side information.
            // Checking for "Info" first makes sure the patch replaces a tag and not audio.
            ASSERT_EQ(bytes.compare(36, 4, "Info"), 0);
            fixtures::PutVbrTag(bytes, 36, c.vbri, 1000);
            tn::testkit::writeFile(path, bytes);
        }
        CMP3Data record;
        ASSERT_TRUE(record.LoadFromFile(dir_->path().string() + "/", name, false));
        // The range is checked before the two lengths are compared, so that a wrong length shared
        // by both readers cannot pass.
        EXPECT_GE(record.GetLengthSeconds(), c.minSeconds);
        EXPECT_LE(record.GetLengthSeconds(), c.maxSeconds);
        CDecMP3 decoder;
        ASSERT_EQ(decoder.Open(path.c_str()), 1);
        EXPECT_EQ(decoder.Length(), record.GetLengthSeconds());
    }

    // A Korean file name: the library keeps it in CP949, the decoder opens the UTF-8 one.
    const std::string korean = "\xEB\x85\xB8\xEB\x9E\x98.mp3";  // "노래.mp3" in UTF-8
    // Relies on len0.mp3, the constant-bitrate file left by the loop's first case, which is why 9
    // seconds is again the lower bound.
    std::filesystem::copy_file(*dir_ / "len0.mp3", *dir_ / korean);
    const auto ansi = tn::sharing::FromDiskName(korean);
    ASSERT_TRUE(ansi);
    CMP3Data record;
    ASSERT_TRUE(record.LoadFromFile(dir_->path().string() + "/", *ansi, false));
    EXPECT_GE(record.GetLengthSeconds(), 9);
    CDecMP3 decoder;
    ASSERT_EQ(decoder.Open((*dir_ / korean).c_str()), 1);
    EXPECT_EQ(decoder.Length(), record.GetLengthSeconds());
}
