/*
 * Supplies the decoder's heavy arithmetic in a portable, an AVX2 and an AVX-512 form, each set
 * gathered in a table of function pointers that Dsp picks by CPU. Layer III lines pass through the
 * long-block kernel, which removes aliasing, applies the IMDCT and overlap-adds into subband
 * samples. The matrixing kernel turns subband samples into 64-value vectors by a 32-point DCT, and
 * the window kernels sum 16 rows of a ring of such vectors into floats, so matrixing must fill the
 * ring first. The levels follow the same formulas but group and fuse their additions differently,
 * so their last bits can differ. Apart from the once-built tables, state lives in the caller's
 * buffers.
 */
#include "audio/mpeg/MpegDsp.h"

#include "audio/mpeg/MpegDct.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TN_X86_KERNELS 1
#endif

namespace tn::mpeg {

// Kept as factors so that the windowing loop can multiply whole vectors instead of testing the
// parity of each subband.
alignas(64) const double kSampleSign[2][32] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1},
};

DctCosines::DctCosines() {
    // The angle stays below pi/2, since 2k + 1 is at most n - 1, so the cosine is never zero. For
    // n = 2 the single entry is 0.5 / cos(pi/4), about 0.7071.
    auto fill = [](double* c, int n) {
        for (int k = 0; k < n / 2; ++k) c[k] = 0.5 / std::cos((2 * k + 1) * M_PI / (2.0 * n));
    };
    fill(c32, 32), fill(c16, 16), fill(c8, 8), fill(c4, 4), fill(c2, 2);
}

const DctCosines& Cosines() {
    // Built on the first call, with initialisation that C++ makes thread-safe, so kernels may run
    // from several threads or during static initialisation elsewhere.
    static const DctCosines c;
    return c;
}

