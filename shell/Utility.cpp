// Common text, path and file utilities (declared in Utility.h).
#include "shell/Utility.h"

#include "platform/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <optional>

namespace tn {
namespace {

// The on-disk (UTF-8) form of a CP949 path.
std::optional<std::string> diskPath(const std::string& path) {
    // An empty path names no file and is refused before the conversion; callers treat nullopt as a
    // path that cannot be reached.
    if (path.empty()) return std::nullopt;
    return platform::cp949ToUtf8(path);
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A whole text as a decimal int: optional sign, digits, nothing else, no overflow.
std::optional<int> parseInt(std::string_view s) {
    // from_chars takes a "-" but no "+", so the plus is removed by hand. "+-5" must be refused
    // here, or the rest would be read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty() || s.front() == '+') return std::nullopt;
    int v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // ec reports a text without digits or a number outside int; the pointer test refuses
    // leftovers, as in "12a", where reading stops at the "a".
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string removeChars(std::string_view text, std::string_view set) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (set.find(c) == std::string_view::npos) out += c;
    return out;
}

std::string replaceChar(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
// name. A path without a UTF-8 form counts as absent.
bool pathExists(const std::string& path) {
    const auto disk = diskPath(path);
    struct stat st;
    return disk && ::lstat(disk->c_str(), &st) == 0;
}

// Writes all of buf at offset; false on any failure.
bool writeAllAt(int fd, const char* buf, std::size_t n, off_t offset) {
    // pwrite may take fewer bytes than asked, so pointer, count and offset advance together until
    // nothing is left. A call interrupted by a signal is repeated.
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, buf, n, offset);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buf += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

bool readAllAt(int fd, char* buf, std::size_t n, off_t offset) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, buf, n, offset);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file ended before n bytes were read, which is a failure here because
        // callers need the full count.
        if (r <= 0) return false;
        buf += r;
        n -= static_cast<std::size_t>(r);
        offset += r;
    }
    return true;
}

// Owns one descriptor and closes it when the scope ends, on each early return too. Copying is
// barred because two owners would close the same number twice. A negative value, from a failed
// open, is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens an existing file only: without O_CREAT a missing one gives -1, as does a path that cannot
// be converted.
int openReadWrite(const std::string& path) {
    const auto disk = diskPath(path);
    if (!disk) return -1;
    int fd;
    do fd = ::open(disk->c_str(), O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives -1 for anything but a regular file, as the tag code needs a real end of file to work from.
long long fileSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

void putField(std::string& block, std::size_t at, std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 30);
    // All 30 bytes are blanked before the text goes in, so a shorter title leaves no tail of the
    // old one: "abc" becomes three letters and 27 blanks. Both replacements keep the length, so
    // later offsets in the block stay valid.
    block.replace(at, 30, 30, ' ');
    block.replace(at, n, text.substr(0, n));
}

// Title, artist, album and track of a block; year, comment and genre stay.
void fillId3v1(std::string& block, std::string_view title, std::string_view artist, std::string_view album,
               std::string_view track) {
    block.replace(0, 3, "TAG");
    putField(block, 3, title);
    putField(block, 33, artist);
    putField(block, 63, album);
    // A zero at 125 marks the next byte as a track number, the ID3v1.1 layout. Only the low eight
    // bits are stored: track 7 gives 7, 300 gives 44. Without a number, 125 is a blank, so no
    // track is announced.
    if (const auto n = parseInt(track)) {
        block[125] = '\0';
        block[126] = static_cast<char>(*n & 0xFF);
    } else {
        block[125] = ' ';
        block[126] = static_cast<char>(0xFF);
    }
}

}  // namespace

// ---- Texts ----------------------------------------------------------------------------------

bool CopyTextBounded(char* out, std::size_t maxLength, const char* text) {
    if (!out) return false;
    out[0] = '\0';
    if (!text) return false;
    // Looks at no more than maxLength + 1 bytes, enough to tell that a text is too long. With
    // maxLength 3, "abc" is copied with its NUL in out[3], while "abcd" counts 4 and is refused.
    const std::size_t n = ::strnlen(text, maxLength + 1);
    if (n > maxLength) return false;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return true;
}

// An empty line also gives "", but there the cursor does move on, so the result alone does not
// tell an empty line from the end. A "\r" before the "\n" stays in the line.
std::string TakeLine(char*& cursor) {
    if (!cursor) return {};
    constexpr std::size_t kMaxLine = 1024;
    std::size_t n = 0;
    while (n < kMaxLine && cursor[n] != '\n' && cursor[n] != '\0') ++n;
    if (n >= kMaxLine || cursor[n] != '\n') return {};
    std::string line(cursor, n);
    cursor[n] = '\0';
    cursor += n + 1;
    return line;
}

// This and the next functions work byte by byte, which is sound for CP949 because the second byte
// of a double-byte character is never one of these marks.
std::string SlashToBackslash(std::string_view text) { return replaceChar(text, '/', '\\'); }
std::string BackslashToSlash(std::string_view text) { return replaceChar(text, '\\', '/'); }
std::string StripFileNameChars(std::string_view text) { return removeChars(text, "\\/:*?\"<>|"); }
// Same result as StripFileNameChars: the marks are removed and nothing takes their place.
std::string ReplaceFileNameChars(std::string_view text) { return StripFileNameChars(text); }
std::string StripBars(std::string_view text) { return removeChars(text, "|"); }
std::string IntToText(long long n) { return std::to_string(n); }

std::string FileBaseName(std::string_view path) {
    // The folder is cut off before the dot is sought, so a dot in a folder name is not taken for
    // an extension. "m/a.b.mp3" gives "a.b", and ".mp3" gives "".
    const std::size_t cut = path.find_last_of("\\/:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::pair<std::string, std::string> SplitFolderAndName(const std::string& path) {
    // The slash stays with the folder, so the two parts joined give the path again.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

int ParseMinSec(std::string_view text) {
    // "3:25" gives 3 * 60 + 25 = 205. Seconds above 59 are accepted, and "1:2:3" gives 0 because
    // "2:3" is no integer.
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        const auto m = parseInt(text.substr(0, colon));
        const auto s = parseInt(text.substr(colon + 1));
        if (!m || !s) return 0;
        // Computed in long long, since 60 times a large int would overflow; a total outside int
        // counts as 0.
        const long long v = 60LL * *m + *s;
        return v > INT_MAX || v < INT_MIN ? 0 : static_cast<int>(v);
    }
    // The leading number, as atoi reads it; an overlong one counts as none.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // "12abc" passes only "12" on and gives 12; a lone sign or no digit at all gives 0.
    return parseInt(text.substr(start, i - start)).value_or(0);
}

std::size_t HexToBytes(std::string_view text, std::uint8_t* out, std::size_t capacity) {
    if (!out) return 0;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = platform::asciiUpper(c);
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
    };
    // Rounded up so an odd last digit gets its own byte: "ABC" gives two bytes, 0xAB and 0xC0. The
    // first digit of each pair is then always inside the text, and only the second needs a test.
    const std::size_t count = std::min((text.size() + 1) / 2, capacity);
    for (std::size_t i = 0; i < count; ++i) {
        const int hi = nibble(text[2 * i]);
        const int lo = 2 * i + 1 < text.size() ? nibble(text[2 * i + 1]) : 0;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // A completely filled buffer gets no NUL, so callers must go by the returned count.
    if (count < capacity) out[count] = 0;
    return count;
}

// ---- Paths and files ------------------------------------------------------------------------

void NormalizeFolderPath(std::string& folder) {
    // Adding "/" to an empty text would make it the root folder.
    if (folder.empty()) return;
    // Converted before the last character is tested, so a closing "\" is not followed by a second
    // separator.
    folder = BackslashToSlash(folder);
    if (folder.back() != '/') folder += '/';
}

// Only the folder and base name of path are used; its own extension is dropped, and the given
// extension must bring its dot.
std::string UniqueFilePath(const std::string& path, std::string_view extension) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = path.size(); i-- > 0;)
        if (isSeparator(path[i])) {
            cut = i;
            break;
        }
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string baseName = FileBaseName(path);
    // base is a view into baseName, which therefore has to outlive it.
    std::string_view base = trimBlanks(baseName);

