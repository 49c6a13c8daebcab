/*
 * Loads, fills, tints and draws 24-bit pictures held in memory. Draw, and CopyFrom between two
 * surfaces, end in Blit, which clips the rectangle once and then works row by row; for keyed draws
 * it takes the non-key runs from a cache or scans them on the spot. Asking for writable pixels or
 * changing the key drops that cache, and DibHandle stops it from being built again. Rows lie
 * bottom-up in memory, so code that takes a y from the top turns it into Height() - 1 - y.
 */
#include "standalone-player/sprites/CSurface.h"

#include <QFont>
#include <QImageReader>

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The key's three bytes in pixel order (blue, green, red).
struct KeyBytes {
    uint8_t b, g, r;
    // Only the low 24 bits count, so kNoKey would read as white; code that skips key pixels must
    // check HasKey or its keyed flag before asking Is.
    explicit KeyBytes(ColorRef key) : b(uint8_t(key >> 16)), g(uint8_t(key >> 8)), r(uint8_t(key)) {}
    bool Is(const uint8_t* p) const { return p[0] == b && p[1] == g && p[2] == r; }
};

}  // namespace

// Only the magic is set here; DibHandle fills in size and pixels when it is called.
CSurface::CSurface() { dib_.magic = TN_DIB_MAGIC; }

bool CSurface::Load(const std::string& file, ColorRef key) {
    Clear();
    const auto utf8 = platform::cp949ToUtf8(file);
    if (!utf8) return false;
    // The header's size first: a crafted picture never gets its pixels allocated.
    QImageReader reader(ui::U(*utf8), "BMP");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) return false;
    if (!bitmap_.LoadFromFile(file)) return false;
    key_ = key;
    fileName_ = platform::CutAnsiText(file, kMaxFileName);
    return true;
}

bool CSurface::Create(int width, int height, ColorRef fill) {
    Clear();
    if (width > kMaxSide || height > kMaxSide) return false;
    return bitmap_.Create(width, height, fill <= 0xFFFFFF ? fill : 0);
}

// Leaves shared_ and dib_ alone: a handle given out earlier still describes the old pixels until
// DibHandle is called again.
void CSurface::Clear() {
    keyRunsValid_ = false;
    bitmap_.Clear();
    fileName_.clear();
    key_ = kNoKey;
}

void CSurface::Fill(ColorRef colour) {
    if (Empty()) return;
    const uint8_t px[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    uint8_t* row = Bits();
    for (int x = 0; x < Width(); ++x) std::memcpy(row + x * 3, px, 3);
    // The finished first row is copied to the others; the padding bytes at the end of each row are
    // not written.
    for (int y = 1; y < Height(); ++y) std::memcpy(row + size_t(y) * Stride(), row, size_t(Width()) * 3);
}

void CSurface::FillRect(const ClipRect& rect, ColorRef colour) {
    const int left = std::max(0, rect.left), right = std::min(Width(), rect.right);
    const int top = std::max(0, rect.top), bottom = std::min(Height(), rect.bottom);
    // Also catches an empty surface, whose width of 0 makes right at most 0.
    if (left >= right || top >= bottom) return;
    const uint8_t px[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (int y = top; y < bottom; ++y) {
        // With a height of 6, y = 0 is memory row 5 and y = 5 is memory row 0.
        uint8_t* p = Bits() + size_t(Height() - 1 - y) * Stride() + size_t(left) * 3;
        for (int x = left; x < right; ++x, p += 3) std::memcpy(p, px, 3);
    }
}

void CSurface::DrawText(const std::string& text, const QFont* font, ColorRef textColour, ColorRef backColour,
                        ColorRef fillColour, int x, int y) {
    if (Empty()) return;
    if (fillColour <= 0xFFFFFF) Fill(fillColour);
    // The text box is Width() - x - 1 by Height() - y - 1, so these tests keep both sides above 0.
    if (font && !text.empty() && x + 1 < Width() && y + 1 < Height()) {
        // Drawn in a copy so that these pixels never move (a plug-in may hold them).
        ui::CBitmap scratch;
        if (scratch.Create(Width(), Height(), 0)) {
            const size_t bytes = size_t(Stride()) * Height();
            std::memcpy(scratch.MutableBits(), Bits(), bytes);
            QFont plain = *font;
            // Smoothed edges would be mixtures of two colours, and Outline recognises text only by
            // the exact textColour.
            plain.setStyleStrategy(QFont::NoAntialias);
            scratch.DrawText(text, &plain, textColour, backColour, kNoKey, x, y, Width() - x - 1, Height() - y - 1,
                             false);
            // bytes was measured with this surface's stride, so the copy back needs the same
            // layout in the scratch bitmap.
            if (scratch.GetStride() == Stride() && scratch.GetHeight() == Height())
                std::memcpy(Bits(), scratch.Bits(), bytes);
        }
    }
    // Runs without a font or text too, so pixels that already had textColour also get an outline.
    Outline(textColour);
}

void CSurface::Outline(ColorRef textColour) {
    const int w = Width(), h = Height();
    const KeyBytes text(textColour);
    // One flag per pixel without row padding: the index is yy * w + xx, while the pixels
    // themselves are found through Stride().
    std::vector<uint8_t> isText(size_t(w) * h);
    for (int yy = 0; yy < h; ++yy) {
        const uint8_t* row = Bits() + size_t(yy) * Stride();
        for (int xx = 0; xx < w; ++xx) isText[size_t(yy) * w + xx] = text.Is(row + xx * 3);
    }
    // 255 - v never equals v for a whole number, so an outline pixel cannot pass for text. Text
    // 0x00C0FF gives outline 0xFF3F00.
    const uint8_t inverse[3] = {uint8_t(255 - text.b), uint8_t(255 - text.g), uint8_t(255 - text.r)};
    // Rows here are memory rows; the eight neighbours are the same either way up.
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            if (!isText[size_t(yy) * w + xx]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = xx + dx, ny = yy + dy;
                    // The centre pixel is text itself, so this test skips it along with neighbours
                    // that are text or outside the picture.
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || isText[size_t(ny) * w + nx]) continue;
                    std::memcpy(Bits() + size_t(ny) * Stride() + nx * 3, inverse, 3);
                }
        }
}

