// Frames from another process: decoding must refuse bad ones whole, and what decodes must
// encode back to the same bytes.
#include "platform/com/Wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tn::com::wire;
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    Request request;
    if (decode(payload, request)) {
        std::string again;
        if (!encode(request, again) || again != payload)
            std::abort();
    }
    Reply reply;
    if (decode(payload, reply)) {
        std::string again;
        if (!encode(reply, again) || again != payload)
            std::abort();
    }
    return 0;
}
