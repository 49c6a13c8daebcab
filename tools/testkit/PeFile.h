#pragma once
// Windows resource files for tests: a module image (PE) holding numbered resources, the group
// records of icons and cursors, icon images, and .ico / .cur files.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tn::testkit {

// Where peFile puts the resource section in the file (its directory starts there).
inline constexpr uint32_t kPeResourceFileOffset = 0x200;

struct PeResource {
    uint16_t type = 0;
    uint16_t id = 0;
    std::string data;
};

// A 32-bit library image with one section ".rsrc" that holds the resources: the types in the
// order they first appear, within a type the numbers in the order given, one language each.
std::string peFile(const std::vector<PeResource>& resources);

// An RT_BITMAP resource: a bitmap file without its 14-byte file header.
std::string bitmapResource(const std::string& bmpFile);

// An icon or cursor image: a 32-bit DIB of w x h (alpha kept) with its AND mask (set where the
// alpha is 0), the header's height doubled as icons store it.
std::string iconImage(int w, int h, const std::function<uint32_t(int x, int y)>& argb);

struct IconEntry {
    int width = 32, height = 32;
    std::string image;  // from iconImage
    uint16_t hotX = 0, hotY = 0;  // cursors only
};

// RT_GROUP_ICON or RT_GROUP_CURSOR data whose entries name the resources firstId, firstId + 1...
std::string iconGroup(const std::vector<IconEntry>& entries, uint16_t firstId, bool cursor);
// The RT_ICON or RT_CURSOR resource of one entry (a cursor's starts with its hotspot).
std::string iconResource(const IconEntry& entry, bool cursor);
// An .ico or .cur file of the entries.
std::string iconFile(const std::vector<IconEntry>& entries, bool cursor);

}  // namespace tn::testkit
