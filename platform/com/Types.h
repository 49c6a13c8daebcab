/*
 * Supplies the vocabulary that the COM code is written in, on fixed-width integers. Result codes
 * are written as unsigned hex and cast by hr(), which puts the failure bit where SUCCEEDED and
 * FAILED look for it, in the sign. GUID constants go through guid(), which runs parseGuid at
 * compile time; text met at run time uses parseGuid directly and gets nullopt when malformed.
 */
#pragma once
// The automation runtime's basic types: result codes, GUIDs, texts and booleans, with the
// system's own values. Everything here is plain data, usable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tn::com {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using DISPID = int32_t;
using LCID = uint32_t;
// A 16-bit automation boolean. VARIANT_TRUE is -1, but a member may answer any value (some
// answer 1), so it is a distinct type that keeps its raw value.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

// A BSTR's text. `BStrArg` is a BSTR [in] argument, which may also be null (nullopt), and
// callees that care tell a null BSTR from an empty one.
using BStr = std::u16string;
using BStrArg = std::optional<BStr>;

// Failure codes exceed the int32_t range and wrap to negative values: 0x80004005 becomes
// -2147467259.
constexpr HRESULT hr(uint32_t code) { return static_cast<HRESULT>(code); }
// S_FALSE is 1 and so counts as success; code that must tell it from S_OK has to compare the
// value.
constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error)
{
    // Zero stays S_OK, and a value that is already a failure HRESULT passes through unchanged
    // instead of being wrapped again. Error 5 becomes 0x80070005. Only the low 16 bits of a
    // positive error survive.
    return static_cast<int32_t>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : hr((error & 0xFFFF) | 0x80070000);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
// From here to E_INVALIDARG the codes are wrapped Win32 errors: 0x57 is 87, so E_INVALIDARG equals
// HRESULT_FROM_WIN32(87).
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
inline constexpr HRESULT E_HANDLE = hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
// Also serves as a value: a VT_ERROR variant with this code stands for an omitted optional
// argument.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hr(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr(0x80040202);
// Same value as CONNECT_E_NOCONNECTION. Which one is meant depends on the call that returned it,
// and the two cannot be labels in one switch.
inline constexpr HRESULT SELFREG_E_TYPELIB = hr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201);
inline constexpr HRESULT MK_E_SYNTAX = hr(0x800401E4);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hr(0x800401F9);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hr(0x80080005);
inline constexpr HRESULT CO_E_ELEVATION_DISABLED = hr(0x80080017);
inline constexpr HRESULT RPC_E_SERVERFAULT = hr(0x80010105);
// This and the next two are Win32 RPC errors already in HRESULT form (0x6BA is 1722), so they must
// not be compared with bare error numbers.
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = hr(0x800706BA);
inline constexpr HRESULT RPC_S_SERVER_TOO_BUSY = hr(0x800706BB);
inline constexpr HRESULT RPC_S_CALL_FAILED = hr(0x800706BE);

// Class contexts.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
// Contexts are bits that combine: this is 0x5 and CLSCTX_ALL is 0x7.
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// ---- GUIDs -----------------------------------------------------------------------------

struct GUID {
    // The first three fields are numbers, so their bytes in memory follow the machine's order;
    // Data4 is plain bytes in the order of the text.
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    // Orders by field value, first difference decides, so a GUID can be a key in ordered
    // containers.
    friend constexpr bool operator<(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        // Equal GUIDs must answer false, as a strict ordering requires.
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};
// The value to pass for Invoke's reserved IID argument.
inline constexpr GUID IID_NULL{};

namespace detail {
constexpr int hexDigit(char c)
{
    // The -1 for other characters lets the caller reject them by sign.
    return c >= '0' && c <= '9' ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
}  // namespace detail

// "{8-4-4-4-12}" (either case; the braces are required). nullopt for anything else.
constexpr std::optional<GUID> parseGuid(std::string_view text)
{
    // 38 is 32 digits, 4 dashes and 2 braces. The size is tested first, so front() and back() are
    // not reached with an empty text.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    uint8_t bytes[16] = {};
    int nibble = 0;
    for (size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        // Dash positions, counted with the opening brace at 0: 1 + 8 = 9, then every fifth
        // character. A dash anywhere else fails as a digit.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        const int d = detail::hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Two digits build one byte, high half first: 'B' gives 11, then '7' gives 11 * 16 + 7 =
        // 183. The 32 digits fill the 16 bytes exactly.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] * 16 + d);
        ++nibble;
    }
    GUID g;
    // Assembled from the most significant byte down, so "2FB15346" becomes 0x2FB15346 whatever the
    // machine's byte order.
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

// A GUID constant from its text; a malformed text does not compile.
consteval GUID guid(std::string_view text)
{
    const auto g = parseGuid(text);
    // Reaching the throw ends constant evaluation, and that is what turns a bad text into a
    // compile error.
    if (!g)
        throw "malformed GUID";
    return *g;
}

// "{8-4-4-4-12}" in upper case, as the registry and type libraries write it.
std::string formatGuid(const GUID& g);
std::optional<GUID> parseGuid(std::u16string_view text);

}  // namespace tn::com
