#pragma once
// Samples on the 16-bit scale (full scale +-32768) as 16-bit integers, as the wave output and the
// decoding tools write them. Pure functions: any thread.

#include <cstddef>
#include <cstdint>

// The nearest integer to x, halves to even, after clamping to -32768...32767; NaN gives 0.
inline int16_t FloatToPcm16(float x) {
    if (!(x == x)) return 0;
    x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
    // Below 2^22 in size, x + 1.5 * 2^23 keeps only whole units: the sum is rounded, halves to
    // even, and the difference is that integer.
    const float sum = x + 12582912.0f;
    return int16_t(sum - 12582912.0f);
}

// n samples at once; the same results as one FloatToPcm16 each.
void FloatToPcm16(const float* in, int16_t* out, size_t n);

// Interleaved stereo floats (as the decoder delivers them) as 16-bit samples in the stream's
// own channel count: both channels, or the first alone when `channels` is 1.
void StereoToPcm16(const float* stereo, size_t pairs, int channels, int16_t* out);

namespace tn::pcm {
// The portable loop behind FloatToPcm16(in, out, n), for comparison with the SIMD one.
void FloatToPcm16Plain(const float* in, int16_t* out, size_t n);
}  // namespace tn::pcm
