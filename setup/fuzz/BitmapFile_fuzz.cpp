// Any bytes as a downloaded dialog background: written to a file in memory and loaded the way
// the dialogs load one.
#include "setup/BitmapFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("background", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == ssize_t(size)) {
        const auto dib = tn::setup::LoadBitmapFile("/proc/self/fd/" + std::to_string(fd));
        if (dib && dib->bits.size() != dib->stride * size_t(dib->height))
            __builtin_trap();
    }
    ::close(fd);
    return 0;
}
