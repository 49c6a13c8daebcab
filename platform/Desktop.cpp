#include "platform/Desktop.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace tn::platform {

namespace {

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

std::string readCommand(Registry& reg, const std::string& keyPath) {
    RegKey key;
    if (reg.openKey(HKEY_CLASSES_ROOT, keyPath, key) != ERROR_SUCCESS)
        return {};
    return reg.readString(key, "");
}

}  // namespace

// ---- commands ------------------------------------------------------------------------------

std::vector<std::string> CommandArgv(std::string_view commandTemplate, std::string_view target) {
    std::vector<std::string> words = SplitCommandLine(commandTemplate);
    bool placed = false;
    for (auto& w : words) {
        if (w == "%1" || w == "%*") {
            w = std::string(target);
            placed = true;
        }
    }
    if (!placed)
        words.emplace_back(target);
    return words;
}

std::string BrowserCommandTemplate() {
    Registry& reg = Registry::standard();
    RegKey html;
    if (reg.openKey(HKEY_CLASSES_ROOT, ".html", html) == ERROR_SUCCESS) {
        const std::string cls = reg.readString(html, "");
        if (!cls.empty()) {
            std::string command = readCommand(reg, cls + "\\shell\\open\\command");
            if (!command.empty())
                return command;
        }
    }
    std::string command = readCommand(reg, "http\\shell\\open\\command");
    return command.empty() ? std::string("xdg-open \"%1\"") : command;
}

bool OpenWithDesktop(const std::string& target) {
    SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    quiet.stderrPath = "/dev/null";
    return SpawnDetached({"xdg-open", target}, quiet);
}

// ---- shortcuts -----------------------------------------------------------------------------

namespace {

// The string escapes of a Desktop Entry value.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += i == 0 ? "\\s" : " "; break;  // a leading blank would be trimmed
        default: out += c;
        }
    }
    return out;
}

// One Exec argument: quoted when it holds a reserved character, with '"', '`', '$' and '\'
// escaped inside the quotes, and every '%' doubled (a literal, not a field code).
std::string quoteExecArgument(std::string_view arg) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    if (quote)
        out += '"';
    return out;
}

std::string linkFileName(std::string_view linkName) {
    std::string name(linkName);
    if (iendsWith(name, ".lnk", Charset::Utf8))
        name.resize(name.size() - 4);
    if (!iendsWith(name, ".desktop", Charset::Utf8))
        name += ".desktop";
    return name;
}

