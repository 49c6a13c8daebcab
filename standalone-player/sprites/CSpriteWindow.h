#pragma once
// CSpriteWindow: lumeo's drawing framework. 512 sprite slots in 16 groups and 4 layers, a back
// buffer the size of the window, the background that shapes it, page backdrops, the page
// transition, the skin's tint, and a render thread that redraws everything at a fixed rate and
// hands the content rectangle to the window (SpriteWindowHost). It also keeps the ring of audio
// samples the visualisation plug-in draws from.
//
// Threads and locks.
//   - The UI thread builds and changes sprites, groups and images; the render thread advances
//     the motions and draws. Both do it under the frame lock (LockFrame, recursive): a frame
//     holds it from start to end, every change of a sprite, a group, an image, the backdrop or
//     the analyse entry takes it. The frame lock is the innermost lock of the program: it is
//     taken after (never before) the mixer's deck lock and the playlist's mutex, and nobody
//     holding it takes either of those or waits for another thread.
//   - PauseRendering is a counted guard: while any guard lives, frames are skipped; creating
//     one waits until a frame in progress has ended.
//   - Flags (visible, drawing samples, the tick) and the ring's positions are atomic. The wave
//     output's thread writes the ring; the render thread reads it.
//   - The per-frame tick is posted to the UI thread (UiDispatcher), one at a time, with the
//     number of frames rendered since the previous one.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standalone-player/sprites/CSprite.h"
#include "standalone-player/sprites/CSurface.h"
#include "standalone-player/sprites/Motion.h"
#include "standalone-player/sprites/VisRing.h"
#include "vis-plugins/host/SyntheticWave.h"

class QFont;

namespace tn::lumeo {

class PlayerEngine;

// One of the 16 groups: a rectangle that places and clips its sprites, relative to a parent.
// Change it under the frame lock.
struct Group {
    int parent = -1;
    int x = -99999, y = -99999;              // offset from the parent (animated)
    int layoutX = -99999, layoutY = -99999;  // the offset set at layout
    int absX = -99999, absY = -99999;        // absolute, clipped
    int rawX = -99999, rawY = -99999;        // absolute, unclipped
    int layer = 0;
    int width = 0, height = 0;               // requested
    int clipWidth = 0, clipHeight = 0;
    int scrollX = 0, scrollY = 0;
    bool drawn = false;
    int level = 0;
    MotionSet motion;

    // Offset (both copies) and size.
    void SetRect(int left, int top, int w, int h) {
        x = layoutX = left;
        y = layoutY = top;
        width = w;
        height = h;
    }
    ClipRect Clip() const { return {absX, absY, absX + clipWidth, absY + clipHeight}; }
};

// The window behind the sprite window (LumeoWindow; tests give their own).
class SpriteWindowHost {
public:
    virtual ~SpriteWindowHost() = default;
    // The rectangle of the back buffer that changed. The render thread (or the UI thread for a
    // whole picture), under the frame lock: copy what is needed and return.
    virtual void Present(const CSurface& back, const ClipRect& rect) = 0;
    // UI thread: the window's new size and shape (a background was loaded).
    virtual void Reshape(int width, int height, const std::vector<ShapeRun>& shape) = 0;
    // UI thread: the screen at width x height (full screen), or back for (0, 0). False when the
    // screen cannot be switched.
    virtual bool SetDisplayMode(int width, int height) = 0;
};

struct SpriteWindowSetup {
    std::string skinFolder;     // CP949, ending in "/"
    std::string defaultFolder;  // CP949, ending in "/"
    ColorRef skinKey = 0xFFFF00;
    ColorRef defaultKey = 0xFFFF00;
    int width = 0, height = 0;  // 0 x 0: the background sizes the window
    int fps = 20;
    float animationSpeed = 1.0f;
};

class CSpriteWindow {
public:
    static constexpr int kSlots = 512;
    static constexpr int kGroups = 16;
    static constexpr int kLayers = 4;
    static constexpr int kSubLayers = 4;
    static constexpr uint32_t kTickMessage = 0xF0F0F0F0;
    // The longest a UI wait on a motion lasts.
    static constexpr int kMotionWaitMs = 5000;

    using AnalyzeFn = std::function<void(const int16_t* values, int count)>;
    using TickFn = std::function<void(int frames)>;
    using PumpFn = std::function<void()>;
    using Lock = std::unique_lock<std::recursive_mutex>;

