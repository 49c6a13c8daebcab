// tn-decode IN OUT.pcm: decodes a whole MPEG audio stream to raw 16-bit little-endian interleaved
// PCM, rounded and clamped; each frame in its own channel count.

#include <cstdio>
#include <memory>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/Pcm16.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tn-decode IN OUT.pcm\n");
        return 2;
    }
    auto dec = std::make_unique<CDecMP3>();
    if (!dec->Open(argv[1])) {
        std::fprintf(stderr, "tn-decode: %s: no MPEG audio found\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<float> frame(CDecMP3::kFrameFloats);
    std::vector<int16_t> pcm(CDecMP3::kFrameFloats);
    long frames = 0;
    for (;;) {
        const int bytes = dec->DecodeFrame(frame.data());
        if (bytes == 0) break;
        if (bytes < 0) continue;
        const int pairs = bytes / 8;
        const int channels = dec->Header().channels;  // streams may switch modes
        const int n = pairs * channels;
        StereoToPcm16(frame.data(), size_t(pairs), channels, pcm.data());
        if (std::fwrite(pcm.data(), 2, size_t(n), out) != size_t(n)) {
            std::perror(argv[2]);
            std::fclose(out);
            return 1;
        }
        ++frames;
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    if (frames == 0) {
        std::fprintf(stderr, "tn-decode: %s: no frame could be decoded\n", argv[1]);
        return 1;
    }
    return 0;
}