bool goodLinkName(std::string_view name) {
    return !name.empty() && name != "." && isValidUtf8(name) &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string desktopEntry(const DesktopLink& link) {
    std::string exec;
    for (const auto& arg : link.exec) {
        if (!exec.empty())
            exec += ' ';
        exec += quoteExecArgument(arg);
    }
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    out += "Name=" + escapeValue(link.name) + "\n";
    if (!link.comment.empty())
        out += "Comment=" + escapeValue(link.comment) + "\n";
    out += "Exec=" + escapeValue(exec) + "\n";
    if (!link.icon.empty()) {
        std::error_code ec;
        const fs::path icon = fs::absolute(link.icon, ec).lexically_normal();
        out += "Icon=" + escapeValue(ec ? link.icon : icon.string()) + "\n";
    }
    out += "Terminal=false\n";
    return out;
}

// update-desktop-database refreshes the menu's MIME cache; a tool that hangs is ended.
void updateDesktopDatabase(const fs::path& folder) {
    if (FindProgram("update-desktop-database").empty())
        return;
    SpawnOptions quiet;
    quiet.stdoutPath = "/dev/null";
    quiet.stderrPath = "/dev/null";
    Process tool;
    if (tool.spawn({"update-desktop-database", folder.string()}, quiet) && !tool.waitFor(5000))
        tool.terminate(1000);
}

bool insideFolder(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(path, ec);
    const fs::path b = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

}  // namespace

LinkResult WriteDesktopLink(const fs::path& folder, std::string_view linkName,
                            const DesktopLink& link, bool keepExisting) {
    LinkResult result;
    if (!goodLinkName(linkName)) {
        result.status = LinkStatus::BadName;
        return result;
    }
    result.path = folder / linkFileName(linkName);
    bool texts = isValidUtf8(link.name) && isValidUtf8(link.comment) && isValidUtf8(link.icon);
    for (const auto& arg : link.exec)
        texts = texts && isValidUtf8(arg);
    if (!texts || link.exec.empty()) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (!ensureDir(folder, &result.error))
        return result;

    std::string temp = (folder / ("." + result.path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        result.error = lastErrno();
        return result;
    }
    if (!WriteAll(fd.get(), desktopEntry(link)) || ::fchmod(fd.get(), 0755) != 0 ||
        ::fsync(fd.get()) != 0) {
        result.error = lastErrno();
        ::unlink(temp.c_str());
        return result;
    }
    fd.reset();
    const int err = keepExisting ? renameNoReplace(temp.c_str(), result.path.c_str())
                                 : ::rename(temp.c_str(), result.path.c_str()) == 0 ? 0 : errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        if (err == EEXIST) {
            result.status = LinkStatus::KeptExisting;
            return result;
        }
        result.error = {err, std::generic_category()};
        return result;
    }
    result.status = LinkStatus::Written;
    const fs::path menu = specialFolder(SpecialFolder::ProgramsMenu);
    if (insideFolder(folder, menu))
        updateDesktopDatabase(menu);
    return result;
}

// ---- trash ---------------------------------------------------------------------------------

namespace {

// A trash folder with its "files" and "info" folders, all ours and no links.
bool ensureTrash(const fs::path& trash) {
    for (const fs::path& dir : {trash, trash / "files", trash / "info"}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st{};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    return true;
}

// The top folder of the file system that holds `path` (whose device is dev).
fs::path topDir(fs::path path, dev_t dev) {
    while (path.has_parent_path() && path.parent_path() != path) {
        struct stat st{};
        if (::lstat(path.parent_path().c_str(), &st) != 0 || st.st_dev != dev)
            break;
        path = path.parent_path();
    }
    return path;
}

std::string percentEncode(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// "name", then "stem.2.ext", "stem.3.ext", ...
std::string candidateName(const fs::path& name, int n) {
    if (n == 1)
        return name.string();
    const std::string ext = name.extension().string();
    const std::string stem = name.string().substr(0, name.string().size() - ext.size());
    return stem + "." + std::to_string(n) + ext;
}

TrashResult trashOne(const fs::path& given) {
    TrashResult r;
    r.path = given;
    struct stat st{};
    if (::lstat(given.c_str(), &st) != 0) {
        r.status = errno == ENOENT ? TrashStatus::Missing : TrashStatus::Failed;
        r.error = lastErrno();
        return r;
    }
    std::error_code ec;
    fs::path path = fs::absolute(given, ec).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    const fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec || path.filename() == "..") {
        r.error = ec ? ec : std::make_error_code(std::errc::invalid_argument);
        return r;
    }
    path = parent / path.filename();

    // The user's trash when the file is on its device, else one on the file's own file
    // system: a move never crosses devices, so it never copies and deletes.
    fs::path trash = specialFolder(SpecialFolder::Data) / "Trash";
    ensureDir(trash.parent_path());
    struct stat tst{};
    fs::path recorded = path;
    if (!ensureTrash(trash) || ::stat(trash.c_str(), &tst) != 0 || tst.st_dev != st.st_dev) {
        const fs::path top = topDir(path, st.st_dev);
        trash = top / (".Trash-" + std::to_string(::geteuid()));
        if (!ensureTrash(trash)) {
            r.error = lastErrno();
            return r;
        }
        recorded = path.lexically_relative(top);
    }
    if (path == trash || insideFolder(trash, path)) {
        r.error = std::make_error_code(std::errc::invalid_argument);
        return r;
    }

    const std::string info = "[Trash Info]\nPath=" + percentEncode(recorded.string()) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= 10000; ++n) {
        const std::string name = candidateName(path.filename(), n);
        const fs::path infoPath = trash / "info" / (name + ".trashinfo");
        const fs::path target = trash / "files" / name;
        // The info file, made exclusively, reserves the name.
        UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            r.error = lastErrno();
            return r;
        }
        struct stat existing{};
        if (::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        if (!WriteAll(fd.get(), info) || ::fsync(fd.get()) != 0 ||
            ::rename(path.c_str(), target.c_str()) != 0) {
            r.error = lastErrno();
            ::unlink(infoPath.c_str());
            return r;
        }
        r.status = TrashStatus::Trashed;
        r.trashedAs = target;
        return r;
    }
    r.error = std::make_error_code(std::errc::file_exists);
    return r;
}

}  // namespace

std::vector<TrashResult> MoveToTrash(const std::vector<fs::path>& paths) {
    std::vector<TrashResult> results;
    results.reserve(paths.size());
    for (const auto& p : paths)
        results.push_back(trashOne(p));
    return results;
}

}  // namespace tn::platform
