// Layers I and II: bit allocation, scale factors, grouped samples, requantisation.

#include <cmath>
#include <cstring>

#include "audio/mpeg/MpegBits.h"
#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegTables.h"

namespace tn::mpeg {
namespace {

struct ScaleTable {
    double v[64];
    // 2^(1 - i/3); index 63 is not a legal scale factor but costs nothing to cover.
    ScaleTable() {
        // Three steps halve the factor: index 0 gives 2.0, index 3 gives 1.0, index 6 gives 0.5. A
        // six-bit read can index all 64 entries.
        for (int i = 0; i < 64; ++i) v[i] = std::exp2(1.0 - i / 3.0);
    }
};

// The table is built on the first call and shared by later ones; the language makes that
// initialisation safe across threads.
const double* Scale() {
    static const ScaleTable t;
    return t.v;
}

// A code of `levels` steps mapped onto (-1, 1), centred on zero.
inline double Dequant(unsigned code, unsigned levels) {
    // With 3 levels, codes 0, 1 and 2 become -2/3, 0 and 2/3.
    return (2.0 * double(code) - double(levels - 1)) / double(levels);
}

const Layer2AllocTable& Layer2Table(const FrameHeader& h) {
    if (h.lsf) return kLayer2TableLsf;
    const unsigned rate = kSampleRateHz[h.samplingIndex];
    // A free-format stream has no bitrate index: its bitrate follows from the frame size.
    const int kbps = h.bitrateIndex ? kBitrateKbps[0][1][h.bitrateIndex]
                                    : int((int64_t(h.freeFormatSize) + 4) * rate / 144000);
    // The tests below run in order on the rate per channel: 192 kbps in stereo is 96, which takes
    // table A at 48000 Hz but table B at 44100 Hz.
    const int perChannel = kbps / h.channels;
    if ((rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) return kLayer2TableA;
    if (rate != 48000 && perChannel >= 96) return kLayer2TableB;
    if (rate != 32000 && perChannel <= 48) return kLayer2TableC;
    return kLayer2TableD;
}

}  // namespace

// Reads the body in stream order: allocations, scale factors, then twelve rounds of samples. Each
// stage sets how many bits the next one takes, so a skipped or extra read shifts everything after
// it. Returns the samples per channel.
int MpegCore::DecodeLayer1(const FrameHeader& h, const uint8_t* body, int size, float* out) {
    BitReader br(body, size);
    const double* scale = Scale();
    const int nch = h.channels;
    // In joint stereo a modeExt of 2 gives 12, so subbands 12 to 31 share their samples; 32 means
    // nothing is shared.
    const int bound = (h.mode == 1) ? (h.modeExt + 1) * 4 : 32;

    int alloc[2][32];
    double sf[2][32];
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            if (sb >= bound && ch == 1) {
                // The shared allocation is sent once; the copy makes the next loop read a scale
                // factor for the second channel too.
                alloc[1][sb] = alloc[0][sb];
                continue;
            }
            const int a = int(br.Get(4));
            alloc[ch][sb] = a == 15 ? 0 : a;  // 15 is forbidden: treat as silent
        }
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch) sf[ch][sb] = alloc[ch][sb] ? scale[br.Get(6)] : 0.0;

    double sbs[12][2][32];
    for (int s = 0; s < 12; ++s) {
        for (int sb = 0; sb < 32; ++sb) {
            if (sb >= bound && nch == 2) {
                // Joint stereo above the bound: one sample, each channel's own scale factor.
                const int a = alloc[0][sb];
                // An allocation of 2 means 3-bit codes and 7 levels, so code 3 is the zero in the
                // middle.
                const double u = a ? Dequant(br.Get(a + 1), (1u << (a + 1)) - 1) : 0.0;
                sbs[s][0][sb] = u * sf[0][sb];
                sbs[s][1][sb] = u * sf[1][sb];
                continue;
            }
            for (int ch = 0; ch < nch; ++ch) {
                const int a = alloc[ch][sb];
                sbs[s][ch][sb] = a ? Dequant(br.Get(a + 1), (1u << (a + 1)) - 1) * sf[ch][sb] : 0.0;
            }
        }
    }
    // In mono the second channel of sbs stays unwritten, so the channel count must go along with
    // it.
    SynthesizeFrame(nch, sbs, 12, out);
    return 384;
}

