#include "standalone-player/app/LumeoApp.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/qt/QtUiPump.h"
#include "standalone-player/FileTypes.h"
#include "standalone-player/LumeoEngine.h"
#include "standalone-player/PlayerWinMain.h"

namespace tn::lumeo {

namespace {

// Menu commands the toolbar takes.
constexpr int kCommandQuit = 40055;
constexpr int kCommandScreenNormal = 40060;
constexpr int kCommandScreenLast = 40066;
constexpr int kCommandHelp = 40067;
constexpr int kMenuCommandCode = 273;

LumeoCore* g_core = nullptr;
platform::BusWindow* g_window = nullptr;
QSystemTrayIcon* g_tray = nullptr;
bool g_running = false;  // between a successful AppStartup and its AppShutdown
int g_exitCode = 0;

// What the window shows of the playlist's and the channel's requests, until the pages exist.
class AppView : public PlayerView {
public:
    void ShowMainWindow() override {
        if (g_window) g_window->setVisible(true);
    }
};

// The menu's screen modes by command: "Normal", 320 x 200, 320 x 240, 512 x 384 small,
// 640 x 480 small, 512 x 384 big, 640 x 480 big.
int ScreenModeOf(int command) {
    static constexpr int kModes[] = {0, 1, 2, 3, 5, 4, 6};
    return kModes[command - kCommandScreenNormal];
}

int ToolbarHandler(int code, int, float, float b) {
    if (code != kMenuCommandCode) return 0;
    const int command = int(b);
    if (command == kCommandQuit) {
        PostQuit();
        return 1;
    }
    if (command >= kCommandScreenNormal && command <= kCommandScreenLast) {
        const int mode = ScreenModeOf(command);
        Core().Settings().Set(Setting::FullScreenMode, mode);
        ReadSettingDword("FullScreenMode", mode, true);
        RequestRestart(kScreenModeChanged);
        return 1;
    }
    if (command == kCommandHelp) {
        const std::string help = Core().Paths().FindData("help/index.html");
        if (!help.empty()) OpenInBrowser(help);
        return 1;
    }
    return 0;
}

SettingsContext StartContext() {
    SettingsContext context;
    context.programFolder = Core().Paths().ProgramFolderText().value_or(std::string());
    char cwd[4096];
    context.currentFolder = ::getcwd(cwd, sizeof cwd) ? platform::utf8ToCp949(cwd).value_or(std::string()) : "";
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        context.centreX = screen->geometry().center().x();
        context.centreY = screen->geometry().center().y();
    }
    return context;
}

QIcon TrayPicture() {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(100, 255, 100));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(picture);
}

}  // namespace

LumeoCore& Core() { return *g_core; }

void PostQuit() { QCoreApplication::quit(); }

// ---- start and quit ---------------------------------------------------------------------------

int AppStartup(const std::string* commandLine, int startKind) {
    LumeoCore& core = Core();
    // 1. The mixer (the sprite window object joins it with the window).
    core.StartMixer(std::make_unique<LumeoEngine>([&core](int kind, bool deck0, int value) {
        return core.Playlist().OnSoundEvent(kind, deck0, value);
    }));
    // 2-4. The settings, the skin layout, the screen mode and the font.
    core.LoadSettings(StartContext(), startKind);
    std::vector<std::string> tried;
    if (!core.ReadSkinLayout(&tried)) {
        for (const std::string& file : tried)
            std::fprintf(stderr, "lumeo: no skin layout file %s\n", platform::cp949ToUtf8(file).value_or(file).c_str());
        core.StopMixer();
        return 0;
    }
    // 5-9. The window, its background and groups, the menu, the pages and the tint.
    // 10. The tray icon (the keyboard hook and the text input come with the pages).
    AddTrayIcon();
    // 11-12. The plug-in, the equaliser presets and the mixer settings.
    // 13. The file-type boxes.
    core.ReadFileTypeBoxes();
    // 14-15. Frame rate, animation, the window's place.
    // 16. The playlist.
    core.RestorePlaylist();
    // 17-18. Shown, rendering, the page.
    // 19. The command line; started.
    core.RunCommandLine(commandLine ? *commandLine : std::string());
    g_running = true;
    return 1;
}