namespace {

// The subband loop is innermost because neighbouring subbands lie side by side in memory, which
// lets it vectorise. x is read again for each of the 18 outputs, so z must not overlap it. Unlike
// the SIMD versions, this one writes nothing at or beyond count.
void Matrix18Plain(const double (*x)[32], int count, const double* m, double (*z)[32]) {
    for (int j = 0; j < 18; ++j) {
        const double* row = m + 18 * j;
        for (int sb = 0; sb < count; ++sb) {
            double acc = row[0] * x[0][sb];
            for (int k = 1; k < 18; ++k) acc += row[k] * x[k][sb];
            z[j][sb] = acc;
        }
    }
}

void Window32Plain(const double* ring, int newest, const double* w, float* out) {
    double acc[32];
    // Rows alternate between vector halves while the vector index wraps at 32. With newest = 30,
    // row 3 is vector 33 & 31 = 1, second half, which starts at ring + 96.
    const double* first = RingRow(ring, newest, 0);
    for (int j = 0; j < 32; ++j) acc[j] = first[j] * w[j];
    for (int r = 1; r < 16; ++r) {
        const double* a = RingRow(ring, newest, r);
        const double* b = w + 32 * r;
        for (int j = 0; j < 32; ++j) acc[j] += a[j] * b[j];
    }
    // The sums stay in double and are rounded once here. Only even positions up to out[62] are
    // written, so the other channel's samples survive.
    for (int j = 0; j < 32; ++j) out[2 * j] = float(acc[j]);
}

void Window32x2Plain(const double* l, int newestL, const double* r, int newestR, const double* w, float* out) {
    Window32Plain(l, newestL, w, out);
    // Starting one float later puts the right channel's 32 samples at the odd positions 1 to 63.
    Window32Plain(r, newestR, w, out + 1);
}

// The 36 outputs of the IMDCT of subbands [from, to) follow from their 18 values z:
// y[i] = z[i + 9] for i < 9, -z[26 - i] for i < 27, -z[i - 27] above. The first half
// overlap-adds into the output, the second half is kept for the next granule.
[[gnu::always_inline]] inline void WindowLong(const LongBlocks& job, const double* w, int from, int to,
                                              const double (*z)[32]) {
    for (int i = 0; i < 18; ++i) {
        // Output i uses y[i] now and y[18 + i] in the next granule, both read from z by symmetry
        // with the minus signs moved into the weights. For i = 0 these are z[9] and -z[8]; for i =
        // 9 they are -z[17] and -z[0].
        const double* now = z[i < 9 ? i + 9 : 26 - i];
        const double* next = z[i < 9 ? 8 - i : i - 9];
        const double wNow = i < 9 ? w[i] : -w[i];
        const double wNext = -w[18 + i];
        const double* sign = kSampleSign[i & 1];
        double* __restrict o = job.overlap[i];
        double* __restrict dst = job.out[i][job.ch];
        for (int sb = from; sb < to; ++sb) {
            // The old overlap must be consumed before the next line replaces it. The sign covers
            // the finished sum only: the stored half stays unsigned and gets its sign when it is
            // output.
            dst[sb] = (now[sb] * wNow + o[sb]) * sign[sb];
            o[sb] = next[sb] * wNext;
        }
    }
}

// The whole long-window stage with the level's matrix kernel; built once per instruction set,
// so that the compiler vectorises its loops for it.
template <void (*Matrix)(const double (*)[32], int, const double*, double (*)[32])>
[[gnu::always_inline]] inline void LongBlocksBody(const LongBlocks& job) {
    alignas(64) double x[18][32];
    alignas(64) double z[18][32];
    // By line and subband, zero up to the next whole group of 8 subbands.
    const int lanes = std::min(32, (job.count + 7) & ~7);
    // Transposes from 18 lines per subband to one row per line, so that the following steps handle
    // several subbands at once. The copy also leaves the caller's lines unchanged by the alias
    // reduction.
    for (int sb = 0; sb < job.count; ++sb)
        for (int k = 0; k < 18; ++k) x[k][sb] = job.xr[18 * sb + k];
    // With count = 13, lanes is 16 and subbands 13 to 15 are cleared. x starts uninitialised, and
    // the vector kernels load these columns, so skipping this would feed them indeterminate
    // values.
    for (int k = 0; k < 18; ++k)
        for (int sb = job.count; sb < lanes; ++sb) x[k][sb] = 0.0;
    // Alias reduction: line 17 - i of subband sb - 1 against line i of subband sb.
    for (int i = 0; i < 8; ++i) {
        // Rows 17 - i (10 to 17) and i (0 to 7) never coincide, which is what makes the two
        // restrict pointers valid and the edges independent of each other.
        double* __restrict lo = x[17 - i];
        double* __restrict hi = x[i];
        const double cs = job.cs[i], ca = job.ca[i];
        for (int sb = 1; sb <= job.edges; ++sb) {
            // Both values are saved first because each result needs both originals; writing lo
            // before reading it for hi would give a wrong butterfly.
            const double l = lo[sb - 1], h = hi[sb];
            lo[sb - 1] = l * cs - h * ca;
            hi[sb] = h * cs + l * ca;
        }
    }
    Matrix(x, job.count, job.cosines, z);
    // The split may lie outside the range of long subbands. With split = 2 and count = 1 the
    // single subband takes window[0]; with split = 0 all of them take window[1]. Overlap and
    // output from count upwards are not touched.
    const int split = std::clamp(job.split, 0, job.count);
    if (split > 0) WindowLong(job, job.window[0], 0, split, z);
    if (split < job.count) WindowLong(job, job.window[1], split, job.count, z);
}

void LongBlocksPlain(const LongBlocks& job) { LongBlocksBody<Matrix18Plain>(job); }

// The 64 values of the synthesis vector from the 32-point DCT X of its subband samples.
inline void Spread(const double* X, double* v) {
    // v[j] is the DCT sum taken at index 16 + j, folded back into the 32 computed values. Index 32
    // has a cosine of zero for every sample, hence v[16] = 0; index 33 mirrors to -X[31] for
    // v[17]; index 48 gives -X[16] for v[32]; index 64 gives -X[0] for v[48].
    for (int j = 0; j < 16; ++j) v[j] = X[j + 16];
    v[16] = 0.0;
    for (int j = 17; j < 32; ++j) v[j] = -X[48 - j];
    for (int j = 0; j < 16; ++j) v[32 + j] = -X[16 - j];
    for (int j = 16; j < 32; ++j) v[32 + j] = -X[j - 16];
}

void MatrixingPlain(const double* const* in, double* const* v, int count) {
    for (int l = 0; l < count; ++l) {
        double X[32];
        Dct<32>(Cosines(), in[l], X);
        Spread(X, v[l]);
    }
}

#ifdef TN_X86_KERNELS

__attribute__((target("avx2,fma"))) void Matrix18Avx(const double (*x)[32], int count, const double* m,
                                                      double (*z)[32]) {
    // Four subbands per register, three outputs at a time (each a chain over the 18 inputs).
    for (int sb = 0; sb < count; sb += 4) {
        // Three separate sums let the multiply-adds overlap instead of each waiting for the one
        // before, and 18 divides by 3 without a remainder. Columns are handled in fours: count =
        // 13 reads and writes up to column 15, within the padding the caller provides.
        for (int j = 0; j < 18; j += 3) {
            const double* r0 = m + 18 * j;
            __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0;
            for (int k = 0; k < 18; ++k) {
                const __m256d xk = _mm256_loadu_pd(x[k] + sb);
                a0 = _mm256_fmadd_pd(_mm256_broadcast_sd(r0 + k), xk, a0);
                a1 = _mm256_fmadd_pd(_mm256_broadcast_sd(r0 + 18 + k), xk, a1);
                a2 = _mm256_fmadd_pd(_mm256_broadcast_sd(r0 + 36 + k), xk, a2);
            }
            _mm256_storeu_pd(z[j] + sb, a0);
            _mm256_storeu_pd(z[j + 1] + sb, a1);
            _mm256_storeu_pd(z[j + 2] + sb, a2);
        }
    }
}

// The 32 sums of one channel, four per register.
__attribute__((target("avx2,fma"))) inline void Sums32Avx(const double* ring, int newest, const double* w,
                                                          __m256d* acc) {
    // Register i gathers sums 4i to 4i + 3. The loads are unaligned, so neither the ring nor the
    // window has to start on a 32-byte boundary.
    for (int i = 0; i < 8; ++i) acc[i] = _mm256_setzero_pd();
    for (int r = 0; r < 16; ++r) {
        const double* a = RingRow(ring, newest, r);
        const double* b = w + 32 * r;
        for (int i = 0; i < 8; ++i)
            acc[i] = _mm256_fmadd_pd(_mm256_loadu_pd(a + 4 * i), _mm256_loadu_pd(b + 4 * i), acc[i]);
    }
}

__attribute__((target("avx2,fma"))) void Window32Avx(const double* ring, int newest, const double* w, float* out) {
    __m256d acc[8];
    Sums32Avx(ring, newest, w, acc);
    for (int i = 0; i < 8; ++i) {
        // Narrow to floats and spread them to every second position.
        alignas(16) float t[4];
        _mm_store_ps(t, _mm256_cvtpd_ps(acc[i]));
        // Stored one by one because a whole-vector store would overwrite the odd positions, which
        // belong to the other channel.
        out[8 * i] = t[0];
        out[8 * i + 2] = t[1];
        out[8 * i + 4] = t[2];
        out[8 * i + 6] = t[3];
    }
}

__attribute__((target("avx2,fma"))) void Window32x2Avx(const double* ringL, int newestL, const double* ringR,
                                                       int newestR, const double* w, float* out) {
    __m256d l[8], r[8];
    Sums32Avx(ringL, newestL, w, l);
    Sums32Avx(ringR, newestR, w, r);
    for (int i = 0; i < 8; ++i) {
        const __m128 fl = _mm256_cvtpd_ps(l[i]), fr = _mm256_cvtpd_ps(r[i]);
        // The low halves give l0 r0 l1 r1 and the high halves l2 r2 l3 r3, so each register pair
        // fills eight consecutive floats in stereo order.
        _mm_storeu_ps(out + 8 * i, _mm_unpacklo_ps(fl, fr));
        _mm_storeu_ps(out + 8 * i + 4, _mm_unpackhi_ps(fl, fr));
    }
}

// GCC 12's AVX-512 header fills "undefined" operands from an uninitialised variable and then
// warns about it; nothing here reads such lanes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target("avx512f"))) void Matrix18Avx512(const double (*x)[32], int count, const double* m,
                                                        double (*z)[32]) {
    // Eight subbands per register; the 18 inputs stay in registers for all 18 outputs.
    for (int sb = 0; sb < count; sb += 8) {
        __m512d xk[18];
        for (int k = 0; k < 18; ++k) xk[k] = _mm512_loadu_pd(x[k] + sb);
        for (int j = 0; j < 18; ++j) {
            const double* row = m + 18 * j;
            __m512d a = _mm512_mul_pd(_mm512_set1_pd(row[0]), xk[0]);
            // Even and odd inputs run in two separate chains, joined at the store, so that one
            // multiply-add need not wait for the previous one. This changes the order of addition
            // compared with the portable loop.
            __m512d b = _mm512_mul_pd(_mm512_set1_pd(row[1]), xk[1]);
            for (int k = 2; k < 18; k += 2) {
                a = _mm512_fmadd_pd(_mm512_set1_pd(row[k]), xk[k], a);
                b = _mm512_fmadd_pd(_mm512_set1_pd(row[k + 1]), xk[k + 1], b);
            }
            _mm512_storeu_pd(z[j] + sb, _mm512_add_pd(a, b));
        }
    }
}

