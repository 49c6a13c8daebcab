/*
 * Turns the bytes of a BMP, GIF or JPEG file into a 24-bit Dib. DecodePicture picks a decoder by
 * the first bytes and hands it the whole view. Each decoder holds the claimed size against
 * kMaxPicturePixels before the pixels are allocated, then writes them through the Dib's row and
 * pixel access, which hides the bottom-first storage. BMP is parsed here from fixed offsets; GIF
 * and JPEG run through giflib and libjpeg. A decoder that gives up returns nullopt, not the rows
 * it has so far.
 */
#include "platform/picture/PictureLoader.h"

#include "platform/LittleEndian.h"
#include "platform/picture/JpegErrors.h"

#include <gif_lib.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tn::platform::picture {

namespace {

// ---- BMP ---------------------------------------------------------------------------------

constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// One channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // For 0x03E0 the shift is 5 and the shifted mask 0x1F has five ones, so max becomes 31. The
    // power is taken in 64 bits because a mask of 32 ones would shift a 32-bit value out of range.
    // A zero mask leaves max at 0, which stands for a channel that is not there.
    explicit Field(uint32_t m = 0) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            max = m >> shift;
            // Only the lowest run of the mask counts.
            max = (uint64_t(1) << std::countr_one(max)) - 1;
        }
    }
    uint8_t operator()(uint32_t v) const
    {
        // Also keeps the division below from dividing by zero.
        if (!max)
            return 0;
        const uint32_t x = (v >> shift) & max;
        // Adding max / 2 rounds to the nearest value: with max 31, 16 becomes (4080 + 15) / 31 =
        // 132. The product needs 64 bits once a mask is wider than 24 bits.
        return uint8_t((uint64_t(x) * 255 + max / 2) / max);
    }
};

}  // namespace

std::optional<Dib> DecodeBmp(std::string_view d)
{
    // 26 bytes are the 14-byte file header and the 12-byte core header, the smallest pair accepted
    // here.
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M')
        return std::nullopt;
    const uint32_t offBits = le32(d, 10);
    const uint32_t headerSize = le32(d, 14);
    const bool core = headerSize == 12;
    if (!core && (headerSize < 40 || headerSize > 124))
        return std::nullopt;
    // Covers the header reads below: the last one, at offset 46, ends at byte 50, inside the 54
    // bytes that a 40-byte header guarantees.
    if (uint64_t(14) + headerSize > d.size())
        return std::nullopt;
    // 64 bits, so that a height of -2147483648 can be negated below.
    int64_t width, height;
    unsigned bpp;
    uint32_t compression = BI_RGB, colorsUsed = 0;
    if (core) {
        width = le16(d, 18);
        height = le16(d, 20);
        bpp = le16(d, 24);
    } else {
        width = int32_t(le32(d, 18));
        height = int32_t(le32(d, 22));
        bpp = le16(d, 28);
        compression = le32(d, 30);
        colorsUsed = le32(d, 46);
    }
    // A negative height means that the first row in the file is the top one; a negative width has
    // no such meaning and is refused.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPicturePixels)
        return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::nullopt;
    const bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    // Run-length and embedded formats stop here, and so do bit fields at depths other than 16 and
    // 32.
    if (!(compression == BI_RGB || (fields && (bpp == 16 || bpp == 32))))
        return std::nullopt;

    // Bit fields: in the header from version 2 on, else right after it.
    size_t after = 14 + headerSize;
    Field red, green, blue;
    // Without bit fields 16-bit pixels are 5-5-5 with the top bit ignored, and 32-bit ones are
    // 8-8-8 with the top byte ignored.
    if (bpp == 16 && !fields) {
        red = Field(0x7C00);
        green = Field(0x03E0);
        blue = Field(0x001F);
    } else if (bpp == 32 && !fields) {
        red = Field(0x00FF0000);
        green = Field(0x0000FF00);
        blue = Field(0x000000FF);
    } else if (fields) {
        // 54 is 14 + 40, so the one offset serves both layouts: masks that follow a 40-byte header
        // and masks inside a longer one.
        const size_t at = 54;
        const size_t masks = compression == BI_ALPHABITFIELDS ? 16 : 12;
        if (headerSize == 40)
            after += masks;
        else if (headerSize < 40 + masks)
            return std::nullopt;  // a header that ends inside its own masks
        // With a 40-byte header the masks lie beyond what the header size check covered.
        if (at + masks > d.size())
            return std::nullopt;
        red = Field(le32(d, at));
        green = Field(le32(d, at + 4));
        blue = Field(le32(d, at + 8));
    }

    // The palette (missing entries are black).
    std::array<Rgb, 256> palette{};
    if (bpp <= 8) {
        const size_t entry = core ? 3 : 4;
        const size_t most = size_t(1) << bpp;
        // A count of 0 means the full table, and one above 2^bpp is cut to it, so i stays within
        // the 256 entries.
        const size_t count = colorsUsed && colorsUsed < most ? colorsUsed : most;
        for (size_t i = 0; i < count && after + (i + 1) * entry <= d.size(); ++i) {
            const size_t at = after + i * entry;
            // The file stores blue, green, red; Rgb takes red first.
            palette[i] = {uint8_t(d[at + 2]), uint8_t(d[at + 1]), uint8_t(d[at])};
        }
    }

    // Every row must be in the file.
    const uint64_t srcStride = (uint64_t(width) * bpp + 31) / 32 * 4;
    // Once this holds, the row loop needs no bounds checks. The pixels may not start inside the
    // headers, and the sum is 64-bit so that a large offset cannot wrap round to a small one.
    if (offBits < 14 + headerSize || uint64_t(offBits) + srcStride * uint64_t(height) > d.size())
        return std::nullopt;
    auto dib = Dib::make(int(width), int(height));
    if (!dib)
        return std::nullopt;
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(d.data()) + offBits + size_t(row) * srcStride;
        // In a bottom-up file 23 rows high, row 0 lands on y = 22.
        const int y = int(topDown ? row : height - 1 - row);
        uint8_t* dst = dib->rowFromTop(y);
        for (int64_t x = 0; x < width; ++x, dst += 3) {
            Rgb c;
            switch (bpp) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
                c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                // An even x is the high half of its byte, an odd x the low half.
                c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                break;
            case 8:
                c = palette[src[x]];
                break;
            case 16: {
                const uint32_t v = uint32_t(src[x * 2]) | uint32_t(src[x * 2 + 1]) << 8;
                c = {red(v), green(v), blue(v)};
                break;
            }
            case 24:
                c = {src[x * 3 + 2], src[x * 3 + 1], src[x * 3]};
                break;
            default: {
                const uint8_t* p = src + x * 4;
                // The fourth byte is kept because a bit-field mask may select from it.
                const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                c = {red(v), green(v), blue(v)};
                break;
            }
            }
            dst[0] = c.blue;
            dst[1] = c.green;
            dst[2] = c.red;
        }
    }
    return dib;
}

