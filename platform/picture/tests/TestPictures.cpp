/*
 * Builds BMP, GIF and JPEG files in memory from a function that gives each pixel's colour or
 * palette index, so a test knows what a decoder has to return. The BMP is put together byte by
 * byte, in file order; the other two go through the encoders of giflib and libjpeg. For the way
 * back, readJpeg decodes a JPEG with a small reader of its own, and near compares colours with the
 * slack that lossy coding needs.
 */
#include "platform/picture/tests/TestPictures.h"

#include "tools/testkit/TestKit.h"

#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <jpeglib.h>

namespace tn::platform::picture::testing {

using testkit::putLe;

// Up to 8 bits the palette is collected from the picture first, since its size decides where the
// rows start. The picture must not have more than 2^bpp colours: at 1 bit a third one would get
// index 2 and spill into the neighbouring pixel.
std::string bmpFile(int w, int h, const PixelFn& pixel, BmpOptions o)
{
    std::vector<Rgb> palette;
    std::map<uint32_t, int> indexOf;
    auto key = [](Rgb c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; };
    if (o.bpp <= 8) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = pixel(x, y);
                // emplace leaves a known colour alone, so indices follow the order of first
                // appearance, row by row from the top.
                if (indexOf.emplace(key(c), int(palette.size())).second)
                    palette.push_back(c);
            }
    }
    // The added entries are black. The count in the header is then written as 0, which readers
    // take as the full table.
    if (o.fullPalette && o.bpp <= 8)
        palette.resize(size_t(1) << o.bpp);
    const uint32_t headerSize = o.core ? 12 : 40;
    const uint32_t masks = o.bitfields && !o.core ? 12 : 0;
    const uint32_t entry = o.core ? 3 : 4;
    const uint32_t paletteBytes = uint32_t(palette.size()) * entry;
    const uint32_t stride = (uint32_t(w) * uint32_t(o.bpp) + 31) / 32 * 4;
    // For 37 x 23 at 24 bits this is 54; with a stride of 112 the whole file comes to 54 + 2576 =
    // 2630 bytes.
    const uint32_t offBits = 14 + headerSize + masks + paletteBytes;
    std::string s = "BM";
    putLe(s, offBits + stride * uint32_t(h), 4);
    putLe(s, 0, 4);
    putLe(s, offBits, 4);
    putLe(s, headerSize, 4);
    if (o.core) {
        putLe(s, uint32_t(w), 2);
        putLe(s, uint32_t(h), 2);
        putLe(s, 1, 2);
        putLe(s, uint32_t(o.bpp), 2);
    } else {
        putLe(s, uint32_t(w), 4);
        // The cast keeps the two's complement bits, so a reader that takes the field as signed
        // sees the negative height.
        putLe(s, uint32_t(o.topDown ? -h : h), 4);
        putLe(s, 1, 2);
        putLe(s, uint32_t(o.bpp), 2);
        // 3 announces bit fields, 0 plain pixels.
        putLe(s, o.bitfields ? 3 : 0, 4);
        putLe(s, stride * uint32_t(h), 4);
        putLe(s, 3780, 4);
        putLe(s, 3780, 4);
        putLe(s, o.fullPalette ? 0 : uint32_t(palette.size()), 4);
        putLe(s, 0, 4);
    }
    // Directly behind the 40-byte header, at offset 54, where DecodeBmp looks for them: 5-6-5 for
    // 16 bits, 8-8-8 otherwise.
    if (masks) {
        if (o.bpp == 16) {
            putLe(s, 0xF800, 4);
            putLe(s, 0x07E0, 4);
            putLe(s, 0x001F, 4);
        } else {
            putLe(s, 0x00FF0000, 4);
            putLe(s, 0x0000FF00, 4);
            putLe(s, 0x000000FF, 4);
        }
    }
    for (const Rgb& c : palette) {
        s += char(c.blue);
        s += char(c.green);
        s += char(c.red);
        // Entries are four bytes wide except in the core format.
        if (!o.core)
            s += '\0';
    }
    for (int row = 0; row < h; ++row) {
        const int y = o.topDown ? row : h - 1 - row;
        // Zeroed, so that the packed depths can OR their pixels in and the padding is defined.
        std::string line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const Rgb c = pixel(x, y);
            switch (o.bpp) {
            case 1:
                // The leftmost pixel takes the highest bit: x = 9 goes into byte 1, shifted up by
                // 6.
                line[size_t(x / 8)] = char(uint8_t(line[size_t(x / 8)]) | indexOf[key(c)] << (7 - x % 8));
                break;
            case 4:
                line[size_t(x / 2)] = char(uint8_t(line[size_t(x / 2)]) | indexOf[key(c)] << (x % 2 ? 0 : 4));
                break;
            case 8:
                line[size_t(x)] = char(indexOf[key(c)]);
                break;
            case 16: {
                // The low bits are dropped, not rounded. A red of 255 becomes 31 << 11 = 0xF800
                // here, and 31 << 10 = 0x7C00 without bit fields.
                const uint32_t v = o.bitfields ? uint32_t(c.red >> 3) << 11 | uint32_t(c.green >> 2) << 5 | c.blue >> 3
                                               : uint32_t(c.red >> 3) << 10 | uint32_t(c.green >> 3) << 5 | c.blue >> 3;
                line[size_t(x) * 2] = char(v & 0xFF);
                line[size_t(x) * 2 + 1] = char(v >> 8);
                break;
            }
            case 24:
                line[size_t(x) * 3] = char(c.blue);
                line[size_t(x) * 3 + 1] = char(c.green);
                line[size_t(x) * 3 + 2] = char(c.red);
                break;
            default:
                line[size_t(x) * 4] = char(c.blue);
                line[size_t(x) * 4 + 1] = char(c.green);
                line[size_t(x) * 4 + 2] = char(c.red);
                line[size_t(x) * 4 + 3] = char(0x80);  // alpha, which nothing shows
                break;
            }
        }
        s += line;
    }
    return s;
}

