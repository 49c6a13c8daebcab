/*
 * Finds the folders a program uses and offers helpers to create folders and to find, rename and
 * name files. specialFolder is the hub: TAVENORA_HOME comes first, then the XDG sources, then a
 * default below homeDir(), and userDataDir and privateRuntimeDir build on its answer. Asking for
 * the runtime folder can create folders, whereas the other special folders are only computed. The
 * state kept between calls is the folder chosen by privateTmpDir, guarded by its own mutex.
 */
#include "platform/Folders.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tn::platform {
namespace {

std::optional<fs::path> envPath(const char* name)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    if (!v || !*v)
        return std::nullopt;
    return fs::path(v);
}

// XDG variables count only when they hold an absolute path.
std::optional<fs::path> xdgPath(const char* name)
{
    auto p = envPath(name);
    if (p && p->is_absolute())
        return p;
    return std::nullopt;
}

std::optional<fs::path> tavenoraHome() { return envPath("TAVENORA_HOME"); }

// Reads one entry of user-dirs.dirs: lines like XDG_MUSIC_DIR="$HOME/Music".
std::optional<fs::path> userDir(const char* key)
{
    const fs::path config = xdgPath("XDG_CONFIG_HOME").value_or(homeDir() / ".config");
    std::ifstream in(config / "user-dirs.dirs");
    if (!in)
        return std::nullopt;
    std::optional<fs::path> found;
    const std::string prefix = std::string(key) + "=";
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        // The prefix includes "=", so a longer key that merely begins with this one does not
        // match.
        if (start == std::string::npos || line[start] == '#' || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(start + prefix.size());
        // Removes trailing blanks and the "\r" of a CRLF line, so that the closing quote is the
        // last character for the test below.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        // The file is written for a shell: undo backslash escapes.
        std::string unescaped;
        // A backslash is dropped and the character after it kept, so \" becomes a plain quote; a
        // single backslash at the very end stays.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped.push_back(value[i]);
        }
        fs::path p;
        // "$HOME/Music" leaves "Music" to append to the home folder. Values that are neither below
        // $HOME nor absolute are skipped, and an earlier valid assignment stands.
        if (unescaped.rfind("$HOME/", 0) == 0)
            p = homeDir() / unescaped.substr(6);
        else if (unescaped == "$HOME")
            p = homeDir();
        else if (!unescaped.empty() && unescaped.front() == '/')
            p = unescaped;
        else
            continue;
        found = p;  // the last assignment wins, as in the shell
    }
    return found;
}