// ---- GIF ---------------------------------------------------------------------------------

namespace {

// The read position giflib's callback works from. The library holds a bare pointer to it, so it
// must outlive the GIF handle.
struct GifSource {
    std::string_view data;
    size_t at = 0;
};

// Hands out at most what is left. s.at never passes the end, so the subtraction cannot wrap; a
// count below size is how giflib learns that the file is cut short.
int readGif(GifFileType* gif, GifByteType* out, int size)
{
    auto& s = *static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(size_t(size > 0 ? size : 0), s.data.size() - s.at);
    std::memcpy(out, s.data.data() + s.at, n);
    s.at += n;
    return int(n);
}

// Lets unique_ptr close the handle on every return from DecodeGif.
struct GifCloser {
    void operator()(GifFileType* g) const
    {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

}  // namespace

std::optional<Dib> DecodeGif(std::string_view data)
{
    if (data.size() < 6 || (data.substr(0, 6) != "GIF87a" && data.substr(0, 6) != "GIF89a"))
        return std::nullopt;
    // Declared before gif and therefore destroyed after it.
    GifSource source{data};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, &readGif, &error));
    if (!gif)
        return std::nullopt;
    // -1 equals no pixel index, so nothing is transparent until a control extension says so.
    int transparent = -1;
    // Walks the records up to the first image descriptor, remembering the latest transparency
    // setting on the way.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK)
                return std::nullopt;
            // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is
            // given, and ext[4] is that index. The block 4, 1, 0, 0, 7 makes index 7 transparent.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks must be read, or the next record would be looked for in the
            // middle of this one. ext turns null at the terminator.
            while (ext)
                if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK)
                    return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return std::nullopt;  // ended without a picture
        if (DGifGetImageDesc(gif.get()) != GIF_OK)
            return std::nullopt;
        break;
    }
    const GifImageDesc& frame = gif->Image;
    // Checked apart from the screen, which Dib::make judges: a small screen can carry a huge
    // frame, and the line buffer is as wide as the frame.
    if (frame.Width <= 0 || frame.Height <= 0 || uint64_t(frame.Width) * uint64_t(frame.Height) > kMaxPicturePixels)
        return std::nullopt;
    // The logical screen, white where the frame does not cover it or is transparent.
    const int width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const int height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    auto dib = Dib::make(width, height, kWhite);
    if (!dib)
        return std::nullopt;
    // The frame's own colours take precedence over the file's shared ones.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    std::vector<GifPixelType> line(size_t(frame.Width));
    // Paints the decoded line as the given row of the frame, clipped to the screen. An index
    // outside the colour map, or a file with no map, gives black.
    auto put = [&](int row) {
        const int y = frame.Top + row;
        if (y < 0 || y >= height)
            return;
        for (int x = 0; x < frame.Width; ++x) {
            const int px = frame.Left + x;
            const int index = line[size_t(x)];
            if (px < 0 || px >= width || index == transparent)
                continue;
            Rgb c;
            if (map && index < map->ColorCount)
                c = {map->Colors[index].Red, map->Colors[index].Green, map->Colors[index].Blue};
            dib->setPixel(px, y, c);
        }
    };
    if (frame.Interlace) {
        // Interlaced rows come in four passes; a frame 10 high arrives as 0, 8, then 4, then 2, 6,
        // then 1, 3, 5, 7, 9.
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < frame.Height; row += step[pass]) {
                if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
                    return std::nullopt;
                put(row);
            }
    } else {
        for (int row = 0; row < frame.Height; ++row) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
                return std::nullopt;
            put(row);
        }
    }
    return dib;
}

