#include "standalone-player/app/LumeoApp.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/UniqueFd.h"
#include "platform/qt/QtUiPump.h"
#include "platform/qt/WebEngine.h"
#include "standalone-player/FileTypes.h"
#include "standalone-player/LumeoPaths.h"
#include "standalone-player/PlayerWinMain.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/Text.h"

namespace tn::lumeo {

namespace {

// The program's icon file beside it (the one lumeo's file class names); a drawn disc when it
// is missing or unreadable.
QIcon TrayPicture(const std::filesystem::path& iconFile) {
    QIcon icon(QString::fromStdString(iconFile.string()));
    if (!icon.availableSizes().isEmpty()) return icon;
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(100, 255, 100));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(picture);
}

// The process around the program: the message loop, the tray, the bus window, the browser.
class ProcessControl : public AppControl {
public:
    void PostQuit(int exitCode) override {
        exitCode_ = exitCode;
        QCoreApplication::quit();
    }
    void AddTrayIcon(const std::string& tip) override {
        if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;  // none headless
        tray_ = std::make_unique<QSystemTrayIcon>(TrayPicture(iconFile_));
        tray_->setToolTip(ui::FromAnsi(tip));
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (!program_) return;
            platform::BusMessage press;
            press.msg = WM_TRAYICON;
            press.lParam = reason == QSystemTrayIcon::Context ? kRightDown : kLeftDown;
            program_->MainWindowHandler(press);
        });
        tray_->show();
    }
    void RemoveTrayIcon() override { tray_.reset(); }
    void WindowShown(bool visible) override {
        if (bus_) bus_->setVisible(visible);
    }
    void CaptionChanged(const std::string& caption) override {
        if (bus_) bus_->setCaption(caption);
    }
    void ProgramStarted() override {
        if (held_) held_->schedule();
    }
    void OpenInBrowser(const std::string& target) override { tn::lumeo::OpenInBrowser(target); }

    int exitCode_ = 0;
    std::filesystem::path iconFile_;
    LumeoProgram* program_ = nullptr;
    platform::BusWindow* bus_ = nullptr;
    platform::qt::QtUiPump* held_ = nullptr;

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace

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
    platform::PrepareWebEngine();
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("lumeo"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::qt::QtUiPump pump;
    ui::InstallFontMap();
    ui::SetUpPainting();

    const LumeoPaths paths = LumeoPaths::Standard();
    LumeoCore core(paths);
    ProcessControl control;
    control.iconFile_ = paths.programDir / "lumeofile.ICO";
    LumeoProgram program(core, control);
    control.program_ = &program;
    {
        // On the bus before the start, so that it follows the window from its first frame, and
        // kept across restarts; it leaves only after the last quit saved everything, so a copy
        // waiting for it to go finds the settings written. Its messages wait in a queue of their
        // own while a start or quit runs (those pump events): a second copy's command comes
        // after this copy's command line, and the handler never meets a half-built program.
        platform::UiDispatcher held;
        platform::qt::QtUiPump heldPump(held);
        heldPump.setGate([&program] { return program.Started(); });
        control.held_ = &heldPump;
        platform::BusWindow window(
            kWindowClass, "lumeo", [&program](const platform::BusMessage& m) { return program.MainWindowHandler(m); },
            held);
        control.bus_ = &window;
        if (!program.AppStartup(&command, kNormalStart)) {
            control.bus_ = nullptr;
            control.held_ = nullptr;
            return 1;
        }
        const int stopFd = stopSignals.get();
        QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, [stopFd, &control] {
            signalfd_siginfo info;
            while (::read(stopFd, &info, sizeof info) == sizeof info) {
            }
            control.PostQuit(0);
        });
        QApplication::exec();
        program.AppShutdown();
        control.bus_ = nullptr;
        control.held_ = nullptr;
    }
    control.program_ = nullptr;
    return control.exitCode_;
}

}  // namespace tn::lumeo
