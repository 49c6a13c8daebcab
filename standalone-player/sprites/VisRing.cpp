/*
 * Hands audio samples from one writing thread to one reading thread without a lock, using
 * positions that wrap at kValues.
 */
#include "standalone-player/sprites/VisRing.h"

namespace tn::lumeo {

void VisRing::Push(const int16_t* values, int count) {
    if (!values || count <= 0) return;
    const uint32_t at = write_.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) values_[(at + uint32_t(i)) % kValues].store(values[i], std::memory_order_relaxed);
    // Release pairs with the acquire in Take: a reader that sees this position also sees the
    // values stored before it.
    write_.store((at + uint32_t(count)) % kValues, std::memory_order_release);
}

int VisRing::Take(int16_t* out) {
    const uint32_t to = write_.load(std::memory_order_acquire);
    const uint32_t from = read_.load(std::memory_order_relaxed);
    // Adding kValues keeps the difference positive across the wrap: from 18,430 to 2 is 4 values.
    const int count = to == from ? kValues : int((to + kValues - from) % kValues);
    for (int i = 0; i < count; ++i) out[i] = values_[(from + uint32_t(i)) % kValues].load(std::memory_order_relaxed);
    read_.store(to, std::memory_order_relaxed);
    return count;
}

}  // namespace tn::lumeo
