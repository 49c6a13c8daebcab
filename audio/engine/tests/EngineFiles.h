#pragma once
// Real MP3 files for the engine tests, encoded by lame (a test-only tool), and what the decoder
// alone makes of them.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/Pcm16.h"
#include "tools/testkit/TestKit.h"

namespace tn::enginetest {

inline bool HaveLame() { return std::system("command -v lame >/dev/null 2>&1") == 0; }

// `seconds` of a loud tone mixture (the two channels differ) at `rate`, encoded at 128 kbit/s;
// empty when lame failed.
inline std::filesystem::path MakeMp3(const std::filesystem::path& dir, const std::string& name, int rate,
                                     double seconds, int channels = 2, int seed = 1) {
    const auto raw = dir / (name + ".raw");
    const auto mp3 = dir / name;
    std::string pcm;
    const long frames = long(seconds * rate);
    pcm.reserve(size_t(frames * channels * 2));
    for (long i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            const double f = 220.0 * (1 + seed % 5) * (c ? 1.5 : 1.0);
            const double v = 9000 * std::sin(2 * M_PI * f * t) + 4000 * std::sin(2 * M_PI * 3.01 * f * t + c) +
                             3000 * std::sin(2 * M_PI * 7.3 * f * t);
            const int16_t s = int16_t(std::lround(v));
            pcm += char(s & 0xFF);
            pcm += char((s >> 8) & 0xFF);
        }
    }
    tn::testkit::writeFile(raw, pcm);
    char khz[16];
    std::snprintf(khz, sizeof khz, "%g", rate / 1000.0);
    const std::string cmd = std::string("lame --quiet -r -s ") + khz + " --bitwidth 16 --signed --little-endian -m " +
                            (channels == 2 ? "j" : "m") + " -b 128 '" + raw.string() + "' '" + mp3.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::filesystem::remove(raw);
    return mp3;
}

// The whole stream as the decoder delivers it (stereo floats), frame by frame.
inline std::vector<float> DecodeAll(const std::filesystem::path& path) {
    auto dec = std::make_unique<CDecMP3>();
    std::vector<float> out;
    if (!dec->Open(path.c_str())) return out;
    std::vector<float> frame(CDecMP3::kFrameFloats);
    for (int guard = 0; guard < 1000000; ++guard) {
        const int bytes = dec->DecodeFrame(frame.data());
        if (bytes == 0) break;
        if (bytes > 0) out.insert(out.end(), frame.begin(), frame.begin() + bytes / 4);
    }
    return out;
}

inline std::vector<int16_t> ToPcm(const std::vector<float>& v) {
    std::vector<int16_t> out(v.size());
    ::FloatToPcm16(v.data(), out.data(), v.size());
    return out;
}

}  // namespace tn::enginetest
