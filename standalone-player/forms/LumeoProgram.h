#pragma once
// LumeoProgram: lumeo once it shows a window. The start and quit orders (AppStartup,
// AppShutdown) around the core's steps, the window and the sprite window, the toolbar and the
// pages, menu 104, the keyboard hook, the text input, the Auto modes and restarts; and the
// handlers: RouteCommand (the toolbar first, then the current page), ToolbarHandler, and
// MainWindowHandler's parts for bus messages, the mouse, drops and the tray.
//
// What belongs to the process (the quit message, the tray icon, the bus window, the browser)
// goes through AppControl. UI thread only; the render thread reaches it by the posted tick.

#include <QPoint>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WaveOut.h"
#include "platform/WinBus.h"
#include "standalone-player/LumeoCore.h"
#include "standalone-player/forms/LumeoPages.h"
#include "standalone-player/forms/LumeoWindow.h"
#include "standalone-player/forms/Menu104.h"

class QKeyEvent;
class QLineEdit;
class QTimer;

namespace tn::lumeo {

// The tray icon's message to the window; lParam is the mouse message.
inline constexpr uint32_t WM_TRAYICON = 0x8064;
// WM_COMMAND's notification that the text-input control lost the focus.
inline constexpr uint32_t kInputLostFocus = 0x0200;

// Event codes RouteCommand passes (a and b are floats).
enum EventCode {
    kCodeButton = 10,
    kCodeCheckBox = 20,
    kCodeVerticalStart = 30,
    kCodeVerticalEnd = 31,
    kCodeVerticalDrag = 32,
    kCodeHorizontalStart = 40,
    kCodeHorizontalEnd = 41,
    kCodeHorizontalDrag = 42,
    kCodeTextInput = 99,
    kCodePlain = 100,
};
inline constexpr float kTextInputEnded = -999;

// Start kinds of AppStartup.
enum StartKind { kNormalStart = 0, kSkinApplied = 1, kColoursApplied = 2, kFontApplied = 3, kScreenModeChanged = 4 };

// The process around the program.
class AppControl {
public:
    virtual ~AppControl() = default;
    // Ends the message loop with this exit status.
    virtual void PostQuit(int exitCode) = 0;
    virtual void AddTrayIcon(const std::string& tip) = 0;
    virtual void RemoveTrayIcon() = 0;
    // The bus window follows the window: shown or hidden, and its caption.
    virtual void WindowShown(bool visible) = 0;
    virtual void CaptionChanged(const std::string& caption) = 0;
    // A start is over (the command line ran): messages held meanwhile may come now.
    virtual void ProgramStarted() {}
    // A file or page in the user's browser (a program text).
    virtual void OpenInBrowser(const std::string& target) = 0;
};

// Where the cursor is and how large the screen is (the Auto-2 timer's view).
class DesktopProbe {
public:
    virtual ~DesktopProbe() = default;
    virtual QPoint Cursor() const = 0;
    virtual QRect Screen() const = 0;
};

// Makes the mixer: the event callback for the playlist and the wave output's buffer callback
// for the samples' ring (installed before its thread starts).
using EngineFactory = std::function<std::unique_ptr<PlayerEngine>(std::function<int(int, bool, int)> onEvent,
                                                                  platform::WaveOut::DoneFn bufferDone)>;

// Makes the page of an index (MakePage unless a test gives its own).
using PageFactory = std::function<std::unique_ptr<LumeoPage>(int index)>;

class LumeoProgram : public PlayerView, public WindowEvents {
public:
    // The content rectangles of screen modes 1 to 6, and their buffers.
    static constexpr int kModeBuffer[7][2] = {{0, 0}, {320, 200}, {320, 240}, {512, 384}, {512, 384}, {640, 480}, {640, 480}};
    static constexpr int kModeContent[7][2] = {{0, 0}, {318, 198}, {318, 238}, {400, 200}, {480, 340}, {600, 300}, {620, 440}};
    static constexpr int kAutoStartMs = 500;
    static constexpr int kAutoHideMs = 300;

    // A null factory makes the real mixer (LumeoEngine), or the real pages.
    LumeoProgram(LumeoCore& core, AppControl& app, EngineFactory engine = {}, PageFactory pages = {});
    ~LumeoProgram() override;
    LumeoProgram(const LumeoProgram&) = delete;
    LumeoProgram& operator=(const LumeoProgram&) = delete;

    // ---- start and quit
    // 1, or 0 (with what it made undone) when no skin layout file opens.
    int AppStartup(const std::string* commandLine, int startKind);
    // Once per start; 1.
    int AppShutdown();
    // Quits and starts again of that kind once the running handler has returned (a restart in
    // progress finishes first).
    void RequestRestart(int startKind);
    bool Running() const { return running_; }
    // Started and not inside a start or a quit: the window's messages may be handled.
    bool Started() const { return running_ && !busy_; }

    // ---- messages and events
    // The bus window's messages (WM_COPYDATA, WM_COMMAND, WM_CLOSE, ..., the tray's).
    platform::LRESULT MainWindowHandler(const platform::BusMessage& message);
    // An event offered to the toolbar first, then to the current page; 1 when taken.
    int RouteCommand(int code, int sprite, float a, float b);
    int ToolbarHandler(int code, int sprite, float a, float b);

