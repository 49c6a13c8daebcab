#pragma once
// The four pages of lumeo's window (0 main, 1 playlist, 2 mixer, 3 configuration) as seams:
// each is built once per start, slid in and out as it becomes current or not, and receives the
// events RouteCommand does not give the toolbar. Each page owns its backdrop sprite (0..3, its
// "tile-*.bmp") and pulses its page button (6..9) while current; groups 4 to 7 and the slots
// from 50 on are the pages' own.
//
// A page is also a PlayerView: what the playlist and the command channel ask to redraw reaches
// every page, and each takes what it shows.
//
// UI thread only.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "standalone-player/LumeoCore.h"
#include "standalone-player/PlayerView.h"
#include "standalone-player/sprites/CSpriteWindow.h"

namespace tn::lumeo {

class LumeoProgram;

inline constexpr int kMainPage = 0, kPlaylistPage = 1, kMixerPage = 2, kConfigPage = 3, kPageCount = 4;

// Sprite slots of the toolbar and the frame.
inline constexpr int kSlotPageButton = 6;  // 6..9, one per page
inline constexpr int kSlotToolbarBox = 12, kSlotPlay = 13, kSlotStop = 14, kSlotNext = 15, kSlotPrevious = 16;
inline constexpr int kSlotSystem = 20;
// Groups: the content rectangle, the page area, the toolbar's halves, the transition's target.
inline constexpr int kGroupContent = 0, kGroupPage = 1, kGroupTransport = 2, kGroupPageButtons = 3, kGroupTarget = 15;

// What a page lays out against.
struct PageContext {
    LumeoCore& core;
    CSpriteWindow& sprites;
    LumeoProgram& program;
    int width = 0, height = 0;  // the page area (group 1)
    int fontHeight = 12;
    int toolbarBoxHeight = 0;   // the toolbar box's height: the pages stay above it
    bool fullScreen = false;
    int startKind = 0;          // of the start that built the pages (the configuration page's sub-page)
};

class LumeoPage : public PlayerView {
public:
    LumeoPage(int index, const char* tile) : index_(index), tile_(tile) {}
    ~LumeoPage() override = default;

    int Index() const { return index_; }
    int BackdropSlot() const { return index_; }
    int PageButtonSlot() const { return kSlotPageButton + index_; }

    // Makes the page's sprites (the backdrop here; the pages' widgets in their own classes).
    virtual void Build(PageContext& context);
    // Slides the page in or out; with wait, until it has arrived or left.
    virtual void Show(PageContext& context, bool wait);
    virtual void Hide(PageContext& context, bool wait);
    // The events RouteCommand gives the current page: 1 when taken.
    virtual int Handler(PageContext& context, int code, int sprite, float a, float b);
    // Once a tick, with the frames rendered since the last.
    virtual void Tick(PageContext& context, int frames);
    // Before the settings are written at quit.
    virtual void Shutdown(PageContext& context);
    // The mixer's F9.
    virtual void ToggleMute(PageContext& context);
    // A drag of the page runs (the main page's seek): Auto leaves the window alone.
    virtual bool Dragging() const { return false; }

private:
    int index_;
    const char* tile_;
};

// The pages in their order.
std::unique_ptr<LumeoPage> MakePage(int index);

// The playlist's and the mixer's box across the top of the page: waiting at the right edge, in to
// the centre, out past the left edge, with the layout file's effect; none in a full-screen mode.
CSprite& BuildTopBox(PageContext& context, int slot, const char* bitmap, int effect);

// A row of sprites side by side in a group of their own, centred on the top box's height: in from
// the left to the centre of the page, out to the right. `place` puts each sprite at its x.
void BuildTopRow(PageContext& context, int group, int firstSlot, std::span<const char* const> bitmaps, int kind,
                 int boxHeight, const std::function<void(CSprite&, int x)>& place);

}  // namespace tn::lumeo
