/*
 * Mixes a 64-byte block into four state words through 64 steps, sixteen with each of the functions
 * F, G, H and I. Everything is written with operators that work alike on an integer and on a
 * compiler vector, so one template serves both the single stream and the lanes. The caller
 * supplies the message words already loaded in the right byte order and, for vectors, already
 * transposed.
 */
#pragma once
// The MD5 rounds over one block, for one stream (uint32_t) or several side by side (a vector of
// uint32_t, one stream a lane). Internal to platform/Md5*.cpp: each includer gets its own copy,
// compiled for its own instruction set.

#include <cstddef>
#include <cstdint>

namespace tn::platform {
namespace {

// Picks the bit of c where b is 1 and that of d where b is 0, without needing a complement: for
// b=1, c=0, d=1 it gives 1 ^ (1 & 1) = 0, the bit of c.
template <class W>
[[gnu::always_inline]] inline W F(W b, W c, W d) { return d ^ (b & (c ^ d)); }
// Picks b where d is 1 and c where d is 0. The half with c and d does not depend on b, the value
// the previous step has just produced, and a sum can be added to a in parts.
template <class W>
[[gnu::always_inline]] inline W G(W b, W c, W d) { return (c & ~d) + (b & d); }  // disjoint bits: the sum is the "or"
template <class W>
[[gnu::always_inline]] inline W H(W b, W c, W d) { return b ^ c ^ d; }
template <class W>
[[gnu::always_inline]] inline W I(W b, W c, W d) { return c ^ (b | ~d); }

// Leaves b + rotl(a + f + mk, S) in a. S must lie between 1 and 31, or one of the two shifts would
// be as wide as the word; the calls below use 4 to 23.
template <int S, class W>
[[gnu::always_inline]] inline void Step(W& a, W b, W f, W mk) {
    a += mk;  // ahead of f, which waits for b
    a += f;
    a = ((a << S) | (a >> (32 - S))) + b;
}

// One 64-byte block.
template <class W>
[[gnu::always_inline]] inline void Rounds(W (&s)[4], const W (&m)[16]) {
    // Works on copies, because the old state is added back at the end. Instead of moving values
    // between variables, each call names them one place further round: a, d, c, b, then a again.
    W a = s[0], b = s[1], c = s[2], d = s[3];
    Step<7>(a, b, F(b, c, d), m[0] + 0xd76aa478u);
    Step<12>(d, a, F(a, b, c), m[1] + 0xe8c7b756u);
    Step<17>(c, d, F(d, a, b), m[2] + 0x242070dbu);
    Step<22>(b, c, F(c, d, a), m[3] + 0xc1bdceeeu);
    Step<7>(a, b, F(b, c, d), m[4] + 0xf57c0fafu);
    Step<12>(d, a, F(a, b, c), m[5] + 0x4787c62au);
    Step<17>(c, d, F(d, a, b), m[6] + 0xa8304613u);
    Step<22>(b, c, F(c, d, a), m[7] + 0xfd469501u);
    Step<7>(a, b, F(b, c, d), m[8] + 0x698098d8u);
    Step<12>(d, a, F(a, b, c), m[9] + 0x8b44f7afu);
    Step<17>(c, d, F(d, a, b), m[10] + 0xffff5bb1u);
    Step<22>(b, c, F(c, d, a), m[11] + 0x895cd7beu);
    Step<7>(a, b, F(b, c, d), m[12] + 0x6b901122u);
    Step<12>(d, a, F(a, b, c), m[13] + 0xfd987193u);
    Step<17>(c, d, F(d, a, b), m[14] + 0xa679438eu);
    Step<22>(b, c, F(c, d, a), m[15] + 0x49b40821u);
    // From here the words are taken five apart, starting at 1 and modulo 16: 1, 6, 11, 0, 5 and so
    // on, so each is used once in these sixteen steps.
    Step<5>(a, b, G(b, c, d), m[1] + 0xf61e2562u);
    Step<9>(d, a, G(a, b, c), m[6] + 0xc040b340u);
    Step<14>(c, d, G(d, a, b), m[11] + 0x265e5a51u);
    Step<20>(b, c, G(c, d, a), m[0] + 0xe9b6c7aau);
    Step<5>(a, b, G(b, c, d), m[5] + 0xd62f105du);
    Step<9>(d, a, G(a, b, c), m[10] + 0x02441453u);
    Step<14>(c, d, G(d, a, b), m[15] + 0xd8a1e681u);
    Step<20>(b, c, G(c, d, a), m[4] + 0xe7d3fbc8u);
    Step<5>(a, b, G(b, c, d), m[9] + 0x21e1cde6u);
    Step<9>(d, a, G(a, b, c), m[14] + 0xc33707d6u);
    Step<14>(c, d, G(d, a, b), m[3] + 0xf4d50d87u);
    Step<20>(b, c, G(c, d, a), m[8] + 0x455a14edu);
    Step<5>(a, b, G(b, c, d), m[13] + 0xa9e3e905u);
    Step<9>(d, a, G(a, b, c), m[2] + 0xfcefa3f8u);
    Step<14>(c, d, G(d, a, b), m[7] + 0x676f02d9u);
    Step<20>(b, c, G(c, d, a), m[12] + 0x8d2a4c8au);
    // Now three apart, starting at 5: 5, 8, 11, 14, 1.
    Step<4>(a, b, H(b, c, d), m[5] + 0xfffa3942u);
    Step<11>(d, a, H(a, b, c), m[8] + 0x8771f681u);
    Step<16>(c, d, H(d, a, b), m[11] + 0x6d9d6122u);
    Step<23>(b, c, H(c, d, a), m[14] + 0xfde5380cu);
    Step<4>(a, b, H(b, c, d), m[1] + 0xa4beea44u);
    Step<11>(d, a, H(a, b, c), m[4] + 0x4bdecfa9u);
    Step<16>(c, d, H(d, a, b), m[7] + 0xf6bb4b60u);
    Step<23>(b, c, H(c, d, a), m[10] + 0xbebfbc70u);
    Step<4>(a, b, H(b, c, d), m[13] + 0x289b7ec6u);
    Step<11>(d, a, H(a, b, c), m[0] + 0xeaa127fau);
    Step<16>(c, d, H(d, a, b), m[3] + 0xd4ef3085u);
    Step<23>(b, c, H(c, d, a), m[6] + 0x04881d05u);
    Step<4>(a, b, H(b, c, d), m[9] + 0xd9d4d039u);
    Step<11>(d, a, H(a, b, c), m[12] + 0xe6db99e5u);
    Step<16>(c, d, H(d, a, b), m[15] + 0x1fa27cf8u);
    Step<23>(b, c, H(c, d, a), m[2] + 0xc4ac5665u);
    // Now seven apart, starting at 0: 0, 7, 14, 5, 12.
    Step<6>(a, b, I(b, c, d), m[0] + 0xf4292244u);
    Step<10>(d, a, I(a, b, c), m[7] + 0x432aff97u);
    Step<15>(c, d, I(d, a, b), m[14] + 0xab9423a7u);
    Step<21>(b, c, I(c, d, a), m[5] + 0xfc93a039u);
    Step<6>(a, b, I(b, c, d), m[12] + 0x655b59c3u);
    Step<10>(d, a, I(a, b, c), m[3] + 0x8f0ccc92u);
    Step<15>(c, d, I(d, a, b), m[10] + 0xffeff47du);
    Step<21>(b, c, I(c, d, a), m[1] + 0x85845dd1u);
    Step<6>(a, b, I(b, c, d), m[8] + 0x6fa87e4fu);
    Step<10>(d, a, I(a, b, c), m[15] + 0xfe2ce6e0u);
    Step<15>(c, d, I(d, a, b), m[6] + 0xa3014314u);
    Step<21>(b, c, I(c, d, a), m[13] + 0x4e0811a1u);
    Step<6>(a, b, I(b, c, d), m[4] + 0xf7537e82u);
    Step<10>(d, a, I(a, b, c), m[11] + 0xbd3af235u);
    Step<15>(c, d, I(d, a, b), m[2] + 0x2ad7d2bbu);
    Step<21>(b, c, I(c, d, a), m[9] + 0xeb86d391u);
    // Adding the state from before the block chains the blocks together; the sums wrap modulo
    // 2^32, separately in each lane.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
}

}  // namespace
}  // namespace tn::platform

namespace tn::platform::detail {

// Eight streams side by side: state[l] and data[l] (blocks * 64 bytes) are lane l's. Only where
// the processor has AVX2, or AVX-512F and VL (x86-64 builds).
void Md5Blocks8(uint32_t (*state)[4], const uint8_t* const* data, size_t blocks);
void Md5Blocks8Avx512(uint32_t (*state)[4], const uint8_t* const* data, size_t blocks);

}  // namespace tn::platform::detail
