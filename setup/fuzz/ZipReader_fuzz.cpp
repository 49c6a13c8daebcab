// Any bytes as a package: every entry's information is read, judged and unpacked into memory,
// at most 1 MiB an entry.
#include "setup/CZipReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tn::setup::CZipReader zip;
    if (!zip.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    int entries = 0;
    for (bool more = zip.GoToFirstFile(); more && entries < 256; more = zip.GoToNextFile(), ++entries) {
        tn::setup::ZipEntryInfo info;
        if (!zip.GetCurrentFileInfo(info))
            continue;
        tn::setup::CZipReader::SafeEntry(info);
        size_t total = 0;
        zip.ReadCurrent([&](std::string_view block) {
            total += block.size();
            return total <= (1u << 20);
        });
    }
    return 0;
}