// ---- JPEG --------------------------------------------------------------------------------

namespace {

// The decompression itself, apart so that nothing with a destructor lives where the jump
// lands: the bitmap and the row buffer belong to the caller.
bool decompress(std::string_view data, std::optional<Dib>& dib, std::vector<JSAMPLE>& convert)
{
    JpegErrors errors;
    jpeg_decompress_struct info{};
    info.err = errors.attach();
    // Set before jpeg_create_decompress, which can already fail. info starts zeroed, so destroying
    // it at that point finds nothing to free.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Has to follow the create call, which installs info.mem.
    info.mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        uint64_t(info.image_width) * info.image_height > kMaxPicturePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    // JCS_EXT_BGR is the Dib's own byte order, so colour rows decode straight into it. libjpeg
    // does not turn CMYK into RGB, so those rows are converted below.
    info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    dib = Dib::make(int(info.output_width), int(info.output_height));
    if (!dib) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (cmyk || gray)
        convert.resize(size_t(info.output_width) * size_t(info.output_components));
    // Adobe's CMYK files store the channels inverted.
    const bool inverted = info.saw_Adobe_marker;
    // jpeg_read_scanlines advances output_scanline, so dst has to be taken before the call.
    while (info.output_scanline < info.output_height) {
        uint8_t* dst = dib->rowFromTop(int(info.output_scanline));
        JSAMPROW row = (cmyk || gray) ? convert.data() : dst;
        jpeg_read_scanlines(&info, &row, 1);
        if (gray) {
            for (size_t x = 0; x < info.output_width; ++x)
                dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = convert[x];
        } else if (cmyk) {
            for (size_t x = 0; x < info.output_width; ++x) {
                const JSAMPLE* p = &convert[x * 4];
                unsigned c = p[0], m = p[1], ye = p[2], k = p[3];
                // From here on 255 means no ink, whichever way the file stored it.
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    ye = 255 - ye;
                    k = 255 - k;
                }
                // Blue is what yellow and black ink let through: 200 and 100 give 20000 / 255 =
                // 78.
                dst[x * 3] = uint8_t(ye * k / 255);
                dst[x * 3 + 1] = uint8_t(m * k / 255);
                dst[x * 3 + 2] = uint8_t(c * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // For libjpeg an early end is only a warning, and it makes up the missing data; the note taken
    // by JpegErrors turns that into a refusal.
    return !errors.cutShort;
}

}  // namespace

std::optional<Dib> DecodeJpeg(std::string_view data)
{
    // The start-of-image marker, then the first byte of the next marker.
    if (data.size() < 3 || uint8_t(data[0]) != 0xFF || uint8_t(data[1]) != 0xD8 || uint8_t(data[2]) != 0xFF)
        return std::nullopt;
    std::optional<Dib> dib;
    std::vector<JSAMPLE> convert;
    if (!decompress(data, dib, convert))
        return std::nullopt;
    return dib;
}

// JPEG is the fallback, and its own signature check refuses everything else. substr shortens
// itself to the view, so empty input is fine.
std::optional<Dib> DecodePicture(std::string_view data)
{
    if (data.substr(0, 2) == "BM")
        return DecodeBmp(data);
    if (data.substr(0, 3) == "GIF")
        return DecodeGif(data);
    return DecodeJpeg(data);
}

}  // namespace tn::platform::picture
