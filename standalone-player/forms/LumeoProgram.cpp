// LumeoProgram: the start and quit orders, restarts, the core's requests and the bus window's
// messages.

#include "standalone-player/forms/LumeoProgram.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdint>

#include "platform/Text.h"
#include "platform/Thread.h"
#include "standalone-player/LumeoEngine.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

SettingsContext StartContext(const LumeoCore& core) {
    SettingsContext context;
    context.programFolder = core.Paths().ProgramFolderText().value_or(std::string());
    char cwd[4096];
    context.currentFolder = ::getcwd(cwd, sizeof cwd) ? platform::utf8ToCp949(cwd).value_or(std::string()) : "";
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        context.centreX = screen->geometry().center().x();
        context.centreY = screen->geometry().center().y();
    }
    return context;
}

// Every pixel of a w x h window: the shape of a window without a background.
std::vector<ShapeRun> WholeShape(int w, int h) {
    std::vector<ShapeRun> runs;
    for (int y = 0; y < h; ++y) runs.push_back({0, y, w});
    return runs;
}

}  // namespace

LumeoProgram::LumeoProgram(LumeoCore& core, AppControl& app, EngineFactory engine, PageFactory pages)
    : core_(core), app_(app), engineFactory_(std::move(engine)), pageFactory_(std::move(pages)),
      autoTimer_(std::make_unique<QTimer>()) {
    if (!engineFactory_)
        engineFactory_ = [](std::function<int(int, bool, int)> onEvent, platform::WaveOut::DoneFn bufferDone) {
            return std::make_unique<LumeoEngine>(std::move(onEvent), std::move(bufferDone));
        };
    if (!pageFactory_) pageFactory_ = MakePage;
    QObject::connect(autoTimer_.get(), &QTimer::timeout, [this] { AutoTick(); });
    core_.SetView(this);
}

LumeoProgram::~LumeoProgram() {
    AppShutdown();
    TearDown();
    core_.SetView(nullptr);
}

// ---- start ------------------------------------------------------------------------------------

int LumeoProgram::AppStartup(const std::string* commandLine, int startKind) {
    if (running_ || busy_) return 0;
    busy_ = true;
    // 1. The sprite window, and the mixer whose finished buffers feed its ring.
    sprites_ = std::make_unique<CSpriteWindow>();
    CSpriteWindow* sprites = sprites_.get();
    core_.StartMixer(engineFactory_(
        [this](int kind, bool deck0, int value) { return core_.Playlist().OnSoundEvent(kind, deck0, value); },
        [sprites](const int16_t* samples, int bytes) { sprites->PushVisSamples(samples, bytes / 2); }));
    // 2-4. Settings, the skin's layout file, the screen mode, the font.
    core_.LoadSettings(StartContext(core_), startKind);
    std::vector<std::string> tried;
    if (!core_.ReadSkinLayout(&tried)) {
        for (const std::string& file : tried)
            std::fprintf(stderr, "lumeo: no skin layout file %s\n", platform::cp949ToUtf8(file).value_or(file).c_str());
        core_.StopMixer();
        sprites_.reset();
        busy_ = false;
        return 0;
    }
    // 5-6. The window, its background and the content rectangle.
    if (!CreateWindow()) {
        std::fprintf(stderr, "lumeo: the window could not be made\n");
        TearDown();
        busy_ = false;
        return 0;
    }
    const LumeoSettings& settings = core_.Settings();
    // 7. Menu 104 in the language of LanguageCode.
    menu_ = std::make_unique<Menu104>(
        settings.Get(Setting::LanguageCode) == 0,
        [this](int command) {
            // Routed once the menu has closed, as the system's WM_COMMAND comes.
            QMetaObject::invokeMethod(
                window_.get(), [this, command] { RouteCommand(kMenuCommandCode, -1, 0, float(command)); },
                Qt::QueuedConnection);
        },
        [this](bool open) { autoSuspended_ = open; });
    // 8. The toolbar, then the pages.
    BuildToolbar();
    for (int i = 0; i < kPageCount; ++i) {
        pages_[size_t(i)] = pageFactory_(i);
        pages_[size_t(i)]->Build(*context_);
    }
    // 9. The tint, once everything is loaded.
    sprites_->SetTint(settings.Get(Setting::ColorR), settings.Get(Setting::ColorG), settings.Get(Setting::ColorB));
    // 10. The tray icon, the keyboard hook, the text input.
    app_.AddTrayIcon(settings.Get(Setting::LanguageCode) == 0 ? "Lumeo" : "LUMEO");
    InstallInput();
    // 11-12. The plug-in, the equaliser presets and the mixer's settings come with the pages.
    // 13. The file-type boxes.
    core_.ReadFileTypeBoxes();
    // 14. Frame rate, animation speed, transition.
    sprites_->SetFps(settings.Get(Setting::FPS));
    sprites_->SetAnimationSpeed(float(settings.Get(Setting::AnimationSpeed)) * 0.01f);
    transition_ = settings.Get(Setting::TransitionPage);
    // 15. Where the window stands, top-most, Auto.
    PlaceWindow();
    // 16. The playlist.
    core_.RestorePlaylist();
    // 17. Shown, drawn, rendering.
    window_->show();
    window_->raise();
    window_->activateWindow();
    sprites_->PresentAll();
    sprites_->StartRenderThread();
    // 18. The page and its backdrop.
    ShowStartPage(startKind);
    // 19. Slid in; the tick; the command line; started.
    ShowCurrentPage(false);
    ShowFrameGroups(true);
    sprites_->SetTickOn(true);
    running_ = true;
    core_.RunCommandLine(commandLine ? *commandLine : std::string());
    busy_ = false;
    app_.ProgramStarted();
    if (pendingRestart_ >= 0) RequestRestart(pendingRestart_);
    return 1;
}

