// tn-play as a user runs it: what it writes to a WAV file, a crossfade, ALSA that cannot open,
// files that are missing or damaged.

#include <gtest/gtest.h>

#include <cstring>

#include "audio/engine/tests/EngineFiles.h"
#include "audio/mpeg/tests/MpegTestUtil.h"
#include "platform/Process.h"
#include "platform/WavFormat.h"

using namespace tn::enginetest;
using tn::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Counts samples of both channels together and has to equal the block size tn-play sets up. At
// 44100 Hz stereo one block is 6464 / 88200, or about 0.073 seconds.
constexpr int kBlock = 6464;

// A status of -1 means the program was not started and -2 that waiting for it gave no exit status.
struct PlayRun {
    int status = -1;
    std::string out, err;
};

// Runs tn-play to its end with output and errors sent to files in dir, then reads both back. The
// arguments are taken by value because the program's path is put in front of them.
PlayRun TnPlay(const TempDir& dir, std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    args.insert(args.begin(), TN_PLAY_EXE);
    tn::platform::SpawnOptions options;
    for (const auto& [k, v] : env) options.env.emplace_back(k, v);
    options.stdoutPath = (dir / "stdout.txt").string();
    options.stderrPath = (dir / "stderr.txt").string();
    tn::platform::Process p;
    PlayRun r;
    if (!p.spawn(args, options)) return r;
    r.status = p.waitFor(120000).value_or(-2);
    if (r.status == -2) p.terminate();
    r.out = tn::testkit::readFile(dir / "stdout.txt");
    r.err = tn::testkit::readFile(dir / "stderr.txt");
    return r;
}