// These vector types support the element-wise operators that the Dct template uses, including
// multiplication by a scalar cosine, so the same template transforms four or eight inputs in one
// pass.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));

// Four rows of four doubles become four columns.
__attribute__((target("avx2,fma"))) inline void Transpose4(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
    // Unpacking works inside 128-bit halves, giving a0 b0 a2 b2 and c0 d0 c2 d2 here; the permutes
    // then join matching halves, so that a becomes a0 b0 c0 d0 and c becomes a2 b2 c2 d2.
    const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

__attribute__((target("avx2,fma"))) void LongBlocksAvx(const LongBlocks& job) { LongBlocksBody<Matrix18Avx>(job); }

__attribute__((target("avx2,fma"))) inline __m256d NegatedReverse(Lanes4 x) {
    // The selector 0x1B picks elements 3, 2, 1, 0, so x0 x1 x2 x3 becomes -x3 -x2 -x1 -x0.
    return _mm256_sub_pd(_mm256_setzero_pd(), _mm256_permute4x64_pd(__m256d(x), 0x1B));
}

__attribute__((target("avx2,fma"))) void MatrixingAvx(const double* const* in, double* const* v, int count) {
    // Lanes whose input is absent read zeros and write to scratch.
    static const double kZeros[32] = {};
    double scratch[4][64];
    const double* src[4];
    double* dst[4];
    for (int l = 0; l < 4; ++l) {
        // The transform has a fixed width of four, so count must not exceed 4; further inputs
        // would be ignored. A shorter batch, say count = 3, costs as much as a full one.
        src[l] = l < count ? in[l] : kZeros;
        dst[l] = l < count ? v[l] : scratch[l];
    }
    Lanes4 x[32], X[32];
    for (int k = 0; k < 32; k += 4) {
        __m256d a = _mm256_loadu_pd(src[0] + k), b = _mm256_loadu_pd(src[1] + k);
        __m256d c = _mm256_loadu_pd(src[2] + k), d = _mm256_loadu_pd(src[3] + k);
        Transpose4(a, b, c, d);
        // After the transpose x[k] holds sample k of all four inputs, the layout in which one DCT
        // serves them together.
        x[k] = Lanes4(a), x[k + 1] = Lanes4(b), x[k + 2] = Lanes4(c), x[k + 3] = Lanes4(d);
    }
    Dct<32>(Cosines(), x, X);
    for (int k = 0; k < 32; k += 4) {
        __m256d a = __m256d(X[k]), b = __m256d(X[k + 1]), c = __m256d(X[k + 2]), d = __m256d(X[k + 3]);
        Transpose4(a, b, c, d);
        x[k] = Lanes4(a), x[k + 1] = Lanes4(b), x[k + 2] = Lanes4(c), x[k + 3] = Lanes4(d);
    }
    // x[k + l] now holds X[k..k+3] of lane l. The reversed runs are stored overlapping by one
    // value where two runs meet (v[32] and v[48]), which they agree on.
    for (int l = 0; l < 4; ++l) {
        const Lanes4* part = x + l;  // part[from] holds X[from..from+3]
        double* o = dst[l];
        _mm256_storeu_pd(o, __m256d(part[16]));
        _mm256_storeu_pd(o + 4, __m256d(part[20]));
        _mm256_storeu_pd(o + 8, __m256d(part[24]));
        _mm256_storeu_pd(o + 12, __m256d(part[28]));
        // These stores follow the same mapping as Spread. Here X[28..31] becomes -X[31], -X[30],
        // -X[29], -X[28] in v[17..20].
        _mm256_storeu_pd(o + 17, NegatedReverse(part[28]));
        _mm256_storeu_pd(o + 21, NegatedReverse(part[24]));
        _mm256_storeu_pd(o + 25, NegatedReverse(part[20]));
        _mm256_storeu_pd(o + 29, NegatedReverse(part[16]));
        _mm256_storeu_pd(o + 33, NegatedReverse(part[12]));
        _mm256_storeu_pd(o + 37, NegatedReverse(part[8]));
        _mm256_storeu_pd(o + 41, NegatedReverse(part[4]));
        _mm256_storeu_pd(o + 45, NegatedReverse(part[0]));
        _mm256_storeu_pd(o + 48, __m256d(-part[0]));
        _mm256_storeu_pd(o + 52, __m256d(-part[4]));
        _mm256_storeu_pd(o + 56, __m256d(-part[8]));
        _mm256_storeu_pd(o + 60, __m256d(-part[12]));
        // The stores around it cover v[12..15] and v[17..20], so this entry would otherwise keep
        // its old content.
        o[16] = 0.0;
    }
}

// Eight rows of eight doubles become eight columns.
__attribute__((target("avx512f"))) inline void Transpose8(__m512d* r) {
    __m512d t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_pd(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_pd(r[i], r[i + 1]);
    }
    // t[0] holds rows 0 and 1 at columns 0, 2, 4, 6; t[1] the same at 1, 3, 5, 7; t[2], t[3]
    // rows 2 and 3, and so on. Then pairs of 128-bit lanes are gathered, twice.
    for (int i = 0; i < 8; i += 4) {
        // Selector 0x88 takes the 128-bit lanes 0 and 2 of each source, 0xDD lanes 1 and 3. u[0]
        // thus holds column 0 and column 4 of rows 0 and 1, then the same of rows 2 and 3.
        u[i] = _mm512_shuffle_f64x2(t[i], t[i + 2], 0x88);          // columns 0, 4
        u[i + 1] = _mm512_shuffle_f64x2(t[i], t[i + 2], 0xDD);      // columns 2, 6
        u[i + 2] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], 0x88);  // columns 1, 5
        u[i + 3] = _mm512_shuffle_f64x2(t[i + 1], t[i + 3], 0xDD);  // columns 3, 7
    }
    // The second round joins rows 0 to 3 from u[0..3] with rows 4 to 7 from u[4..7]. The targets
    // are out of sequence because u[1] carries columns 2 and 6 while u[2] carries 1 and 5.
    r[0] = _mm512_shuffle_f64x2(u[0], u[4], 0x88);
    r[4] = _mm512_shuffle_f64x2(u[0], u[4], 0xDD);
    r[2] = _mm512_shuffle_f64x2(u[1], u[5], 0x88);
    r[6] = _mm512_shuffle_f64x2(u[1], u[5], 0xDD);
    r[1] = _mm512_shuffle_f64x2(u[2], u[6], 0x88);
    r[5] = _mm512_shuffle_f64x2(u[2], u[6], 0xDD);
    r[3] = _mm512_shuffle_f64x2(u[3], u[7], 0x88);
    r[7] = _mm512_shuffle_f64x2(u[3], u[7], 0xDD);
}

