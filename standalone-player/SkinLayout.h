#pragma once
// A skin's layout file "ui.txt": words separated by blanks, read to the end.
//
//   COLOR TRANSPARENT r g b    the key colour of the skin's bitmaps
//   COLOR SELECTEDSONG r g b   the text colour of selected playlist lines (other names: ignored)
//   WINDOW x y w h             the content rectangle inside the background; dropped when w or h
//                              is negative or a number lies beyond +-65,536
//   EFFECT target value        TOGB, MAGB, PLGB, MIGB: that box's blend; BK non-zero: pulsing
//                              backdrops. Values: ADD 1, SUB 2, AVE 3, "1" 1, anything else 0
//
// Key words are compared exactly; any other word is skipped. A number that does not parse
// drops its statement (and the words after it are read as words again). Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tn::lumeo {

// A GDI colour: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) { return ColorRef(r) | ColorRef(g) << 8 | ColorRef(b) << 16; }

struct LayoutRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

enum BoxEffect { kToolbarBox = 0, kMainBox = 1, kPlaylistBox = 2, kMixerBox = 3, kBoxCount = 4 };

struct SkinLayout {
    ColorRef transparent = 0xFFFF00;  // red 0, green 255, blue 255
    ColorRef selectedSong = 0x64FF64;
    std::optional<LayoutRect> window;
    int effects[kBoxCount] = {};  // 0 copy, 1 add, 2 subtract, 3 average
    bool backdropPulse = false;

    // The content rectangle: the WINDOW line's, or the whole background without one.
    LayoutRect ContentRect(int backgroundWidth, int backgroundHeight) const;
};

SkinLayout ParseLayoutText(std::string_view text);
// nullopt when the file cannot be read. Files larger than 1 MiB are read to that size.
std::optional<SkinLayout> ParseLayoutFile(const std::filesystem::path& path);

}  // namespace tn::lumeo
