// The decoder object: opening, reads, seeking, wrapped files, probing, renaming.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/tests/MpegTestUtil.h"

namespace fs = std::filesystem;
using namespace tn::mpegtest;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

std::string Le32(uint32_t v) {
    return {char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
}

// An ID3v2 tag of `payload` bytes whose contents look like frame headers.
std::string Id3v2(uint32_t payload) {
    std::string tag = "ID3";
    tag += {char(4), char(0), char(0)};
    tag += {char((payload >> 21) & 127), char((payload >> 14) & 127), char((payload >> 7) & 127), char(payload & 127)};
    for (uint32_t i = 0; i < payload; ++i) tag += (i % 4 == 0) ? char(0xFF) : (i % 4 == 1) ? char(0xFB) : char(0x90);
    return tag;
}

std::string Wave(const std::string& mp3, bool factChunk) {
    std::string fmt = "fmt " + Le32(30) + std::string(30, '\1');
    std::string fact = factChunk ? "fact" + Le32(4) + Le32(12345) : "";
    std::string data = "data" + Le32(uint32_t(mp3.size())) + mp3;
    std::string body = "WAVE" + fmt + fact + data;
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The next samples read lie in `truth` (the whole stream decoded from its start) within one
// frame of `seconds`.
void ExpectReadNear(CDecMP3& dec, const std::vector<float>& truth, float seconds, int rate) {
    std::vector<float> got(2048);
    ASSERT_EQ(dec.Read(got.data(), 8192), 8192);
    float loudest = 0.0f;
    for (float v : got) loudest = std::max(loudest, std::fabs(v));
    ASSERT_GT(loudest, 100.0f) << "silence matches anywhere";
    const long expected = long(double(seconds) * rate);
    long found = -1;
    for (long pair = std::max(0L, expected - 4 * 1152); pair <= expected + 4 * 1152; ++pair) {
        if (size_t(2 * pair) + got.size() > truth.size()) break;
        if (std::equal(got.begin(), got.end(), truth.begin() + 2 * pair)) {
            found = pair;
            break;
        }
    }
    ASSERT_GE(found, 0) << "samples not found near " << seconds << " s";
    EXPECT_LE(std::labs(found - expected), 1152) << seconds << " s";
}

}  // namespace

TEST(CDecMP3, OpenReportsTheStream) {
    struct Case {
        const char* name;
        int rate, bitrate, channels;
    };
    const Case cases[] = {
        {"l3-hecommon", 44100, 128, 2}, {"l2-fl16", 48000, 256, 2}, {"l1-fl4", 32000, 32, 1},
        {"M2L3_compl24", 24000, 128, 1}, {"l3-he_free", 44100, 0, 2},
    };
    for (const Case& c : cases) {
        CDecMP3 dec;
        ASSERT_EQ(dec.Open(Stream(c.name).c_str()), 1) << c.name;
        EXPECT_TRUE(dec.IsOpen());
        EXPECT_EQ(dec.Rate(), c.rate) << c.name;
        EXPECT_EQ(dec.Bitrate(), c.bitrate) << c.name;
        EXPECT_EQ(dec.Channels(), c.channels) << c.name;
        EXPECT_EQ(dec.Bits(), 16);
        EXPECT_EQ(dec.Position(), 0);
        EXPECT_STREQ(dec.Extension(), "BIT");
    }
    CDecMP3 free;
    ASSERT_EQ(free.Open(Stream("l3-he_free").c_str()), 1);
    EXPECT_EQ(free.Length(), 0);  // free format: no length
    CDecMP3 layer2;
    ASSERT_EQ(layer2.Open(Stream("l2-fl16").c_str()), 1);
    EXPECT_EQ(layer2.Length(), 1);  // 48,384 bytes at 256 kbit/s
}

TEST(CDecMP3, OpenFailsOnFilesWithoutAudio) {
    TempDir dir;
    writeFile(dir / "empty.mp3", "");
    writeFile(dir / "text.mp3", std::string(5000, 'a'));
    std::string noise(100000, '\0');
    std::mt19937 rng(7);
    for (char& c : noise) c = char(rng());
    writeFile(dir / "noise.mp3", noise);
    for (const char* name : {"empty.mp3", "text.mp3", "noise.mp3", "missing.mp3"}) {
        CDecMP3 dec;
        EXPECT_EQ(dec.Open((dir / name).c_str()), 0) << name;
        EXPECT_FALSE(dec.IsOpen());
        float buf[16];
        EXPECT_EQ(dec.Read(buf, sizeof buf), 0);
        EXPECT_EQ(dec.ProbeFile((dir / name).c_str()), 0) << name;
    }
    CDecMP3 dec;
    EXPECT_EQ(dec.Open(nullptr), 0);
}

TEST(CDecMP3, ExtensionIsTheUpperCasedTailOfUpToSevenCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"/music/song.mp3", "MP3"}, {"/x/a.abcdefg", "ABCDEFG"}, {"/x/a.abcdefgh", ""},
        {"/x/noext", ""}, {"/x.d/file", ""}, {"/x/a.b.Mp2", "MP2"},
    };
    for (const auto& [path, ext] : cases) {
        CDecMP3 dec;
        dec.ProbeFile(path);
        EXPECT_STREQ(dec.Extension(), ext) << path;
        EXPECT_EQ(dec.Path(), path);
    }
}

