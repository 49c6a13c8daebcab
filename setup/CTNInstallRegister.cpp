// Registering the installed servers, and starting the program the caller named.

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/AnsiText.h"

#include <unistd.h>

namespace tn::setup {

// A program registers itself through its own switch; any other file is handed to the registration
// tool as an argument. The path is made native first, since the result goes straight to
// Process::spawn.
std::vector<std::string> CTNInstall::RegistrationCommand(const std::string& path)
{
    const std::string native = NativePath(path);
    if (IsProgramPath(path))
        return {native, "-regserver"};
    // The registration tool beside us, else the one on the PATH.
    std::string tool = (platform::programDir() / "tn-regsvr").string();
    if (::access(tool.c_str(), X_OK) != 0)
        tool = "tn-regsvr";
    return {tool, "/s", native};
}

// Succeeds on exit status 0 within kRegisterWaitMs. A failed start, another status and a timeout
// all give the same false.
bool CTNInstall::RegisterServer(const std::string& path)
{
    status("프로그램을 등록합니다.");
    platform::Process process;
    if (!process.spawn(RegistrationCommand(path)))
        return false;
    std::optional<int> exit = process.waitFor(kRegisterWaitMs);
    // No status means the wait ran out; the process is ended here so that a second attempt does
    // not run beside it.
    if (!exit) {
        process.terminate(1000);
        return false;
    }
    return *exit == 0;
}

HRESULT CTNInstall::RegisterServers(const std::vector<InstallItem>& items)
{
    for (const InstallItem& item : items) {
        if (!item.isRegistry)
            continue;
        const std::string path = InstalledPath(item.name);
        // The second call runs only when the first failed, so a server that hangs costs two full
        // waits before the box appears. The loop stops at the first item that fails twice; items
        // registered before it stay registered.
        if (!RegisterServer(path) && !RegisterServer(path)) {
            ui_.MessageBox("register", Ansi("프로그램 등록을 실패 하였습니다.\r\n다시 시도해 주시기 바랍니다."),
                           kProductCaption, BoxButtons::Ok, BoxOwner::Progress);
            return com::E_FAIL;
        }
    }
    return com::S_OK;
}

BStr CTNInstall::FindItemByExeName(std::u16string_view name) const
{
    // A name CP949 cannot hold matches nothing (as an empty one would match every item).
    const std::string wanted = platform::asciiUpper(ToAnsi(name));
    if (wanted.empty())
        return {};
    // Part of an item's name is enough: "app.exe" finds "bin\app.exe". The first hit counts, and
    // anotherItems is searched before commonItems.
    for (const InstallItemList* list : {&description_.anotherItems, &description_.commonItems})
        for (const InstallItem& item : list->items)
            if (platform::ifind(ToAnsi(item.name), wanted) != std::string::npos)
                return item.name;
    return {};
}

void CTNInstall::RunProgram()
{
    if (platform::iequals(ToAnsi(description_.setupName), "TAVENORA") && startParam_.empty()) {
        ui_.MessageBox("execute", Ansi("프로그램 실행에 실패했습니다.\r\n잠시 후 다시 시도해 주시기 바랍니다."),
                       kProductCaption, BoxButtons::Ok, BoxOwner::None);
        WriteLog("Func. ExecuteApp");
        return;
    }
    if (executeName_.empty())
        return;
    status("프로그램을 실행합니다.");
    // A name that matches no item starts nothing (it would open the install folder itself).
    const BStr item = FindItemByExeName(executeName_);
    if (item.empty()) {
        WriteLog("Func. ShellExecute");
        return;
    }
    std::vector<std::string> argv{
        NativePath(InstalledPath(item))};
    // The whole start parameter becomes one argument, spaces included.
    if (!startParam_.empty())
        argv.push_back(ToAnsi(startParam_));
    if (!platform::SpawnDetached(argv))
        WriteLog("Func. ShellExecute");
}

}  // namespace tn::setup
