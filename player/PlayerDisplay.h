#pragma once
// The player display's geometry without a window: which button a pointer is over, where the
// knobs sit, what a press on a slider means, and how the time reads. Pure functions; any thread.

#include <string>

namespace tn::player {

// Button codes of the display (PlayerHitTest's results).
enum PlayerButton {
    kButtonNone = 0,
    kButtonPrevious = 1,
    kButtonStop = 2,
    kButtonPlayPause = 3,
    kButtonNext = 4,
    kButtonRepeat = 5,
    kButtonShuffle = 6,
    kButtonLyrics = 7,
    kButtonAddSongs = 8,
    kButtonRemoveSongs = 9,
    kButtonBottomRight = 10,
    kSliderPosition = 20,
    kSliderVolume = 21,
};

// Sizes of the skin pictures the hit test depends on (0 for a picture that did not load).
struct SkinMetrics {
    int displayAHeight = 0;  // H_a
    int buttonsAHeight = 0;  // H_b: three rows
    int displayBHeight = 0;
    int displayCHeight = 0;  // H_c
    int knobWidth = 0;
};

struct PanelPoint {
    int x = 0;
    int y = 0;
};

// The button under the pointer, given it in the top and the bottom panel's coordinates and the
// bottom paint box's height. The ranges are open at both ends.
int PlayerHitTest(PanelPoint top, PanelPoint bottom, const SkinMetrics& skin, int bottomBoxHeight);

// Hint text of a code (program text), empty for codes without one.
const std::string& ButtonHint(int code);

// The position slider's percent for a press at x (0..100), and the volume (0..100).
int PercentAt(int x);
int VolumeAt(int x);
// Left edges of the two knobs.
int VolumeKnobX(int volume);
int PositionKnobX(int percent);

// "nn:ss", or "hh:nn:ss" from one hour on; negative counts as 0.
std::string FormatShownTime(int seconds);
// "%02d:%02d" of minutes and seconds (a song's length in the playlist).
std::string FormatLength(int seconds);

// The top panel's height: the designed 90 until the lyrics panel was first switched, then
// H_a + H_b / 3, plus display_b's height while it is open.
int TopPanelHeight(const SkinMetrics& skin, bool lyricsSwitched, bool lyricsOpen);
inline constexpr int kDesignedTopHeight = 90;
inline constexpr int kDesignedBottomHeight = 82;

// Where a button's 30 x 32 cell lies: on the top or bottom composition, at x, below the
// display picture. False for codes without a cell (sliders, none).
struct ButtonCell {
    bool top = true;
    int x = 0;
};
bool ButtonCellOf(int code, ButtonCell& cell);

}  // namespace tn::player
