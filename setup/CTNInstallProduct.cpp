// Recording an installation: the product key with its version and the uninstall entry that
// remembers what the uninstall must undo.

#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "setup/RunLog.h"
#include "setup/SetupPaths.h"
#include "shell/ServiceEndpoints.h"

namespace tn::setup {

using platform::Registry;
using platform::RegKey;

std::string CTNInstall::UninstallKey(std::string_view setupName)
{
    return std::string(kUninstallRoot) + "\\" + std::string(setupName);
}

std::string CTNInstall::UninstallString(const std::string& setupProgram, std::string_view setupName)
{
    // Only our own command-line splitter reads it, which takes a quoted path as one word.
    const std::string program =
        setupProgram.find_first_of(" \t") == std::string::npos ? setupProgram : "\"" + setupProgram + "\"";
    return program + " -Uninstall -" + std::string(setupName);
}

std::string CTNInstall::nativeInstalled(std::u16string_view name) const
{
    return installFolder_.empty() ? std::string() : NativePath(InstalledPath(name));
}

int CTNInstall::WriteProductRegistry()
{
    Registry& store = Registry::standard();
    RegKey product;
    if (store.createKey(platform::HKEY_LOCAL_MACHINE, ToUtf8(description_.regPath), product) != platform::ERROR_SUCCESS) {
        WriteLog("Registry Create Failed #1");
        return 0;
    }
    store.setString(product, "VERSION", ToUtf8(description_.version));
    // An empty agreement version leaves the one agreed to before.
    if (!description_.agreeVersion.empty())
        store.setString(product, "AGREEVERSION", ToUtf8(description_.agreeVersion));

    const std::string setupName = ToUtf8(description_.setupName);
    RegKey entry;
    if (store.createKey(platform::HKEY_LOCAL_MACHINE, UninstallKey(setupName), entry) != platform::ERROR_SUCCESS) {
        WriteLog("Registry Create Failed #2");
        return 0;
    }
    const std::string self = SetupProgramPath();
    const std::string site = service::ServiceEndpoints::Current().WebSiteRoot();
    store.setString(entry, "DisplayIcon", self);
    store.setString(entry, "DisplayName", ToUtf8(description_.productName));
    store.setString(entry, "UninstallString", UninstallString(self, setupName));
    store.setString(entry, "Publisher", "(주) Tavenora");
    store.setString(entry, "URLInfoAbout", site);
    store.setString(entry, "URLUpdateInfo", site);
    store.setString(entry, "REGPATH", ToUtf8(description_.regPath));
    // Only the product's own folder, which its uninstall may remove.
    const std::string removeDir = nativeInstalled(description_.setupName);
    store.setString(entry, "RemoveDir", IsOwnInstallFolder(removeDir, setupName) ? removeDir : std::string());

    // The servers of the second list, which the uninstall unregisters; earlier values of a
    // higher number stay.
    uint32_t programs = 0, libraries = 0;
    for (const InstallItem& item : description_.anotherItems.items) {
        if (!item.isRegistry)
            continue;
        const std::string name = IsProgramPath(ToAnsi(item.name)) ? "RegisterServer" + std::to_string(programs++)
                                                                  : "DllRegisterServer" + std::to_string(libraries++);
        store.setString(entry, name, nativeInstalled(item.name));
    }
    store.setDword(entry, "DllRegisterServerCount", libraries);
    store.setDword(entry, "RegisterServerCount", programs);
    if (!executeName_.empty())
        store.setString(entry, "ExcuteName", ToUtf8(executeName_));
    return 1;
}

}  // namespace tn::setup
