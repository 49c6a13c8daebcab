#include "setup/forms/WinMain.h"

#include "platform/Text.h"
#include "platform/com/Apartment.h"
#include "platform/com/LocalServer.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtUiPump.h"
#include "setup/CTNInstall.h"
#include "setup/CrashFilter.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "setup/SetupProgram.h"
#include "setup/forms/QtSetupUi.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/Prompt.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace tn::setup::forms {

namespace {

com::ComModule& setupModule()
{
    static com::ComModule module("TNSetup");
    return module;
}

// Windows on the display when there is one; a run without one (a test, a service) still works.
void choosePlatform()
{
    if (std::getenv("QT_QPA_PLATFORM"))
        return;
    const char* display = std::getenv("DISPLAY");
    ::setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
}

// Above normal, as far as we may: a user may lower a thread's priority but seldom raise it.
void raisePriority()
{
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), -1);
}

}  // namespace

int SetupWinMain(int argc, char** argv)
{
    ReportContext context;
    context.crashNotice = true;
    // Without its helper the program still runs; a crash then ends it without a report.
    InstallCrashFilter(context);
    RunLog::instance().SetMaxLines(10);

    const SetupCommand command = ParseSetupCommand(std::vector<std::string>(argv + 1, argv + argc));
    const std::string self = SetupProgramPath();
    if (command.action == SetupCommand::RegServer || command.action == SetupCommand::UnregServer) {
        const HRESULT h = command.action == SetupCommand::RegServer ? RegisterSetupServer(self)
                                                                    : UnregisterSetupServer(self);
        RemoveCrashFilter();
        return h == com::S_OK ? 0 : 1;
    }

    choosePlatform();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("TNSetup"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::InstallFontMap();
    ui::SetUpPainting();
    platform::qt::QtUiPump pump;
    platform::qt::QtEventLoop loop;
    com::setApartmentLoop(&loop);
    // A person answers in windows; a scripted run logs its answers instead.
    std::unique_ptr<QtSetupUi> windows;
    if (!ui::PromptsAreScripted())
        windows = std::make_unique<QtSetupUi>();
    SetDefaultSetupUi(windows.get());
    SetPromptPort(windows.get());
    SystemInstallSteps steps;
    SetDefaultInstallSteps(&steps);

    int result = 0;
    if (command.action == SetupCommand::Uninstall) {
        com::ComPtr<CTNInstall> install = com::makeObject<CTNInstall>(setupModule());
        install->Uninstall(platform::utf8ToUtf16(command.uninstallName).value_or(u""), std::nullopt);
    } else {
        com::LocalServer server(setupModule());
        server.addClass(com::CLSID_CTNInstall, &com::createObject<CTNInstall>);
        server.addClass(com::CLSID_CApplicationFinder, &com::createObject<CApplicationFinder>);
        if (command.embedding) {
            // Ends whatever window is still up: quit() would ask the windows, and a window
            // that refuses to close must not keep a server without clients.
            server.setOnEnd([] { QCoreApplication::exit(0); });
            if (server.start()) {
                raisePriority();
                QApplication::exec();
            } else {
                result = 1;
            }
        }
        if (result == 0)
            PostErrorReport(context, SetupResultCode());
        server.stop();
    }

    SetDefaultInstallSteps(nullptr);
    SetPromptPort(nullptr);
    SetDefaultSetupUi(nullptr);
    windows.reset();
    com::setApartmentLoop(nullptr);
    RemoveCrashFilter();
    return result;
}

}  // namespace tn::setup::forms
