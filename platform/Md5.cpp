/*
 * Computes MD5 as a stream: Update completes a partly filled buffer, hashes whole blocks straight
 * from the input and keeps the remainder, and Final pads through Update itself. UpdateBlocks moves
 * the states of several streams into lanes, advances them together and copies them back, with
 * Update for whatever does not fit that path. Both paths share state_ and count_, and count_ % 64
 * tells how much of buffer_ is in use.
 */
#include "platform/Md5.h"

#include "platform/Md5Rounds.h"

#include <bit>
#include <cstring>

namespace tn::platform {

namespace {

uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    // The copy allows p at any alignment; a big-endian machine then swaps, since the words are
    // little-endian.
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

void Block(uint32_t (&state)[4], const uint8_t* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = LoadWord(p + 4 * i);
    Rounds(state, m);
}

using LanesFn = void (*)(uint32_t (*)[4], const uint8_t* const*, size_t);

// The widest side-by-side digest this processor runs, or none.
LanesFn Lanes8() {
#ifdef TN_MD5_LANES8
    // Being static, the processor is asked once, on the first call.
    static const LanesFn fn = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
                                  ? detail::Md5Blocks8Avx512
                              : __builtin_cpu_supports("avx2") ? detail::Md5Blocks8
                                                                : nullptr;
    return fn;
#else
    return nullptr;
#endif
}

}  // namespace

void Md5::Reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    count_ = 0;
}

void Md5::Update(const void* data, size_t size) {
    auto p = static_cast<const uint8_t*>(data);
    size_t have = count_ % 64;
    count_ += size;
    // With 60 bytes held and 10 given, 4 complete the block and the other 6 end up at the start of
    // the buffer.
    if (have) {
        const size_t take = size < 64 - have ? size : 64 - have;
        std::memcpy(buffer_ + have, p, take);
        p += take;
        size -= take;
        if (have + take < 64) return;
        Block(state_, buffer_);
    }
    for (; size >= 64; p += 64, size -= 64) Block(state_, p);
    std::memcpy(buffer_, p, size);
}

void Md5::UpdateBlocks(Md5* const* streams, const uint8_t* const* data, size_t count, size_t blocks) {
    if (blocks == 0) return;
    // Eight lanes take about as long as three single blocks: fewer streams go one by one.
    constexpr size_t kLanes = 8, kWorthLanes = 3;
    Md5* group[kLanes];
    const uint8_t* groupData[kLanes];
    const LanesFn lanes = Lanes8();
    size_t n = 0;
    auto flush = [&] {
        if (n >= kWorthLanes) {
            uint32_t state[kLanes][4];
            for (size_t l = 0; l < kLanes; ++l) {
                const size_t from = l < n ? l : 0;  // idle lanes repeat the first one's work
                std::memcpy(state[l], group[from]->state_, sizeof state[l]);
                groupData[l] = groupData[from];
            }
            lanes(state, groupData, blocks);
            for (size_t l = 0; l < n; ++l) {
                std::memcpy(group[l]->state_, state[l], sizeof state[l]);
                group[l]->count_ += blocks * 64;
            }
        } else {
            for (size_t l = 0; l < n; ++l) group[l]->Update(groupData[l], blocks * 64);
        }
        n = 0;
    };
    for (size_t i = 0; i < count; ++i) {
        // The lanes read only from data, so a stream with bytes waiting in its buffer must go
        // through Update.
        if (!lanes || streams[i]->count_ % 64 != 0) {
            streams[i]->Update(data[i], blocks * 64);
            continue;
        }
        group[n] = streams[i];
        groupData[n++] = data[i];
        if (n == kLanes) flush();
    }
    flush();
}

void Md5::Final(uint8_t (&digest)[16]) {
    // Taken before padding, because Update counts the padding too.
    const uint64_t bits = count_ * 8;
    uint8_t tail[72] = {0x80};
    const size_t have = count_ % 64;
    // Leaves 8 bytes for the length: 3 held bytes take 53 of padding (to 56), 60 take 60 (to 120,
    // a second block).
    const size_t pad = (have < 56 ? 56 : 120) - have;
    Update(tail, pad);
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (8 * i));
    Update(tail, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
    Reset();
}

}  // namespace tn::platform