    CSpriteWindow();
    // Stops the render thread.
    ~CSpriteWindow();
    CSpriteWindow(const CSpriteWindow&) = delete;
    CSpriteWindow& operator=(const CSpriteWindow&) = delete;

    // ---- set-up (UI thread, render thread stopped)
    // Resets everything; a back buffer of the size (black); groups 0, 15 and 1 at (0, 0, w, h).
    // False when a back buffer of that size cannot be made.
    bool CreateMainWindow(const SpriteWindowSetup& setup, SpriteWindowHost* host, const PlayerEngine* mixer);
    // The skin font: face (CP949), pixel height and colour.
    void SetFont(const std::string& face, int height, ColorRef colour);
    const QFont* Font() const { return font_.get(); }
    int FontHeight() const { return fontHeight_; }
    ColorRef FontColour() const { return fontColour_; }
    ColorRef KeyColour() const { return setup_.skinKey; }
    // How UI waits keep the program alive (default: the dispatcher's queue).
    void SetWaitPump(PumpFn pump) { pump_ = std::move(pump); }

    // ---- pictures (UI thread)
    // From the skin folder, else the default folder; resizes the window and the back buffer,
    // shapes the window by the non-key pixels, groups 0, 15 and 1 cover it. False when missing.
    bool LoadBackground(const std::string& name);
    // A skin bitmap into a surface with the key of the folder it came from; false when neither
    // folder has it.
    bool LoadSkinBitmap(CSurface& surface, const std::string& name) const;
    // Full screen at width x height, or back with (0, 0); false when the screen cannot switch.
    bool SetDisplayMode(int width, int height);
    bool FullScreen() const { return fullScreen_.load(); }
    // Each channel below -998 keeps its value, others are limited to -100..100. Tints the
    // background and, when any is non-zero, every sprite's image (once, after the pages).
    void SetTint(int red, int green, int blue);
    int TintRed() const { return tint_[0]; }
    int TintGreen() const { return tint_[1]; }
    int TintBlue() const { return tint_[2]; }
    void SetFps(int fps);              // 4..40
    int Fps() const { return fps_.load(); }
    void SetAnimationSpeed(float f);   // 0.2..2.0
    float AnimationSpeed() const { return speed_.load(); }
    int Width() const;
    int Height() const;
    // The back buffer; read it under the frame lock.
    const CSurface& BackBuffer() const { return back_; }

    // ---- sprites and groups (UI thread, or anyone holding the frame lock)
    // Both destroy the slot's sprite first. False for a slot outside 0..511, a group outside
    // 0..15, or a bitmap in neither folder (the slot then holds an empty sprite, never drawn).
    // Image sprites: buttons and check boxes with a width get a text surface of (width - piece
    // width) x height; sliders a track of the given length (height for vertical ones).
    bool CreateImageSprite(int slot, const std::string& bitmap, int width, int height, int kind, int group);
    bool CreateTextSprite(int slot, ColorRef fill, int width, int height, int kind, int group);
    void DestroySprite(int slot);
    CSprite* GetSprite(int slot);
    // A group to lay out; change its fields under the frame lock, then LayoutGroups.
    Group* GetPage(int group);
    // Absolute places and clipped sizes of every group after a change (each frame does it too).
    void LayoutGroups();
    // The sprite under a point of the window, front first; -1 for none.
    int HitTestSprite(int x, int y);

    // ---- backdrops and transitions (UI thread)
    // Makes the sprite the page backdrop (fading in, pulsing with `pulse`), the old one fading
    // out; outside 0..511 hides both. Returns the previous backdrop, or -1.
    int SwitchPageSprite(int slot, bool pulse);
    int CurrentBackdrop() const;
    // 0 off, 1 "Center A", 2 "Center B", 3 "Left A", 4 "Left B", 5 "Top Left A", 6 "Top Left B".
    void StartTransition(int kind);
    int Transition() const;

    // ---- rendering
    void StartRenderThread();
    // Ends the thread and joins it (a sleep between frames wakes at once).
    void StopRenderThread();
    bool Rendering() const { return running_.load(); }
    // Tests stretch the sleep between frames (zero: 1000 / fps) to show that a stop ends it.
    void StretchFrameSleep(std::chrono::milliseconds sleep) { stretchedSleepMs_ = sleep.count(); }
    // One frame: samples to the plug-in, every motion, and when visible the drawing and the hand-off.
    void RenderFrame();
    // Frames rendered so far.
    uint64_t Frames() const { return frames_.load(); }

