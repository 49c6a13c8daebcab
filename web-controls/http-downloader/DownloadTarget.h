#pragma once
// The file a download writes: the folder, a "/" unless it ends with one, and the page's name
// for the file. Plain function, any thread.

#include "platform/com/Types.h"

#include <filesystem>

namespace tn::webctl {

// S_OK with the path, or the reason it is refused, nothing created:
//   E_INVALIDARG                   a name that is empty, ".", "..", or holds "/", "\" or NUL
//   0x80070459                     a folder or name without a form in CP949
//   0x800700CE                     a name over NAME_MAX or a path over PATH_MAX bytes (never cut)
//   0x80070003                     a folder that is not absolute (it would land in the host's
//                                  working folder)
com::HRESULT TargetPath(const com::BStr& folder, const com::BStr& name, std::filesystem::path& path);

}  // namespace tn::webctl
