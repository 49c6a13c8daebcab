#pragma once
// Where tn-vis takes the values it feeds a plug-in: interleaved stereo 16-bit values at
// 44.1 kHz, as the player's wave output passes them.
//
//   silence          zeros
//   sine:HZ          a sine of HZ on both channels
//   triangle         the host's synthetic wave (2,400 values a frame)
//   noise:SEED       white noise from a fixed seed
//   wav:PATH         16-bit PCM at 44.1 kHz, mono doubled into both channels
//   mp3:PATH         MPEG audio through the player's decoder
//
// Threads: one thread at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tn::vis {

class VisSource {
public:
    virtual ~VisSource() = default;
    // Up to `count` values (count even) into `out`: fewer only at the end of the input.
    virtual int read(int16_t* out, int count) = 0;
    // The values a frame takes when the caller does not choose: 0 means one frame period's.
    virtual int valuesPerFrame() const { return 0; }
};

// The values one frame takes from `source` at `fps` frames a second: its own choice, or what
// the wave output plays in one frame period (whole stereo pairs, at most the player's ring).
int ValuesPerFrame(const VisSource& source, int fps);

// Null with the reason in *error for an unknown source, a bad argument or unusable input.
std::unique_ptr<VisSource> OpenVisSource(const std::string& description, std::string* error);
// A WAVE source reading `file` (taken over, closed by the source); `name` is for messages.
std::unique_ptr<VisSource> OpenWaveSource(std::FILE* file, const std::string& name, std::string* error);

}  // namespace tn::vis
