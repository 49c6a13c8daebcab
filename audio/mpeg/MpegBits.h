#pragma once
// Big-endian bit reading over a buffer that is followed by at least 8 readable bytes (zero padding).
// Reads past `end` return zeros, so damaged lengths never reach beyond the buffer.

#include <cstdint>
#include <cstring>

namespace tn::mpeg {

class BitReader {
public:
    BitReader(const uint8_t* data, int bytes) : p_(data), pos_(0), end_(uint64_t(bytes) * 8), limit_(end_) {}

    uint64_t Pos() const { return pos_; }
    void SetPos(uint64_t pos) { pos_ = pos; }
    // Narrows the readable bits to those before `end` (never past the buffer given at first).
    void SetEnd(uint64_t end) { end_ = end < limit_ ? end : limit_; }

    // The next 57 or more bits, most significant first; zero beyond the end.
    uint64_t Peek() const {
        if (pos_ >= end_) return 0;
        uint64_t v;
        std::memcpy(&v, p_ + (pos_ >> 3), 8);
        v = __builtin_bswap64(v) << (pos_ & 7);
        const uint64_t left = end_ - pos_;
        if (left < 64) v &= ~uint64_t(0) << (64 - left);
        return v;
    }

    // n from 0 to 32 bits.
    uint32_t Get(int n) {
        if (n == 0) return 0;
        const uint32_t r = uint32_t(Peek() >> (64 - n));
        pos_ += uint64_t(n);
        return r;
    }
    void Skip(int n) { pos_ += uint64_t(n); }

private:
    const uint8_t* p_;
    uint64_t pos_;
    uint64_t end_;
    uint64_t limit_;
};

}  // namespace tn::mpeg
