// tn-make-setup-bitmaps OUT.cpp: draws the setup program's built-in bitmaps at build time and
// writes them, as PNG bytes, into a C++ source that defines SetupBitmapData (SetupBitmaps.h).
//
// The faces carry their own labels, as the design's bitmaps do; the backgrounds leave the
// controls' places plain, so the dialogs' controls sit on them cleanly.

#include "setup/forms/SetupBitmaps.h"
#include "setup/forms/SetupLayout.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <map>

namespace {

using namespace tn::setup::forms;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const QColor kPanel{QRgb(kPanelRgb)};
const QColor kNavy(24, 42, 92);
const QColor kNavyLight(52, 84, 160);
const QColor kInk(34, 40, 56);

// Sizes are in pixels, not points, so the labels keep their size whatever the screen's resolution
// setting.
QFont font(int pixels, bool bold)
{
    QFont f(QStringLiteral("NanumGothic"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QRect rect(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// The format has no transparency and the fill covers each pixel, so the corners left free by a
// rounded face show the panel colour.
QImage canvas(int w, int h, const QColor& fill)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// The title bar both backgrounds start with: the product's name over a dark band.
void titleBar(QPainter& p, int width, int height)
{
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, kNavyLight);
    g.setColorAt(1, kNavy);
    p.fillRect(QRect(0, 0, width, height), g);
    p.setPen(QColor(236, 242, 255));
    p.setFont(font(height >= 40 ? 16 : 13, true));
    p.drawText(QRect(14, 0, width - 28, height), Qt::AlignVCenter | Qt::AlignLeft, u("Tavenora Setup"));
    // A small mark at the right: three notes' heads.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Drawn from right to left, each head more opaque than the last: for i = 0, 1, 2 the centre
    // lies 22, 36 and 50 pixels from the right edge, 3 pixels above, below and above the middle,
    // with alpha 120, 165 and 210.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(236, 242, 255, 120 + 45 * i));
        p.drawEllipse(QPointF(width - 22 - 14 * i, height / 2.0 + (i % 2 ? 3 : -3)), 4, 4);
    }
    // Switched off again because the callers go on to draw one-pixel lines with the same painter,
    // which should stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Called last, so that the border lies over the title bar and the rules that run the full width.
// With a one-pixel pen drawRect covers one pixel more than the size given, hence the - 1 to keep
// the right and bottom lines inside the image.
void frame(QPainter& p, int width, int height)
{
    p.setPen(kNavy);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width - 1, height - 1);
}

QImage promptBackground()
{
    QImage image = canvas(kPromptWidth, kPromptHeight, kPanel);
    QPainter p(&image);
    titleBar(p, kPromptWidth, kPromptCaption);
    // A white card behind the message and the progress line, the buttons below it on the panel.
    const QRect card = rect(kPromptText).adjusted(-8, -6, 8, 6);
    p.fillRect(card, Qt::white);
    p.setPen(QColor(208, 216, 232));
    p.drawRect(card.adjusted(0, 0, -1, -1));
    p.fillRect(QRect(0, kPromptHeight - 48, kPromptWidth, 1), QColor(214, 222, 238));
    p.setPen(QColor(120, 132, 160));
    p.setFont(font(11, false));
    p.drawText(QRect(14, kPromptHeight - 44, kPromptWidth - 28, 40), Qt::AlignVCenter | Qt::AlignRight,
               u("(주) Tavenora"));
    frame(p, kPromptWidth, kPromptHeight);
    return image;
}

QImage agreementBackground()
{
    QImage image = canvas(kAgreementWidth, kAgreementHeight, kPanel);
    QPainter p(&image);
    titleBar(p, kAgreementWidth, kAgreementCaption);
    // The heading, the rule and the introduction take their left edge and width from the text
    // view, but their heights are fixed. If the view moves up in the layout, check that it still
    // starts below the introduction, whose space ends at 230.
    const QRect text = rect(kAgreementText);
    p.setPen(kInk);
    p.setFont(font(20, true));
    p.drawText(QRect(text.left(), 64, text.width(), 34), Qt::AlignLeft | Qt::AlignVCenter, u("서비스 이용약관"));
    p.fillRect(QRect(text.left(), 104, text.width(), 2), kNavyLight);
    p.setFont(font(13, false));
    p.drawText(QRect(text.left(), 120, text.width(), 110), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               u("Tavenora를 설치하기 전에 아래의 이용약관을 끝까지 읽어 주십시오.\n"
                 "약관에 동의하셔야 설치를 계속할 수 있습니다.\n\n"
                 "동의하시면 \"동의합니다\"를 고른 뒤 확인을 누르십시오."));
    // The text view's frame, just outside the view.
    p.setPen(QColor(160, 172, 200));
    // The outline runs two pixels outside the view and leaves one plain pixel between them. For a
    // view covering columns 10 to 109, the lines fall on columns 8 and 111, so the control does
    // not paint over its frame.
    p.drawRect(text.adjusted(-2, -2, 1, 1));
    p.fillRect(QRect(0, kAgreementHeight - 62, kAgreementWidth, 1), QColor(214, 222, 238));
    frame(p, kAgreementWidth, kAgreementHeight);
    return image;
}

enum class Look { Up, Down, Disabled };

// A button face with its label; `accent` faces are the blue ones.
QImage face(int w, int h, const char* label, bool accent, Look look)
{
    QImage image = canvas(w, h, kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = accent ? QColor(88, 128, 214) : QColor(250, 251, 253);
    QColor bottom = accent ? QColor(38, 72, 156) : QColor(214, 220, 232);
    // Reversing the gradient makes the face look pressed in; the label also moves down one pixel
    // below. The disabled colours come afterwards and replace both ends, for accent faces too.
    if (look == Look::Down)
        std::swap(top, bottom);
    if (look == Look::Disabled) {
        top = QColor(226, 229, 235);
        bottom = QColor(206, 210, 218);
    }
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    QPainterPath path;
    // The half-pixel offset centres the one-pixel outline on whole pixels, from 0.5 to w - 0.5. On
    // whole coordinates antialiasing would spread it over two rows of pixels.
    path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.fillPath(path, g);
    p.setPen(look == Look::Disabled ? QColor(176, 182, 194) : accent ? kNavy : QColor(128, 138, 160));
    p.drawPath(path);
    p.setFont(font(12, true));
    p.setPen(look == Look::Disabled ? QColor(160, 166, 178) : accent ? QColor(255, 255, 255) : kInk);
    p.drawText(QRect(0, look == Look::Down ? 1 : 0, w, h), Qt::AlignCenter, u(label));
    return image;
}

// A radio of the agreement: its circle, filled when chosen, and its words.
QImage radio(int w, int h, const char* label, bool chosen)
{
    QImage image = canvas(w, h, kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(96, 108, 140));
    p.setBrush(Qt::white);
    // The circle's diameter comes from the height, so the radio must be wider than it is high for
    // its words to fit. With a height of 16 the ring is 14 across, the dot 9, and the words start
    // at 19.
    p.drawEllipse(QRectF(1, 1, h - 2, h - 2));
    if (chosen) {
        p.setPen(Qt::NoPen);
        p.setBrush(kNavyLight);
        p.drawEllipse(QRectF(3.5, 3.5, h - 7, h - 7));
    }
    p.setPen(kInk);
    p.setFont(font(12, chosen));
    // The rectangle reaches one pixel beyond the image above and below, which gives the font more
    // room while the words stay centred on the circle.
    p.drawText(QRect(h + 3, -1, w - h - 3, h + 2), Qt::AlignLeft | Qt::AlignVCenter, u(label));
    return image;
}

// Draws each bitmap once and keys it by its id. The map hands them out in ascending id order, so
// the generated source does not depend on the order of this list. An id entered twice would keep
// only its first image.
std::map<int, QImage> drawAll()
{
    // The prompt's and the message box's faces all take the size of the prompt's OK button, so the
    // layout's other buttons in those dialogs have to match it.
    const int bw = kPromptOk.width, bh = kPromptOk.height;
    return {
        {IDB_PROMPT_OK, face(bw, bh, "설치시작", true, Look::Up)},
        {IDB_PROMPT_OK_DOWN, face(bw, bh, "설치시작", true, Look::Down)},
        {IDB_PROMPT_CANCEL, face(bw, bh, "취소", false, Look::Up)},
        {IDB_PROMPT_CANCEL_DOWN, face(bw, bh, "취소", false, Look::Down)},
        {IDB_MESSAGE_OK, face(bw, bh, "확인", true, Look::Up)},
        {IDB_MESSAGE_OK_DOWN, face(bw, bh, "확인", true, Look::Down)},
        {IDB_MESSAGE_CANCEL, face(bw, bh, "닫기", false, Look::Up)},
        {IDB_MESSAGE_CANCEL_DOWN, face(bw, bh, "닫기", false, Look::Down)},
        {IDB_AGREE_OK, face(kAgreeOk.width, kAgreeOk.height, "확인", true, Look::Up)},
        {IDB_AGREE_OK_DOWN, face(kAgreeOk.width, kAgreeOk.height, "확인", true, Look::Down)},
        {IDB_AGREE_OK_DISABLED, face(kAgreeOk.width, kAgreeOk.height, "확인", true, Look::Disabled)},
        {IDB_AGREE_CANCEL, face(kAgreeCancel.width, kAgreeCancel.height, "취소", false, Look::Up)},
        {IDB_AGREE_CANCEL_DOWN, face(kAgreeCancel.width, kAgreeCancel.height, "취소", false, Look::Down)},
        {IDB_AGREE_YES, radio(kAgreeYes.width, kAgreeYes.height, "동의합니다", false)},
        {IDB_AGREE_YES_CHOSEN, radio(kAgreeYes.width, kAgreeYes.height, "동의합니다", true)},
        {IDB_AGREE_NO, radio(kAgreeNo.width, kAgreeNo.height, "동의하지않습니다", false)},
        {IDB_AGREE_NO_CHOSEN, radio(kAgreeNo.width, kAgreeNo.height, "동의하지않습니다", true)},
        {IDB_AGREEMENT_BACKGROUND, agreementBackground()},
        {IDB_PROMPT_BACKGROUND, promptBackground()},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn-make-setup-bitmaps OUT.cpp\n");
        return 2;
    }
    // Must exist before drawAll, since Qt needs the application object for fonts and text drawing.
    QGuiApplication app(argc, argv);
    QByteArray out = "// Drawn by tn-make-setup-bitmaps at build time.\n"
                     "#include \"setup/forms/SetupBitmaps.h\"\n\n"
                     "namespace tn::setup::forms {\nnamespace {\n";
    // Collected beside the arrays in the same pass, so each array gets exactly one case in the
    // switch that is appended at the end.
    QByteArray cases;
    for (const auto& [id, image] : drawAll()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The output file is opened only after all images are encoded, so a failure here leaves an
        // earlier output untouched.
        if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG"))
            return 1;
        const QByteArray name = "k" + QByteArray::number(id);
        out += "constexpr unsigned char " + name + "[] = {";
        // A new line starts at every 24th byte, the first included. The values are written as
        // unsigned numbers because PNG data holds bytes above 127.
        for (qsizetype i = 0; i < png.size(); ++i)
            out += (i % 24 ? "" : "\n    ") + QByteArray::number(uchar(png[i])) + ",";
        out += "\n};\n";
        // The generated case returns the array with its sizeof, since the data contains zero bytes
        // and its length cannot be found by looking for a terminator.
        cases += "    case " + QByteArray::number(id) + ": return {reinterpret_cast<const char*>(" + name +
                 "), sizeof " + name + "};\n";
    }
    out += "}  // namespace\n\nstd::string_view SetupBitmapData(int id)\n{\n    switch (id) {\n" + cases +
           "    default: return {};\n    }\n}\n\n}  // namespace tn::setup::forms\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write also ends with 1, so the build stops instead of compiling a truncated source.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size())
        return 1;
    return 0;
}
