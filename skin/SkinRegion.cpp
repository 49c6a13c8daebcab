/*
 * Turns a background picture into a window shape and a percentage into an alpha value. The shape
 * is found row by row: each row yields one inner interval, and neighbouring rows with the same
 * interval are gathered into one rectangle.
 */
#include "skin/SkinRegion.h"

#include <algorithm>
#include <vector>

namespace tn::skin {

std::optional<QRegion> RegionFromBackground(const QImage& background, QRgb outside)
{
    if (background.isNull() || background.height() < 1)
        return std::nullopt;
    // The scan lines are read as QRgb below, which needs 32 bits per pixel.
    const QImage image = background.format() == QImage::Format_RGB32 || background.format() == QImage::Format_ARGB32
                             ? background
                             : background.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    // Alpha is forced to opaque on both sides of the comparison, so only the colours count.
    const QRgb key = outside | 0xFF000000u;
    std::vector<QRect> rects;
    bool cut = false;
    int runStart = 0;
    int runLeft = -1, runRight = -1;
    auto flush = [&](int row) {
        // Skips the initial -1 state and rows that are wholly outside, whose interval is empty.
        if (runLeft >= 0 && runRight > runLeft)
            rects.emplace_back(runLeft, runStart, runRight - runLeft, row - runStart);
    };
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int left = 0;
        while (left < w && (line[left] | 0xFF000000u) == key)
            ++left;
        int right = w;
        if (left < w) {
            while (right > left && (line[right - 1] | 0xFF000000u) == key)
                --right;
        }
        if (left > 0 || right < w)
            cut = true;
        // The inside of a row is one interval; equal rows merge into one rectangle.
        if (left != runLeft || right != runRight) {
            // In a picture 10 wide, rows 0 to 3 with 2 outside pixels on the left and 3 on the
            // right become one rectangle at (2, 0), sized 5 by 4.
            flush(y);
            runStart = y;
            runLeft = left;
            runRight = right;
        }
    }
    flush(image.height());
    if (!cut)
        return std::nullopt;
    QRegion region;
    // setRects needs sorted rectangles that do not overlap; one interval per row, taken from top
    // to bottom, gives that. A picture that is all outside yields an empty region, not nullopt.
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

int AlphaOfTransparency(int32_t transparency)
{
    // Between the limits the division rounds down: 50 gives 50 * 255 / 100 = 127.
    if (transparency < 0)
        return 255;
    if (transparency == 0)
        return 0;
    // Past 100 percent is opaque rather than wrapping round.
    return int(std::min<int64_t>(int64_t(transparency) * 255 / 100, 255));
}

}  // namespace tn::skin
