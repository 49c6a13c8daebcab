/*
 * Paints the playlist's small pictures in code, with no image files. Make fills a fixed array
 * once, Drawn giving each picture its own transparent pixmap and an antialiased painter, and
 * PlayerImage hands out references into that array.
 */
#include "gui/player/PlayerImages.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace tn::forms {
namespace {

constexpr int S = kPlayerImageSize;

template <class Draw>
QPixmap Drawn(Draw draw) {
    QPixmap p(S, S);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    draw(g);
    return p;
}

// A quaver: the mark of a song.
void Note(QPainter& g, const QColor& colour) {
    g.setPen(QPen(colour, 1.6));
    g.setBrush(colour);
    g.drawEllipse(QRectF(4.5, 12.5, 5.5, 4.5));
    g.drawLine(QPointF(9.6, 14.5), QPointF(9.6, 3.5));
    QPainterPath flag;
    flag.moveTo(9.6, 3.5);
    flag.cubicTo(12.5, 5.0, 15.5, 6.0, 14.5, 10.0);
    // The flag is an open curve; with the head's brush still set, its inside would be filled.
    g.setBrush(Qt::NoBrush);
    g.drawPath(flag);
}

std::array<QPixmap, kPlayerImageCount> Make() {
    std::array<QPixmap, kPlayerImageCount> images;
    // Indexes without a drawing, such as 0 or 6, still get a transparent picture of full size, not
    // a null pixmap.
    for (auto& p : images) p = Drawn([](QPainter&) {});
    images[2] = Drawn([](QPainter& g) {  // a play triangle
        g.setPen(QPen(QColor(20, 90, 40), 1));
        g.setBrush(QColor(46, 170, 80));
        g.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(16, 10), QPointF(6, 16)}));
    });
    images[3] = Drawn([](QPainter& g) {  // an arrow into a tray
        const QColor c(40, 96, 200);
        g.setPen(QPen(c, 2));
        g.drawLine(QPointF(10, 3), QPointF(10, 12));
        g.setBrush(c);
        g.drawPolygon(QPolygonF({QPointF(5.5, 10), QPointF(14.5, 10), QPointF(10, 15)}));
        g.drawLine(QPointF(4, 17), QPointF(16, 17));
    });
    images[4] = Drawn([](QPainter& g) { Note(g, QColor(60, 70, 110)); });
    images[5] = Drawn([](QPainter& g) {  // the note with a tick
        Note(g, QColor(60, 70, 110));
        g.setPen(QPen(QColor(30, 150, 60), 2));
        g.drawPolyline(QPolygonF({QPointF(11, 14), QPointF(13.5, 17), QPointF(18, 10)}));
    });
    // Eight dots in a ring, the bright one walking round a frame at a time.
    for (int frame = 0; frame < 8; ++frame) {
        images[size_t(14 + frame)] = Drawn([frame](QPainter& g) {
            g.setPen(Qt::NoPen);
            for (int i = 0; i < 8; ++i) {
                // Dot 0 is at -90 degrees, the top; y grows downwards, so dot 2 at 0 degrees is on
                // the right and the ring runs clockwise.
                const double a = (i * 45.0 - 90.0) * std::numbers::pi / 180.0;
                // Steps since the bright spot passed this dot: in frame 2, dot 2 has age 0 and
                // alpha 255, dot 1 age 1 and 227, dot 3 age 7 and 59. The + 8 keeps the remainder
                // from going negative.
                const int age = (frame - i + 8) % 8;
                g.setBrush(QColor(40, 96, 200, 255 - age * 28));
                g.drawEllipse(QPointF(10 + 6.5 * std::cos(a), 10 + 6.5 * std::sin(a)), 1.8, 1.8);
            }
        });
    }
    return images;
}

}  // namespace

const QPixmap& PlayerImage(int index) {
    static const std::array<QPixmap, kPlayerImageCount> images = Make();
    static const QPixmap none;
    return index >= 0 && index < kPlayerImageCount ? images[size_t(index)] : none;
}

}  // namespace tn::forms
