/*
 * Draws skin pictures by computing just the pixels the painter can change and handing them over as
 * an image. The destination is cut to the painter's device and clip, the visible part is moved
 * into the coordinates of the scaled picture, and a nearest-neighbour copy fills it, with or
 * without a transparent key. An unscaled copy without a key goes straight to the painter, and
 * repeated pieces are filled with a texture brush.
 */
#include "skin/resources/ImageDraw.h"

#include <QPainter>
#include <QPaintDevice>

#include <vector>

namespace tn::skin {

// The device rectangle goes back through the inverse world transform, so it meets `rect` in the
// painter's own coordinates. Rounding outwards keeps pixels that are only partly covered.
QRect PaintableArea(const QPainter& painter, const QRect& rect)
{
    QRect area = rect;
    if (const QPaintDevice* device = painter.device()) {
        const QRect deviceRect(0, 0, device->width(), device->height());
        area &= painter.worldTransform().inverted().mapRect(QRectF(deviceRect)).toAlignedRect();
    }
    if (painter.hasClipping())
        area &= painter.clipBoundingRect().toAlignedRect();
    return area;
}

QImage ScaleNearest(const QImage& source, const QRect& sourceRect, const QSize& size, const QRect& part,
                    std::optional<QRgb> key)
{
    // Cutting to `size` keeps each position below the destination length, so the sample stays
    // inside the source.
    const QRect want = part & QRect(QPoint(0, 0), size);
    const QRect src = sourceRect & source.rect();
    if (want.isEmpty() || src.isEmpty())
        return {};
    const QImage rgb = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    QImage out(want.size(), key ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // Each destination pixel takes the source pixel under its centre.
    const auto sample = [](int d, int destLength, int srcLength) {
        // From 3 source pixels to 2: pixel 0 gives 3 / 4 = 0 and pixel 1 gives 9 / 4 = 2. The
        // 64-bit product cannot overflow for int lengths.
        return int((int64_t(2 * int64_t(d) + 1) * srcLength) / (2 * int64_t(destLength)));
    };
    std::vector<int> columns(size_t(want.width()));
    for (int x = 0; x < want.width(); ++x)
        columns[size_t(x)] = src.x() + sample(want.x() + x, size.width(), src.width());
    const QRgb mask = key.value_or(0) & 0x00FFFFFFu;
    for (int y = 0; y < want.height(); ++y) {
        const int row = src.y() + sample(want.y() + y, size.height(), src.height());
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (key) {
            for (int x = 0; x < want.width(); ++x) {
                const QRgb c = in[columns[size_t(x)]];
                // Alpha is either 0 with no colour or 255, so the value is already premultiplied.
                o[x] = (c & 0x00FFFFFFu) == mask ? 0u : (c | 0xFF000000u);
            }
        } else {
            for (int x = 0; x < want.width(); ++x)
                o[x] = in[columns[size_t(x)]];
        }
    }
    return out;
}

QImage KeyOut(const QImage& source, const QRect& sourceRect, QRgb key)
{
    const QRect src = sourceRect & source.rect();
    return ScaleNearest(source, src, src.size(), QRect(QPoint(0, 0), src.size()), key);
}

namespace {

void drawScaled(QPainter& painter, const QRect& destination, const QImage& source, const QRect& sourceRect,
                std::optional<QRgb> key)
{
    const QRect visible = PaintableArea(painter, destination);
    if (visible.isEmpty())
        return;
    // With the destination at x 100 and the visible part from 120, the copy starts at column 20 of
    // the scaled picture.
    const QImage part = ScaleNearest(source, sourceRect, destination.size(), visible.translated(-destination.topLeft()), key);
    if (!part.isNull())
        painter.drawImage(visible.topLeft(), part);
}

}  // namespace

void DrawTransparent(QPainter& painter, const QRect& destination, const QImage& source, const QRect& sourceRect,
                     COLORREF transparentColor)
{
    drawScaled(painter, destination, source, sourceRect, ToQRgb(transparentColor));
}

void DrawStretched(QPainter& painter, const QRect& destination, const QImage& source, const QRect& sourceRect)
{
    // A source rectangle that reaches outside the picture takes the scaled path, which spreads the
    // part inside over the whole destination.
    if (destination.size() == sourceRect.size() && source.rect().contains(sourceRect)) {
        painter.drawImage(destination.topLeft(), source, sourceRect);
        return;
    }
    drawScaled(painter, destination, source, sourceRect, std::nullopt);
}

void DrawPieces(QPainter& painter, const QRect& rect, const QImage& piece, bool tile)
{
    if (piece.isNull() || rect.isEmpty())
        return;
    const QRect area = tile ? rect : QRect(rect.topLeft(), QSize(std::min(piece.width(), rect.width()), rect.height()));
    const QPoint origin = painter.brushOrigin();
    // The texture starts at the rectangle's corner and keeps that origin for each band, so the
    // pattern runs on across them unbroken.
    painter.setBrushOrigin(rect.topLeft());
    const QBrush brush(piece);
    // The raster engine hands a fill of many lines to its threads in bands of lines; for a
    // narrow area (the sides of a frame) that costs more than the pixels, so it gets bands of
    // its own that stay on this thread.
    constexpr int kNarrow = 64, kBand = 64;
    if (area.width() <= kNarrow && area.height() > kBand) {
        // A height of 150 gives bands of 64, 64 and 22 lines.
        for (int y = area.top(); y <= area.bottom(); y += kBand)
            painter.fillRect(QRect(area.left(), y, area.width(), std::min(kBand, area.bottom() - y + 1)), brush);
    } else {
        painter.fillRect(area, brush);
    }
    painter.setBrushOrigin(origin);
}

}  // namespace tn::skin
