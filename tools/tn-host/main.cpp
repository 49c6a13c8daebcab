// tn-host: a web page's script stand-in. It creates automation objects, calls their members
// by name and prints every result and event, one line each.
//
//   tn-host [--page-url URL] [--pick-folder PATH|cancel] [--pick-file PATH|cancel] [SCRIPT]
//
// Lines of SCRIPT (or of the standard input):
//   create N PROGID|{CLSID}|MONIKER   call N.Member args   get N.Prop [args]   put N.Prop value
//   advise N   wait N.Event SECONDS   release N            # comment
// Literals: "text" (\" \\ \n \t), integers, decimals, true, false, null, empty, nullstr (a
// null BSTR), missing (a left-out argument).
//
// With --page-url the host plays a page at that address: every object must grant both
// IObjectSafety options and gets a site that gives the address. A failed call goes on; a bad
// line (exit 2), a failed create (3) or an expired wait (4) ends the run.
//
// The user's side of the common dialogs: the first folder dialog gets --pick-folder's answer,
// the first open-file dialog --pick-file's ("cancel" cancels); every later one, and every one
// without an answer, is cancelled. Each prints a line "dialog folder|file -> ANSWER".

#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/com/Apartment.h"
#include "tools/tn-host/ScriptHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: tn-host [--page-url URL] [--pick-folder PATH|cancel] [--pick-file PATH|cancel] [SCRIPT]\n";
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

}  // namespace

int main(int argc, char** argv)
{
    std::optional<std::string> pageUrl, pickFolder, pickFile;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--page-url" && i + 1 < argc)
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
    tn::com::ApartmentLoop apartment;
    tn::host::ScriptHost host(std::cout, apartment, pageUrl);

    // Input is read by the loop, so events keep arriving while the next line is awaited.
    const int fd = file ? file.get() : 0;
    std::string pending;
    bool ended = false;
    const auto watch = apartment.loop().addReadWatch(fd, [&] {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            pending.append(buf, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended = true;
    });
    int status = 0;
    for (;;) {
        apartment.runUntil([&] { return ended || pending.find('\n') != std::string::npos; }, UINT32_MAX);
        const size_t nl = pending.find('\n');
        if (nl == std::string::npos && pending.empty())
            break;
        const std::string line = nl == std::string::npos ? pending : pending.substr(0, nl);
        pending.erase(0, nl == std::string::npos ? pending.size() : nl + 1);
        using Status = tn::host::ScriptHost::Status;
        const Status s = host.run(line);
        if (s != Status::Go) {
            status = s == Status::BadLine ? 2 : s == Status::CreateFailed ? 3 : 4;
            break;
        }
    }
    apartment.loop().removeWatch(watch);
    host.releaseAll();
    tn::platform::setDialogProvider(nullptr);
    return status;
}
