#pragma once
// The ring of audio samples the visualisation plug-in draws from: 18,432 16-bit values, a write
// position (the wave output's thread: one writer) and a read position (the render thread: one
// reader). Values and positions are atomic, so the writer never waits.

#include <array>
#include <atomic>
#include <cstdint>

namespace tn::lumeo {

class VisRing {
public:
    static constexpr int kValues = 0x4800;

    // Writer: the values at the write position, wrapping; the position moves on by count.
    void Push(const int16_t* values, int count);
    // Reader: the values from the read position to the write position, wrapping, into out
    // (room for kValues); equal positions give the whole ring. The read position catches up.
    // Returns the count.
    int Take(int16_t* out);

    int WritePosition() const { return int(write_.load(std::memory_order_acquire)); }
    int ReadPosition() const { return int(read_.load(std::memory_order_relaxed)); }

private:
    std::array<std::atomic<int16_t>, kValues> values_{};
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
};

}  // namespace tn::lumeo
