// Any bytes as a module file, an icon file or one icon image: the readers refuse them or give
// resources and images that lie inside the bytes.
#include "skin/resources/CResourceModule.h"
#include "skin/resources/IconFile.h"
#include "skin/resources/PeResources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto module = tn::skin::PeResources::Read(bytes)) {
        for (const auto& r : module->All()) {
            const std::string_view d = module->Data(r);
            if (d.size() != r.size || uint64_t(r.offset) + r.size > size)
                std::abort();
            if (r.type == tn::skin::RT_BITMAP)
                tn::skin::BitmapFileHeader(d);
            if (r.type == tn::skin::RT_GROUP_ICON || r.type == tn::skin::RT_GROUP_CURSOR)
                tn::skin::ReadModuleIcon(*module, r.id, r.type == tn::skin::RT_GROUP_CURSOR);
        }
    }
    for (bool cursor : {false, true})
        if (const auto icon = tn::skin::ReadIconFile(bytes, cursor))
            if (icon->image.width() > 256 || icon->image.height() > 256)
                std::abort();
    tn::skin::DecodeIconImage(bytes);
    return 0;
}
