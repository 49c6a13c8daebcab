/*
 * Writes the level before stepping it, so output starts at 0 and an overshoot past 3,200 truncates
 * to 3200.
 */
#include "vis-plugins/host/SyntheticWave.h"

namespace tn::vis {

void SyntheticWave::next(int16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[i] = int16_t(level_);
        level_ += step_;
        if (level_ > 3200.0 || level_ < -3200.0) step_ = -step_;
    }
}

}  // namespace tn::vis
