#pragma once
// Inner loops of the decoder that pay for SIMD, chosen once at start-up by what the CPU offers.
// The kernels are pure functions: any thread.

namespace tn::mpeg {

// The synthesis vectors of a channel: a ring of kRingVectors vectors of 64 values. Row r of the
// window is the first half of vector newest + r for even r, the second half for odd r.
constexpr int kRingVectors = 32;
inline const double* RingRow(const double* ring, int newest, int r) {
    return ring + 64 * ((newest + r) & (kRingVectors - 1)) + 32 * (r & 1);
}

// The factor of each subband for even [0] and odd [1] time samples of the hybrid filter bank:
// odd samples of odd subbands are negated (the frequency inversion before synthesis).
extern const double kSampleSign[2][32];

// The long-window part of the layer III hybrid filter bank, for one channel of one granule.
struct LongBlocks {
    const double* xr;          // the granule's 576 lines, 18 per subband
    int count;                 // subbands [0, count) have long windows
    int edges;                 // alias reduction between subbands sb - 1 and sb, 1 <= sb <= edges < count
    const double* cs;          // the 8 alias butterflies
    const double* ca;
    const double* cosines;     // the 18 x 18 IMDCT matrix for matrix18
    const double* window[2];   // 36-value windows: subbands below `split`, and from `split`
    int split;
    double (*overlap)[32];     // the channel's overlap: by time sample, then subband
    double (*out)[2][32];      // by time sample, channel and subband
    int ch;
};

struct DspKernels {
    // z[j][sb] = sum over k < 18 of m[j][k] * x[k][sb] for the subbands sb < count (m is 18 x 18).
    // Kernels may work on whole groups of 8 subbands: x must hold zeros (or any finite values)
    // from count up to the next multiple of 8, and z receives values there too.
    void (*matrix18)(const double (*x)[32], int count, const double* m, double (*z)[32]);
    // out[2j] = float(sum over rows r < 16 of v[r][j] * w[r][j]) for j < 32, where row r is
    // RingRow(ring, newest, r): the synthesis window over the newest 16 vectors of a ring.
    void (*window32)(const double* ring, int newest, const double* w, float* out);
    // The same for two channels at once: out[2j] from ring l, out[2j + 1] from ring r.
    void (*window32x2)(const double* l, int newestL, const double* r, int newestR, const double* w, float* out);
    // The synthesis filter's matrixing of up to `lanes` inputs at once: for each l < count, the
    // 32-point DCT of in[l][0..31], spread by its symmetries into the 64 values of v[l].
    void (*matrixing)(const double* const* in, double* const* v, int count);
    int lanes;  // 2, 4 or 8
    // Alias reduction, IMDCT, windowing and overlap of the job's subbands: out receives the first
    // half of each, overlap keeps the second. The odd time samples of odd subbands are negated.
    void (*longBlocks)(const LongBlocks& job);
};

// The kernels for this CPU, and the portable ones (always available).
const DspKernels& Dsp();
const DspKernels& PlainDsp();

// The kernels of one instruction-set level, or nullptr where this CPU lacks it (for tests).
enum class DspLevel { Plain, Avx2, Avx512 };
const DspKernels* DspFor(DspLevel level);

}  // namespace tn::mpeg
