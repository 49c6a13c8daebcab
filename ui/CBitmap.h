#pragma once
// CBitmap: the 24-bit off-screen picture behind the skinned surfaces (the main window's
// caption, the player's display). It loads ".bmp" skin pictures, draws text into itself,
// copies rectangles between bitmaps (plain, in three stretch zones, or with one colour
// transparent) and paints itself onto a widget.
//
// Pixels are a DIB's: three bytes blue, green, red; rows bottom-up, each `stride` bytes (width
// * 3 rounded up to a multiple of 4). Coordinates given to the operations count from the top
// left, as on the screen. Colours are GDI colour values (0x00BBGGRR); a value above 0xFFFFFF
// means "no colour" where an operation says so. Every copy clips to both bitmaps. Drawing into
// or from an empty bitmap draws nothing.
//
// Owned by one thread at a time; DrawText and PaintTo need the Qt application (fonts) and run
// on the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

class QFont;
class QPainter;

namespace tn::ui {

class CBitmap {
public:
    using Colour = uint32_t;
    static constexpr Colour kNoColour = 0xFFFFFFFF;

    CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;
    CBitmap(CBitmap&&) noexcept = default;
    CBitmap& operator=(CBitmap&&) noexcept = default;

    // A new width x height bitmap filled with colour; false (and empty) for a size that cannot
    // be made.
    bool Create(int width, int height, Colour colour);
    // Loads a ".bmp" file (CP949 path) of any bit depth as a 24-bit picture; false (and empty)
    // when it cannot be read.
    bool LoadFromFile(const std::string& path);
    void Clear();
    void Fill(Colour colour);

    // Fills the whole bitmap with fillColour (unless it is none), then draws text (CP949) in
    // font, top left in the rectangle (x + 1, y + 1, w, h), clipped to it, one line, on
    // backColour or (none) transparently. With outline, every pixel that is not textColour but
    // touches a textColour pixel (8 neighbours) takes its inverse colour. No font: no text.
    void DrawText(const std::string& text, const QFont* font, Colour textColour, Colour backColour, Colour fillColour,
                  int x, int y, int w, int h, bool outline);

    // Copies the w x h rectangle at (sourceX, sourceY) of source to (x, y). Nothing for no source.
    void CopyFrom(const CBitmap* source, int x, int y, int w, int h, int sourceX, int sourceY);
    void CopyRect(const CBitmap& source, int x, int y, int sourceX, int sourceY, int w, int h);
    // All of source at (x, y).
    void DrawBitmap(const CBitmap& source, int x, int y);
    // The full-height strip of width w at column sourceX of source, to column x.
    void CopyColumns(const CBitmap* source, int x, int sourceX, int w);
    // Fills columns [0, targetWidth): source columns [0, leftEnd) at 0, the middle zone
    // [leftEnd, rightStart) repeated from leftEnd on, and [rightStart, sw) ending at targetWidth
    // (over any middle copy there). An empty middle zone copies only the outer zones.
    void StretchTiled(const CBitmap* source, int leftEnd, int rightStart, int targetWidth);
    // All of source at (x, y), leaving the pixels where source is transparentColour unchanged.
    void DrawTransparent(const CBitmap& source, int x, int y, Colour transparentColour);
    // The same onto dest, at 16-bit signed coordinates.
    static void BlitTransparent(CBitmap& dest, const CBitmap& source, int x, int y, Colour transparentColour);
    // Paints the w x h rectangle at (x, y) to the same place of the painter's device (the part
    // inside the picture; nothing for an empty size).
    void PaintTo(QPainter& painter, int x, int y, int w, int h) const;

    // Non-null while a picture is held.
    const void* GetHandle() const { return bits_.empty() ? nullptr : bits_.data(); }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetStride() const { return stride_; }
    const uint8_t* Bits() const { return bits_.data(); }
    // The pixels to write in place (they stay where they are until the next Create, Load or
    // DrawText).
    uint8_t* MutableBits() { return bits_.data(); }

    Colour GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Colour colour);
    QImage ToImage() const;
    // The left `columns` columns only (at most all of them).
    QImage ToImage(int columns) const;
    // The w x h part at (x, y), clipped to the picture; null where none of it is inside.
    QImage ToImage(int x, int y, int w, int h) const;

private:
    uint8_t* pixel(int x, int y) { return bits_.data() + static_cast<size_t>(height_ - 1 - y) * stride_ + x * 3; }
    const uint8_t* pixel(int x, int y) const {
        return bits_.data() + static_cast<size_t>(height_ - 1 - y) * stride_ + x * 3;
    }
    void adopt(const QImage& image);
    void outline(Colour textColour);

    std::vector<uint8_t> bits_;
    int stride_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tn::ui
