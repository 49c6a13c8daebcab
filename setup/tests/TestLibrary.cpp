// A server library the setup tests install and register through tn-regsvr: its registration
// entry writes "LIBRARY.registered" beside it.

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

int32_t mark(const void* entry, const char* suffix)
{
    Dl_info info{};
    if (!::dladdr(entry, &info) || !info.dli_fname)
        return int32_t(0x80004005);
    std::ofstream(std::string(info.dli_fname) + suffix) << "yes\n";
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer()
{
    return mark(reinterpret_cast<const void*>(&DllRegisterServer), ".registered");
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer()
{
    return mark(reinterpret_cast<const void*>(&DllUnregisterServer), ".unregistered");
}