bool LumeoProgram::CreateWindow() {
    const LumeoSettings& settings = core_.Settings();
    const SkinLayout& layout = core_.Layout();
    screenMode_ = std::clamp(settings.Get(Setting::FullScreenMode), 0, 6);
    SpriteWindowSetup setup;
    setup.skinFolder = core_.SkinFolder();
    setup.defaultFolder = core_.Paths().ProgramFolderText().value_or(std::string()) + "skin/default/";
    setup.skinKey = layout.transparent;
    setup.defaultKey = 0xFFFF00;
    setup.width = kModeBuffer[screenMode_][0];
    setup.height = kModeBuffer[screenMode_][1];
    window_ = std::make_unique<LumeoWindow>(*sprites_, *this);
    if (!sprites_->CreateMainWindow(setup, window_.get(), core_.Engine())) return false;
    const int fontSize = settings.Get(Setting::FontSize);
    sprites_->SetFont(settings.Text(Setting::FontName), fontSize - 2, ColorRef(settings.Get(Setting::FontColor)));
    // Waits for a motion keep the window painted and the bus answered, not the user's input.
    sprites_->SetWaitPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); });
    sprites_->SetTickHandler([this](int frames) { OnTick(frames); });

    LayoutRect content;
    if (screenMode_ == 0) {
        if (!sprites_->LoadBackground("background.bmp")) {
            // No background anywhere: a plain window, so that the player still works.
            std::fprintf(stderr, "lumeo: no background.bmp in the skin or the default skin\n");
            setup.width = 400, setup.height = 300;
            if (!sprites_->CreateMainWindow(setup, window_.get(), core_.Engine())) return false;
            window_->Reshape(setup.width, setup.height, WholeShape(setup.width, setup.height));
        }
        content = layout.ContentRect(sprites_->Width(), sprites_->Height());
        // A WINDOW line reaching outside the background is cut to it; nothing left: all of it.
        // Edges in 64 bits: a crafted rectangle's right edge need not fit an int.
        const int64_t w = sprites_->Width(), h = sprites_->Height();
        const int64_t x0 = std::clamp<int64_t>(content.x, 0, w), y0 = std::clamp<int64_t>(content.y, 0, h);
        const int64_t x1 = std::clamp<int64_t>(int64_t(content.x) + std::max(0, content.w), 0, w);
        const int64_t y1 = std::clamp<int64_t>(int64_t(content.y) + std::max(0, content.h), 0, h);
        content = x1 > x0 && y1 > y0 ? LayoutRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)}
                                     : LayoutRect{0, 0, int(w), int(h)};
    } else if (sprites_->SetDisplayMode(setup.width, setup.height)) {
        const int w = kModeContent[screenMode_][0], h = kModeContent[screenMode_][1];
        content = {(setup.width - w) / 2, (setup.height - h) / 2, w, h};
    } else {
        // The screen cannot switch: the window keeps the mode's size.
        window_->Reshape(setup.width, setup.height, WholeShape(setup.width, setup.height));
        content = {0, 0, setup.width, setup.height};
    }
    {
        auto lock = sprites_->LockFrame();
        for (int g : {kGroupContent, kGroupTarget}) sprites_->GetPage(g)->SetRect(content.x, content.y, content.w, content.h);
        Group& page = *sprites_->GetPage(kGroupPage);
        page.parent = kGroupContent;
        page.SetRect(0, 0, content.w, content.h);
        page.drawn = true;
        sprites_->GetPage(kGroupContent)->drawn = true;
        sprites_->LayoutGroups();
    }
    context_ = std::unique_ptr<PageContext>(new PageContext{core_, *sprites_, *this});
    context_->width = content.w;
    context_->height = content.h;
    context_->fontHeight = sprites_->FontHeight();
    context_->fullScreen = screenMode_ != 0 && sprites_->FullScreen();
    return true;
}

