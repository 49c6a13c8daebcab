// Layer III: side information, bit reservoir, scale factors, Huffman decoding, requantisation,
// stereo processing, alias reduction and the hybrid (IMDCT) stage.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mpeg/MpegBits.h"
#include "audio/mpeg/MpegCore.h"
#include "audio/mpeg/MpegDsp.h"
#include "audio/mpeg/MpegTables.h"

namespace tn::mpeg {
namespace {

// Huffman lookup entries: a leaf holds y in bits 0-3, x in 4-7, the code's length in 8-12, the
// length with the sign bits in 16-20, and kEscape when x or y is 15 in a table with linbits; a
// link has the top bit set, the sub-table's index width in bits 24-28 and its offset in bits 0-23.
constexpr uint32_t kLink = 0x80000000u;
constexpr uint32_t kEscape = 1u << 21;

// A leaf entry; codes that no stream holds decode as zeros and take the whole peek.
constexpr uint32_t Leaf(int len, int x, int y, int linbits) {
    const int total = len + (x != 0) + (y != 0);
    const bool escape = linbits > 0 && (x == 15 || y == 15);
    return uint32_t(total) << 16 | uint32_t(len) << 8 | uint32_t(x) << 4 | uint32_t(y) | (escape ? kEscape : 0u);
}
constexpr int kRootBits = 10;

struct Band {
    int16_t start;  // first line, in the order of the data
    int16_t width;
    int16_t sfb;
    int16_t win;    // -1 for a long band
};

enum BlockKind { kLong = 0, kShort = 1, kMixed = 2 };

struct L3Tables {
    double pow43[8207];
    double pow2q[512];  // 2^((q - 448) / 4)
    double dct18[18][18];
    double dct6[6][6];
    double win[4][36];
    double winShort[12];
    double isKl[7], isKr[7];
    std::vector<uint32_t> lut;
    int root[34];
    int rootBits[34];
    // Count-1 quadruples with their sign bits, by the next 10 bits: (bits used << 8) and the
    // four values as 2-bit codes (0 zero, 1 plus one, 2 minus one), first value highest.
    uint16_t quad[2][1024];
    Band bands[9][3][40];
    int bandCount[9][3];
    // Short blocks: data order (band by band, window by window) -> the standard's order,
    // line 3f + w for frequency f of window w (identity for long blocks and long parts).
    int16_t reorder[9][3][576];

    L3Tables();
    void BuildHuffman();
    void BuildBands();
};

L3Tables::L3Tables() {
    for (int i = 0; i < 8207; ++i) pow43[i] = std::pow(double(i), 4.0 / 3.0);
    for (int i = 0; i < 512; ++i) pow2q[i] = std::exp2((i - 448) / 4.0);
    for (int k = 0; k < 18; ++k) {
        for (int j = 0; j < 18; ++j) dct18[k][j] = std::cos(M_PI / 72.0 * (2 * j + 1) * (2 * k + 1));
    }
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 6; ++k) dct6[j][k] = std::cos(M_PI / 24.0 * (2 * j + 1) * (2 * k + 1));
    for (int i = 0; i < 36; ++i) {
        const double longWin = std::sin(M_PI / 36.0 * (i + 0.5));
        win[0][i] = win[2][i] = longWin;
        win[1][i] = i < 18 ? longWin : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12.0 * (i - 18 + 0.5)) : 0.0;
        win[3][i] = i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : longWin;
    }
    for (int i = 0; i < 12; ++i) winShort[i] = std::sin(M_PI / 12.0 * (i + 0.5));
    for (int i = 0; i < 7; ++i) {
        const double s = std::sin(i * M_PI / 12.0), c = std::cos(i * M_PI / 12.0);
        isKl[i] = s / (s + c);
        isKr[i] = c / (s + c);
    }
    BuildHuffman();
    BuildBands();
    for (int c = 0; c < 2; ++c) {
        const int tab = 32 + c;
        for (int pattern = 0; pattern < 1024; ++pattern) {
            uint64_t v = uint64_t(pattern) << 54;
            quad[c][pattern] = 0;
            if (root[tab] < 0) continue;
            uint32_t e = lut[size_t(root[tab]) + size_t(v >> (64 - rootBits[tab]))];
            if (e & kLink) continue;  // longer than any count-1 code
            int used = int(e >> 8) & 31;
            v <<= used;
            const int p = int(e >> 4) & 15;
            uint16_t codes = 0;
            for (int k = 0; k < 4; ++k) {
                uint16_t code = 0;
                if (p & (8 >> k)) {
                    code = (v >> 63) ? 2 : 1;
                    v <<= 1;
                    ++used;
                }
                codes = uint16_t(codes << 2 | code);
            }
            quad[c][pattern] = uint16_t(used << 8 | codes);
        }
    }
}

