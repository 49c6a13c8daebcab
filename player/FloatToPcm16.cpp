/*
 * Converts sample by sample; a count of zero or less writes nothing.
 */
#include "player/FloatToPcm16.h"

namespace tn::player {

void FloatsToPcm16(const float* in, int16_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = FloatToPcm16(in[i]);
}

}  // namespace tn::player
