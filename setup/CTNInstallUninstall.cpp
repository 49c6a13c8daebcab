// Uninstalling: undoing what an install recorded in its uninstall entry.

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ProcScan.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/ServerModule.h"
#include "setup/CTNInstall.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/AnsiText.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tn::setup {

using platform::Registry;
using platform::RegKey;

namespace fs = std::filesystem;

namespace {

// The most values of one kind an entry is read for.
constexpr uint32_t kMaxEntryValues = 1024;
// What a string value may hold with its end, as the entry is read.
constexpr size_t kEntryText = 260;

std::optional<std::string> readText(Registry& store, const RegKey& key, const std::string& name)
{
    platform::RegValue value;
    if (store.getValue(key, name, value) != platform::ERROR_SUCCESS ||
        (value.type != platform::REG_SZ && value.type != platform::REG_EXPAND_SZ) || value.data.size() >= kEntryText)
        return std::nullopt;
    return value.data;
}

uint32_t readCount(Registry& store, const RegKey& key, const std::string& name)
{
    platform::RegValue value;
    if (store.getValue(key, name, value) != platform::ERROR_SUCCESS || value.type != platform::REG_DWORD ||
        value.data.size() != 4)
        return 0;
    return std::min(store.readDword(key, name), kMaxEntryValues);
}

// The values <prefix>0, <prefix>1, ... below the count in `countName`.
void readList(Registry& store, const RegKey& key, const std::string& countName, const std::string& prefix,
              std::vector<std::string>& list)
{
    const uint32_t count = readCount(store, key, countName);
    for (uint32_t n = 0; n < count; ++n)
        if (auto text = readText(store, key, prefix + std::to_string(n)))
            list.push_back(*text);
}

// The running copies of a program, by its file name; never this process.
std::vector<platform::ProcessEntry> runningCopies(std::string_view fileName)
{
    std::vector<platform::ProcessEntry> copies;
    if (fileName.empty())
        return copies;
    const pid_t self = ::getpid();
    for (const platform::ProcessEntry& p : platform::ScanProcesses())
        if (!p.zombie && p.pid != self && platform::iequals(p.exeName, fileName, platform::Charset::Utf8))
            copies.push_back(p);
    return copies;
}

bool isProgramFile(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare program name is looked for in our PATH, then in the user's stored one (where the
// install put its folders).
std::string findProgram(const std::string& entry)
{
    if (entry.find('/') != std::string::npos)
        return entry;
    if (std::string found = platform::FindProgram(entry); !found.empty())
        return found;
    Registry& store = Registry::standard();
    RegKey environment;
    if (store.openKey(platform::HKEY_CURRENT_USER, "Environment", environment) != platform::ERROR_SUCCESS)
        return {};
    const std::string stored = store.readString(environment, "PATH");
    size_t start = 0;
    while (start <= stored.size()) {
        const size_t colon = std::min(stored.find(':', start), stored.size());
        const std::string folder = stored.substr(start, colon - start);
        if (!folder.empty() && isProgramFile(fs::path(folder) / entry))
            return (fs::path(folder) / entry).string();
        start = colon + 1;
    }
    return {};
}

// A folder strictly below the data, desktop or documents folder (one that is not the home
// folder or above it), reached without a link.
bool belowInstallPlace(const fs::path& target)
{
    const fs::path home = PlainFolder(platform::homeDir());
    for (platform::SpecialFolder which : {platform::SpecialFolder::ProgramFiles, platform::SpecialFolder::Desktop,
                                          platform::SpecialFolder::Documents}) {
        const fs::path base = PlainFolder(platform::specialFolder(which));
        // A special folder that is the home folder (an unset desktop) guards nothing.
        if (!base.is_absolute() || AtOrBelow(home, base) || target == base || !AtOrBelow(target, base))
            continue;
        if (PassesLink(base, target.lexically_relative(base)))
            return false;
        // Where it exists, it lies there with its links resolved too.
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target, ec)))
            return true;
        const auto realBase = platform::realPath(base.string());
        const auto realTarget = platform::realPath(target.string());
        return realBase && realTarget && platform::isBelow(*realTarget, *realBase);
    }
    return false;
}

// The folders the other products' uninstall entries record.
std::vector<fs::path> otherProductsFolders(Registry& store, std::string_view ownName)
{
    std::vector<fs::path> folders;
    RegKey all;
    if (store.openKey(platform::HKEY_LOCAL_MACHINE, CTNInstall::kUninstallRoot, all) != platform::ERROR_SUCCESS)
        return folders;
    std::string name;
    for (uint32_t i = 0; store.enumKey(all, i, name) == platform::ERROR_SUCCESS; ++i) {
        RegKey other;
        if (platform::iequals(name, ownName, platform::Charset::Utf8) ||
            store.openKey(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(name), other) !=
                platform::ERROR_SUCCESS)
            continue;
        if (auto folder = readText(store, other, "RemoveDir"); folder && fs::path(*folder).is_absolute())
            folders.push_back(PlainFolder(*folder));
    }
    return folders;
}