void L3Tables::BuildHuffman() {
    lut.reserve(1 << 16);
    for (int t = 0; t < 34; ++t) {
        root[t] = -1;
        rootBits[t] = 0;
        const HuffTable& ht = kHuffTables[t];
        if (!ht.codes || ht.count == 0) continue;
        // Tables sharing one code list (16-23, 24-31) share one lookup.
        bool shared = false;
        for (int u = 0; u < t; ++u) {
            if (kHuffTables[u].codes == ht.codes && root[u] >= 0) {
                root[t] = root[u];
                rootBits[t] = rootBits[u];
                shared = true;
                break;
            }
        }
        if (shared) continue;
        int maxLen = 1;
        for (int i = 0; i < ht.count; ++i) maxLen = std::max(maxLen, int(ht.codes[i].len));
        const int R = std::min(maxLen, kRootBits);
        const int base = int(lut.size());
        // Unused patterns decode as zero values and consume the whole peek, so they always advance.
        lut.resize(size_t(base + (1 << R)), Leaf(R, 0, 0, 0));
        int subBits[1 << kRootBits] = {};
        for (int i = 0; i < ht.count; ++i) {
            const HuffCode& c = ht.codes[i];
            if (c.len > R) {
                const int p = int(c.code >> (c.len - R));
                subBits[p] = std::max(subBits[p], c.len - R);
            }
        }
        for (int p = 0; p < (1 << R); ++p) {
            if (!subBits[p]) continue;
            const int off = int(lut.size());
            lut.resize(size_t(off + (1 << subBits[p])), Leaf(R + subBits[p], 0, 0, 0));
            lut[size_t(base + p)] = kLink | uint32_t(subBits[p]) << 24 | uint32_t(off);
        }
        for (int i = 0; i < ht.count; ++i) {
            const HuffCode& c = ht.codes[i];
            const uint32_t leaf = Leaf(c.len, c.x & 15, c.y & 15, ht.linbits);
            if (c.len <= R) {
                const int first = int(c.code << (R - c.len));
                for (int k = 0; k < (1 << (R - c.len)); ++k) lut[size_t(base + first + k)] = leaf;
            } else {
                const int p = int(c.code >> (c.len - R));
                const int S = subBits[p];
                const int rest = c.len - R;
                const int off = int(lut[size_t(base + p)] & 0xFFFFFF);
                const int first = int((c.code & ((1u << rest) - 1)) << (S - rest));
                for (int k = 0; k < (1 << (S - rest)); ++k) lut[size_t(off + first + k)] = leaf;
            }
        }
        root[t] = base;
        rootBits[t] = R;
    }
}

