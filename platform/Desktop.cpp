/*
 * Turns opener templates into argument lists, writes .desktop files, edits the default
 * applications in mimeapps.list and moves files into the trash. The functions here share no state
 * of their own in memory: each edit of mimeapps.list reads it afresh, changes one type's line and
 * writes the whole text back. Shortcuts and mimeapps.list both reach the disk through
 * writeReplacing, and insideFolder serves both the menu refresh and the trash. Failures come back
 * as a bool, a status or an error code, with errno picked up before any cleanup call can change
 * it.
 */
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

// Call this straight after the failing call, since any library call in between may change errno.
std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

// A missing key gives an empty string, which BrowserCommandTemplate takes as "look in the next
// place".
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
    // Words are compared whole and after splitting, so `viewer --new "%1"` with the target `a
    // b.html` gives three arguments, the last holding the blank. A word that merely contains the
    // mark, such as `--url=%1`, stays literal and does not count as placed. The loop goes on after
    // a match, so a template with two marks gets the target twice.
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
            // A class without an open command does not end the search; control falls through to
            // the http entry below.
            std::string command = readCommand(reg, cls + "\\shell\\open\\command");
            if (!command.empty())
                return command;
        }
    }
    std::string command = readCommand(reg, "http\\shell\\open\\command");
    return command.empty() ? std::string("xdg-open \"%1\"") : command;
}

