#pragma once
// The player's skin: the six pictures of <skin root>/<name>/ (file names matched ignoring ASCII
// case) and the two compositions the displays show. Compose runs when the display's state
// changes and leaves each composition ready as an image; the paint boxes only draw those.
// UI thread (text is drawn with Qt's fonts).

#include <QFont>
#include <QImage>

#include <string>

#include "player/PlayerController.h"
#include "ui/CBitmap.h"

namespace tn::forms {

class PlayerSkin {
public:
    // The knob's transparent colour: pure red (GDI colour 255).
    static constexpr ui::CBitmap::Colour kKnobTransparent = 0x0000FF;

    // Frees the old pictures and loads the six files of folder (native, CP949, ending in "/"); a
    // file that fails leaves its picture empty. Then makes both compositions, black, from the
    // sizes that did load.
    void Load(const std::string& folder);
    // Both compositions exist.
    bool Loaded() const { return top_.GetHandle() && bottom_.GetHandle(); }
    void Free();

    player::SkinMetrics Metrics() const;
    int Width() const { return displayA_.GetWidth(); }
    // Composes both displays for this state; nothing until both compositions exist.
    void Compose(const player::DisplayState& state, const QFont& font);

    // The compositions as last composed (null images before).
    const QImage& TopImage() const { return topImage_; }
    const QImage& BottomImage() const { return bottomImage_; }

    // folder + the name of its entry that equals `name` ignoring ASCII case (an exact match
    // first, else the first in byte order); empty when there is none.
    static std::string FindFile(const std::string& folder, const std::string& name);

private:
    ui::CBitmap displayA_, displayB_, displayC_, buttonsA_, buttonsB_, knob_;
    ui::CBitmap top_, bottom_;
    QImage topImage_, bottomImage_;
};

}  // namespace tn::forms