void L3Tables::BuildBands() {
    for (int si = 0; si < 9; ++si) {
        const uint16_t* L = kSfbLong[si];
        const uint16_t* S = kSfbShort[si];
        for (int kind = 0; kind < 3; ++kind) {
            Band* b = bands[si][kind];
            int n = 0;
            int16_t* map = reorder[si][kind];
            for (int i = 0; i < 576; ++i) map[i] = int16_t(i);
            int firstShort = 0;
            if (kind == kLong) {
                for (int s = 0; s < 22; ++s) b[n++] = {int16_t(L[s]), int16_t(L[s + 1] - L[s]), int16_t(s), -1};
            } else {
                if (kind == kMixed) {
                    // The long part covers the two lowest subbands (36 lines) and reaches on to
                    // the first short band, which at 8 kHz begins at line 48: no line is left
                    // without a gain.
                    while (firstShort < 13 && S[firstShort] * 3 < 36) ++firstShort;
                    const int longEnd = 3 * S[firstShort];
                    for (int s = 0; s < 22 && L[s] < longEnd; ++s)
                        b[n++] = {int16_t(L[s]), int16_t(std::min<int>(L[s + 1], longEnd) - L[s]), int16_t(s), -1};
                }
                for (int s = firstShort; s < 13; ++s) {
                    const int width = S[s + 1] - S[s];
                    for (int w = 0; w < 3; ++w) {
                        const int start = 3 * S[s] + w * width;
                        b[n++] = {int16_t(start), int16_t(width), int16_t(s), int16_t(w)};
                        for (int j = 0; j < width; ++j) {
                            const int f = S[s] + j;
                            map[start + j] = int16_t(3 * f + w);
                        }
                    }
                }
            }
            bandCount[si][kind] = n;
        }
    }
}

const L3Tables& T3() {
    static const L3Tables t;
    return t;
}

// The value negated when `sign` (0 or 1) is 1.
inline double WithSign(double value, uint64_t sign) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(value) ^ (sign << 63));
}

inline double Pow2Quarter(const L3Tables& t, int q) {
    q += 448;
    return q < 0 ? 0.0 : t.pow2q[q > 511 ? 511 : q];
}

}  // namespace

