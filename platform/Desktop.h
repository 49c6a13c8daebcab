#pragma once
// The desktop: opener command lines run without a shell, the user's browser, shortcut files
// (freedesktop .desktop entries in place of shell links) and the freedesktop trash in place
// of the recycle bin. Texts and paths are UTF-8 (the file system's). Any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tn::platform {

// The argv of an opener's command template for one target. The template is split into words
// at blanks without a shell (double quotes group and are dropped); a word that is "%1" or
// "%*", quoted or not, becomes the target as one element; with no such word the target is
// appended. So a target holding blanks or quotes is always one argument.
std::vector<std::string> CommandArgv(std::string_view commandTemplate, std::string_view target);

// The browser's command template: HKCR ".html" names a class whose "\shell\open\command"
// holds it, else HKCR "http\shell\open\command", else `xdg-open "%1"`.
std::string BrowserCommandTemplate();

// Opens a file or address with the desktop's opener (xdg-open), detached. True when the
// opener was started.
bool OpenWithDesktop(const std::string& target);

// ---- shortcuts -----------------------------------------------------------------------------

struct DesktopLink {
    std::string name;               // Name
    std::vector<std::string> exec;  // the program and its arguments, each kept as one
    std::string icon;               // an icon file, written as an absolute path; may be empty
    std::string comment;            // may be empty
    // Appended to Exec as it stands: "%f" (one file), "%F" (files), "%u" or "%U"; may be empty.
    std::string fieldCode = {};
    // MimeType: the types the program opens; may be empty.
    std::vector<std::string> mimeTypes = {};
};

enum class LinkStatus {
    Written,
    KeptExisting,  // keepExisting and a file of that name was there: left as it was
    BadName,       // empty, ".", "..", holding "/", "\" or "..", or not UTF-8: nothing written
    Failed,        // see error; nothing half-written is left
};

struct LinkResult {
    LinkStatus status = LinkStatus::Failed;
    std::filesystem::path path;  // the shortcut file (also when kept)
    std::error_code error;
};

// Writes the shortcut `linkName` into folder (made when missing) as an executable (0755)
// .desktop file: a name ending in ".lnk" gets ".desktop" in its place, any other name gets
// ".desktop" added. Exec is quoted by the Desktop Entry rules, so blanks, quotes, "\" and "%"
// in the program and arguments survive. Written to a temporary file and renamed; with
// keepExisting an existing file is never replaced. After a write into the programs menu
// folder, `update-desktop-database` runs on it when installed (waited for up to 5 s).
LinkResult WriteDesktopLink(const std::filesystem::path& folder, std::string_view linkName,
                            const DesktopLink& link, bool keepExisting = false);

// ---- default applications ------------------------------------------------------------------
//
// <Config>/mimeapps.list, [Default Applications]: "type=first.desktop;second.desktop;". Every
// other line of the file stays as it was; the file is rewritten through a temporary file.

// Puts desktopId first for the type, keeping the others behind it. False when the file could
// not be written (or the type or id is not a plain word).
bool SetDefaultApplication(std::string_view mimeType, std::string_view desktopId);
// Takes desktopId out of the type's list (the line goes when nothing is left); other
// programs' entries stay. True when the file is as asked afterwards.
bool ReleaseDefaultApplication(std::string_view mimeType, std::string_view desktopId);
// The type's desktop ids in [Default Applications], in order; empty when none.
std::vector<std::string> DefaultApplications(std::string_view mimeType);

// ---- trash ---------------------------------------------------------------------------------

enum class TrashStatus { Trashed, Missing, Failed };

struct TrashResult {
    std::filesystem::path path;
    TrashStatus status = TrashStatus::Failed;
    std::filesystem::path trashedAs;  // its place in the trash's "files" folder
    std::error_code error;
};

// Moves each file or folder into the freedesktop trash: <Data>/Trash when it is on that
// device, else "$topdir/.Trash-$uid" of its own file system. Each gets a name unused in the
// trash and an info/NAME.trashinfo with its original path and the time. One result per
// path, in order; whatever cannot be moved stays where it was (nothing is ever deleted).
std::vector<TrashResult> MoveToTrash(const std::vector<std::filesystem::path>& paths);

}  // namespace tn::platform