TEST(CDecMP3, ReadsKeepTheRestOfAFrameForTheNextRead) {
    const fs::path file = Stream("l3-hecommon");
    const std::vector<float> frames = DecodeFrames(file);
    ASSERT_GT(frames.size(), 3u * 2304);

    CDecMP3 dec;
    ASSERT_EQ(dec.Open(file.c_str()), 1);
    std::vector<float> got(frames.size() + 4096);
    size_t at = 0;
    // Two whole frames and 7,424 bytes of the third; the 1,792 left come first next time, even
    // when the next read asks for less than that.
    ASSERT_EQ(dec.Read(got.data(), 25856), 25856);
    at += 25856 / 4;
    ASSERT_EQ(dec.Read(got.data() + at, 100), 100);
    at += 25;
    ASSERT_EQ(dec.Read(got.data() + at, 1692), 1692);
    at += 423;
    for (;;) {
        const int n = dec.Read(got.data() + at, 7000);
        at += size_t(n) / 4;
        if (n < 7000) break;
    }
    got.resize(at);
    EXPECT_EQ(got, frames);
    EXPECT_EQ(dec.Read(got.data(), 4096), 0);
}

TEST(CDecMP3, MonoStreamsComeAsTwoEqualChannels) {
    CDecMP3 dec;
    ASSERT_EQ(dec.Open(Stream("l3-compl").c_str()), 1);
    ASSERT_EQ(dec.Channels(), 1);
    const std::vector<float> pcm = ReadAll(dec, 9216);
    ASSERT_GT(pcm.size(), 100000u);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        ASSERT_EQ(pcm[i], pcm[i + 1]) << i;
        loud += std::fabs(pcm[i]) > 100.0f;
    }
    EXPECT_GT(loud, 1000u);
}

TEST(CDecMP3, WrappedFilesDecodeLikeThePlainStream) {
    TempDir dir;
    const std::string mp3 = StreamBytes("l3-hecommon");
    const std::vector<float> plain = DecodeFrames(Stream("l3-hecommon"));
    writeFile(dir / "id3.mp3", Id3v2(20000) + mp3);
    writeFile(dir / "wave.wav", Wave(mp3, false));
    writeFile(dir / "fact.wav", Wave(mp3, true));  // found by the byte search
    writeFile(dir / "both.mp3", Id3v2(300) + Wave(mp3, false));
    writeFile(dir / "v1.mp3", mp3 + "TAG" + std::string(125, '\xFF'));  // trailing ID3v1 tag
    for (const char* name : {"id3.mp3", "wave.wav", "fact.wav", "both.mp3", "v1.mp3"}) {
        EXPECT_EQ(DecodeFrames(dir / name), plain) << name;
        CDecMP3 dec;
        EXPECT_EQ(dec.ProbeFile((dir / name).c_str()), 1) << name;
        EXPECT_FALSE(dec.IsOpen());
    }
    // A tag whose size bytes have the top bit set is searched through byte by byte.
    std::string bad = Id3v2(600);
    bad[6] = char(0x80);
    writeFile(dir / "badtag.mp3", bad + mp3);
    EXPECT_EQ(DecodeFrames(dir / "badtag.mp3"), plain);
}

