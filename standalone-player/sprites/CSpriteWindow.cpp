/*
 * Composes the sprites into a back buffer on a thread of its own and hands the result to the host.
 * A frame takes the waiting samples, advances groups and sprites, paints the backdrops, then the
 * remaining sprites in layer order, and presents; a tick then goes to the UI thread. The frame
 * lock guards sprites, groups and surfaces and must be re-entrant, since locked methods call
 * others that lock. CreateMainWindow comes first, because it empties the slots and leaves the
 * thread stopped. After changing a group's place or size, call LayoutGroups, as drawing and hit
 * tests use the derived rectangles.
 */
#include "standalone-player/sprites/CSpriteWindow.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFont>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/Text.h"
#include "platform/Thread.h"
#include "standalone-player/PlayerEngine.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

namespace fs = std::filesystem;

// A file of the folder (CP949 texts) whose name matches ignoring ASCII case; empty when none.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    // A name with a slash is refused, which keeps the lookup to the folder itself.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return {};
    const std::string exact = folder + name;
    const auto disk = platform::cp949ToUtf8(exact);
    std::error_code ec;
    // The exact spelling is tried first and saves reading the directory.
    if (disk && fs::is_regular_file(*disk, ec)) return exact;
    const auto diskFolder = platform::cp949ToUtf8(folder);
    if (!diskFolder) return {};
    // A read error ends the search as if nothing matched, and names that have no CP949 form are
    // passed over.
    for (fs::directory_iterator it(*diskFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto found = platform::utf8ToCp949(it->path().filename().string());
        if (found && platform::iequals(*found, name, platform::Charset::Cp949) && it->is_regular_file(ec))
            return folder + *found;
    }
    return {};
}

// Runs this thread at the lowest real-time priority when the system lets it, else raised as the
// mixer's thread is.
void RaisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // The real-time policy usually needs a privilege. On Linux setpriority with a thread id
    // changes that one thread, so the rest of the process keeps its priority.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        setpriority(PRIO_PROCESS, id_t(gettid()), -11);
}

}  // namespace

// The tick state is shared with the callbacks posted to the UI thread, which can run after the
// window is gone.
CSpriteWindow::CSpriteWindow() : tick_(std::make_shared<TickState>()) {
    samples_.resize(VisRing::kValues);
    pump_ = [] { platform::UiDispatcher::instance().pump(); };
}

CSpriteWindow::~CSpriteWindow() {
    // The thread uses the members, so it has to end before they are destroyed. Clearing the
    // handler afterwards turns a tick still in the queue into a no-op.
    StopRenderThread();
    std::lock_guard lock(tick_->mutex);
    tick_->handler = nullptr;
}

// Pointers from GetSprite dangle after this, and the analyser has to be set again. The caller
// holds the frame lock.
void CSpriteWindow::ResetState() {
    for (auto& sprite : sprites_) sprite.reset();
    groups_.fill(Group{});
    backdrop_ = previousBackdrop_ = -1;
    transition_ = 0;
    tint_[0] = tint_[1] = tint_[2] = 0;
    analyze_ = nullptr;
}

bool CSpriteWindow::CreateMainWindow(const SpriteWindowSetup& setup, SpriteWindowHost* host, const PlayerEngine* mixer) {
    // This has to come before the lock: the thread may be waiting for the lock to finish its
    // frame, and joining it while holding the lock would deadlock.
    StopRenderThread();
    auto lock = LockFrame();
    ResetState();
    setup_ = setup;
    host_ = host;
    mixer_ = mixer;
    SetFps(setup.fps);
    SetAnimationSpeed(setup.animationSpeed);
    fullScreen_ = false;
    background_.Clear();
    back_.Clear();
    // With a size of 0 the buffer stays empty and nothing is drawn until LoadBackground creates
    // one.
    if (setup.width > 0 && setup.height > 0 && !back_.Create(setup.width, setup.height, 0)) return false;
    for (int g : {0, 15, 1}) groups_[g].SetRect(0, 0, std::max(0, setup.width), std::max(0, setup.height));
    UpdateGroups();
    return true;
}

