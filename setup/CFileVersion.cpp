/*
 * Finds the version resource in an ELF image and takes the product version from it.
 * findVersionSection does the ELF work through a ReadAt callback, so ReadVersionResource can read
 * pieces of a file and VersionResourceOfImage can copy from memory under the same bounds rule. The
 * bytes found are a tree of blocks, which QueryVersionValue walks by key with parseBlock.
 * CFileVersion joins these steps: Read leads to ReadNative and then ReadResource, and each clears
 * the old state first, so a failure leaves no earlier file's version.
 */
#include "setup/CFileVersion.h"

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "setup/SetupPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace tn::setup {

namespace {

constexpr size_t kMaxResource = 64 * 1024;
constexpr char kSectionName[] = ".tn_version";
constexpr uint32_t kNoBits = 8;        // SHT_NOBITS: a section with no bytes in the file
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX

// Reads n bytes at an offset of the image; false when the image ends before them.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t n)>;

// Builds the number from its last byte down, so the bytes 34 12 give 0x1234 whatever the host's
// byte order.
uint64_t le(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

std::optional<std::string> findVersionSection(const ReadAt& read)
{
    unsigned char h[64];
    // The first 16 bytes are laid out alike in both classes; byte 4 then tells whether the header
    // is 52 or 64 bytes long.
    if (!read(0, h, 16) || std::memcmp(h, "\x7F" "ELF", 4) != 0 || h[5] != 1)  // little-endian only
        return std::nullopt;
    const bool wide = h[4] == 2;
    if (!wide && h[4] != 1)
        return std::nullopt;
    if (!read(0, h, wide ? 64 : 52))
        return std::nullopt;
    const uint64_t shoff = wide ? le(h + 0x28, 8) : le(h + 0x20, 4);
    const uint64_t shentsize = le(h + (wide ? 0x3A : 0x2E), 2);
    uint64_t shnum = le(h + (wide ? 0x3C : 0x30), 2);
    uint64_t shstrndx = le(h + (wide ? 0x3E : 0x32), 2);
    // Larger entries are accepted, because the table is stepped by shentsize. The lower limit also
    // keeps section() from dividing by zero.
    if (shoff == 0 || shentsize < (wide ? 64u : 40u))
        return std::nullopt;

    auto section = [&](uint64_t index, Section& s) {
        unsigned char e[64];
        // Dividing first keeps shoff + index * shentsize from wrapping round to a small offset
        // that would pass the range check.
        if (index > (UINT64_MAX - shoff) / shentsize || !read(shoff + index * shentsize, e, wide ? 64 : 40))
            return false;
        s.name = uint32_t(le(e, 4));
        s.type = uint32_t(le(e + 4, 4));
        s.offset = wide ? le(e + 24, 8) : le(e + 16, 4);
        s.size = wide ? le(e + 32, 8) : le(e + 20, 4);
        s.link = uint32_t(le(e + (wide ? 40 : 24), 4));
        return true;
    };
    if (shnum == 0 || shstrndx == kExtendedIndex) {
        // Many sections: the real count and name table index live in section 0.
        Section zero;
        if (!section(0, zero))
            return std::nullopt;
        // The cap bounds the scan below. If section 0 gives zero as well, shnum - 1 wraps to the
        // largest value and section() refuses it.
        if (shnum == 0)
            shnum = std::min<uint64_t>(zero.size, 1u << 20);
        if (shstrndx == kExtendedIndex)
            shstrndx = zero.link;
    }
    // The section table comes last in the file (GNU ld and lld alike): its last entry must be
    // there, so a cut image is refused whatever order the linker gave the sections.
    Section last, names;
    if (!section(shnum - 1, last) || shstrndx >= shnum || !section(shstrndx, names) || names.type == kNoBits)
        return std::nullopt;

    for (uint64_t i = 0; i < shnum; ++i) {
        Section s;
        if (!section(i, s))
            return std::nullopt;
        char name[sizeof kSectionName];
        // The 12 bytes compared include the closing zero, so a longer name that only begins like
        // this one does not match. A name outside the table just passes its section over.
        if (s.name >= names.size || names.size - s.name < sizeof kSectionName ||
            names.offset > UINT64_MAX - s.name || !read(names.offset + s.name, name, sizeof name) ||
            std::memcmp(name, kSectionName, sizeof name) != 0)
            continue;
        // The first section of this name decides; if it is unusable, no later one is tried.
        if (s.type == kNoBits || s.size == 0 || s.size > kMaxResource)
            return std::nullopt;
        std::string bytes(s.size, '\0');
        if (!read(s.offset, bytes.data(), bytes.size()))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

constexpr size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

uint16_t u16(std::string_view r, size_t at)
{
    return uint16_t(uint8_t(r[at]) | (uint8_t(r[at + 1]) << 8));
}

// One block of the tree at `offset`, inside [offset, limit).
struct Block {
    // Offsets count from the start of the whole resource, not of the block.
    size_t keyOffset = 0;
    size_t keyChars = 0;
    size_t valueOffset = 0;
    size_t valueBytes = 0;
    size_t childrenOffset = 0;
    size_t end = 0;
};

// A block is three 16-bit words (length, value length, type), a zero-terminated UTF-16 key, the
// value and the child blocks, with the value and children starting at multiples of four. For a
// block at 0 with a 15-character key, the key's zero is at 36, so the value starts at 40; after a
// 52-byte value the children start at 92.
std::optional<Block> parseBlock(std::string_view r, size_t offset, size_t limit)
{
    if (offset > limit || limit - offset < 6)
        return std::nullopt;
    const size_t length = u16(r, offset);
    const size_t valueLength = u16(r, offset + 2);
    const uint16_t type = u16(r, offset + 4);
    if (length < 6 || length > limit - offset)
        return std::nullopt;
    Block b;
    b.end = offset + length;
    b.keyOffset = offset + 6;
    size_t at = b.keyOffset;
    for (;; at += 2) {
        if (at + 2 > b.end)
            return std::nullopt;
        if (u16(r, at) == 0)
            break;
    }
    b.keyChars = (at - b.keyOffset) / 2;
    // Type 1 is text, whose length counts 16-bit characters: 5 means 10 bytes.
    b.valueBytes = type == 1 ? valueLength * 2 : valueLength;
    // A block may end without padding, so the rounded offset is held at its end; otherwise the
    // subtraction below could wrap.
    b.valueOffset = std::min(align4(at + 2), b.end);
    if (b.valueBytes > b.end - b.valueOffset)
        return std::nullopt;
    b.childrenOffset = std::min(align4(b.valueOffset + b.valueBytes), b.end);
    return b;
}

bool keyIs(std::string_view r, const Block& b, std::string_view name)
{
    if (b.keyChars != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint16_t c = u16(r, b.keyOffset + 2 * i);
        // The range test must come first: 0x0156 cut to a char would be 0x56 and pass for "V".
        if (c > 0x7F || platform::asciiLower(char(c)) != platform::asciiLower(name[i]))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadVersionResource(const std::filesystem::path& path)
{
    // Opening a FIFO must not wait for a writer; only a regular file is read.
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const uint64_t size = uint64_t(st.st_size);
    return findVersionSection([&](uint64_t offset, void* out, size_t n) {
        if (offset > size || size - offset < n)
            return false;
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd.get(), static_cast<char*>(out) + done, n - done, off_t(offset + done));
            // Zero can mean that the file has shrunk since fstat gave its size; going on would
            // loop for ever.
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    });
}

std::optional<std::string> VersionResourceOfImage(std::string_view image)
{
    return findVersionSection([&](uint64_t offset, void* out, size_t n) {
        if (offset > image.size() || image.size() - offset < n)
            return false;
        std::memcpy(out, image.data() + offset, n);
        return true;
    });
}

// The answer is a view into r, so r must outlive it.
std::optional<std::string_view> QueryVersionValue(std::string_view r, std::string_view subBlock)
{
    auto block = parseBlock(r, 0, r.size());
    if (!block)
        return std::nullopt;
    while (!subBlock.empty()) {
        const size_t sep = subBlock.find('\\');
        const std::string_view name = subBlock.substr(0, sep);
        subBlock = sep == std::string_view::npos ? std::string_view() : subBlock.substr(sep + 1);
        // The empty name before a leading separator is skipped, so "\" stays at the root while
        // "\VarFileInfo\Translation" goes down two levels.
        if (name.empty())
            continue;
        std::optional<Block> found;
        for (size_t at = block->childrenOffset; at < block->end;) {
            auto child = parseBlock(r, at, block->end);
            if (!child)
                return std::nullopt;
            if (keyIs(r, *child, name)) {
                found = child;
                break;
            }
            // A parsed block is at least 6 bytes long, so the offset grows each time and the loop
            // ends.
            at = align4(child->end);
        }
        if (!found)
            return std::nullopt;
        block = found;
    }
    return r.substr(block->valueOffset, block->valueBytes);
}

std::optional<FixedFileInfo> FixedInfoOf(std::string_view resource)
{
    const auto value = QueryVersionValue(resource, "\\");
    if (!value || value->size() < 52)
        return std::nullopt;
    uint32_t f[13];
    // Thirteen 4-byte numbers make up the 52 bytes. They are assigned by position below, so the
    // order of the fields in FixedFileInfo matters.
    for (int i = 0; i < 13; ++i)
        f[i] = uint32_t(le(reinterpret_cast<const unsigned char*>(value->data()) + 4 * i, 4));
    if (f[0] != FixedFileInfo::kSignature)
        return std::nullopt;
    return FixedFileInfo{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
}

bool CFileVersion::Read(std::string_view ansiPath)
{
    Clear();
    const std::string native = NativePath(ansiPath);
    return !native.empty() && ReadNative(native);
}

bool CFileVersion::ReadNative(const std::filesystem::path& path)
{
    Clear();
    if (path.empty())
        return false;
    const auto resource = ReadVersionResource(path);
    return resource && ReadResource(*resource);
}

// On failure valid() is false and text() is empty, yet fixed() still holds the block when only the
// translation was lacking.
bool CFileVersion::ReadResource(std::string_view resource)
{
    Clear();
    resource_ = resource;
    const auto fixed = FixedInfoOf(resource_);
    if (!fixed)
        return false;
    fixed_ = *fixed;
    // A file without a translation table counts as having no version.
    const auto translation = QueryVersionValue(resource_, "\\VarFileInfo\\Translation");
    if (!translation || translation->size() < 4)
        return false;
    valid_ = true;
    text_ = FormatVersion(fixed_.productVersionMS, fixed_.productVersionLS, '.');
    return true;
}

void CFileVersion::Clear()
{
    resource_.clear();
    fixed_ = {};
    valid_ = false;
    text_.clear();
}

std::string FormatVersion(uint32_t ms, uint32_t ls, char separator)
{
    const char sep[2] = {separator, '\0'};
    return std::to_string(ms >> 16) + sep + std::to_string(ms & 0xFFFF) + sep + std::to_string(ls >> 16) + sep +
           std::to_string(ls & 0xFFFF);
}

}  // namespace tn::setup
