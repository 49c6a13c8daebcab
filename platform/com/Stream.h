#pragma once
// IStream, the part of the system's stream interface that readers of held bytes use: read,
// seek and size. A stream keeps one position; use it from one thread at a time.

#include "platform/com/Unknown.h"

#include <cstdint>

namespace tn::com {

inline constexpr HRESULT STG_E_INVALIDFUNCTION = hr(0x80030001);

// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct IStream : IUnknown {
    TN_COM_INTERFACE(IUnknown, "{0000000C-0000-0000-C000-000000000046}");

    // Up to `count` bytes from the position into `buffer`, which moves on by as many; `*done`
    // (when given) receives the number. Fewer at the end, none past it, and S_OK all the same.
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* done) = 0;
    // Moves the position by `move` from the origin and gives the new one in `*position` (when
    // given). STG_E_INVALIDFUNCTION, with the position kept, for an unknown origin or a
    // position the stream cannot hold (before the start).
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* position) = 0;
    // The stream's length in bytes (what Stat gives as its size).
    virtual HRESULT Size(uint64_t* size) = 0;

protected:
    ~IStream() = default;
};

}  // namespace tn::com
