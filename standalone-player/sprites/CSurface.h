#pragma once
// CSurface: one picture of lumeo's sprite window. A 24-bit DIB (rows bottom-up, three bytes
// blue, green, red, each row padded to a multiple of four) held by a ui::CBitmap, with a key
// colour (above 0xFFFFFF: none) whose pixels are never drawn, and a TnDibSection over the same
// pixels so a visualisation plug-in draws straight into it.
//
// Coordinates count from the top left. Colours are GDI colours (0x00BBGGRR). Bitmaps of any
// depth load as 24 bits; an 8-bit picture's key is compared by colour.
//
// Draw applies the sprite pixel rules onto another surface: brightness b is added to every
// channel (clamped), key pixels are skipped, and the blend combines with what lies below:
// copy, add (clamped at 255), subtract (clamped at 0) or average.
//
// One thread at a time (the sprite window's frame lock); DrawText needs the Qt application's
// fonts, so only the UI thread draws text.

#include <cstdint>
#include <string>
#include <vector>

#include "standalone-player/SkinLayout.h"
#include "ui/CBitmap.h"
#include "vis-plugins/include/tn_vis_plugin.h"

class QFont;

namespace tn::lumeo {

inline constexpr ColorRef kNoKey = 0xFFFFFFFF;
// A text colour or fill that is not drawn.
inline constexpr ColorRef kNoColour = 0xFFFFFFFF;

enum Blend { kBlendCopy = 0, kBlendAdd = 1, kBlendSubtract = 2, kBlendAverage = 3 };

// A rectangle: left and top inclusive, right and bottom exclusive.
struct ClipRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    friend bool operator==(const ClipRect&, const ClipRect&) = default;
};

// One row's run of pixels that are not the key colour: the window's shape.
struct ShapeRun {
    int x = 0, y = 0, w = 0;
    friend bool operator==(const ShapeRun&, const ShapeRun&) = default;
};

class CSurface {
public:
    // Larger skin pictures are refused before they are decoded.
    static constexpr int kMaxSide = 4096;
    static constexpr size_t kMaxFileName = 127;

    CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    CSurface(CSurface&&) noexcept = default;
    CSurface& operator=(CSurface&&) noexcept = default;

    // A ".bmp" (CP949 path) of any depth with this key; false (and empty) when it cannot be read.
    bool Load(const std::string& file, ColorRef key);
    // A width x height surface filled with colour (no fill above 0xFFFFFF: black).
    bool Create(int width, int height, ColorRef fill);
    void Clear();
    void Fill(ColorRef colour);
    // The rectangle (cut to the surface) in one colour.
    void FillRect(const ClipRect& rect, ColorRef colour);

    // Fills with fillColour unless it is above 0xFFFFFF; with a font draws the text (CP949) at
    // (x + 1, y + 1) in textColour on backColour (none: transparently), unsmoothed; then every
    // pixel of exactly textColour gives each neighbour of another colour the inverted text colour.
    void DrawText(const std::string& text, const QFont* font, ColorRef textColour, ColorRef backColour,
                  ColorRef fillColour, int x, int y);

    // Adds red, green and blue to every pixel that is not the key colour, each clamped to 0..255.
    void Tint(int red, int green, int blue);

    // The w x h rectangle at (sx, sy) to (x, y) of this surface, unchanged, clipped to both.
    void CopyFrom(const CSurface& source, int x, int y, int w, int h, int sx, int sy);
    // The w x h rectangle at (sx, sy) of this surface onto dest at (x, y) by the pixel rules,
    // clipped to clip, to dest and to this surface.
    void Draw(CSurface& dest, int x, int y, int sx, int sy, int w, int h, const ClipRect& clip, int brightness,
              int blend) const;

    // The non-key runs, row by row from the top: the region a window of this shape keeps.
    std::vector<ShapeRun> ShapeRuns() const;

    int Width() const { return bitmap_.GetWidth(); }
    int Height() const { return bitmap_.GetHeight(); }
    int Stride() const { return bitmap_.GetStride(); }
    bool Empty() const { return Width() == 0; }
    const uint8_t* Bits() const { return bitmap_.Bits(); }
    // Whoever asks for writable pixels may change them: the key runs are found again.
    uint8_t* Bits() {
        keyRunsValid_ = false;
        return bitmap_.MutableBits();
    }
    ColorRef Key() const { return key_; }
    void SetKey(ColorRef key) {
        key_ = key;
        keyRunsValid_ = false;
    }
    bool HasKey() const { return key_ <= 0xFFFFFF; }
    ColorRef Pixel(int x, int y) const { return bitmap_.GetPixel(x, y); }
    void SetPixel(int x, int y, ColorRef colour) {
        keyRunsValid_ = false;
        bitmap_.SetPixel(x, y, colour);
    }
    // The file it was loaded from (up to 127 bytes); empty for a made surface.
    const std::string& FileName() const { return fileName_; }

    // The DIB section a plug-in draws into: valid while this surface keeps its size.
    TnBitmapHandle DibHandle();

private:
    void Outline(ColorRef textColour);
    void Blit(CSurface& dest, int x, int y, int sx, int sy, int w, int h, const ClipRect& clip, int brightness,
              int blend, bool keyed) const;
    // The non-key runs of each memory row, found once per picture: a keyed draw then copies or
    // blends whole runs instead of testing every pixel. Not kept once a plug-in holds the pixels.
    struct KeyRun {
        int start, end;
    };
    bool KeyRunsReady() const;

    ui::CBitmap bitmap_;
    ColorRef key_ = kNoKey;
    std::string fileName_;
    TnDibSection dib_{};
    bool shared_ = false;  // DibHandle given out: the pixels change behind this surface's back
    mutable bool keyRunsValid_ = false;
    mutable std::vector<KeyRun> keyRuns_;
    mutable std::vector<uint32_t> keyRunRows_;  // Height() + 1 offsets into keyRuns_
};

}  // namespace tn::lumeo