// Accepts only 44100 Hz, stereo, 16-bit data that fills the file exactly after a 44-byte header.
// Anything else gives an empty vector, which the callers' size checks then reject.
std::vector<int16_t> WavSamples(const fs::path& wav) {
    const std::string bytes = tn::testkit::readFile(wav);
    const auto head = tn::platform::parseWavHeader(bytes);
    if (!head || head->format != tn::platform::PcmFormat{44100, 2, 16} || bytes.size() != 44 + head->dataBytes) return {};
    std::vector<int16_t> s(head->dataBytes / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

}  // namespace

TEST(E2eAudio, WavIsTheDecodersPcmThenZerosToTheBlockEnd) {
    TempDir dir;
    for (const char* name : {"l3-hecommon", "l3-he_44khz"}) {
        const auto wav = dir / (std::string(name) + ".wav");
        const PlayRun r = TnPlay(dir, {tn::mpegtest::Stream(name).string(), "--sink", "wav:" + wav.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto played = WavSamples(wav);
        const auto pcm = ToPcm(DecodeAll(tn::mpegtest::Stream(name)));
        // The engine writes whole blocks, so the length is rounded up: 10000 samples would become
        // 2 blocks, or 12928. This is an ASSERT because the comparisons below rely on played being
        // at least as long as pcm.
        ASSERT_EQ(played.size(), (pcm.size() + kBlock - 1) / kBlock * kBlock) << name;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin())) << name;
        EXPECT_TRUE(std::all_of(played.begin() + long(pcm.size()), played.end(), [](int16_t v) { return v == 0; }));
    }
}

TEST(E2eAudio, CrossfadeAtFadesByPoint7PerBlockUnderTheNextSong) {
    if (!HaveLame()) GTEST_SKIP() << "lame is needed to make the songs";
    TempDir dir;
    const auto a = MakeMp3(dir.path(), "a.mp3", 44100, 3.0, 2, 1), b = MakeMp3(dir.path(), "b.mp3", 44100, 3.0, 2, 4);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const auto wav = dir / "x.wav";
    const PlayRun r = TnPlay(dir, {a.string(), b.string(), "--crossfade-at", "1.0", "--sink", "wav:" + wav.string(), "--stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("underruns: 0"), std::string::npos) << r.out;
    const auto played = WavSamples(wav);
    const std::vector<float> pa = DecodeAll(a), pb = DecodeAll(b);
    // The first block that is not "a" alone is the crossfade's first: "b" at full level with "a"
    // at 0.7, 0.49, ... for 12 blocks; the 13th step ends it.
    const auto onlyA = ToPcm(pa);
    // n becomes the number of leading whole blocks that are exactly "a" by itself.
    size_t n = 0;
    while (n * kBlock < played.size() && std::equal(played.begin() + long(n * kBlock), played.begin() + long((n + 1) * kBlock),
                                                     onlyA.begin() + long(n * kBlock)))
        ++n;
    // One second is 88200 samples, about 13.6 blocks, so the range leaves a few blocks either way
    // for when the position event arrives.
    ASSERT_GE(n, 10u);  // about one second in
    ASSERT_LE(n, 16u);
    // The expected mix is built in floats and converted once at the end. Adding samples already
    // converted to 16 bits would round twice and could differ from the engine's output.
    std::vector<float> expected(pa.begin(), pa.begin() + long(n * kBlock));
    std::vector<float> tail((pb.size() + kBlock - 1) / kBlock * kBlock, 0.0f);
    std::copy(pb.begin(), pb.end(), tail.begin());
    float volume = 1.0f;
    for (size_t k = 0; k < 12; ++k) {
        // Reduced before use, so the first mixed block already has "a" at 0.7. By the twelfth it
        // is at about 0.014, and after that only "b" remains.
        volume *= 0.7f;
        for (size_t i = 0; i < size_t(kBlock); ++i) tail[k * kBlock + i] = tail[k * kBlock + i] + pa[(n + k) * kBlock + i] * volume;
    }
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_EQ(played, ToPcm(expected));
}

TEST(E2eAudio, AlsaThatCannotOpenFallsBackToTheNullDevice) {
    TempDir dir;
    // ALSA_CONFIG_PATH replaces ALSA's main configuration, and an empty one defines no devices, so
    // opening fails even on a machine with a sound card.
    tn::testkit::writeFile(dir / "empty.conf", "");
    const PlayRun r = TnPlay(dir, {tn::mpegtest::Stream("l3-hecommon").string(), "--sink", "alsa", "--stats"},
                         {{"ALSA_CONFIG_PATH", (dir / "empty.conf").string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("null device"), std::string::npos) << r.err;
    // One newline means the fallback is reported once, not again for each block.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("underruns: 0"), std::string::npos) << r.out;
}

TEST(E2eAudio, MissingOrSoundlessFilesFailWithAMessage) {
    TempDir dir;
    tn::testkit::writeFile(dir / "text.mp3", std::string(5000, 'x'));
    // The first file fails the access check and the second the probe for MPEG audio. Both end with
    // status 1 before the engine is created.
    for (const std::string& f : {(dir / "missing.mp3").string(), (dir / "text.mp3").string()}) {
        const PlayRun r = TnPlay(dir, {f, "--sink", "null:unpaced"});
        EXPECT_EQ(r.status, 1) << f;
        EXPECT_NE(r.err.find(f), std::string::npos) << r.err;
    }
    EXPECT_EQ(TnPlay(dir, {}).status, 2);
    // a.mp3 does not exist either, but the options are parsed before files are checked, so the
    // short list gives 2 and not 1.
    EXPECT_EQ(TnPlay(dir, {"a.mp3", "--eq", "1,2,3"}).status, 2);
    // A sink given on the command line must be one: nothing plays to a device it did not ask for.
    for (const char* sink : {"bogus", "wav:", "null:fast"}) {
        // text.mp3 alone would give status 1, so a 2 shows that the sink was refused before the
        // file was looked at.
        const PlayRun r = TnPlay(dir, {(dir / "text.mp3").string(), "--sink", sink});
        EXPECT_EQ(r.status, 2) << sink;
        EXPECT_NE(r.err.find(std::string("unknown sink \"") + sink + "\""), std::string::npos) << r.err;
        // The message speaks of the sink as typed, not of the environment variable tn-play passes
        // it on through.
        EXPECT_EQ(r.err.find("TAVENORA_AUDIO"), std::string::npos) << r.err;
    }
}

TEST(E2eAudio, DamagedFilesPlayOut) {
    TempDir dir;
    // The overwritten stretch is 3000 bytes starting a third of the way in, with values computed
    // from the index so that each run damages the file identically.
    std::string bytes = tn::mpegtest::StreamBytes("l3-he_44khz");
    // Garbage over the middle, and the end cut inside a frame.
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000; ++i) bytes[i] = char(i * 7919 >> 3);
    bytes.resize(bytes.size() - 777);
    tn::testkit::writeFile(dir / "damaged.mp3", bytes);
    const auto wav = dir / "d.wav";
    const PlayRun r = TnPlay(dir, {(dir / "damaged.mp3").string(), "--sink", "wav:" + wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto played = WavSamples(wav);
    const auto whole = ToPcm(DecodeAll(tn::mpegtest::Stream("l3-he_44khz")));
    // All but the frames lost to the damage.
    EXPECT_GT(played.size(), whole.size() * 9 / 10);
    // Output comes in whole blocks, so even a damaged file may reach the undamaged length rounded
    // up to a block, but no more.
    EXPECT_LE(played.size(), (whole.size() + kBlock - 1) / kBlock * kBlock);
}