bool MpegCore::ReadSideInfo(const FrameHeader& h, const uint8_t* body, int siSize, int& mainDataBegin) {
    BitReader br(body, siSize);
    const int nch = h.channels;
    if (!h.lsf) {
        mainDataBegin = int(br.Get(9));
        br.Skip(nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch)
            for (int k = 0; k < 4; ++k) scfsi_[ch][k] = int(br.Get(1));
    } else {
        mainDataBegin = int(br.Get(8));
        br.Skip(nch == 1 ? 1 : 2);
    }
    const int ngr = h.lsf ? 1 : 2;
    for (int gr = 0; gr < ngr; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            Granule& g = gi_[gr][ch];
            g.part23 = int(br.Get(12));
            g.bigValues = std::min(int(br.Get(9)), 288);
            g.globalGain = int(br.Get(8));
            g.sfCompress = int(br.Get(h.lsf ? 9 : 4));
            g.windowSwitching = int(br.Get(1));
            if (g.windowSwitching) {
                g.blockType = int(br.Get(2));
                g.mixed = int(br.Get(1));
                g.tableSelect[0] = int(br.Get(5));
                g.tableSelect[1] = int(br.Get(5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = int(br.Get(3));
                if (g.blockType == 0) return false;
                // Region 1 begins after the ninth band of the block's kind: 36 lines, except
                // at 8 kHz where the bands are twice as wide.
                if (h.samplingIndex == 8)
                    g.region1Start = g.blockType == 2 ? 72 : 108;
                else
                    g.region1Start = (!h.lsf || g.blockType == 2) ? 36 : 54;
                g.region2Start = 576;
            } else {
                g.blockType = 0;
                g.mixed = 0;
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = int(br.Get(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                const int r0 = int(br.Get(4));
                const int r1 = int(br.Get(3));
                const uint16_t* L = kSfbLong[h.samplingIndex];
                g.region1Start = L[std::min(r0 + 1, 22)];
                g.region2Start = L[std::min(r0 + r1 + 2, 22)];
            }
            g.preflag = h.lsf ? 0 : int(br.Get(1));
            g.sfScale = int(br.Get(1));
            g.count1Table = int(br.Get(1));
        }
    }
    return true;
}

void MpegCore::ReadScaleFactors(const FrameHeader& h, int gr, int ch, BitReader& br) {
    Granule& g = gi_[gr][ch];
    int* sfl = sfl_[ch];
    int(*sfs)[3] = sfs_[ch];
    const bool shortBlocks = g.windowSwitching && g.blockType == 2;
    if (!h.lsf) {
        const int slen1 = kSlen[0][g.sfCompress], slen2 = kSlen[1][g.sfCompress];
        if (shortBlocks) {
            int s = 0;
            if (g.mixed) {
                for (; s < 8; ++s) sfl[s] = int(br.Get(slen1));
                s = 3;
            }
            for (; s < 12; ++s)
                for (int w = 0; w < 3; ++w) sfs[s][w] = int(br.Get(s < 6 ? slen1 : slen2));
            sfs[12][0] = sfs[12][1] = sfs[12][2] = 0;
        } else {
            static const int kGroup[5] = {0, 6, 11, 16, 21};
            for (int k = 0; k < 4; ++k) {
                if (gr == 1 && scfsi_[ch][k]) continue;  // shared with the first granule
                const int len = k < 2 ? slen1 : slen2;
                for (int s = kGroup[k]; s < kGroup[k + 1]; ++s) sfl[s] = int(br.Get(len));
            }
            sfl[21] = sfl[22] = 0;
        }
        return;
    }

    // Lower sampling frequencies: four groups of bands with their own lengths.
    int slen[4] = {0, 0, 0, 0};
    int table;
    const int sfc = g.sfCompress;
    g.preflag = 0;
    if (ch == 1 && h.mode == 1 && (h.modeExt & 1)) {
        int isf = sfc >> 1;
        if (isf < 180) {
            slen[0] = isf / 36, slen[1] = (isf % 36) / 6, slen[2] = isf % 6, table = 3;
        } else if (isf < 244) {
            isf -= 180;
            slen[0] = (isf % 64) >> 4, slen[1] = (isf % 16) >> 2, slen[2] = isf % 4, table = 4;
        } else {
            isf -= 244;
            slen[0] = isf / 3, slen[1] = isf % 3, table = 5;
        }
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc % 16) >> 2, slen[3] = sfc % 4;
        table = 0;
    } else if (sfc < 500) {
        const int v = sfc - 400;
        slen[0] = (v >> 2) / 5, slen[1] = (v >> 2) % 5, slen[2] = v % 4, table = 1;
    } else {
        const int v = sfc - 500;
        slen[0] = v / 3, slen[1] = v % 3, table = 2;
        g.preflag = 1;
    }
    const int kind = shortBlocks ? (g.mixed ? 2 : 1) : 0;
    int flat[48], maxv[48];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < kNrOfSfb[table][kind][k] && n < 48; ++i, ++n) {
            flat[n] = int(br.Get(slen[k]));
            maxv[n] = (1 << slen[k]) - 1;
        }
    }
    for (; n < 48; ++n) flat[n] = maxv[n] = 0;
    if (kind == 0) {
        for (int s = 0; s < 21; ++s) sfl[s] = flat[s], isMaxL_[s] = maxv[s];
        sfl[21] = sfl[22] = 0;
    } else {
        int i = 0, s = 0;
        if (kind == 2) {
            for (; i < 6; ++i) sfl[i] = flat[i], isMaxL_[i] = maxv[i];
            s = 3;
        }
        for (; s < 12; ++s, i += 3) {
            for (int w = 0; w < 3; ++w) sfs[s][w] = flat[i + w];
            isMaxS_[s] = maxv[i];
        }
        sfs[12][0] = sfs[12][1] = sfs[12][2] = 0;
    }
    isMaxL_[21] = isMaxL_[20];
    isMaxS_[12] = isMaxS_[11];
}

