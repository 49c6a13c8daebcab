/*
 * Builds small Windows resource files in memory, byte by byte in little-endian order: a PE32
 * library image whose single section is a resource tree, and the bitmap, icon and cursor payloads
 * that go into such a tree or into a standalone icon file. The image builder works out the offsets
 * of the tree's directories before writing anything, so the writing order must match that layout
 * exactly. The group and file builders describe the same icon entries in two ways, by resource id
 * and by byte offset.
 */
#include "tools/testkit/PeFile.h"

#include "tools/testkit/TestKit.h"

#include <algorithm>

namespace tn::testkit {

namespace {

// Overwrites four bytes that already exist, for values known only after their place was written.
void set32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void pad(std::string& s, size_t multiple)
{
    while (s.size() % multiple)
        s += '\0';
}

// A directory header with `ids` integer-named entries.
void directory(std::string& s, size_t ids)
{
    putLe(s, 0, 4);  // characteristics
    putLe(s, 0, 4);  // time stamp
    putLe(s, 0, 4);  // version
    putLe(s, 0, 2);  // named entries
    putLe(s, uint32_t(ids), 2);
}

constexpr uint32_t kSectionRva = 0x1000;

}  // namespace

std::string peFile(const std::vector<PeResource>& resources)
{
    // Types in their first order, each with its resources.
    std::vector<std::pair<uint16_t, std::vector<const PeResource*>>> types;
    for (const PeResource& r : resources) {
        auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == r.type; });
        if (it == types.end())
            it = types.insert(types.end(), {r.type, {}});
        it->second.push_back(&r);
    }
    // Layout: root, then per type its name directory, then per resource its language directory,
    // then the data entries, then the data.
    const size_t rootSize = 16 + 8 * types.size();
    size_t at = rootSize;
    std::vector<size_t> nameDirs, languageDirs;
    for (const auto& t : types) {
        nameDirs.push_back(at);
        at += 16 + 8 * t.second.size();
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        languageDirs.push_back(at);
        at += 16 + 8;
    }
    const size_t dataEntries = at;
    at += 16 * resources.size();
    std::string section;
    directory(section, types.size());
    for (size_t t = 0; t < types.size(); ++t) {
        putLe(section, types[t].first, 4);
        // The high bit marks an offset to a further directory; the language entries below leave it
        // clear because they point at data entries. Offsets count from the start of the section.
        putLe(section, 0x80000000u | uint32_t(nameDirs[t]), 4);
    }
    // n numbers the resources in grouped order, not input order: types 3, 14, 3 are written as 3,
    // 3, 14. The three loops that use it must walk the types alike, or directories and data
    // entries would be mismatched.
    size_t n = 0;
    for (const auto& t : types) {
        directory(section, t.second.size());
        for (const PeResource* r : t.second) {
            putLe(section, r->id, 4);
            putLe(section, 0x80000000u | uint32_t(languageDirs[n++]), 4);
        }
    }
    n = 0;
    for (const auto& t : types)
        for (size_t i = 0; i < t.second.size(); ++i, ++n) {
            directory(section, 1);
            putLe(section, 0, 4);  // language neutral
            putLe(section, uint32_t(dataEntries + 16 * n), 4);
        }
    // Data entries (RVAs filled in once the data is placed), then the data.
    const size_t entriesAt = section.size();
    section.append(16 * resources.size(), '\0');
    n = 0;
    for (const auto& t : types)
        for (const PeResource* r : t.second) {
            pad(section, 4);
            const size_t entry = entriesAt + 16 * n++;
            set32(section, entry, kSectionRva + uint32_t(section.size()));
            set32(section, entry + 4, uint32_t(r->data.size()));
            section += r->data;
        }
    // Raw section data is sized in 0x200-byte file blocks, and both sizes in the section header
    // use this padded length.
    pad(section, 0x200);

    std::string image;
    image += "MZ";
    image.resize(0x3C, '\0');
    putLe(image, 0x40, 4);
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    image += std::string("PE\0\0", 4);
    putLe(image, 0x14C, 2);  // i386
    putLe(image, 1, 2);      // one section
    putLe(image, 0, 4);
    putLe(image, 0, 4);
    putLe(image, 0, 4);
    putLe(image, 224, 2);     // optional header: PE32 with 16 data directories
    putLe(image, 0x2102, 2);  // executable, 32-bit, library
    const size_t optional = image.size();
    putLe(image, 0x10B, 2);
    // Leaves the other optional header fields zero up to the directory count at offset 92. With
    // that count and 16 directories of 8 bytes, the total is the declared 224.
    image.resize(optional + 92, '\0');
    putLe(image, 16, 4);
    for (int d = 0; d < 16; ++d) {
        // Directory 2 is the resource directory; the others stay empty.
        putLe(image, d == 2 ? kSectionRva : 0, 4);
        putLe(image, d == 2 ? uint32_t(section.size()) : 0, 4);
    }
    std::string name = ".rsrc";
    name.resize(8, '\0');
    image += name;
    putLe(image, uint32_t(section.size()), 4);  // virtual size
    putLe(image, kSectionRva, 4);
    putLe(image, uint32_t(section.size()), 4);  // raw size
    putLe(image, kPeResourceFileOffset, 4);
    image.append(12, '\0');
    putLe(image, 0x40000040u, 4);  // initialised data, readable
    // The headers end at byte 352, so kPeResourceFileOffset must be no smaller, or this resize
    // would cut them off.
    image.resize(kPeResourceFileOffset, '\0');
    return image + section;
}

