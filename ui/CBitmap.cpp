/*
 * Keeps a picture in memory as a 24-bit DIB, with rows bottom-up and each pixel stored as blue,
 * green, red, and loads, fills, copies, letters and paints it. The buffer, width, height and
 * stride describe one picture and have to change together; an empty buffer means no picture, and
 * the drawing calls then do nothing. Callers count rows from the top, and pixel() finds the place
 * in memory. The opaque copies all end in CopyFrom, which clips to both pictures, while text takes
 * a detour through a QImage and comes back through adopt.
 */
#include "ui/CBitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "ui/Dib.h"
#include "ui/Text.h"

namespace tn::ui {

namespace {

// Larger pictures are refused rather than allocated.
constexpr int kMaxSide = 32768;
// The side limit alone would still admit 32768 x 32768, which is 3 GiB of pixels, so the total is
// held to 256 MiB as well.
constexpr size_t kMaxBytes = size_t{256} << 20;

// A Colour carries red in its lowest byte and blue in the third: 0x0000FF is red.
QColor qcolour(CBitmap::Colour c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The part of a w x h copy from (sx, sy) of a source to (x, y) that lies inside both.
struct Span {
    int x, y, sx, sy, w, h;
};
// Moves both starting points together, so each remaining pixel keeps its partner. With x = -5, sx
// = -3 and w = 20, the source step gives x = -2, sx = 0, w = 17, and the destination step then
// gives x = 0, sx = 2, w = 15. The destination must come second: its step only raises sx, so the
// source start stays inside.
bool clip(Span& s, int sourceW, int sourceH, int destW, int destH) {
    if (s.sx < 0) { s.x -= s.sx; s.w += s.sx; s.sx = 0; }
    if (s.sy < 0) { s.y -= s.sy; s.h += s.sy; s.sy = 0; }
    if (s.x < 0) { s.sx -= s.x; s.w += s.x; s.x = 0; }
    if (s.y < 0) { s.sy -= s.y; s.h += s.y; s.y = 0; }
    s.w = std::min({s.w, sourceW - s.sx, destW - s.x});
    s.h = std::min({s.h, sourceH - s.sy, destH - s.y});
    // Sizes that were zero or negative, or became so above, mean there is nothing to copy.
    return s.w > 0 && s.h > 0;
}

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// A 24-bit uncompressed bottom-up bitmap file holds its rows as a DIB does: they are read
// straight in (no decoding, no converted copies). False for any other file, which Qt's reader
// then takes as before.
bool ReadPlainBmp(const std::string& diskPath, std::vector<uint8_t>& bits, int& width, int& height) {
    // O_NONBLOCK keeps the open from hanging when the path names a FIFO. The check for a regular
    // file then turns such paths away.
    platform::UniqueFd fd(::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint8_t h[54];
    // 54 bytes are the 14-byte file header and the 40-byte basic info header. A shorter file fails
    // here.
    if (::pread(fd.get(), h, sizeof h, 0) != ssize_t(sizeof h) || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t offset = Le32(h + 10), infoSize = Le32(h + 14);
    // Read as signed because a negative height marks a top-down file. Its rows are in the wrong
    // order for a straight read, so it is left to Qt.
    const auto w = int32_t(Le32(h + 18)), rows = int32_t(Le32(h + 22));
    // Accepts the three info header sizes listed, one plane, 24 bits and no compression. Pixel
    // data must begin after the headers, and infoSize is already known to be small when it is
    // added to 14.
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || Le16(h + 26) != 1 || Le16(h + 28) != 24 ||
        Le32(h + 30) != 0 || w <= 0 || rows <= 0 || w > kMaxSide || rows > kMaxSide || offset < 14 + infoSize)
        return false;
    const size_t stride = size_t(DibStride(w)), bytes = stride * size_t(rows);
    // The sum is made in 64 bits, so a huge offset cannot wrap and pass for a file that is long
    // enough.
    if (bytes > kMaxBytes || uint64_t(st.st_size) < uint64_t(offset) + bytes) return false;
    bits.resize(bytes);
    if (::pread(fd.get(), bits.data(), bytes, off_t(offset)) != ssize_t(bytes)) return false;
    // The rows' padding is whatever the file holds; a DIB of ours keeps it zero.
    if (const size_t used = size_t(w) * 3; used < stride)
        for (size_t y = 0; y < size_t(rows); ++y) std::memset(bits.data() + y * stride + used, 0, stride - used);
    width = w;
    height = rows;
    return true;
}

}  // namespace

bool CBitmap::Create(int width, int height, Colour colour) {
    // Done before the size is checked, so a refused Create leaves no picture instead of the old
    // one.
    Clear();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // Widened before multiplying, since stride times height can exceed an int at the largest
    // sides.
    const size_t bytes = static_cast<size_t>(DibStride(width)) * height;
    if (bytes > kMaxBytes) return false;
    bits_.assign(bytes, 0);
    width_ = width;
    height_ = height;
    stride_ = DibStride(width);
    // Has to follow the size fields: Fill writes through SetPixel, which ignores anything outside
    // the width and height.
    Fill(colour);
    return true;
}

bool CBitmap::LoadFromFile(const std::string& path) {
    Clear();
    const auto utf8 = platform::cp949ToUtf8(path);
    if (!utf8) return false;
    // Width and height are stored only on success, and the stride is left to the caller to set.
    if (ReadPlainBmp(*utf8, bits_, width_, height_)) {
        stride_ = DibStride(width_);
        return true;
    }
    // A plain read that failed late may have left a sized buffer without a width or height, so
    // everything is reset before the second attempt.
    Clear();
    QImage image;
    if (!image.load(U(*utf8), "BMP") || image.width() > kMaxSide || image.height() > kMaxSide) return false;
    adopt(image);
    // adopt leaves no picture when the conversion fails, and the handle shows which way it went.
    return GetHandle() != nullptr;
}

void CBitmap::Clear() {
    bits_.clear();
    // clear() keeps the capacity; this asks for the memory to be given back.
    bits_.shrink_to_fit();
    width_ = height_ = stride_ = 0;
}

void CBitmap::adopt(const QImage& image) {
    // Converted into a local buffer first, so the old pixels are replaced only by a complete
    // result. A failed conversion leaves no picture.
    std::vector<uint8_t> bits = ImageToDib(image);
    if (bits.empty()) {
        Clear();
        return;
    }
    bits_ = std::move(bits);
    width_ = image.width();
    height_ = image.height();
    stride_ = DibStride(width_);
}

void CBitmap::Fill(Colour colour) {
    if (bits_.empty()) return;
    // One row by pixels, the others copied from it.
    for (int x = 0; x < width_; ++x) SetPixel(x, 0, colour);
    for (int y = 1; y < height_; ++y) std::memcpy(pixel(0, y), pixel(0, 0), size_t(width_) * 3);
}

CBitmap::Colour CBitmap::GetPixel(int x, int y) const {
    // Reading outside the picture gives kNoColour, and SetPixel ignores such positions, so neither
    // needs a bounds check by its caller.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kNoColour;
    const uint8_t* p = pixel(x, y);
    return Colour(p[2]) | Colour(p[1]) << 8 | Colour(p[0]) << 16;
}

void CBitmap::SetPixel(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = pixel(x, y);
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
}

QImage CBitmap::ToImage() const { return ToImage(width_); }

QImage CBitmap::ToImage(int columns) const { return ToImage(0, 0, columns, height_); }

QImage CBitmap::ToImage(int x, int y, int w, int h) const {
    // The far edges in 64 bits: no position or size given can overflow them.
    const int64_t left = std::max(x, 0), top = std::max(y, 0);
    // A part that reaches past the picture is cut, not padded, so the image returned can be
    // smaller than asked. If nothing is left it is a null image.
    const int64_t right = std::min(int64_t{x} + w, int64_t{width_});
    const int64_t bottom = std::min(int64_t{y} + h, int64_t{height_});
    if (right <= left || bottom <= top) return {};
    // Rows are bottom-up: the part starts in memory at its lowest row.
    return DibToImage(pixel(int(left), int(bottom - 1)), int(right - left), int(bottom - top), stride_);
}

// Works in a fixed order: fill, text, outline. A fill or background colour above 0xFFFFFF means
// none, and without a font only the fill and the outline are done.
void CBitmap::DrawText(const std::string& text, const QFont* font, Colour textColour, Colour backColour,
                       Colour fillColour, int x, int y, int w, int h, bool outline) {
    if (!GetHandle()) return;
    if (fillColour <= 0xFFFFFF) Fill(fillColour);
    if (font) {
        QImage image = ToImage();
        {
            // The inner block ends the painter before adopt reads the image, since Qt wants
            // painting finished first.
            QPainter painter(&image);
            QFont f = *font;
            // The outline needs the text's own colour exactly, not blended edges.
            if (outline) f.setStyleStrategy(QFont::NoAntialias);
            painter.setFont(f);
            painter.setPen(qcolour(textColour));
            if (backColour <= 0xFFFFFF) {
                painter.setBackgroundMode(Qt::OpaqueMode);
                painter.setBackground(qcolour(backColour));
            }
            // Starting one pixel in from x and y leaves room for the outline above and to the
            // left. Text longer than the box is cut off by the clip.
            const QRect box(x + 1, y + 1, w, h);
            painter.setClipRect(box);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FromAnsi(text));
        }
        adopt(image);
    }
    if (outline) this->outline(textColour);
}

// Inverts each pixel that is not text but has a text pixel among its eight neighbours. The text is
// marked in a first pass because inverting can produce the text's own colour: around black
// letters, white turns black, and testing the live pixels would let the outline spread across the
// picture.
void CBitmap::outline(Colour textColour) {
    std::vector<uint8_t> isText(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) isText[size_t(y) * width_ + x] = GetPixel(x, y) == textColour;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            if (isText[size_t(y) * width_ + x]) continue;
            bool touches = false;
            for (int dy = -1; dy <= 1 && !touches; ++dy)
                for (int dx = -1; dx <= 1 && !touches; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    touches = nx >= 0 && ny >= 0 && nx < width_ && ny < height_ && isText[size_t(ny) * width_ + nx];
                }
            if (touches) {
                uint8_t* p = pixel(x, y);
                // Each channel is inverted on its own, so (200, 10, 0) becomes (55, 245, 255).
                p[0] = uint8_t(255 - p[0]);
                p[1] = uint8_t(255 - p[1]);
                p[2] = uint8_t(255 - p[2]);
            }
        }
}

void CBitmap::CopyFrom(const CBitmap* source, int x, int y, int w, int h, int sourceX, int sourceY) {
    if (!source || !source->GetHandle() || !GetHandle()) return;
    Span s{x, y, sourceX, sourceY, w, h};
    // From here on each row and column lies inside both pictures, which the unchecked memcpy calls
    // below rely on.
    if (!clip(s, source->width_, source->height_, width_, height_)) return;
    const size_t rowBytes = static_cast<size_t>(s.w) * 3;
    if (source == this) {
        // Within one picture: read every row before writing any.
        std::vector<uint8_t> rows(rowBytes * s.h);
        for (int r = 0; r < s.h; ++r) std::memcpy(rows.data() + r * rowBytes, pixel(s.sx, s.sy + r), rowBytes);
        for (int r = 0; r < s.h; ++r) std::memcpy(pixel(s.x, s.y + r), rows.data() + r * rowBytes, rowBytes);
        return;
    }
    // Goes row by row through pixel() because the two pictures may differ in height and stride.
    for (int r = 0; r < s.h; ++r) std::memcpy(pixel(s.x, s.y + r), source->pixel(s.sx, s.sy + r), rowBytes);
}

void CBitmap::CopyRect(const CBitmap& source, int x, int y, int sourceX, int sourceY, int w, int h) {
    CopyFrom(&source, x, y, w, h, sourceX, sourceY);
}

void CBitmap::DrawBitmap(const CBitmap& source, int x, int y) {
    CopyFrom(&source, x, y, source.width_, source.height_, 0, 0);
}

// Copies w columns over the source's full height to the top edge. CopyFrom clips when the heights
// differ.
void CBitmap::CopyColumns(const CBitmap* source, int x, int sourceX, int w) {
    if (!source) return;
    CopyFrom(source, x, 0, w, source->height_, sourceX, 0);
}

// Draws the source's left and right ends once and repeats its middle between them. For a source 30
// wide with ends at 10 and 20 and a target of 55, the right end goes to 45 and the middle to 10,
// 20, 30 and 40. The last tile runs on to column 49, so the right end has to be drawn last to
// cover the excess.
void CBitmap::StretchTiled(const CBitmap* source, int leftEnd, int rightStart, int targetWidth) {
    if (!source || !source->GetHandle()) return;
    const int sw = source->width_;
    const int rightPos = targetWidth - (sw - rightStart);
    CopyColumns(source, 0, 0, leftEnd);
    const int middle = rightStart - leftEnd;
    // A middle of zero or less would keep the loop from advancing.
    if (middle > 0) {
        // Copies past our own width would be clipped away: stop there.
        const int end = std::min(rightPos, width_);
        for (int pos = leftEnd; pos < end; pos += middle) CopyColumns(source, pos, leftEnd, middle);
    }
    CopyColumns(source, rightPos, rightStart, sw - rightStart);
}

void CBitmap::DrawTransparent(const CBitmap& source, int x, int y, Colour transparentColour) {
    if (!source.GetHandle() || !GetHandle()) return;
    Span s{x, y, 0, 0, source.width_, source.height_};
    // Clipped first, so no source pixel read below can come back as kNoColour and no write is
    // dropped.
    if (!clip(s, source.width_, source.height_, width_, height_)) return;
    for (int r = 0; r < s.h; ++r)
        for (int c = 0; c < s.w; ++c) {
            const Colour colour = source.GetPixel(s.sx + c, s.sy + r);
            if (colour != transparentColour) SetPixel(s.x + c, s.y + r, colour);
        }
}

void CBitmap::BlitTransparent(CBitmap& dest, const CBitmap& source, int x, int y, Colour transparentColour) {
    // Positions are cut to signed 16 bits, so 65535 arrives as -1 and draws one pixel off the
    // edge.
    dest.DrawTransparent(source, int16_t(x), int16_t(y), transparentColour);
}

void CBitmap::PaintTo(QPainter& painter, int x, int y, int w, int h) const {
    const QImage part = ToImage(x, y, w, h);
    // Picture and painter share coordinates. ToImage cuts a negative start to 0, so the drawing
    // point is cut likewise: x = -5 with w = 20 paints columns 0 to 14 at 0.
    if (!part.isNull()) painter.drawImage(QPoint(std::max(x, 0), std::max(y, 0)), part);
}

}  // namespace tn::ui
