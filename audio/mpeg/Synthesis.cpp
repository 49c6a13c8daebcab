// Polyphase synthesis filter bank shared by all three layers, and the frame dispatch.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegDsp.h"
#include "audio/mpeg/MpegTables.h"

namespace tn::mpeg {
namespace {

struct SynthTables {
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

void MpegCore::SynthesizeFrame(int channels, const double (*sb)[2][32], int slots, float* out) {
    // The matrixing of several time slots (and both channels) at once, then the window of each
    // slot. The ring keeps more than the 16 vectors a window reads, so that the vectors of the
    // later slots of a group do not overwrite those of the earlier ones.
    static_assert(kRingVectors >= 16 + 8);
    const int lanes = dsp_->lanes;
    const int perCall = channels == 2 ? lanes / 2 : lanes;
    const double* win = &Tables().win[0][0];
    for (int first = 0; first < slots; first += perCall) {
        const int n = std::min(perCall, slots - first);
        const double* in[8];
        double* v[8];
        int newest[8][2];
        for (int s = 0; s < n; ++s) {
            for (int ch = 0; ch < channels; ++ch) {
                const int lane = channels == 2 ? 2 * s + ch : s;
                vpos_[ch] = (vpos_[ch] - 1) & (kRingVectors - 1);
                newest[s][ch] = vpos_[ch];
                in[lane] = sb[first + s][ch];
                v[lane] = v_[ch][vpos_[ch]];
            }
        }
        dsp_->matrixing(in, v, n * channels);
        for (int s = 0; s < n; ++s) {
            float* o = out + 64 * (first + s);
            if (channels == 2) {
                dsp_->window32x2(&v_[0][0][0], newest[s][0], &v_[1][0][0], newest[s][1], win, o);
            } else {
                dsp_->window32(&v_[0][0][0], newest[s][0], win, o);
                for (int j = 0; j < 32; ++j) o[2 * j + 1] = o[2 * j];
            }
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
