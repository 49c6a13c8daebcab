#include "skin/resources/PeResources.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <set>

namespace tn::skin {

namespace {

using platform::le16;
using platform::le32;

struct Section {
    uint32_t va = 0, span = 0;      // virtual address and the bytes of it the file holds
    uint32_t fileOffset = 0;
};

class Walker {
public:
    Walker(std::string_view image, std::vector<Section> sections) : d_(image), sections_(std::move(sections)) {}

    // The section whose bytes in the file hold all `size` bytes at `rva`.
    const Section* sectionOf(uint32_t rva, uint32_t size) const
    {
        for (const Section& s : sections_)
            if (rva >= s.va && uint64_t(rva) - s.va + size <= s.span)
                return &s;
        return nullptr;
    }
    std::optional<uint32_t> fileOffset(uint32_t rva, uint32_t size) const
    {
        const Section* s = sectionOf(rva, size);
        return s ? std::optional(s->fileOffset + (rva - s->va)) : std::nullopt;
    }

    // Walks the directory of the section at `rva`; false when it is damaged.
    bool walk(uint32_t rva, std::vector<PeResources::Resource>& out)
    {
        const Section* home = sectionOf(rva, 1);
        if (!home)
            return false;
        base_ = home->fileOffset + (rva - home->va);
        limit_ = home->span - (rva - home->va);
        const auto types = directory(0);
        if (!types)
            return false;
        for (const Entry& type : *types) {
            const auto names = below(type);
            if (!names)
                return false;
            for (const Entry& name : *names) {
                const auto languages = below(name);
                if (!languages)
                    return false;
                if (name.named || languages->empty())
                    continue;
                const Entry& first = languages->front();
                if (first.subdirectory || uint64_t(first.offset) + 16 > limit_)
                    return false;
                const uint32_t dataRva = le32(d_, base_ + first.offset);
                const uint32_t size = le32(d_, base_ + first.offset + 4);
                const auto at = fileOffset(dataRva, size);
                if (!at)
                    return false;
                if (out.size() >= kMaxResources)
                    return false;
                out.push_back({type.named ? RT_NAMED : int32_t(type.id), name.id, *at, size});
            }
        }
        return true;
    }

private:
    static constexpr size_t kMaxResources = 1 << 16;

    struct Entry {
        bool named = false;
        uint16_t id = 0;
        bool subdirectory = false;
        uint32_t offset = 0;  // within the resource section
    };

    // The entries of the directory at `offset`; nullopt when it lies outside the section or was
    // met before (a loop, or a directory shared where the tree has none).
    std::optional<std::vector<Entry>> directory(uint32_t offset)
    {
        if (!seen_.insert(offset).second || uint64_t(offset) + 16 > limit_)
            return std::nullopt;
        const uint64_t at = base_ + offset;
        const uint64_t count = uint64_t(le16(d_, at + 12)) + le16(d_, at + 14);
        if (uint64_t(offset) + 16 + count * 8 > limit_)
            return std::nullopt;
        std::vector<Entry> entries;
        entries.reserve(size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t name = le32(d_, at + 16 + i * 8), data = le32(d_, at + 20 + i * 8);
            entries.push_back({(name & 0x80000000u) != 0, uint16_t(name), (data & 0x80000000u) != 0, data & 0x7FFFFFFFu});
        }
        return entries;
    }

    // The entries of the directory an entry points at; nullopt when it points at data.
    std::optional<std::vector<Entry>> below(const Entry& entry)
    {
        return entry.subdirectory ? directory(entry.offset) : std::nullopt;
    }

    std::string_view d_;
    std::vector<Section> sections_;
    uint64_t base_ = 0, limit_ = 0;
    std::set<uint32_t> seen_;
};

}  // namespace

std::optional<PeResources> PeResources::Read(std::string image)
{
    const std::string_view d = image;
    if (d.size() < 64 || d.size() > kMaxImageBytes || d[0] != 'M' || d[1] != 'Z')
        return std::nullopt;
    const uint64_t pe = le32(d, 0x3C);
    if (pe + 24 > d.size() || d.substr(size_t(pe), 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    const uint32_t sectionCount = le16(d, pe + 6);
    const uint64_t optional = pe + 24, optionalSize = le16(d, pe + 20);
    if (optional + optionalSize > d.size() || optionalSize < 2)
        return std::nullopt;
    const uint16_t magic = le16(d, optional);
    uint64_t countAt, dirs;
    if (magic == 0x10B) {
        countAt = 92;
        dirs = 96;
    } else if (magic == 0x20B) {
        countAt = 108;
        dirs = 112;
    } else {
        return std::nullopt;
    }
    if (countAt + 4 > optionalSize)
        return std::nullopt;
    PeResources result;
    // The resource directory is the third data directory.
    if (le32(d, optional + countAt) < 3 || dirs + 24 > optionalSize) {
        result.image_ = std::move(image);
        return result;
    }
    const uint32_t rva = le32(d, optional + dirs + 16);
    const uint64_t table = optional + optionalSize;
    if (table + uint64_t(sectionCount) * 40 > d.size())
        return std::nullopt;
    std::vector<Section> sections;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = table + uint64_t(i) * 40;
        const uint32_t virtualSize = le32(d, s + 8), va = le32(d, s + 12), rawSize = le32(d, s + 16),
                       rawOffset = le32(d, s + 20);
        if (rawOffset >= d.size())
            continue;  // nothing of it in the file
        // The bytes of the section the file holds: its raw data, no more than its virtual size
        // when one is given, cut at the end of the file.
        uint64_t span = virtualSize ? std::min(virtualSize, rawSize) : rawSize;
        span = std::min<uint64_t>(span, d.size() - rawOffset);
        sections.push_back({va, uint32_t(span), rawOffset});
    }
    if (rva) {
        Walker walker(d, std::move(sections));
        if (!walker.walk(rva, result.resources_))
            return std::nullopt;
    }
    result.image_ = std::move(image);
    return result;
}

const PeResources::Resource* PeResources::Find(std::initializer_list<int32_t> types, uint16_t id) const
{
    for (const Resource& r : resources_)
        if (r.id == id && std::find(types.begin(), types.end(), r.type) != types.end())
            return &r;
    return nullptr;
}

const PeResources::Resource* PeResources::Find(int32_t type, uint16_t id) const
{
    for (const Resource& r : resources_)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

}  // namespace tn::skin
