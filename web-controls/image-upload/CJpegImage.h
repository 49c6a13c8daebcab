#pragma once
// A picture the user chose, turned into JPEG renditions of requested sizes: loaded once into a
// 24-bit bitmap, then for each rendition scaled down to fit its box (area averaging, or
// bilinear), centred on a canvas of exactly the box's size and written with libjpeg; after
// each rendition the picture is as loaded again.
//
// A plain object; one thread at a time.

#include "platform/picture/Dib.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tn::webctl {

using platform::picture::Dib;
using platform::picture::kWhite;
using platform::picture::Rgb;

class CJpegImage {
public:
    // Reads a BMP, GIF or JPEG file at its own pixel size (as at 96 dpi). 1, or 0 with nothing
    // loaded (a file that cannot be read, is no such picture, or is too large).
    int Load(const std::filesystem::path& path);

    // The current picture's size and packed byte size (54 + stride x height); 0 when nothing
    // is loaded.
    int Width() const;
    int Height() const;
    uint32_t ByteSize() const;
    // The loaded file's size in bytes.
    uint64_t FileSize() const { return fileSize_; }

    // The box and quality of the next renditions. Until it is set, the first loaded picture's
    // size, and quality 75.
    void SetOutput(int width, int height, int quality);

    // Writes the rendition of the output box to a new file `path` and restores the picture.
    // 1, or 0 when nothing is loaded or the file could not be written whole (it is removed).
    int SaveJpeg(const std::filesystem::path& path);

    // The steps of a rendition. Thumbnail: shrinks the picture to fit w x h (never enlarges)
    // and centres it on a canvas of exactly w x h (the odd pixel of a margin right and below).
    void Thumbnail(int w, int h, Rgb canvas);
    // Scales to w x h: area averaging when it shrinks both ways, else bilinear.
    void Resample(int w, int h);
    // Adds margins of the canvas colour.
    void Expand(int left, int top, int right, int bottom, Rgb canvas);
    // Writes the current picture; the file is created anew (it must not exist) with mode 0600.
    // 1, or 0 with no file left behind.
    int WriteJpeg(const std::filesystem::path& path, int quality);

    // The current picture (null when nothing is loaded).
    const Dib* Packed() const { return packed_.get(); }

private:
    std::shared_ptr<const Dib> loaded_;
    std::shared_ptr<const Dib> packed_;
    uint64_t fileSize_ = 0;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int quality_ = 75;
    bool outputSet_ = false;
};

// The bitmap scaled to w x h as CJpegImage::Resample does it (nullopt for a size it refuses).
std::optional<Dib> AreaAverage(const Dib& src, int w, int h);
std::optional<Dib> Bilinear(const Dib& src, int w, int h);

}  // namespace tn::webctl