    // A wanted name that already carries " {n}" starts again from the bare name.
    if (base.size() > 2 && base.back() == '}') {
        const std::size_t open = base.rfind('{');
        if (open != std::string_view::npos && open > 0) {
            // For "song {12}", size 9 and open 5, this takes 9 - 5 - 2 = 2 characters, "12", and
            // the base becomes "song". At most nine digits are accepted so the value fits an int.
            // A name that is only "{3}" stays whole because open is 0.
            const std::string_view digits = base.substr(open + 1, base.size() - open - 2);
            const bool allDigits = !digits.empty() && digits.size() <= 9 &&
                                   digits.find_first_not_of("0123456789") == std::string_view::npos;
            if (allDigits && parseInt(digits).value_or(0) > 0) base = trimBlanks(base.substr(0, open));
        }
    }

    std::string candidate = folder;
    candidate.append(base).append(extension);
    // Bounded: a folder holding a million copies of one name gets no further name.
    for (int n = 2; pathExists(candidate); ++n) {
        // The empty result means no name was found, and callers must not use it as a path.
        if (n > 1000000) return {};
        candidate = folder;
        candidate.append(base).append(" {").append(std::to_string(n)).append("}").append(extension);
    }
    return candidate;
}

bool FreeSpaceOk(const std::string& cacheFolder, const std::string& downloadFolder) {
    constexpr unsigned long long kMinFree = 32ull * 1024 * 1024;
    auto freeBytes = [](const std::string& folder) -> std::optional<unsigned long long> {
        const auto disk = diskPath(folder);
        struct statvfs st;
        if (!disk || ::statvfs(disk->c_str(), &st) != 0) return std::nullopt;
        // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize. It is
        // widened first so the product does not overflow a narrower type.
        return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    };
    const auto cache = freeBytes(cacheFolder);
    // An unknown cache volume settles the answer at once; the download folder is not asked.
    if (!cache) return true;
    if (*cache < kMinFree) return false;
    const auto download = freeBytes(downloadFolder);
    return !(download && *download < kMinFree);
}