TEST(CDecMP3, ProbeNeedsAFrameConfirmedByFourMore) {
    TempDir dir;
    const std::string mp3 = StreamBytes("l3-hecommon");
    const std::vector<size_t> at = FrameOffsets(mp3);
    ASSERT_GT(at.size(), 10u);
    writeFile(dir / "five.mp2", mp3.substr(0, at[5] + 4));
    std::string broken = mp3.substr(0, at[5] + 4);
    broken[at[4]] = 0;  // the fifth header
    writeFile(dir / "four.mp2", broken);
    CDecMP3 dec;
    EXPECT_EQ(dec.ProbeFile((dir / "five.mp2").c_str()), 1);
    EXPECT_EQ(dec.ProbeFile((dir / "four.mp2").c_str()), 0);
    for (const char* name : {"l1-fl1", "l2-fl13", "l3-si", "M2L3_bitrate_22_all", "l3-he_free", "l3-sin1k0db"})
        EXPECT_EQ(dec.ProbeFile(Stream(name).c_str()), 1) << name;
    // Junk before the audio is searched through.
    writeFile(dir / "junk.mp2", std::string(20000, '\x11') + mp3);
    EXPECT_EQ(dec.ProbeFile((dir / "junk.mp2").c_str()), 1);
}

TEST(CDecMP3, BrokenHeaderMidStreamLosesOnlyThatFrame) {
    TempDir dir;
    std::string mp3 = StreamBytes("l2-fl16");
    const std::vector<size_t> at = FrameOffsets(mp3);
    mp3[at[20]] = 0;
    writeFile(dir / "hole.mp2", mp3);
    int plainFrames = 0, holeFrames = 0;
    const std::vector<float> plain = DecodeFrames(Stream("l2-fl16"), &plainFrames);
    const std::vector<float> hole = DecodeFrames(dir / "hole.mp2", &holeFrames);
    EXPECT_EQ(holeFrames, plainFrames - 1);
    // From the second frame after the hole on, the synthesis state agrees again.
    const size_t frame = 2304;
    ASSERT_EQ(hole.size(), plain.size() - frame);
    EXPECT_TRUE(std::equal(hole.begin() + 21 * frame, hole.end(), plain.begin() + 22 * frame));
}

TEST(CDecMP3, SeekLandsWithinAFrameOfTheTarget) {
    // A 30-second layer II stream: the same 63 frames twenty times.
    TempDir dir;
    const std::string once = StreamBytes("l2-fl16");
    std::string mp3;
    for (int i = 0; i < 20; ++i) mp3 += once;
    writeFile(dir / "long.mp2", mp3);
    const std::vector<float> truth = DecodeFrames(dir / "long.mp2");

    CDecMP3 dec;
    ASSERT_EQ(dec.Open((dir / "long.mp2").c_str()), 1);
    // The length is the library's whole seconds, and a seek goes to the target's share of it:
    // the stream lasts 30.24 s, so 12.3 s lands at 12.3 / 30 of the bytes, at 12.3984 s.
    EXPECT_EQ(dec.Length(), 30);
    const double seconds = double(truth.size()) / 2 / 48000;
    ASSERT_NEAR(seconds, 30.24, 1e-9);
    for (float target : {12.3f, 0.0f, 5.0f, 0.1f, 29.0f}) {
        SCOPED_TRACE(target);
        dec.Seek(target);
        ASSERT_TRUE(dec.IsOpen());
        EXPECT_EQ(dec.Position(), int(target * 100.0f));
        ExpectReadNear(dec, truth, float(target * seconds / dec.Length()), 48000);
    }
    // The position follows the frames read.
    dec.Seek(10.0f);
    std::vector<float> buf(48000 * 2);
    ASSERT_EQ(dec.Read(buf.data(), int(buf.size() * 4)), int(buf.size() * 4));
    EXPECT_NEAR(dec.Position(), 1100, 10);
}

TEST(CDecMP3, LengthOfAFileWhoseNameIsNoProgramText) {
    // The length comes from the file itself, whatever its name: one the library's CP949 texts
    // cannot spell (an emoji) is as long as the same stream under a plain name.
    TempDir dir;
    std::string mp3;
    for (int i = 0; i < 20; ++i) mp3 += StreamBytes("l2-fl16");
    for (const char* name : {"plain.mp2", "\xF0\x9F\x8E\xB5 \xEB\x85\xB8\xEB\x9E\x98.mp2"}) {
        SCOPED_TRACE(name);
        writeFile(dir / name, mp3);
        CDecMP3 dec;
        ASSERT_EQ(dec.Open((dir / name).c_str()), 1);
        EXPECT_EQ(dec.Length(), 30);
    }
}

