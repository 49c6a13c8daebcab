#pragma once
// 24-bit device-independent bitmaps (rows bottom-up, pixels blue-green-red, each row padded to
// a multiple of four bytes) and QImage. Any thread.

#include <QImage>

#include <cstdint>
#include <vector>

namespace tn::ui {

// Bytes per row of a 24-bit DIB of this width.
constexpr int DibStride(int width) { return (width * 3 + 3) & ~3; }

// A copy of the DIB's pixels as an RGB image (top row first).
QImage DibToImage(const uint8_t* bits, int width, int height, int stride);
// The image's pixels as a 24-bit DIB (any format is converted; alpha is dropped).
std::vector<uint8_t> ImageToDib(const QImage& image);

}  // namespace tn::ui
