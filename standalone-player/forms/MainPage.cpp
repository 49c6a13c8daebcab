/*
 * Builds the main page's sprites and groups, slides them in and out, and turns button, menu and
 * mouse codes into playlist, engine and plug-in actions. Build must run first: it stores the
 * context the other methods work from and ends in LayoutVisPane, which creates the pane that
 * PlacePanel measures. A change of display mode goes through LayoutVisPane too, which detaches the
 * plug-in before the pane is recreated. A drag on the time digits starts in Handler, is measured
 * by SeekPosition and ends in EndSeek, where the new position is queued to the engine.
 */
#include "standalone-player/forms/MainPage.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCursor>

#include <algorithm>
#include <cstdio>

#include "standalone-player/forms/LumeoProgram.h"

namespace tn::lumeo {

namespace {

constexpr float kBarSpeed = 400, kBarAcceleration = 9;
constexpr float kSlideSpeed = 1000;
constexpr const char* kAbout = "lumeo - MP3 player";
constexpr const char* kHomepage = "Homepage";
constexpr const char* kConfigure = "Configure";

}  // namespace

// The index is zero-based and shown plus one. A null entry returns before index and info are read,
// so UpdateSongInfo can pass them as they are when no song is current.
std::array<std::string, 2> SongInfoLines(const PlaylistEntry* entry, int index, const mpeg::StreamInfo& info) {
    if (!entry) return {"Streaming Audio Player", kAbout};
    // snprintf cuts the line to 299 bytes, number included, so a long display text cannot overrun
    // the buffer.
    char first[300];
    std::snprintf(first, sizeof first, "%d. %s", index + 1, entry->display);
    std::string second = "[MP3]-";
    char part[32];
    // A negative bit rate stands for a variable one. Zero, which an unreadable file gives, is
    // printed as [0K].
    if (info.bitrate < 0) {
        second += "[VBR]-";
    } else {
        std::snprintf(part, sizeof part, "[%dK]-", info.bitrate);
        second += part;
    }
    second += info.channels == 1 ? "[Mono]-" : "[Stereo]-";
    // The format has room for two minute digits, so the length is limited to 99:59. A length of
    // 754 seconds gives the digits 1, 2, 3 and 4, shown as [12:34].
    const int s = std::clamp(info.duration, 0, 99 * 60 + 59);
    std::snprintf(part, sizeof part, "[%d%d:%d%d]", s / 600, s / 60 % 10, s % 60 / 10, s % 10);
    second += part;
    return {first, second};
}

mpeg::StreamInfo ReadSongInfo(const std::string& diskPath) {
    mpeg::StreamInfo info;
    if (diskPath.empty()) return info;
    const int fd = mpeg::OpenSongFile(diskPath.c_str(), O_RDONLY);
    if (fd < 0) return info;
    // After a failed parse the result is replaced by a fresh one, so fields filled before the
    // failure do not reach the caller.
    if (!mpeg::ReadStreamInfo(fd, mpeg::HasId3v1(fd), info)) info = mpeg::StreamInfo{};
    ::close(fd);
    return info;
}

MainPage::MainPage() : LumeoPage(kMainPage, "tile-ma.bmp") {}

MainPage::~MainPage() = default;

// The order counts: sizes come from the loaded bitmaps, so each sprite is created before anything
// is placed by its width. LayoutVisPane needs infoX_, infoY_, mainSA_ and the host, and therefore
// comes near the end.
void MainPage::Build(PageContext& c) {
    LumeoPage::Build(c);
    context_ = &c;
    CSpriteWindow& sprites = c.sprites;
    const int a = c.width, F = c.fontHeight > 0 ? c.fontHeight : 12;

    // The box across the top.
    sprites.CreateImageSprite(kSlotMainBox, "ma-groupbox.bmp", 0, 0, CSprite::kPlain, kGroupPage);
    CSprite& box = *sprites.GetSprite(kSlotMainBox);
    const int boxW = box.Width(), boxH = box.Height(), boxX = (a - boxW) / 2;
    // The box waits just beyond the right edge, slides in to the centre and leaves past the left
    // edge. With a page 320 wide and a box 300 wide it goes from 320 to 10, then from 10 to -300.
    box.SetPosition(a, 0);
    box.SetHome(a, 0);
    box.SetSubLayer(2);
    box.SetMotion(CSprite::kRecordIn, float(a), 0, float(boxX), 0, kSlideSpeed, 30, kEndStop);
    box.SetMotion(CSprite::kRecordOut, float(boxX), 0, float(-boxW), 0, kSlideSpeed, 40, kEndStop);
    box.SetBlend(c.core.Layout().effects[kMainBox]);
    box.SetVisible(!c.fullScreen);

    // Group 4: the mode button, the time display (group 5) and the wave button.
    // A strip of three frames, one per display mode: a plain sprite shows one at a time.
    sprites.CreateImageSprite(kSlotModeButton, "ma-mode.bmp", 0, 0, CSprite::kPlain, kGroupMainBar);
    CSprite& mode = *sprites.GetSprite(kSlotModeButton);
    mode.SetFrameCount(3);
    // A stored mode outside 0 to 2 is only clamped for this first frame. LayoutVisPane, at the end
    // of Build, takes such a value as 0 and sets the frame again.
    mode.SetFrame(std::clamp(c.core.Settings().Get(Setting::MainDisplayMode), 0, 2));
    const int modeW = mode.Width();
    int digitW = 0, digitH = 0;
    // Offsets in digit widths: six digits, then the two separators. For digits 10 wide the digits
    // stand at 0, 10, 25, 35, 50 and 60 and the separators at 20 and 45, which makes the display 7
    // widths long.
    const float digitX[8] = {0, 1, 2.5f, 3.5f, 5, 6, 2, 4.5f};
    for (int i = 0; i < 8; ++i) {
        const int slot = kSlotTimeDigit + i;
        sprites.CreateImageSprite(slot, "ma-time.bmp", 0, 0, CSprite::kPlain, kGroupTime);
        CSprite& d = *sprites.GetSprite(slot);
        d.SetFrameCount(12);
        // Frames 0 to 9 are the digits that ShowTime selects; 10 and 11 are the separators, which
        // keep their frame.
        d.SetFrame(i < 6 ? 0 : (i == 6 ? 10 : 11));
        // The separators lie half under their neighbours: digits are drawn over them.
        d.SetSubLayer(i < 6 ? 2 : 1);
        digitW = d.Width(), digitH = d.Height();
    }
    for (int i = 0; i < 8; ++i) {
        CSprite& d = *sprites.GetSprite(kSlotTimeDigit + i);
        const int x = int(digitX[i] * float(digitW));
        d.SetPosition(x, 0);
        d.SetHome(x, 0);
        d.SetVisible(true);
    }
    sprites.CreateImageSprite(kSlotWaveButton, "ma-wave.bmp", 0, 0, CSprite::kButton, kGroupMainBar);
    CSprite& wave = *sprites.GetSprite(kSlotWaveButton);
    // The 8 extra pixels are two gaps of 4 around the time display. With a mode button 20 wide,
    // digits 10 and a wave button 30, the bar is 128 wide, the time starts at 24 and the wave
    // button at 98.
    const int timeW = 7 * digitW, barW = modeW + timeW + wave.Width() + 8;
    mode.SetPosition(0, 0);
    mode.SetHome(0, 0);
    mode.SetVisible(true);
    wave.SetPosition(modeW + timeW + 8, 0);
    wave.SetHome(modeW + timeW + 8, 0);
    wave.SetVisible(true);
    {
        // The render thread works under the frame lock, so the group fields and motions are
        // changed while it is held and no frame sees them half set.
        auto lock = sprites.LockFrame();
        Group& bar = *sprites.GetPage(kGroupMainBar);
        bar.parent = kGroupPage;
        bar.layer = 3;
        const int y = std::max(0, F / 2), centre = (a - barW) / 2;
        bar.SetRect(-barW, y, barW, 100);
        bar.drawn = true;
        bar.motion.SetPosition(CSprite::kRecordIn, float(-barW), float(y), float(centre), float(y), kBarSpeed,
                               kBarAcceleration, kEndStop);
        bar.motion.SetPosition(CSprite::kRecordOut, float(centre), float(y), float(a), float(y), kBarSpeed,
                               kBarAcceleration, kEndStop);
        Group& time = *sprites.GetPage(kGroupTime);
        // The time group is a child of the bar, so the digits travel with the bar's motion and
        // need none of their own.
        time.parent = kGroupMainBar;
        time.layer = 3;
        time.SetRect(modeW + 4, 0, timeW, digitH);
        time.drawn = true;
        sprites.LayoutGroups();
    }

    // The information line below the box.
    infoX_ = F / 2;
    infoY_ = boxH;
    // Two lines, with room for the second line's descenders.
    sprites.CreateTextSprite(kSlotSongInfo, sprites.KeyColour(), std::max(1, a - F), 2 * F + F / 2, CSprite::kPlain,
                             kGroupPage);
    CSprite& info = *sprites.GetSprite(kSlotSongInfo);
    info.SetPosition(a, infoY_);
    info.SetHome(a, infoY_);
    info.SetSubLayer(1);
    info.SetMotion(CSprite::kRecordIn, float(a), float(infoY_), float(infoX_), float(infoY_), kSlideSpeed, 40, kEndStop);
    info.SetMotion(CSprite::kRecordOut, float(infoX_), float(infoY_), float(-a), float(infoY_), kSlideSpeed, 50,
                   kEndStop);
    info.SetVisible(true);

    // The plug-in panel (placed with the pane).
    sprites.CreateImageSprite(kSlotPluginPrevious, "ma-sa-prev.bmp", 0, 0, CSprite::kButton, kGroupPage);
    sprites.CreateImageSprite(kSlotPluginNext, "ma-sa-next.bmp", 0, 0, CSprite::kButton, kGroupPage);

    mainSA_ = c.core.Settings().Text(Setting::MainSA);
    host_ = std::make_unique<CPluginHost>(sprites, c.core.Paths().programDir / "sa", mainSA_);
    // Set before LayoutVisPane makes the first load, so that a change reported during it is
    // already stored and drawn. The callback reads context_, which must be set by then.
    host_->SetOnChange([this] {
        context_->core.Settings().SetText(Setting::MainSA, mainSA_);
        DrawPluginInfo();
    });
    LayoutVisPane(c.core.Settings().Get(Setting::MainDisplayMode));
    UpdateSongInfo();
}

// Fits the panel to the current pane, so it must run again whenever the pane is recreated. The two
// arrows made in Build are only moved; the text and the two lower buttons are created anew because
// their width follows the pane's.
void MainPage::PlacePanel() {
    CSpriteWindow& sprites = context_->sprites;
    const CSprite* pane = sprites.GetSprite(kSlotPane);
    if (!pane) return;
    const int F = context_->fontHeight > 0 ? context_->fontHeight : 12;
    // A background pane has its home at its own place, so its x is used. A sliding pane has its
    // home at the right edge: if it waits there, the panel is placed there too; if it is shown or
    // moving, the panel goes to infoX_.
    const int px = pane->HomeX() == pane->X() ? pane->X() : infoX_;
    const int py = pane->Y(), pw = pane->Width(), ph = pane->Height();
    CSprite& prev = *sprites.GetSprite(kSlotPluginPrevious);
    CSprite& next = *sprites.GetSprite(kSlotPluginNext);
    // F/2 below the second line, as on the information line: the font's descent is not cut.
    const int infoH = 2 * F + F / 2;
    const int innerW = std::max(1, pw - prev.Width() - next.Width());
    // Centres the text and the button row as one block. With F 12 the block is 30 + 12 = 42 high,
    // so a pane 142 high puts it 50 below the pane's top. A pane lower than the block starts it at
    // the top.
    const int top = py + std::max(0, (ph - infoH - F) / 2);
    prev.PlaceSprite(px, py + (ph - prev.Height()) / 2);
    next.PlaceSprite(px + pw - next.Width(), py + (ph - next.Height()) / 2);
    sprites.CreateTextSprite(kSlotPluginInfo, 0, innerW, infoH, CSprite::kPlain, kGroupPage);
    sprites.GetSprite(kSlotPluginInfo)->PlaceSprite(px + prev.Width(), top);
    const int half = std::max(1, innerW / 2);
    sprites.CreateImageSprite(kSlotPluginHome, "cc-button.bmp", half, F, CSprite::kButton, kGroupPage);
    sprites.CreateImageSprite(kSlotPluginConfigure, "cc-button.bmp", half, F, CSprite::kButton, kGroupPage);
    sprites.GetSprite(kSlotPluginHome)->PlaceSprite(px + prev.Width(), top + infoH);
    sprites.GetSprite(kSlotPluginConfigure)->PlaceSprite(px + prev.Width() + half, top + infoH);
    sprites.GetSprite(kSlotPluginHome)->SetCaption(kHomepage);
    sprites.GetSprite(kSlotPluginConfigure)->SetCaption(kConfigure);
    // The panel's slots are consecutive, and this loop and SlidePanel both depend on that. Sprites
    // created above take their visibility from panel_, so an open panel stays open across a mode
    // change.
    for (int slot = kSlotPluginPrevious; slot <= kSlotPluginConfigure; ++slot)
        sprites.GetSprite(slot)->SetVisible(panel_);
}

// Can be called by the host at a time when the text sprite does not exist, hence the early return.
// Without a loaded plug-in the labels are drawn with nothing after them.
void MainPage::DrawPluginInfo() {
    CSprite* s = context_ ? context_->sprites.GetSprite(kSlotPluginInfo) : nullptr;
    if (!s) return;
    const vis::VisPlugin* plugin = host_ ? host_->Plugin() : nullptr;
    const bool loaded = plugin && plugin->loaded();
    const int F = context_->fontHeight > 0 ? context_->fontHeight : 12;
    const ColorRef colour = context_->sprites.FontColour();
    s->SetTextAt("Name : " + (loaded ? plugin->name() : std::string()), colour, 0, 0, 0);
    // The second line is drawn straight into the sprite's image, which the render thread also
    // uses, so the frame lock is held for it.
    auto lock = context_->sprites.LockFrame();
    s->Image().DrawText("Author : " + (loaded ? plugin->author() : std::string()), context_->sprites.Font(), colour,
                        kNoColour, kNoColour, 0, F + F / 3);
}

void MainPage::LayoutVisPane(int mode) {
    if (!context_) return;
    // A mode outside 0 to 2 becomes 0, and the corrected value is stored, so Show, Hide and
    // Handler later read the mode the pane was really built for.
    if (mode < 0 || mode > 2) mode = 0;
    PageContext& c = *context_;
    CSpriteWindow& sprites = c.sprites;
    c.core.Settings().Set(Setting::MainDisplayMode, mode);
    if (CSprite* button = sprites.GetSprite(kSlotModeButton)) button->SetFrame(mode);
    const int F = c.fontHeight > 0 ? c.fontHeight : 12;
    {
        // Rendering stays paused to the end of the block, while the pane and panel sprites are
        // replaced and the host is given new pixels. The visualisation is off meanwhile and gets
        // its former state back at the end.
        auto pause = sprites.PauseRendering();
        const bool vis = sprites.VisOn();
        sprites.SetVisOn(false);
        // The plug-in lets go of the old pane's pixels before they go.
        host_->UnloadPlugin();
        host_->SetPane(nullptr, nullptr);
        // In background mode the pane fills the page and becomes the backdrop. It gets no motions,
        // which is why Show and Hide leave it out.
        if (mode == 2) {
            sprites.CreateTextSprite(kSlotPane, 0, std::max(1, c.width), std::max(1, c.height), CSprite::kPlain,
                                     kGroupPage);
            CSprite& pane = *sprites.GetSprite(kSlotPane);
            pane.SetPosition(0, 0);
            pane.SetHome(0, 0);
            pane.SetBlend(kBlendCopy);
            pane.SetVisible(true);
            sprites.SwitchPageSprite(kSlotPane, false);
        } else {
            // The pane takes what is left between the information line and the toolbar box. With
            // height 240, F 12, infoY_ 40 and a toolbar box of 50, top is 70 and h is 240 - 6 - 50
            // - 70 = 114.
            const int top = infoY_ + 2 * F + F / 2;
            const int w = std::max(1, c.width - F);
            const int h = std::max(1, c.height - F / 2 - c.toolbarBoxHeight - top);
            sprites.CreateTextSprite(kSlotPane, sprites.KeyColour(), w, h, CSprite::kPlain, kGroupPage);
            CSprite& pane = *sprites.GetSprite(kSlotPane);
            // A negative page number counts as the main page, so the pane then stands in view.
            // While another page is current it waits at the right edge until Show slides it in.
            const bool here = c.program.CurrentPage() == kMainPage || c.program.CurrentPage() < 0;
            pane.SetPosition(here ? infoX_ : c.width, top);
            pane.SetHome(c.width, top);
            pane.SetMotion(CSprite::kRecordIn, float(c.width), float(top), float(infoX_), float(top), kSlideSpeed, 40,
                           kEndStop);
            pane.SetMotion(CSprite::kRecordOut, float(infoX_), float(top), float(-w), float(top), kSlideSpeed, 50,
                           kEndStop);
            pane.SetBlend(mode == 0 ? kBlendAdd : kBlendCopy);
            pane.SetSubLayer(0);
            pane.SetVisible(true);
            // When background mode is left, the pane's slot may still be the backdrop, so the
            // current page's own backdrop takes over. With no current page there is none to switch
            // to.
            const int page = c.program.CurrentPage();
            if (page >= 0 && sprites.CurrentBackdrop() == kSlotPane)
                sprites.SwitchPageSprite(c.program.Page(page)->BackdropSlot(), c.core.Layout().backdropPulse);
        }
        CSprite& pane = *sprites.GetSprite(kSlotPane);
        host_->SetPane(&pane.Image(), c.program.Window() ? reinterpret_cast<void*>(c.program.Window()->winId()) : nullptr);
        // Must come before the plug-in is loaded: it creates the text sprite that DrawPluginInfo
        // writes to when the host reports a change.
        PlacePanel();
        if (mainSA_.empty())
            host_->SelectPlugin(0);
        else
            host_->LoadPlugin(mainSA_);
        sprites.SetVisOn(vis);
    }
    // Called after the block, when the pause has been released and the visualisation flag is back.
    c.program.UpdateVisDrawing();
}

// The sprites are made visible before they slide in. On the way out they are left visible, since
// hiding them at once would cut the slide off. One lock around the loop lets them start in the
// same frame.
void MainPage::SlidePanel(int record) {
    auto lock = context_->sprites.LockFrame();
    for (int slot = kSlotPluginPrevious; slot <= kSlotPluginConfigure; ++slot) {
        CSprite* s = context_->sprites.GetSprite(slot);
        if (!s) continue;
        if (record == CSprite::kRecordIn) s->SetVisible(true);
        s->StartMotion(0, record);
    }
}

void MainPage::Show(PageContext& c, bool wait) {
    LumeoPage::Show(c, wait);
    if (!context_) return;
    {
        auto lock = c.sprites.LockFrame();
        c.sprites.GetPage(kGroupMainBar)->motion.Start(0, CSprite::kRecordIn);
        const bool paneSlides = c.core.Settings().Get(Setting::MainDisplayMode) != 2;
        for (int slot : {kSlotMainBox, kSlotSongInfo, kSlotPane})
            if (slot != kSlotPane || paneSlides) c.sprites.GetSprite(slot)->StartMotion(0, CSprite::kRecordIn);
    }
    // SlidePanel takes the frame lock itself, so it is called after the block above has released
    // it.
    if (panel_) SlidePanel(CSprite::kRecordIn);
    // Waits for the information line alone, and outside the lock: frames are drawn under that
    // lock, so waiting with it held would stop the slide being waited for.
    if (wait) c.sprites.GetSprite(kSlotSongInfo)->WaitMotion(0);
}

// The counterpart of Show. panel_ keeps its value, so a panel that was open comes back with the
// next Show.
void MainPage::Hide(PageContext& c, bool wait) {
    LumeoPage::Hide(c, wait);
    if (!context_) return;
    {
        auto lock = c.sprites.LockFrame();
        c.sprites.GetPage(kGroupMainBar)->motion.Start(0, CSprite::kRecordOut);
        const bool paneSlides = c.core.Settings().Get(Setting::MainDisplayMode) != 2;
        for (int slot : {kSlotMainBox, kSlotSongInfo, kSlotPane})
            if (slot != kSlotPane || paneSlides) c.sprites.GetSprite(slot)->StartMotion(0, CSprite::kRecordOut);
    }
    if (panel_) SlidePanel(CSprite::kRecordOut);
    if (wait) c.sprites.GetSprite(kSlotSongInfo)->WaitMotion(0);
}

// Reads the song file again on each call. A current index outside the list gives the texts for no
// song and the caption "lumeo".
void MainPage::UpdateSongInfo() {
    if (!context_) return;
    CPlaylist& list = context_->core.Playlist();
    list.PrepareDraw();
    const int current = list.Current();
    mpeg::StreamInfo info;
    const PlaylistEntry* entry = nullptr;
    if (current >= 0 && current < list.Count()) {
        info = ReadSongInfo(list.DiskPathOf(current));
        // SeekPosition limits a drag by this length. An unreadable file stores 0, and then a drag
        // has no upper limit.
        list.SetLength(current, info.duration);
        entry = &list.Entry(current);
    }
    info_ = SongInfoLines(entry, current, info);
    context_->program.SetCaption(entry ? info_[0] : std::string("lumeo"));
    CSprite* s = context_->sprites.GetSprite(kSlotSongInfo);
    if (!s) return;
    const ColorRef colour = context_->sprites.FontColour();
    s->SetTextAt(info_[0], colour, kNoColour, 0, 0);
    auto lock = context_->sprites.LockFrame();
    const int F = context_->fontHeight > 0 ? context_->fontHeight : 12;
    s->Image().DrawText(info_[1], context_->sprites.Font(), colour, kNoColour, kNoColour, 0, F + F / 6);
}

void MainPage::ShowTime(const TimeDigits& digits) {
    if (!context_) return;
    // The digits are limited to 0 to 9 because the next two frames of the strip are the
    // separators.
    for (int i = 0; i < 6; ++i)
        if (CSprite* d = context_->sprites.GetSprite(kSlotTimeDigit + i)) d->SetFrame(std::clamp(digits[size_t(i)], 0, 9));
}

void MainPage::NextPlugin() {
    if (host_) host_->SelectPlugin(+1);
}

void MainPage::Tick(PageContext& c, int frames) {
    if (!host_) return;
    const int rotate = c.core.Settings().Get(Setting::MainSARotate);
    host_->TickPluginRotation(frames, rotate, c.sprites.Fps());
}

// Drawing is switched off before the plug-in is unloaded, the same order as in LayoutVisPane.
void MainPage::Shutdown(PageContext& c) {
    c.sprites.SetVisOn(false);
    if (host_) host_->UnloadPlugin();
}

// One pixel of drag is one second. A press at x 20 with the song at 60 and a move to x 50 give 90;
// in a song of 80 seconds the result is 80. Dragging left stops at 0.
float MainPage::SeekPosition(float x) const {
    float position = std::max(0.0f, seekStart_ + (x - seekX_));
    const CPlaylist& list = context_->core.Playlist();
    const int current = list.Current();
    if (current >= 0 && current < list.Count() && list.Entry(current).length > 0)
        position = std::min(position, float(list.Entry(current).length));
    return position;
}

void MainPage::EndSeek(float x) {
    PageContext& c = *context_;
    CPlaylist& list = c.core.Playlist();
    seeking_ = false;
    if (LumeoWindow* window = c.program.Window()) {
        if (CSprite* s = c.sprites.GetSprite(seekSprite_)) {
            ClipRect r;
            {
                auto lock = c.sprites.LockFrame();
                r = s->Rect(*c.sprites.GetPage(s->GroupIndex()));
            }
            // The cursor goes back to the pressed point before it is shown again, so it reappears
            // on the digit where the drag began. seekX_ and seekY_ are relative to the sprite,
            // hence the added corner.
            window->WarpCursor(r.left + int(seekX_), r.top + int(seekY_));
        }
        window->HideCursor(false);
        window->CaptureMouse(false);
    }
    const float position = SeekPosition(x);
    list.SetSeekDragging(false);
    // ShowPosition is given hundredths of a second: 90.5 seconds become 9050.
    list.ShowPosition(int(position * 100));
    const int current = list.Current();
    const std::string path = list.DiskPathOf(current);
    // The seek is a crossfade to the same song at the new position. Without a path or an engine
    // nothing is queued.
    if (!path.empty() && c.core.Engine()) c.core.Engine()->QueueCrossfadeTo(position, path);
}

// Returns 1 for a code it has dealt with and 0 for one it leaves. The meaning of a and b depends
// on the code: a plain sprite's mouse message comes in a, a menu command in b, and for mouse codes
// they are the point within the sprite.
int MainPage::Handler(PageContext& c, int code, int sprite, float a, float b) {
    if (!context_) return 0;
    CPlaylist& list = c.core.Playlist();
    LumeoSettings& settings = c.core.Settings();
    switch (code) {
    case kCodeButton:
        switch (sprite) {
        case kSlotWaveButton:
            panel_ = !panel_;
            SlidePanel(panel_ ? CSprite::kRecordIn : CSprite::kRecordOut);
            return 1;
        case kSlotPluginNext: host_->SelectPlugin(+1); return 1;
        case kSlotPluginPrevious: host_->SelectPlugin(-1); return 1;
        case kSlotPluginConfigure: host_->ConfigurePlugin(); return 1;
        case kSlotPluginHome:
            if (host_->Loaded() && !host_->Plugin()->homePage().empty())
                c.program.OpenInBrowser(host_->Plugin()->homePage());
            return 1;
        default: return 0;
        }
    case kCodePlain:
        if (sprite != kSlotModeButton) return 0;
        if (a == float(kLeftDown)) {
            const QPoint at = QCursor::pos();
            c.program.ShowPopupMenu(kMenuMode, at.x(), at.y() + 3);
        }
        return 1;
    case kMenuCommandCode: {
        const int command = int(b);
        // The three mode commands must stay consecutive and in the order of the modes, since their
        // distance from the first is the mode.
        if (command >= kCmdModeTransparent && command <= kCmdModeBackground) {
            LayoutVisPane(command - kCmdModeTransparent);
            return 1;
        }
        // Off, three intervals in seconds, and -1 for a change with each song, in the order of the
        // commands. The playlist is told about -1 as well; Tick passes the stored value to the
        // host.
        const int rotations[] = {0, 30, 60, 120, -1};
        if (command >= kCmdRotateOff && command <= kCmdRotateSong) {
            settings.Set(Setting::MainSARotate, rotations[command - kCmdRotateOff]);
            list.SetRotateEverySong(settings.Get(Setting::MainSARotate) == -1);
            return 1;
        }
        return 0;
    }
    case kLeftDown:
    case kRightDown: {
        // With an empty list a press does nothing, so neither a seek nor the full view can start.
        if (list.Count() == 0 || sprite < 0) return 1;
        CSprite* s = c.sprites.GetSprite(sprite);
        // A separator starts a drag as well as a digit. The pressed sprite is remembered, because
        // moves reported for another one have coordinates that do not compare with seekX_.
        if (s && s->GroupIndex() == kGroupTime) {
            seeking_ = true;
            seekSprite_ = sprite;
            seekX_ = a;
            seekY_ = b;
            seekStart_ = c.core.Engine() ? c.core.Engine()->Position() : 0.0f;
            list.SetSeekDragging(true);
            if (LumeoWindow* window = c.program.Window()) {
                window->HideCursor(true);
                window->CaptureMouse(true);
            }
        } else if (sprite == kSlotPane && settings.Get(Setting::MainDisplayMode) == 2) {
            // A click on the background pane hides the page and the frame groups, and the next
            // click brings them back. The pane itself stays, since Hide does not move it in this
            // mode.
            fullView_ = !fullView_;
            if (fullView_) {
                Hide(c, false);
                c.program.HideFrameGroups(false);
            } else {
                Show(c, false);
                c.program.ShowFrameGroups(false);
            }
        }
        return 1;
    }
    case kMouseMove:
        // A move only updates the displayed time; the engine is left alone until the button is
        // released.
        if (seeking_ && sprite == seekSprite_) list.ShowPosition(int(SeekPosition(a) * 100));
        return 1;
    case kLeftUp:
    case kRightUp:
        // The release of either button ends the drag, whichever sprite it is reported for.
        if (seeking_) EndSeek(a);
        return 1;
    default: return 0;
    }
}

}  // namespace tn::lumeo