// Huffman-decodes a granule's big values and count-1 quadruples from `pos` up to `end` (bits into
// the main data) and stores them as signed |v|^(4/3); the scale factors are applied later.
// Returns the number of lines decoded (the rest is zero).
int MpegCore::DecodeSpectrum(const Granule& g, uint64_t pos, uint64_t end, double* xr) {
    const L3Tables& t = T3();
    const uint8_t* md = md_;
    // At least 57 valid bits from `p`; the main data is followed by zero padding.
    auto load = [md](uint64_t p) {
        uint64_t v;
        std::memcpy(&v, md + (p >> 3), 8);
        return __builtin_bswap64(v) << (p & 7);
    };
    const double* pow43 = t.pow43;
    const uint32_t* lut = t.lut.data();
    const int bigEnd = 2 * g.bigValues;
    const int bounds[4] = {0, std::min(g.region1Start, bigEnd),
                           std::min(std::max(g.region1Start, g.region2Start), bigEnd), bigEnd};
    int i = 0;
    for (int r = 0; r < 3; ++r) {
        const int stopLine = std::max(bounds[r + 1], i);
        const int tab = g.tableSelect[r];
        const int rootOff = t.root[tab];
        if (rootOff < 0) {
            // Table 0, and the unused tables 4 and 14: zero values, no bits.
            for (; i < stopLine; ++i) xr[i] = 0.0;
            continue;
        }
        const int R = t.rootBits[tab];
        const int linbits = kHuffTables[tab].linbits;
        // The bits from `pos` are kept in `cache` (its top `avail` bits valid), so that a pair
        // costs one table look-up; a pair without escapes takes at most 19 + 2 bits.
        uint64_t cache = load(pos);
        int avail = 64 - int(pos & 7);
        for (; i < stopLine; i += 2) {
            if (avail < 21) {
                cache = load(pos);
                avail = 64 - int(pos & 7);
            }
            uint32_t e = lut[rootOff + int(cache >> (64 - R))];
            if (e & kLink) {
                const int S = int(e >> 24) & 31;
                e = lut[(e & 0xFFFFFF) + uint32_t((cache << R) >> (64 - S))];
            }
            const int len = int(e >> 8) & 31;
            int x = int(e >> 4) & 15, y = int(e) & 15;
            if (e & kEscape) {
                // Escapes take up to 2 x 13 more bits: read them from a fresh load.
                uint64_t v = load(pos + uint64_t(len));
                int used = len;
                // The value's escape bits, then its sign bit (returned) when it is not zero.
                auto rest = [&](int& value) {
                    if (value == 15) {
                        value += int(v >> (64 - linbits));
                        v <<= linbits;
                        used += linbits;
                    }
                    const int has = value != 0;
                    const uint64_t sign = (v >> 63) & uint64_t(has);
                    v <<= has;
                    used += has;
                    return sign;
                };
                const uint64_t sx = rest(x);
                const uint64_t sy = rest(y);
                if (pos + uint64_t(used) > end) break;
                xr[i] = WithSign(pow43[x], sx);
                xr[i + 1] = WithSign(pow43[y], sy);
                pos += uint64_t(used);
                avail = 0;  // reload at the next pair
                continue;
            }
            // The code and its sign bits leave the cache in one shift; the signs are applied
            // without branches.
            const int used = int(e >> 16) & 31;
            if (pos + uint64_t(used) > end) break;
            const uint64_t v = cache << len;
            const int hx = x != 0;
            xr[i] = WithSign(pow43[x], (v >> 63) & uint64_t(hx));
            xr[i + 1] = WithSign(pow43[y], ((v << hx) >> 63) & uint64_t(y != 0));
            pos += uint64_t(used);
            cache <<= used;
            avail -= used;
        }
        if (i < stopLine) {
            // The granule's bits ran out inside the big values: a pair that runs past them is
            // damage, and so is everything after it.
            std::fill(xr + i, xr + 576, 0.0);
            return i;
        }
    }

    // Quadruples of -1, 0, 1 until the granule's bits run out.
    static constexpr double kUnit[4] = {0.0, 1.0, -1.0, 0.0};
    const uint16_t* quad = t.quad[g.count1Table];
    uint64_t cache = load(pos);
    int avail = 64 - int(pos & 7);
    while (i + 4 <= 576 && pos < end) {
        if (avail < 10) {  // a quadruple takes at most 6 + 4 bits
            cache = load(pos);
            avail = 64 - int(pos & 7);
        }
        const uint32_t e = quad[cache >> 54];
        const uint32_t used = e >> 8;
        if (used == 0 || pos + used > end) break;  // a quadruple running past the granule is dropped
        pos += used;
        cache <<= used;
        avail -= int(used);
        xr[i] = kUnit[(e >> 6) & 3];
        xr[i + 1] = kUnit[(e >> 4) & 3];
        xr[i + 2] = kUnit[(e >> 2) & 3];
        xr[i + 3] = kUnit[e & 3];
        i += 4;
    }
    for (int k = i; k < 576; ++k) xr[k] = 0.0;
    return i;
}

