#pragma once
// What the playlist and the command channel ask of lumeo's window: redraw the list or the song
// information, show the time, bring the window or the playlist page forward, step the
// visualisation plug-in. The window implements it; until it exists nothing is drawn.
//
// UI thread only: what the mixer's thread asks is posted to the UI thread first.

#include <array>

namespace tn::lumeo {

// The six time digits: tens of minutes, minutes, tens of seconds, seconds, tenths, hundredths.
using TimeDigits = std::array<int, 6>;

class PlayerView {
public:
    virtual ~PlayerView() = default;
    virtual void RedrawList() {}
    virtual void RedrawSongInfo() {}
    virtual void ShowTime(const TimeDigits& digits) { (void)digits; }
    // ":w": to the foreground, restored when minimised, shown.
    virtual void ShowMainWindow() {}
    // The playlist page current, as its page button makes it.
    virtual void ShowPlaylistPage() {}
    // The next plug-in ("MainSARotate" -1 steps at every song).
    virtual void NextPlugin() {}
};

}  // namespace tn::lumeo
