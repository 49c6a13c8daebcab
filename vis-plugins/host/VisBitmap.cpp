/*
 * Allocates one zeroed pixel buffer, describes it in a DIB record for plug-ins to draw through,
 * and turns the pixels into a checksum or an image file. Both savers write through StagedFile,
 * which fills a ".part" name beside the target and renames it only in commit(); on an earlier
 * return its destructor deletes the partial file. BMP takes the buffer whole, row padding
 * included, while PNG passes through a one-row buffer that reorders the colours.
 */
#include "vis-plugins/host/VisBitmap.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace tn::vis {

VisBitmap::VisBitmap(int width, int height) {
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    stride_ = TnDibStride(width);
    bits_.assign(size_t(stride_) * size_t(height), 0);
    // dib_ holds a raw pointer into bits_, so the vector must not be resized after this; clear()
    // overwrites in place and keeps the pointer valid.
    dib_ = TnDibSection{TN_DIB_MAGIC, width, height, 24, bits_.data()};
}

void VisBitmap::clear() { std::fill(bits_.begin(), bits_.end(), uint8_t(0)); }

uint32_t VisBitmap::checksum() const {
    uLong crc = crc32(0L, Z_NULL, 0);
    // Each row continues from the CRC of the row before, which equals one CRC over all the rows
    // joined without padding.
    for (int r = 0; r < dib_.height; ++r) crc = crc32(crc, pixel(r, 0), uInt(3 * dib_.width));
    return uint32_t(crc);
}

namespace {

// A file written under a temporary name and renamed into place by commit().
class StagedFile {
public:
    // A failed open leaves file_ null, so callers must test get() before writing or calling
    // commit().
    explicit StagedFile(const std::string& path) : path_(path), temp_(path + ".part") {
        file_ = std::fopen(temp_.c_str(), "wb");
    }
    ~StagedFile() {
        if (file_) std::fclose(file_);
        if (!committed_) std::remove(temp_.c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    std::FILE* get() const { return file_; }
    bool commit(std::string* error) {
        // The stream's error flag stays set, so this one test covers the unchecked fwrite calls
        // before it. fclose can still fail while flushing, so its result counts too before the
        // rename.
        const bool written = std::ferror(file_) == 0;
        const int closed = std::fclose(file_);
        // fclose gives up the stream even when it fails; without this reset the destructor would
        // close it twice.
        file_ = nullptr;
        if (!written || closed != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
            *error = path_ + ": " + std::strerror(errno ? errno : EIO);
            return false;
        }
        committed_ = true;
        return true;
    }
    std::string openError() const { return path_ + ": " + std::strerror(errno); }

private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Low byte first whatever the machine's byte order: 0x1234 goes out as 34 12.
void Put16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
    Put16(f, uint16_t(v));
    Put16(f, uint16_t(v >> 16));
}

}  // namespace

bool VisBitmap::saveBmp(const std::string& path, std::string* error) const {
    StagedFile out(path);
    std::FILE* f = out.get();
    if (!f) {
        *error = out.openError();
        return false;
    }
    const uint32_t imageBytes = uint32_t(bits_.size());
    // BITMAPFILEHEADER, then BITMAPINFOHEADER: 24 bits, no compression, bottom-up.
    std::fwrite("BM", 1, 2, f);
    Put32(f, 14 + 40 + imageBytes);
    Put32(f, 0);
    Put32(f, 14 + 40);
    Put32(f, 40);
    Put32(f, uint32_t(dib_.width));
    // A positive height marks the rows as bottom-up, which matches the buffer's memory order.
    Put32(f, uint32_t(dib_.height));
    Put16(f, 1);
    Put16(f, 24);
    Put32(f, 0);
    Put32(f, imageBytes);
    Put32(f, 2835);  // 72 dots per inch
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    std::fwrite(bits_.data(), 1, bits_.size(), f);
    return out.commit(error);
}

namespace {

// libpng reports errors by longjmp; nothing with a destructor lives between setjmp and the
// calls that may jump.
bool WritePng(std::FILE* f, const VisBitmap& bitmap, std::vector<uint8_t>& row, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory";
        return false;
    }
    // Gives 0 at first and non-zero when a libpng call below fails. png and info must not be
    // changed after this point, or their values would be indeterminate after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = "cannot write the PNG data";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(bitmap.width()), png_uint_32(bitmap.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG runs top-down: the bitmap's last memory row first, each pixel turned into RGB.
    for (int r = bitmap.height() - 1; r >= 0; --r) {
        const uint8_t* bgr = bitmap.pixel(r, 0);
        for (int c = 0; c < bitmap.width(); ++c, bgr += 3) {
            row[size_t(3 * c)] = bgr[2];
            row[size_t(3 * c + 1)] = bgr[1];
            row[size_t(3 * c + 2)] = bgr[0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool VisBitmap::savePng(const std::string& path, std::string* error) const {
    StagedFile out(path);
    if (!out.get()) {
        *error = out.openError();
        return false;
    }
    // Owned here and not in WritePng, so a jump there cannot skip the vector's destructor.
    std::vector<uint8_t> row(size_t(3 * dib_.width));
    std::string why;
    if (!WritePng(out.get(), *this, row, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return out.commit(error);
}

}  // namespace tn::vis
