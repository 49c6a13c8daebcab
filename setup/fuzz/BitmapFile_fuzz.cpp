// Any bytes as a downloaded dialog background: written to a file in memory and loaded the way
// the dialogs load one.
#include "platform/UniqueFd.h"
#include "setup/BitmapFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const tn::platform::UniqueFd fd(::memfd_create("background", MFD_CLOEXEC));
    if (!fd || ::write(fd.get(), data, size) != ssize_t(size))
        return 0;
    const auto dib = tn::setup::LoadBitmapFile("/proc/self/fd/" + std::to_string(fd.get()));
    if (dib && dib->bits.size() != dib->stride * size_t(dib->height))
        __builtin_trap();
    return 0;
}
