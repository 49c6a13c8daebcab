#pragma once
// The copies every skin picture is drawn with, onto a QPainter (the device context of a skin
// window is a QImage in RGB32):
// - DrawTransparent: the source rectangle scaled to the destination by nearest neighbour, the
//   destination kept exactly where the source has the transparent colour;
// - DrawStretched: the same without a transparent colour;
// - DrawPieces: a picture repeated from a rectangle's top-left corner, cut at its edges: down
//   the left edge, or over the whole rectangle when tiled.
// Only the part of the destination the painter can change (its device and clip) is computed,
// so a huge rectangle costs no more than the window. Any thread that owns the painter.

#include "skin/resources/SkinValues.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <optional>

class QPainter;

namespace tn::skin {

// The opaque QRgb of a COLORREF.
constexpr QRgb ToQRgb(COLORREF c) { return 0xFF000000u | uint32_t(RedOf(c)) << 16 | uint32_t(GreenOf(c)) << 8 | BlueOf(c); }
inline QColor ToQColor(COLORREF c) { return QColor::fromRgb(ToQRgb(c)); }

// The part of `rect` that drawing through the painter can change, in its coordinates.
QRect PaintableArea(const QPainter& painter, const QRect& rect);

// The source rectangle scaled to `size` by nearest neighbour, only the part `part` (in the
// coordinates of the scaled picture) computed. With a key the result is premultiplied ARGB,
// clear exactly where the source has the key, else RGB32. Null when `part` is empty.
QImage ScaleNearest(const QImage& source, const QRect& sourceRect, const QSize& size, const QRect& part,
                    std::optional<QRgb> key);
// The source rectangle as premultiplied ARGB, clear where it has the key.
QImage KeyOut(const QImage& source, const QRect& sourceRect, QRgb key);

void DrawTransparent(QPainter& painter, const QRect& destination, const QImage& source, const QRect& sourceRect,
                     COLORREF transparentColor);
void DrawStretched(QPainter& painter, const QRect& destination, const QImage& source, const QRect& sourceRect);
// `piece` from the rectangle's top-left corner, rows repeated downwards; within a row only the
// first piece unless `tile`. Pieces are cut at the rectangle's right and bottom edges.
void DrawPieces(QPainter& painter, const QRect& rect, const QImage& piece, bool tile);

}  // namespace tn::skin
