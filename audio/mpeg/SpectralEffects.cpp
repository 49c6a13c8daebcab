/*
 * Alters the spectral lines of one granule in place, before they become sound.
 * BuildEqualizerCurve() turns band gains into one factor per line ahead of time, and
 * ApplySpectralEffects() then runs the enabled effects on each granule. The effects work on the
 * arrays one after another, so each sees the result of those before it. Only the reverb carries
 * state between calls, in the ring the caller supplies, so granules must arrive in playing order.
 */
#include "audio/mpeg/SpectralEffects.h"

#include <cstring>

namespace tn::player {

namespace {

// Per band edge: the boost weight (halved before use) and the first spectral line. Every edge is
// a multiple of three.
constexpr float kWeight[kEqualizerBands + 1] = {4.8f, 5.1f, 5.4f, 5.7f, 6.0f, 6.3f, 3.0f, 3.0f, 5.6f,
                                                6.0f, 6.4f, 6.8f, 7.2f, 7.6f, 8.0f, 8.4f, 5.0f};
// Must rise strictly and end at 576: the curve loop divides by each band's width and fills only
// the lines between the first and last edge.
constexpr int kEdge[kEqualizerBands + 1] = {0, 3, 6, 9, 12, 15, 21, 33, 51, 75, 105, 141, 183, 231, 285, 345, 576};
// Boosts are weighted per band, cuts all alike.
constexpr float kCutWeight = 1.5f;

constexpr int kVocalFirst = 15, kVocalLast = 251;
constexpr int kReverbFirst = 99;

}  // namespace

// A gain of 1 is neutral. In band 0 a gain of 2 gives 1 * 2.4 + 1 = 3.4, while 0.5 gives -0.5 *
// 1.5 + 1 = 0.25 in any band.
float BuildEqualizerCurve(const float values[17], double curve[kSpectralLines]) {
    float edge[kEqualizerBands + 1];
    for (int b = 0; b <= kEqualizerBands; ++b) {
        // There are 17 edges but 16 gains, so the last edge repeats band 15; values[16] is the
        // preamp and must not be used here.
        const float g = values[b < kEqualizerBands ? b : kEqualizerBands - 1];
        const float w = kWeight[b] * 0.5f;
        edge[b] = g >= 1.0f ? (g - 1.0f) * w + 1.0f : (g - 1.0f) * kCutWeight + 1.0f;
    }
    for (int b = 0; b < kEqualizerBands; ++b) {
        const int from = kEdge[b], to = kEdge[b + 1];
        float factor = edge[b];
        for (int k = from; k < to; ++k) {
            // The factor moves linearly from one edge to the next, in steps of three lines.
            if (k % 3 == 0) factor = edge[b] + float(k - from) * (edge[b + 1] - edge[b]) / float(to - from);
            curve[k] = factor;
        }
    }
    // The preamp is returned, not worked into the curve, and runs downwards: 0.5 gives 2, 1 gives
    // 1.
    return (1.0f - values[16]) * 2.0f + 1.0f;
}

void ApplyEqualizerCurve(const double curve[kSpectralLines], double* left, double* right) {
    for (int k = 0; k < kSpectralLines; ++k) {
        left[k] *= curve[k];
        right[k] *= curve[k];
    }
}

void InvertPhase(double* lines) {
    for (int k = 0; k < kSpectralLines; ++k) lines[k] = -lines[k];
}

void CancelVocals(double* left, double* right) {
    for (int k = kVocalFirst; k <= kVocalLast; ++k) {
        // The old left value is saved because the next line overwrites it; 5 and 3 become 2 and
        // -2.
        const double l = left[k];
        left[k] = l - right[k];
        right[k] -= l;
    }
}

void ApplyReverb(ReverbRing& ring, int level, double* left, double* right) {
    double* now = ring.slot[ring.index[0]];
    std::memcpy(now, left, kSpectralLines * sizeof(double));
    std::memcpy(now + kSpectralLines, right, kSpectralLines * sizeof(double));
    // The echo comes from the ring, which keeps the granules before any echo: no feedback.
    const double* back[4] = {ring.slot[ring.index[1]], ring.slot[ring.index[2]], ring.slot[ring.index[3]],
                             ring.slot[ring.index[4]]};
    double* out[2] = {left, right};
    for (int ch = 0; ch < 2 && (level == 1 || level == 2); ++ch) {
        const int base = ch * kSpectralLines;
        for (int k = kReverbFirst; k < kSpectralLines; ++k) {
            const int i = base + k;
            if (level == 1)
                out[ch][k] = now[i] + 0.5 * back[0][i] + 0.2 * back[1][i];
            else
                out[ch][k] = now[i] + 0.75 * back[0][i] + 0.5 * back[1][i] + 0.25 * back[2][i] + 0.125 * back[3][i];
        }
    }
    // All five indices advance together, so they stay one granule apart and never meet within the
    // eight slots. This happens at every level, even one that adds no echo.
    for (int& index : ring.index) index = (index + 1) % ReverbRing::kSlots;
}

bool ApplySpectralEffects(const SpectralSettings& s, double* left, double* right, int channels) {
    const bool reverb = s.reverb != 0 && s.ring;
    if (!s.equalizerOn && s.phaseInvert != 1 && s.vocalCancel != 1 && !reverb) return false;
    // `right` must have room for 576 lines even for a single channel, as the effects write to
    // both.
    if (channels == 1) std::memcpy(right, left, kSpectralLines * sizeof(double));
    if (s.equalizerOn && s.curve) ApplyEqualizerCurve(s.curve, left, right);
    // Only the left is flipped, since flipping both would keep their relation. Vocal cancel then
    // meets the flipped left: 5 and 3 become -5 and 3, then -8 and 8.
    if (s.phaseInvert == 1) InvertPhase(left);
    if (s.vocalCancel == 1) CancelVocals(left, right);
    // Runs last, so the ring stores lines that already carry the other effects.
    if (reverb) ApplyReverb(*s.ring, s.reverb, left, right);
    return true;
}

}  // namespace tn::player
