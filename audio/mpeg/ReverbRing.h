#pragma once
// The reverb's memory: the last eight layer III granules (first channel's 576 lines, then the
// second's), before any echo was added. One ring serves every decoder of a mixer.

namespace tn::player {

struct ReverbRing {
    static constexpr int kSlots = 8;
    static constexpr int kLines = 1152;

    double slot[kSlots][kLines] = {};
    // Current granule, then one, two, three and four granules back.
    int index[5] = {4, 3, 2, 1, 0};
};

}  // namespace tn::player
