// The player's default skin:
//   display_a.bmp 300x58   title, time and the two slider grooves
//   buttons_a.bmp 300x96   the top buttons in three rows of 32: normal, hovered, pressed or on
//   display_b.bmp 300x60   the lyrics panel
//   display_c.bmp 300x50   the bottom display
//   buttons_b.bmp 300x96   the bottom buttons, three rows
//   knob.bmp      10x10    a slider knob on pure red, its transparent colour
// display_a's height and one button row make the top panel's designed 90 pixels, display_c's and
// one row the bottom panel's 82. The cells and grooves lie where the player's hit test looks.

#include "gui/skin/PlayerSkinArt.h"

#include <QImage>
#include <QPainter>

#include <utility>
#include <vector>

#include "gui/skin/SkinArt.h"

namespace tn::skinart {
namespace {

constexpr int kW = 300, kRow = 32;

QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::black);
    return image;
}

// A display's background: a gradient with a frame.
QImage Panel(int h, QColor top, QColor bottom, QColor frame, const QRect& frameRect) {
    QImage image = Picture(kW, h);
    QPainter p(&image);
    FillBar(p, image.rect(), top, bottom);
    p.setPen(frame);
    p.drawRect(frameRect);
    return image;
}

QImage DisplayA() {
    QImage image = Panel(58, QColor(18, 26, 56), QColor(8, 12, 30), QColor(60, 80, 140), QRect(6, 4, kW - 13, 50));
    QPainter p(&image);
    // The grooves the knobs (10 pixels, at y 42) run in: position 74..184, volume 208..263.
    p.setRenderHint(QPainter::Antialiasing);
    for (const QRect& groove : {QRect(74, 45, 110, 4), QRect(208, 45, 55, 4)}) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(4, 6, 16));
        p.drawRoundedRect(groove, 2, 2);
        p.setPen(QColor(70, 96, 170));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(groove.adjusted(0, 0, -1, -1), 2, 2);
    }
    p.setFont(Font(9, true));
    p.setPen(QColor(110, 140, 210));
    p.drawText(QRect(188, 38, 20, 14), Qt::AlignCenter, QStringLiteral("VOL"));
    return image;
}

// One button's glyph in its 30 x 32 cell.
void Glyph(QPainter& p, const QRect& r, int code, Look look) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool down = look == Look::Pressed;
    const QColor ink = down ? QColor(150, 220, 255) : QColor(235, 240, 255);
    p.setPen(QPen(ink, 2));
    p.setBrush(ink);
    const QPointF c = QRectF(r).center() + QPointF(0, down ? 1 : 0);
    auto bar = [&](double x) { p.drawLine(QPointF(x, c.y() - 5), QPointF(x, c.y() + 5)); };
    auto triangle = [&](double x, double dir) {
        p.drawPolygon(QPolygonF({QPointF(x, c.y() - 5), QPointF(x + 7 * dir, c.y()), QPointF(x, c.y() + 5)}));
    };
    switch (code) {
    case 1:  // previous
        bar(c.x() - 6);
        triangle(c.x() + 4, -1);
        break;
    case 2: p.drawRect(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9)); break;  // stop
    case 3:  // play / pause
        triangle(c.x() - 7, 1);
        bar(c.x() + 3);
        bar(c.x() + 7);
        break;
    case 4:  // next
        triangle(c.x() - 4, 1);
        bar(c.x() + 6);
        break;
    case 5:  // repeat all: a loop with an arrow
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 5, 16, 10), 4, 4);
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(c.x() + 1, c.y() - 8), QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() + 1, c.y() - 2)}));
        break;
    case 6:  // shuffle: two crossing arrows
        p.drawLine(QPointF(c.x() - 8, c.y() - 5), QPointF(c.x() + 6, c.y() + 5));
        p.drawLine(QPointF(c.x() - 8, c.y() + 5), QPointF(c.x() + 6, c.y() - 5));
        for (double y : {c.y() - 5, c.y() + 5})
            p.drawPolygon(QPolygonF({QPointF(c.x() + 4, y - 3), QPointF(c.x() + 9, y), QPointF(c.x() + 4, y + 3)}));
        break;
    case 7:  // lyrics
    case 10:
        p.setFont(Font(code == 7 ? 11 : 10, true));
        p.drawText(r.translated(0, down ? 1 : 0), Qt::AlignCenter, code == 7 ? QString::fromUtf8("가사") : QStringLiteral("TN"));
        break;
    case 8:  // add
        p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
        bar(c.x());
        break;
    case 9: p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y())); break;  // remove
    default: break;
    }
    p.restore();
}

// A strip of three rows (normal, hovered, pressed or on) of the buttons given by code and left edge.
QImage Buttons(const std::vector<std::pair<int, int>>& cells) {
    QImage image = Picture(kW, 3 * kRow);
    QPainter p(&image);
    const Look looks[] = {Look::Normal, Look::Hover, Look::Pressed};
    for (int row = 0; row < 3; ++row) {
        FillBar(p, QRect(0, row * kRow, kW, kRow), QColor(26, 38, 80), QColor(12, 18, 44));
        for (const auto& [code, x] : cells) {
            const QRect cell(x, row * kRow, 30, kRow);
            const QRect face = cell.adjusted(1, 2, -1, -2);
            FillFace(p, face, looks[row]);
            p.setPen(QColor(10, 16, 40));
            p.drawRect(face.adjusted(0, 0, -1, -1));
            Glyph(p, cell, code, looks[row]);
        }
    }
    return image;
}

QImage DisplayB() {
    return Panel(60, QColor(226, 232, 248), QColor(196, 206, 236), QColor(120, 136, 190), QRect(4, 2, kW - 9, 55));
}

QImage DisplayC() {
    QImage image = Picture(kW, 50);
    QPainter p(&image);
    FillBar(p, image.rect(), QColor(14, 20, 46), QColor(24, 36, 78));
    p.setFont(Font(13, true));
    p.setPen(QColor(120, 150, 220));
    p.drawText(QRect(0, 0, kW, 50), Qt::AlignCenter, QStringLiteral("Tavenora"));
    return image;
}

QImage Knob() {
    QImage image = Picture(10, 10);
    image.fill(QColor(255, 0, 0));
    QPainter p(&image);
    // No smoothing: an edge blended with the red would show as a red fringe.
    p.setPen(QColor(20, 30, 70));
    p.setBrush(QColor(210, 225, 255));
    p.drawEllipse(QRect(0, 0, 9, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRect(2, 2, 3, 3));
    return image;
}

}  // namespace

bool DrawPlayerSkin(const QString& folder) {
    const QString f = folder + QLatin1Char('/');
    const std::pair<QImage, const char*> pictures[] = {
        {DisplayA(), "display_a.bmp"},
        {Buttons({{1, 4}, {2, 34}, {3, 64}, {4, 94}, {5, 156}, {6, 186}, {7, 242}}), "buttons_a.bmp"},
        {DisplayB(), "display_b.bmp"},
        {DisplayC(), "display_c.bmp"},
        {Buttons({{8, 4}, {9, 34}, {10, 242}}), "buttons_b.bmp"},
        {Knob(), "knob.bmp"},
    };
    bool ok = true;
    for (const auto& [image, name] : pictures) ok = Save(image, f + QLatin1String(name), "BMP") && ok;
    return ok;
}

}  // namespace tn::skinart
