/*
 * Turns GUIDs into text, parses UTF-16 text by way of ASCII, and tells whether two interface
 * pointers belong to one object.
 */
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"

#include <cstdio>

namespace tn::com {

std::string formatGuid(const GUID& g)
{
    // The text has 32 digits, four hyphens and two braces, 38 characters, and needs a terminating
    // zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> parseGuid(std::u16string_view text)
{
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            return std::nullopt;
        ascii += char(c);
    }
    return parseGuid(std::string_view(ascii));
}

bool sameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return a == b;
    // COM gives one IUnknown pointer per object, so different interfaces of it compare equal here.
    ComPtr<IUnknown> ia, ib;
    a->QueryInterface(IUnknown::kIid, ia.putVoid());
    b->QueryInterface(IUnknown::kIid, ib.putVoid());
    return ia && ia == ib;
}

}  // namespace tn::com