int AppShutdown() {
    if (!g_running) return 1;
    g_running = false;
    LumeoCore& core = Core();
    // 1. Not started, playback stops.
    core.BeginShutdown();
    // 2. The page slides out; the fades settle.
    core.WaitRamps();
    // 3. The plug-in is unloaded.
    // 4. The settings.
    core.SaveSettings();
    // 5. The tray icon, the menu, the playlist.
    RemoveTrayIcon();
    if (!core.SaveHistory())
        std::fprintf(stderr, "lumeo: %s could not be written\n", core.Paths().History().c_str());
    // 6. Rendering and the mixer stop.
    core.StopMixer();
    return 1;
}

void RequestRestart(int startKind) {
    platform::UiDispatcher::instance().post([startKind] {
        AppShutdown();
        if (!AppStartup(nullptr, startKind)) {
            g_exitCode = 1;
            PostQuit();
        }
    });
}

// ---- the tray -----------------------------------------------------------------------------------

void AddTrayIcon() {
    if (g_tray || !QSystemTrayIcon::isSystemTrayAvailable()) return;  // none headless
    g_tray = new QSystemTrayIcon(TrayPicture());
    g_tray->setToolTip(QString::fromLatin1(Core().Settings().Get(Setting::LanguageCode) == 0 ? "Lumeo" : "LUMEO"));
    QObject::connect(g_tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        platform::BusMessage press;
        press.msg = WM_TRAYICON;
        press.lParam = reason == QSystemTrayIcon::Context ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        MainWindowHandler(press);
    });
    g_tray->show();
}

void RemoveTrayIcon() {
    delete g_tray;
    g_tray = nullptr;
}

// ---- messages -----------------------------------------------------------------------------------

int RouteCommand(int code, int sprite, float a, float b) {
    if (ToolbarHandler(code, sprite, a, b)) return 1;
    // The current page's handler takes the rest once the pages exist.
    return 0;
}

platform::LRESULT MainWindowHandler(const platform::BusMessage& m) {
    LumeoCore& core = Core();
    switch (m.msg) {
    case platform::WM_COPYDATA: return core.HandleCopyData(m.data);
    case platform::WM_QUIT:
    case platform::WM_CLOSE: PostQuit(); return 0;
    case platform::WM_SYSCOMMAND:
        if (core.Started() && (m.wParam & 0xFFF0) == platform::SC_CLOSE) PostQuit();
        return 0;
    case platform::WM_ENDSESSION:
        AppShutdown();
        PostQuit();
        return 0;
    case platform::WM_COMMAND:
        // The input control losing the focus ends a text input, which the pages run.
        if (((m.wParam >> 16) & 0xFFFF) != kInputLostFocus) RouteCommand(kMenuCommandCode, -1, 0.0f, float(m.wParam & 0xFFFF));
        return 0;
    case WM_TRAYICON:
        if (m.lParam == WM_LBUTTONDOWN && core.View()) core.View()->ShowMainWindow();
        return 0;
    default: return 0;
    }
}

// ---- the program --------------------------------------------------------------------------------

int RunLumeoWindow(const std::string& command) {
    // SIGTERM quits as a quit message does: taken from a signalfd on this thread, blocked
    // before any other thread starts so that none takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const platform::UniqueFd stopSignals(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    ::signal(SIGPIPE, SIG_IGN);

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char name[] = "lumeo";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("lumeo"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::qt::QtUiPump pump;

    LumeoCore core(LumeoPaths::Standard());
    AppView view;
    g_core = &core;
    core.SetView(&view);
    g_exitCode = 0;
    if (!AppStartup(&command, kNormalStart)) {
        g_core = nullptr;
        return 1;
    }
    {
        // Kept across restarts; it leaves the bus only after the last quit saved everything, so
        // a copy waiting for it to go finds the settings written.
        platform::BusWindow window(kWindowClass, "lumeo", MainWindowHandler);
        g_window = &window;
        window.setVisible(true);
        const int stopFd = stopSignals.get();
        QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, [stopFd] {
            signalfd_siginfo info;
            while (::read(stopFd, &info, sizeof info) == sizeof info) {
            }
            AppShutdown();
            PostQuit();
        });
        QApplication::exec();
        AppShutdown();
        g_window = nullptr;
    }
    core.SetView(nullptr);
    g_core = nullptr;
    return g_exitCode;
}

}  // namespace tn::lumeo
