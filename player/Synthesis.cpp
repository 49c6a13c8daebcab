// Polyphase synthesis filter bank shared by all three layers, and the frame dispatch.

#include <cmath>
#include <cstring>

#include "player/MpegCore.h"
#include "player/MpegDsp.h"
#include "player/MpegTables.h"

namespace tn::mpeg {
namespace {

// 1 / (2 cos((2k+1) pi / 2N)) for the even/odd split of an N-point DCT-II.
template <int N>
struct DctCos {
    double c[N / 2];
    DctCos() {
        for (int k = 0; k < N / 2; ++k) c[k] = 0.5 / std::cos((2 * k + 1) * M_PI / (2.0 * N));
    }
};

struct SynthTables {
    DctCos<32> c32;
    DctCos<16> c16;
    DctCos<8> c8;
    DctCos<4> c4;
    DctCos<2> c2;
    // The synthesis window on the 16-bit scale, laid out as [i][0..63] per vector age pair:
    // row 2i uses the first half of vector 2i, row 2i+1 the second half of vector 2i+1.
    alignas(32) double win[16][32];

    SynthTables() {
        double d[512];
        for (int i = 0; i <= 256; ++i) d[i] = kSynthesisWindow[i];
        // The prototype is symmetric about 256; the table's sign flips every 64 coefficients.
        for (int i = 257; i < 512; ++i) d[i] = (i % 64 == 0) ? d[512 - i] : -d[512 - i];
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                win[2 * i][j] = d[64 * i + j] * (32768.0 / 65536.0);
                win[2 * i + 1][j] = d[64 * i + 32 + j] * (32768.0 / 65536.0);
            }
        }
    }
};

const SynthTables& Tables() {
    static const SynthTables t;
    return t;
}

template <int N>
const double* CosFor(const SynthTables& t) {
    if constexpr (N == 32) return t.c32.c;
    if constexpr (N == 16) return t.c16.c;
    if constexpr (N == 8) return t.c8.c;
    if constexpr (N == 4) return t.c4.c;
    return t.c2.c;
}

// Two doubles, one per channel: both channels go through the transform together.
typedef double Pair __attribute__((vector_size(16)));

// X[m] = sum_k x[k] cos((2k+1) m pi / 2N), by recursive even/odd splitting.
template <int N, typename T>
inline void Dct(const SynthTables& t, const T* x, T* X) {
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        constexpr int H = N / 2;
        const double* c = CosFor<N>(t);
        T a[H], b[H], A[H], B[H];
        for (int k = 0; k < H; ++k) {
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        Dct<H, T>(t, a, A);
        Dct<H, T>(t, b, B);
        for (int m = 0; m < H - 1; ++m) {
            X[2 * m] = A[m];
            X[2 * m + 1] = B[m] + B[m + 1];
        }
        X[N - 2] = A[H - 1];
        X[N - 1] = B[H - 1];
    }
}

}  // namespace

MpegCore::MpegCore() : dsp_(&Dsp()) {
    Tables();
    StandardAliasCoefficients();
    Reset();
}

void MpegCore::Reset() {
    std::memset(v_, 0, sizeof v_);
    vpos_[0] = vpos_[1] = 0;
    std::memset(overlap_, 0, sizeof overlap_);
    resvLen_ = 0;
    std::memset(md_, 0, sizeof md_);
    std::memset(gi_, 0, sizeof gi_);
    std::memset(scfsi_, 0, sizeof scfsi_);
    std::memset(sfl_, 0, sizeof sfl_);
    std::memset(sfs_, 0, sizeof sfs_);
    std::memset(isMaxL_, 0, sizeof isMaxL_);
    std::memset(isMaxS_, 0, sizeof isMaxS_);
}

void MpegCore::StandardAliasCoefficients() {
    for (int i = 0; i < 8; ++i) {
        const double s = std::sqrt(1.0 + kAliasCoef[i] * kAliasCoef[i]);
        cs_[i] = 1.0 / s;
        ca_[i] = kAliasCoef[i] / s;
    }
}

void MpegCore::SetAliasCoefficients(const double cs[8], const double ca[8]) {
    std::memcpy(cs_, cs, sizeof cs_);
    std::memcpy(ca_, ca, sizeof ca_);
}

namespace {

// The 64-value matrixing output follows from the 32-point DCT by symmetry.
template <typename Get>
inline void Spread(double* v, Get X) {
    for (int j = 0; j < 16; ++j) v[j] = X(j + 16);
    v[16] = 0.0;
    for (int j = 17; j < 32; ++j) v[j] = -X(48 - j);
    for (int j = 0; j < 16; ++j) v[32 + j] = -X(16 - j);
    for (int j = 16; j < 32; ++j) v[32 + j] = -X(j - 16);
}

}  // namespace

void MpegCore::WindowRows(int ch, const double** rows) const {
    const int cur = vpos_[ch];
    for (int r = 0; r < 16; ++r) rows[r] = v_[ch][(cur + r) & 15] + ((r & 1) ? 32 : 0);
}

void MpegCore::Window(int ch, float* out) {
    const double* rows[16];
    WindowRows(ch, rows);
    dsp_->window32(rows, &Tables().win[0][0], out);
}

void MpegCore::Synthesize(int ch, const double* subbands, float* out) {
    double X[32];
    Dct<32>(Tables(), subbands, X);
    vpos_[ch] = (vpos_[ch] - 1) & 15;
    Spread(v_[ch][vpos_[ch]], [&](int i) { return X[i]; });
    Window(ch, out);
}

void MpegCore::SynthesizeStereo(const double* left, const double* right, float* out) {
    Pair in[32], X[32];
    for (int k = 0; k < 32; ++k) in[k] = Pair{left[k], right[k]};
    Dct<32>(Tables(), in, X);
    const double* rows[2][16];
    for (int ch = 0; ch < 2; ++ch) {
        vpos_[ch] = (vpos_[ch] - 1) & 15;
        Spread(v_[ch][vpos_[ch]], [&](int i) { return X[i][ch]; });
        WindowRows(ch, rows[ch]);
    }
    dsp_->window32x2(rows[0], rows[1], &Tables().win[0][0], out);
}

void MpegCore::SynthesizeFrame(int channels, const double (*sb)[2][32], int slots, float* out) {
    for (int s = 0; s < slots; ++s) {
        float* o = out + 64 * s;
        if (channels == 2) {
            SynthesizeStereo(sb[s][0], sb[s][1], o);
        } else {
            Synthesize(0, sb[s][0], o);
            for (int j = 0; j < 32; ++j) o[2 * j + 1] = o[2 * j];
        }
    }
}

int MpegCore::Decode(const FrameHeader& h, const uint8_t* body, int size, float* out) {
    switch (h.layer) {
        case 1: return DecodeLayer1(h, body, size, out);
        case 2: return DecodeLayer2(h, body, size, out);
        case 3: return DecodeLayer3(h, body, size, out);
        default: return -1;
    }
}

}  // namespace tn::mpeg
