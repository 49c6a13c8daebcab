// A server library the setup tests install and register through tn-regsvr: its registration
// entry writes "LIBRARY.registered" beside it, its unregistration "LIBRARY.unregistered". It has
// no classes, but the entry points of a server library, so the uninstall can load it.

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

extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(const void*, const void*, void** out)
{
    if (out)
        *out = nullptr;
    return int32_t(0x80040111);  // CLASS_E_CLASSNOTAVAILABLE
}

extern "C" __attribute__((visibility("default"))) int32_t DllCanUnloadNow()
{
    return 0;
}
