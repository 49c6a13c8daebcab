// Compiled with AVX2 (and again by Md5Lanes8Avx512.cpp under another name): the caller checks
// the processor first.
#include "platform/Md5Rounds.h"

#ifndef TN_MD5_LANES8_NAME
#define TN_MD5_LANES8_NAME Md5Blocks8
#endif

#include <immintrin.h>

namespace tn::platform::detail {

namespace {

using Lanes = uint32_t __attribute__((vector_size(32)));

// Rows r[l] hold words 0-7 of lane l; out[w] gets word w of every lane.
void Transpose(const __m256i (&r)[8], Lanes* out) {
    // With lanes a to h, the first pass gives t[0] = a0 b0 a1 b1 | a4 b4 a5 b5; the unpack
    // instructions work within each 128-bit half, so words 0 and 4 travel together.
    __m256i t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_epi32(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_epi32(r[2 * k], r[2 * k + 1]);
    }
    // Joins pairs into fours: u[0] = a0 b0 c0 d0 | a4 b4 c4 d4, and u[4] holds the same words of
    // lanes e to h.
    for (int h = 0; h < 8; h += 4) {
        u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]);
        u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
        u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]);
        u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
    }
    // 0x20 joins the two low halves (word k), 0x31 the two high ones (word k + 4).
    for (int k = 0; k < 4; ++k) {
        out[k] = reinterpret_cast<Lanes>(_mm256_permute2x128_si256(u[k], u[k + 4], 0x20));
        out[k + 4] = reinterpret_cast<Lanes>(_mm256_permute2x128_si256(u[k], u[k + 4], 0x31));
    }
}

}  // namespace

void TN_MD5_LANES8_NAME(uint32_t (*state)[4], const uint8_t* const* data, size_t blocks) {
    Lanes s[4];
    // Turns the states on their side, so that s[k] holds word k of all eight streams, as Rounds
    // expects.
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 8; ++l) s[k][l] = state[l][k];
    for (size_t b = 0; b < blocks; ++b) {
        Lanes m[16];
        for (int half = 0; half < 2; ++half) {
            __m256i rows[8];
            // The loads are unaligned, so data may start at any address; each half of a block
            // fills eight of the sixteen message words.
            for (int l = 0; l < 8; ++l)
                rows[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data[l] + b * 64 + half * 32));
            Transpose(rows, m + 8 * half);
        }
        Rounds(s, m);
    }
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 8; ++l) state[l][k] = s[k][l];
}

}  // namespace tn::platform::detail