void MpegCore::Requantize(const FrameHeader& h, const Granule& g, int ch, int nz, double* xr) {
    const L3Tables& t = T3();
    const int kind = (g.windowSwitching && g.blockType == 2) ? (g.mixed ? kMixed : kShort) : kLong;
    const Band* bands = t.bands[h.samplingIndex][kind];
    const int count = t.bandCount[h.samplingIndex][kind];
    const int shift = g.sfScale ? 4 : 2;
    for (int b = 0; b < count; ++b) {
        const Band& band = bands[b];
        if (band.start >= nz) break;
        int q = g.globalGain - 210;
        if (band.win < 0)
            q -= shift * (sfl_[ch][band.sfb] + (g.preflag ? kPretab[std::min<int>(band.sfb, 21)] : 0));
        else
            q -= 8 * g.subblockGain[band.win] + shift * sfs_[ch][band.sfb][band.win];
        const double f = Pow2Quarter(t, q);
        const int end = std::min(band.start + band.width, nz);
        for (int i = band.start; i < end; ++i) xr[i] *= f;
    }
}

void MpegCore::Stereo(const FrameHeader& h, int gr, double (*xr)[576], int* nz) {
    const L3Tables& t = T3();
    const bool ms = (h.modeExt & 2) != 0;
    const double r2 = M_SQRT1_2;
    if (!(h.modeExt & 1)) {
        if (!ms) return;
        const int n = std::max(nz[0], nz[1]);
        for (int i = 0; i < n; ++i) {
            const double m = xr[0][i], s = xr[1][i];
            xr[0][i] = (m + s) * r2;
            xr[1][i] = (m - s) * r2;
        }
        nz[0] = nz[1] = n;
        return;
    }

    // Intensity stereo above the highest non-zero band of the right channel (per window).
    const Granule& g = gi_[gr][1];
    const int kind = (g.windowSwitching && g.blockType == 2) ? (g.mixed ? kMixed : kShort) : kLong;
    const Band* bands = t.bands[h.samplingIndex][kind];
    const int count = t.bandCount[h.samplingIndex][kind];
    int lastLong = -1, lastShort[3] = {-1, -1, -1};
    bool anyShort = false;
    for (int b = 0; b < count; ++b) {
        const Band& band = bands[b];
        if (band.start >= nz[1]) break;
        const double* r = xr[1] + band.start;
        bool nonZero = false;
        for (int i = 0; i < band.width && !nonZero; ++i) nonZero = r[i] != 0.0;
        if (!nonZero) continue;
        if (band.win < 0) {
            lastLong = band.sfb;
        } else {
            lastShort[band.win] = std::max<int>(lastShort[band.win], band.sfb);
            anyShort = true;
        }
    }
    const double io = (g.sfCompress & 1) ? M_SQRT1_2 : 0.840896415253714543;  // 2^-0.5, 2^-0.25
    for (int b = 0; b < count; ++b) {
        const Band& band = bands[b];
        bool intensity, onlyTop;
        int pos, maxPos;
        // The top band (long 21, short 12) has no scale factor: it takes the position of the
        // band below.
        if (band.win < 0) {
            intensity = band.sfb > lastLong && !anyShort;
            onlyTop = lastLong == 20;
            const int s = std::min<int>(band.sfb, 20);
            pos = sfl_[1][s];
            maxPos = isMaxL_[s];
        } else {
            intensity = band.sfb > lastShort[band.win];
            onlyTop = lastShort[band.win] == 11;
            const int s = std::min<int>(band.sfb, 11);
            pos = sfs_[1][s][band.win];
            maxPos = isMaxS_[s];
        }
        if (h.lsf && intensity && onlyTop) {
            // MPEG-2, only the top band above the bound: the band below holds a scale factor,
            // not a position, so the top band gets position 0 (both channels at the left's level).
            pos = 0;
            maxPos = -1;
        }
        double* l = xr[0] + band.start;
        double* r = xr[1] + band.start;
        const int w = std::min<int>(band.width, 576 - band.start);
        if (intensity && !h.lsf && pos < 7) {
            const double kl = t.isKl[pos], kr = t.isKr[pos];
            for (int i = 0; i < w; ++i) {
                const double v = l[i];
                l[i] = v * kl;
                r[i] = v * kr;
            }
        } else if (intensity && h.lsf && pos != maxPos) {
            double kl = 1.0, kr = 1.0;
            if (pos & 1)
                kl = std::pow(io, (pos + 1) >> 1);
            else
                kr = std::pow(io, pos >> 1);
            for (int i = 0; i < w; ++i) {
                const double v = l[i];
                l[i] = v * kl;
                r[i] = v * kr;
            }
        } else if (ms) {
            for (int i = 0; i < w; ++i) {
                const double m = l[i], s = r[i];
                l[i] = (m + s) * r2;
                r[i] = (m - s) * r2;
            }
        }
    }
    // Intensity bands fill the right channel wherever the left has values.
    nz[0] = nz[1] = std::max(nz[0], nz[1]);
}

