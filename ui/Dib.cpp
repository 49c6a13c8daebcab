/*
 * Copies pictures between bottom-up DIB memory and top-down QImages, passing through a BGR888
 * image so that whole rows can be copied without swapping channels by hand.
 */
#include "ui/Dib.h"

#include <cstring>

namespace tn::ui {

QImage DibToImage(const uint8_t* bits, int width, int height, int stride) {
    if (!bits || width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_BGR888);
    // Row by row, since the order flips and strides may differ: at width 5 a DibStride row has 16
    // bytes, 15 of them pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bits + static_cast<size_t>(height - 1 - y) * stride, static_cast<size_t>(width) * 3);
    return image.convertToFormat(QImage::Format_RGB888);
}

std::vector<uint8_t> ImageToDib(const QImage& image) {
    if (image.isNull()) return {};
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    const int w = bgr.width(), h = bgr.height(), stride = DibStride(w);
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(bits.data() + static_cast<size_t>(h - 1 - y) * stride, bgr.constScanLine(y), static_cast<size_t>(w) * 3);
    return bits;
}

}  // namespace tn::ui
