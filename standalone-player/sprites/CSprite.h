#pragma once
// CSprite: one element of lumeo's sprite window (a backdrop, button, check box, slider, text
// label, list line, the visualisation pane, a time digit) in one of its 512 slots. It belongs to
// a group, draws one or two surfaces with a blend effect and a brightness, and animates its
// position and brightness through four motion channels (Motion.h).
//
// Kinds: 0 plain (an image, or a vertical strip of frames, or a text surface); 1 button (with a
// width: a piece bitmap and a text surface to its right); 2 check box (a piece of two frames,
// unchecked on top, and a text surface); 3 vertical and 4 horizontal slider (a piece of seven
// segments and the track drawn from it).
//
// Threads: every method takes the window's frame lock (CSpriteWindow::LockFrame), so the UI
// thread may change a sprite while the render thread draws; a caller may hold the lock around
// several calls. WaitMotion must be called without it. Text is drawn on the UI thread only.

#include <string>

#include "standalone-player/sprites/CSurface.h"
#include "standalone-player/sprites/Motion.h"

namespace tn::lumeo {

class CSpriteWindow;
struct Group;

class CSprite {
public:
    enum Kind { kPlain = 0, kButton = 1, kCheckBox = 2, kVerticalSlider = 3, kHorizontalSlider = 4 };
    // Slider parts: none, the start arrow (left, or top), the end arrow, the thumb.
    enum Part { kPartNone = 0, kPartStart = 1, kPartEnd = 2, kPartThumb = 3 };
    // PlaceSprite's records and the channels pages run them on.
    enum Record { kRecordIn = 0, kRecordOut = 1, kRecordNudge = 2, kRecordPulse = 3 };
    static constexpr int kSegments = 7;

    explicit CSprite(CSpriteWindow* window);
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // ---- texts (UI thread): on the text surface (the main image)
    // At x 1, vertically centred, in the skin font's colour, on the key colour.
    void SetCaption(const std::string& text);
    // The same with a fill (above 0xFFFFFE: the key colour) and a colour.
    void SetText(const std::string& text, ColorRef fill);
    void SetTextColored(const std::string& text, ColorRef colour, ColorRef fill);
    void SetTextAt(const std::string& text, ColorRef colour, ColorRef fill, int x, int y);
    // The text with a caret inserted at the byte position (none when negative); the caret cycles
    // through "-", "/", "|", "/", ":" from call to call.
    void SetTextWithCaret(const std::string& text, int caret);

    // ---- frames and values
    void SetFrame(int frame);      // ignored outside 0..frame count - 1
    void SetFrameCount(int count); // ignored below 1; a plain sprite's height becomes image / count
    // Buttons: 0, and the press nudge. Check boxes: part 0 unchecks, 1 checks, 2 toggles; a
    // non-zero value is a press and nudges; the state comes back. Sliders: a part (negative:
    // the stored one) and a value 0..1 (negative: the stored one); the track is redrawn and the
    // value the thumb stands for comes back. 0 for a sprite that lacks an image.
    float SetValue(int part, float value);
    float Value() const;
    int PressedPart() const;

    // ---- place and motion
    // Home at group 1's lower right corner, sub-layer 3, records 0 (in: from there to (x, y)),
    // 1 (out), 2 (the press nudge) and 3 (the highlight pulse); visible.
    void PlaceSprite(int x, int y);
    void SetMotion(int record, float x0, float y0, float x1, float y1, float speed, float acceleration, int endMode);
    void SetLevelMotion(int record, float from, float to, float step, int endMode);
    void StartMotion(int channel, int record);
    int GetMotion(int channel) const;
    // Until the channel is idle, rendering stops, or 5 s passed; pumps the UI meanwhile.
    void WaitMotion(int channel) const;
    // Position and brightness back to home and base.
    void ResetToHome();

    // ---- fields
    int Kind() const;
    int GroupIndex() const;
    void SetPosition(int x, int y);
    void SetHome(int x, int y);
    int X() const;
    int Y() const;
    int HomeX() const;
    int HomeY() const;
    int Width() const;
    int Height() const;
    void SetSize(int width, int height);
    void SetVisible(bool visible);
    bool Visible() const;
    void SetSubLayer(int subLayer);  // 0..3
    int SubLayer() const;
    void SetInnerOffset(int x, int y);
    void SetBrightness(int brightness);
    int Brightness() const;
    void SetBaseBrightness(int brightness);
    void SetBlend(int blend);  // 0 copy, 1 add, 2 subtract, 3 average
    int BlendEffect() const;
    int Frame() const;
    // The images. Change their pixels under the frame lock (a plug-in draws into the pane's).
    CSurface& Image() { return image_; }
    CSurface& Piece() { return piece_; }

    // ---- the window's side (frame lock held)
    // One frame of the motion channels; t is the time scale.
    void Advance(float t);
    // Onto the back buffer at the group's place, clipped to the group.
    void Draw(CSurface& back, const Group& group) const;
    void DrawAt(CSurface& back, const Group& group, int x, int y) const;
    // The sprite's rectangle in window coordinates.
    ClipRect Rect(const Group& group) const;
    // Set up by the window's creation calls.
    void Init(int kind, int group);

private:
    friend class CSpriteWindow;
    void DrawTrack();
    void DrawCaption(const std::string& text, ColorRef colour, ColorRef fill, int x, int y, bool centred);
    float SetSliderValue(int part, float value);

    CSpriteWindow* window_;
    CSurface image_;  // main image, text or track surface
    CSurface piece_;  // a button's bitmap, a check box's frames, a slider's segments
    int group_ = 0;
    int kind_ = kPlain;
    float value_ = 0;
    int part_ = kPartNone;
    int x_ = 0, homeX_ = 0, y_ = 0, homeY_ = 0;
    int subLayer_ = 0;
    int innerX_ = 0, innerY_ = 0;
    int width_ = 0, height_ = 0;
    int frame_ = 0, frameCount_ = 1;
    bool visible_ = false;
    int brightness_ = 0, baseBrightness_ = 0;
    int blend_ = kBlendCopy;
    MotionSet motion_;
    int caretStep_ = 0;
};

}  // namespace tn::lumeo
