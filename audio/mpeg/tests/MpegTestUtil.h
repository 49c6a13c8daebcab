#pragma once
// Helpers shared by the decoder tests: conformance streams, whole-file decoding, frame splitting.

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/CDecMP3.h"
#include "audio/mpeg/MpegReader.h"
#include "tools/testkit/TestKit.h"

namespace tn::mpegtest {

inline std::filesystem::path Stream(const std::string& name) {
    return tn::testkit::testdataDir() / "mpeg" / (name + ".bit");
}

inline std::string StreamBytes(const std::string& name) { return tn::testkit::readFile(Stream(name)); }

// The effect settings in the order a deck copies them into its decoder.
inline void SetEffects(CDec& dec, int reverb, int enhance, int vocalCancel, int phaseInvert, int equalizerOn,
                       const float gains[17]) {
    dec.SetReverb(reverb);
    dec.SetEnhance(enhance);
    dec.SetVocalCancel(vocalCancel);
    dec.SetPhaseInvert(phaseInvert);
    dec.SetEqualizerOn(equalizerOn);
    dec.SetEqualizer(gains);
}

// Every frame of the file through DecodeFrame, as stereo floats; frames that fail are left out.
inline std::vector<float> DecodeFrames(const std::filesystem::path& path, int* frames = nullptr) {
    auto dec = std::make_unique<CDecMP3>();
    std::vector<float> out;
    if (frames) *frames = 0;
    if (!dec->Open(path.c_str())) return out;
    std::vector<float> frame(CDecMP3::kFrameFloats);
    for (int guard = 0; guard < 1000000; ++guard) {
        const int bytes = dec->DecodeFrame(frame.data());
        if (bytes == 0) break;
        if (bytes < 0) continue;
        out.insert(out.end(), frame.begin(), frame.begin() + bytes / 4);
        if (frames) ++*frames;
    }
    return out;
}

// Everything CDec::Read delivers, in reads of `chunk` bytes.
inline std::vector<float> ReadAll(CDecMP3& dec, int chunk) {
    std::vector<float> out;
    std::vector<float> buf(size_t(chunk / 4) + 1);
    for (int guard = 0; guard < 1000000; ++guard) {
        const int got = dec.Read(buf.data(), chunk);
        if (got <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
        if (got < chunk) break;
    }
    return out;
}

// Offsets of the frames of a stream with fixed frame sizes, found by walking the headers.
inline std::vector<size_t> FrameOffsets(const std::string& bytes) {
    std::vector<size_t> out;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
        const uint32_t w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        tn::mpeg::FrameHeader h;
        if (!tn::mpeg::DecodeHeader(w, h) || h.frameSize == 0) break;
        out.push_back(pos);
        pos += size_t(h.frameSize) + 4;
    }
    return out;
}

}  // namespace tn::mpegtest
