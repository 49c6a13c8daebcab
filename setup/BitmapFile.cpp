#include "setup/BitmapFile.h"

#include "platform/Files.h"
#include "platform/picture/PictureLoader.h"

namespace tn::setup {

std::optional<Dib> ParseBitmap(std::string_view file)
{
    // The header's sides first: a dialog never needs more, and nothing is allocated for them.
    if (file.size() < 26 || file.size() > kMaxBitmapFileBytes)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    auto le = [p](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | p[at + size_t(i)];
        return v;
    };
    // A core header has 16-bit sides; the others signed 32-bit ones (a negative height is a
    // top-down picture).
    const bool core = le(14, 4) == 12;
    const int64_t width = core ? le(18, 2) : int64_t(int32_t(le(18, 4)));
    const int64_t height = core ? le(20, 2) : int64_t(int32_t(le(22, 4)));
    if (width > kMaxBitmapSide || height > kMaxBitmapSide || height < -int64_t(kMaxBitmapSide))
        return std::nullopt;
    return platform::picture::DecodeBmp(file);
}

std::optional<Dib> LoadBitmapFile(const std::filesystem::path& path)
{
    const auto bytes = platform::ReadWholeFile(path, kMaxBitmapFileBytes);
    return bytes ? ParseBitmap(*bytes) : std::nullopt;
}

}  // namespace tn::setup
