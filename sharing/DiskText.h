#pragma once
// The library keeps paths as program texts (CP949); the file system holds UTF-8 names.

#include <optional>
#include <string>
#include <string_view>

namespace tn::sharing {

// A program-text path as the file system spells it; nullopt when it is not valid CP949.
std::optional<std::string> ToDiskPath(std::string_view ansi);
// A file-system name as a program text; nullopt when CP949 cannot hold it.
std::optional<std::string> FromDiskName(std::string_view utf8);

}  // namespace tn::sharing