    // ---- pages and frame
    int CurrentPage() const { return page_; }
    void ShowCurrentPage(bool wait);
    void HideCurrentPage(bool wait);
    void ShowFrameGroups(bool wait);
    void HideFrameGroups(bool wait);
    // Samples drawn on the main page, or on every page in display mode 2.
    void UpdateVisDrawing();
    LumeoPage* Page(int index) const;
    PageContext& Context() { return *context_; }

    // ---- text input (the hidden "INPUT" edit)
    void StartTextInput(int sprite, const std::string& text);
    void EndTextInput();
    // Once a tick while an input runs: code 99 with the caret, or the end at a carriage return.
    void PollTextInput();
    bool TextInputRunning() const { return inputSprite_ >= 0; }
    // The text typed so far (CP949, at most 255 bytes).
    const std::string& InputText() const { return inputText_; }

    // ---- menus, keys, Auto
    // The pop-up at that position of menu 104 with its radio items checked, at a screen point.
    void ShowPopupMenu(int position, int x, int y);
    Menu104* Menu() const { return menu_.get(); }
    // The keyboard hook's decision on a key (true: swallowed).
    bool KeyboardHookProc(QKeyEvent* event);
    // The playlist's file dialogs switch the hook off while they are open.
    void SuspendKeyboardHook(bool suspended) { hookSuspended_ = suspended; }
    // One tick of the Auto-2 timer.
    void AutoTick();
    void SetDesktopProbe(const DesktopProbe* probe) { probe_ = probe; }
    // Menus and dialogs hold Auto while they are open.
    void SuspendAuto(bool suspended) { autoSuspended_ = suspended; }

    CSpriteWindow* Sprites() const { return sprites_.get(); }
    LumeoWindow* Window() const { return window_.get(); }
    QLineEdit* InputControl() const { return input_; }
    // The screen mode of this start (0 windowed).
    int ScreenMode() const { return screenMode_; }

    // ---- PlayerView (the core's requests), passed on to the pages
    void RedrawList() override;
    void RedrawSongInfo() override;
    void ShowTime(const TimeDigits& digits) override;
    void ShowMainWindow() override;
    void ShowPlaylistPage() override;
    void NextPlugin() override;
    // The window's caption (and the bus window's).
    void SetCaption(const std::string& caption);
    // The page transition: kept, and run once now as a preview.
    void SetTransition(int kind);
    int TransitionKind() const { return transition_; }
    // A page or file in the user's browser.
    void OpenInBrowser(const std::string& target) { app_.OpenInBrowser(target); }

    // ---- WindowEvents
    void MousePress(int message, int x, int y, bool doubleClick) override;
    void MouseMove(int x, int y) override;
    void MouseRelease(int message, int x, int y) override;
    void FilesDropped(const std::vector<std::string>& paths, bool shift) override;
    void Minimised(bool minimised) override;
    void CloseAsked() override;
    void VisibilityChanged(bool visible) override;

private:
    class KeyboardHook;
    class InputEdit;

    bool CreateWindow();
    // The keyboard hook and the "INPUT" edit, and their removal.
    void InstallInput();
    void RemoveInput();
    void BuildToolbar();
    void PlaceWindow();
    void ShowStartPage(int startKind);
    void SwitchPage(int page, bool force);
    void OnTick(int frames);
    void MinimizeWindow();
    void RestoreWindow();
    void SetAuto(int mode);
    void SetTopMost(bool on);
    bool GroupBusy(int group, int channel);
    void WaitGroup(int group, int channel);
    void SaveWindowSettings();
    void TearDown();
    MenuState CurrentMenuState() const;

    LumeoCore& core_;
    AppControl& app_;
    EngineFactory engineFactory_;
    PageFactory pageFactory_;
    std::unique_ptr<CSpriteWindow> sprites_;
    std::unique_ptr<LumeoWindow> window_;
    std::unique_ptr<PageContext> context_;
    std::array<std::unique_ptr<LumeoPage>, kPageCount> pages_;
    std::unique_ptr<Menu104> menu_;
    std::unique_ptr<QObject> hook_;  // the KeyboardHook
    QLineEdit* input_ = nullptr;  // owned by the window
    std::unique_ptr<QTimer> autoTimer_;
    const DesktopProbe* probe_ = nullptr;

    bool running_ = false;   // between a successful AppStartup and its AppShutdown
    bool busy_ = false;      // inside AppStartup or AppShutdown
    int pendingRestart_ = -1;
    int page_ = -1;
    int screenMode_ = 0;
    int transition_ = 0;
    bool hookSuspended_ = false;
    bool autoSuspended_ = false;
    bool framesIn_ = false;  // the frame groups and the page slid in

    // The press a move and a release belong to.
    int pressSprite_ = -1;
    int pressX_ = 0, pressY_ = 0;
    bool sliderDrag_ = false;

    // Text input.
    int inputSprite_ = -1;
    std::string inputText_;
    bool inputEntered_ = false;

    // Auto 2: the cursor at the previous tick.
    QPoint lastCursor_{-1, -1};
    bool lastOutside_ = false;
    bool autoHidden_ = false;
};

// The keyboard hook and Auto rest while a page's dialog is open.
class DialogScope {
public:
    explicit DialogScope(LumeoProgram& program) : program_(program) {
        program_.SuspendKeyboardHook(true);
        program_.SuspendAuto(true);
    }
    ~DialogScope() {
        program_.SuspendKeyboardHook(false);
        program_.SuspendAuto(false);
    }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

private:
    LumeoProgram& program_;
};

}  // namespace tn::lumeo
