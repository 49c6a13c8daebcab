#pragma once
// MD5 (RFC 1321): the file ids of the library and the digests of downloads. Each step adds what
// does not wait for the previous one first, so the processor overlaps more of the rounds.

#include <cstddef>
#include <cstdint>

namespace tn::platform {

class Md5 {
public:
    Md5() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // The digest of everything given since the last Reset; the stream is reset after.
    void Final(uint8_t (&digest)[16]);
    // Advances several streams by `blocks` whole 64-byte blocks each (data[i] for streams[i]);
    // streams at a block boundary go side by side where the processor has the vector width.
    // The digests are those Update gives. The streams are distinct.
    static void UpdateBlocks(Md5* const* streams, const uint8_t* const* data, size_t count, size_t blocks);

private:
    uint32_t state_[4];
    uint64_t count_;  // bytes
    uint8_t buffer_[64];
};

}  // namespace tn::platform
