#include "sharing/DiskText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace tn::sharing {
namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 3 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || srcLeft != 0) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

std::optional<std::string> ToDiskPath(std::string_view ansi) {
    if (isAscii(ansi)) return std::string(ansi);
    return convert("UTF-8", "CP949", ansi);
}

std::optional<std::string> FromDiskName(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return convert("CP949", "UTF-8", utf8);
}

}  // namespace tn::sharing
