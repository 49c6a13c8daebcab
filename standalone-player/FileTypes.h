#pragma once
// lumeo as the opener of MP3, MP2, M3U and PLA files, its shortcuts and the browser.
//
// The file class "lumeo.FILE" lives in the registry store's HKEY_CLASSES_ROOT, which is what
// the configuration page's boxes read. On the desktop the class is "lumeo.desktop" in the
// programs menu (Exec the program with one file, MimeType its types), and a ticked ".MP3",
// ".MP2" or ".M3U" also makes it the default for that type in mimeapps.list; releasing takes
// out only lumeo's entry. Paths and texts are program texts (CP949). Any thread.

#include <array>
#include <optional>
#include <string>

#include "standalone-player/LumeoPaths.h"

namespace tn::lumeo {

inline constexpr char kFileClass[] = "lumeo.FILE";
// The extensions of the configuration page's boxes, in their order.
inline constexpr std::array<const char*, 4> kFileTypeExtensions{".MP3", ".MP2", ".M3U", ".PLA"};
// The menu entry that stands for the file class on the desktop.
inline constexpr char kDesktopEntry[] = "lumeo.desktop";

// The desktop's type of an extension (".MP3" -> "audio/mpeg"); null for ".PLA" and others.
const char* MimeTypeOf(const std::string& extension);

// "lumeo.FILE" with its icon (the Icon setting, default the program folder's
// "lumeofile.ICO") and its open command (the program and " %1"), and the menu entry.
void RegisterFileClass(const LumeoPaths& paths);
// Deletes "Software\lumeo", then under HKEY_CLASSES_ROOT "lumeo.FILE\DefaultIcon",
// "lumeo.FILE\Shell\Open\Command", "lumeo.FILE\Shell\Open", "lumeo.FILE\Shell" and
// "lumeo.FILE". Extension keys stay as they are.
void UnregisterAll();

void AssociateExtension(const std::string& extension);
void ReleaseExtension(const std::string& extension);
// The extension key's default value; nullopt when it cannot be read.
std::optional<std::string> ReadExtensionClass(const std::string& extension);
// A box of the configuration page toggled: the class written again, then the extension
// associated (checked) or released.
void SetFileTypeBox(const LumeoPaths& paths, const std::string& extension, bool checked);

// A shortcut: `linkName` ("lumeo.lnk") in `folder` becomes a desktop entry that starts
// `target`, named `description`. False when nothing was written.
bool CreateShortcut(const std::string& description, const std::string& target, const std::string& folder,
                    const std::string& linkName);
// The desktop shortcut a "/c" start makes: "lumeo.lnk", description "lumeo".
bool CreateStartShortcut(const LumeoPaths& paths);
// The configuration page's "On Desktop" and "On Start Menu": "Lumeo.lnk", described by the
// program's name, on the desktop or in the programs menu.
bool CreatePageShortcut(const LumeoPaths& paths, bool startMenu);

// Opens a page or file in the user's browser: 0, or the error that kept it from starting.
int OpenInBrowser(const std::string& target);

}  // namespace tn::lumeo
