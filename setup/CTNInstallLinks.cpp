// Making the installed programs reachable: the user's PATH, the desktop and menu links, and the
// firewall record.

#include "platform/Desktop.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"

#include <cstdlib>

namespace tn::setup {

using platform::Registry;
using platform::RegKey;

namespace fs = std::filesystem;

namespace {

constexpr char kEnvironmentKey[] = "Environment";
constexpr char kFirewallKey[] = "Software\\TAVENORA\\Firewall";
// What the user's PATH value may hold, its end included.
constexpr size_t kMaxUserPath = 4096;
// The longest run-log message that fits a line with its time stamp.
constexpr size_t kLogRoom = 230;

std::string withoutTrailingSlash(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

// Whether a PATH text holds the folder as one of its components (letter case and trailing
// slashes aside).
bool pathHolds(std::string_view list, const std::string& folder)
{
    while (true) {
        const size_t colon = list.find(':');
        if (platform::iequals(withoutTrailingSlash(list.substr(0, colon)), folder, platform::Charset::Utf8))
            return true;
        if (colon == std::string_view::npos)
            return false;
        list.remove_prefix(colon + 1);
    }
}

// A PATH text with the folder added at its end; never an empty component, which would name the
// working folder.
std::string pathWith(std::string_view list, const std::string& folder)
{
    return list.empty() ? folder : std::string(list) + ":" + folder;
}

// A link's file name without its extension ("Tavenora.lnk" -> "Tavenora").
std::string linkStem(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int CTNInstall::AddToUserPath()
{
    if (description_.variableEnvironments.empty())
        return 1;
    Registry& store = Registry::standard();
    int done = 0;
    for (const PathEntry& entry : description_.variableEnvironments) {
        int number = 0;
        const std::optional<std::string> root =
            description_.LookupFolder(entry.basisPath, number) ? SpecialFolderPath(number) : std::nullopt;
        if (!root)
            continue;
        const std::string native = NativePath(JoinPath(*root, ToAnsi(entry.path)));
        if (native.empty())
            continue;
        const std::string folder = withoutTrailingSlash(fs::path(native).lexically_normal().string());
        RegKey environment;
        if (store.createKey(platform::HKEY_CURRENT_USER, kEnvironmentKey, environment) != platform::ERROR_SUCCESS)
            continue;

        // This process and what it starts find the installed programs at once.
        const char* processPath = std::getenv("PATH");
        if (!processPath || !pathHolds(processPath, folder))
            ::setenv("PATH", pathWith(processPath ? processPath : "", folder).c_str(), 1);

        platform::RegValue stored;
        const long read = store.getValue(environment, "PATH", stored);
        if (read == platform::ERROR_SUCCESS) {
            // A value we cannot read as a PATH is the user's and stays as it is.
            if ((stored.type != platform::REG_SZ && stored.type != platform::REG_EXPAND_SZ) ||
                stored.data.size() >= kMaxUserPath)
                continue;
            if (pathHolds(stored.data, folder)) {
                ++done;
                continue;
            }
        } else if (read != platform::ERROR_FILE_NOT_FOUND) {
            continue;
        }
        const std::string value = pathWith(read == platform::ERROR_SUCCESS ? stored.data : std::string(), folder);
        if (value.size() >= kMaxUserPath)
            continue;
        status("환경변수에 등록작업을 수행합니다.");
        const uint32_t type = read == platform::ERROR_SUCCESS ? stored.type : platform::REG_SZ;
        if (store.setString(environment, "PATH", value, type) == platform::ERROR_SUCCESS)
            ++done;
    }
    return done > 0 ? 1 : 0;
}

int CTNInstall::CreateShortcuts()
{
    if (installFolder_.empty())
        return 0;
    if (!description_.icons.empty()) {
        status("바로가기 아이콘을 생성합니다.");
        for (const IconEntry& entry : description_.icons)
            if (!entry.name.empty())
                CreateShortcut(entry);
    }
    return 1;
}

HRESULT CTNInstall::CreateShortcut(const IconEntry& entry)
{
    if (installFolder_.empty())
        return com::E_FAIL;
    const std::string stem = linkStem(ToUtf8(entry.lnkName));
    platform::DesktopLink link;
    link.name = stem;
    // A web link opens the address in the user's browser; any other links a file below the
    // install folder (never the folder itself).
    if (platform::iequals(ToUtf8(entry.iconType), "URL", platform::Charset::Utf8))
        link.exec = {"xdg-open"};
    else if (!entry.filePath.empty())
        link.exec = {nativeInstalled(entry.filePath)};
    else
        return com::E_FAIL;
    for (std::string& word : platform::SplitCommandLine(ToUtf8(entry.argument)))
        link.exec.push_back(std::move(word));
    if (!entry.iconPath.empty())
        link.icon = nativeInstalled(entry.iconPath);
    link.comment = ToUtf8(entry.description);

    // The user's desktop and all users' are one folder here.
    const platform::LinkResult desktop =
        platform::WriteDesktopLink(platform::specialFolder(platform::SpecialFolder::Desktop), stem, link);
    if (desktop.status != platform::LinkStatus::Written)
        return com::E_FAIL;
    std::vector<fs::path> written{desktop.path};
    if (entry.bProgramMenu) {
        // A menu link already there is not replaced.
        const platform::LinkResult menu = platform::WriteDesktopLink(
            platform::specialFolder(platform::SpecialFolder::ProgramsMenu) / "Tavenora", stem, link, true);
        if (menu.status == platform::LinkStatus::Written || menu.status == platform::LinkStatus::KeptExisting)
            written.push_back(menu.path);
    }

    Registry& store = Registry::standard();
    RegKey uninstall;
    if (store.openKey(platform::HKEY_LOCAL_MACHINE, UninstallKey(ToUtf8(description_.setupName)), uninstall) ==
        platform::ERROR_SUCCESS) {
        for (const fs::path& file : written)
            store.setString(uninstall, "IconPath" + std::to_string(iconCount_++), file.string());
        store.setDword(uninstall, "IconCount", iconCount_);
    }
    return com::S_OK;
}

std::string CTNInstall::FirewallCommand(const std::string& program)
{
    return "netsh advfirewall firewall add rule name=\"Tavenora\" dir=in program=\"" + program + "\" action=allow";
}

void CTNInstall::AddFirewallRule(const InstallItem& item)
{
    // No firewall of ours exists to change: the rule is recorded, one value per program.
    const std::string program = nativeInstalled(item.name);
    const std::string command = FirewallCommand(program);
    Registry& store = Registry::standard();
    RegKey rules;
    if (program.empty() ||
        store.createKey(platform::HKEY_LOCAL_MACHINE, kFirewallKey, rules) != platform::ERROR_SUCCESS ||
        store.setString(rules, program, command) != platform::ERROR_SUCCESS) {
        WriteLog("Func. SetFireWall");
        return;
    }
    const std::string logged =
        command.size() <= kLogRoom ? command : FirewallCommand(std::string(LastComponent(program)));
    WriteLog(platform::utf8ToCp949(logged).value_or(FirewallCommand("?")).substr(0, kLogRoom));
}

bool SystemInstallSteps::AddToUserPath(CTNInstall& install)
{
    return install.AddToUserPath() != 0;
}

bool SystemInstallSteps::WriteProductRegistry(CTNInstall& install)
{
    return install.WriteProductRegistry() != 0;
}

bool SystemInstallSteps::CreateShortcuts(CTNInstall& install)
{
    return install.CreateShortcuts() != 0;
}

void SystemInstallSteps::AddFirewallRule(CTNInstall& install, const InstallItem& item)
{
    install.AddFirewallRule(item);
}

}  // namespace tn::setup
