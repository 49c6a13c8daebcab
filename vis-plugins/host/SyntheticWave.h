#pragma once
// What the host feeds a plug-in while nothing plays: a triangle wave that steps 0.21 a value
// between -3,200 and +3,200, continued from call to call.
//
// Threads: one thread at a time (the render thread).

#include <cstdint>

namespace tn::vis {

class SyntheticWave {
public:
    static constexpr int kValues = 2400;  // values a frame

    // The next `count` values: each the integer part of the running level.
    void next(int16_t* out, int count = kValues);

private:
    double level_ = 0.0;
    double step_ = 0.21;
};

}  // namespace tn::vis
