// tn-make-lumeo-skin OUTDIR [ICON]: draws lumeo's default skin into OUTDIR at build time: every
// bitmap a skin provides, as 24-bit BMP files. Key colour (transparent) RGB(0, 255, 255), as
// ui.txt says. With ICON, also the program's icon file (32 x 32 and 16 x 16) that the tray and
// lumeo's file class show.
//
// The background is 424 x 336: rounded key-coloured corners, a hole to hang the window by at
// the top right, and the content rectangle of ui.txt (12, 24, 400 x 300) inside a frame.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <QFile>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kKey(0, 255, 255);
constexpr int kBackgroundW = 424, kBackgroundH = 336;
constexpr int kButtonW = 28, kButtonH = 22, kPageButtonW = 44;

QString outDir;
bool failed = false;

void Save(const QImage& image, const char* name) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (!rgb.save(outDir + QLatin1Char('/') + QLatin1String(name), "BMP")) {
        std::fprintf(stderr, "tn-make-lumeo-skin: %s could not be written\n", name);
        failed = true;
    }
}

// lumeo's mark at one size: a green disc with a white note, transparent around it.
QImage Mark(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 190, 90));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    p.setBrush(Qt::white);
    const qreal u = size / 16.0;
    p.drawEllipse(QRectF(4 * u, 9 * u, 4 * u, 3 * u));
    p.drawRect(QRectF(7 * u, 3 * u, 1.2 * u, 7.5 * u));
    p.drawRect(QRectF(7 * u, 3 * u, 4 * u, 1.5 * u));
    return image;
}

void Put16(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8 & 0xFF));
}
void Put32(QByteArray& out, uint32_t v) {
    Put16(out, int(v & 0xFFFF));
    Put16(out, int(v >> 16));
}

// An .ico file: the directory, then per image a 32-bit DIB (rows bottom-up, blue green red
// alpha, height doubled for the mask) and its AND mask (1 bit a pixel, rows padded to 4 bytes,
// set where the pixel is transparent).
QByteArray IconFile(const std::vector<QImage>& images) {
    QByteArray out, data;
    Put16(out, 0);
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, int(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const QImage& source : images) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width(), h = image.height(), maskStride = (w + 31) / 32 * 4;
        QByteArray dib;
        Put32(dib, 40);
        Put32(dib, uint32_t(w));
        Put32(dib, uint32_t(h * 2));
        Put16(dib, 1);
        Put16(dib, 32);
        Put32(dib, 0);  // uncompressed
        Put32(dib, uint32_t((w * 4 + maskStride) * h));
        for (int i = 0; i < 4; ++i) Put32(dib, 0);
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) Put32(dib, image.pixel(x, y));  // 0xAARRGGBB: B, G, R, A
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, 0);
            for (int x = 0; x < w; ++x)
                if (qAlpha(image.pixel(x, y)) == 0) row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
            dib.append(row);
        }
        out.append(char(w));
        out.append(char(h));
        out.append(char(0));  // no palette
        out.append(char(0));
        Put16(out, 1);   // planes
        Put16(out, 32);  // bits
        Put32(out, uint32_t(dib.size()));
        Put32(out, offset);
        offset += uint32_t(dib.size());
        data.append(dib);
    }
    return out + data;
}

void SaveIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(IconFile({Mark(32), Mark(16)})) < 0 || !file.flush()) {
        std::fprintf(stderr, "tn-make-lumeo-skin: %s could not be written\n", qPrintable(path));
        failed = true;
    }
}

QImage Blank(int w, int h, const QColor& fill) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

QFont Font(int pixels, bool bold = true) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A bevelled face: light upper left, dark lower right, a gradient between.
void Face(QPainter& p, const QRect& r, const QColor& top, const QColor& bottom, bool pressed = false) {
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, pressed ? bottom : top);
    fill.setColorAt(1, pressed ? top : bottom);
    p.fillRect(r, fill);
    p.setPen(pressed ? bottom.darker(160) : top.lighter(140));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pressed ? top.lighter(140) : bottom.darker(160));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void Label(QPainter& p, const QRect& r, const QString& text, int pixels, const QColor& colour = QColor(235, 242, 255)) {
    p.setFont(Font(pixels));
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

// A button bitmap: a face and a glyph drawn by `glyph` into the face's rectangle.
QImage Button(int w, int h, const std::function<void(QPainter&, const QRect&)>& glyph) {
    QImage image = Blank(w, h, kKey);
    QPainter p(&image);
    Face(p, QRect(0, 0, w, h), QColor(70, 96, 170), QColor(24, 36, 84));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 242, 255));
    glyph(p, QRect(0, 0, w, h));
    return image;
}

QImage TextButton(int w, int h, const char* text) {
    return Button(w, h, [text](QPainter& p, const QRect& r) { Label(p, r, QString::fromUtf8(text), r.height() > 16 ? 11 : 9); });
}