    class PauseGuard {
    public:
        explicit PauseGuard(CSpriteWindow* window) : window_(window) {}
        PauseGuard(PauseGuard&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
        PauseGuard(const PauseGuard&) = delete;
        PauseGuard& operator=(const PauseGuard&) = delete;
        PauseGuard& operator=(PauseGuard&&) = delete;
        ~PauseGuard() {
            if (window_) window_->pauses_.fetch_sub(1);
        }

    private:
        CSpriteWindow* window_;
    };
    // Frames are skipped until the guard (and every other) is gone; returns once no frame runs.
    [[nodiscard]] PauseGuard PauseRendering();
    bool Paused() const { return pauses_.load() > 0; }

    Lock LockFrame() const { return Lock(frame_); }

    // ---- window state (the window, UI thread)
    void SetVisible(bool visible) { visible_.store(visible); }
    bool Visible() const { return visible_.load(); }
    void SetActive(bool active) { active_.store(active); }
    bool Active() const { return active_.load(); }
    // The whole back buffer to the window again (after a resize or tint).
    void PresentAll();

    // ---- the tick (UI thread)
    void SetTickHandler(TickFn handler);
    void SetTickOn(bool on) { tickOn_.store(on); }
    bool TickOn() const { return tickOn_.load(); }

    // ---- visualisation
    // Samples reach the plug-in only while drawing is on and the window is visible.
    void SetVisOn(bool on) { visOn_.store(on); }
    bool VisOn() const { return visOn_.load(); }
    bool DrawingSamples() const { return visOn_.load() && visible_.load(); }
    // The plug-in's entry (none: empty), called by the render thread under the frame lock.
    void SetAnalyzer(AnalyzeFn analyze);
    // The wave output's thread: each finished buffer, while drawing samples.
    void PushVisSamples(const int16_t* values, int count);
    // 2,400 values of the triangle wave to the plug-in (render thread, frame lock held).
    void FeedSyntheticWave();
    VisRing& Ring() { return ring_; }

    // Waits (pumping) until done() holds, rendering stops or the bound passed; UI thread.
    bool WaitUntil(const std::function<bool()>& done, int boundMs = kMotionWaitMs) const;

private:
    friend class CSprite;
    void RenderLoop();
    void PostTick();
    void AdvanceAll(float speed);
    void UpdateGroups();
    void AdvanceTransition();
    // Group 0 from the transition's rectangle, group 1's offset by the kind; the end at group 15.
    void ApplyTransition();
    void DrawBackdrop(int slot);
    void DrawLayers();
    // Visible sprites in drawing order.
    std::vector<int> DrawOrder();
    float TimeScale(float speed) const { return 20.0f / float(fps_.load()) * speed; }
    void ResetState();

    SpriteWindowSetup setup_;
    SpriteWindowHost* host_ = nullptr;
    const PlayerEngine* mixer_ = nullptr;
    std::unique_ptr<QFont> font_;
    int fontHeight_ = 12;
    ColorRef fontColour_ = 0xFFFFFF;
    PumpFn pump_;

    mutable std::recursive_mutex frame_;
    std::array<std::unique_ptr<CSprite>, kSlots> sprites_;
    std::array<Group, kGroups> groups_;
    CSurface background_;
    CSurface back_;
    int backdrop_ = -1;
    int previousBackdrop_ = -1;
    int transition_ = 0;
    float transitionRect_[4] = {};  // group 0's x, y, w, h while it grows
    int tint_[3] = {0, 0, 0};
    AnalyzeFn analyze_;
    vis::SyntheticWave wave_;
    std::vector<int16_t> samples_;

    std::atomic<int> fps_{20};
    std::atomic<float> speed_{1.0f};
    std::atomic<bool> fullScreen_{false};
    std::atomic<bool> visible_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> visOn_{false};
    std::atomic<int> pauses_{0};
    std::atomic<uint64_t> frames_{0};
    VisRing ring_;

    // The render thread.
    std::thread thread_;
    std::atomic<bool> run_{false};
    std::atomic<bool> running_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
    std::atomic<int64_t> stretchedSleepMs_{0};

    // The tick, shared with the calls posted to the UI thread (which may outlive this object).
    struct TickState {
        std::mutex mutex;
        TickFn handler;
        std::atomic<bool> pending{false};
        std::atomic<int> frames{0};
    };
    std::shared_ptr<TickState> tick_;
    std::atomic<bool> tickOn_{false};
};

}  // namespace tn::lumeo
