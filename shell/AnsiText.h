#pragma once
// The program's own texts are written in UTF-8 in the source and used as code page 949 bytes.

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace tn {

// The CP949 form of a UTF-8 text known to be representable (every literal of the program is).
inline std::string Ansi(std::string_view utf8) {
    auto cp = platform::utf8ToCp949(utf8);
    return cp ? *cp : std::string(utf8);
}

}  // namespace tn