// A triangle pointing right (dir 1) or left (-1) centred at c.
void Triangle(QPainter& p, QPointF c, int dir, double size) {
    const QPointF points[3] = {c + QPointF(-dir * size / 2, -size / 2), c + QPointF(dir * size / 2, 0),
                               c + QPointF(-dir * size / 2, size / 2)};
    p.drawPolygon(points, 3);
}

void Background() {
    QImage image = Blank(kBackgroundW, kBackgroundH, kKey);
    QPainter p(&image);
    // The body: a rounded rectangle, drawn without smoothing so that its edge holds no key-like
    // colour; the corners stay key.
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, kBackgroundW, kBackgroundH), 18, 18);
    QLinearGradient metal(0, 0, 0, kBackgroundH);
    metal.setColorAt(0, QColor(58, 70, 112));
    metal.setColorAt(1, QColor(18, 22, 44));
    p.fillPath(body, metal);
    // The name in the top strip.
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(Font(13));
    p.setPen(QColor(210, 225, 255));
    p.drawText(QRect(20, 2, 200, 20), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("lumeo"));
    // The inset around the content.
    p.setPen(QColor(10, 12, 26));
    p.drawRect(11, 23, 401, 301);
    p.fillRect(12, 24, 400, 300, QColor(8, 10, 20));
    // The hole to hang the window by: a ring round a key-coloured disc.
    p.setBrush(QColor(140, 150, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(kBackgroundW - 30, 12), 8, 8);
    p.setBrush(kKey);
    p.drawEllipse(QPoint(kBackgroundW - 30, 12), 5, 5);
    Save(image, "background.bmp");
}

// A 64 x 64 backdrop tile in the page's hue: a soft diagonal pattern that tiles seamlessly.
void Tile(const char* name, int hue) {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d = (x + y) % 32;
            const int band = d < 16 ? d : 32 - d;
            image.setPixelColor(x, y, QColor::fromHsv(hue, 140, 56 + band * 4));
        }
    Save(image, name);
}

// A group box: a dark translucent-looking panel with a lit edge (the layout blends it).
void GroupBox(const char* name, int w, int h) {
    QImage image = Blank(w, h, QColor(30, 36, 60));
    QPainter p(&image);
    p.setPen(QColor(110, 130, 190));
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(QColor(60, 70, 110));
    p.drawRect(1, 1, w - 3, h - 3);
    Save(image, name);
}

// A slider's seven segments: 0 thumb dragged, 1 thumb, 2 low arrow pressed, 3 low arrow,
// 4 track, 5 high arrow, 6 high arrow pressed. Horizontal: left to right. Vertical: counted
// from the bottom, the low end is the bottom.
void Slider(bool vertical) {
    constexpr int s = 12;
    QImage strip = Blank(7 * s, s, kKey);
    QPainter p(&strip);
    auto cell = [&](int i) { return QRect(i * s, 0, s, s); };
    // Thumbs: a disc on the key colour.
    p.setPen(Qt::NoPen);
    for (int i : {0, 1}) {
        p.setBrush(i == 0 ? QColor(255, 220, 120) : QColor(210, 225, 255));
        p.drawEllipse(cell(i).adjusted(1, 1, -1, -1));
    }
    // Arrows: low end points left (down), high end right (up).
    for (int i : {2, 3, 5, 6}) {
        const bool pressed = i == 2 || i == 6;
        Face(p, cell(i), QColor(70, 96, 170), QColor(24, 36, 84), pressed);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 242, 255));
        Triangle(p, QPointF(cell(i).center()) + QPointF(0.5, 0.5), i < 4 ? -1 : 1, 6);
    }
    // The track: a groove.
    p.fillRect(cell(4), QColor(20, 24, 44));
    p.fillRect(QRect(4 * s, s / 2 - 1, s, 3), QColor(90, 110, 170));
    p.end();
    if (!vertical) {
        Save(strip, "cc-sliderh.bmp");
        return;
    }
    // Turned a quarter to the left: the strip's left end (segment 0) at the bottom, the low
    // arrow pointing down.
    Save(strip.transformed(QTransform().rotate(-90)), "cc-sliderv.bmp");
}

