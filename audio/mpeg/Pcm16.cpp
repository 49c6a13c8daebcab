#include "audio/mpeg/Pcm16.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tn::pcm {

void FloatToPcm16Plain(const float* in, int16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = ::FloatToPcm16(in[i]);
}

}  // namespace tn::pcm

void FloatToPcm16(const float* in, int16_t* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    // Clamp (NaN lanes zeroed first), convert with the default rounding (to nearest, halves to
    // even) and pack eight samples at a time.
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (; i + 8 <= n; i += 8) {
        __m128 a = _mm_loadu_ps(in + i), b = _mm_loadu_ps(in + i + 4);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_min_ps(_mm_max_ps(a, lo), hi);
        b = _mm_min_ps(_mm_max_ps(b, lo), hi);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    tn::pcm::FloatToPcm16Plain(in + i, out + i, n - i);
}

void StereoToPcm16(const float* stereo, size_t pairs, int channels, int16_t* out) {
    if (channels == 2) {
        FloatToPcm16(stereo, out, 2 * pairs);
        return;
    }
    for (size_t i = 0; i < pairs; ++i) out[i] = FloatToPcm16(stereo[2 * i]);
}