void CSurface::Tint(int red, int green, int blue) {
    const bool keyed = HasKey();
    const KeyBytes key(key_);
    for (int yy = 0; yy < Height(); ++yy) {
        // The writable Bits() drops the key runs, which is needed because a tinted pixel can
        // become the key colour.
        uint8_t* p = Bits() + size_t(yy) * Stride();
        for (int xx = 0; xx < Width(); ++xx, p += 3) {
            if (keyed && key.Is(p)) continue;
            // The sum is an int, so it can leave the byte range before the clamp: 250 + 10 gives
            // 255, and 5 - 10 gives 0.
            p[0] = Clamp8(p[0] + blue);
            p[1] = Clamp8(p[1] + green);
            p[2] = Clamp8(p[2] + red);
        }
    }
}

void CSurface::CopyFrom(const CSurface& source, int x, int y, int w, int h, int sx, int sy) {
    // Blit refuses a surface onto itself, so the bitmap does this copy. It writes without going
    // through Bits(), hence the runs are dropped by hand.
    if (&source == this) {
        keyRunsValid_ = false;
        bitmap_.CopyFrom(&bitmap_, x, y, w, h, sx, sy);
        return;
    }
    // keyed is false: key pixels are copied like the others.
    source.Blit(*this, x, y, sx, sy, w, h, ClipRect{0, 0, Width(), Height()}, 0, kBlendCopy, false);
}

void CSurface::Draw(CSurface& dest, int x, int y, int sx, int sy, int w, int h, const ClipRect& clip, int brightness,
                    int blend) const {
    Blit(dest, x, y, sx, sy, w, h, clip, brightness, blend, HasKey());
}

namespace {

// The non-key runs of one memory row between columns from and to, in source columns.
template <typename Out>
void ScanKeyRuns(const uint8_t* row, int from, int to, const KeyBytes& key, Out out) {
    // Runs are half-open. For key, A, B, key, C between columns 0 and 5, out gets (1, 3) and then
    // (4, 5).
    for (int i = from; i < to;) {
        if (key.Is(row + i * 3)) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < to && !key.Is(row + end * 3)) ++end;
        out(i, end);
        i = end;
    }
}

// n bytes of the source, brightened (each byte clamped) when brightness is not 0, combined
// with the destination. The pointers never overlap (Blit refuses a surface onto itself), and the
// clamp is arithmetic rather than a table, so these loops vectorise.
template <typename Op>
void BlendBytes(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n, int brightness, Op op) {
    // op takes the destination byte first and the source byte second, an order that matters for
    // subtraction.
    if (brightness != 0)
        for (size_t b = 0; b < n; ++b) d[b] = uint8_t(op(d[b], Clamp8(s[b] + brightness)));
    else
        for (size_t b = 0; b < n; ++b) d[b] = uint8_t(op(d[b], s[b]));
}

void CopyBytes(const uint8_t* __restrict s, uint8_t* __restrict d, size_t n, int brightness) {
    if (brightness != 0)
        for (size_t b = 0; b < n; ++b) d[b] = Clamp8(s[b] + brightness);
    else
        std::memcpy(d, s, n);
}

}  // namespace

// Stores the runs of all memory rows back to back; row r owns those from keyRunRows_[r] up to
// keyRunRows_[r + 1]. Three rows with one, no and one run give the offsets 0, 1, 1, 2.
bool CSurface::KeyRunsReady() const {
    if (keyRunsValid_) return true;
    // A plug-in writes without calling Bits(), so nothing would drop stale runs; on false, Blit
    // scans the row at each draw.
    if (shared_ || Empty()) return false;
    keyRuns_.clear();
    keyRunRows_.assign(size_t(Height()) + 1, 0);
    const KeyBytes key(key_);
    for (int row = 0; row < Height(); ++row) {
        keyRunRows_[size_t(row)] = uint32_t(keyRuns_.size());
        // In this const method Bits() is the read-only overload, which leaves keyRunsValid_ alone.
        ScanKeyRuns(Bits() + size_t(row) * Stride(), 0, Width(), key,
                    [this](int start, int end) { keyRuns_.push_back({start, end}); });
    }
    keyRunRows_[size_t(Height())] = uint32_t(keyRuns_.size());
    keyRunsValid_ = true;
    return true;
}