void MpegCore::Hybrid(const Granule& g, int ch, double* xr, int nz, double (*out)[2][32]) {
    const L3Tables& t = T3();
    const bool shortBlocks = g.windowSwitching && g.blockType == 2;
    // Alias reduction between neighbouring subbands: every edge of the used subbands of long
    // blocks, only the edge inside the long part of mixed blocks, none in short blocks.
    const int used = (nz + 17) / 18;
    const int edges = !shortBlocks ? std::min(used, 31) : g.mixed ? 1 : 0;
    int sblimit;
    if (!shortBlocks) {
        sblimit = nz == 0 ? 0 : std::min(used + 1, 32);
    } else {
        int last = 575;
        while (last >= 0 && xr[last] == 0.0) --last;
        sblimit = last < 0 ? 0 : last / 18 + 1;
        if (g.mixed) sblimit = std::max(sblimit, 2);
    }

    // Long windows, all their subbands at once. A mixed block's two long subbands take the
    // normal window, whatever its block type.
    const int longEnd = !shortBlocks ? sblimit : g.mixed ? 2 : 0;
    if (longEnd > 0) {
        LongBlocks job;
        job.xr = xr;
        job.count = longEnd;
        job.edges = std::min(edges, longEnd - 1);
        job.cs = cs_;
        job.ca = ca_;
        job.cosines = &t.dct18[0][0];
        job.window[0] = t.win[0];
        job.window[1] = t.win[g.windowSwitching ? g.blockType : 0];
        job.split = g.mixed ? 2 : 0;
        job.overlap = overlap_[ch];
        job.out = out;
        job.ch = ch;
        dsp_->longBlocks(job);
    }

    double(*ov)[32] = overlap_[ch];
    for (int sb = longEnd; sb < sblimit; ++sb) {
        // Three 12-point transforms, one per short window; a subband's lines alternate between
        // the windows (3f + w).
        const double* x = xr + 18 * sb;
        double y[36] = {};
        for (int win = 0; win < 3; ++win) {
            const double* xs = x + win;
            double z[6];
            for (int j = 0; j < 6; ++j) {
                double s = 0.0;
                for (int k = 0; k < 6; ++k) s += xs[3 * k] * t.dct6[j][k];
                z[j] = s;
            }
            double* yy = y + 6 + 6 * win;
            for (int i = 0; i < 3; ++i) yy[i] += z[i + 3] * t.winShort[i];
            for (int i = 3; i < 9; ++i) yy[i] -= z[8 - i] * t.winShort[i];
            for (int i = 9; i < 12; ++i) yy[i] -= z[i - 9] * t.winShort[i];
        }
        for (int i = 0; i < 18; ++i) {
            const double v = y[i] + ov[i][sb];
            out[i][ch][sb] = v * kSampleSign[i & 1][sb];
            ov[i][sb] = y[18 + i];
        }
    }
    // Subbands above the last non-zero one give only their overlap.
    for (int i = 0; i < 18; ++i) {
        const double* sign = kSampleSign[i & 1];
        for (int sb = sblimit; sb < 32; ++sb) {
            out[i][ch][sb] = ov[i][sb] * sign[sb];
            ov[i][sb] = 0.0;
        }
    }
}

