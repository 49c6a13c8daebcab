/*
 * Keeps a Windows-style registry in two text files in the REGEDIT4 form, one for the user root and
 * one for the machine root. Registry calls go through Impl::run, which resolves the root and path,
 * takes the mutex and the file locks, rereads a hive if its file changed, and then runs a lambda
 * on the Node trees. Lambdas that change a tree pass it to commit, which replaces the whole file.
 * HKCR is a view over Software\Classes of both hives, with the user hive first. The Ansi methods
 * convert between CP949 and the stored UTF-8 and then use the same path.
 */
#include "platform/Registry.h"

#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tn::platform {
namespace {

// ---- In-memory hive ----------------------------------------------------------------------

struct NameLess {
    using is_transparent = void;
    // Names for which icompare gives 0 are one entry in the maps, whatever spelling was used to
    // create them. With is_transparent, a string_view can be looked up without building a
    // std::string first.
    bool operator()(std::string_view a, std::string_view b) const { return icompare(a, b, Charset::Utf8) < 0; }
};

// Must agree with NameLess: enumValue uses this to find shadowed names, while the lookups go
// through the maps.
bool sameName(std::string_view a, std::string_view b) { return iequals(a, b, Charset::Utf8); }

struct Value {
    std::string name;
    std::uint32_t type = REG_NONE;
    // Holds raw bytes, so a REG_DWORD is 4 bytes with the lowest first. The terminating zero of a
    // text is added again only when it is copied out or written as hex.
    std::string data;  // texts without a terminating zero
};

// One key of the tree. Children sit behind unique_ptr, so a Node* stays valid while siblings are
// added. The vector keeps values in creation order and valueIndex finds them by name; the two must
// change together.
struct Node {
    std::map<std::string, std::unique_ptr<Node>, NameLess> subkeys;  // keyed by the name as created
    std::vector<Value> values;                                        // in creation order
    std::map<std::string, std::size_t, NameLess> valueIndex;          // name -> position in values

    Node* child(std::string_view name) const
    {
        auto it = subkeys.find(name);
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    // Only ever sets `created` to true and never clears it, so the caller starts it at false and
    // can pass the same flag down a whole path.
    Node& childOrCreate(std::string_view name, bool& created)
    {
        auto it = subkeys.find(name);
        if (it != subkeys.end())
            return *it->second;
        created = true;
        return *subkeys.emplace(std::string(name), std::make_unique<Node>()).first->second;
    }
    // The pointer goes into the values vector, so it holds only until the next setValue or
    // eraseValue on this node.
    const Value* value(std::string_view name) const
    {
        auto it = valueIndex.find(name);
        return it == valueIndex.end() ? nullptr : &values[it->second];
    }
    void setValue(std::string_view name, std::uint32_t type, std::string data)
    {
        // An existing value keeps its place and its first spelling; only type and data change.
        if (auto it = valueIndex.find(name); it != valueIndex.end()) {
            values[it->second].type = type;
            values[it->second].data = std::move(data);
            return;
        }
        // The index entry takes values.size() before the push, which is the position the new value
        // is about to get.
        valueIndex.emplace(std::string(name), values.size());
        values.push_back({std::string(name), type, std::move(data)});
    }
    bool eraseValue(std::string_view name)
    {
        auto it = valueIndex.find(name);
        if (it == valueIndex.end())
            return false;
        const std::size_t pos = it->second;
        valueIndex.erase(it);
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(pos));
        // Positions behind the removed value move down by one. With a=0, b=1, c=2, erasing b
        // leaves a=0 and c=1; without this step c would point past the end.
        for (auto& entry : valueIndex)
            if (entry.second > pos)
                --entry.second;
        return true;
    }
};

using Path = std::vector<std::string>;

// An empty path gives the root itself; the first part that is not there ends the walk with null.
Node* find(Node& root, const Path& path)
{
    Node* n = &root;
    for (const auto& c : path)
        if (!(n = n->child(c)))
            return nullptr;
    return n;
}

// Makes each missing level on the way. `created` ends up true if at least one level was new, not
// just the last.
Node& create(Node& root, const Path& path, bool& created)
{
    Node* n = &root;
    for (const auto& c : path)
        n = &n->childOrCreate(c, created);
    return *n;
}

// ---- Text form ---------------------------------------------------------------------------

constexpr std::string_view kHeader = "REGEDIT4";
// Bounds that keep a damaged or hostile hive file from exhausting the stack or memory.
constexpr std::size_t kMaxDepth = 512;               // key levels below a root
// Checked against the file size before reading, so a larger file is never loaded and the hive
// reports ERROR_BADDB.
constexpr off_t kMaxHiveBytes = 64L * 1024 * 1024;
constexpr const char* kHexDigits = "0123456789abcdef";

// Decides whether a REG_SZ can stand between quotes. The format is read line by line, so a line
// break inside would split the entry; such texts are written as hex instead.
bool fitsQuoted(std::string_view text)
{
    return isValidUtf8(text) && text.find_first_of("\r\n", 0) == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

void appendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        // Only these two characters are escaped, and Parser::quoted accepts a backslash before
        // just these two. Change both sides together.
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// Writes "41,0a,42" style lists on one line with no wrapping; the parser accepts both this and
// wrapped lists.
void appendHex(std::string& out, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out.push_back(',');
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 15]);
    }
}

