#pragma once
// skydrift ("skydrift.sa"): a line trace of the waveform that keeps zooming outward and fading,
// like a tunnel. The only effect that allocates: two W x H buffers, in Initialize.

#include <cstddef>

#include "vis-plugins/framework/VisEffects.h"

namespace tn::vis::skydrift {

struct SkydriftState {
    uint8_t* buffers[2];  // palette indices, row pitch W; both or neither
    int toggle;
};
extern SkydriftState g_skydrift;

// How the buffers are allocated (zero-filled, as calloc); tests put a failing one here.
using Allocator = void* (*)(size_t count, size_t size);
extern Allocator g_allocate;

}  // namespace tn::vis::skydrift