void CSpriteWindow::SetFont(const std::string& face, int height, ColorRef colour) {
    auto lock = LockFrame();
    font_ = std::make_unique<QFont>(ui::FromAnsi(face));
    // Qt accepts only pixel sizes above 0. Texts already drawn keep their old look until they are
    // set again.
    fontHeight_ = std::max(1, height);
    font_->setPixelSize(fontHeight_);
    fontColour_ = colour;
}

int CSpriteWindow::Width() const {
    auto lock = LockFrame();
    return back_.Width();
}

int CSpriteWindow::Height() const {
    auto lock = LockFrame();
    return back_.Height();
}

// ---- pictures -----------------------------------------------------------------------------------

bool CSpriteWindow::LoadSkinBitmap(CSurface& surface, const std::string& name) const {
    const std::string skin = FindInFolder(setup_.skinFolder, name);
    // A skin file that exists but fails to load also falls back to the default folder. The two
    // folders have their own key colours.
    if (!skin.empty() && surface.Load(skin, setup_.skinKey)) return true;
    const std::string fallback = FindInFolder(setup_.defaultFolder, name);
    return !fallback.empty() && surface.Load(fallback, setup_.defaultKey);
}

bool CSpriteWindow::LoadBackground(const std::string& name) {
    // Picture and buffer are prepared before the lock is taken, so loading does not hold up a
    // frame, and a failure leaves the old background in place.
    CSurface picture;
    if (!LoadSkinBitmap(picture, name)) return false;
    CSurface back;
    if (!back.Create(picture.Width(), picture.Height(), 0)) return false;
    back.CopyFrom(picture, 0, 0, picture.Width(), picture.Height(), 0, 0);
    // The shape must be read before the picture is moved into the member below.
    const std::vector<ShapeRun> shape = picture.ShapeRuns();
    {
        auto lock = LockFrame();
        background_ = std::move(picture);
        back_ = std::move(back);
        for (int g : {0, 15, 1}) groups_[g].SetRect(0, 0, back_.Width(), back_.Height());
        UpdateGroups();
    }
    if (host_) host_->Reshape(back_.Width(), back_.Height(), shape);
    PresentAll();
    return true;
}

bool CSpriteWindow::SetDisplayMode(int width, int height) {
    if (!host_ || !host_->SetDisplayMode(width, height)) return false;
    // The flag changes only once the host has accepted the mode; a width or height of 0 means
    // leaving full screen.
    fullScreen_ = width > 0 && height > 0;
    return true;
}

