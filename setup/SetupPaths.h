#pragma once
// Paths of the setup program and the starter. The install description names files with "\"
// and the install code builds its paths as CP949 ("ANSI") texts with "\", as the system does;
// they become native paths (UTF-8, "/") only at the file-system call. Folder words name the
// special folders, which map to the XDG folders (platform/Folders.h). Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tn::setup {

// Special-folder numbers of the folder words.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_MYDOCUMENTS = 12;
inline constexpr int CSIDL_PROGRAM_FILES = 38;

// CP949 of a wide text ("to ANSI"); empty when CP949 cannot hold it.
std::string ToAnsi(std::u16string_view text);
// UTF-8 of a wide text; empty when it has none.
std::string ToUtf8(std::u16string_view text);

// The native form of an ANSI path: "\" as "/", CP949 as UTF-8. Empty when the text has no
// UTF-8 form.
std::string NativePath(std::string_view ansiPath);
// The ANSI form of a native path; nullopt when CP949 cannot hold it.
std::optional<std::string> AnsiPath(const std::filesystem::path& native);

// The ANSI path of a special folder (without creating it); nullopt for an unknown number or a
// folder CP949 cannot name.
std::optional<std::string> SpecialFolderPath(int csidl);

// A relative path that stays below its folder: not empty-rooted ("\x", "/x", "c:..."), and no
// component ".." (either separator).
bool IsContainedPath(std::u16string_view path);
bool IsContainedPath(std::string_view path);

// A description's relative path made plain, once at load: "\" and "/" both separate, empty and
// "." components go, ".." takes back the component before it. The components are joined with
// "\"; empty for the folder itself. nullopt for a path that is absolute ("\x", "/x", "C:...")
// or climbs above its folder.
std::optional<std::u16string> NormalizeRelativePath(std::u16string_view path);

// A native folder's path made plain: lexically normal, without a trailing "/".
std::filesystem::path PlainFolder(const std::filesystem::path& folder);
// Whether the plain absolute `path` is `folder` or lies below it (lexically).
bool AtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether removing the native folder would reach beyond one product's files: it is, or holds,
// one of the user's own folders (home, desktop, documents, music, data, settings, the programs
// menu, the user's data folder, the registry), or lies in the programs menu. Folders that exist
// are compared with their links resolved too.
bool ReachesUserFolder(const std::filesystem::path& folder);

// Whether a file is started as a program (its last component ends in "EXE", any case, or has no
// extension) rather than loaded as a library.
bool IsProgramPath(std::string_view path);

// A folder and a name with one "\" between them (none added when the folder ends in one).
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether a path below the native `base` passes through a link on its way (each component of
// `relative`, the last one included, is looked at).
bool PassesLink(const std::filesystem::path& base, const std::filesystem::path& relative);

// The running program's own file (/proc/self/exe), native; empty when the system cannot tell.
std::string SetupProgramPath();

// Whether two ANSI paths name the same file: ASCII case ignored, "/" and "\" alike.
bool PathsEqual(std::string_view a, std::string_view b);

// The text after the last "\" or "/" (all of it when there is none).
std::string_view LastComponent(std::string_view path);

}  // namespace tn::setup
