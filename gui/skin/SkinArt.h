#pragma once
// What the pictures of the default skin are drawn with: the skin's font, its gradients and the
// writing of a picture. Build time only (tn-make-skin); needs a QGuiApplication.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace tn::skinart {

enum class Look { Normal, Hover, Pressed, Selected };

inline QFont Font(int pixels, bool bold) {
    QFont f(QStringLiteral("NanumGothic"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A top-to-bottom gradient over r.
inline void FillBar(QPainter& p, const QRect& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// The face of a tab or button in one look.
inline void FillFace(QPainter& p, const QRect& r, Look look) {
    switch (look) {
    case Look::Normal: FillBar(p, r, QColor(44, 64, 120), QColor(22, 34, 74)); break;
    case Look::Hover: FillBar(p, r, QColor(78, 108, 184), QColor(44, 66, 130)); break;
    case Look::Pressed: FillBar(p, r, QColor(16, 24, 56), QColor(30, 44, 92)); break;
    case Look::Selected: FillBar(p, r, QColor(236, 242, 255), QColor(196, 210, 240)); break;
    }
}

inline bool Save(const QImage& image, const QString& path, const char* format) {
    if (image.save(path, format)) return true;
    std::fprintf(stderr, "tn-make-skin: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
}

}  // namespace tn::skinart
