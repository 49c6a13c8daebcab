/*
 * Reads icons and cursors from .ico and .cur files and from a module's resources into 32-bit
 * images with a hotspot. Both readers let pickEntry choose one directory entry, find that entry's
 * bytes their own way, and pass them to DecodeIconImage, which takes a PNG or an uncompressed
 * bitmap with its mask. Sizes and offsets from the data are checked against the bytes at hand
 * before they are used, and a failed check gives nullopt.
 */
#include "skin/resources/IconFile.h"

#include "platform/LittleEndian.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace tn::skin {

namespace {

using platform::le16;
using platform::le32;

// The largest side accepted, tested before an image is allocated or a PNG decoded, so a header
// cannot ask for a huge picture.
constexpr int kMaxSide = 256;

struct Candidate {
    int width = 0, height = 0, bits = 0;
};

// The entry nearest 32 x 32 of an icon directory (reserved 0, the type, the count, then `count`
// entries of `entrySize` bytes), of equals the deeper, then the first; nullopt when it is of
// the other kind or cut short. `read` gives an entry's size and depth.
std::optional<size_t> pickEntry(std::string_view d, bool cursor, size_t entrySize,
                                const std::function<Candidate(size_t at)>& read)
{
    if (d.size() < 6 || le16(d, 0) != 0 || le16(d, 2) != (cursor ? 2u : 1u))
        return std::nullopt;
    const uint32_t count = le16(d, 4);
    // Calculated in 64 bits and checked once for the whole directory, so `read` may use any field
    // of any entry: two entries of 16 bytes need 38 bytes.
    if (count == 0 || 6 + uint64_t(count) * entrySize > d.size())
        return std::nullopt;
    const auto distance = [](const Candidate& c) { return std::abs(c.width - 32) + std::abs(c.height - 32); };
    size_t best = 6;
    Candidate chosen = read(best);
    for (uint32_t i = 1; i < count; ++i) {
        const size_t at = 6 + size_t(i) * entrySize;
        const Candidate c = read(at);
        // The distance is the sum of both sides' differences from 32, so 16 x 16 and 48 x 48 both
        // score 32 and the deeper one wins. The strict comparisons leave the earlier entry in
        // place when all is equal.
        if (distance(c) < distance(chosen) || (distance(c) == distance(chosen) && c.bits > chosen.bits)) {
            best = at;
            chosen = c;
        }
    }
    return best;
}

// A side of an icon directory entry: one byte, 0 meaning 256.
int side(std::string_view d, size_t at) { return uint8_t(d[at]) ? uint8_t(d[at]) : 256; }

// Expects data that begins with the PNG signature. The 24 bytes needed are the signature (8), the
// chunk's length and type (4 each) and the two sides, stored big-endian at 16 and 20.
std::optional<QImage> decodePng(std::string_view data)
{
    // The sides from the header before anything is decoded.
    if (data.size() < 24 || data.substr(12, 4) != "IHDR")
        return std::nullopt;
    const auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
               uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
    };
    if (be32(16) == 0 || be32(20) == 0 || be32(16) > kMaxSide || be32(20) > kMaxSide)
        return std::nullopt;
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(data.data()), int(data.size()), "PNG");
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Decodes one image without its directory entry. In the bitmap form the header's height covers the
// colour rows and the mask rows together, so 64 stands for a 32 pixel high icon.
std::optional<QImage> DecodeIconImage(std::string_view d)
{
    if (d.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return decodePng(d);
    if (d.size() < 40)
        return std::nullopt;
    const uint32_t headerSize = le32(d, 0);
    const int32_t width = int32_t(le32(d, 4)), doubled = int32_t(le32(d, 8));
    const uint32_t bits = le16(d, 14), compression = le32(d, 16), used = le32(d, 32);
    const int32_t height = doubled / 2;
    if (headerSize < 40 || headerSize > d.size() || width < 1 || width > kMaxSide || height < 1 ||
        height > kMaxSide || compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return std::nullopt;
    uint64_t at = headerSize;
    std::vector<QRgb> palette;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        // A colour count of 0, or one too large, means the full palette. The table always gets its
        // full size, so each pixel value is a valid index: with 10 colours given at 4 bits, 10 to
        // 15 are black.
        const uint32_t count = used && used < most ? used : most;
        if (at + uint64_t(count) * 4 > d.size())
            return std::nullopt;
        palette.resize(most, qRgb(0, 0, 0));
        for (uint32_t i = 0; i < count; ++i, at += 4)
            palette[i] = qRgb(uint8_t(d[at + 2]), uint8_t(d[at + 1]), uint8_t(d[at]));
    }
    // Rows are padded to whole 4-byte units: 17 pixels of 24 bits take 51 bytes and occupy 52, and
    // their mask row occupies 4.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4, maskStride = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t maskAt = at + stride * uint64_t(height);
    const bool hasMask = maskAt + maskStride * uint64_t(height) <= d.size();
    // The colour rows must be complete. A mask may be missing only at 32 bits, where the alpha
    // channel can give the shape.
    if (maskAt > d.size() || (!hasMask && bits != 32))
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up, so the image's top row is the last one in the data.
        const auto* row = reinterpret_cast<const uint8_t*>(d.data()) + at + uint64_t(height - 1 - y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bits) {
            // The leftmost pixel is in the highest bit, and for 4 bits in the upper half of the
            // byte.
            case 1: out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: out[x] = palette[row[x]]; break;
            case 24: out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
            default:
                out[x] = qRgba(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]);
                // Alpha that is zero in every pixel would make the image invisible; it is taken as
                // unused, and the mask decides below.
                anyAlpha = anyAlpha || row[x * 4 + 3] != 0;
                break;
            }
        }
    }
    // A 32-bit image with alpha carries its own shape; every other one is shaped by the mask.
    if (bits != 32 || !anyAlpha) {
        for (int y = 0; y < height; ++y) {
            const auto* mask = reinterpret_cast<const uint8_t*>(d.data()) + maskAt + uint64_t(height - 1 - y) * maskStride;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // A set mask bit makes the pixel transparent and all others become opaque. Without
                // a mask the whole image is opaque.
                const bool clear = hasMask && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
                out[x] = clear ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
            }
        }
    }
    return image;
}

