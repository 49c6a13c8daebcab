#pragma once
// The resources of a module file (a PE image) read as data: its resource directory walked by
// type, integer name and language, every offset checked against the image before it is used.
// A skin may name such a file as its base, and skins may come from the web, so nothing in the
// image is trusted: a damaged directory (offsets past the end, a directory met twice, entries
// where data should be) gives no resources at all rather than some.
//
// Plain value, no Qt; one thread at a time.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::skin {

// Resource types the skin reads.
inline constexpr int32_t RT_CURSOR = 1;
inline constexpr int32_t RT_BITMAP = 2;
inline constexpr int32_t RT_ICON = 3;
inline constexpr int32_t RT_RCDATA = 10;
inline constexpr int32_t RT_GROUP_CURSOR = 12;
inline constexpr int32_t RT_GROUP_ICON = 14;
inline constexpr int32_t RT_HTML = 23;
inline constexpr int32_t RT_NAMED = -1;  // a type with a text name

class PeResources {
public:
    // Module files larger than this are not read.
    static constexpr uint64_t kMaxImageBytes = uint64_t(64) << 20;

    struct Resource {
        int32_t type = 0;  // RT_NAMED for a type with a text name
        uint16_t id = 0;
        uint32_t offset = 0;  // of the data in the image
        uint32_t size = 0;
    };

    // The resources of `image`; nullopt when it is no PE image or its resource directory is
    // damaged. An image without a resource directory has none.
    static std::optional<PeResources> Read(std::string image);

    // Every resource with an integer name: types in the directory's order, and within a type
    // its names in the directory's order; the first language of each.
    const std::vector<Resource>& All() const { return resources_; }
    // The first resource numbered `id` whose type is one of `types`, in the module's order;
    // null when none is.
    const Resource* Find(std::initializer_list<int32_t> types, uint16_t id) const;
    // The resource of that type and number; null when there is none.
    const Resource* Find(int32_t type, uint16_t id) const;
    std::string_view Data(const Resource& r) const { return std::string_view(image_).substr(r.offset, r.size); }

private:
    std::string image_;
    std::vector<Resource> resources_;
};

}  // namespace tn::skin
