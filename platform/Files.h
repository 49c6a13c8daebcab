#pragma once
// File facilities the programs rely on beyond plain reads and writes: an owned descriptor, the
// final path of a file after every symbolic link (what the system reports for an open handle),
// the free space of the file system that holds a folder, and whole small files read at once.
//
// Paths here are file-system paths (UTF-8, "/" separators). Every function is safe to call from
// any thread.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace tn::platform {

// The absolute path of an existing file or folder with every link, "." and ".." resolved;
// nullopt when it does not exist or cannot be reached.
std::optional<std::string> realPath(const std::string& path);
// The path the open descriptor refers to now (its real path); nullopt when the system cannot
// tell (a deleted file, a descriptor that is no file).
std::optional<std::string> realPathOf(int fd);
// Whether the real path `file` lies below the real path `folder` (at a "/" boundary, never the
// folder itself).
bool isBelow(std::string_view file, std::string_view folder);

// Bytes an unprivileged writer may still put on the file system holding `path`; nullopt when
// the system cannot tell.
std::optional<uint64_t> freeSpace(const std::string& path);

// The whole of a regular file of at most maxBytes; nullopt when it is no regular file (a FIFO
// or device is never waited on), is larger, or cannot be read whole.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes);

}  // namespace tn::platform
