/*
 * Provides the decoder's matrix and windowing loops in three forms: portable C++, AVX2 with FMA,
 * and AVX-512. Each form sits in a table of function pointers. DspFor hands out the table of one
 * level after asking the CPU, and Dsp picks the widest supported level once and keeps it. The
 * vector functions carry their own target attribute, so the rest of the file is compiled for the
 * baseline CPU and they must be reached only through that check. Fused operations and a different
 * order of summing can make the last bits differ between levels.
 */
#include "player/MpegDsp.h"

#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TN_X86_KERNELS 1
#endif

namespace tn::mpeg {
namespace {

// Multiplies by an 18 x 18 matrix stored row by row (output 2 uses the values from m[36] on) and
// treats each subband column on its own. Every output reads all 18 inputs again, so z must not
// overlap x.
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

// Sums the 16 products of each position in double and narrows to float once at the end, so
// rounding to float happens a single time. Only the even positions out[0] to out[62] are written,
// which leaves room for a second channel.
void Window32Plain(const double* const* v, const double* w, float* out) {
    double acc[32];
    for (int j = 0; j < 32; ++j) acc[j] = v[0][j] * w[j];
    for (int r = 1; r < 16; ++r) {
        const double* a = v[r];
        const double* b = w + 32 * r;
        for (int j = 0; j < 32; ++j) acc[j] += a[j] * b[j];
    }
    for (int j = 0; j < 32; ++j) out[2 * j] = float(acc[j]);
}

// The second pass starts one float later and so fills the odd positions; neither pass disturbs the
// other's samples.
void Window32x2Plain(const double* const* vl, const double* const* vr, const double* w, float* out) {
    Window32Plain(vl, w, out);
    Window32Plain(vr, w, out + 1);
}

#ifdef TN_X86_KERNELS

// Steps through whole groups of four subbands, so a count of 30 also reads and writes subbands 30
// and 31. The unaligned loads and stores put no alignment demand on the caller.
__attribute__((target("avx2,fma"))) void Matrix18Avx(const double (*x)[32], int count, const double* m,
                                                      double (*z)[32]) {
    // Four subbands per register, three outputs at a time (each a chain over the 18 inputs).
    for (int sb = 0; sb < count; sb += 4) {
        // 18 divides evenly by 3, so the six passes cover every output without a remainder.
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
__attribute__((target("avx2,fma"))) inline void Sums32Avx(const double* const* v, const double* w, __m256d* acc) {
    for (int i = 0; i < 8; ++i) acc[i] = _mm256_setzero_pd();
    for (int r = 0; r < 16; ++r) {
        const double* a = v[r];
        const double* b = w + 32 * r;
        for (int i = 0; i < 8; ++i)
            acc[i] = _mm256_fmadd_pd(_mm256_loadu_pd(a + 4 * i), _mm256_loadu_pd(b + 4 * i), acc[i]);
    }
}

// Gives the same layout as the plain version: group i fills positions 8i, 8i + 2, 8i + 4 and 8i +
// 6, and the odd positions keep what they held.
__attribute__((target("avx2,fma"))) void Window32Avx(const double* const* v, const double* w, float* out) {
    __m256d acc[8];
    Sums32Avx(v, w, acc);
    for (int i = 0; i < 8; ++i) {
        // Narrow to floats and spread them to every second position.
        alignas(16) float t[4];
        // This store needs a 16-byte aligned address, hence the alignas on the buffer.
        _mm_store_ps(t, _mm256_cvtpd_ps(acc[i]));
        out[8 * i] = t[0];
        out[8 * i + 2] = t[1];
        out[8 * i + 4] = t[2];
        out[8 * i + 6] = t[3];
    }
}

__attribute__((target("avx2,fma"))) void Window32x2Avx(const double* const* vl, const double* const* vr,
                                                       const double* w, float* out) {
    __m256d l[8], r[8];
    Sums32Avx(vl, w, l);
    Sums32Avx(vr, w, r);
    for (int i = 0; i < 8; ++i) {
        const __m128 fl = _mm256_cvtpd_ps(l[i]), fr = _mm256_cvtpd_ps(r[i]);
        // The low halves interleave to l0 r0 l1 r1 and the high halves to l2 r2 l3 r3, so the
        // eight floats land in order.
        _mm_storeu_ps(out + 8 * i, _mm_unpacklo_ps(fl, fr));
        _mm_storeu_ps(out + 8 * i + 4, _mm_unpackhi_ps(fl, fr));
    }
}

// GCC 12's AVX-512 header fills "undefined" operands from an uninitialised variable and then
// warns about it; nothing here reads such lanes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f"))) void Matrix18Avx512(const double (*x)[32], int count, const double* m,
                                                        double (*z)[32]) {
    // Eight subbands per register; the 18 inputs stay in registers for all 18 outputs.
    for (int sb = 0; sb < count; sb += 8) {
        __m512d xk[18];
        // Always loads a full group of eight: with a count of 27 the last group reads subbands 24
        // to 31, which is why the inputs past count must be filled.
        for (int k = 0; k < 18; ++k) xk[k] = _mm512_loadu_pd(x[k] + sb);
        for (int j = 0; j < 18; ++j) {
            const double* row = m + 18 * j;
            // Even inputs add up in a and odd ones in b; the two chains do not wait for each other
            // and are joined only at the store.
            __m512d a = _mm512_mul_pd(_mm512_set1_pd(row[0]), xk[0]);
            __m512d b = _mm512_mul_pd(_mm512_set1_pd(row[1]), xk[1]);
            for (int k = 2; k < 18; k += 2) {
                a = _mm512_fmadd_pd(_mm512_set1_pd(row[k]), xk[k], a);
                b = _mm512_fmadd_pd(_mm512_set1_pd(row[k + 1]), xk[k + 1], b);
            }
            _mm512_storeu_pd(z[j] + sb, _mm512_add_pd(a, b));
        }
    }
}

__attribute__((target("avx512f"))) inline void Sums32Avx512(const double* const* v, const double* w, __m512d* acc) {
    for (int i = 0; i < 4; ++i) acc[i] = _mm512_setzero_pd();
    for (int r = 0; r < 16; ++r) {
        const double* a = v[r];
        const double* b = w + 32 * r;
        for (int i = 0; i < 4; ++i)
            acc[i] = _mm512_fmadd_pd(_mm512_loadu_pd(a + 8 * i), _mm512_loadu_pd(b + 8 * i), acc[i]);
    }
}

__attribute__((target("avx512f"))) void Window32Avx512(const double* const* v, const double* w, float* out) {
    __m512d acc[4];
    Sums32Avx512(v, w, acc);
    // Each float to an even position; the odd ones (the other channel) are left alone.
    const __m512i spread = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    for (int i = 0; i < 4; ++i) {
        // The cast leaves the upper eight lanes undefined; the permutation picks from lanes 0 to 7
        // only, so they never reach the output.
        const __m512 f = _mm512_castps256_ps512(_mm512_cvtpd_ps(acc[i]));
        // 0x5555 sets every second bit from bit 0, so only the even floats are stored.
        _mm512_mask_storeu_ps(out + 16 * i, 0x5555, _mm512_permutexvar_ps(spread, f));
    }
}

__attribute__((target("avx512f"))) void Window32x2Avx512(const double* const* vl, const double* const* vr,
                                                         const double* w, float* out) {
    __m512d l[4], r[4];
    Sums32Avx512(vl, w, l);
    Sums32Avx512(vr, w, r);
    // Left in lanes 0-7, right in 16-23 of the pair of sources: interleave them.
    const __m512i mix = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    for (int i = 0; i < 4; ++i) {
        const __m512 fl = _mm512_castps256_ps512(_mm512_cvtpd_ps(l[i]));
        const __m512 fr = _mm512_castps256_ps512(_mm512_cvtpd_ps(r[i]));
        // The index list runs from the highest lane down: lane 0 takes index 0 (left 0), lane 1
        // index 16 (right 0), lane 2 index 1 (left 1).
        _mm512_storeu_ps(out + 16 * i, _mm512_permutex2var_ps(fl, mix, fr));
    }
}

#pragma GCC diagnostic pop

// The feature data must be initialised before it is queried, since this may run during static
// initialisation; repeating the call does no harm. AVX2 and FMA are separate CPU features and the
// AVX2 kernels use both, so both are required.
bool CpuHas(DspLevel level) {
    __builtin_cpu_init();
    if (level == DspLevel::Avx512) return __builtin_cpu_supports("avx512f");
    if (level == DspLevel::Avx2) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

#endif  // TN_X86_KERNELS

const DspKernels kPlain{Matrix18Plain, Window32Plain, Window32x2Plain};
#ifdef TN_X86_KERNELS
const DspKernels kAvx2{Matrix18Avx, Window32Avx, Window32x2Avx};
const DspKernels kAvx512{Matrix18Avx512, Window32Avx512, Window32x2Avx512};
#endif

}  // namespace

// Returns nullptr for a level the CPU lacks, so a caller must test the result. Plain passes the
// check and falls through to the portable table; on other architectures it is the only level there
// is.
const DspKernels* DspFor(DspLevel level) {
#ifdef TN_X86_KERNELS
    if (!CpuHas(level)) return nullptr;
    if (level == DspLevel::Avx512) return &kAvx512;
    if (level == DspLevel::Avx2) return &kAvx2;
#else
    if (level != DspLevel::Plain) return nullptr;
#endif
    return &kPlain;
}

// Tries the widest level first and falls back to the plain table. The static is initialised once,
// even when several threads arrive together, and later calls only read the pointer.
const DspKernels& Dsp() {
    static const DspKernels* k = [] {
        for (DspLevel level : {DspLevel::Avx512, DspLevel::Avx2})
            if (const DspKernels* found = DspFor(level)) return found;
        return &kPlain;
    }();
    return *k;
}

const DspKernels& PlainDsp() { return kPlain; }

}  // namespace tn::mpeg