TEST(CDecMP3, SeekWithoutALength) {
    CDecMP3 dec;
    ASSERT_EQ(dec.Open(Stream("l3-he_free").c_str()), 1);
    ASSERT_EQ(dec.Length(), 0);
    dec.Seek(1.5f);
    EXPECT_TRUE(dec.IsOpen());
    EXPECT_EQ(dec.Position(), 150);
    float buf[2304];
    EXPECT_EQ(dec.Read(buf, sizeof buf), int(sizeof buf));
    EXPECT_NEAR(dec.Position(), 150, 10);  // the position still follows the frames
    // Beyond the end: nothing more to read, no crash.
    dec.Seek(1000.0f);
    EXPECT_EQ(dec.Read(buf, sizeof buf), 0);
}

TEST(CDecMP3, SeekToTimesOutsideTheStreamLandsAtItsEnds) {
    const std::vector<float> truth = DecodeFrames(Stream("l2-fl16"));
    const std::pair<float, bool> cases[] = {
        {std::nanf(""), true}, {-3.0f, true}, {-INFINITY, true}, {INFINITY, false}, {1e30f, false}, {3e9f, false},
    };
    for (const auto& [seconds, atStart] : cases) {
        SCOPED_TRACE(seconds);
        CDecMP3 dec;
        ASSERT_EQ(dec.Open(Stream("l2-fl16").c_str()), 1);
        dec.Seek(seconds);
        ASSERT_TRUE(dec.IsOpen());
        EXPECT_GE(dec.Position(), 0);
        EXPECT_LE(dec.Position(), (dec.Length() + 1) * 100);
        std::vector<float> got(2304);
        const int n = dec.Read(got.data(), 9216);
        if (atStart) {
            ASSERT_EQ(n, 9216);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), truth.begin()));
        } else {
            EXPECT_EQ(n, 0);
        }
    }
}

TEST(CDecMP3, RenameCarriesOnAtTheSameByte) {
    TempDir dir;
    writeFile(dir / "a.mp3", StreamBytes("l3-hecommon"));
    writeFile(dir / "taken.mp3", "someone else's file");
    const std::vector<float> all = DecodeFrames(dir / "a.mp3");
    // A taken name is never replaced: the rename fails and both files stay as they were.
    const struct {
        const char* to;
        bool renamed;
    } cases[] = {{"b.mp3", true}, {"no-such-dir/c.mp3", false}, {"taken.mp3", false}};
    fs::path from = dir / "a.mp3";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        CDecMP3 dec;
        ASSERT_EQ(dec.Open(from.c_str()), 1);
        std::vector<float> got(30000);
        ASSERT_EQ(dec.Read(got.data(), 40000), 40000);
        const fs::path to = dir / c.to;
        EXPECT_EQ(dec.Rename(to.c_str()), c.renamed ? 1 : 0);
        if (c.renamed) from = to;
        EXPECT_EQ(dec.Path(), from.string());
        EXPECT_TRUE(dec.IsOpen());
        std::vector<float> rest = ReadAll(dec, 9216);
        got.resize(10000);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, all);
    }
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    EXPECT_EQ(tn::testkit::readFile(dir / "taken.mp3"), "someone else's file");
}

TEST(CDecMP3, TrimmedFrameDropsTheQuietStartInWholePairs) {
    for (const char* name : {"l3-hecommon", "l2-fl16", "l1-fl7"}) {
        SCOPED_TRACE(name);
        CDecMP3 plain, trimmed;
        ASSERT_EQ(plain.Open(Stream(name).c_str()), 1);
        ASSERT_EQ(trimmed.Open(Stream(name).c_str()), 1);
        std::vector<float> a(CDecMP3::kFrameFloats), b(CDecMP3::kFrameFloats);
        int na = 0, nb = 0;
        while (na == 0 || na == nb) {  // skip frames that are all quiet
            na = plain.DecodeFrame(a.data());
            nb = trimmed.DecodeFrameTrimmed(b.data());
            ASSERT_GT(na, 0);
            if (na == nb) {
                ASSERT_TRUE(std::equal(a.begin(), a.begin() + na / 4, b.begin()));
            }
        }
        const int dropped = (na - nb) / 4;
        EXPECT_EQ(dropped % 2, 0);
        for (int i = 0; i < dropped; ++i) EXPECT_LT(std::fabs(a[size_t(i)]), 1000.0f);
        EXPECT_TRUE(std::fabs(a[size_t(dropped)]) >= 1000.0f || std::fabs(a[size_t(dropped) + 1]) >= 1000.0f || nb == 0);
        EXPECT_TRUE(std::equal(b.begin(), b.begin() + nb / 4, a.begin() + dropped));
    }
}