void CSpriteWindow::SetTint(int red, int green, int blue) {
    auto lock = LockFrame();
    const int asked[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        if (asked[c] >= -998) tint_[c] = std::clamp(asked[c], -100, 100);
    background_.Tint(tint_[0], tint_[1], tint_[2]);
    // The back buffer still shows the old colours, and PresentAll below sends it without redrawing
    // the sprites.
    back_.CopyFrom(background_, 0, 0, background_.Width(), background_.Height(), 0, 0);
    if (tint_[0] || tint_[1] || tint_[2]) {
        for (auto& sprite : sprites_) {
            if (!sprite) continue;
            // Where a piece exists, it takes the tint and the text surface beside it is left
            // alone.
            const bool piece = sprite->kind_ != CSprite::kPlain && sprite->piece_.Width() > 0;
            (piece ? sprite->piece_ : sprite->image_).Tint(tint_[0], tint_[1], tint_[2]);
            // A track is drawn from its segments.
            if (sprite->kind_ == CSprite::kVerticalSlider || sprite->kind_ == CSprite::kHorizontalSlider)
                sprite->SetSliderValue(-1, -1);
        }
    }
    PresentAll();
}

// The lower bound keeps the division in RenderLoop away from zero; the range gives sleeps from 250
// down to 25 ms.
void CSpriteWindow::SetFps(int fps) { fps_ = std::clamp(fps, 4, 40); }

// NaN needs its own case because std::clamp would pass it through.
void CSpriteWindow::SetAnimationSpeed(float f) { speed_ = std::isnan(f) ? 1.0f : std::clamp(f, 0.2f, 2.0f); }

// ---- sprites and groups -------------------------------------------------------------------------

bool CSpriteWindow::CreateImageSprite(int slot, const std::string& bitmap, int width, int height, int kind, int group) {
    if (slot < 0 || slot >= kSlots) return false;
    auto sprite = std::make_unique<CSprite>(this);
    sprite->Init(kind, group);
    bool ok = group >= 0 && group < kGroups;
    if (ok) {
        const ColorRef textKey = setup_.skinKey;
        switch (kind) {
        case CSprite::kButton:
        case CSprite::kCheckBox:
            if (width > 0) {
                ok = LoadSkinBitmap(sprite->piece_, bitmap);
                const int pieceHeight = sprite->piece_.Height() / (kind == CSprite::kCheckBox ? 2 : 1);
                if (ok && width > sprite->piece_.Width() && height > 0) {
                    // The text surface gets the width the piece leaves: 120 asked with a piece of
                    // 40 gives 80. The sprite's own height comes from the piece, not from the
                    // argument.
                    ok = sprite->image_.Create(width - sprite->piece_.Width(), height, 0);
                    sprite->image_.SetKey(textKey);
                }
                sprite->width_ = sprite->piece_.Width() + sprite->image_.Width();
                sprite->height_ = pieceHeight;
            } else if (kind == CSprite::kButton) {
                ok = LoadSkinBitmap(sprite->image_, bitmap);
                sprite->width_ = sprite->image_.Width();
                sprite->height_ = sprite->image_.Height();
            } else {
                ok = LoadSkinBitmap(sprite->piece_, bitmap);
                sprite->width_ = sprite->piece_.Width();
                sprite->height_ = sprite->piece_.Height() / 2;
            }
            // With two frames counted, SetFrame accepts 1 for the checked look.
            if (kind == CSprite::kCheckBox) sprite->frameCount_ = 2;
            break;
        case CSprite::kVerticalSlider:
        case CSprite::kHorizontalSlider: {
            ok = LoadSkinBitmap(sprite->piece_, bitmap);
            const bool horizontal = kind == CSprite::kHorizontalSlider;
            const int length = horizontal ? width : height;
            // The caller chooses the length along the slider; the thickness is that of the piece.
            ok = ok && length > 0 &&
                 sprite->image_.Create(horizontal ? length : sprite->piece_.Width(),
                                       horizontal ? sprite->piece_.Height() : length, 0);
            if (ok) {
                // DrawTrack fills the gaps with the piece's key, so the track needs the same key
                // for them to be transparent.
                sprite->image_.SetKey(sprite->piece_.Key());
                sprite->width_ = sprite->image_.Width();
                sprite->height_ = sprite->image_.Height();
                // The track surface is still blank and needs a first drawing. No lock is needed,
                // as no other thread can reach the sprite yet.
                sprite->SetSliderValue(CSprite::kPartNone, 0);
            }
            break;
        }
        default:
            ok = LoadSkinBitmap(sprite->image_, bitmap);
            sprite->width_ = sprite->image_.Width();
            sprite->height_ = sprite->image_.Height();
            break;
        }
    }
    if (!ok) {
        // The slot keeps an empty sprite: never drawn, never hit.
        sprite = std::make_unique<CSprite>(this);
        // The failed sprite still gets a valid group index, and GetSprite returns it rather than
        // null.
        sprite->Init(kind, std::clamp(group, 0, kGroups - 1));
    }
    auto lock = LockFrame();
    // A new sprite must not inherit the backdrop role of the slot's old one, or it would be tiled
    // over its group.
    if (backdrop_ == slot) backdrop_ = -1;
    if (previousBackdrop_ == slot) previousBackdrop_ = -1;
    sprites_[slot] = std::move(sprite);
    return ok;
}

bool CSpriteWindow::CreateTextSprite(int slot, ColorRef fill, int width, int height, int kind, int group) {
    if (slot < 0 || slot >= kSlots) return false;
    auto sprite = std::make_unique<CSprite>(this);
    // On failure the slot still receives a sprite, with size 0 and an empty surface.
    const bool ok = group >= 0 && group < kGroups && sprite->image_.Create(width, height, fill);
    sprite->Init(kind, std::clamp(group, 0, kGroups - 1));
    if (ok) {
        sprite->image_.SetKey(setup_.skinKey);
        sprite->width_ = width;
        sprite->height_ = height;
    }
    auto lock = LockFrame();
    if (backdrop_ == slot) backdrop_ = -1;
    if (previousBackdrop_ == slot) previousBackdrop_ = -1;
    sprites_[slot] = std::move(sprite);
    return ok;
}

void CSpriteWindow::DestroySprite(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    auto lock = LockFrame();
    if (backdrop_ == slot) backdrop_ = -1;
    if (previousBackdrop_ == slot) previousBackdrop_ = -1;
    sprites_[slot].reset();
}

CSprite* CSpriteWindow::GetSprite(int slot) {
    if (slot < 0 || slot >= kSlots) return nullptr;
    auto lock = LockFrame();
    // The lock covers the lookup alone. The pointer holds until the slot is filled again or
    // destroyed, or the window is created anew.
    return sprites_[slot].get();
}

// Points into the window's own array and takes no lock, so hold the frame lock while changing the
// group's fields.
Group* CSpriteWindow::GetPage(int group) { return group >= 0 && group < kGroups ? &groups_[group] : nullptr; }

std::vector<int> CSpriteWindow::DrawOrder() {
    // (layer, group, sub-layer, slot) packed so that a plain sort gives the order.
    std::vector<uint32_t> keys;
    keys.reserve(kSlots);
    for (int slot = 0; slot < kSlots; ++slot) {
        const CSprite* s = sprites_[slot].get();
        if (!s || !s->visible_ || s->group_ < 0 || s->group_ >= kGroups) continue;
        const Group& g = groups_[s->group_];
        if (!g.drawn || g.layer < 0 || g.layer >= kLayers) continue;
        // Layer 2, group 3, sub-layer 1 and slot 5 pack to 0x231005. Group and sub-layer must each
        // fit four bits and the slot twelve, or they would spill into the next field. On a tie the
        // higher slot is drawn later, hence on top.
        keys.push_back(uint32_t(g.layer) << 20 | uint32_t(s->group_) << 16 | uint32_t(s->subLayer_) << 12 |
                       uint32_t(slot));
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int> slots(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) slots[i] = int(keys[i] & 0xFFF);
    return slots;
}

int CSpriteWindow::HitTestSprite(int x, int y) {
    auto lock = LockFrame();
    const std::vector<int> order = DrawOrder();
    // Walks the drawing order backwards so that the topmost sprite wins. The test uses rectangles
    // alone, so a transparent pixel counts as a hit.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const CSprite& s = *sprites_[*it];
        const Group& g = groups_[s.group_];
        if (!g.Clip().Contains(x, y) || (s.image_.Empty() && s.piece_.Empty())) continue;
        const ClipRect r = s.Rect(g);
        // The edges themselves miss: a sprite at 10 with width 20 is hit from 11 to 29.
        if (r.left < x && x < r.right && r.top < y && y < r.bottom) return *it;
    }
    return -1;
}

void CSpriteWindow::LayoutGroups() {
    auto lock = LockFrame();
    UpdateGroups();
}

// Recomputes each group from its own chain of parents, so the order of the groups in the array
// does not matter. The caller holds the frame lock.
void CSpriteWindow::UpdateGroups() {
    for (int i = 0; i < kGroups; ++i) {
        // The chain up to the topmost ancestor (a loop in it ends the chain).
        int chain[kGroups];
        int n = 0;
        for (int g = i; g >= 0 && g < kGroups && n < kGroups; g = groups_[g].parent) {
            if (std::find(chain, chain + n, g) != chain + n) break;
            chain[n++] = g;
        }
        // From the top down: offsets add up, each rectangle cut by its parent's.
        long rawX = 0, rawY = 0;
        ClipRect clip{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
        for (int k = n - 1; k >= 0; --k) {
            const Group& g = groups_[chain[k]];
            // The bound keeps long chains of offsets within int. Raw offsets are not clipped, so
            // contents keep their place when a group sticks out of its parent.
            rawX = std::clamp(rawX + g.x, -(1L << 29), 1L << 29);
            rawY = std::clamp(rawY + g.y, -(1L << 29), 1L << 29);
            clip.left = std::max(clip.left, int(rawX));
            clip.top = std::max(clip.top, int(rawY));
            clip.right = std::min(clip.right, int(rawX + g.width));
            clip.bottom = std::min(clip.bottom, int(rawY + g.height));
        }
        Group& g = groups_[i];
        g.rawX = int(rawX);
        g.rawY = int(rawY);
        g.absX = clip.left;
        g.absY = clip.top;
        // A parent from 10 to 110 and a child 50 wide at offset 80 give a raw left of 90 and a
        // visible width of 20. A child wholly outside gets 0, not a negative width.
        g.clipWidth = std::max(0, clip.right - clip.left);
        g.clipHeight = std::max(0, clip.bottom - clip.top);
    }
}

// ---- backdrops and transitions ------------------------------------------------------------------

int CSpriteWindow::SwitchPageSprite(int slot, bool pulse) {
    auto lock = LockFrame();
    auto hide = [this](int s) {
        if (s >= 0 && sprites_[s]) {
            sprites_[s]->visible_ = false;
            for (int c = 0; c < MotionSet::kChannels; ++c) sprites_[s]->motion_.Start(c, -1);
        }
    };
    if (slot < 0 || slot >= kSlots) {
        hide(backdrop_);
        hide(previousBackdrop_);
        backdrop_ = previousBackdrop_ = -1;
        return -1;
    }
    const int previous = backdrop_;
    // One that falls out of the pair is no backdrop any more: not left as a lone tile.
    if (previousBackdrop_ != previous && previousBackdrop_ != slot) hide(previousBackdrop_);
    previousBackdrop_ = previous;
    backdrop_ = slot;
    const Group& page = groups_[1];
    auto scroll = [&](CSprite& s) {
        const int size = std::max(s.width_, s.height_);
        // The tile drifts diagonally by its larger side and loops. For a square tile that is one
        // whole step of the grid, so the jump back does not show.
        s.motion_.SetPosition(CSprite::kRecordNudge, 0, 0, float(-size), float(-size), float(size), 0, kEndLoop);
        s.motion_.Start(1, CSprite::kRecordNudge);
    };
    auto fullSize = [&](const CSprite& s) { return s.width_ == page.clipWidth && s.height_ == page.clipHeight; };
    if (CSprite* s = sprites_[slot].get()) {
        if (fullSize(*s)) {
            // A backdrop that covers the page needs no tiling, so it is pinned to the corner and
            // any scroll stops.
            s->x_ = s->y_ = 0;
            s->motion_.Start(1, -1);
        } else {
            scroll(*s);
        }
        if (pulse)
            s->motion_.SetLevel(4, -80, 0, 4, kEndPingPong);
        else
            s->motion_.SetLevel(4, -260, 0, 20, kEndStop);
        // Starting at the record's first level keeps the new backdrop from flashing at full
        // brightness before the fade begins.
        s->brightness_ = pulse ? -80 : -260;
        s->motion_.Start(0, 4);
        s->blend_ = kBlendCopy;
        s->visible_ = true;
    }
    if (previous >= 0 && previous != slot) {
        if (CSprite* s = sprites_[previous].get()) {
            if (fullSize(*s)) {
                s->x_ = s->y_ = 0;
            } else if (s->motion_.Get(1) != CSprite::kRecordNudge) {
                scroll(*s);
            }
            s->motion_.SetLevel(5, 0, -260, -20, kEndHide);
            s->motion_.Start(0, 5);
            // RenderFrame draws the former backdrop second; adding lets the new one show through
            // while the old one darkens from 0 to -260 and is then hidden.
            s->blend_ = kBlendAdd;
        }
    }
    return previous;
}

int CSpriteWindow::CurrentBackdrop() const {
    auto lock = LockFrame();
    return backdrop_;
}

void CSpriteWindow::StartTransition(int kind) {
    auto lock = LockFrame();
    if (kind < 1 || kind > 6) {
        transition_ = 0;
        return;
    }
    const Group& target = groups_[15];
    // The rectangle is kept in floats so that fractional steps at odd speeds add up instead of
    // being cut off.
    float* r = transitionRect_;
    r[0] = float(target.x), r[1] = float(target.y), r[2] = float(target.width), r[3] = float(target.height);
    if (kind <= 2) {
        // A point at the centre.
        r[0] += float(target.width / 2);
        r[1] += float(target.height / 2);
        r[2] = r[3] = 0;
    } else if (kind <= 4) {
        // Kinds 3 and 4 open from zero width at full height; 5 and 6 start from the upper left
        // corner with both sizes at zero.
        r[2] = 0;
    } else {
        r[2] = r[3] = 0;
    }
    transition_ = kind;
    ApplyTransition();
    // Every running slide jumps to its end: the transition shows the page.
    AdvanceAll(1000.0f);
}

int CSpriteWindow::Transition() const {
    auto lock = LockFrame();
    return transition_;
}

void CSpriteWindow::AdvanceTransition() {
    if (transition_ == 0) return;
    const Group& target = groups_[15];
    // The step is per drawn frame: at speed 1 a target 400 wide needs 14 frames.
    const float step = 30 * speed_.load();
    float* r = transitionRect_;
    if (transition_ <= 2) {
        // The corner moves by half a step while the size grows by a whole one, which keeps the
        // opening centred. The limits land exactly on the target, and the end test in
        // ApplyTransition depends on that.
        r[0] = std::max(float(target.x), r[0] - step / 2);
        r[1] = std::max(float(target.y), r[1] - step / 2);
    }
    r[2] = std::min(float(target.width), r[2] + step);
    if (transition_ <= 2 || transition_ >= 5) r[3] = std::min(float(target.height), r[3] + step);
    ApplyTransition();
}

void CSpriteWindow::ApplyTransition() {
    Group& content = groups_[0];
    Group& page = groups_[1];
    const Group& target = groups_[15];
    const float* r = transitionRect_;
    content.x = int(r[0]), content.y = int(r[1]), content.width = int(r[2]), content.height = int(r[3]);
    // The A kinds keep the content where it will end; the B kinds move it with the edge.
    switch (transition_) {
    // Kind 1 cancels the content's shift: content at 200 with the target at 0 gives page.x = -200.
    // Kinds 4 and 6 start the page a full width to the left, and 6 a full height up as well.
    case 1: page.x = target.x - content.x, page.y = target.y - content.y; break;
    case 4: page.x = content.width - target.width, page.y = 0; break;
    case 6: page.x = content.width - target.width, page.y = content.height - target.height; break;
    default: page.x = page.y = 0; break;
    }
    if (content.x == target.x && content.y == target.y && content.width == target.width &&
        content.height == target.height) {
        transition_ = 0;
        // The page had been shifted for the effect, so it returns to its laid-out place.
        page.x = page.layoutX;
        page.y = page.layoutY;
    }
    UpdateGroups();
}

// ---- rendering ----------------------------------------------------------------------------------

void CSpriteWindow::AdvanceAll(float speed) {
    // Groups and sprites share one time scale, so motions started together stay in step.
    const float t = TimeScale(speed);
    for (Group& g : groups_) {
        if (!g.motion.Busy()) continue;
        MotionTarget target{g.x, g.y, g.level};
        g.motion.Advance(target, t);
        g.x = target.x;
        g.y = target.y;
        g.level = target.level;
    }
    UpdateGroups();
    for (auto& sprite : sprites_)
        if (sprite) sprite->Advance(t);
}

void CSpriteWindow::DrawBackdrop(int slot) {
    const CSprite* s = slot >= 0 && slot < kSlots ? sprites_[slot].get() : nullptr;
    const Group& content = groups_[0];
    // Copying the background also wipes what the last frame drew there.
    if (!s || s->image_.Empty()) {
        // No backdrop: the background under the pages (black in the full-screen modes).
        if (background_.Empty())
            back_.FillRect(content.Clip(), 0);
        else
            back_.CopyFrom(background_, content.absX, content.absY, content.clipWidth, content.clipHeight, content.absX,
                           content.absY);
        return;
    }
    // A former backdrop that has finished fading is hidden and ends here.
    if (!s->visible_ || s->group_ < 0 || s->group_ >= kGroups) return;
    const Group& g = groups_[s->group_];
    const int w = s->width_, h = s->height_;
    // A tile without a size is not tiled (it would never cover anything).
    if (w <= 0 || h <= 0) return;
    const ClipRect clip = g.Clip();
    if (clip.Empty()) return;
    const ClipRect at = s->Rect(g);
    // The first tile at or before the clip's corner, on the tile grid through the sprite.
    auto first = [](int pos, int lo, int size) {
        const long d = long(pos) - lo;
        // A tile at 30 with size 50 and the clip at 0 starts at -20, and so does one at -70. The
        // extra addition of the size corrects the negative remainder C++ gives for the second.
        return int(lo + (d % size + size) % size - (d % size != 0 ? size : 0));
    };
    const int startX = first(at.left, clip.left, w), startY = first(at.top, clip.top, h);
    for (int y = startY; y < clip.bottom; y += h)
        for (int x = startX; x < clip.right; x += w) s->DrawAt(back_, g, x, y);
}

void CSpriteWindow::DrawLayers() {
    for (int slot : DrawOrder()) {
        // Both backdrops were already painted beneath, and drawing them again would put a lone
        // tile on top.
        if (slot == backdrop_ || slot == previousBackdrop_) continue;
        const CSprite& s = *sprites_[slot];
        s.Draw(back_, groups_[s.group_]);
    }
}

void CSpriteWindow::RenderFrame() {
    auto lock = LockFrame();
    // The counter is read under the lock, which is what lets PauseRendering wait out a frame in
    // progress.
    if (pauses_.load() > 0) return;
    const bool shown = visible_.load();
    if (visOn_.load() && shown) {
        const int count = ring_.Take(samples_.data());
        if (analyze_ && mixer_) {
            if (mixer_->DecksPlaying())
                analyze_(samples_.data(), count);
            else
                FeedSyntheticWave();
        }
    }
    // Motions advance even while the window is hidden, so a WaitMotion can still end.
    AdvanceAll(speed_.load());
    if (shown && !back_.Empty()) {
        DrawBackdrop(backdrop_);
        if (backdrop_ >= 0 && previousBackdrop_ >= 0 && previousBackdrop_ != backdrop_) DrawBackdrop(previousBackdrop_);
        DrawLayers();
        // The area is taken before the transition moves on, because that changes group 0's
        // rectangle and the host needs the part just painted.
        const ClipRect drawn = groups_[0].Clip();
        AdvanceTransition();
        if (host_) host_->Present(back_, drawn);
    }
    frames_.fetch_add(1);
}

void CSpriteWindow::PresentAll() {
    auto lock = LockFrame();
    if (host_ && !back_.Empty()) host_->Present(back_, ClipRect{0, 0, back_.Width(), back_.Height()});
}

CSpriteWindow::PauseGuard CSpriteWindow::PauseRendering() {
    // Counting before taking the lock matters: a frame that starts later sees the pause, and one
    // already running is waited for. As a counter it lets pauses nest.
    pauses_.fetch_add(1);
    // A frame in progress ends first.
    auto lock = LockFrame();
    return PauseGuard(this);
}

void CSpriteWindow::StartRenderThread() {
    if (thread_.joinable()) return;
    run_ = true;
    // Set before the thread exists, so that a WaitUntil right after this call does not take
    // rendering for stopped.
    running_ = true;
    thread_ = std::thread(&CSpriteWindow::RenderLoop, this);
}

// Must not be called with the frame lock held or from the render thread, since it waits for that
// thread to end.
void CSpriteWindow::StopRenderThread() {
    {
        // Changing the flag under the sleep mutex keeps the wake-up from slipping in between the
        // thread's check and its sleep.
        std::lock_guard lock(sleepMutex_);
        run_ = false;
    }
    sleepCv_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

void CSpriteWindow::RenderLoop() {
    RaisePriority();
    while (run_.load()) {
        RenderFrame();
        {
            std::unique_lock lock(sleepMutex_);
            const int64_t stretched = stretchedSleepMs_.load();
            // The sleep is added to the drawing time, so the real rate is below the set one: at 25
            // fps it is 40 ms plus the frame. A positive stretched sleep replaces it.
            const auto sleep = std::chrono::milliseconds(stretched > 0 ? stretched : 1000 / fps_.load());
            sleepCv_.wait_for(lock, sleep, [this] { return !run_.load(); });
        }
        // Leaves before the tick, so none is posted once a stop was asked for.
        if (!run_.load()) break;
        if (tickOn_.load()) {
            tick_->frames.fetch_add(1);
            PostTick();
        }
    }
    running_ = false;
}

void CSpriteWindow::SetTickHandler(TickFn handler) {
    std::lock_guard lock(tick_->mutex);
    tick_->handler = std::move(handler);
}

void CSpriteWindow::PostTick() {
    std::shared_ptr<TickState> state = tick_;
    // One tick waits at a time; it carries every frame since the last.
    if (state->pending.exchange(true)) return;
    // The callback captures the shared state and not the window, so it stays valid after the
    // window is destroyed.
    platform::UiDispatcher::instance().post([state] {
        // The flag is cleared before the count is taken. In the other order a frame counted in
        // between would find a tick pending and wait for a later one.
        state->pending = false;
        const int frames = state->frames.exchange(0);
        TickFn handler;
        {
            std::lock_guard lock(state->mutex);
            // The handler is copied and called outside the mutex, so it may itself call
            // SetTickHandler.
            handler = state->handler;
        }
        // If the UI was busy for three frames, one call reports 3. A tick whose frames an earlier
        // one already took is dropped.
        if (handler && frames > 0) handler(frames);
    });
}

// ---- visualisation ------------------------------------------------------------------------------

void CSpriteWindow::SetAnalyzer(AnalyzeFn analyze) {
    // Waits for a frame in progress, so from another thread the old analyser is no longer running
    // on return.
    auto lock = LockFrame();
    analyze_ = std::move(analyze);
}

void CSpriteWindow::PushVisSamples(const int16_t* values, int count) {
    // Takes no frame lock here, so the thread that delivers sound need not wait for a frame to be
    // drawn.
    if (DrawingSamples()) ring_.Push(values, count);
}

void CSpriteWindow::FeedSyntheticWave() {
    if (!analyze_) return;
    // Stands in for real samples while no deck plays, and reuses their buffer.
    wave_.next(samples_.data(), vis::SyntheticWave::kValues);
    analyze_(samples_.data(), vis::SyntheticWave::kValues);
}

// Don't call this with the frame lock held, as the render thread could not make progress. Pumping
// runs other UI handlers, so sprites may have been replaced by the time it returns.
bool CSpriteWindow::WaitUntil(const std::function<bool()>& done, int boundMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        // The condition is tested once more, in case it came true just as rendering stopped or the
        // time ran out.
        if (!running_.load() || std::chrono::steady_clock::now() >= deadline) return done();
        if (pump_) pump_();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tn::lumeo
