#include "gui/app/WinMain.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui/app/Application.h"
#include "gui/app/Program.h"
#include "gui/main/TFormQuit.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinBus.h"
#include "platform/qt/QtUiPump.h"
#include "platform/qt/WebEngine.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"

#if defined(__SANITIZE_ADDRESS__)
#define TN_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TN_UNDER_SANITIZER 1
#endif
#endif

namespace tn::forms {

namespace {

constexpr char kTitle[] = "Tavenora";

// The single-instance mutex: held for the life of the process.
platform::NamedMutex& instanceMutex() {
    static auto* mutex = new platform::NamedMutex;
    return *mutex;
}

// The uninstall runs every program it installed with "-UnregServer" (the setup's switches: "-" or
// "/", any case). This program registers nothing; taken for a login token, the switch would start
// a session the uninstall then has to end.
bool isRegistrationSwitch(const std::string& line) {
    if (line.size() < 2 || (line[0] != '-' && line[0] != '/')) return false;
    const std::string_view word = std::string_view(line).substr(1);
    return platform::iequals(word, "UnregServer", platform::Charset::Utf8) ||
           platform::iequals(word, "RegServer", platform::Charset::Utf8);
}

}  // namespace

void InstallTopLevelExceptionFilter() {
#ifndef TN_UNDER_SANITIZER
    if (std::getenv("TAVENORA_NO_CRASH_FILTER")) return;
    // Nothing but the end: the process may be in any state.
    auto crashed = [](int signal) { ::_exit(128 + signal); };
    struct sigaction action {};
    action.sa_handler = crashed;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
#endif
}

bool FindPreviousInstance() {
    if (instanceMutex().open(std::string(kTitle) + "CheckPreviousInstance") != platform::NamedMutex::Result::AlreadyExists)
        return false;
    // Our own application window is not on the bus yet; another process's counts.
    return platform::FindWindow("TApplication", kTitle, true) != 0;
}

int WinMain(int argc, char** argv) {
    InstallTopLevelExceptionFilter();
    std::string token;
    for (int i = 1; i < argc; ++i) token += (i > 1 ? " " : "") + std::string(argv[i]);
    if (token.empty() || isRegistrationSwitch(token)) return 0;
    if (FindPreviousInstance()) return 0;

    // SIGTERM quits through the quit dialog: taken from a signalfd on the UI thread. Blocked
    // before any thread starts, so that no other thread takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const platform::UniqueFd stopSignals(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    const int stopFd = stopSignals.get();
    ::signal(SIGPIPE, SIG_IGN);

    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    platform::PrepareWebEngine();
    Application app(qtArgc, qtArgv);
    QApplication::setApplicationName(QString::fromLatin1(kTitle));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::InstallFontMap();
    ui::SetUpPainting();
    ui::WarmFonts();
    platform::qt::QtUiPump pump;

    auto* program = new Program(Program::DefaultPaths());
    QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [stopFd] {
        signalfd_siginfo info;
        while (::read(stopFd, &info, sizeof info) == sizeof info) {
        }
        if (FormQuit) FormQuit->ButtonQuitNowClick();
    });
    if (!program->Start(token)) return 0;
    app.exec();
    return 0;
}

}  // namespace tn::forms
