// tn-make-skin OUTDIR: draws the program's default skin at build time, beside the program:
//   OUTDIR/SKIN/DEFAULT/caption0.bmp .. caption3.bmp, ui.txt   the main window's caption
//   OUTDIR/res/TrayOnline.png, TrayOffline.png               the tray icons
//   OUTDIR/res/StatusBack.bmp                                the status pop-up's background
//   OUTDIR/SKIN/DEFAULT/display_a.bmp .. knob.bmp            the player's displays (PlayerSkinArt)
//
// Caption layout (ui.txt): the left part [0, 180) holds the name, the middle [180, 190) is
// repeated to fill the width, the four tabs lie at [190, 510) and the buttons at [510, 600):
// minimise, maximise and hide in the upper half, the player panel in the lower half.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

#include "gui/skin/PlayerSkinArt.h"
#include "gui/skin/SkinArt.h"

namespace {

constexpr int kW = 600, kH = 28, kL = 180, kM = 190, kN = 510;
constexpr int kTab = (kN - kM) / 4, kButtons = kW - kN, kHalf = kH / 2;

using tn::skinart::FillBar;
using tn::skinart::Look;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

QFont font(int pixels, bool bold) { return tn::skinart::Font(pixels, bold); }

// One look of a tab or button face.
void face(QPainter& p, const QRect& r, Look look) {
    tn::skinart::FillFace(p, r, look);
    p.setPen(QColor(12, 18, 44));
    p.drawLine(r.topRight(), r.bottomRight());
}

void label(QPainter& p, const QRect& r, const QString& text, Look look, int pixels = 13) {
    p.setFont(font(pixels, true));
    p.setPen(look == Look::Selected ? QColor(22, 34, 84) : QColor(235, 240, 255));
    p.drawText(r.translated(0, look == Look::Pressed ? 1 : 0), Qt::AlignCenter, text);
}

// The glyphs of the three upper buttons and the player button.
void glyph(QPainter& p, const QRect& r, int which, Look look, bool panelShown) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(look == Look::Selected ? QColor(22, 34, 84) : QColor(235, 240, 255), 2));
    const QPoint c = r.center() + QPoint(0, look == Look::Pressed ? 1 : 0);
    switch (which) {
    case 0: p.drawLine(c + QPoint(-5, 3), c + QPoint(4, 3)); break;
    case 1: p.drawRect(QRect(c - QPoint(4, 4), QSize(9, 8))); break;
    case 2:
        p.drawLine(c + QPoint(-4, -4), c + QPoint(4, 4));
        p.drawLine(c + QPoint(-4, 4), c + QPoint(4, -4));
        break;
    default: {
        p.setFont(font(11, true));
        p.drawText(r.translated(0, look == Look::Pressed ? 1 : 0), Qt::AlignCenter,
                   panelShown ? u("플레이어 ▶") : u("◀ 플레이어"));
    }
    }
}

// caption0 normal, 1 hover (and an inactive window's left part), 2 pressed (and the lower half
// while the player panel is hidden), 3 the selected tab (and hovering the hidden panel's button).
QImage caption(int index) {
    QImage image(kW, kH, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    FillBar(p, QRect(0, 0, kW, kH), QColor(30, 46, 98), QColor(14, 22, 58));
    // The name; greyed in the inactive look.
    const bool inactive = index == 1;
    p.setFont(font(17, true));
    p.setPen(inactive ? QColor(150, 160, 190) : QColor(255, 255, 255));
    p.drawText(QRect(12, 0, kL - 12, kH), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tavenora"));
    p.setFont(font(10, false));
    p.setPen(inactive ? QColor(120, 130, 160) : QColor(150, 190, 255));
    p.drawText(QRect(100, 0, kL - 100, kH - 4), Qt::AlignBottom | Qt::AlignLeft, QStringLiteral("6.42"));
    const Look look = index == 0 ? Look::Normal : index == 1 ? Look::Hover : index == 2 ? Look::Pressed : Look::Selected;
    const char* tabs[] = {"검색", "전송", "라이브러리", "설정"};
    for (int k = 0; k < 4; ++k) {
        const QRect r(kM + k * kTab, 0, kTab, kH);
        face(p, r, look);
        label(p, r, u(tabs[k]), look);
    }
    const int e = kButtons / 3;
    for (int b = 0; b < 3; ++b) {
        const QRect r(kN + b * e, 0, b == 2 ? kButtons - 2 * e : e, kHalf);
        const Look upper = look == Look::Selected ? Look::Normal : look;
        face(p, r, upper);
        glyph(p, r, b, upper, true);
    }
    // Lower half: the player button; pictures 2 and 3 show it for the hidden panel.
    const QRect lower(kN, kHalf, kButtons, kH - kHalf);
    const Look lowerLook = index == 0 ? Look::Normal : index == 1 ? Look::Hover : index == 2 ? Look::Normal : Look::Hover;
    face(p, lower, lowerLook);
    glyph(p, lower, 3, lowerLook, index < 2);
    p.setPen(QColor(8, 12, 30));
    p.drawLine(0, kH - 1, kW, kH - 1);
    return image;
}

QImage trayIcon(bool online) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(online ? QColor(40, 110, 220) : QColor(130, 130, 140));
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.drawEllipse(QRect(2, 2, 28, 28));
    p.setFont(font(20, true));
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("T"));
    return image;
}

QImage statusBack() {
    QImage image(380, 100, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    FillBar(p, QRect(0, 0, 380, 100), QColor(28, 44, 104), QColor(8, 14, 48));
    FillBar(p, QRect(0, 0, 380, 36), QColor(58, 84, 160), QColor(30, 46, 106));
    p.setPen(QColor(100, 130, 210));
    p.drawLine(0, 36, 380, 36);
    p.setBrush(QColor(40, 110, 220));
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.drawEllipse(QRect(16, 6, 24, 24));
    p.setFont(font(16, true));
    p.drawText(QRect(16, 6, 24, 24), Qt::AlignCenter, QStringLiteral("T"));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn-make-skin OUTDIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString skin = out + QStringLiteral("/SKIN/DEFAULT");
    const QString res = out + QStringLiteral("/res");
    if (!QDir().mkpath(skin) || !QDir().mkpath(res)) return 1;
    bool ok = true;
    for (int i = 0; i < 4; ++i) ok = tn::skinart::Save(caption(i), skin + QStringLiteral("/caption%1.bmp").arg(i), "BMP") && ok;
    QFile ui(skin + QStringLiteral("/ui.txt"));
    ok = ui.open(QIODevice::WriteOnly) && ui.write(QStringLiteral("%1\r\n%2\r\n%3\r\n").arg(kL).arg(kM).arg(kN).toLatin1()) > 0 && ok;
    ui.close();
    ok = tn::skinart::Save(trayIcon(true), res + QStringLiteral("/TrayOnline.png"), "PNG") && ok;
    ok = tn::skinart::Save(trayIcon(false), res + QStringLiteral("/TrayOffline.png"), "PNG") && ok;
    ok = tn::skinart::Save(statusBack(), res + QStringLiteral("/StatusBack.bmp"), "BMP") && ok;
    ok = tn::skinart::DrawPlayerSkin(skin) && ok;
    return ok ? 0 : 1;
}
