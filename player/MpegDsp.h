#pragma once
// Inner loops of the decoder that pay for SIMD, chosen once at start-up by what the CPU offers.
// The kernels are pure functions: any thread.

namespace tn::mpeg {

struct DspKernels {
    // z[j][sb] = sum over k < 18 of m[j][k] * x[k][sb] for the subbands sb < count (m is 18 x 18).
    // Kernels may work on whole groups of 8 subbands: x must hold zeros (or any finite values)
    // from count up to the next multiple of 8, and z receives values there too.
    void (*matrix18)(const double (*x)[32], int count, const double* m, double (*z)[32]);
    // out[2j] = float(sum over rows r < 16 of v[r][j] * w[r][j]) for j < 32; v holds 16 row pointers.
    void (*window32)(const double* const* v, const double* w, float* out);
    // The same for two channels at once: out[2j] from vl, out[2j + 1] from vr.
    void (*window32x2)(const double* const* vl, const double* const* vr, const double* w, float* out);
    // The synthesis filter's matrixing of up to `lanes` inputs at once: for each l < count, the
    // 32-point DCT of in[l][0..31], spread by its symmetries into the 64 values of v[l].
    void (*matrixing)(const double* const* in, double* const* v, int count);
    int lanes;  // 2, 4 or 8
};

// The kernels for this CPU, and the portable ones (always available).
const DspKernels& Dsp();
const DspKernels& PlainDsp();

// The kernels of one instruction-set level, or nullptr where this CPU lacks it (for tests).
enum class DspLevel { Plain, Avx2, Avx512 };
const DspKernels* DspFor(DspLevel level);

}  // namespace tn::mpeg