TEST(CDecMP3, ReadTrimmedStartsAtTheFirstLoudSample) {
    CDecMP3 dec;
    ASSERT_EQ(dec.Open(Stream("l2-fl16").c_str()), 1);
    std::vector<float> buf(4096);
    ASSERT_EQ(dec.ReadTrimmed(buf.data(), 16384), 16384);
    EXPECT_TRUE(std::fabs(buf[0]) >= 1000.0f || std::fabs(buf[1]) >= 1000.0f);

    // A file cut after its first frame: the next two frames' main data lies before the cut, so
    // they fail; the read goes on to the frames that decode.
    TempDir dir;
    const std::string mp3 = StreamBytes("l3-hecommon");
    const std::vector<size_t> at = FrameOffsets(mp3);
    ASSERT_GT(at.size(), 10u);
    writeFile(dir / "cut.mp3", mp3.substr(at[1]));
    CDecMP3 cut;
    ASSERT_EQ(cut.Open((dir / "cut.mp3").c_str()), 1);
    EXPECT_EQ(cut.ReadTrimmed(buf.data(), 16384), 16384);
}

TEST(CDecMP3, LengthFromAXingFrameCount) {
    TempDir dir;
    const std::string mp3 = StreamBytes("l3-hecommon");
    // A silent first frame (128 kbit/s, 44.1 kHz, stereo) carrying a Xing tag after its side
    // information: 88,200 frames of 1,152 samples make 2,304 seconds.
    std::string frame(417, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x00);
    const std::string tag = std::string("Xing") + std::string("\0\0\0\x01", 4) + std::string("\0\x01\x58\x88", 4);
    frame.replace(4 + 32, tag.size(), tag);
    writeFile(dir / "xing.mp3", frame + mp3);
    // The length is the library's, whose tag reader looks at files of 32 KiB and more.
    writeFile(dir / "xing-long.mp3", frame + mp3 + mp3 + mp3);
    CDecMP3 dec;
    ASSERT_EQ(dec.Open((dir / "xing-long.mp3").c_str()), 1);
    EXPECT_EQ(dec.Length(), 2304);
    CDecMP3 plain;
    ASSERT_EQ(plain.Open(Stream("l2-fl16").c_str()), 1);
    EXPECT_EQ(plain.Length(), 48384 * 8 / 256000);
    // The tag frame decodes to silence and the stream follows.
    const std::vector<float> all = DecodeFrames(dir / "xing.mp3");
    ASSERT_EQ(all.size(), DecodeFrames(Stream("l3-hecommon")).size() + 2304);
    for (size_t i = 0; i < 2304; ++i) ASSERT_EQ(all[i], 0.0f);

    // A damaged count of four billion frames: the length is capped and the position, read all
    // the way to the end, stays a count of hundredths within it.
    frame.replace(4 + 32 + 8, 4, "\xFF\xFF\xFF\xFF");
    writeFile(dir / "huge.mp3", frame + mp3 + mp3 + mp3);
    CDecMP3 huge;
    ASSERT_EQ(huge.Open((dir / "huge.mp3").c_str()), 1);
    EXPECT_GT(huge.Length(), 1000000);
    ASSERT_GT(ReadAll(huge, 9216).size(), 150000u);
    EXPECT_GT(huge.Position(), 0);
    EXPECT_LE(huge.Position() / 100, huge.Length());
    huge.Seek(1e9f);
    EXPECT_GE(huge.Position(), 0);
    EXPECT_LE(huge.Position() / 100, huge.Length());
}

TEST(CDecMP3, FreeFormatLayer2PicksTheAllocationTableOfItsRealBitrate) {
    // The same 256 kbit/s frames with the bitrate index cleared: the allocation table must
    // follow from the frame size, not from the (absent) bitrate index.
    TempDir dir;
    std::string mp3 = StreamBytes("l2-fl16");
    const std::vector<size_t> at = FrameOffsets(mp3);
    ASSERT_GT(at.size(), 10u);
    for (size_t pos : at) mp3[pos + 2] = char(uint8_t(mp3[pos + 2]) & 0x0F);
    writeFile(dir / "free.mp2", mp3);
    CDecMP3 dec;
    ASSERT_EQ(dec.Open((dir / "free.mp2").c_str()), 1);
    EXPECT_EQ(dec.Header().bitrateIndex, 0);
    EXPECT_EQ(DecodeFrames(dir / "free.mp2"), DecodeFrames(Stream("l2-fl16")));
}