// A link the uninstall may delete: a ".desktop" file of the desktop or the programs menu.
bool removableLink(const std::string& file)
{
    const fs::path link = PlainFolder(file);
    if (!link.is_absolute() || link.extension() != ".desktop")
        return false;
    const fs::path menu = PlainFolder(platform::specialFolder(platform::SpecialFolder::ProgramsMenu));
    const fs::path parent = link.parent_path();
    return parent == PlainFolder(platform::specialFolder(platform::SpecialFolder::Desktop)) || parent == menu ||
           parent == menu / "Tavenora";
}

// An entry name names one key below the uninstall key.
bool validEntryName(std::string_view name)
{
    return !name.empty() && name.find('\\') == std::string_view::npos;
}

}  // namespace

bool CTNInstall::IsOwnInstallFolder(const std::string& folder, std::string_view setupName)
{
    const fs::path target = PlainFolder(folder);
    if (!target.is_absolute() || !validEntryName(setupName) ||
        !platform::iequals(target.filename().string(), setupName, platform::Charset::Utf8) ||
        !belowInstallPlace(target) || ReachesUserFolder(target))
        return false;
    for (const fs::path& other : otherProductsFolders(Registry::standard(), setupName))
        if (AtOrBelow(other, target))
            return false;
    return true;
}

HRESULT CTNInstall::Uninstall(const BStrArg& programName, const BStrArg&)
{
    if (!begin())
        return kBusy;
    ui_.CreateProgress();
    UninstallWorker(ToUtf8(programName.value_or(BStr())));
    end();
    return com::S_OK;
}

HRESULT CTNInstall::UninstallWorker(const std::string& name)
{
    Registry& store = Registry::standard();
    std::vector<std::string> programs, libraries, shortcuts;
    std::string removeDir, regPath;
    RegKey entry;
    if (validEntryName(name) &&
        store.openKey(platform::HKEY_LOCAL_MACHINE, UninstallKey(name), entry) == platform::ERROR_SUCCESS) {
        if (auto execute = readText(store, entry, "ExcuteName"))
            programs.push_back(*execute);
        readList(store, entry, "RegisterServerCount", "RegisterServer", programs);

        // The product's running programs end, after one question.
        bool asked = false;
        for (const std::string& program : programs) {
            for (const platform::ProcessEntry& copy : runningCopies(LastComponent(program))) {
                if (!asked) {
                    asked = true;
                    const BoxAnswer answer = ui_.MessageBox(
                        "running", Ansi("해당 프로그램이 실행중입니다.\r\n작업을 계속하려면 종료해야합니다.\r\n종료하시겠습니까?"),
                        kProductCaption, BoxButtons::YesNo, BoxOwner::Progress);
                    if (answer != BoxAnswer::Yes)
                        return com::E_FAIL;
                }
                platform::EndProcess(copy, kEndProgramMs);
            }
        }

        readList(store, entry, "DllRegisterServerCount", "DllRegisterServer", libraries);
        readList(store, entry, "IconCount", "IconPath", shortcuts);
        removeDir = readText(store, entry, "RemoveDir").value_or("");
        regPath = readText(store, entry, "REGPATH").value_or("");
    }

    // Each program unregisters itself; one that does not end in time is ended.
    for (const std::string& program : programs) {
        const std::string path = findProgram(program);
        platform::Process process;
        if (path.empty() || !process.spawn({path, "-UnregServer"}))
            continue;
        if (!process.waitFor(kRegisterWaitMs))
            process.terminate(kEndProgramMs);
    }
    for (const std::string& library : libraries) {
        void* handle = com::CoLoadLibrary(library);
        if (!handle)
            continue;
        if (auto unregister = reinterpret_cast<com::DllRegisterServerFn>(::dlsym(handle, "DllUnregisterServer")))
            unregister();
        com::CoFreeUnusedLibraries();
    }
    for (const std::string& shortcut : shortcuts)
        if (removableLink(shortcut))
            ::unlink(shortcut.c_str());

    if (!removeDir.empty()) {
        std::error_code ec;
        const bool present = fs::exists(fs::symlink_status(removeDir, ec));
        if (present && (!IsOwnInstallFolder(removeDir, name) || !RemoveFolder(AnsiPath(removeDir).value_or(""))))
            WriteLog("Func. DeleteDirectory");
    }
    RegKey product;
    if (!regPath.empty() && store.openKey(platform::HKEY_LOCAL_MACHINE, regPath, product) == platform::ERROR_SUCCESS) {
        store.deleteValue(product, "VERSION");
        store.deleteValue(product, "AGREEVERSION");
    }
    if (validEntryName(name))
        store.deleteKey(platform::HKEY_LOCAL_MACHINE, UninstallKey(name));
    return com::S_OK;
}

}  // namespace tn::setup