__attribute__((target("avx512f"))) void LongBlocksAvx512(const LongBlocks& job) {
    LongBlocksBody<Matrix18Avx512>(job);
}

__attribute__((target("avx512f"))) inline __m512d NegatedReverse(Lanes8 x) {
    // The set intrinsic lists the highest lane first, so lane 0 receives index 7 and the order is
    // reversed.
    return _mm512_sub_pd(_mm512_setzero_pd(), _mm512_permutexvar_pd(_mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), __m512d(x)));
}

__attribute__((target("avx512f"))) void MatrixingAvx512(const double* const* in, double* const* v, int count) {
    static const double kZeros[32] = {};
    double scratch[8][64];
    const double* src[8];
    double* dst[8];
    for (int l = 0; l < 8; ++l) {
        // Works as in the four-lane version with a limit of eight: for count = 5, lanes 5 to 7
        // transform zeros and their results go to scratch.
        src[l] = l < count ? in[l] : kZeros;
        dst[l] = l < count ? v[l] : scratch[l];
    }
    Lanes8 x[32], X[32];
    for (int k = 0; k < 32; k += 8) {
        __m512d r[8];
        for (int l = 0; l < 8; ++l) r[l] = _mm512_loadu_pd(src[l] + k);
        Transpose8(r);
        for (int i = 0; i < 8; ++i) x[k + i] = Lanes8(r[i]);
    }
    Dct<32>(Cosines(), x, X);
    for (int k = 0; k < 32; k += 8) {
        __m512d r[8];
        for (int i = 0; i < 8; ++i) r[i] = __m512d(X[k + i]);
        Transpose8(r);
        for (int l = 0; l < 8; ++l) x[k + l] = Lanes8(r[l]);
    }
    // x[k + l] now holds X[k..k+7] of lane l; reversed runs overlap where they meet, as above.
    for (int l = 0; l < 8; ++l) {
        const Lanes8* part = x + l;  // part[from] holds X[from..from+7]
        double* o = dst[l];
        _mm512_storeu_pd(o, __m512d(part[16]));
        _mm512_storeu_pd(o + 8, __m512d(part[24]));
        // X[24..31] lands reversed in v[17..24], starting with -X[31]; the next three stores
        // continue down to -X[0] in v[48].
        _mm512_storeu_pd(o + 17, NegatedReverse(part[24]));
        _mm512_storeu_pd(o + 25, NegatedReverse(part[16]));
        _mm512_storeu_pd(o + 33, NegatedReverse(part[8]));
        _mm512_storeu_pd(o + 41, NegatedReverse(part[0]));
        _mm512_storeu_pd(o + 48, __m512d(-part[0]));
        _mm512_storeu_pd(o + 56, __m512d(-part[8]));
        o[16] = 0.0;
    }
}