void LumeoProgram::PlaceWindow() {
    LumeoSettings& settings = core_.Settings();
    if (!sprites_->FullScreen()) {
        // 64 bits: the stored position may be anything, and its sums with the size must not wrap.
        int64_t x = settings.Get(Setting::PosX), y = settings.Get(Setting::PosY);
        const SettingsContext& start = settings.Context();
        const QSize size = window_->size();
        // The default (the screen's centre) centres the window.
        if (x == start.centreX && y == start.centreY) {
            x -= size.width() / 2;
            y -= size.height() / 2;
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect all = screen->geometry();
            if (x + size.width() < 0 || y + size.height() < 0 || x > all.width() || y > all.height()) x = y = 0;
        }
        window_->move(int(x), int(y));
    } else {
        window_->move(0, 0);
    }
    SetTopMost(settings.Get(Setting::AlwaysOnTop) != 0);
    const int autoMode = settings.Get(Setting::Auto);
    if (autoMode > 0) SetTopMost(true);
    if (autoMode == 2) autoTimer_->start(kAutoStartMs);
}

void LumeoProgram::ShowStartPage(int startKind) {
    if (startKind == kNormalStart || page_ < 0) page_ = kMainPage;
    if (startKind >= kSkinApplied && startKind <= kFontApplied) page_ = kConfigPage;
    context_->startKind = startKind;
    if (core_.Settings().Get(Setting::MainDisplayMode) != 2)
        sprites_->SwitchPageSprite(pages_[size_t(page_)]->BackdropSlot(), core_.Layout().backdropPulse);
    UpdateVisDrawing();
}

// ---- quit -------------------------------------------------------------------------------------

int LumeoProgram::AppShutdown() {
    if (!running_ || busy_) return 1;
    busy_ = true;
    running_ = false;
    // 1. Not started; the tick and the hook off; playback stops.
    sprites_->SetTickOn(false);
    RemoveInput();
    core_.BeginShutdown();
    // 2. The page and the frame slide out; the fades settle.
    HideCurrentPage(false);
    HideFrameGroups(true);
    core_.WaitRamps();
    // 3. No samples to draw; the pages let go of the plug-in.
    {
        auto pause = sprites_->PauseRendering();
        sprites_->SetVisOn(false);
        for (auto& page : pages_) page->Shutdown(*context_);
    }
    // 4. The settings.
    SaveWindowSettings();
    core_.SaveSettings();
    autoTimer_->stop();
    // 5. The tray icon, the menu, the playlist.
    app_.RemoveTrayIcon();
    menu_.reset();
    if (!core_.SaveHistory())
        std::fprintf(stderr, "lumeo: %s could not be written\n", core_.Paths().History().c_str());
    // 6. Rendering and the mixer stop; the display comes back; the windows go.
    TearDown();
    busy_ = false;
    return 1;
}

