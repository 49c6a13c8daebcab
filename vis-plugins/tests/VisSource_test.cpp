// tn-vis's sources: what each feeds a plug-in, and the WAVE files it refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/testkit/TestKit.h"
#include "tools/tn-vis/VisSource.h"

namespace tn::vis {
namespace {

using testkit::pcm16;
using testkit::waveFile;

// A source over `bytes` held in memory, as if read from a file.
std::unique_ptr<VisSource> WaveFromBytes(std::string& bytes, std::string* error) {
    // The stream reads straight from the string's buffer, so `bytes` must stay alive and unchanged
    // for as long as the source is read. That is why it is taken by non-const reference and not as
    // a temporary.
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    return OpenWaveSource(f, "test.wav", error);
}

// Collects values until a read returns 0 or less; a source that never ends would keep it looping.
// Only the n values reported by each read are kept, so a short last read adds no leftovers.
std::vector<int16_t> ReadAll(VisSource& source, int chunk) {
    std::vector<int16_t> out, buffer(size_t(chunk) + 2);
    for (int n; (n = source.read(buffer.data(), chunk)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return out;
}

TEST(VisSource, WaveMonoIsDoubledAndStereoKept) {
    std::string error;
    std::string mono = waveFile(1, 44100, 16, pcm16({1, -2, 3, 32767, -32768}));
    auto source = WaveFromBytes(mono, &error);
    ASSERT_TRUE(source) << error;
    // Ten values read in fours come as 4, 4 and 2, which also exercises a short last read.
    EXPECT_EQ(ReadAll(*source, 4), (std::vector<int16_t>{1, 1, -2, -2, 3, 3, 32767, 32767, -32768, -32768}));

    // An odd-sized chunk before the data is skipped with its pad byte.
    std::string stereo = waveFile(2, 44100, 16, pcm16({10, 20, 30, 40}));
    // Offset 36 follows the 12-byte RIFF header and the 24-byte format chunk. The chunk declares 3
    // bytes but takes 8 + 3 + 1 = 12 with its pad; the explicit length keeps the zero bytes in the
    // string.
    stereo.insert(36, std::string("LIST\x03\0\0\0abc\0", 12));
    source = WaveFromBytes(stereo, &error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(ReadAll(*source, 2), (std::vector<int16_t>{10, 20, 30, 40}));
}

TEST(VisSource, WaveFilesItCannotPlayAreRefusedWithTheReason) {
    const std::string pcm = pcm16(std::vector<int16_t>(100, 5));
    // Each case breaks one thing. Cutting at 30 leaves 10 of the format chunk's 16 bytes, cutting
    // at 36 ends the file right after that chunk, and the junk chunk claims 2,147,483,647 bytes
    // with none following.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"8-bit", waveFile(1, 44100, 8, std::string(100, '\x80')), "not 16-bit PCM"},
        {"22 kHz", waveFile(2, 22050, 16, pcm), "not 44,100 Hz"},
        {"six channels", waveFile(6, 44100, 16, pcm), "not mono or stereo"},
        {"data cut short", waveFile(2, 44100, 16, pcm, 10000), "truncated"},
        {"header cut short", waveFile(2, 44100, 16, pcm).substr(0, 30), "truncated format chunk"},
        {"no data chunk", waveFile(2, 44100, 16, pcm).substr(0, 36), "no data chunk"},
        {"not RIFF", "ID3\x03" + pcm, "not a RIFF/WAVE file"},
        {"one byte", "", "not a RIFF/WAVE file"},
        {"chunk past the end", waveFile(2, 44100, 16, pcm).substr(0, 36) + std::string("junk\xff\xff\xff\x7f", 8), "truncated chunk"},
    };
    for (auto c : cases) {
        std::string error;
        std::string bytes = c.bytes.empty() ? std::string(1, '\0') : c.bytes;  // fmemopen wants a size
        EXPECT_FALSE(WaveFromBytes(bytes, &error)) << c.what;
        // Only part of the message is compared, so its other wording may change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(VisSource, GeneratedSourcesAndFrameSizes) {
    std::string error;
    auto triangle = OpenVisSource("triangle", &error);
    ASSERT_TRUE(triangle);
    // The triangle keeps its own block length, whatever the frame rate.
    EXPECT_EQ(ValuesPerFrame(*triangle, 20), 2400);
    EXPECT_EQ(ValuesPerFrame(*triangle, 40), 2400);

    auto noise = OpenVisSource("noise:42", &error);
    auto again = OpenVisSource("noise:42", &error);
    auto other = OpenVisSource("noise:43", &error);
    ASSERT_TRUE(noise && again && other);
    // 44,100 pairs a second are 88,200 values, and a twentieth of that is 4410. At 40 frames the
    // 2205 is rounded down to an even 2204; at 4 the 22,050 is capped.
    EXPECT_EQ(ValuesPerFrame(*noise, 20), 4410);
    EXPECT_EQ(ValuesPerFrame(*noise, 40), 2204);  // whole stereo pairs
    EXPECT_EQ(ValuesPerFrame(*noise, 4), 18432);  // the player's ring holds no more
    std::vector<int16_t> a(1000), b(1000), c(1000);
    // Equal seeds must repeat the same noise and different seeds must not.
    noise->read(a.data(), 1000);
    again->read(b.data(), 1000);
    other->read(c.data(), 1000);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);

    auto sine = OpenVisSource("sine:441", &error);
    ASSERT_TRUE(sine);
    std::vector<int16_t> s(200);
    EXPECT_EQ(sine->read(s.data(), 200), 200);
    EXPECT_EQ(s[0], 0);
    // At 441 Hz a period is 100 frames or 200 values, so frame 25 starts at index 50 and the
    // trough, frame 75, at index 150.
    EXPECT_EQ(s[50], 12000);  // a quarter period: 25 frames
    EXPECT_EQ(s[51], 12000);  // both channels
    EXPECT_EQ(s[150], -12000);

    auto silence = OpenVisSource("silence", &error);
    ASSERT_TRUE(silence);
    // Filled with 7 beforehand, so the zeros below prove that the read wrote them.
    std::vector<int16_t> z(10, 7);
    EXPECT_EQ(silence->read(z.data(), 10), 10);
    EXPECT_EQ(z, std::vector<int16_t>(10, 0));

    for (const char* bad : {"", "noise", "noise:-1", "noise:1.5", "sine:0", "sine:x", "triangle:2", "wav:", "mp3:",
                            "flac:x", "wav:/nonexistent/x.wav", "mp3:/nonexistent/x.mp3"}) {
        // Cleared each time, so a message left from the previous name cannot pass for this one.
        error.clear();
        EXPECT_FALSE(OpenVisSource(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
}  // namespace tn::vis
