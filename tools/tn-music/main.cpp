// tn-music: writes a short generated tune as a 16-bit mono WAV file, for the demo's libraries
// (lame turns it into an MP3).
//
//   tn-music OUT.wav SEED [SECONDS]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/WavFormat.h"

namespace {

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tn-music OUT.wav SEED [SECONDS]\n");
        return 2;
    }
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 8;
    if (seconds < 1 || seconds > 600) return 2;
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    // A pentatonic line chosen by the seed: eighth notes at 120 beats a minute.
    static const double kScale[] = {261.63, 293.66, 329.63, 392.00, 440.00, 523.25, 587.33, 659.25};
    const size_t samples = static_cast<size_t>(seconds) * kRate;
    const size_t noteLength = kRate / 4;
    std::string data;
    data.reserve(samples * 2);
    unsigned state = seed * 2654435761u + 1;
    double freq = kScale[0];
    for (size_t i = 0; i < samples; ++i) {
        const size_t inNote = i % noteLength;
        if (inNote == 0) {
            state = state * 1103515245u + 12345u;
            freq = kScale[(state >> 16) % 8];
        }
        const double envelope = std::exp(-3.0 * static_cast<double>(inNote) / noteLength);
        const double t = static_cast<double>(i) / kRate;
        const double v = envelope * (0.6 * std::sin(2 * kPi * freq * t) + 0.2 * std::sin(4 * kPi * freq * t));
        put16(data, static_cast<uint16_t>(static_cast<int16_t>(v * 20000)));
    }
    const std::string wav = tn::platform::wavHeader({kRate, 1, 16}, static_cast<uint32_t>(data.size())) + data;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