__attribute__((target("avx512f"))) inline void Sums32Avx512(const double* ring, int newest, const double* w,
                                                            __m512d* acc) {
    for (int i = 0; i < 4; ++i) acc[i] = _mm512_setzero_pd();
    for (int r = 0; r < 16; ++r) {
        const double* a = RingRow(ring, newest, r);
        const double* b = w + 32 * r;
        for (int i = 0; i < 4; ++i)
            acc[i] = _mm512_fmadd_pd(_mm512_loadu_pd(a + 8 * i), _mm512_loadu_pd(b + 8 * i), acc[i]);
    }
}

__attribute__((target("avx512f"))) void Window32Avx512(const double* ring, int newest, const double* w, float* out) {
    __m512d acc[4];
    Sums32Avx512(ring, newest, w, acc);
    // Each float to an even position; the odd ones (the other channel) are left alone.
    const __m512i spread = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        // The cast leaves the upper eight floats undefined; the permutation takes indices 0 to 7
        // only, so they are never used.
        const __m512 f = _mm512_castps256_ps512(_mm512_cvtpd_ps(acc[i]));
        // Mask 0x5555 has the even bits set, so the store skips the odd floats in memory. For i =
        // 1 it writes sums 8 to 15 to out[16], out[18] and on to out[30].
        _mm512_mask_storeu_ps(out + 16 * i, 0x5555, _mm512_permutexvar_ps(spread, f));
    }
}

