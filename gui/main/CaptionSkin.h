#pragma once
// The main window's skinned caption: the four skin pictures and ui.txt of a skin folder, the hit
// test of the caption's elements and the composition of the caption picture. No widget here:
// TFormMain draws the composed picture and feeds it the mouse. UI thread only.

#include <array>
#include <string>
#include <string_view>

#include "ui/CBitmap.h"

namespace tn::forms {

// Caption element codes.
enum CaptionCode : int {
    kCaptionNone = 0,
    kCaptionTab = 10,  // 10 + k for tab k: 10 search, 11 transfers, 12 library, 13 settings
    kCaptionMinimize = 20,
    kCaptionMaximize = 21,
    kCaptionHide = 22,
    kCaptionPlayer = 23,
};

// The offsets L, M, N of ui.txt: one integer a line (blanks around it ignored). A line that is no
// integer gives its default (10, 20, 30); offsets that do not satisfy 0 <= L < M < N <= W with
// tabs at least one pixel wide ((N - M) / 4 >= 1) give 10, 20, 30 together.
std::array<int, 3> ParseSkinOffsets(std::string_view text, int skinWidth);

struct CaptionState {
    int currentTab = 0;      // 0 search, 1 transfers, 2 library
    int pressed = 0;         // the element under a pressed left button
    bool active = true;      // the application is active
    bool playerVisible = true;
};

class CaptionSkin {
public:
    static constexpr int kComposedWidth = 2048;

    // Loads caption0.bmp to caption3.bmp and ui.txt from a skin folder (native, CP949). A
    // missing picture stays empty and its areas unpainted; a missing ui.txt keeps 10, 20, 30.
    void Load(const std::string& folder);

    int W() const { return bitmaps_[0].GetWidth(); }
    int H() const { return bitmaps_[0].GetHeight(); }
    int L() const { return offsets_[0]; }
    int M() const { return offsets_[1]; }
    int N() const { return offsets_[2]; }
    int TabWidth() const { return (N() - M()) / 4; }
    int ButtonWidth() const { return W() - N(); }

    // The element at (x, y) of a caption Cw x Ch in a window Fw wide.
    int HitTest(int x, int y, int captionWidth, int captionHeight, int windowWidth) const;
    // Composes the caption Cw wide with the element at (x, y) highlighted ((0, 0): none) into
    // the composed picture (2048 x H), which it makes when needed.
    void Paint(int x, int y, int captionWidth, int captionHeight, int windowWidth, const CaptionState& state);
    const ui::CBitmap& Composed() const { return composed_; }
    const ui::CBitmap& Picture(int i) const { return bitmaps_[size_t(i)]; }

    // For tests: pictures made in memory.
    void SetPictures(std::array<ui::CBitmap, 4> pictures, std::array<int, 3> offsets);

private:
    std::array<ui::CBitmap, 4> bitmaps_;
    std::array<int, 3> offsets_{10, 20, 30};
    ui::CBitmap composed_;
};

}  // namespace tn::forms