void CSurface::Blit(CSurface& dest, int x, int y, int sx, int sy, int w, int h, const ClipRect& clip, int brightness,
                    int blend, bool keyed) const {
    if (Empty() || dest.Empty() || w <= 0 || h <= 0 || &dest == this) return;
    // The destination rectangle, cut by the clip, the destination and the source.
    const int left = std::max({x, clip.left, 0, x - sx});
    // y - sy is where the source's top row would land. In x, a 3-wide source at x = -1 with sx =
    // 0, w = 10 and a clip of 0 to 4 gives left 0 and right 2, so source columns 1 to 3.
    const int top = std::max({y, clip.top, 0, y - sy});
    const int right = std::min({x + w, clip.right, dest.Width(), x - sx + Width()});
    const int bottom = std::min({y + h, clip.bottom, dest.Height(), y - sy + Height()});
    if (left >= right || top >= bottom) return;
    const int from = sx + (left - x), to = from + (right - left);  // source columns
    const KeyBytes key(key_);
    const bool cached = keyed && KeyRunsReady();
    // Taken after the clip test, so a draw that touches nothing keeps the destination's cached
    // runs.
    uint8_t* destBits = dest.Bits();

    // n bytes by this draw's rule: copied (rules 1 to 3) or combined (rule 4).
    auto apply = [&](const uint8_t* s, uint8_t* d, size_t n) {
        switch (blend) {
        case kBlendCopy: CopyBytes(s, d, n, brightness); break;
        case kBlendAdd: BlendBytes(s, d, n, brightness, [](int a, int b) { return std::min(255, a + b); }); break;
        case kBlendSubtract: BlendBytes(s, d, n, brightness, [](int a, int b) { return std::max(0, a - b); }); break;
        // Brightness comes first and the half is dropped: source 200 with brightness 100 becomes
        // 255, and over 60 that gives 315 >> 1 = 157.
        case kBlendAverage: BlendBytes(s, d, n, brightness, [](int a, int b) { return (a + b) >> 1; }); break;
        default: CopyBytes(s, d, n, brightness); break;
        }
    };

    for (int dy = top; dy < bottom; ++dy) {
        const int srcRow = Height() - 1 - (sy + (dy - y));
        const uint8_t* row = Bits() + size_t(srcRow) * Stride();
        uint8_t* d = destBits + size_t(dest.Height() - 1 - dy) * dest.Stride() + size_t(left) * 3;
        auto run = [&](int start, int end) {  // rule 3: only the non-key runs
            // Cached runs span the whole row and must be cut: a run of 3 to 10 with from = 5 and
            // to = 8 draws columns 5 to 8, starting at d.
            start = std::max(start, from);
            end = std::min(end, to);
            if (start < end) apply(row + size_t(start) * 3, d + size_t(start - from) * 3, size_t(end - start) * 3);
        };
        if (!keyed)
            apply(row + size_t(from) * 3, d, size_t(to - from) * 3);
        else if (cached)
            for (uint32_t r = keyRunRows_[size_t(srcRow)]; r < keyRunRows_[size_t(srcRow) + 1]; ++r) {
                // Runs are stored in rising column order, so no later one in this row can be
                // visible.
                if (keyRuns_[r].start >= to) break;
                run(keyRuns_[r].start, keyRuns_[r].end);
            }
        else
            ScanKeyRuns(row, from, to, key, run);
    }
}

std::vector<ShapeRun> CSurface::ShapeRuns() const {
    std::vector<ShapeRun> runs;
    const bool keyed = HasKey();
    const KeyBytes key(key_);
    for (int yy = 0; yy < Height(); ++yy) {
        const uint8_t* row = Bits() + size_t(Height() - 1 - yy) * Stride();
        int start = -1;
        // Goes one column past the row: xx == Width() counts as not solid, which closes a run
        // touching the right edge without reading a pixel there.
        for (int xx = 0; xx <= Width(); ++xx) {
            const bool solid = xx < Width() && !(keyed && key.Is(row + xx * 3));
            if (solid && start < 0) start = xx;
            if (!solid && start >= 0) {
                runs.push_back({start, yy, xx - start});
                start = -1;
            }
        }
    }
    return runs;
}

// Returns a pointer to this object's own dib_, which is refilled only here; call it again after
// Load or Create. shared_ stays set through both.
TnBitmapHandle CSurface::DibHandle() {
    shared_ = true;
    keyRunsValid_ = false;
    dib_.width = Width();
    dib_.height = Height();
    dib_.bitsPerPixel = 24;
    dib_.bits = Empty() ? nullptr : Bits();
    return &dib_;
}

}  // namespace tn::lumeo
