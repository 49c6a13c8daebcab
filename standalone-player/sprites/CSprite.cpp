/*
 * Draws a sprite from its images and keeps the state that the drawing depends on. Captions and
 * slider tracks are painted into the sprite's own surfaces when a text or value changes; Draw
 * later copies those surfaces to the back buffer at the place Rect works out. Motion records are
 * set first, by PlaceSprite, SetMotion or SetLevelMotion, then started on a channel, and Advance
 * carries the results back into position, brightness, visibility and frame. Advance, Rect, Draw
 * and DrawAt take no lock themselves and rely on the caller to hold it.
 */
#include "standalone-player/sprites/CSprite.h"

#include <algorithm>
#include <cmath>

#include "standalone-player/sprites/CSpriteWindow.h"

namespace tn::lumeo {

namespace {

// The caret's looks, one per call.
constexpr const char* kCaret[] = {"-", "/", "|", "/", ":"};

}  // namespace

CSprite::CSprite(CSpriteWindow* window) : window_(window) {}

void CSprite::Init(int kind, int group) {
    kind_ = kind;
    group_ = group;
}

// ---- texts -------------------------------------------------------------------------------------

void CSprite::DrawCaption(const std::string& text, ColorRef colour, ColorRef fill, int x, int y, bool centred) {
    auto lock = window_->LockFrame();
    if (image_.Empty()) return;
    // A fill of 0xFFFFFF or more is replaced by the key colour, so pure white cannot be had as a
    // fill.
    if (fill > 0xFFFFFE) fill = window_->KeyColour();
    // A surface 20 high and a font of 12 give (20 - 12) / 2 - 1 = 3. A font taller than the
    // surface gives -1, because the clamp to 0 comes before the subtraction.
    if (centred) y = std::max(0, (image_.Height() - window_->FontHeight()) / 2) - 1;
    image_.DrawText(text, window_->Font(), colour, fill, fill, x, y);
}

void CSprite::SetCaption(const std::string& text) {
    DrawCaption(text, window_->FontColour(), kNoKey, 1, 0, true);
}

void CSprite::SetText(const std::string& text, ColorRef fill) {
    DrawCaption(text, window_->FontColour(), fill, 1, 0, true);
}

void CSprite::SetTextColored(const std::string& text, ColorRef colour, ColorRef fill) {
    DrawCaption(text, colour, fill, 1, 0, true);
}

void CSprite::SetTextAt(const std::string& text, ColorRef colour, ColorRef fill, int x, int y) {
    DrawCaption(text, colour, fill, x, y, false);
}

void CSprite::SetTextWithCaret(const std::string& text, int caret) {
    std::string shown = text;
    if (caret >= 0) {
        // A position past the end is pulled back to it: "abc" with caret 9 becomes "abc-" on the
        // first call. A negative caret leaves the step alone, so the cycle resumes where it
        // stopped.
        shown.insert(std::min(size_t(caret), shown.size()), kCaret[caretStep_]);
        caretStep_ = (caretStep_ + 1) % int(std::size(kCaret));
    }
    SetCaption(shown);
}

// ---- frames and values --------------------------------------------------------------------------

void CSprite::SetFrame(int frame) {
    auto lock = window_->LockFrame();
    // DrawAt multiplies the frame by the band height, so a frame outside the count would read
    // beyond the strip.
    if (frame >= 0 && frame < frameCount_) frame_ = frame;
}

void CSprite::SetFrameCount(int count) {
    auto lock = window_->LockFrame();
    if (count < 1) return;
    frameCount_ = count;
    // A shorter strip may no longer have the current frame, so the sprite falls back to the top
    // one.
    if (frame_ >= count) frame_ = 0;
    // A strip 100 high with 4 frames makes the sprite 25 high, which is also what DrawAt uses as
    // the band.
    if (kind_ == kPlain) height_ = image_.Height() / count;
}

float CSprite::SetValue(int part, float value) {
    auto lock = window_->LockFrame();
    switch (kind_) {
    case kButton: motion_.Start(1, kRecordNudge); return 0;
    case kCheckBox: {
        // Without its two-frame piece a check box keeps its old state and reports unchecked.
        if (piece_.Empty()) return 0;
        if (part == 0 || part == 1) value_ = float(part);
        // Parts other than 0, 1 and 2 change nothing, so a call with such a part just reads the
        // state back.
        if (part == 2) value_ = value_ != 0 ? 0.0f : 1.0f;
        // The frame follows the value at once, so the next rendered frame shows the new state.
        frame_ = value_ != 0 ? 1 : 0;
        if (value != 0) motion_.Start(1, kRecordNudge);
        return value_;
    }
    case kVerticalSlider:
    case kHorizontalSlider: return SetSliderValue(part, value);
    default: return 0;
    }
}

float CSprite::Value() const {
    auto lock = window_->LockFrame();
    return value_;
}

int CSprite::PressedPart() const {
    auto lock = window_->LockFrame();
    return part_;
}

// Stores the part and value, redraws the track and puts the thumb on it. SetValue calls it under
// the frame lock, and the window calls it with -1, -1 to redraw after the segments changed. For a
// track of 100 and segments of 10, value 0.5 gives span 70, lowest 15 and t = 50, so the thumb
// covers 45 to 55.
float CSprite::SetSliderValue(int part, float value) {
    if (image_.Empty() || piece_.Empty()) return 0;
    if (part >= 0) part_ = part;
    // NaN keeps the stored value, as a negative does; anything above 1 counts as 1.
    if (value >= 0 && !std::isnan(value)) value_ = std::min(value, 1.0f);
    const bool horizontal = kind_ == kHorizontalSlider;
    const int length = horizontal ? image_.Width() : image_.Height();
    const int s = (horizontal ? piece_.Width() : piece_.Height()) / kSegments;
    const float span = float(length - 3 * s);
    const float lowest = 1.5f * float(s);
    // On a track shorter than three segments the upper limit would fall below the lower one, which
    // std::clamp does not allow, so both become the same point.
    const float highest = std::max(lowest, float(length) - 1.5f * float(s));
    const float t = std::clamp(span * value_ + lowest, lowest, highest);
    // The track must be repainted first, since this wipes the old thumb.
    DrawTrack();
    // The thumb, the key colour transparent, centred on t.
    const int thumb = part_ == kPartThumb ? 0 : 1;
    const int at = int(t - float(s) / 2.0f);
    const ClipRect all{0, 0, image_.Width(), image_.Height()};
    if (horizontal)
        piece_.Draw(image_, at, 0, thumb * s, 0, s, piece_.Height(), all, 0, kBlendCopy);
    else
        piece_.Draw(image_, 0, at, 0, piece_.Height() - (thumb + 1) * s, piece_.Width(), s, all, 0, kBlendCopy);
    // A track without room to move reports 0, which also avoids dividing by zero.
    value_ = span > 0 ? (t - lowest) / span : 0.0f;
    return value_;
}

// Paints the arrows and the body but no thumb, using segments 2 and 3 for the low arrow, 4 for the
// body, 5 and 6 for the high arrow. A vertical piece counts its segments from the bottom up.
void CSprite::DrawTrack() {
    const bool horizontal = kind_ == kHorizontalSlider;
    const int length = horizontal ? image_.Width() : image_.Height();
    const int s = (horizontal ? piece_.Width() : piece_.Height()) / kSegments;
    image_.Fill(piece_.HasKey() ? piece_.Key() : 0);
    // With a segment size of 0 the body loop below would not advance.
    if (s <= 0) return;
    // Part 1 is the left arrow of a horizontal slider and the top (high-end) arrow of a
    // vertical one.
    const bool lowPressed = part_ == (horizontal ? kPartStart : kPartEnd);
    const bool highPressed = part_ == (horizontal ? kPartEnd : kPartStart);
    const int low = lowPressed ? 2 : 3, high = highPressed ? 6 : 5;
    // Segment i along the slider, and where it goes on the track.
    auto put = [&](int segment, int pos, int size) {
        if (horizontal)
            image_.CopyFrom(piece_, pos, 0, size, piece_.Height(), segment * s, 0);
        else
            image_.CopyFrom(piece_, 0, pos, piece_.Width(), size, 0, piece_.Height() - (segment + 1) * s);
    };
    // The last body tile is cut so that it stops at the arrow: length 95 and segments of 10 leave
    // 5 pixels for the tile at 80.
    for (int pos = s; pos < length - s; pos += s) put(4, pos, std::min(s, length - s - pos));
    if (horizontal) {
        put(low, 0, s);
        put(high, length - s, s);
    } else {
        put(high, 0, s);
        put(low, length - s, s);
    }
}

// ---- place and motion ---------------------------------------------------------------------------

void CSprite::PlaceSprite(int x, int y) {
    auto lock = window_->LockFrame();
    const Group* page = window_->GetPage(1);
    const int cornerX = page ? page->clipWidth : 0, cornerY = page ? page->clipHeight : 0;
    // The sprite starts at the corner rather than at (x, y), and nothing moves until StartMotion
    // runs one of these records.
    homeX_ = x_ = cornerX;
    homeY_ = y_ = cornerY;
    subLayer_ = 3;
    motion_.SetPosition(kRecordIn, float(cornerX), float(cornerY), float(x), float(y), 1000, 40, kEndStop);
    motion_.SetPosition(kRecordOut, float(x), float(y), float(cornerX), float(cornerY), 1000, 40, kEndStop);
    motion_.SetPosition(kRecordNudge, float(x), float(y), float(x + 3), float(y + 3), 4, 0, kEndOnceAndBack);
    motion_.SetLevel(kRecordPulse, -200, 100, 50, kEndPingPong);
    visible_ = true;
}

void CSprite::SetMotion(int record, float x0, float y0, float x1, float y1, float speed, float acceleration,
                        int endMode) {
    auto lock = window_->LockFrame();
    motion_.SetPosition(record, x0, y0, x1, y1, speed, acceleration, endMode);
}

void CSprite::SetLevelMotion(int record, float from, float to, float step, int endMode) {
    auto lock = window_->LockFrame();
    motion_.SetLevel(record, from, to, step, endMode);
}

void CSprite::StartMotion(int channel, int record) {
    auto lock = window_->LockFrame();
    motion_.Start(channel, record);
}

int CSprite::GetMotion(int channel) const {
    auto lock = window_->LockFrame();
    return motion_.Get(channel);
}

void CSprite::WaitMotion(int channel) const {
    // Each poll takes and releases the lock inside GetMotion, which leaves the render thread free
    // to advance the motion being waited for.
    window_->WaitUntil([this, channel] { return GetMotion(channel) < 0; });
}

void CSprite::ResetToHome() {
    auto lock = window_->LockFrame();
    // Channels are not stopped here, so a motion still running can move the sprite away again on
    // the next frame.
    x_ = homeX_;
    y_ = homeY_;
    brightness_ = baseBrightness_;
}

// ---- fields -------------------------------------------------------------------------------------

#define TN_LOCKED_GET(type, name, field) \
    type CSprite::name() const {         \
        auto lock = window_->LockFrame(); \
        return field;                    \
    }
// The lock covers one read. X and Y fetched in two calls may come from different frames unless the
// caller holds the lock across both.
TN_LOCKED_GET(int, Kind, kind_)
TN_LOCKED_GET(int, GroupIndex, group_)
TN_LOCKED_GET(int, X, x_)
TN_LOCKED_GET(int, Y, y_)
TN_LOCKED_GET(int, HomeX, homeX_)
TN_LOCKED_GET(int, HomeY, homeY_)
TN_LOCKED_GET(int, Width, width_)
TN_LOCKED_GET(int, Height, height_)
TN_LOCKED_GET(bool, Visible, visible_)
TN_LOCKED_GET(int, SubLayer, subLayer_)
TN_LOCKED_GET(int, Brightness, brightness_)
TN_LOCKED_GET(int, BlendEffect, blend_)
TN_LOCKED_GET(int, Frame, frame_)
#undef TN_LOCKED_GET

void CSprite::SetPosition(int x, int y) {
    auto lock = window_->LockFrame();
    x_ = x;
    y_ = y;
}

void CSprite::SetHome(int x, int y) {
    auto lock = window_->LockFrame();
    homeX_ = x;
    homeY_ = y;
}

void CSprite::SetSize(int width, int height) {
    auto lock = window_->LockFrame();
    // This size feeds Rect, and through it hit tests and backdrop tiling; DrawAt takes its sizes
    // from the images instead.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
}

void CSprite::SetVisible(bool visible) {
    auto lock = window_->LockFrame();
    visible_ = visible;
}

void CSprite::SetSubLayer(int subLayer) {
    auto lock = window_->LockFrame();
    // The window's sort key gives the sub-layer a fixed bit field, so the range has to hold.
    subLayer_ = std::clamp(subLayer, 0, 3);
}

void CSprite::SetInnerOffset(int x, int y) {
    auto lock = window_->LockFrame();
    innerX_ = x;
    innerY_ = y;
}

void CSprite::SetBrightness(int brightness) {
    auto lock = window_->LockFrame();
    brightness_ = brightness;
}

void CSprite::SetBaseBrightness(int brightness) {
    auto lock = window_->LockFrame();
    baseBrightness_ = brightness;
}

void CSprite::SetBlend(int blend) {
    auto lock = window_->LockFrame();
    // An unknown effect becomes a plain copy.
    blend_ = blend >= kBlendCopy && blend <= kBlendAverage ? blend : kBlendCopy;
}

// ---- drawing ------------------------------------------------------------------------------------

void CSprite::Advance(float t) {
    if (!motion_.Busy()) return;
    // The motion set works on a copy of the fields. The frame count goes in with them but is not
    // taken back.
    MotionTarget target{x_, y_, brightness_, visible_, frame_, frameCount_};
    motion_.Advance(target, t, kind_ == kButton || kind_ == kCheckBox ? kRecordNudge : -1);
    x_ = target.x;
    y_ = target.y;
    brightness_ = target.level;
    visible_ = target.visible;
    frame_ = target.frame;
}

ClipRect CSprite::Rect(const Group& group) const {
    // With the group at 100, x 20, inner offset 5 and scroll 10, the left edge is 105. A larger
    // inner offset or scroll therefore shifts the sprite left or up.
    const int left = group.rawX + x_ - innerX_ - group.scrollX;
    const int top = group.rawY + y_ - innerY_ - group.scrollY;
    return {left, top, left + width_, top + height_};
}

void CSprite::Draw(CSurface& back, const Group& group) const {
    const ClipRect at = Rect(group);
    DrawAt(back, group, at.left, at.top);
}

// Takes the corner from the caller instead of Rect, which lets the window repeat one sprite as a
// tiled backdrop.
void CSprite::DrawAt(CSurface& back, const Group& group, int x, int y) const {
    if (!visible_ || kind_ < kPlain || kind_ > kHorizontalSlider) return;
    const ClipRect clip = group.Clip();
    if (clip.Empty()) return;
    switch (kind_) {
    case kButton:
    case kCheckBox: {
        const int pieceWidth = piece_.Width();
        int pieceHeight = piece_.Height();
        if (pieceWidth > 0) {
            int sy = 0;
            if (kind_ == kCheckBox) {
                pieceHeight /= 2;
                // Frame 1, the checked look, begins at half the piece's height.
                sy = frame_ * pieceHeight;
            }
            piece_.Draw(back, x, y, 0, sy, pieceWidth, pieceHeight, clip, brightness_, blend_);
            // The text surface is centred on the piece: 20 high beside 30 puts it 5 lower, and a
            // taller one starts above the piece.
            image_.Draw(back, x + pieceWidth, y + (pieceHeight - image_.Height()) / 2, 0, 0, image_.Width(),
                        image_.Height(), clip, brightness_, blend_);
        } else {
            image_.Draw(back, x, y, 0, 0, image_.Width(), image_.Height(), clip, brightness_, blend_);
        }
        break;
    }
    default: {
        // A strip of frames shows one band; frame 0 is the top one.
        const int band = kind_ == kPlain && frameCount_ > 1 ? image_.Height() / frameCount_ : image_.Height();
        // Frame 2 of a 100 high strip with 4 frames is read from row 50.
        image_.Draw(back, x, y, 0, frame_ * band, image_.Width(), band, clip, brightness_, blend_);
        break;
    }
    }
}

}  // namespace tn::lumeo
