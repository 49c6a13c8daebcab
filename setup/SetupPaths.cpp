/*
 * Carries path texts between the two forms the setup uses, CP949 with "\" for the install code and
 * UTF-8 std::filesystem paths for calls to the system, and judges where a path leads. The checks
 * work on the text alone, except ReachesUserFolder and PassesLink, which also look at the links on
 * disk, so their answers hold for the moment of the call. PlainFolder comes before AtOrBelow,
 * which expects plain paths. Nothing is kept between calls.
 */
#include "setup/SetupPaths.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include <vector>

namespace tn::setup {

std::string ToAnsi(std::u16string_view text)
{
    // A failed conversion gives the same empty text as an empty input, so a caller that must tell
    // them apart has to look at the input.
    auto ansi = platform::utf16ToCp949(text);
    return ansi ? *ansi : std::string();
}

std::string ToUtf8(std::u16string_view text)
{
    return platform::utf16ToUtf8(text).value_or("");
}

std::string NativePath(std::string_view ansiPath)
{
    auto utf8 = platform::cp949ToUtf8(ansiPath);
    if (!utf8)
        return {};
    // Done after the conversion: in UTF-8 the byte of "\" occurs only as that character, so
    // replacing byte by byte cannot damage a Korean letter.
    for (char& c : *utf8)
        if (c == '\\')
            c = '/';
    return *utf8;
}

std::optional<std::string> AnsiPath(const std::filesystem::path& native)
{
    return platform::utf8ToCp949(native.string());
}

std::optional<std::string> SpecialFolderPath(int csidl)
{
    using platform::SpecialFolder;
    switch (csidl) {
    case CSIDL_DESKTOP:
        return AnsiPath(platform::specialFolder(SpecialFolder::Desktop));
    case CSIDL_PERSONAL:
    case CSIDL_MYDOCUMENTS:
        return AnsiPath(platform::specialFolder(SpecialFolder::Documents));
    case CSIDL_PROGRAM_FILES:
        return AnsiPath(platform::specialFolder(SpecialFolder::ProgramFiles));
    default:
        return std::nullopt;
    }
}

namespace {

template <class Char>
bool containedPath(std::basic_string_view<Char> path)
{
    auto isSep = [](Char c) { return c == Char('\\') || c == Char('/'); };
    if (!path.empty() && isSep(path[0]))
        return false;
    if (path.size() >= 2 && path[1] == Char(':'))
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSep(path[end]))
            ++end;
        // Only a component of exactly two dots counts: "a\..b" passes, while "a\..\b" is refused
        // although it would end inside the folder. NormalizeRelativePath resolves that one to "b"
        // instead.
        if (end - start == 2 && path[start] == Char('.') && path[start + 1] == Char('.'))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool IsContainedPath(std::u16string_view path)
{
    return containedPath(path);
}

bool IsContainedPath(std::string_view path)
{
    return containedPath(path);
}

std::optional<std::u16string> NormalizeRelativePath(std::u16string_view path)
{
    const bool rooted = !path.empty() && (path[0] == u'\\' || path[0] == u'/');
    if (rooted || (path.size() >= 2 && path[1] == u':'))
        return std::nullopt;
    // The components kept so far, as views into `path`. For "a\.\b//..\c" the list becomes a; a,
    // b; a; a, c, and the result is "a\c". For "a\..\.." the second ".." finds it empty, and the
    // path is refused.
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of(u"\\/", start), path.size());
        const std::u16string_view part = path.substr(start, end - start);
        if (part == u"..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string plain;
    for (const std::u16string_view part : parts) {
        if (!plain.empty())
            plain += u'\\';
        plain += part;
    }
    return plain;
}

std::filesystem::path PlainFolder(const std::filesystem::path& folder)
{
    std::filesystem::path p = folder.lexically_normal();
    // lexically_normal keeps a final separator as an empty file name, so "/opt/tn/" becomes
    // "/opt/tn" by taking its parent. The root has no file name either and must stay "/".
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

bool AtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // The comparison goes by whole components: from "/a", "/a/b" is "b" and "/a" itself is ".",
    // but "/ab" is "../ab" and so outside. An absolute and a relative path have no relation and
    // give an empty result, which counts as outside.
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

namespace {

bool atOrBelowReal(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const auto realPath = platform::realPath(path.string());
    const auto realFolder = platform::realPath(folder.string());
    // A path that cannot be resolved gives false, so the callers use this beside the lexical test
    // and not in place of it.
    return realPath && realFolder && (*realPath == *realFolder || platform::isBelow(*realPath, *realFolder));
}

}  // namespace

bool ReachesUserFolder(const std::filesystem::path& folder)
{
    using platform::SpecialFolder;
    const std::filesystem::path target = PlainFolder(folder);
    // A relative folder cannot be compared with the absolute ones below, so it gets the cautious
    // answer.
    if (!target.is_absolute())
        return true;
    const std::filesystem::path menu = PlainFolder(platform::specialFolder(SpecialFolder::ProgramsMenu));
    if (AtOrBelow(target, menu) || atOrBelowReal(target, menu))
        return true;
    const std::filesystem::path own[] = {
        platform::homeDir(),
        platform::specialFolder(SpecialFolder::Desktop),
        platform::specialFolder(SpecialFolder::Documents),
        platform::specialFolder(SpecialFolder::Music),
        platform::specialFolder(SpecialFolder::Data),
        platform::specialFolder(SpecialFolder::Config),
        platform::userDataDir(),
        platform::registryDir(),
    };
    // The direction is the reverse of the menu test: here the user's folder must lie in the
    // target. With the home at "/home/u", the target "/home" is caught, while "/home/u/game" is
    // not unless it holds another of these folders.
    for (const std::filesystem::path& each : own) {
        const std::filesystem::path p = PlainFolder(each);
        if (p.is_absolute() && (AtOrBelow(p, target) || atOrBelowReal(p, target)))
            return true;
    }
    return false;
}

bool PassesLink(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    std::filesystem::path at = base;
    for (const std::filesystem::path& part : relative) {
        at /= part;
        std::error_code ec;
        // symlink_status does not follow the last component but does follow those before it, hence
        // the look at each prefix in turn. A component that does not exist is no link, and `base`
        // itself is not examined.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec)))
            return true;
    }
    return false;
}

std::string SetupProgramPath()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path.append(name);
}

bool PathsEqual(std::string_view a, std::string_view b)
{
    auto slashes = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c == '/')
                c = '\\';
        return out;
    };
    return platform::iequals(slashes(a), slashes(b));
}

std::string_view LastComponent(std::string_view path)
{
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool IsProgramPath(std::string_view path)
{
    // Only the last component is judged, so the dot in "v1.2\tool" does not hide that "tool" has
    // no extension.
    const std::string_view name = LastComponent(path);
    return platform::iendsWith(name, "EXE") || name.find('.') == std::string_view::npos;
}

}  // namespace tn::setup
