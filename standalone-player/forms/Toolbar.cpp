// LumeoProgram: the toolbar and the frame groups, page switching, RouteCommand and
// ToolbarHandler.

#include <QCursor>
#include <QTimer>

#include "standalone-player/FileTypes.h"
#include "standalone-player/forms/LumeoProgram.h"

namespace tn::lumeo {

namespace {

// The frame groups' slides.
constexpr float kFrameSpeed = 60, kFrameAcceleration = 1;

struct Bitmap {
    int slot;
    const char* name;
};
// The order here is the order on screen: entry i is placed at x = i * bw.
constexpr Bitmap kTransport[] = {{kSlotPrevious, "to-bt-prev.bmp"},
                                 {kSlotStop, "to-bt-stop.bmp"},
                                 {kSlotPlay, "to-bt-play.bmp"},
                                 {kSlotNext, "to-bt-next.bmp"}};
// Indexed by page number; the sprite's slot is kSlotPageButton plus that index, and ToolbarHandler
// subtracts it again to find the page.
constexpr const char* kPageButtons[kPageCount] = {"to-page-ma.bmp", "to-page-pl.bmp", "to-page-mi.bmp", "to-page-co.bmp"};

// A record 0 that slides from `from` to `to` and a record 1 that slides back.
void InAndOut(MotionSet& motion, int x0, int y0, int x1, int y1) {
    // Record 0 is the way in and record 1 the same path reversed, the numbering that
    // ShowFrameGroups and HideFrameGroups rely on.
    motion.SetPosition(0, float(x0), float(y0), float(x1), float(y1), kFrameSpeed, kFrameAcceleration, kEndStop);
    motion.SetPosition(1, float(x1), float(y1), float(x0), float(y0), kFrameSpeed, kFrameAcceleration, kEndStop);
}

}  // namespace

// Creates the sprites first, then places them, then sets up the groups that carry them. Everything
// starts outside the visible page, and nothing moves until ShowFrameGroups starts the slides.
void LumeoProgram::BuildToolbar() {
    CSpriteWindow& sprites = *sprites_;
    const int w = context_->width, h = context_->height;
    // A slot without a sprite counts as 0 x 0 and so does not affect the maxima below.
    auto size = [&](int slot) {
        const CSprite* s = sprites.GetSprite(slot);
        return s ? std::pair{s->Width(), s->Height()} : std::pair{0, 0};
    };
    // Transport buttons side by side in group 2, which slides in from the left.
    int bw = 0, bh = 0;
    for (const Bitmap& b : kTransport) {
        sprites.CreateImageSprite(b.slot, b.name, 0, 0, CSprite::kButton, kGroupTransport);
        bw = std::max(bw, size(b.slot).first);
        bh = std::max(bh, size(b.slot).second);
    }
    // A second pass is needed because the spacing is the widest button's width, known only after
    // all are created. With bw = 40 the buttons stand at 0, 40, 80 and 120, relative to their
    // group.
    for (int i = 0; i < 4; ++i) {
        CSprite& s = *sprites.GetSprite(kTransport[i].slot);
        s.SetPosition(i * bw, 0);
        s.SetHome(i * bw, 0);
        s.SetMotion(CSprite::kRecordNudge, float(i * bw), 0, float(i * bw + 3), 3, 4, 0, kEndOnceAndBack);
        s.SetVisible(true);
    }
    // Page buttons in group 3, which slides in from the right; each pulses while its page is current.
    int pw = 0, ph = 0;
    for (int i = 0; i < kPageCount; ++i) {
        sprites.CreateImageSprite(kSlotPageButton + i, kPageButtons[i], 0, 0, CSprite::kPlain, kGroupPageButtons);
        pw = std::max(pw, size(kSlotPageButton + i).first);
        ph = std::max(ph, size(kSlotPageButton + i).second);
    }
    for (int i = 0; i < kPageCount; ++i) {
        CSprite& s = *sprites.GetSprite(kSlotPageButton + i);
        s.SetPosition(i * pw, 0);
        s.SetHome(i * pw, 0);
        // The main page's button gets larger pulse values than the other three.
        if (i == kMainPage)
            s.SetLevelMotion(CSprite::kRecordPulse, 150, -150, 30, kEndPingPong);
        else
            s.SetLevelMotion(CSprite::kRecordPulse, 100, -100, 25, kEndPingPong);
        s.SetVisible(true);
    }
    // The System button, centred, rising from below the page; the toolbar box along the bottom.
    sprites.CreateImageSprite(kSlotSystem, "to-system.bmp", 0, 0, CSprite::kButton, kGroupPage);
    sprites.CreateImageSprite(kSlotToolbarBox, "to-groupbox.bmp", 0, 0, CSprite::kPlain, kGroupPage);
    const auto [sw, sh] = size(kSlotSystem);
    const auto [boxW, boxH] = size(kSlotToolbarBox);
    {
        CSprite& system = *sprites.GetSprite(kSlotSystem);
        const int x = (w - sw) / 2;
        // Home is y = h, just below the bottom edge. Record 0 lifts the button by its own height
        // and record 1 lowers it again.
        system.SetPosition(x, h);
        system.SetHome(x, h);
        system.SetSubLayer(3);
        system.SetMotion(0, float(x), float(h), float(x), float(h - sh), kFrameSpeed, kFrameAcceleration, kEndStop);
        system.SetMotion(1, float(x), float(h - sh), float(x), float(h), kFrameSpeed, kFrameAcceleration, kEndStop);
        // The nudge starts from the raised position, not from home, since the button is pressed
        // while it is up.
        system.SetMotion(CSprite::kRecordNudge, float(x), float(h - sh), float(x + 3), float(h - sh + 3), 4, 0,
                         kEndOnceAndBack);
        system.SetVisible(true);
        CSprite& box = *sprites.GetSprite(kSlotToolbarBox);
        const int bx = (w - boxW) / 2;
        box.SetPosition(bx, h);
        box.SetHome(bx, h);
        box.SetSubLayer(0);
        box.SetMotion(0, float(bx), float(h), float(bx), float(h - boxH), kFrameSpeed, kFrameAcceleration, kEndStop);
        box.SetMotion(1, float(bx), float(h - boxH), float(bx), float(h), kFrameSpeed, kFrameAcceleration, kEndStop);
        box.SetBlend(core_.Layout().effects[kToolbarBox]);
        // Full screen has no toolbar box; the show and hide methods skip its slide under the same
        // condition.
        box.SetVisible(!sprites.FullScreen());
    }
    {
        auto lock = sprites.LockFrame();
        Group& transport = *sprites.GetPage(kGroupTransport);
        transport.parent = kGroupPage;
        transport.layer = 3;
        // The group is five button widths wide and starts that far left of the page, so it is
        // fully out of view. With bw = 40 it slides from x = -200 to 0.
        transport.SetRect(-5 * bw, h - bh, 5 * bw, bh);
        transport.drawn = true;
        InAndOut(transport.motion, -5 * bw, h - bh, 0, h - bh);
        Group& buttons = *sprites.GetPage(kGroupPageButtons);
        buttons.parent = kGroupPage;
        buttons.layer = 3;
        // The slide ends at w - 4 * pw, which puts the four buttons flush with the right edge.
        // With w = 800 and pw = 50 that is x = 600; the 300 wide group then reaches 100 past the
        // edge, where it holds no button.
        buttons.SetRect(w, h - ph, 6 * pw, ph);
        buttons.drawn = true;
        InAndOut(buttons.motion, w, h - ph, w - 4 * pw, h - ph);
        sprites.LayoutGroups();
    }
    // Without a box image, the taller of the two button rows stands in for its height.
    context_->toolbarBoxHeight = boxH > 0 ? boxH : std::max(bh, ph);
}

// ---- the frame and the pages ------------------------------------------------------------------

bool LumeoProgram::GroupBusy(int group, int channel) {
    auto lock = sprites_->LockFrame();
    // A channel holds the number of its running record, and a negative number when idle.
    return sprites_->GetPage(group)->motion.Get(channel) >= 0;
}

void LumeoProgram::WaitGroup(int group, int channel) {
    // The frame lock is taken inside each check and released again, so it is not held across the
    // wait.
    sprites_->WaitUntil([this, group, channel] { return !GroupBusy(group, channel); });
}

void LumeoProgram::ShowFrameGroups(bool wait) {
    if (!sprites_) return;
    {
        auto lock = sprites_->LockFrame();
        // Channel 0 carries both directions for the groups, so starting one record there replaces
        // the other.
        for (int g : {kGroupTransport, kGroupPageButtons}) sprites_->GetPage(g)->motion.Start(0, 0);
        if (!sprites_->FullScreen()) sprites_->GetSprite(kSlotToolbarBox)->StartMotion(0, 0);
        CSprite& system = *sprites_->GetSprite(kSlotSystem);
        // The System button slides out on channel 1 and in on channel 0. The opposite channel is
        // stopped first, otherwise both slides would work on the same sprite.
        system.StartMotion(1, -1);
        system.StartMotion(0, 0);
    }
    framesIn_ = true;
    // Only the page buttons' group is waited for; the other slides are not checked.
    if (wait) WaitGroup(kGroupPageButtons, 0);
}

void LumeoProgram::HideFrameGroups(bool wait) {
    if (!sprites_) return;
    {
        auto lock = sprites_->LockFrame();
        for (int g : {kGroupTransport, kGroupPageButtons}) sprites_->GetPage(g)->motion.Start(0, 1);
        if (!sprites_->FullScreen()) sprites_->GetSprite(kSlotToolbarBox)->StartMotion(0, 1);
        // The System button goes out on its second channel.
        CSprite& system = *sprites_->GetSprite(kSlotSystem);
        system.StartMotion(0, -1);
        system.StartMotion(1, 1);
    }
    framesIn_ = false;
    if (wait) WaitGroup(kGroupPageButtons, 0);
}

LumeoPage* LumeoProgram::Page(int index) const {
    // An index out of range gives null, as does a page that was not created; the callers test for
    // it.
    return index >= 0 && index < kPageCount ? pages_[size_t(index)].get() : nullptr;
}

void LumeoProgram::ShowCurrentPage(bool wait) {
    if (LumeoPage* page = Page(page_); page && context_) page->Show(*context_, wait);
}

void LumeoProgram::HideCurrentPage(bool wait) {
    if (LumeoPage* page = Page(page_); page && context_) page->Hide(*context_, wait);
}

void LumeoProgram::UpdateVisDrawing() {
    if (!sprites_) return;
    // In display mode 2 the pane is every page's backdrop; otherwise only the main page draws it.
    sprites_->SetVisOn(core_.Settings().Get(Setting::MainDisplayMode) == 2 || page_ == kMainPage);
}

// target must be the index of an existing page, as it is used below without a check. With force
// the current page is hidden and shown again.
void LumeoProgram::SwitchPage(int target, bool force) {
    if (!force && target == page_) return;
    EndTextInput();
    // Stops channel 2 on every page button and puts each back home, so the button of the page
    // being left does not stay mid-motion.
    for (int i = 0; i < kPageCount; ++i) {
        CSprite& button = *sprites_->GetSprite(kSlotPageButton + i);
        button.StartMotion(2, -1);
        button.ResetToHome();
    }
    // Must come before page_ changes, because HideCurrentPage looks up the page through page_.
    HideCurrentPage(false);
    page_ = target;
    ShowCurrentPage(false);
    // In display mode 2 the pane is the backdrop, so the page's own backdrop sprite is not brought
    // in.
    if (core_.Settings().Get(Setting::MainDisplayMode) != 2)
        sprites_->SwitchPageSprite(pages_[size_t(target)]->BackdropSlot(), core_.Layout().backdropPulse);
    // Reads page_, so it has to follow the assignment above.
    UpdateVisDrawing();
    sprites_->StartTransition(transition_);
}

void LumeoProgram::SetTransition(int kind) {
    // Kinds outside 0 to 6 fall back to 0, so 7 gives 0. The kind is kept for later page switches
    // and also started at once if there is a sprite window.
    transition_ = kind >= 0 && kind <= 6 ? kind : 0;
    if (sprites_) sprites_->StartTransition(transition_);
}

void LumeoProgram::OnTick(int frames) {
    if (!running_) return;
    if (TextInputRunning()) PollTextInput();
    // Every page gets the tick, not just the current one.
    for (auto& page : pages_)
        if (page) page->Tick(*context_, frames);
}

// ---- routing ----------------------------------------------------------------------------------

int LumeoProgram::RouteCommand(int code, int sprite, float a, float b) {
    if (!context_) return 0;
    // The toolbar has first claim; the current page sees a code only when ToolbarHandler returns
    // 0.
    if (ToolbarHandler(code, sprite, a, b)) return 1;
    LumeoPage* page = Page(page_);
    return page ? page->Handler(*context_, code, sprite, a, b) : 0;
}

// Returns 1 when the code is used up, which includes commands that do nothing in the present
// state, and 0 to pass it on to the page.
int LumeoProgram::ToolbarHandler(int code, int sprite, float a, float b) {
    CPlaylist& list = core_.Playlist();
    LumeoSettings& settings = core_.Settings();
    if (code == kCodeButton) {
        switch (sprite) {
        case kSlotPlay:
            if (list.Playing())
                list.TogglePause();
            else
                list.PlayCurrent();
            return 1;
        case kSlotStop: list.StopPlayback(); return 1;
        case kSlotNext: list.PlayNext(); return 1;
        case kSlotPrevious: list.PlayPrevious(); return 1;
        case kSlotSystem:
            // Only the left button going down opens the menu; the button's other events are still
            // used up here.
            if (a == float(kLeftDown)) {
                const QPoint at = QCursor::pos();
                ShowPopupMenu(kMenuSystem, at.x(), at.y() + 3);
            }
            return 1;
        default: return 0;
        }
    }
    if (code == kCodePlain && sprite >= kSlotPageButton && sprite < kSlotPageButton + kPageCount) {
        // A negative a forces the switch, even to the page already shown.
        SwitchPage(sprite - kSlotPageButton, a < 0);
        return 1;
    }
    if (code != kMenuCommandCode) return 0;
    // Menu commands arrive with their number in the float b.
    const int command = int(b);
    const bool full = sprites_->FullScreen();
    switch (command) {
    case kCmdMinimize:
        if (!full) MinimizeWindow();
        return 1;
    case kCmdQuit: app_.PostQuit(0); return 1;
    case kCmdAlwaysOnTop:
        // The choice can be changed only while Auto is 0, because the automatic modes hold the
        // window on top themselves.
        if (settings.Get(Setting::Auto) == 0 && !full) {
            settings.Set(Setting::AlwaysOnTop, settings.Get(Setting::AlwaysOnTop) ? 0 : 1);
            SetTopMost(settings.Get(Setting::AlwaysOnTop) != 0);
        }
        return 1;
    case kCmdAutoMinimize: SetAuto(1); return 1;
    case kCmdAutoHide: SetAuto(2); return 1;
    case kCmdAutoOff: SetAuto(0); return 1;
    case kCmdHelp: {
        const std::string help = core_.Paths().FindData("help/index.html");
        // If the help file is not found nothing opens, but the command still counts as handled.
        if (!help.empty()) app_.OpenInBrowser(help);
        return 1;
    }
    default: break;
    }
    const int mode = ScreenModeOfCommand(command);
    // Not a screen mode either, so the command goes on to the current page.
    if (mode < 0) return 0;
    settings.Set(Setting::FullScreenMode, mode);
    ReadSettingDword("FullScreenMode", mode, true);
    RequestRestart(kScreenModeChanged);
    return 1;
}

// ---- the window's states ----------------------------------------------------------------------

void LumeoProgram::SetTopMost(bool on) {
    if (window_) window_->SetTopMost(on);
}

// Mode 0 is off, 1 minimizes and 2 hides. Turning it off brings back the user's stored AlwaysOnTop
// choice, which the other modes override without changing it.
void LumeoProgram::SetAuto(int mode) {
    LumeoSettings& settings = core_.Settings();
    settings.Set(Setting::Auto, mode);
    // Stopped for every mode, so a change from 2 to 1 leaves no timer running; only mode 2 starts
    // it again.
    autoTimer_->stop();
    if (mode == 0) {
        SetTopMost(settings.Get(Setting::AlwaysOnTop) != 0);
        return;
    }
    SetTopMost(true);
    if (mode == 2) {
        // Cleared before the timer starts, so no cursor state from an earlier run carries over.
        lastCursor_ = QPoint(-1, -1);
        lastOutside_ = false;
        autoTimer_->start(kAutoHideMs);
    }
}

void LumeoProgram::MinimizeWindow() {
    if (!window_) return;
    EndTextInput();
    HideCurrentPage(false);
    // Waits for the page buttons to slide out while the window can still be seen; only then is it
    // hidden or minimized.
    HideFrameGroups(true);
    // In mode 2 the window is hidden altogether, and autoHidden_ records that until RestoreWindow
    // clears it.
    if (core_.Settings().Get(Setting::Auto) == 2) {
        autoHidden_ = true;
        window_->hide();
    } else {
        window_->showMinimized();
    }
}

void LumeoProgram::RestoreWindow() {
    if (!window_) return;
    autoHidden_ = false;
    // The window is shown first, so that the page and the frame groups slide in where they can be
    // seen.
    window_->show();
    window_->raise();
    ShowCurrentPage(false);
    ShowFrameGroups(false);
}

}  // namespace tn::lumeo