TEST(CDecMP3, LumeoSearchesFurtherAndTakesTheLengthFromTheFirstFrame) {
    CDecMP3::Options lumeo;
    lumeo.searchPositions = 0x80000;
    lumeo.firstFrameLength = true;
    TempDir dir;

    // 100,000 bytes of junk before the stream: beyond the main program's 0x8000 positions.
    const std::string fl16 = StreamBytes("l2-fl16");
    writeFile(dir / "junk.mp2", std::string(100000, '\0') + fl16);
    CDecMP3 mainDec, lumeoDec(lumeo);
    EXPECT_EQ(mainDec.Open((dir / "junk.mp2").c_str()), 0);
    ASSERT_EQ(lumeoDec.Open((dir / "junk.mp2").c_str()), 1);
    EXPECT_EQ(ReadAll(lumeoDec, 9216), DecodeFrames(Stream("l2-fl16")));

    // A Xing frame counts for nothing: the file's size in 417-byte first frames (header
    // included) of 1,152 samples at 44.1 kHz.
    const std::string mp3 = StreamBytes("l3-hecommon");
    std::string frame(417, '\0');
    frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x00);
    frame.replace(4 + 32, 12, std::string("Xing") + std::string("\0\0\0\x01", 4) + std::string("\0\x01\x58\x88", 4));
    const std::string xing = frame + mp3 + mp3 + mp3;
    writeFile(dir / "xing.mp3", xing);
    CDecMP3 x(lumeo);
    ASSERT_EQ(x.Open((dir / "xing.mp3").c_str()), 1);
    EXPECT_EQ(x.Length(), int(xing.size() / 417 * 1152 / 44100));

    // Free format: the first frame's measured size, from its header to the next one.
    const std::string free = StreamBytes("l3-he_free");
    const uint32_t top = uint32_t(uint8_t(free[0])) << 12 | uint32_t(uint8_t(free[1])) << 4 | uint8_t(free[2]) >> 4;
    size_t next = 4;
    while (next + 3 < free.size() &&
           (uint32_t(uint8_t(free[next])) << 12 | uint32_t(uint8_t(free[next + 1])) << 4 | uint8_t(free[next + 2]) >> 4) != top)
        ++next;
    CDecMP3 f(lumeo), fMain;
    ASSERT_EQ(f.Open(Stream("l3-he_free").c_str()), 1);
    ASSERT_EQ(fMain.Open(Stream("l3-he_free").c_str()), 1);
    EXPECT_EQ(fMain.Length(), 0);
    EXPECT_EQ(f.Length(), int(free.size() / next * 1152 / size_t(f.Rate())));
    EXPECT_GT(f.Length(), 0);

    // Shorter than one second: length 0, and the position still moves by the frames' size.
    writeFile(dir / "short.mp2", fl16.substr(0, 768 * 10));
    CDecMP3 s(lumeo);
    ASSERT_EQ(s.Open((dir / "short.mp2").c_str()), 1);
    EXPECT_EQ(s.Length(), 0);
    ASSERT_GT(ReadAll(s, 9216).size(), 0u);
}

TEST(CDecMP3, LumeoRenamesTheOpenFileToItsNameWithoutTheLastFiveCharacters) {
    CDecMP3::Options lumeo;
    lumeo.renameDropsSuffix = true;
    TempDir dir;
    const std::string bytes = StreamBytes("l3-hecommon");
    const std::vector<float> all = DecodeFrames(Stream("l3-hecommon"));
    const fs::path tave = dir / "song.mp3.TAVE", done = dir / "song.mp3";
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken);
        writeFile(tave, bytes);
        if (taken) writeFile(done, "another song");
        CDecMP3 dec(lumeo);
        ASSERT_EQ(dec.Open(tave.c_str()), 1);
        std::vector<float> got(30000);
        ASSERT_EQ(dec.Read(got.data(), 40000), 40000);
        // Another path than the open one changes nothing.
        EXPECT_EQ(dec.Rename(done.c_str()), 0);
        EXPECT_EQ(dec.Path(), tave.string());
        EXPECT_EQ(dec.Rename(tave.c_str()), taken ? 0 : 1);
        EXPECT_EQ(dec.Path(), taken ? tave.string() : done.string());
        EXPECT_EQ(fs::exists(tave), taken);
        if (taken) {
            EXPECT_EQ(tn::testkit::readFile(done), "another song");
        }
        std::vector<float> rest = ReadAll(dec, 9216);
        got.resize(10000);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, all);
        fs::remove(done);
        fs::remove(tave);
    }
}
