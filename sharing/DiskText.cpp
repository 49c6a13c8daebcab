#include "sharing/DiskText.h"

#include "platform/Text.h"

#include <algorithm>

namespace tn::sharing {
namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ASCII is the same in both encodings: most paths skip the converter.
std::optional<std::string> ToDiskPath(std::string_view ansi) {
    if (isAscii(ansi)) return std::string(ansi);
    return platform::cp949ToUtf8(ansi);
}

std::optional<std::string> FromDiskName(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return platform::utf8ToCp949(utf8);
}

}  // namespace tn::sharing