// Drops the 14-byte file header, which bitmap resources do not carry. Input shorter than that
// makes substr throw.
std::string bitmapResource(const std::string& bmpFile) { return bmpFile.substr(14); }

// Produces a 40-byte bitmap header, 32-bit pixels and a one-bit mask, with rows stored bottom up.
// argb is called twice for each pixel, so it must give the same answer both times.
std::string iconImage(int w, int h, const std::function<uint32_t(int x, int y)>& argb)
{
    std::string s;
    putLe(s, 40, 4);
    putLe(s, uint32_t(w), 4);
    // The height counts the colour rows and the mask rows together.
    putLe(s, uint32_t(2 * h), 4);
    putLe(s, 1, 2);
    putLe(s, 32, 2);
    putLe(s, 0, 4);
    putLe(s, uint32_t(w * h * 4), 4);
    s.append(16, '\0');
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            putLe(s, argb(x, y), 4);
    // Mask rows are rounded up to whole 32-bit words: width 16 takes 4 bytes, width 33 takes 8.
    const int maskStride = (w + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(size_t(maskStride), '\0');
        // A fully transparent pixel sets its mask bit, leftmost pixel in the highest bit: x = 10
        // sets 0x20 in byte 1.
        for (int x = 0; x < w; ++x)
            if ((argb(x, y) >> 24) == 0)
                row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
        s += row;
    }
    return s;
}

// A cursor resource starts with its hotspot, four bytes ahead of the image; an icon resource is
// the image alone.
std::string iconResource(const IconEntry& entry, bool cursor)
{
    std::string s;
    if (cursor) {
        putLe(s, entry.hotX, 2);
        putLe(s, entry.hotY, 2);
    }
    return s + entry.image;
}

// Ids run upward from firstId in entry order, so the images must be stored as resources under
// those same ids.
std::string iconGroup(const std::vector<IconEntry>& entries, uint16_t firstId, bool cursor)
{
    std::string s;
    putLe(s, 0, 2);
    putLe(s, cursor ? 2 : 1, 2);
    putLe(s, uint32_t(entries.size()), 2);
    uint16_t id = firstId;
    for (const IconEntry& e : entries) {
        if (cursor) {
            putLe(s, uint32_t(e.width), 2);
            putLe(s, uint32_t(e.height * 2), 2);
        } else {
            // The size has one byte here, so 256 is written as 0.
            s += char(e.width & 0xFF);
            s += char(e.height & 0xFF);
            s += '\0';
            s += '\0';
        }
        putLe(s, 1, 2);
        putLe(s, 32, 2);
        // Measured on the stored resource, so a cursor's size includes its four hotspot bytes.
        putLe(s, uint32_t(iconResource(e, cursor).size()), 4);
        putLe(s, id++, 2);
    }
    return s;
}

std::string iconFile(const std::vector<IconEntry>& entries, bool cursor)
{
    std::string s;
    putLe(s, 0, 2);
    putLe(s, cursor ? 2 : 1, 2);
    putLe(s, uint32_t(entries.size()), 2);
    // Images follow the 6-byte header and the 16-byte entries: with two entries the first image
    // starts at 38.
    uint32_t at = uint32_t(6 + 16 * entries.size());
    for (const IconEntry& e : entries) {
        s += char(e.width & 0xFF);
        s += char(e.height & 0xFF);
        s += '\0';
        s += '\0';
        // Cursor files keep the hotspot in the two fields where icon files hold the plane count
        // and bit depth.
        putLe(s, cursor ? e.hotX : 1, 2);
        putLe(s, cursor ? e.hotY : 32, 2);
        putLe(s, uint32_t(e.image.size()), 4);
        putLe(s, at, 4);
        at += uint32_t(e.image.size());
    }
    for (const IconEntry& e : entries)
        s += e.image;
    return s;
}

}  // namespace tn::testkit
