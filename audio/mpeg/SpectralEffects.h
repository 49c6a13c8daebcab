#pragma once
// The decoder's sound effects, worked on the 576 spectral lines of each channel of a layer III
// granule (in the standard order, short blocks as 3 x frequency + window): the 16-band equaliser
// curve, phase invert, vocal cancel and the spectral reverb.

#include "audio/mpeg/ReverbRing.h"

namespace tn::player {

inline constexpr int kSpectralLines = 576;
inline constexpr int kEqualizerBands = 16;

// The curve (one factor per line, each group of three lines sharing one) from 16 band gains and
// the preamp value (values[16]); returns the preamp factor. Worked in single precision.
float BuildEqualizerCurve(const float values[17], double curve[kSpectralLines]);

void ApplyEqualizerCurve(const double curve[kSpectralLines], double* left, double* right);
void InvertPhase(double* lines);
// Lines 15-251 (about 570 Hz to 9.6 kHz at 44.1 kHz): the left becomes L - R, the right R - L.
void CancelVocals(double* left, double* right);

// Stores the granule (before any echo) in the ring, adds the echo of earlier granules to lines
// 99-575 (level 1 light, 2 deep; other levels add nothing) and advances the ring.
void ApplyReverb(ReverbRing& ring, int level, double* left, double* right);

struct SpectralSettings {
    int equalizerOn = 0;
    int phaseInvert = 0;  // 1 is on
    int vocalCancel = 0;  // 1 is on
    int reverb = 0;
    const double* curve = nullptr;
    ReverbRing* ring = nullptr;
};

// Every effect that is on, in order: equaliser, phase invert, vocal cancel, reverb. A single
// channel is first copied into the second, so that the effects meet the same lines in both.
// Returns false when none is on (the lines were not touched).
bool ApplySpectralEffects(const SpectralSettings& s, double* left, double* right, int channels);

}  // namespace tn::player
