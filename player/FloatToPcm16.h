#pragma once
// Engine samples (floats on the 16-bit scale) to 16-bit PCM: clamped to -32768..32767, then
// rounded to the nearest integer, halves to even; NaN gives 0.

#include <cstdint>

namespace tn::player {

inline int16_t FloatToPcm16(float x) {
    x = x == x ? x : 0.0f;
    x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
    // Below 2^22 in magnitude, adding 1.5 x 2^23 leaves the rounded value in the low mantissa
    // bits (for either sign); subtracting it again gives that value exactly.
    constexpr float kRound = 12582912.0f;
    return int16_t((x + kRound) - kRound);
}

void FloatsToPcm16(const float* in, int16_t* out, int count);

}  // namespace tn::player