int MpegCore::DecodeLayer3(const FrameHeader& h, const uint8_t* body, int size, float* out) {
    const int nch = h.channels;
    const int siSize = h.lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
    const int ngr = h.lsf ? 1 : 2;
    int mainDataBegin = 0;
    if (size < siSize || !ReadSideInfo(h, body, siSize, mainDataBegin)) return -1;

    // Append this frame's main data to the reservoir.
    int mdLen = std::min(size - siSize, kMaxBody);
    std::memcpy(md_ + resvLen_, body + siSize, size_t(mdLen));
    const int total = resvLen_ + mdLen;
    std::memset(md_ + total, 0, 16);
    // Main data that reaches back beyond what the reservoir holds (the first frames of a cut
    // stream, or after a seek) cannot be decoded: the frame is skipped.
    const bool haveData = mainDataBegin <= resvLen_;
    const int start = resvLen_ - mainDataBegin;
    const int keep = std::min(total, 511);
    if (!haveData) {
        std::memmove(md_, md_ + total - keep, size_t(keep));
        resvLen_ = keep;
        return -1;
    }
    BitReader br(md_, total);
    uint64_t pos = uint64_t(start) * 8;

    const L3Tables& t = T3();
    alignas(32) double xr[2][576];
    alignas(32) double reordered[2][576];
    double sbs[36][2][32];
    for (int gr = 0; gr < ngr; ++gr) {
        int nz[2] = {0, 0};
        for (int ch = 0; ch < nch; ++ch) {
            Granule& g = gi_[gr][ch];
            const uint64_t end = std::min<uint64_t>(pos + uint64_t(g.part23), uint64_t(total) * 8);
            br.SetPos(pos);
            br.SetEnd(end);  // scale factors beyond the granule's bits read as zero
            ReadScaleFactors(h, gr, ch, br);
            if (br.Pos() < end) {
                nz[ch] = DecodeSpectrum(g, br.Pos(), end, xr[ch]);
                Requantize(h, g, ch, nz[ch], xr[ch]);
            } else {
                std::memset(xr[ch], 0, sizeof xr[ch]);
            }
            pos += uint64_t(g.part23);
        }
        if (nch == 2 && h.mode == 1) Stereo(h, gr, xr, nz);
        // Short blocks into the standard order, which the effects' groups of three lines (one
        // frequency, three windows) assume.
        double* x[2] = {xr[0], xr[1]};
        for (int ch = 0; ch < nch; ++ch) {
            const Granule& g = gi_[gr][ch];
            if (g.windowSwitching && g.blockType == 2) {
                const int16_t* map = t.reorder[h.samplingIndex][g.mixed ? kMixed : kShort];
                std::memset(reordered[ch], 0, sizeof reordered[ch]);
                for (int i = 0; i < 576; ++i) reordered[ch][map[i]] = xr[ch][i];
                x[ch] = reordered[ch];
            }
        }
        if (hook_ && hook_->ProcessGranule(x[0], x[1], nch)) {
            // The effects may have moved the last non-zero line either way.
            for (int ch = 0; ch < nch; ++ch) {
                int n = 576;
                while (n > 0 && x[ch][n - 1] == 0.0) --n;
                nz[ch] = n;
            }
        }
        for (int ch = 0; ch < nch; ++ch) Hybrid(gi_[gr][ch], ch, x[ch], nz[ch], sbs + 18 * gr);
    }

    // Keep the last 511 bytes for the next frame's main-data-begin to reach back into.
    std::memmove(md_, md_ + total - keep, size_t(keep));
    resvLen_ = keep;

    SynthesizeFrame(nch, sbs, 18 * ngr, out);
    return 18 * ngr * 32;
}

}  // namespace tn::mpeg