bool OpenWithDesktop(const std::string& target) {
    // The opener outlives this call, so its output is sent away rather than into this program's
    // own streams.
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
    // The index matters only for the blank: a reader trims blanks at the start of a value, while
    // later ones are kept as they are. Two blanks and an "a" become `\s a`.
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
    // An empty argument needs the quotes too, as `""`; without them it would vanish from the
    // command line and shift the ones after it. The result is therefore never empty, which
    // desktopEntry relies on when it places blanks. '%' is not in the reserved set, so `50%`
    // becomes `50%%` without quotes.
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

// Writes the file through a temporary one beside it (mode, fsync, rename), so a reader sees
// the old or the new text; with keepExisting an existing file is kept (EEXIST). 0 or an errno.
int writeReplacing(const fs::path& path, std::string_view text, mode_t mode, bool keepExisting) {
    // The temporary file sits in the same folder because a rename cannot cross file systems.
    // mkostemp fills in the X's in place, so temp holds the real name afterwards.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        return errno;
    // mkostemp creates the file with mode 0600, hence the fchmod. The fsync comes before the
    // rename so that a crash cannot leave the final name pointing at text that never reached the
    // disk.
    if (!WriteAll(fd.get(), text) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
        // Taken before the unlink, which may overwrite errno. A failure that set no errno still
        // has to give a nonzero result, since 0 means success here.
        const int err = errno ? errno : EIO;
        ::unlink(temp.c_str());
        return err;
    }
    fd.reset();
    // The result of renameNoReplace is used as the error number itself, while ::rename only
    // signals failure and leaves the number in errno.
    const int err = keepExisting ? renameNoReplace(temp.c_str(), path.c_str())
                                 : ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (err != 0)
        ::unlink(temp.c_str());
    return err;
}

// A MIME type or desktop id as one word of mimeapps.list.
bool plainWord(std::string_view word) {
    // These characters would change the structure of the file: ';' parts ids, '=' ends the key,
    // '[' opens a section and a line break ends the entry. The length 8 is given by hand because
    // the set holds a NUL; without it the set would stop there and lose the blank behind it.
    return !word.empty() && isValidUtf8(word) &&
           word.find_first_of(std::string_view(";=[]\n\r\0 ", 8)) == std::string_view::npos;
}

// `Editor.lnk` and `Editor` both give `Editor.desktop`, and a name that already ends in `.desktop`
// is kept, so the ending is not doubled. Other dots are left alone: `v1.2` becomes `v1.2.desktop`.
std::string linkFileName(std::string_view linkName) {
    std::string name(linkName);
    if (iendsWith(name, ".lnk", Charset::Utf8))
        name.resize(name.size() - 4);
    if (!iendsWith(name, ".desktop", Charset::Utf8))
        name += ".desktop";
    return name;
}

bool goodLinkName(std::string_view name) {
    // Without separators the name cannot lead out of the folder it is joined to. ".." is refused
    // anywhere, so `a..b` is a bad name as well. The length 3 keeps the NUL in the set.
    return !name.empty() && name != "." && isValidUtf8(name) &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string desktopEntry(const DesktopLink& link) {
    std::string exec;
    for (const auto& arg : link.exec) {
        // Empty only before the first argument, because quoteExecArgument returns at least `""`.
        if (!exec.empty())
            exec += ' ';
        exec += quoteExecArgument(arg);
    }
    std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    out += "Name=" + escapeValue(link.name) + "\n";
    if (!link.comment.empty())
        out += "Comment=" + escapeValue(link.comment) + "\n";
    // Added after the quoting loop so that its '%' stays single; quoted like an argument, `%f`
    // would become the literal text `%%f`.
    if (!link.fieldCode.empty())
        exec += " " + link.fieldCode;
    // Exec is escaped twice, first as an argument and then as a value, and a reader undoes both.
    // The argument `a\b` is quoted as `"a\\b"` and written as `"a\\\\b"`.
    out += "Exec=" + escapeValue(exec) + "\n";
    if (!link.mimeTypes.empty()) {
        out += "MimeType=";
        for (const auto& type : link.mimeTypes)
            out += escapeValue(type) + ";";
        out += "\n";
    }
    if (!link.icon.empty()) {
        std::error_code ec;
        // When the path cannot be made absolute, the text is written as it was given.
        const fs::path icon = fs::absolute(link.icon, ec).lexically_normal();
        out += "Icon=" + escapeValue(ec ? link.icon : icon.string()) + "\n";
    }
    out += "Terminal=false\n";
    return out;
}

// update-desktop-database refreshes the menu's MIME cache; a tool that hangs is ended.
void updateDesktopDatabase(const fs::path& folder) {
    // Nothing is reported from here: the shortcut is already in place, and WriteDesktopLink
    // returns Written whatever the tool does.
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
    // Both sides are resolved first, so links and ".." do not hide the relation; weakly_canonical
    // also accepts a path whose last parts do not exist yet.
    const fs::path a = fs::weakly_canonical(path, ec);
    const fs::path b = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    // Compares whole path components, so `/home/ab` is not inside `/home/a`, which a comparison of
    // text prefixes would claim. A folder counts as inside itself.
    auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

}  // namespace

LinkResult WriteDesktopLink(const fs::path& folder, std::string_view linkName,
                            const DesktopLink& link, bool keepExisting) {
    // The status starts as Failed, so the early returns below that set only the error report a
    // failure.
    LinkResult result;
    if (!goodLinkName(linkName)) {
        result.status = LinkStatus::BadName;
        return result;
    }
    result.path = folder / linkFileName(linkName);
    // All the checks on the texts run before ensureDir, so a refused link leaves no new folder
    // behind.
    bool texts = isValidUtf8(link.name) && isValidUtf8(link.comment) && isValidUtf8(link.icon);
    for (const auto& arg : link.exec)
        texts = texts && isValidUtf8(arg);
    for (const auto& type : link.mimeTypes)
        texts = texts && plainWord(type);
    static constexpr std::string_view kFieldCodes[] = {"", "%f", "%F", "%u", "%U"};
    // The field code goes into Exec without quoting, so only these exact values may pass.
    texts = texts && std::find(std::begin(kFieldCodes), std::end(kFieldCodes), link.fieldCode) != std::end(kFieldCodes);
    if (!texts || link.exec.empty()) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (!ensureDir(folder, &result.error))
        return result;
    const int err = writeReplacing(result.path, desktopEntry(link), 0755, keepExisting);
    if (err == EEXIST && keepExisting) {
        result.status = LinkStatus::KeptExisting;
        return result;
    }
    if (err != 0) {
        result.error = {err, std::generic_category()};
        return result;
    }
    result.status = LinkStatus::Written;
    const fs::path menu = specialFolder(SpecialFolder::ProgramsMenu);
    if (insideFolder(folder, menu))
        updateDesktopDatabase(menu);
    return result;
}

// ---- default applications ------------------------------------------------------------------

namespace {

constexpr std::string_view kDefaultsSection = "[Default Applications]";
// A larger file is not ours to rewrite.
constexpr std::size_t kMaxMimeAppsBytes = 1 << 20;

fs::path mimeAppsPath() { return specialFolder(SpecialFolder::Config) / "mimeapps.list"; }

std::vector<std::string> splitIds(std::string_view value) {
    std::vector<std::string> ids;
    // Empty pieces are skipped, so `a;;b;` gives a and b, and a last id without its ';' is still
    // found.
    for (std::size_t from = 0; from <= value.size();) {
        std::size_t end = value.find(';', from);
        if (end == std::string_view::npos)
            end = value.size();
        if (end > from)
            ids.emplace_back(value.substr(from, end - from));
        from = end + 1;
    }
    return ids;
}

// Lines are held without their '\n'. With ok false the content is unknown and must not be written
// back, or the user's other settings would be lost; a missing file is ok with no lines.
struct MimeApps {
    std::vector<std::string> lines;
    bool ok = true;
};

MimeApps readMimeApps() {
    MimeApps m;
    UniqueFd fd(::open(mimeAppsPath().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        m.ok = errno == ENOENT;
        return m;
    }
    std::string text;
    char buf[8192];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // The test for a negative n comes first, so the cast sees only real byte counts. A file of
        // exactly 1048576 bytes is accepted, one byte more is refused.
        if (n < 0 || text.size() + std::size_t(n) > kMaxMimeAppsBytes) {
            m.ok = false;
            return m;
        }
        text.append(buf, std::size_t(n));
    }
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        m.lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return m;
}

// The line of the type in [Default Applications] (lines.size() when none), and where that
// section ends (lines.size() when it is missing: `section` then says so).
struct DefaultsPlace {
    std::size_t line;
    std::size_t sectionEnd;
    bool section = false;
};

DefaultsPlace findDefault(const std::vector<std::string>& lines, std::string_view type) {
    // lines.size() stands for "not found" in both positions, and it is also the right insertion
    // point when the section runs to the end of the file.
    DefaultsPlace place{lines.size(), lines.size()};
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && line.front() == '[') {
            // The next header closes the section, so only the first [Default Applications] section
            // is searched.
            if (inside) {
                place.sectionEnd = i;
                break;
            }
            inside = line.substr(0, line.find_last_not_of(" \t\r") + 1) == kDefaultsSection;
            place.section = place.section || inside;
            continue;
        }
        if (!inside)
            continue;
        const std::size_t eq = line.find('=');
        // The first line for a type wins. The key must be followed directly by '=', which is what
        // lets callers cut off type.size() + 1 characters to reach the value.
        if (eq != std::string_view::npos && line.substr(0, eq) == type && place.line == lines.size())
            place.line = i;
    }
    return place;
}

bool writeMimeApps(const std::vector<std::string>& lines) {
    std::string text;
    // A last line that had no line break gains one here; the other lines come back unchanged,
    // including a trailing '\r'.
    for (const auto& line : lines)
        text += line + "\n";
    const fs::path path = mimeAppsPath();
    return ensureDir(path.parent_path()) && writeReplacing(path, text, 0644, false) == 0;
}

// The ids of the type after `change`, written back when they differ.
template <typename Change>
bool editDefault(std::string_view type, std::string_view id, Change change) {
    if (!plainWord(type) || !plainWord(id))
        return false;
    // The whole file is rewritten below, so an edit stops here unless all of it was read.
    MimeApps m = readMimeApps();
    if (!m.ok)
        return false;
    const DefaultsPlace place = findDefault(m.lines, type);
    const bool found = place.line < m.lines.size();
    std::vector<std::string> ids;
    if (found) {
        std::string_view value = m.lines[place.line];
        value.remove_prefix(type.size() + 1);
        // Trailing blanks and a '\r' are cut so that they do not become part of the last id.
        ids = splitIds(value.substr(0, value.find_last_not_of(" \t\r") + 1));
    }
    const std::vector<std::string> before = ids;
    // Every copy of the id goes before `change` runs, so Set only inserts and Release has nothing
    // left to do. For `t=a;b`, setting b takes [a, b] to [a] and then to [b, a], written as
    // `t=b;a;`.
    ids.erase(std::remove(ids.begin(), ids.end(), std::string(id)), ids.end());
    change(ids);
    // An id that is already first, or one to release that is not listed, leaves the file
    // untouched. It also means an empty list gets past this point only when the type had a line,
    // so the two inserting branches below have an id to write.
    if (ids == before)
        return true;
    std::string line = std::string(type) + "=";
    for (const auto& i : ids)
        line += i + ";";
    if (found && ids.empty())
        m.lines.erase(m.lines.begin() + std::ptrdiff_t(place.line));
    else if (found)
        m.lines[place.line] = line;
    else if (place.section)
        m.lines.insert(m.lines.begin() + std::ptrdiff_t(place.sectionEnd), line);
    else
        m.lines.insert(m.lines.end(), {std::string(kDefaultsSection), line});
    return writeMimeApps(m.lines);
}

}  // namespace

