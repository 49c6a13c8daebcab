/*
 * Ties the program to its file types in two places at once: class keys in the registry store, and
 * a menu entry with default applications on the desktop. A toggled box first rewrites the class
 * and menu entry, then points the extension at them or lets it go. The registry side takes CP949
 * text while the desktop side takes UTF-8, so most functions here convert at that border.
 * Shortcuts go through one shared writer that refuses texts it cannot convert.
 */
#include "standalone-player/FileTypes.h"

#include <cerrno>

#include "platform/Desktop.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "shell/PlayerCommand.h"
#include "standalone-player/LumeoSettings.h"

namespace tn::lumeo {

namespace {

using platform::HKEY_CLASSES_ROOT;
using platform::Registry;

// The default value of an HKEY_CLASSES_ROOT key, made when missing.
void SetClassText(const std::string& keyPath, const std::string& ansiText) {
    // A key that cannot be created is skipped silently, so callers get no sign that the value was
    // not written.
    platform::RegKey key;
    Registry& reg = Registry::standard();
    if (reg.createKeyAnsi(HKEY_CLASSES_ROOT, keyPath, key) != platform::ERROR_SUCCESS) return;
    reg.setValueAnsi(key, "", platform::REG_SZ, ansiText.data(), uint32_t(ansiText.size()));
}

std::string ProgramText(const LumeoPaths& paths) {
    return platform::utf8ToCp949(paths.Program().string()).value_or(std::string());
}

}  // namespace

// Case is ignored, so ".mp3" matches too. A null result makes the callers leave the desktop side
// alone.
const char* MimeTypeOf(const std::string& extension) {
    if (platform::iequals(extension, ".MP3")) return "audio/mpeg";
    if (platform::iequals(extension, ".MP2")) return "audio/mp2";
    if (platform::iequals(extension, ".M3U")) return "audio/x-mpegurl";
    return nullptr;
}

void RegisterFileClass(const LumeoPaths& paths) {
    const std::string folder = paths.ProgramFolderText().value_or(std::string());
    // Nothing is put between folder and file name, so the folder text has to bring its own
    // trailing separator.
    const std::string icon = ReadSettingString("Icon", folder + "lumeofile.ICO");
    const std::string program = ProgramText(paths);
    SetClassText(kFileClass, kFileClass);
    SetClassText(std::string(kFileClass) + "\\DefaultIcon", icon);
    SetClassText(std::string(kFileClass) + "\\Shell\\Open\\Command", program + " %1");

    platform::DesktopLink entry;
    entry.name = "lumeo";
    // The program path goes in as UTF-8 here, unlike the CP949 form in the registry command above.
    entry.exec = {paths.Program().string()};
    entry.fieldCode = "%f";
    // ".PLA" has no type and drops out, which leaves three types in the entry.
    for (const char* ext : kFileTypeExtensions)
        if (const char* type = MimeTypeOf(ext)) entry.mimeTypes.push_back(type);
    entry.icon = platform::cp949ToUtf8(icon).value_or(std::string());
    platform::WriteDesktopLink(platform::specialFolder(platform::SpecialFolder::ProgramsMenu), kDesktopEntry, entry);
}

void UnregisterAll() {
    Registry& reg = Registry::standard();
    platform::RegKey software;
    if (reg.openKey(platform::HKEY_CURRENT_USER, "Software", software) == platform::ERROR_SUCCESS)
        reg.deleteKey(software, "lumeo");
    // The steps run from the leaves up: DefaultIcon, Command, Open, Shell, then the class itself.
    // Each key has thus lost the subkeys RegisterFileClass made before its own turn comes. A
    // parent that cannot be opened is passed over, so a half-registered class is still cleared as
    // far as it exists.
    const std::string cls = kFileClass;
    const std::pair<std::string, const char*> steps[] = {
        {cls, "DefaultIcon"}, {cls + "\\Shell\\Open", "Command"}, {cls + "\\Shell", "Open"}, {cls, "Shell"}, {"", kFileClass},
    };
    for (const auto& [parentPath, sub] : steps) {
        platform::RegKey parent;
        if (reg.openKey(HKEY_CLASSES_ROOT, parentPath, parent) == platform::ERROR_SUCCESS) reg.deleteKey(parent, sub);
    }
}

// For ".PLA" this changes the registry store and nothing on the desktop.
void AssociateExtension(const std::string& extension) {
    SetClassText(extension, kFileClass);
    if (const char* type = MimeTypeOf(extension)) platform::SetDefaultApplication(type, kDesktopEntry);
}

void ReleaseExtension(const std::string& extension) {
    SetClassText(extension, "");
    if (const char* type = MimeTypeOf(extension)) platform::ReleaseDefaultApplication(type, kDesktopEntry);
}

std::optional<std::string> ReadExtensionClass(const std::string& extension) {
    Registry& reg = Registry::standard();
    platform::RegKey key;
    if (reg.openKeyAnsi(HKEY_CLASSES_ROOT, extension, key) != platform::ERROR_SUCCESS) return std::nullopt;
    // One byte more than the query may fill, so the text stays terminated even when a value takes
    // all 256.
    char text[257] = {};
    uint32_t type = 0, size = 256;
    if (reg.queryValueAnsi(key, "", &type, text, &size) != platform::ERROR_SUCCESS || type != platform::REG_SZ)
        return std::nullopt;
    return std::string(text);
}

void SetFileTypeBox(const LumeoPaths& paths, const std::string& extension, bool checked) {
    // Written before the extension is touched, because an association refers to the class and the
    // menu entry by name.
    RegisterFileClass(paths);
    if (checked)
        AssociateExtension(extension);
    else
        ReleaseExtension(extension);
}

bool CreateShortcut(const std::string& description, const std::string& target, const std::string& folder,
                    const std::string& linkName) {
    const auto name = platform::cp949ToUtf8(description);
    const auto program = platform::cp949ToUtf8(target);
    const auto dir = platform::cp949ToUtf8(folder);
    const auto link = platform::cp949ToUtf8(linkName);
    // An empty folder or target is refused along with failed conversions; an empty description or
    // link name is not.
    if (!name || !program || !dir || !link || dir->empty() || program->empty()) return false;
    platform::DesktopLink entry;
    entry.name = *name;
    entry.exec = {*program};
    return platform::WriteDesktopLink(*dir, *link, entry).status == platform::LinkStatus::Written;
}

namespace {

bool ShortcutIn(platform::SpecialFolder where, const LumeoPaths& paths, const char* description, const char* linkName) {
    // CreateShortcut expects CP949 and converts back, so a folder whose name has no CP949 form
    // gives false here. A program path without one arrives empty and is refused there.
    const auto folder = platform::utf8ToCp949(platform::specialFolder(where).string());
    return folder && CreateShortcut(description, ProgramText(paths), *folder, linkName);
}

}  // namespace

bool CreateStartShortcut(const LumeoPaths& paths) {
    return ShortcutIn(platform::SpecialFolder::Desktop, paths, "lumeo", "lumeo.lnk");
}

bool CreatePageShortcut(const LumeoPaths& paths, bool startMenu) {
    return ShortcutIn(startMenu ? platform::SpecialFolder::ProgramsMenu : platform::SpecialFolder::Desktop, paths, "Lumeo",
                      "Lumeo.lnk");
}

int OpenInBrowser(const std::string& target) {
    const auto utf8 = platform::cp949ToUtf8(target);
    // Text that cannot be converted ends here, before any browser is started.
    if (!utf8) return EINVAL;
    return OpenUrlInBrowser(*utf8);
}

}  // namespace tn::lumeo