// The time digits 0 to 9, then the two separators (":" and "."), as a vertical strip.
void TimeDigits() {
    constexpr int w = 12, h = 18;
    QImage image = Blank(w, h * 12, kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const char* glyphs[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", "."};
    for (int i = 0; i < 12; ++i) {
        p.fillRect(QRect(0, i * h, w, h), QColor(6, 10, 24));
        Label(p, QRect(0, i * h, w, h), QString::fromLatin1(glyphs[i]), 16, QColor(120, 255, 160));
    }
    Save(image, "ma-time.bmp");
}

void CheckBox() {
    constexpr int s = 12;
    QImage image = Blank(s, 2 * s, kKey);
    QPainter p(&image);
    for (int i = 0; i < 2; ++i) {
        const QRect r(0, i * s, s, s);
        Face(p, r, QColor(24, 36, 84), QColor(70, 96, 170), true);
        if (i == 1) p.fillRect(r.adjusted(3, 3, -3, -3), QColor(120, 255, 160));
    }
    Save(image, "cc-checkbox.bmp");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: tn-make-lumeo-skin OUTDIR [ICON]\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "tn-make-lumeo-skin: %s cannot be made\n", argv[1]);
        return 1;
    }
    Background();
    Tile("tile-ma.bmp", 225);
    Tile("tile-pl.bmp", 160);
    Tile("tile-mi.bmp", 280);
    Tile("tile-co.bmp", 30);

    // The transport buttons: previous, stop, play/pause, next.
    Save(Button(kButtonW, kButtonH,
                [](QPainter& p, const QRect& r) {
                    const QPointF c = QPointF(r.center()) + QPointF(0.5, 0.5);
                    p.drawRect(QRectF(c.x() - 6, c.y() - 5, 2, 10));
                    Triangle(p, c + QPointF(1, 0), -1, 10);
                }),
         "to-bt-prev.bmp");
    Save(Button(kButtonW, kButtonH,
                [](QPainter& p, const QRect& r) { p.drawRect(QRectF(QPointF(r.center()) + QPointF(-4, -4), QSizeF(9, 9))); }),
         "to-bt-stop.bmp");
    Save(Button(kButtonW, kButtonH,
                [](QPainter& p, const QRect& r) { Triangle(p, QPointF(r.center()) + QPointF(1.5, 0.5), 1, 11); }),
         "to-bt-play.bmp");
    Save(Button(kButtonW, kButtonH,
                [](QPainter& p, const QRect& r) {
                    const QPointF c = QPointF(r.center()) + QPointF(0.5, 0.5);
                    Triangle(p, c - QPointF(1, 0), 1, 10);
                    p.drawRect(QRectF(c.x() + 4, c.y() - 5, 2, 10));
                }),
         "to-bt-next.bmp");
    // The page buttons.
    Save(TextButton(kPageButtonW, kButtonH, "MAIN"), "to-page-ma.bmp");
    Save(TextButton(kPageButtonW, kButtonH, "LIST"), "to-page-pl.bmp");
    Save(TextButton(kPageButtonW, kButtonH, "MIX"), "to-page-mi.bmp");
    Save(TextButton(kPageButtonW, kButtonH, "CONF"), "to-page-co.bmp");
    Save(TextButton(64, 16, "SYSTEM"), "to-system.bmp");
    GroupBox("to-groupbox.bmp", 400, kButtonH + 6);

    // The main page.
    GroupBox("ma-groupbox.bmp", 376, 120);
    {
        // Three display modes as a strip of frames.
        QImage modes = Blank(60, 3 * 14, kKey);
        QPainter p(&modes);
        const char* names[3] = {"TRANS", "SOLID", "BACK"};
        for (int i = 0; i < 3; ++i) {
            Face(p, QRect(0, i * 14, 60, 14), QColor(70, 96, 170), QColor(24, 36, 84));
            Label(p, QRect(0, i * 14, 60, 14), QString::fromLatin1(names[i]), 9);
        }
        p.end();
        Save(modes, "ma-mode.bmp");
    }
    TimeDigits();
    {
        QImage wave = Blank(120, 32, QColor(6, 10, 24));
        QPainter p(&wave);
        p.setPen(QColor(60, 200, 120));
        for (int x = 0; x < 120; x += 4) p.drawLine(x, 16 - (x % 24) / 3, x + 4, 16 + (x % 20) / 3);
        p.end();
        Save(wave, "ma-wave.bmp");
    }
    Save(TextButton(20, 16, "<"), "ma-sa-prev.bmp");
    Save(TextButton(20, 16, ">"), "ma-sa-next.bmp");

    // The playlist page.
    // The tool box along the top: the list lies below it.
    GroupBox("pl-groupbox.bmp", 376, 26);
    Save(TextButton(56, 18, "FUNC"), "pl-function.bmp");
    Save(TextButton(40, 18, "ADD"), "pl-add.bmp");
    Save(TextButton(40, 18, "DEL"), "pl-remove.bmp");
    Save(TextButton(20, 18, "^"), "pl-itemup.bmp");
    Save(TextButton(20, 18, "v"), "pl-itemdown.bmp");

    // The mixer page.
    // The tab bar along the top: the tabs lie below it.
    GroupBox("mi-groupbox.bmp", 376, 26);
    Save(TextButton(48, 18, "SLIDE"), "mi-page-sl.bmp");
    Save(TextButton(48, 18, "EQ"), "mi-page-eq.bmp");
    Save(TextButton(48, 18, "EFFECT"), "mi-page-ef.bmp");
    Save(TextButton(48, 18, "DJ"), "mi-page-dj.bmp");
    Save(TextButton(20, 18, "<"), "mi-prev.bmp");
    Save(TextButton(20, 18, ">"), "mi-next.bmp");

    // The common widgets.
    Save(Button(12, 12, [](QPainter&, const QRect&) {}), "cc-button.bmp");
    CheckBox();
    Slider(false);
    Slider(true);
    if (argc == 3) SaveIcon(QString::fromLocal8Bit(argv[2]));
    return failed ? 1 : 0;
}