// ---- ID3v1 ----------------------------------------------------------------------------------

std::string MakeId3v1Block(std::string_view title, std::string_view artist, std::string_view album,
                           std::string_view track) {
    // Starting from blanks leaves year and comment blank, since fillId3v1 does not touch them; the
    // last byte, 0xFF, stands for no genre.
    std::string block(kId3v1Size, ' ');
    fillId3v1(block, title, artist, album, track);
    block[127] = static_cast<char>(0xFF);
    return block;
}

long long RemoveId3v1Tag(const std::string& path) {
    const Fd fd(openReadWrite(path));
    if (fd.get() < 0) return -1;
    const long long size = fileSize(fd.get());
    if (size < 0) return -1;
    // Also keeps the offset below from going negative.
    if (size < static_cast<long long>(kId3v1Size)) return size;
    char head[3];
    if (!readAllAt(fd.get(), head, 3, size - kId3v1Size)) return -1;
    if (std::memcmp(head, "TAG", 3) != 0) return size;
    // Only the last 128 bytes go: a file of 1000 bytes is tested at 872 and cut to 872. One call
    // removes one block.
    if (::ftruncate(fd.get(), size - kId3v1Size) != 0) return -1;
    return size - kId3v1Size;
}

long long WriteId3v1Tag(const std::string& path, std::string_view title, std::string_view artist,
                        std::string_view album, std::string_view track) {
    const Fd fd(openReadWrite(path));
    if (fd.get() < 0) return -1;
    const long long size = fileSize(fd.get());
    if (size < 0) return -1;

    std::string old(kId3v1Size, '\0');
    // The size test must come first, as a shorter file would give a negative offset.
    const bool hasTag = size >= static_cast<long long>(kId3v1Size) &&
                        readAllAt(fd.get(), old.data(), kId3v1Size, size - kId3v1Size) &&
                        old.compare(0, 3, "TAG") == 0;
    if (hasTag) {
        // old holds the block just read, so the bytes fillId3v1 leaves alone go back unchanged,
        // and the file keeps its size.
        fillId3v1(old, title, artist, album, track);
        if (!writeAllAt(fd.get(), old.data(), kId3v1Size, size - kId3v1Size)) return -1;
        return size;
    }
    const std::string block = MakeId3v1Block(title, artist, album, track);
    if (!writeAllAt(fd.get(), block.data(), kId3v1Size, size)) {
        // Never leave half a block behind.
        if (::ftruncate(fd.get(), size) != 0) return -1;
        return -1;
    }
    return size + static_cast<long long>(kId3v1Size);
}

}  // namespace tn
