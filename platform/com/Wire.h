#pragma once
// The frames that local-server calls travel in, and their encoding.
//
// A frame is a 32-bit little-endian length and that many bytes of payload, at most
// kMaxFrame. A client sends one request and waits for its reply before the next. Values
// cross as copies: numbers, booleans, texts (null told from empty), empty, null, missing and
// errors; an interface pointer only when it is null. Decoding checks every length against
// what is left, so a bad frame is refused as a whole. Pure functions, any thread.

#include "platform/com/Dispatch.h"

#include <string>
#include <string_view>
#include <vector>

namespace tn::com::wire {

inline constexpr uint32_t kMaxFrame = 1u << 20;
inline constexpr uint32_t kMaxArgs = 64;

enum class Kind : uint8_t {
    Create = 1,         // clsid -> a handle on the new object's IUnknown
    QueryInterface = 2, // handle, iid -> a new handle
    AddRef = 3,         // handle -> the same handle counts once more
    Release = 4,        // handle
    GetIDsOfNames = 5,  // handle, name -> dispid
    Invoke = 6,         // handle, dispid, flags, arguments (last first), put flag -> result
};

struct Request {
    Kind kind = Kind::Create;
    CLSID clsid;
    IID iid;
    uint32_t handle = 0;
    BStr name;
    DISPID dispid = 0;
    uint16_t flags = 0;
    bool namedPut = false;    // the one named argument is DISPID_PROPERTYPUT
    bool wantResult = false;
    std::vector<Variant> args;  // DISPPARAMS order
};

struct Reply {
    HRESULT hr = S_OK;          // the member's own result for Invoke
    bool memberCalled = false;  // Invoke: hr comes from the member, not the lookup or a coercion
    uint32_t handle = 0;
    DISPID dispid = 0;
    uint32_t argErr = 0;
    Variant result;
    bool hasError = false;      // error information the failing member left
    ErrorRecord error;
};

// Payloads without the length prefix. encode fails (false) for a value that cannot cross.
bool encode(const Request& request, std::string& payload);
bool encode(const Reply& reply, std::string& payload);
bool decode(std::string_view payload, Request& request);
bool decode(std::string_view payload, Reply& reply);

// The length prefix and the payload.
std::string frame(const std::string& payload);
// The payload size announced by a prefix; nullopt when it exceeds kMaxFrame.
std::optional<uint32_t> frameLength(const unsigned char prefix[4]);

}  // namespace tn::com::wire
