// Any bytes as a program image and as a version resource: the reader finds a version or none,
// never reading past what it was given.
#include "setup/CFileVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tn::setup::CFileVersion version;
    if (const auto resource = tn::setup::VersionResourceOfImage(bytes))
        version.ReadResource(*resource);
    version.ReadResource(bytes);
    tn::setup::QueryVersionValue(bytes, "\\StringFileInfo\\041203b5\\FileVersion");
    return 0;
}
