// Any bytes as an install description: the loader refuses it or fills a model the setup can
// judge.
#include "setup/CInstallDescription.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tn::setup::CInstallDescription d;
    if (d.LoadText(std::string_view(reinterpret_cast<const char*>(data), size)) == tn::com::S_OK)
        d.Installable();
    return 0;
}
