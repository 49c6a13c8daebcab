// tn-regsvr: registers or unregisters an in-process server library.
//
//   tn-regsvr [/s] [/u] LIBRARY      (switches also as -s -u, in any case)
//
// Runs the library's DllRegisterServer (or with /u DllUnregisterServer). Exit codes as the
// system tool's: 0 only when it answered S_OK; 1 bad arguments, 3 the library does not load,
// 4 it lacks the entry point, 5 the entry point failed. /s prints nothing.

#include "platform/com/ServerModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    bool silent = false, unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg[0] == '/' || arg[0] == '-') && arg.size() == 2) {
            const char c = char(std::tolower(static_cast<unsigned char>(arg[1])));
            if (c == 's') {
                silent = true;
                continue;
            }
            if (c == 'u') {
                unregister = true;
                continue;
            }
        }
        if (!library.empty() || arg.empty() || arg[0] == '-') {
            std::fprintf(stderr, "usage: tn-regsvr [/s] [/u] LIBRARY\n");
            return 1;
        }
        library = arg;
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: tn-regsvr [/s] [/u] LIBRARY\n");
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::error_code ec;
    const auto path = std::filesystem::absolute(library, ec);
    // Kept mapped until the tool exits: libraries a server links (Qt) are not built to be
    // unloaded from a running process, and what they leave for exit needs their code.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        if (!silent)
            std::printf("tn-regsvr: %s could not be loaded: %s\n", library.c_str(), ::dlerror());
        return 3;
    }
    auto fn = reinterpret_cast<tn::com::DllRegisterServerFn>(::dlsym(handle, entry));
    if (!fn) {
        if (!silent)
            std::printf("tn-regsvr: %s has no %s\n", library.c_str(), entry);
        ::dlclose(handle);
        return 4;
    }
    const tn::com::HRESULT h = fn();
    ::dlclose(handle);
    if (h != tn::com::S_OK) {
        if (!silent)
            std::printf("tn-regsvr: %s in %s failed: 0x%08X\n", entry, library.c_str(), unsigned(h));
        return 5;
    }
    if (!silent)
        std::printf("tn-regsvr: %s in %s succeeded.\n", entry, library.c_str());
    return 0;
}