void LumeoProgram::SaveWindowSettings() {
    LumeoSettings& settings = core_.Settings();
    settings.Set(Setting::FPS, sprites_->Fps());
    settings.Set(Setting::AnimationSpeed, int(std::lround(sprites_->AnimationSpeed() * 100)));
    settings.Set(Setting::TransitionPage, transition_);
    if (!sprites_->FullScreen()) {
        if (window_->isMinimized()) window_->showNormal();
        settings.Set(Setting::PosX, window_->x());
        settings.Set(Setting::PosY, window_->y());
    }
}

void LumeoProgram::TearDown() {
    if (sprites_) sprites_->StopRenderThread();
    core_.StopMixer();
    if (sprites_ && sprites_->FullScreen()) sprites_->SetDisplayMode(0, 0);
    RemoveInput();
    menu_.reset();
    if (autoTimer_) autoTimer_->stop();
    if (window_) window_->hide();
    input_ = nullptr;
    window_.reset();
    for (auto& page : pages_) page.reset();
    context_.reset();
    sprites_.reset();
    pressSprite_ = -1;
    sliderDrag_ = false;
    inputSprite_ = -1;
    autoHidden_ = false;
}

void LumeoProgram::RequestRestart(int startKind) {
    pendingRestart_ = startKind;
    platform::UiDispatcher::instance().post([this] {
        // One running now: it asks again when it is done.
        if (busy_ || pendingRestart_ < 0) return;
        const int kind = std::exchange(pendingRestart_, -1);
        AppShutdown();
        if (!AppStartup(nullptr, kind)) app_.PostQuit(1);
    });
}

// ---- the core's requests ----------------------------------------------------------------------

void LumeoProgram::RedrawList() {
    if (context_)
        for (auto& page : pages_) page->RedrawList();
}

void LumeoProgram::RedrawSongInfo() {
    if (context_)
        for (auto& page : pages_) page->RedrawSongInfo();
}

void LumeoProgram::ShowTime(const TimeDigits& digits) {
    if (context_)
        for (auto& page : pages_) page->ShowTime(digits);
}

void LumeoProgram::NextPlugin() {
    if (context_)
        for (auto& page : pages_) page->NextPlugin();
}

void LumeoProgram::ShowMainWindow() {
    if (!window_) return;
    autoHidden_ = false;
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
    window_->update();
}

void LumeoProgram::ShowPlaylistPage() {
    if (context_) RouteCommand(kCodePlain, kSlotPageButton + kPlaylistPage, float(kLeftDown), 0);
}

void LumeoProgram::SetCaption(const std::string& caption) {
    if (window_) window_->setWindowTitle(ui::FromAnsi(caption));
    app_.CaptionChanged(caption);
}

// ---- the bus window's messages ----------------------------------------------------------------

platform::LRESULT LumeoProgram::MainWindowHandler(const platform::BusMessage& m) {
    switch (m.msg) {
    case platform::WM_COPYDATA: return core_.HandleCopyData(m.data);
    case platform::WM_QUIT:
    case platform::WM_CLOSE: app_.PostQuit(0); return 0;
    case platform::WM_SYSCOMMAND:
        if (!running_) return 0;
        switch (m.wParam & 0xFFF0) {
        case platform::SC_CLOSE: app_.PostQuit(0); break;
        case platform::SC_MINIMIZE: MinimizeWindow(); break;
        case platform::SC_RESTORE: ShowMainWindow(); break;
        default: break;
        }
        return 0;
    case platform::WM_ENDSESSION:
        AppShutdown();
        app_.PostQuit(0);
        return 0;
    case platform::WM_COMMAND:
        if (((m.wParam >> 16) & 0xFFFF) == kInputLostFocus)
            EndTextInput();
        else
            RouteCommand(kMenuCommandCode, -1, 0.0f, float(m.wParam & 0xFFFF));
        return 0;
    case WM_TRAYICON:
        if (!running_) return 0;
        if (m.lParam == kLeftDown) {
            if (core_.Settings().Get(Setting::Auto) == 2)
                RestoreWindow();
            else
                ShowMainWindow();
        } else if (m.lParam == kRightDown) {
            window_->raise();
            window_->activateWindow();
            const QPoint at = QCursor::pos();
            ShowPopupMenu(kMenuSystem, at.x(), at.y());
        }
        return 0;
    default: return 0;
    }
}

}  // namespace tn::lumeo
