#pragma once
// Wigglewisp ("wigglewisp.sa"): a moving colour plasma whose waves are bent by the loudness of
// 256 slices of the block.

#include "vis-plugins/framework/VisEffects.h"

namespace tn::vis::wigglewisp {

constexpr int kBands = 256;

struct WigglewispState {
    uint8_t WaveTable[kBands];  // the resting wave
    uint8_t BandTable[kBands];  // the wave bent by the last block
    uint8_t pc, pr, po;         // column, row and offset phases
};
extern WigglewispState g_wigglewisp;

}  // namespace tn::vis::wigglewisp