int MpegCore::DecodeLayer2(const FrameHeader& h, const uint8_t* body, int size, float* out) {
    BitReader br(body, size);
    const double* scale = Scale();
    const int nch = h.channels;
    const Layer2AllocTable& table = Layer2Table(h);
    const int sblimit = table.sblimit;
    int bound = (h.mode == 1) ? (h.modeExt + 1) * 4 : sblimit;
    if (bound > sblimit) bound = sblimit;

    int cls[2][32];  // quantisation class, -1 when not allocated
    for (int sb = 0; sb < sblimit; ++sb) {
        const Layer2SubbandAlloc& row = table.subband[sb];
        for (int ch = 0; ch < nch; ++ch) {
            if (sb >= bound && ch == 1) {
                cls[1][sb] = cls[0][sb];
                continue;
            }
            cls[ch][sb] = row.classOf[br.Get(row.bits) & 15];
        }
    }
    int scfsi[2][32];
    // Unallocated subbands carry no selector. Shared ones carry one per channel, because only
    // their samples are common.
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) scfsi[ch][sb] = cls[ch][sb] >= 0 ? int(br.Get(2)) : 0;

    double sf[2][32][3];
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            double* f = sf[ch][sb];
            if (cls[ch][sb] < 0) {
                f[0] = f[1] = f[2] = 0.0;
                continue;
            }
            // The three entries serve the three thirds of the frame. Selectors 0 to 3 read three,
            // two, one and two factors; with 1 the first two thirds share a factor, with 3 the
            // last two.
            switch (scfsi[ch][sb]) {
                case 0:
                    f[0] = scale[br.Get(6)];
                    f[1] = scale[br.Get(6)];
                    f[2] = scale[br.Get(6)];
                    break;
                case 1:
                    f[0] = f[1] = scale[br.Get(6)];
                    f[2] = scale[br.Get(6)];
                    break;
                case 2:
                    f[0] = f[1] = f[2] = scale[br.Get(6)];
                    break;
                default:
                    f[0] = scale[br.Get(6)];
                    f[1] = f[2] = scale[br.Get(6)];
                    break;
            }
        }
    }

    double sbs[36][2][32];
    for (int gr = 0; gr < 12; ++gr) {
        // Groups 0-3, 4-7 and 8-11 use scale factors 0, 1 and 2.
        const int part = gr >> 2;
        // Each group fills three time slots in a row: group 5 writes slots 15 to 17.
        double(*slot)[2][32] = sbs + 3 * gr;
        for (int sb = 0; sb < sblimit; ++sb) {
            const bool shared = sb >= bound && nch == 2;
            for (int ch = 0; ch < (shared ? 1 : nch); ++ch) {
                const int c = cls[ch][sb];
                if (c < 0) {
                    // No bits are read here, but the zeros must be written because sbs starts
                    // uninitialised.
                    for (int k = 0; k < 3; ++k) {
                        slot[k][ch][sb] = 0.0;
                        if (shared) slot[k][1][sb] = 0.0;
                    }
                    continue;
                }
                const Layer2Class& q = kLayer2Classes[c];
                unsigned v[3];
                if (q.grouped) {
                    unsigned code = br.Get(q.bits);
                    // One code packs three samples as digits in base q.steps, lowest first: with 3
                    // steps, code 17 unpacks to 2, 2, 1.
                    for (int k = 0; k < 3; ++k) {
                        v[k] = code % q.steps;
                        code /= q.steps;
                    }
                } else {
                    for (int k = 0; k < 3; ++k) v[k] = br.Get(q.bits);
                }
                if (shared) {
                    // Joint stereo above the bound: one sample set, each channel's own scale.
                    for (int k = 0; k < 3; ++k) {
                        const double u = Dequant(v[k], q.steps);
                        slot[k][0][sb] = u * sf[0][sb][part];
                        slot[k][1][sb] = u * sf[1][sb][part];
                    }
                } else {
                    for (int k = 0; k < 3; ++k) slot[k][ch][sb] = Dequant(v[k], q.steps) * sf[ch][sb][part];
                }
            }
        }
        // Subbands from sblimit up are not in the stream and need zeros before synthesis.
        for (int k = 0; k < 3; ++k)
            for (int ch = 0; ch < nch; ++ch)
                for (int sb = sblimit; sb < 32; ++sb) slot[k][ch][sb] = 0.0;
    }
    SynthesizeFrame(nch, sbs, 36, out);
    return 1152;
}

}  // namespace tn::mpeg