__attribute__((target("avx512f"))) void Window32x2Avx512(const double* ringL, int newestL, const double* ringR,
                                                         int newestR, const double* w, float* out) {
    __m512d l[4], r[4];
    Sums32Avx512(ringL, newestL, w, l);
    Sums32Avx512(ringR, newestR, w, r);
    // Left in lanes 0-7, right in 16-23 of the pair of sources: interleave them.
    const __m512i mix = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    for (int i = 0; i < 4; ++i) {
        const __m512 fl = _mm512_castps256_ps512(_mm512_cvtpd_ps(l[i]));
        const __m512 fr = _mm512_castps256_ps512(_mm512_cvtpd_ps(r[i]));
        _mm512_storeu_ps(out + 16 * i, _mm512_permutex2var_ps(fl, mix, fr));
    }
}

#pragma GCC diagnostic pop

bool CpuHas(DspLevel level) {
    // Needed before the feature queries because this can run from a static initialiser, ahead of
    // the point where the runtime has filled in the CPU data.
    __builtin_cpu_init();
    if (level == DspLevel::Avx512) return __builtin_cpu_supports("avx512f");
    // Both features are required, since the kernels of this level are compiled for AVX2 and FMA
    // together.
    if (level == DspLevel::Avx2) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

#endif  // TN_X86_KERNELS

// The entries are positional and must follow the field order of DspKernels, with the lane count
// before the long-block kernel. Function addresses and integers are constants, so the tables are
// ready before any dynamic initialisation.
const DspKernels kPlain{Matrix18Plain, Window32Plain, Window32x2Plain, MatrixingPlain, 2, LongBlocksPlain};
#ifdef TN_X86_KERNELS
const DspKernels kAvx2{Matrix18Avx, Window32Avx, Window32x2Avx, MatrixingAvx, 4, LongBlocksAvx};
const DspKernels kAvx512{Matrix18Avx512, Window32Avx512, Window32x2Avx512, MatrixingAvx512, 8, LongBlocksAvx512};
#endif

}  // namespace

const DspKernels* DspFor(DspLevel level) {
#ifdef TN_X86_KERNELS
    // The check comes before any table is handed out, because running a kernel on a CPU without
    // its instructions would fault.
    if (!CpuHas(level)) return nullptr;
    if (level == DspLevel::Avx512) return &kAvx512;
    if (level == DspLevel::Avx2) return &kAvx2;
#else
    if (level != DspLevel::Plain) return nullptr;
#endif
    return &kPlain;
}

const DspKernels& Dsp() {
    static const DspKernels* k = [] {
        // Ordered from widest to narrowest, since a CPU with AVX-512 normally passes the AVX2 test
        // as well. The choice is made once and kept for the life of the process.
        for (DspLevel level : {DspLevel::Avx512, DspLevel::Avx2})
            if (const DspKernels* found = DspFor(level)) return found;
        return &kPlain;
    }();
    return *k;
}

const DspKernels& PlainDsp() { return kPlain; }

}  // namespace tn::mpeg
