#pragma once
// Inner loops of the decoder that pay for SIMD, chosen once at start-up by what the CPU offers.

namespace tn::mpeg {

struct DspKernels {
    // z[j] = sum over k < 18 of x[k] * m[k][j]; m holds 18 rows of 20 (the last two zero).
    void (*matrix18)(const double* x, const double* m, double* z);
    // out[2j] = float(sum over rows r < 16 of v[r][j] * w[r][j]) for j < 32; v holds 16 row pointers.
    void (*window32)(const double* const* v, const double* w, float* out);
};

// The kernels for this CPU, and the portable ones (always available).
const DspKernels& Dsp();
const DspKernels& PlainDsp();

}  // namespace tn::mpeg