void appendValue(std::string& out, const Value& v)
{
    // The default value has the empty name and is written as a bare @.
    if (v.name.empty())
        out.push_back('@');
    else
        appendQuoted(out, v.name);
    out.push_back('=');
    const bool text = v.type == REG_SZ || v.type == REG_EXPAND_SZ;
    // A text that fails fitsQuoted falls through to the hex branch, so no text is lost for its
    // content.
    if (v.type == REG_SZ && fitsQuoted(v.data)) {
        appendQuoted(out, v.data);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        std::uint32_t x = 0;
        // Joins the bytes from the highest down, whatever the byte order of the machine: 0a 00 00
        // 00 becomes 0x0000000a and is written as dword:0000000a. A REG_DWORD of another length
        // goes out as hex with its bytes unchanged.
        for (int i = 3; i >= 0; --i)
            x = (x << 8) | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            // The type number is written in hex digits, and Parser::value reads it back with
            // hexNumber.
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
            out += buf;
        }
        // Texts get their terminating zero in hex form, which the parser cuts off again. "A", line
        // feed, "B" is written as 41,0a,42,00.
        if (text) {
            std::string bytes = v.data;
            bytes.push_back('\0');
            appendHex(out, bytes);
        } else {
            appendHex(out, v.data);
        }
    }
    out.push_back('\n');
}

// Writes a key before its subkeys, each under its full path from the root name. The recursion is
// as deep as the tree, which kMaxDepth bounds both in the parser and in Impl::run.
void appendKey(std::string& out, const Node& node, const std::string& path, bool isRoot)
{
    // A key without values still gets its section line, or it would be gone after the next read.
    // Only a root without values is left out, as it exists anyway.
    if (!isRoot || !node.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& v : node.values)
            appendValue(out, v);
        out.push_back('\n');
    }
    for (const auto& [name, child] : node.subkeys)
        appendKey(out, *child, path + '\\' + name, false);
}

std::string serialize(const Node& root, std::string_view rootName)
{
    std::string out(kHeader);
    out += "\n\n";
    appendKey(out, root, std::string(rootName), true);
    return out;
}