namespace {

// Returning the full size tells giflib that the write succeeded.
int writeGif(GifFileType* gif, const GifByteType* data, int size)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(size));
    return size;
}

}  // namespace

std::string gifFile(int w, int h, const std::function<int(int, int)>& index, const std::vector<Rgb>& palette,
                    GifOptions o)
{
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &writeGif, &error);
    // giflib makes colour maps only in powers of two, so three colours get a map of four.
    int colours = 2;
    while (colours < int(palette.size()))
        colours *= 2;
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    for (int i = 0; i < int(palette.size()); ++i)
        map->Colors[i] = {palette[size_t(i)].red, palette[size_t(i)].green, palette[size_t(i)].blue};
    // Asks for GIF89a, the version that has the graphics control extension used for transparency.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, o.screenWidth ? o.screenWidth : w, o.screenHeight ? o.screenHeight : h, 8, 0,
                      o.localMap ? nullptr : map);
    auto frame = [&](bool first) {
        if (o.transparent >= 0) {
            // The flag that a transparent index is given, two bytes of delay, then the index.
            GifByteType gce[4] = {1, 0, 0, GifByteType(o.transparent)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        EGifPutImageDesc(gif, o.left, o.top, w, h, o.interlace, o.localMap ? map : nullptr);
        std::vector<GifPixelType> line(size_t(w), 0);
        // The first frame asks index for each pixel; a later one is index 0 throughout, so the two
        // can be told apart.
        auto row = [&](int y) {
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = GifPixelType(first ? index(x, y) : 0);
            EGifPutLine(gif, line.data(), w);
        };
        if (o.interlace) {
            // giflib writes lines as they come and does not reorder them, so the four interlace
            // passes are made here.
            static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < h; y += step[pass])
                    row(y);
        } else {
            for (int y = 0; y < h; ++y)
                row(y);
        }
    };
    frame(true);
    if (o.secondFrame)
        frame(false);
    // Closing writes the trailer into out, so it has to come before the return.
    EGifCloseFile(gif, &error);
    // giflib keeps copies of the map for the screen and the frames, so this one is still ours to
    // free.
    GifFreeMapObject(map);
    return out;
}

std::string jpegFile(int w, int h, const PixelFn& pixel, JpegKind kind, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors;
    // The standard handler ends the process on an error, so a failed encode does not come back to
    // the test.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows; pointer and size are final only
    // after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = kind == JpegKind::Grayscale ? 1 : kind == JpegKind::Cmyk ? 4 : 3;
    info.in_color_space = kind == JpegKind::Grayscale ? JCS_GRAYSCALE : kind == JpegKind::Cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space to choose the file's colour space, so that must be set before; quality
    // and progression adjust these defaults and come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == JpegKind::Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> line(size_t(w) * size_t(info.input_components));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = pixel(x, y);
            JSAMPLE* p = &line[size_t(x) * size_t(info.input_components)];
            if (kind == JpegKind::Grayscale) {
                p[0] = c.green;
            } else if (kind == JpegKind::Cmyk) {
                // Adobe's inverted CMYK (libjpeg writes the Adobe marker): black is K = 0.
                const int k = std::max({c.red, c.green, c.blue});
                // Each channel is stored relative to the brightest one: 100 beside a k of 200
                // becomes 127, and the loader gets 127 * 200 / 255 = 99 back. Black has k = 0 and
                // must not divide.
                p[0] = JSAMPLE(k ? c.red * 255 / k : 0);
                p[1] = JSAMPLE(k ? c.green * 255 / k : 0);
                p[2] = JSAMPLE(k ? c.blue * 255 / k : 0);
                p[3] = JSAMPLE(k);
            } else {
                p[0] = c.red;
                p[1] = c.green;
                p[2] = c.blue;
            }
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied before the buffer goes; libjpeg took it from malloc, hence free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

namespace {

// mgr has to stay the first member, because readFail casts libjpeg's pointer to it back to the
// whole struct.
struct ReadErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control jumps to the setjmp in decode.
[[noreturn]] void readFail(j_common_ptr info) { std::longjmp(reinterpret_cast<ReadErrors*>(info->err)->jump, 1); }

bool decode(const std::string& bytes, std::optional<Dib>& dib)
{
    ReadErrors errors;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.mgr);
    // After jpeg_std_error, which fills in every handler and would undo this.
    errors.mgr.error_exit = &readFail;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Gives three bytes a pixel for grey files as well, which libjpeg expands; CMYK it cannot
    // convert, and that error ends in false.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    dib = Dib::make(int(info.output_width), int(info.output_height));
    std::vector<JSAMPLE> line(size_t(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which moves output_scanline on.
        const int y = int(info.output_scanline);
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
        for (int x = 0; x < int(info.output_width); ++x)
            dib->setPixel(x, y, {line[size_t(x) * 3], line[size_t(x) * 3 + 1], line[size_t(x) * 3 + 2]});
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

// decode may have filled dib before it failed, so its result decides, not whether dib holds a
// value.
std::optional<Dib> readJpeg(const std::string& bytes)
{
    std::optional<Dib> dib;
    if (!decode(bytes, dib))
        return std::nullopt;
    return dib;
}

// The bytes are promoted to int, so the differences can go negative. The tolerance is inclusive
// and applies to each channel alone; 0 asks for equality.
bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

}  // namespace tn::platform::picture::testing
