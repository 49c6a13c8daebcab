#include "player/MpegDsp.h"

#include <immintrin.h>

namespace tn::mpeg {
namespace {

void Matrix18Plain(const double* x, const double* m, double* z) {
    double acc[20];
    for (int j = 0; j < 20; ++j) acc[j] = x[0] * m[j];
    for (int k = 1; k < 18; ++k) {
        const double xk = x[k];
        const double* row = m + 20 * k;
        for (int j = 0; j < 20; ++j) acc[j] += xk * row[j];
    }
    for (int j = 0; j < 18; ++j) z[j] = acc[j];
}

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

__attribute__((target("avx2,fma"))) void Matrix18Avx(const double* x, const double* m, double* z) {
    // Two sets of accumulators halve the dependency chains.
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    __m256d b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0;
    for (int k = 0; k < 18; k += 2) {
        const __m256d xk = _mm256_broadcast_sd(x + k);
        const double* row = m + 20 * k;
        a0 = _mm256_fmadd_pd(xk, _mm256_loadu_pd(row), a0);
        a1 = _mm256_fmadd_pd(xk, _mm256_loadu_pd(row + 4), a1);
        a2 = _mm256_fmadd_pd(xk, _mm256_loadu_pd(row + 8), a2);
        a3 = _mm256_fmadd_pd(xk, _mm256_loadu_pd(row + 12), a3);
        a4 = _mm256_fmadd_pd(xk, _mm256_loadu_pd(row + 16), a4);
        const __m256d xl = _mm256_broadcast_sd(x + k + 1);
        const double* next = row + 20;
        b0 = _mm256_fmadd_pd(xl, _mm256_loadu_pd(next), b0);
        b1 = _mm256_fmadd_pd(xl, _mm256_loadu_pd(next + 4), b1);
        b2 = _mm256_fmadd_pd(xl, _mm256_loadu_pd(next + 8), b2);
        b3 = _mm256_fmadd_pd(xl, _mm256_loadu_pd(next + 12), b3);
        b4 = _mm256_fmadd_pd(xl, _mm256_loadu_pd(next + 16), b4);
    }
    a0 = _mm256_add_pd(a0, b0);
    a1 = _mm256_add_pd(a1, b1);
    a2 = _mm256_add_pd(a2, b2);
    a3 = _mm256_add_pd(a3, b3);
    a4 = _mm256_add_pd(a4, b4);
    double tmp[20];
    _mm256_storeu_pd(tmp, a0);
    _mm256_storeu_pd(tmp + 4, a1);
    _mm256_storeu_pd(tmp + 8, a2);
    _mm256_storeu_pd(tmp + 12, a3);
    _mm256_storeu_pd(tmp + 16, a4);
    for (int j = 0; j < 18; ++j) z[j] = tmp[j];
}

__attribute__((target("avx2,fma"))) void Window32Avx(const double* const* v, const double* w, float* out) {
    __m256d acc[8];
    for (int i = 0; i < 8; ++i) acc[i] = _mm256_setzero_pd();
    for (int r = 0; r < 16; ++r) {
        const double* a = v[r];
        const double* b = w + 32 * r;
        for (int i = 0; i < 8; ++i)
            acc[i] = _mm256_fmadd_pd(_mm256_loadu_pd(a + 4 * i), _mm256_loadu_pd(b + 4 * i), acc[i]);
    }
    for (int i = 0; i < 8; ++i) {
        // Narrow to floats and spread them to every second position.
        const __m128 f = _mm256_cvtpd_ps(acc[i]);
        alignas(16) float t[4];
        _mm_store_ps(t, f);
        out[8 * i] = t[0];
        out[8 * i + 2] = t[1];
        out[8 * i + 4] = t[2];
        out[8 * i + 6] = t[3];
    }
}

DspKernels Choose() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {Matrix18Avx, Window32Avx};
    return {Matrix18Plain, Window32Plain};
}

}  // namespace

const DspKernels& Dsp() {
    static const DspKernels k = Choose();
    return k;
}

const DspKernels& PlainDsp() {
    static const DspKernels k{Matrix18Plain, Window32Plain};
    return k;
}

}  // namespace tn::mpeg
