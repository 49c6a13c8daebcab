/*
 * Loads a skin's pictures and composes them, with the state's texts, knobs and button looks, into
 * one image for each display. Load must come before Compose, which redraws the same two bitmaps on
 * each call and ends by turning them into the images that the displays paint.
 */
#include "gui/player/PlayerSkin.h"

#include <cstdio>

#include "platform/Folders.h"
#include "shell/AnsiText.h"

namespace tn::forms {
namespace {

constexpr ui::CBitmap::Colour kWhite = 0xFFFFFF;
constexpr ui::CBitmap::Colour kBlack = 0x000000;
constexpr ui::CBitmap::Colour kNone = ui::CBitmap::kNoColour;
// A button's cell in the strips: 30 x 32, row 0 normal, 1 hovered, 2 pressed or switched on.
constexpr int kCellWidth = 30;
constexpr int kCellHeight = 32;

}  // namespace

std::string PlayerSkin::FindFile(const std::string& folder, const std::string& name) {
    return platform::findFileIgnoringCase(folder, name);
}

void PlayerSkin::Free() {
    for (ui::CBitmap* b : {&displayA_, &displayB_, &displayC_, &buttonsA_, &buttonsB_, &knob_, &top_, &bottom_})
        b->Clear();
    // The finished images go too, so the displays cannot go on showing the freed skin.
    topImage_ = bottomImage_ = QImage();
}

void PlayerSkin::Load(const std::string& folder) {
    Free();
    const std::pair<ui::CBitmap*, const char*> files[] = {
        {&displayA_, "display_a.bmp"}, {&displayB_, "display_b.bmp"}, {&displayC_, "display_c.bmp"},
        {&buttonsA_, "buttons_a.bmp"}, {&buttonsB_, "buttons_b.bmp"}, {&knob_, "knob.bmp"},
    };
    for (const auto& [bitmap, name] : files) {
        const std::string path = FindFile(folder, name);
        // A missing or unreadable file is only reported; the loop goes on, so the other pictures
        // can still load.
        if (path.empty() || !bitmap->LoadFromFile(path))
            std::fprintf(stderr, "tavenora: the player skin in %s has no usable %s\n", folder.c_str(), name);
    }
    // Sized from the loaded pictures, so it has to follow the loop. The button strip counts with
    // its full height, though Compose copies one row of it.
    top_.Create(displayA_.GetWidth(), displayA_.GetHeight() + buttonsA_.GetHeight() + displayB_.GetHeight(), kBlack);
    bottom_.Create(buttonsB_.GetWidth(), displayC_.GetHeight() + buttonsB_.GetHeight(), kBlack);
}

player::SkinMetrics PlayerSkin::Metrics() const {
    return {displayA_.GetHeight(), buttonsA_.GetHeight(), displayB_.GetHeight(), displayC_.GetHeight(),
            knob_.GetWidth()};
}

void PlayerSkin::Compose(const player::DisplayState& s, const QFont& font) {
    if (!Loaded()) return;
    const int ha = displayA_.GetHeight(), hb = buttonsA_.GetHeight(), hc = displayC_.GetHeight();
    // The base pictures go first: the bitmaps are not cleared between calls, so these paint over
    // the knobs, texts and highlights of the previous one.
    top_.DrawBitmap(displayA_, 0, 0);
    // Just the strip's first row, the normal look: a strip 96 high gives 32.
    top_.CopyRect(buttonsA_, 0, ha, 0, 0, buttonsA_.GetWidth(), hb / 3);
    bottom_.DrawBitmap(displayC_, 0, 0);
    bottom_.DrawBitmap(buttonsB_, 0, hc);
    if (s.lyricsOpen) {
        top_.DrawBitmap(displayB_, 0, ha + hb / 3);
        top_.DrawText(Ansi("싱크가사 서비스 준비중입니다."), &font, kBlack, kNone, kNone, 50, 121, 200, 20, false);
    }
    top_.DrawText(s.status.empty() ? s.title : s.status, &font, kWhite, kNone, kNone, 16, 18, 242, 20, false);
    top_.DrawText(player::FormatShownTime(s.seconds), &font, kWhite, kNone, kNone, 16, 38, 60, 20, false);
    top_.DrawTransparent(knob_, player::VolumeKnobX(s.volume), 42, kKnobTransparent);
    top_.DrawTransparent(knob_, player::PositionKnobX(s.percent), 42, kKnobTransparent);

    player::ButtonCell cell;
    // State 0 needs no drawing, as the base already shows row 0; state 1 copies from y 32 and
    // state 2 from y 64.
    if (s.hoverState > 0 && player::ButtonCellOf(s.hoverCode, cell)) {
        const ui::CBitmap& strip = cell.top ? buttonsA_ : buttonsB_;
        (cell.top ? top_ : bottom_)
            .CopyRect(strip, cell.x, cell.top ? ha : hc, cell.x, s.hoverState * kCellHeight, kCellWidth, kCellHeight);
    }
    // Switches that are on keep their pressed look, under the pointer too.
    const std::pair<bool, int> switches[] = {
        {s.repeatAll, player::kButtonRepeat}, {s.shuffle, player::kButtonShuffle}, {s.lyricsOpen, player::kButtonLyrics}};
    // Runs after the highlight, so the pressed row replaces the hovered one on a switch that is
    // on.
    for (const auto& [on, code] : switches)
        if (on && player::ButtonCellOf(code, cell))
            top_.CopyRect(buttonsA_, cell.x, ha, cell.x, 2 * kCellHeight, kCellWidth, kCellHeight);

    topImage_ = top_.ToImage();
    bottomImage_ = bottom_.ToImage();
}

}  // namespace tn::forms