std::optional<IconImage> ReadIconFile(std::string_view d, bool cursor)
{
    // In a cursor file the two words at 4 and 6 of an entry are the hotspot, not planes and depth,
    // so depth is given as 0 and equally near entries fall to the first.
    const auto entry = pickEntry(d, cursor, 16, [&](size_t at) {
        return Candidate{side(d, at), side(d, at + 1), cursor ? 0 : int(le16(d, at + 6))};
    });
    if (!entry)
        return std::nullopt;
    const size_t e = *entry;
    const uint64_t size = le32(d, e + 8), offset = le32(d, e + 12);
    // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap round
    // and pass the check.
    if (offset + size > d.size())
        return std::nullopt;
    auto image = DecodeIconImage(d.substr(size_t(offset), size_t(size)));
    if (!image)
        return std::nullopt;
    IconImage result{*image, {}};
    if (cursor)
        result.hotspot = QPoint(int(le16(d, e + 4)), int(le16(d, e + 6)));
    return result;
}

// Takes two lookups: the group resource is the directory, and the chosen entry names the image
// resource by number where a file would give an offset. Entries are therefore 14 bytes instead of
// 16.
std::optional<IconImage> ReadModuleIcon(const PeResources& module, uint16_t id, bool cursor)
{
    const PeResources::Resource* group = module.Find(cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, id);
    if (!group)
        return std::nullopt;
    const std::string_view g = module.Data(*group);
    const auto entry = pickEntry(g, cursor, 14, [&](size_t at) {
        // A cursor's height counts its mask too.
        return cursor ? Candidate{int(le16(g, at)), int(le16(g, at + 2)) / 2, int(le16(g, at + 6))}
                      : Candidate{side(g, at), side(g, at + 1), int(le16(g, at + 6))};
    });
    if (!entry)
        return std::nullopt;
    const PeResources::Resource* image = module.Find(cursor ? RT_CURSOR : RT_ICON, uint16_t(le16(g, *entry + 12)));
    if (!image)
        return std::nullopt;
    std::string_view data = module.Data(*image);
    IconImage result;
    if (cursor) {
        // A cursor resource starts with its hotspot, two 16-bit words, which must come off before
        // the decoder sees the bitmap header.
        if (data.size() < 4)
            return std::nullopt;
        result.hotspot = QPoint(int(le16(data, 0)), int(le16(data, 2)));
        data.remove_prefix(4);
    }
    auto decoded = DecodeIconImage(data);
    if (!decoded)
        return std::nullopt;
    result.image = *decoded;
    return result;
}

}  // namespace tn::skin