bool SetDefaultApplication(std::string_view mimeType, std::string_view desktopId) {
    return editDefault(mimeType, desktopId, [&](std::vector<std::string>& ids) {
        // editDefault has already dropped older copies, so the id ends up in the list once.
        ids.insert(ids.begin(), std::string(desktopId));
    });
}

bool ReleaseDefaultApplication(std::string_view mimeType, std::string_view desktopId) {
    return editDefault(mimeType, desktopId, [](std::vector<std::string>&) {});
}

std::vector<std::string> DefaultApplications(std::string_view mimeType) {
    // A failed read leaves no lines, so an unreadable file looks the same as a type without a
    // default.
    const MimeApps m = readMimeApps();
    const DefaultsPlace place = findDefault(m.lines, mimeType);
    if (!plainWord(mimeType) || place.line >= m.lines.size())
        return {};
    std::string_view value = m.lines[place.line];
    value.remove_prefix(mimeType.size() + 1);
    return splitIds(value.substr(0, value.find_last_not_of(" \t\r") + 1));
}

// ---- trash ---------------------------------------------------------------------------------

namespace {

// A trash folder with its "files" and "info" folders, all ours and no links.
bool ensureTrash(const fs::path& trash) {
    // The order matters: the trash folder must exist before mkdir can make the two inside it.
    for (const fs::path& dir : {trash, trash / "files", trash / "info"}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st{};
        // An existing entry is accepted by mkdir's EEXIST, so it is checked here. lstat does not
        // follow links, so a link to a folder is refused, as is a folder of another user.
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    return true;
}

// The top folder of the file system that holds `path` (whose device is dev).
fs::path topDir(fs::path path, dev_t dev) {
    // Climbs while the parent is on the same device. For `/mnt/usb/a/b` with a file system mounted
    // at `/mnt/usb`, the walk stops there because `/mnt` has another device number. The second
    // condition ends it at the root, which is its own parent.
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
    // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15 instead of negative ones. A
    // blank becomes `%20`, "é" becomes `%C3%A9`, and a line break in a name cannot split the Path
    // line. '/' stays readable.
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
    // Local time without a zone; the text takes 19 characters, well within the buffer.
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
    // Only the last extension is split off: `a.tar.gz` becomes `a.tar.2.gz`. A name like `.bashrc`
    // has no extension and becomes `.bashrc.2`.
    const std::string ext = name.extension().string();
    const std::string stem = name.string().substr(0, name.string().size() - ext.size());
    return stem + "." + std::to_string(n) + ext;
}

TrashResult trashOne(const fs::path& given) {
    TrashResult r;
    r.path = given;
    struct stat st{};
    // lstat, so a link is judged and moved as itself, even when what it points to is gone.
    if (::lstat(given.c_str(), &st) != 0) {
        r.status = errno == ENOENT ? TrashStatus::Missing : TrashStatus::Failed;
        r.error = lastErrno();
        return r;
    }
    std::error_code ec;
    fs::path path = fs::absolute(given, ec).lexically_normal();
    // `dir/` ends in an empty name after normalizing; its parent path is `dir` itself.
    if (!path.has_filename())
        path = path.parent_path();
    // Only the parent is resolved. Resolving the whole path would follow a link in the last place
    // and move its target instead.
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
        // A trash on the file's own file system records the path relative to its top folder, so it
        // still holds when mounted elsewhere: `/mnt/usb/a/b` is noted as `a/b`. The user's trash
        // keeps the absolute path.
        recorded = path.lexically_relative(top);
    }
    // A folder cannot be moved into itself, so the trash and the folders above it are refused, as
    // is a mount point whose trash would lie inside it.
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
        // A file can be there without an info file, and the rename below would replace it. The
        // reserved name is given back and the next number tried.
        if (::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        // The info text is on disk before the file moves, so a file in the trash has its origin
        // recorded. The rename comes last: if any step fails, the original is still in its place.
        if (!WriteAll(fd.get(), info) || ::fsync(fd.get()) != 0 ||
            ::rename(path.c_str(), target.c_str()) != 0) {
            // The error is saved before the unlink can change errno.
            r.error = lastErrno();
            ::unlink(infoPath.c_str());
            return r;
        }
        r.status = TrashStatus::Trashed;
        r.trashedAs = target;
        return r;
    }
    // Reached only after 10000 names were all taken.
    r.error = std::make_error_code(std::errc::file_exists);
    return r;
}

}  // namespace

std::vector<TrashResult> MoveToTrash(const std::vector<fs::path>& paths) {
    std::vector<TrashResult> results;
    results.reserve(paths.size());
    // One failure does not stop the rest. The order can show in the results: given a folder and
    // then a file inside it, a successful move of the folder makes the file Missing.
    for (const auto& p : paths)
        results.push_back(trashOne(p));
    return results;
}

}  // namespace tn::platform
