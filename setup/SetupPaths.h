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
