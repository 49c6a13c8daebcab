// Every conformance stream must decode to its reference PCM within one step of 16 bits and a
// PSNR above 96 dB.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/Pcm16.h"
#include "tools/testkit/TestKit.h"

namespace fs = std::filesystem;
using tn::testkit::readFile;
using tn::testkit::testdataDir;

namespace {

// The whole stream as 16-bit samples, each frame interleaved in its own channel count (streams
// may switch between one and two channels); *channels is the largest count seen.
std::vector<int16_t> DecodeAll(const fs::path& path, int* channels) {
    auto dec = std::make_unique<CDecMP3>();
    std::vector<int16_t> pcm;
    *channels = 1;
    if (!dec->Open(path.c_str())) return pcm;
    std::vector<float> frame(CDecMP3::kFrameFloats);
    for (;;) {
        const int bytes = dec->DecodeFrame(frame.data());
        if (bytes == 0) break;
        if (bytes < 0) continue;
        const int nch = dec->Header().channels;
        *channels = std::max(*channels, nch);
        const size_t at = pcm.size();
        pcm.resize(at + size_t(bytes / 8 * nch));
        StereoToPcm16(frame.data(), size_t(bytes / 8), nch, pcm.data() + at);
    }
    return pcm;
}

// Every stream of the set, those in its sub-folders too.
std::vector<fs::path> Streams() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(testdataDir() / "mpeg"))
        if (e.path().extension() == ".bit") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(MpegConformance, EveryStreamMatchesItsReference) {
    const auto streams = Streams();
    ASSERT_FALSE(streams.empty());
    for (const fs::path& bit : streams) {
        const std::string name = fs::relative(bit, testdataDir() / "mpeg").string();
        SCOPED_TRACE(name);
        int channels = 0;
        const std::vector<int16_t> ours = DecodeAll(bit, &channels);
        const std::string refBytes = readFile(fs::path(bit).replace_extension(".pcm"));
        std::vector<int16_t> ref(refBytes.size() / 2);
        std::memcpy(ref.data(), refBytes.data(), ref.size() * 2);

        ASSERT_FALSE(ours.empty());
        // The references end in the filter bank's decay and zero padding; they may also lack
        // the last frame of a stream. Both ends must otherwise agree.
        const size_t frame = size_t(channels) * 1152;
        EXPECT_LE(ours.size(), ref.size() + frame);
        for (size_t i = ours.size() + frame; i < ref.size(); ++i) ASSERT_EQ(ref[i], 0) << "reference sample " << i;
        const size_t n = std::min(ours.size(), ref.size());
        int maxDiff = 0;
        size_t firstBad = n;
        double err = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const int d = std::abs(int(ours[i]) - int(ref[i]));
            if (d > 1 && firstBad == n) firstBad = i;
            maxDiff = std::max(maxDiff, d);
            err += double(d) * d;
        }
        const double psnr = err > 0 ? 10.0 * std::log10(32768.0 * 32768.0 / (err / double(n))) : 200.0;
        std::printf("%-30s samples %zu/%zu max %d psnr %.1f first>1 %zd\n", name.c_str(), ours.size(),
                    ref.size(), maxDiff, psnr, firstBad == n ? ssize_t(-1) : ssize_t(firstBad));
        EXPECT_LE(maxDiff, 1);
        EXPECT_GT(psnr, 96.0);
    }
}
