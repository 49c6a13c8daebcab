#pragma once
// Bitmap files (".bmp"), as the setup's dialogs load their backgrounds and built-in pictures.
// A background is downloaded, so nothing in the file is trusted: the shared picture loader
// reads it, which checks every header field, colour mask and row against the file's real size
// before it reads a pixel; whatever does not pass gives no bitmap (the dialog then shows its
// built-in one). Any thread.

#include "platform/picture/Dib.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tn::setup {

// A 24-bit DIB: rows bottom-up, blue-green-red, each padded to four bytes.
using Dib = platform::picture::Dib;

// The largest side and file a dialog's bitmap may have.
inline constexpr int kMaxBitmapSide = 4096;
inline constexpr uint64_t kMaxBitmapFileBytes = 64ull << 20;

// The picture of a whole bitmap file held in memory (uncompressed 1 to 32 bits per pixel,
// colour masks, rows either way up); nullopt for anything else, for a side above
// kMaxBitmapSide, and for any size or offset that does not fit the file.
std::optional<Dib> ParseBitmap(std::string_view file);

// The same for a file on disk of at most kMaxBitmapFileBytes; nullopt when it cannot be read.
std::optional<Dib> LoadBitmapFile(const std::filesystem::path& path);

}  // namespace tn::setup
