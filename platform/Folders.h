#pragma once
// Special folders, mapped to the XDG base and user directories.
//
// With TAVENORA_HOME set, every per-user folder lives under it instead (data, config, desktop,
// documents, music, runtime, registry), so tests and demos never touch the real home.
// The functions read the environment on every call; nothing is cached except the private
// runtime fallback folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tn::platform {

enum class SpecialFolder {
    Desktop,       // XDG_DESKTOP_DIR, default ~/Desktop
    Documents,     // XDG_DOCUMENTS_DIR, default ~/Documents
    Music,         // XDG_MUSIC_DIR, default ~/Music
    Data,          // $XDG_DATA_HOME, default ~/.local/share
    Config,        // $XDG_CONFIG_HOME, default ~/.config
    Runtime,       // $XDG_RUNTIME_DIR, else a private 0700 folder in /tmp (created)
    ProgramsMenu,  // <Data>/applications
    ProgramFiles,  // <Data>: where programs are installed per user
};

std::filesystem::path specialFolder(SpecialFolder which);

// The folder of the running executable (/proc/self/exe): "beside the program".
std::filesystem::path programDir();

// The user's data folder: <Data>/Tavenora.
std::filesystem::path userDataDir();

// Where the registry store keeps its hives: $TAVENORA_HOME/registry, else
// <Config>/tavenora/registry.
std::filesystem::path registryDir();

// The user's home: $HOME, else the password database entry.
std::filesystem::path homeDir();

// Creates `dir` and its parents when missing. True when it is (now) a folder.
bool ensureDir(const std::filesystem::path& dir, std::error_code* error = nullptr);

// folder + the name of its entry that equals `name` ignoring ASCII case (an exact match first,
// else the first in byte order); empty when there is none. Folder (ending in "/") and name are
// CP949 program texts; entries CP949 cannot hold are passed over. Any thread.
std::string findFileIgnoringCase(const std::string& folder, const std::string& name);

// Renames `from` to `to` unless `to` exists; never replaces a file, also on file systems
// without RENAME_NOREPLACE. 0, or the errno value (EEXIST when `to` is taken). Any thread.
int renameNoReplace(const char* from, const char* to);

// <runtime>/tavenora, or the folder `sub` below it, for our per-session files (locks, window
// sockets): made 0700 when missing and accepted only as a real folder of ours that nobody
// else may write, since a file in a folder others control could be stolen or faked. Empty
// when no such folder can be had. Any thread.
std::filesystem::path privateRuntimeDir(const std::string& sub = {});

// Any text as one file name: ASCII letters, digits, '-', '_' and '.' (not first) stay, every
// other byte becomes %XX. A result longer than maxLength (at least 40) is cut and completed by
// '~' and a hash of the whole text, so distinct texts stay distinct. Any thread.
std::string escapeFileName(std::string_view text, std::size_t maxLength = 160);

}  // namespace tn::platform
