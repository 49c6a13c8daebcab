/*
 * Holds the display's geometry and texts as functions without stored state: which button or slider
 * lies under a point, where knobs and button cells stand, and how times read. PlayerHitTest and
 * ButtonCellOf use the same offsets and 30-pixel steps, so a change to one needs the same change
 * in the other.
 */
#include "player/PlayerDisplay.h"

#include <algorithm>
#include <cstdio>

#include "shell/AnsiText.h"

namespace tn::player {

int PlayerHitTest(PanelPoint top, PanelPoint bottom, const SkinMetrics& skin, int bottomBoxHeight) {
    const int ha = skin.displayAHeight;
    const int rowHeight = skin.buttonsAHeight / 3;
    int x = top.x, y = top.y;
    if (ha < y && y < ha + rowHeight) {
        // Each button is 30 wide: x = 65 gives 61 / 30 = 2, the third button. The strict bounds
        // keep the quotient within 0 to 3.
        if (4 < x && x < 124) return (x - 4) / 30 + kButtonPrevious;
        if (156 < x && x < 216) return (x - 156) / 30 + kButtonRepeat;
        if (242 < x && x < 272) return kButtonLyrics;
    }
    if (38 < y && y <= 50) {
        // The range is wider by the knob's width, so the knob can still be gripped at 100 percent.
        if (73 < x && x <= 174 + skin.knobWidth) return kSliderPosition;
        if (208 <= x && x <= 253 + skin.knobWidth) return kSliderVolume;
    }
    x = bottom.x;
    y = bottom.y;
    if (skin.displayCHeight < y && y < bottomBoxHeight) {
        if (4 < x && x < 64) return (x - 4) / 30 + kButtonAddSongs;
        if (242 < x && x < 272) return kButtonBottomRight;
    }
    return kButtonNone;
}

const std::string& ButtonHint(int code) {
    static const std::string none;
    static const std::string hints[] = {
        Ansi("뒤로"), Ansi("정지"), Ansi("재생/포즈"), Ansi("앞으로"), Ansi("전체반복"),
        Ansi("셔플"), Ansi("싱크가사"), Ansi("노래더하기"), Ansi("노래빼기"),
    };
    static const std::string position = Ansi("재생위치"), volume = Ansi("볼륨");
    // The table follows the order of the codes, which start at 1, so a new button needs its hint
    // at the matching place.
    if (code >= kButtonPrevious && code <= kButtonRemoveSongs) return hints[code - 1];
    if (code == kSliderPosition) return position;
    if (code == kSliderVolume) return volume;
    return none;
}

int PercentAt(int x) { return std::clamp(x - 74, 0, 100); }

int VolumeAt(int x) { return std::clamp(static_cast<int>((x - 208) * 2.2222222222222223), 0, 100); }

// Rounding down makes this an inexact inverse of VolumeAt: volume 50 stands at 230, which reads
// back as 48.
int VolumeKnobX(int volume) { return static_cast<int>(volume * 0.45 + 208); }

int PositionKnobX(int percent) { return percent + 74; }

std::string FormatShownTime(int seconds) {
    seconds = std::max(seconds, 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

// Minutes run past 59, 3725 giving "62:05" where FormatShownTime gives "01:02:05". The ':' is what
// marks a row as complete.
std::string FormatLength(int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

int TopPanelHeight(const SkinMetrics& skin, bool lyricsSwitched, bool lyricsOpen) {
    if (!lyricsSwitched) return kDesignedTopHeight;
    const int closed = skin.displayAHeight + skin.buttonsAHeight / 3;
    return lyricsOpen ? closed + skin.displayBHeight : closed;
}

// For an unknown code it returns false and leaves cell untouched.
bool ButtonCellOf(int code, ButtonCell& cell) {
    if (code >= kButtonPrevious && code <= kButtonNext) {
        cell = {true, 4 + 30 * (code - kButtonPrevious)};
    } else if (code == kButtonRepeat || code == kButtonShuffle) {
        cell = {true, 156 + 30 * (code - kButtonRepeat)};
    } else if (code == kButtonLyrics) {
        cell = {true, 242};
    } else if (code == kButtonAddSongs || code == kButtonRemoveSongs) {
        cell = {false, 4 + 30 * (code - kButtonAddSongs)};
    } else if (code == kButtonBottomRight) {
        cell = {false, 242};
    } else {
        return false;
    }
    return true;
}

}  // namespace tn::player
