#pragma once
// Little-endian fields of the binary formats read from bytes in memory (bitmaps, icons, module
// images). A field that does not lie wholly inside the bytes reads as 0, so a reader that
// checks sizes too late still reads nothing from outside them.

#include <cstdint>
#include <string_view>

namespace tn::platform {

inline uint16_t le16(std::string_view d, uint64_t at)
{
    if (at > d.size() || d.size() - at < 2)
        return 0;
    return uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8);
}

inline uint32_t le32(std::string_view d, uint64_t at)
{
    if (at > d.size() || d.size() - at < 4)
        return 0;
    return uint32_t(le16(d, at)) | uint32_t(le16(d, at + 2)) << 16;
}

}  // namespace tn::platform