bool isPrivateDir(const fs::path& dir)
{
    // lstat() does not follow a symbolic link, so a link to a folder fails S_ISDIR. The mask
    // refuses all group and other permissions: 0700 passes, 0750 does not.
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// A 0700 folder owned by us in /tmp. If the well-known name is taken by something else, a fresh
// unique folder is made once per process.
fs::path privateTmpDir()
{
    static std::mutex lock;
    static fs::path chosen;
    std::lock_guard guard(lock);
    // The remembered folder is tested again on each call, since it may have been deleted or
    // changed in the meantime.
    if (!chosen.empty() && isPrivateDir(chosen))
        return chosen;
    const fs::path tmp = envPath("TMPDIR").value_or("/tmp");
    const fs::path named = tmp / ("tavenora-" + std::to_string(::getuid()));
    // EEXIST is the normal case once an earlier process has made the folder; isPrivateDir then
    // decides whether it can be used.
    if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateDir(named)) {
            chosen = named;
            return chosen;
        }
    }
    // mkdtemp() writes the final name over the X's in place and creates the folder with mode 0700,
    // hence the modifiable string.
    std::string pattern = (tmp / ("tavenora-" + std::to_string(::getuid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        chosen = pattern;
    else
        chosen = named;  // nothing better exists; callers see the failure when they use it
    return chosen;
}

fs::path runtimeDir()
{
    if (auto home = tavenoraHome()) {
        const fs::path dir = *home / "runtime";
        std::error_code ec;
        // create_directories leaves the mode to the umask, so the chmod afterwards narrows the
        // folder to its owner. The path is returned even if creation failed.
        fs::create_directories(dir, ec);
        ::chmod(dir.c_str(), 0700);
        return dir;
    }
    if (auto xdg = xdgPath("XDG_RUNTIME_DIR"))
        return *xdg;
    return privateTmpDir();
}

}  // namespace

fs::path homeDir()
{
    if (auto home = envPath("HOME"))
        return *home;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    // Success with a null result means the user has no entry. pw_dir points into buf, so it is
    // copied into a path before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return fs::path(result->pw_dir);
    return fs::path("/");
}

fs::path specialFolder(SpecialFolder which)
{
    const auto home = tavenoraHome();
    switch (which) {
    case SpecialFolder::Desktop:
        if (home)
            return *home / "desktop";
        return userDir("XDG_DESKTOP_DIR").value_or(homeDir() / "Desktop");
    case SpecialFolder::Documents:
        if (home)
            return *home / "documents";
        return userDir("XDG_DOCUMENTS_DIR").value_or(homeDir() / "Documents");
    case SpecialFolder::Music:
        if (home)
            return *home / "music";
        return userDir("XDG_MUSIC_DIR").value_or(homeDir() / "Music");
    case SpecialFolder::Data:
    case SpecialFolder::ProgramFiles:
        if (home)
            return *home / "data";
        return xdgPath("XDG_DATA_HOME").value_or(homeDir() / ".local" / "share");
    case SpecialFolder::Config:
        if (home)
            return *home / "config";
        return xdgPath("XDG_CONFIG_HOME").value_or(homeDir() / ".config");
    case SpecialFolder::Runtime:
        // runtimeDir looks at TAVENORA_HOME itself, so home is not needed here.
        return runtimeDir();
    case SpecialFolder::ProgramsMenu:
        // Going through Data makes this follow TAVENORA_HOME too, giving its data/applications
        // folder.
        return specialFolder(SpecialFolder::Data) / "applications";
    }
    return {};
}

fs::path programDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current folder stands in for the program's.
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path userDataDir() { return specialFolder(SpecialFolder::Data) / "Tavenora"; }

fs::path registryDir()
{
    if (auto home = tavenoraHome())
        return *home / "registry";
    return specialFolder(SpecialFolder::Config) / "tavenora" / "registry";
}

bool ensureDir(const fs::path& dir, std::error_code* error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::error_code statError;
    // The test on disk decides, not the result of the creation, so a folder that another process
    // made first counts as success. If creation gave no error code, a failure is reported as
    // not_a_directory.
    const bool ok = fs::is_directory(dir, statError);
    if (error)
        *error = ok ? std::error_code{} : (ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return ok;
}

std::string findFileIgnoringCase(const std::string& folder, const std::string& name)
{
    // The disk is searched under the UTF-8 name, but entries are compared in CP949, and the result
    // keeps the caller's folder text in front.
    const auto disk = cp949ToUtf8(folder);
    if (!disk)
        return {};
    std::string found;
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing; the loop ends and the best
    // match so far is used.
    for (fs::directory_iterator it(*disk, ec), end; !ec && it != end; it.increment(ec)) {
        const auto entry = utf8ToCp949(it->path().filename().string());
        if (!entry || !iequals(*entry, name))
            continue;
        if (*entry == name)
            return folder + *entry;
        // Directory order is unspecified, so the smallest name is kept: for "a.txt", "A.txt" wins
        // over "a.TXT" whichever is listed first.
        if (found.empty() || *entry < found)
            found = *entry;
    }
    return found.empty() ? std::string() : folder + found;
}

int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only EINVAL leads to the fallback. There link() fails with EEXIST if the target exists, and
    // the file has both names until the old one is unlinked.
    if (errno != EINVAL)
        return errno;
    // A file system without the flag: link() never replaces either.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

namespace {

bool ensurePrivateDir(const fs::path& dir)
{
    // mkdir() makes one level only, so the parent must exist. An existing entry is no error yet;
    // the checks below decide.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Looser than isPrivateDir: others may read but not write, so 0755 passes and 0775 fails.
    return (st.st_mode & 022) == 0;
}

}  // namespace

fs::path privateRuntimeDir(const std::string& sub)
{
    const fs::path base = specialFolder(SpecialFolder::Runtime) / "tavenora";
    ensureDir(base.parent_path());
    // The base is checked before anything is made inside it, because whoever can write there could
    // swap the subfolder.
    if (!ensurePrivateDir(base))
        return {};
    if (sub.empty())
        return base;
    const fs::path dir = base / sub;
    return ensurePrivateDir(dir) ? dir : fs::path();
}

std::string escapeFileName(std::string_view text, std::size_t maxLength)
{
    static const char hex[] = "0123456789ABCDEF";
    // The minimum keeps the subtraction of 20 below from wrapping and leaves at least 20
    // characters of the escaped text.
    maxLength = std::max<std::size_t>(maxLength, 40);
    std::string out;
    // Unsigned, so that bytes from 0x80 up give hex indexes from 0 to 15. "a b" becomes "a%20b"
    // and ".x" becomes "%2Ex"; "%" is escaped as well, so an escaped text cannot be mistaken for a
    // literal one.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || (c == '.' && !out.empty())) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > maxLength) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211ull;
        // "~" and 16 hex digits add 17 characters, so a limit of 160 gives 140 + 17 = 157. An
        // uncut name never contains "~", which is escaped as %7E, so the two kinds cannot
        // coincide.
        out.resize(maxLength - 20);
        out += '~';
        for (int i = 15; i >= 0; --i)
            out += hex[(h >> (i * 4)) & 15];
    }
    return out;
}

}  // namespace tn::platform
