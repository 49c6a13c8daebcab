/*
 * Supplies what the pages have in common: a backdrop made in Build and a page button that pulses
 * from Show until Hide. The other event methods do nothing by default, so a page overrides just
 * those it needs. Two helpers lay out a box and a row of sprites for the top of a page, moving at
 * one speed but in opposite directions. MakePage creates the page objects and is the program's
 * default factory.
 */
#include "standalone-player/forms/LumeoPages.h"

#include <algorithm>

#include "standalone-player/forms/ConfigPage.h"
#include "standalone-player/forms/MainPage.h"
#include "standalone-player/forms/MixerPage.h"
#include "standalone-player/forms/PlaylistPage.h"

namespace tn::lumeo {

namespace {

constexpr const char* kTiles[kPageCount] = {"tile-ma.bmp", "tile-pl.bmp", "tile-mi.bmp", "tile-co.bmp"};
constexpr float kTopSpeed = 400, kTopAcceleration = 9;

}  // namespace

void LumeoPage::Build(PageContext& context) {
    // A missing tile leaves the backdrop empty: the background shows instead.
    context.sprites.CreateImageSprite(BackdropSlot(), tile_, 0, 0, CSprite::kPlain, kGroupPage);
}

void LumeoPage::Show(PageContext& context, bool) {
    if (CSprite* button = context.sprites.GetSprite(PageButtonSlot()))
        button->StartMotion(2, CSprite::kRecordPulse);
}

void LumeoPage::Hide(PageContext& context, bool) {
    if (CSprite* button = context.sprites.GetSprite(PageButtonSlot())) {
        // Motion 2 is the one Show started; the reset follows because a pulse can be cut off away
        // from the home position.
        button->StartMotion(2, -1);
        button->ResetToHome();
    }
}

int LumeoPage::Handler(PageContext&, int, int, float, float) { return 0; }

void LumeoPage::Tick(PageContext&, int) {}

void LumeoPage::Shutdown(PageContext&) {}

void LumeoPage::ToggleMute(PageContext&) {}

CSprite& BuildTopBox(PageContext& c, int slot, const char* bitmap, int effect) {
    const int w = c.width;
    c.sprites.CreateImageSprite(slot, bitmap, 0, 0, CSprite::kPlain, kGroupPage);
    CSprite& box = *c.sprites.GetSprite(slot);
    // With a page 400 wide and a box of 300, boxX is 50: the box waits at 400, stops at 50 and
    // leaves to -300.
    const int boxW = box.Width(), boxX = (w - boxW) / 2;
    box.SetPosition(w, 0);
    box.SetHome(w, 0);
    box.SetSubLayer(0);
    box.SetMotion(CSprite::kRecordIn, float(w), 0, float(boxX), 0, kTopSpeed, kTopAcceleration, kEndStop);
    box.SetMotion(CSprite::kRecordOut, float(boxX), 0, float(-boxW), 0, kTopSpeed, kTopAcceleration, kEndStop);
    box.SetBlend(effect);
    box.SetVisible(!c.fullScreen);
    return box;
}

void BuildTopRow(PageContext& c, int group, int firstSlot, std::span<const char* const> bitmaps, int kind,
                 int boxHeight, const std::function<void(CSprite&, int x)>& place) {
    CSpriteWindow& sprites = c.sprites;
    int x = 0, rowH = 0;
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        const int slot = firstSlot + int(i);
        sprites.CreateImageSprite(slot, bitmaps[i], 0, 0, kind, group);
        CSprite& s = *sprites.GetSprite(slot);
        place(s, x);
        x += s.Width();
        rowH = std::max(rowH, s.Height());
    }
    // The render thread uses the groups too, so the fields change together under the frame lock.
    auto lock = sprites.LockFrame();
    Group& g = *sprites.GetPage(group);
    g.parent = kGroupPage;
    g.layer = 1;
    // A row 240 wide and 20 high on a page of 400 with a box of 60 gets y = 20 and centre = 80: it
    // runs from -240 to 80, then out to 400. A row taller than the box starts at y = 0.
    const int y = std::max(0, (boxHeight - rowH) / 2), centre = (c.width - x) / 2;
    g.SetRect(-x, y, x, rowH);
    g.drawn = true;
    g.motion.SetPosition(CSprite::kRecordIn, float(-x), float(y), float(centre), float(y), kTopSpeed,
                         kTopAcceleration, kEndStop);
    g.motion.SetPosition(CSprite::kRecordOut, float(centre), float(y), float(c.width), float(y), kTopSpeed,
                         kTopAcceleration, kEndStop);
    sprites.LayoutGroups();
}

std::unique_ptr<LumeoPage> MakePage(int index) {
    if (index == kMainPage) return std::make_unique<MainPage>();
    if (index == kPlaylistPage) return std::make_unique<PlaylistPage>();
    if (index == kMixerPage) return std::make_unique<MixerPage>();
    if (index == kConfigPage) return std::make_unique<ConfigPage>();
    // An index outside the four pages gets a plain page with the first tile.
    return std::make_unique<LumeoPage>(index, kTiles[index >= 0 && index < kPageCount ? index : 0]);
}

}  // namespace tn::lumeo