// Names are stored as given; only bytes that would break the file's line form are refused.
bool validName(std::string_view name)
{
    // The length 3 is needed because the set starts with a zero byte; built from the bare literal,
    // the view would be empty and refuse nothing.
    return name.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// Reads what serialize writes, plus comments, a byte order mark, CRLF line ends and wrapped hex
// lists. It is strict: the first line it can't read fails the whole text. The root it fills may
// then hold part of the content, so the caller must drop it. Both views must outlive the parser.
class Parser {
public:
    Parser(std::string_view text, std::string_view rootName) : text_(text), rootName_(rootName) {}

    // False when the text is not a hive of this root.
    bool parse(Node& root)
    {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            text_.remove_prefix(3);
        bool header = false;
        // Stays null until the first section, so a value before any section is refused. It remains
        // valid as later sections add keys, because nodes don't move.
        Node* current = nullptr;
        std::string line;
        while (nextLine(line)) {
            if (line.empty() || line[0] == ';')
                continue;
            if (!header) {
                // Blank lines and comments may come before the header, but the first other line
                // must equal it exactly.
                if (line != kHeader)
                    return false;
                header = true;
                continue;
            }
            if (line[0] == '[') {
                // A lone "[" fails the test on its last character, so size() - 2 cannot wrap below
                // zero.
                if (line.back() != ']' || !(current = section(root, line.substr(1, line.size() - 2))))
                    return false;
                continue;
            }
            if (!current)
                return false;
            // Hex lists may continue over several lines ending in '\'.
            while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
                line.pop_back();
                std::string more;
                // A backslash on the last line promises more bytes that never come, so the text
                // counts as damaged.
                if (!nextLine(more))
                    return false;
                // Drops the indent of the continuation line. A blank one adds nothing and also
                // ends the list, since the joined line then no longer ends in a backslash, unless
                // an earlier one remains.
                const auto start = more.find_first_not_of(" \t");
                line += start == std::string::npos ? std::string() : more.substr(start);
            }
            if (!value(*current, line))
                return false;
        }
        return true;  // an empty file is an empty hive
    }

private:
    // Takes the next line off text_ without its line end, LF or CRLF. The last line needs no line
    // end; false means the text is used up.
    bool nextLine(std::string& line)
    {
        if (text_.empty())
            return false;
        const auto nl = text_.find('\n');
        line.assign(text_.substr(0, nl));
        text_.remove_prefix(nl == std::string_view::npos ? text_.size() : nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }

    // Finds or makes the key of a section line. For "HKEY_CURRENT_USER\Software\X" the parts are
    // three; the first must name this hive's root and is dropped, leaving Software and X. Two
    // sections for the same key add to one node.
    Node* section(Node& root, std::string_view path)
    {
        Path parts;
        std::size_t start = 0;
        for (;;) {
            const auto end = path.find('\\', start);
            parts.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
            // Unlike splitPath, this refuses empty parts, so a doubled or trailing backslash in
            // the file is an error.
            if (parts.back().empty() || !validName(parts.back()))
                return nullptr;
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        // The + 1 is for the root name, which is still in the list here, so at most kMaxDepth
        // levels remain below the root.
        if (parts.size() > kMaxDepth + 1 || !sameName(parts.front(), rootName_))
            return nullptr;
        parts.erase(parts.begin());
        bool created = false;
        return &create(root, parts, created);
    }

    // Reads a quoted text at line[pos]; leaves pos after the closing quote.
    static bool quoted(const std::string& line, std::size_t& pos, std::string& out)
    {
        if (pos >= line.size() || line[pos] != '"')
            return false;
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c == '\\') {
                // A backslash must be followed by a quote or another backslash; one at the end of
                // the line or before anything else is an error.
                if (++pos >= line.size() || (line[pos] != '\\' && line[pos] != '"'))
                    return false;
                c = line[pos];
            }
            out.push_back(c);
        }
        // The line ended before a closing quote.
        return false;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = asciiLower(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    static bool hexNumber(std::string_view s, std::uint32_t& out)
    {
        // Eight digits fill 32 bits, so with this limit the shift below never pushes digits out at
        // the top.
        if (s.empty() || s.size() > 8)
            return false;
        out = 0;
        for (char c : s) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            out = (out << 4) | static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // Reads pairs such as "0a, ff", with blanks allowed around them. An empty list gives empty
    // data, while a single digit or a comma at the end is refused.
    static bool hexBytes(std::string_view s, std::string& out)
    {
        std::size_t i = 0;
        auto skipSpace = [&] {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
                ++i;
        };
        skipSpace();
        if (i == s.size())
            return true;
        for (;;) {
            skipSpace();
            if (i + 2 > s.size())
                return false;
            const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            skipSpace();
            if (i == s.size())
                return true;
            if (s[i++] != ',')
                return false;
        }
    }

    // Reads one entry into the node. For "Count"=dword:0000000a, quoted leaves pos at 7, the place
    // of the equals sign, and the bytes stored are 0a 00 00 00. A name that comes twice keeps the
    // last value. parse never passes an empty line, so line[0] can be read.
    static bool value(Node& node, const std::string& line)
    {
        std::size_t pos = 0;
        std::string name;
        if (line[0] == '@')
            pos = 1;
        else if (!quoted(line, pos, name) || !validName(name))
            return false;
        if (pos >= line.size() || line[pos] != '=')
            return false;
        const std::string_view rest = std::string_view(line).substr(pos + 1);
        if (!rest.empty() && rest[0] == '"') {
            std::string text;
            std::size_t p = pos + 1;
            // The closing quote must end the line; text behind it is an error rather than being
            // ignored.
            if (!quoted(line, p, text) || p != line.size() || text.find('\0') != std::string::npos)
                return false;
            node.setValue(name, REG_SZ, std::move(text));
            return true;
        }
        if (rest.substr(0, 6) == "dword:") {
            std::uint32_t x;
            if (!hexNumber(rest.substr(6), x))
                return false;
            std::string data(4, '\0');
            // Stores the lowest byte first, the layout that setDword and readDword use too.
            for (int i = 0; i < 4; ++i)
                data[i] = static_cast<char>((x >> (8 * i)) & 0xFF);
            node.setValue(name, REG_DWORD, std::move(data));
            return true;
        }
        std::uint32_t type;
        std::string_view list;
        if (rest.substr(0, 4) == "hex:") {
            type = REG_BINARY;
            list = rest.substr(4);
        } else if (rest.substr(0, 4) == "hex(") {
            // For hex(2):41,00 the ")" is at 5, so the type is the digits from 4 up to it and the
            // list starts at 7.
            const auto close = rest.find("):");
            if (close == std::string_view::npos || !hexNumber(rest.substr(4, close - 4), type))
                return false;
            list = rest.substr(close + 2);
        } else {
            return false;
        }
        std::string data;
        if (!hexBytes(list, data))
            return false;
        // Cuts a text at its first zero byte. With no zero, find gives npos and the min keeps the
        // full size, so a list without a terminator is accepted as well.
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            data.resize(std::min(data.size(), data.find('\0')));
        node.setValue(name, type, std::move(data));
        return true;
    }

    std::string_view text_;
    std::string_view rootName_;
};

// ---- Names and paths ---------------------------------------------------------------------

// Splits "a\b\c" into its parts, skipping empty ones. False on a name that cannot be stored.
bool splitPath(std::string_view path, Path& out)
{
    // The loop runs up to and including size(), so an empty path makes one pass, adds nothing and
    // succeeds. Parts are appended to what `out` holds, which lets run put a prefix and a key path
    // in front.
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            if (!validName(part))
                return false;
            out.emplace_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The reverse of splitPath for parts that are not empty. No parts give the empty path, which
// stands for the root.
std::string joinPath(const Path& path)
{
    std::string out;
    for (const auto& p : path) {
        if (!out.empty())
            out.push_back('\\');
        out += p;
    }
    return out;
}

// Counts the terminating zero that the stored data of a text lacks: "abc" takes 4 bytes, a
// REG_DWORD 4.
std::uint32_t storedSize(const RegValue& v)
{
    const bool text = v.type == REG_SZ || v.type == REG_EXPAND_SZ;
    return static_cast<std::uint32_t>(v.data.size() + (text ? 1 : 0));
}

// The RegQueryValueEx buffer rules over a whole value.
LSTATUS copyOut(const RegValue& v, std::uint32_t* type, void* data, std::uint32_t* size)
{
    const std::uint32_t needed = storedSize(v);
    // Without a size there is no telling how much room the buffer has.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (type)
        *type = v.type;
    // With neither data nor size, the call just tests for the value and reports its type. With
    // size alone, it reports the bytes needed.
    if (!size)
        return ERROR_SUCCESS;
    if (data) {
        // A buffer that is too small gets no part of the value. For "abc" and a size of 3, the
        // size becomes 4 and the caller can try again; the type has been set already.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v.data.data(), v.data.size());
        if (needed > v.data.size())
            static_cast<char*>(data)[v.data.size()] = '\0';
    }
    *size = needed;
    return ERROR_SUCCESS;
}

bool isText(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// ---- Files -------------------------------------------------------------------------------

bool readAll(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal may interrupt the read before any data came; that is no error, so it tries
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The same inode, size and both times mean the tree in memory still fits the file. The inode finds
// a file replaced by rename, the size and times find one written in place.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Sets the descriptor to -1, so a second call does nothing and cannot close a number that was
// reused meanwhile.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// One hive file with its lock file and the tree last read from it.
struct Hive {
    Hive(const char* file, const char* root) : fileName(file), rootName(root) {}

    const char* fileName;  // "HKCU.reg"
    const char* rootName;  // "HKEY_CURRENT_USER"
    // The locks are on a file of their own, because commit replaces the hive file by rename: a
    // lock on that would stay with the old inode while others lock the new one.
    int lockFd = -1;
    // The file the tree was read from is kept open, so its inode cannot be reused by a later
    // file and the identity check below stays exact.
    int fileFd = -1;
    bool known = false;    // tree reflects the file described by `missing` / `loaded`
    bool missing = false;  // the file did not exist
    // Taken with fstat from the open descriptor, so it describes the very file that was read or
    // written.
    struct stat loaded {};
    // The result for the loaded file. It is kept so that a damaged file which has not changed is
    // reported again without being parsed again.
    LSTATUS status = ERROR_SUCCESS;
    Node tree;

    // Drops the tree and its file, so that the next refresh reads from disk. `missing`, `loaded`
    // and `status` keep old values, which mean nothing while `known` is false.
    void forget()
    {
        known = false;
        closeFd(fileFd);
        tree = Node();
    }
};

// Holds an flock until the end of the scope. The descriptor is borrowed: it is unlocked here but
// closed by Impl.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock()
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_UN);
    }
    bool lock(int fd, bool exclusive)
    {
        // Waits as long as another holder is in the way; only an interrupting signal makes it ask
        // again.
        while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0)
            if (errno != EINTR)
                return false;
        fd_ = fd;
        return true;
    }

private:
    int fd_ = -1;
};

}  // namespace

// ---- Store -------------------------------------------------------------------------------

struct Registry::Impl {
    fs::path folder;
    std::mutex mutex;
    int dirFd = -1;
    Hive user{"HKCU.reg", "HKEY_CURRENT_USER"};
    Hive machine{"HKLM.reg", "HKEY_LOCAL_MACHINE"};

    ~Impl()
    {
        for (Hive* h : {&user, &machine}) {
            closeFd(h->lockFd);
            closeFd(h->fileFd);
        }
        closeFd(dirFd);
    }

    // Opens only what is not open yet, so after a failure the next call goes on from there, and
    // later calls cost three comparisons.
    bool openFiles()
    {
        if (dirFd >= 0 && user.lockFd >= 0 && machine.lockFd >= 0)
            return true;
        if (!ensureDir(folder))
            return false;
        if (dirFd < 0)
            dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Both lock files are opened even when the call needs one hive. They are never renamed or
        // removed here, so processes using the folder lock the same files.
        for (Hive* h : {&user, &machine})
            if (h->lockFd < 0)
                h->lockFd = ::open((folder / (std::string(h->fileName) + ".lock")).c_str(),
                                   O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return dirFd >= 0 && user.lockFd >= 0 && machine.lockFd >= 0;
    }

    // Brings the tree up to date with the file. Called with the hive's lock held.
    LSTATUS refresh(Hive& h)
    {
        const fs::path path = folder / h.fileName;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // Only a file that is not there counts as an empty hive. Any other error must not look
            // like one, or the next commit would replace the real content.
            if (errno != ENOENT)
                return ERROR_REGISTRY_IO_FAILED;
            // If the file was already known to be missing, the empty tree is still right and
            // stays.
            if (!(h.known && h.missing)) {
                h.forget();
                h.known = h.missing = true;
                h.status = ERROR_SUCCESS;
            }
            return ERROR_SUCCESS;
        }
        // The common case: nothing changed since the last read or commit, so the tree is used
        // without touching the file.
        if (h.known && !h.missing && sameFile(st, h.loaded))
            return h.status;

        h.forget();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return ERROR_REGISTRY_IO_FAILED;
        std::string text;
        // A file over the limit is not read but does not fail here; the size test below turns it
        // into ERROR_BADDB.
        if (::fstat(fd, &h.loaded) != 0 || (h.loaded.st_size <= kMaxHiveBytes && !readAll(fd, text))) {
            ::close(fd);
            return ERROR_REGISTRY_IO_FAILED;
        }
        h.fileFd = fd;
        h.known = true;
        h.missing = false;
        // Parses into a separate tree, so that a text which fails halfway leaves h.tree empty.
        Node tree;
        if (h.loaded.st_size <= kMaxHiveBytes && Parser(text, h.rootName).parse(tree)) {
            h.tree = std::move(tree);
            h.status = ERROR_SUCCESS;
        } else {
            h.status = ERROR_BADDB;  // left as it is on disk; every call reports it
        }
        return h.status;
    }

    // Writes the tree to the hive file: temporary file, fsync, rename, fsync of the folder.
    LSTATUS commit(Hive& h)
    {
        // The file is written as a whole on each change. The caller must hold the hive's exclusive
        // lock, which also keeps two writers from sharing the one temporary name.
        const std::string text = serialize(h.tree, h.rootName);
        const fs::path path = folder / h.fileName;
        const fs::path tmp = folder / (std::string(h.fileName) + ".tmp");
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The order matters: the data must be on disk before the rename gives it the real name, or
        // a crash could leave an incomplete file in place. Readers see the old file or the new
        // one, never a mix.
        bool ok = fd >= 0 && WriteAll(fd, text) && ::fsync(fd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) {
            if (fd >= 0) {
                ::close(fd);
                ::unlink(tmp.c_str());
            }
            h.forget();  // the tree holds a change that is not on disk
            return ERROR_REGISTRY_IO_FAILED;
        }
        ::fsync(dirFd);
        closeFd(h.fileFd);
        // The descriptor now belongs to the file under the real name, so the next refresh
        // recognises our own write and does not read it back.
        h.fileFd = fd;
        // Asked after the rename, since a rename can change the inode's ctime and an earlier stat
        // would then not match. If it fails, `known` is false and the next call reads the file.
        h.known = ::fstat(fd, &h.loaded) == 0;
        h.missing = false;
        h.status = ERROR_SUCCESS;
        return ERROR_SUCCESS;
    }

    // Which hives a key lives in and its path inside each.
    struct Target {
        Hive* primary = nullptr;    // where writes go (HKCU for HKCR)
        Hive* secondary = nullptr;  // HKLM for HKCR, read and deleted through the view
        Path prefix;                // Software\Classes for HKCR
    };

    // Fills in the hives for a root; false for None or an unknown number, which run reports as an
    // invalid handle.
    bool target(RootKey root, Target& t)
    {
        switch (root) {
        case RootKey::CurrentUser:
            t.primary = &user;
            return true;
        case RootKey::LocalMachine:
            t.primary = &machine;
            return true;
        case RootKey::ClassesRoot:
            t.primary = &user;
            t.secondary = &machine;
            t.prefix = {"Software", "Classes"};
            return true;
        case RootKey::None:
            break;
        }
        return false;
    }

    // Runs fn with the key's hives locked and fresh. fn gets the target and the key's path
    // (prefix, key path and subKey joined).
    template <typename Fn>
    LSTATUS run(const RegKey& key, std::string_view subKey, bool exclusive, Fn&& fn)
    {
        Target t;
        if (!target(key.root, t))
            return ERROR_INVALID_HANDLE;
        // A bad path in the key itself is an invalid handle, a bad subKey an invalid parameter.
        // For HKCR and the key path ".txt", keyPath is Software, Classes, .txt.
        Path keyPath = t.prefix;
        if (!splitPath(key.path, keyPath))
            return ERROR_INVALID_HANDLE;
        Path full = keyPath;
        // The depth includes the HKCR prefix. Keeping to the parser's limit means a key that was
        // made here can be read back.
        if (!splitPath(subKey, full) || full.size() > kMaxDepth)
            return ERROR_INVALID_PARAMETER;

        // The mutex is needed besides the file locks: threads here share one lock descriptor, and
        // flock does not hold back a second call on the same descriptor. It is held while fn runs,
        // so fn must not call run again. The file locks are declared later and so are released
        // first.
        std::lock_guard guard(mutex);
        if (!openFiles())
            return ERROR_REGISTRY_IO_FAILED;
        // Locks are always taken user hive first, so two views never deadlock.
        FileLock first, second;
        if (!first.lock(t.primary->lockFd, exclusive))
            return ERROR_REGISTRY_IO_FAILED;
        if (t.secondary && !second.lock(t.secondary->lockFd, exclusive))
            return ERROR_REGISTRY_IO_FAILED;
        // A hive that cannot be read fails the call, even if the other one has the key.
        for (Hive* h : {t.primary, t.secondary})
            if (h)
                if (LSTATUS rc = refresh(*h); rc != ERROR_SUCCESS)
                    return rc;
        // The key the caller holds must still exist.
        const bool isRoot = keyPath.size() == t.prefix.size();
        // A root needs no node: HKCR is valid even when neither hive has Software\Classes. Other
        // keys must still be in at least one hive, as another process may have deleted them.
        if (!isRoot && !find(t.primary->tree, keyPath) && !(t.secondary && find(t.secondary->tree, keyPath)))
            return ERROR_KEY_DELETED;
        return fn(t, full);
    }

    // The value as the key sees it (HKCU first in the merged view).
    static const Value* lookup(const Target& t, const Path& path, std::string_view name)
    {
        // A value missing in the user hive is looked up in the machine hive even when the user
        // hive has the key, so the two are merged value by value.
        for (Hive* h : {t.primary, t.secondary})
            if (h)
                if (const Node* n = find(h->tree, path))
                    if (const Value* v = n->value(name))
                        return v;
        return nullptr;
    }

    static bool exists(const Target& t, const Path& path)
    {
        return find(t.primary->tree, path) || (t.secondary && find(t.secondary->tree, path));
    }

    LSTATUS getValue(const RegKey& key, std::string_view name, RegValue& out)
    {
        if (!validName(name))
            return ERROR_INVALID_PARAMETER;
        // The value is copied out under the lock, as the pointer into the tree is good only until
        // the next refresh or change.
        return run(key, {}, false, [&](Target& t, const Path& path) {
            const Value* v = lookup(t, path, name);
            if (!v)
                return ERROR_FILE_NOT_FOUND;
            out.type = v->type;
            out.data = v->data;
            return ERROR_SUCCESS;
        });
    }

    LSTATUS setValue(const RegKey& key, std::string_view name, std::uint32_t type, std::string data)
    {
        if (!validName(name))
            return ERROR_INVALID_PARAMETER;
        return run(key, {}, true, [&](Target& t, const Path& path) {
            bool created = false;
            // Writes go to the primary hive. Through HKCR, a key that so far exists only in the
            // machine hive is made in the user hive here.
            Node& n = create(t.primary->tree, path, created);
            // If this value is already there, its key was too, so create has added nothing and the
            // tree still matches the file. Only the user hive is compared: an equal value in the
            // machine hive does not stop the write.
            if (const Value* v = n.value(name); v && v->type == type && v->data == data)
                return ERROR_SUCCESS;  // unchanged: skip the write
            n.setValue(name, type, std::move(data));
            return commit(*t.primary);
        });
    }

    LSTATUS enumKey(const RegKey& key, std::uint32_t index, std::string& name)
    {
        return run(key, {}, false, [&](Target& t, const Path& path) {
            // Merges the subkeys of both hives in name order. emplace keeps the first entry, so a
            // name found in both counts once, in the user hive's spelling. The views point into
            // the trees and are valid under the lock.
            std::map<std::string_view, int, NameLess> merged;
            for (Hive* h : {t.primary, t.secondary})
                if (h)
                    if (const Node* n = find(h->tree, path))
                        for (const auto& entry : n->subkeys)
                            merged.emplace(entry.first, 0);
            // The list is built anew on each call, so keys added or deleted between calls shift
            // the indexes.
            if (index >= merged.size())
                return ERROR_NO_MORE_ITEMS;
            name = std::string(std::next(merged.begin(), index)->first);
            return ERROR_SUCCESS;
        });
    }

    LSTATUS enumValue(const RegKey& key, std::uint32_t index, std::string& name, RegValue* value)
    {
        return run(key, {}, false, [&](Target& t, const Path& path) {
            // Lists the user hive's values in creation order, then those of the machine hive that
            // the user hive does not have. This matches lookup, where the user hive wins.
            std::vector<const Value*> merged;
            for (Hive* h : {t.primary, t.secondary})
                if (h)
                    if (const Node* n = find(h->tree, path))
                        for (const auto& v : n->values) {
                            bool shadowed = false;
                            for (const Value* m : merged)
                                shadowed = shadowed || sameName(m->name, v.name);
                            if (!shadowed)
                                merged.push_back(&v);
                        }
            if (index >= merged.size())
                return ERROR_NO_MORE_ITEMS;
            const Value& v = *merged[index];
            name = v.name;
            if (value) {
                value->type = v.type;
                value->data = v.data;
            }
            return ERROR_SUCCESS;
        });
    }
};

// Only notes the folder; files are opened by the first call that needs them.
Registry::Registry(fs::path folder) : impl_(std::make_unique<Impl>())
{
    impl_->folder = std::move(folder);
}

Registry::~Registry() = default;

Registry& Registry::standard()
{
    // Never destroyed: calls made while the process exits still find their store.
    static std::mutex lock;
    // One store per folder. The folder is asked for on each call, so if it changes, the caller
    // gets another store while references to the earlier one stay valid.
    static auto* stores = new std::map<fs::path, std::unique_ptr<Registry>>;
    const fs::path dir = registryDir();
    std::lock_guard guard(lock);
    auto& slot = (*stores)[dir];
    if (!slot)
        slot = std::make_unique<Registry>(dir);
    return *slot;
}

const fs::path& Registry::folder() const { return impl_->folder; }

LSTATUS Registry::openKey(const RegKey& parent, std::string_view subKey, RegKey& result)
{
    return impl_->run(parent, subKey, false, [&](Impl::Target& t, const Path& path) {
        // A root opens even with no node behind it, as in the check in run.
        if (!Impl::exists(t, path) && path.size() > t.prefix.size())
            return ERROR_FILE_NOT_FOUND;
        // The result holds the path below the root without the HKCR prefix, which run adds again
        // on each use. It is a name and not an open handle, so nothing has to be closed.
        result = RegKey{parent.root, joinPath(Path(path.begin() + t.prefix.size(), path.end()))};
        return ERROR_SUCCESS;
    });
}

LSTATUS Registry::createKey(const RegKey& parent, std::string_view subKey, RegKey& result, bool* created)
{
    return impl_->run(parent, subKey, true, [&](Impl::Target& t, const Path& path) {
        bool made = false;
        LSTATUS rc = ERROR_SUCCESS;
        // Through HKCR, a key that exists in either hive counts as existing and is not made again
        // in the user hive.
        if (!Impl::exists(t, path)) {
            create(t.primary->tree, path, made);
            if (made)
                rc = impl_->commit(*t.primary);
        }
        if (rc != ERROR_SUCCESS)
            return rc;
        // Set only on success, like result; a failed commit leaves both untouched.
        if (created)
            *created = made;
        result = RegKey{parent.root, joinPath(Path(path.begin() + t.prefix.size(), path.end()))};
        return ERROR_SUCCESS;
    });
}

LSTATUS Registry::deleteKey(const RegKey& parent, std::string_view subKey)
{
    return impl_->run(parent, subKey, true, [&](Impl::Target& t, const Path& path) {
        if (path.size() <= t.prefix.size() || path.empty())
            return ERROR_INVALID_PARAMETER;  // a root
        // The parent is needed because a node can only be erased from its parent's map. An empty
        // subKey deletes the key `parent` itself.
        const Path up(path.begin(), path.end() - 1);
        bool found = false;
        // Deletes from both hives; otherwise the machine hive's key would show through the view
        // after the user hive's was gone. Each hive is committed on its own, so if the second
        // fails, the first deletion stays.
        for (Hive* h : {t.primary, t.secondary}) {
            if (!h)
                continue;
            Node* p = find(h->tree, up);
            if (!p || !p->child(path.back()))
                continue;
            found = true;
            // Erases the whole subtree with its values, as each node owns its children.
            p->subkeys.erase(p->subkeys.find(path.back()));
            if (LSTATUS rc = impl_->commit(*h); rc != ERROR_SUCCESS)
                return rc;
        }
        return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS Registry::queryValue(const RegKey& key, std::string_view name, std::uint32_t* type, void* data,
                             std::uint32_t* size)
{
    RegValue v;
    if (LSTATUS rc = impl_->getValue(key, name, v); rc != ERROR_SUCCESS)
        return rc;
    // Works on the copy in v, so the caller's buffer is filled after the locks are released.
    return copyOut(v, type, data, size);
}

LSTATUS Registry::getValue(const RegKey& key, std::string_view name, RegValue& value)
{
    return impl_->getValue(key, name, value);
}

namespace {

// The bytes as a value of that type is stored: a text up to its first zero byte and valid
// UTF-8, a REG_DWORD of exactly 4 bytes.
LSTATUS storedForm(std::uint32_t type, std::string& bytes)
{
    if (isText(type)) {
        // Callers may pass the terminating zero or leave it out: "abc" with size 3 or 4 stores the
        // same 3 bytes.
        bytes.resize(std::min(bytes.size(), bytes.find('\0')));
        if (!isValidUtf8(bytes))
            return ERROR_INVALID_PARAMETER;
    } else if (type == REG_DWORD && bytes.size() != 4) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS Registry::setValue(const RegKey& key, std::string_view name, std::uint32_t type, const void* data,
                           std::uint32_t size)
{
    // Null data with size 0 is allowed and stores an empty value, except for REG_DWORD, which
    // storedForm refuses.
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    std::string bytes(static_cast<const char*>(data), data ? size : 0);
    if (LSTATUS rc = storedForm(type, bytes); rc != ERROR_SUCCESS)
        return rc;
    return impl_->setValue(key, name, type, std::move(bytes));
}

LSTATUS Registry::setValues(const RegKey& key, std::string_view subKey, const std::vector<RegNamedValue>& values)
{
    std::vector<RegNamedValue> stored = values;
    // Checks every entry before the hive is touched, so one bad entry means that none is stored.
    for (RegNamedValue& v : stored)
        if (!validName(v.name) || storedForm(v.value.type, v.value.data) != ERROR_SUCCESS)
            return ERROR_INVALID_PARAMETER;
    return impl_->run(key, subKey, true, [&](Impl::Target& t, const Path& path) {
        bool changed = false;
        // Starts out true if the key had to be made, so a new key is written even with an empty
        // list.
        Node& n = create(t.primary->tree, path, changed);
        for (RegNamedValue& v : stored) {
            // Entries are applied in order, so for a name given twice the last one wins. All
            // changes go out in one commit: other processes see all of them or none.
            if (const Value* old = n.value(v.name); old && old->type == v.value.type && old->data == v.value.data)
                continue;
            n.setValue(v.name, v.value.type, std::move(v.value.data));
            changed = true;
        }
        return changed ? impl_->commit(*t.primary) : ERROR_SUCCESS;
    });
}

LSTATUS Registry::setString(const RegKey& key, std::string_view name, std::string_view text, std::uint32_t type)
{
    if (!isText(type))
        return ERROR_INVALID_PARAMETER;
    return setValue(key, name, type, text.data(), static_cast<std::uint32_t>(text.size()));
}

LSTATUS Registry::setDword(const RegKey& key, std::string_view name, std::uint32_t value)
{
    unsigned char bytes[4];
    // Lowest byte first on any machine: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    return setValue(key, name, REG_DWORD, bytes, 4);
}

LSTATUS Registry::deleteValue(const RegKey& key, std::string_view name)
{
    if (!validName(name))
        return ERROR_INVALID_PARAMETER;
    return impl_->run(key, {}, true, [&](Impl::Target& t, const Path& path) {
        bool found = false;
        // Removes the value from both hives, so that a machine value does not reappear once the
        // user's is gone. As in deleteKey, each hive is committed separately.
        for (Hive* h : {t.primary, t.secondary}) {
            if (!h)
                continue;
            Node* n = find(h->tree, path);
            if (!n || !n->eraseValue(name))
                continue;
            found = true;
            if (LSTATUS rc = impl_->commit(*h); rc != ERROR_SUCCESS)
                return rc;
        }
        return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS Registry::enumKey(const RegKey& key, std::uint32_t index, std::string& name)
{
    return impl_->enumKey(key, index, name);
}

LSTATUS Registry::enumValue(const RegKey& key, std::uint32_t index, std::string& name, RegValue* value)
{
    return impl_->enumValue(key, index, name, value);
}

// ---- CP949 variants ----------------------------------------------------------------------

namespace {

// Converts a stored text value to CP949 in place.
LSTATUS toAnsi(RegValue& v)
{
    if (!isText(v.type))
        return ERROR_SUCCESS;
    // Fails when the text has a character that CP949 lacks, rather than handing out a changed
    // text.
    auto cp = utf8ToCp949(v.data);
    if (!cp)
        return ERROR_NO_UNICODE_TRANSLATION;
    v.data = std::move(*cp);
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS Registry::openKeyAnsi(const RegKey& parent, std::string_view subKey, RegKey& result)
{
    const auto sub = cp949ToUtf8(subKey);
    return sub ? openKey(parent, *sub, result) : ERROR_INVALID_PARAMETER;
}

LSTATUS Registry::createKeyAnsi(const RegKey& parent, std::string_view subKey, RegKey& result, bool* created)
{
    const auto sub = cp949ToUtf8(subKey);
    return sub ? createKey(parent, *sub, result, created) : ERROR_INVALID_PARAMETER;
}

LSTATUS Registry::deleteKeyAnsi(const RegKey& parent, std::string_view subKey)
{
    const auto sub = cp949ToUtf8(subKey);
    return sub ? deleteKey(parent, *sub) : ERROR_INVALID_PARAMETER;
}

LSTATUS Registry::queryValueAnsi(const RegKey& key, std::string_view name, std::uint32_t* type, void* data,
                                 std::uint32_t* size)
{
    const auto n = cp949ToUtf8(name);
    if (!n)
        return ERROR_INVALID_PARAMETER;
    RegValue v;
    if (LSTATUS rc = impl_->getValue(key, *n, v); rc != ERROR_SUCCESS)
        return rc;
    // Converts before copyOut, so the size reported is that of the CP949 text. A Hangul syllable
    // of 3 bytes in UTF-8 takes 2 here, and 3 with the terminating zero.
    if (LSTATUS rc = toAnsi(v); rc != ERROR_SUCCESS)
        return rc;
    return copyOut(v, type, data, size);
}

LSTATUS Registry::setValueAnsi(const RegKey& key, std::string_view name, std::uint32_t type, const void* data,
                               std::uint32_t size)
{
    const auto n = cp949ToUtf8(name);
    if (!n || (!data && size))
        return ERROR_INVALID_PARAMETER;
    // Other types are bytes without a character set and pass through unconverted.
    if (!isText(type))
        return setValue(key, *n, type, data, size);
    std::string_view text(static_cast<const char*>(data), data ? size : 0);
    // Cuts at the first zero before converting, so leftover bytes behind the terminator in the
    // caller's buffer cannot make the conversion fail.
    text = text.substr(0, text.find('\0'));
    const auto utf8 = cp949ToUtf8(text);
    if (!utf8)
        return ERROR_INVALID_PARAMETER;
    return setValue(key, *n, type, utf8->data(), static_cast<std::uint32_t>(utf8->size()));
}

LSTATUS Registry::deleteValueAnsi(const RegKey& key, std::string_view name)
{
    const auto n = cp949ToUtf8(name);
    return n ? deleteValue(key, *n) : ERROR_INVALID_PARAMETER;
}

LSTATUS Registry::setValuesAnsi(const RegKey& key, std::string_view subKey, const std::vector<RegNamedValue>& values)
{
    const auto sub = cp949ToUtf8(subKey);
    if (!sub)
        return ERROR_INVALID_PARAMETER;
    std::vector<RegNamedValue> utf8;
    utf8.reserve(values.size());
    // Converts the whole list before setValues is called, so a text or name that cannot be
    // converted leaves the registry unchanged.
    for (const RegNamedValue& v : values) {
        auto name = cp949ToUtf8(v.name);
        RegValue value = v.value;
        if (isText(value.type)) {
            value.data.resize(std::min(value.data.size(), value.data.find('\0')));
            auto text = cp949ToUtf8(value.data);
            if (!text)
                return ERROR_INVALID_PARAMETER;
            value.data = std::move(*text);
        }
        if (!name)
            return ERROR_INVALID_PARAMETER;
        utf8.push_back({std::move(*name), std::move(value)});
    }
    return setValues(key, *sub, utf8);
}

LSTATUS Registry::enumKeyAnsi(const RegKey& key, std::uint32_t index, std::string& name)
{
    std::string utf8;
    if (LSTATUS rc = enumKey(key, index, utf8); rc != ERROR_SUCCESS)
        return rc;
    auto cp = utf8ToCp949(utf8);
    // Differs from ERROR_NO_MORE_ITEMS, so a caller can tell a name that CP949 cannot hold from
    // the end of the list and go on with the next index.
    if (!cp)
        return ERROR_NO_UNICODE_TRANSLATION;
    name = std::move(*cp);
    return ERROR_SUCCESS;
}

LSTATUS Registry::enumValueAnsi(const RegKey& key, std::uint32_t index, std::string& name, RegValue* value)
{
    std::string utf8;
    RegValue v;
    if (LSTATUS rc = enumValue(key, index, utf8, &v); rc != ERROR_SUCCESS)
        return rc;
    auto cp = utf8ToCp949(utf8);
    if (!cp)
        return ERROR_NO_UNICODE_TRANSLATION;
    // The value is converted only if asked for, so listing just the names works even where a text
    // has no CP949 form. Neither output is set unless all conversions succeed.
    if (value) {
        if (LSTATUS rc = toAnsi(v); rc != ERROR_SUCCESS)
            return rc;
        *value = std::move(v);
    }
    name = std::move(*cp);
    return ERROR_SUCCESS;
}

std::string Registry::readString(const RegKey& key, std::string_view name, std::string_view fallback)
{
    RegValue v;
    // The fallback covers any failure and any type that is not a text. A stored empty text is
    // returned as it is, not replaced by the fallback.
    if (getValue(key, name, v) == ERROR_SUCCESS && isText(v.type))
        return v.data;
    return std::string(fallback);
}

std::uint32_t Registry::readDword(const RegKey& key, std::string_view name, std::uint32_t fallback)
{
    RegValue v;
    // The length is checked too, because a hive file can hold a REG_DWORD of another length in hex
    // form, and the loop below reads exactly 4 bytes.
    if (getValue(key, name, v) != ERROR_SUCCESS || v.type != REG_DWORD || v.data.size() != 4)
        return fallback;
    std::uint32_t x = 0;
    for (int i = 3; i >= 0; --i)
        x = (x << 8) | static_cast<unsigned char>(v.data[i]);
    return x;
}

}  // namespace tn::platform
