#pragma once
// The canonical 44-byte header of a PCM WAVE file: RIFF, a 16-byte "fmt " chunk, then "data".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tn::platform {

struct PcmFormat {
    int rate = 0;
    int channels = 0;
    int bits = 16;

    int frameBytes() const { return channels * bits / 8; }
    bool operator==(const PcmFormat&) const = default;
};

inline constexpr int kWavHeaderBytes = 44;

// The header for `dataBytes` bytes of samples.
std::string wavHeader(const PcmFormat& format, uint32_t dataBytes);

struct WavHeaderInfo {
    PcmFormat format;
    uint32_t dataBytes = 0;  // as the header says; may be stale after a crash
};

// Reads a header written by wavHeader (PCM, "data" right after a 16-byte "fmt "); nullopt for
// anything else.
std::optional<WavHeaderInfo> parseWavHeader(std::string_view bytes);

}  // namespace tn::platform
