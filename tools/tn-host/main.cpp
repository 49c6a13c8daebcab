// tn-host: a web page's script stand-in. It creates automation objects, calls their members
// by name and prints every result and event, one line each.
//
//   tn-host [--qt] [--page-url URL] [--pick-folder PATH|cancel] [--pick-file PATH|cancel] [SCRIPT]
//
// Lines of SCRIPT (or of the standard input):
//   create N PROGID|{CLSID}|MONIKER   call N.Member args   get N.Prop [args]   put N.Prop value
//   advise N   wait N.Event SECONDS   release N            # comment
//   call/get ... -> V    keeps the result as V: an object is used as if created, anything
//                        else is a value for $V
//   on N.Event LINE      runs LINE on each later event of N (after printing it); inside it
//                        $arg1... are the event's arguments
//   failsink N.Event HRESULT "text"   connects a sink that fails that event with that error
//                        (printing "failed N.Event hr=...") and takes the others quietly
//   after MS LINE        runs LINE from the loop MS milliseconds later (in any loop, modal ones
//                        too)
// Literals: "text" (\" \\ \n \t), integers, decimals, true, false, null, empty, nullstr (a
// null BSTR), missing (a left-out argument), $V (a value or object; $V.Member calls it).
//
// With --qt the host is a Qt application (objects may make windows) and has window commands;
// a window is its handle, a number or $V:
//   hostwindow V X Y W H   a plain top-level window of the host; its handle in $V
//   state HWND             visible, enabled, minimized, maximized, rect (client, on the
//                          screen) and title
//   sysclose HWND          closes it as the window manager does; accepted=0 when it refused
//   pixel HWND X Y         the colour the screen shows at that client point (#RRGGBB)
//   screenshot HWND FILE   the screen over the window, as PNG
//   drop HWND X Y FILE...  drops the files at that client point
//
// With --page-url the host plays a page at that address: every object must grant both
// IObjectSafety options and gets a site that gives the address (without it, a control that
// checks its page fails with E_INVALIDARG, and the line says so). A failed call goes on; a bad
// line (exit 2), a failed create (3) or an expired wait (4) ends the run, also from a line run
// by an event or a timer (the run ends once the line it interrupted returns). Each line prints
// one line of its own; events print theirs as they come.
//
// The user's side of the common dialogs: the first folder dialog gets --pick-folder's answer,
// the first open-file dialog --pick-file's ("cancel" cancels); every later one, and every one
// without an answer, is cancelled. Each prints a line "dialog folder|file -> ANSWER".

#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/qt/WebEngine.h"
#include "tools/tn-host/QtHost.h"
#include "tools/tn-host/ScriptHost.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: tn-host [--qt] [--page-url URL] [--pick-folder PATH|cancel] [--pick-file PATH|cancel] [SCRIPT]\n";
    return 2;
}

// Each dialog kind answers once from the command line, then cancels.
class ScriptedDialogs : public tn::platform::DialogProvider {
public:
    ScriptedDialogs(std::optional<std::string> folder, std::optional<std::string> file)
        : folder_(std::move(folder)), file_(std::move(file))
    {
    }

    std::optional<std::filesystem::path> pickFolder(tn::platform::WindowHandle, const std::string&,
                                                    const std::filesystem::path&) override
    {
        return answer("folder", folder_);
    }
    std::optional<std::filesystem::path> pickOpenFile(tn::platform::WindowHandle,
                                                      const std::vector<tn::platform::FileFilter>&, size_t) override
    {
        return answer("file", file_);
    }

private:
    static std::optional<std::filesystem::path> answer(const char* kind, std::optional<std::string>& given)
    {
        std::optional<std::filesystem::path> chosen;
        if (given && *given != "cancel")
            chosen = *given;
        given.reset();
        std::cout << "dialog " << kind << " -> "
                  << (chosen ? tn::host::formatValue(tn::com::Variant(tn::platform::utf8ToUtf16(chosen->string()).value_or(u"?")))
                             : std::string("cancel"))
                  << std::endl;
        return chosen;
    }

    std::optional<std::string> folder_;
    std::optional<std::string> file_;
};

// Reads the script and runs it on `loop`; the exit status.
int runScript(int fd, tn::host::HostLoop& loop, tn::host::ScriptHost& host)
{
    // Input is read by the loop, so events keep arriving while the next line is awaited.
    std::string pending;
    bool ended = false;
    tn::platform::EventLoop::Id watch = 0;
    watch = loop.loop().addReadWatch(fd, [&] {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            pending.append(buf, size_t(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ended = true;
            loop.loop().setWatchEnabled(watch, false);  // a file's end stays readable
        }
    });
    using Status = tn::host::ScriptHost::Status;
    Status s = Status::Go;
    while (s == Status::Go) {
        loop.runUntil([&] { return ended || pending.find('\n') != std::string::npos || host.stopped() != Status::Go; },
                      UINT32_MAX);
        if (host.stopped() != Status::Go) {
            s = host.stopped();
            break;
        }
        const size_t nl = pending.find('\n');
        if (nl == std::string::npos && pending.empty())
            break;
        const std::string line = nl == std::string::npos ? pending : pending.substr(0, nl);
        pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
        s = host.run(line);
        if (s == Status::Go)
            s = host.stopped();
    }
    loop.loop().removeWatch(watch);
    return s == Status::Go ? 0 : s == Status::BadLine ? 2 : s == Status::CreateFailed ? 3 : 4;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> pageUrl, pickFolder, pickFile;
    std::string script;
    bool qt = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--qt")
            qt = true;
        else if (arg == "--page-url" && i + 1 < argc)
            pageUrl = argv[++i];
        else if (arg == "--pick-folder" && i + 1 < argc)
            pickFolder = argv[++i];
        else if (arg == "--pick-file" && i + 1 < argc)
            pickFile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && script.empty())
            script = arg;
        else
            return usage();
    }
    tn::platform::UniqueFd file;
    if (!script.empty()) {
        file.reset(::open(script.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) {
            std::cerr << "tn-host: cannot open " << script << ": " << std::strerror(errno) << "\n";
            return 2;
        }
    }

    tn::platform::setDialogProvider(std::make_shared<ScriptedDialogs>(pickFolder, pickFile));
    const int fd = file ? file.get() : 0;
    int status;
    if (qt) {
        tn::platform::PrepareWebEngine();
        QApplication app(argc, argv);
        // Windows come and go with the script; only the script's end ends the host.
        QApplication::setQuitOnLastWindowClosed(false);
        tn::host::QtHostLoop loop;
        tn::host::QtWindowTools windows;
        tn::host::ScriptHost host(std::cout, loop, pageUrl, &windows);
        status = runScript(fd, loop, host);
        host.releaseAll();
        // What the objects left for later (widgets deleted later) goes before the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        tn::host::PollHostLoop loop;
        tn::host::ScriptHost host(std::cout, loop, pageUrl);
        status = runScript(fd, loop, host);
        host.releaseAll();
    }
    tn::platform::setDialogProvider(nullptr);
    return status;
}
