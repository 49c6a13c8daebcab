#pragma once
// The host's bitmap for a plug-in: a 24-bit bottom-up DIB section (blue, green, red; row 0 in
// memory is the bottom line), zero-filled, saved as BMP as it lies or as PNG the right way up.
//
// Threads: any one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "vis-plugins/include/tn_vis_plugin.h"

namespace tn::vis {

class VisBitmap {
public:
    // Width and height are clamped to 1 .. kMaxSide.
    VisBitmap(int width, int height);
    VisBitmap(const VisBitmap&) = delete;
    VisBitmap& operator=(const VisBitmap&) = delete;

    static constexpr int kMaxSide = 4096;

    // What a plug-in's Initialize takes; valid while this object lives.
    TnBitmapHandle handle() { return &dib_; }
    int width() const { return dib_.width; }
    int height() const { return dib_.height; }
    int stride() const { return stride_; }
    uint8_t* bits() { return bits_.data(); }
    const uint8_t* bits() const { return bits_.data(); }
    // The pixel at memory row `row`, column `column`: blue, green, red.
    const uint8_t* pixel(int row, int column) const { return bits_.data() + row * stride_ + 3 * column; }
    void clear();

    // CRC-32 of the pixel bytes, row after row in memory order (row padding left out).
    uint32_t checksum() const;

    // Written to a temporary file beside `path` and renamed, so a failure leaves no half file.
    // False with the reason in *error.
    bool saveBmp(const std::string& path, std::string* error) const;
    bool savePng(const std::string& path, std::string* error) const;

private:
    TnDibSection dib_;
    int stride_;
    std::vector<uint8_t> bits_;
};

}  // namespace tn::vis
