/*
 * Answers class requests and builds registrations from one table of classes. Registering and
 * unregistering both go through records, so for the same module path they cover the same entries.
 * modulePathOf finds that path from an address inside the loaded file.
 */
#include "platform/com/ServerModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace tn::com {

InprocServer::InprocServer(ComModule& module, std::vector<ServerClass> classes, ExtraRecords extra)
    : module_(module), classes_(std::move(classes)), extra_(std::move(extra))
{
}

HRESULT InprocServer::getClassObject(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const ServerClass& c : classes_) {
        if (c.info->clsid == clsid) {
            // Each request gets a new factory, tied to the module and to the matching entry's
            // creator.
            ComPtr<ClassFactory> factory(new ClassFactory(module_, c.create));
            return factory->QueryInterface(iid, out);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT InprocServer::canUnloadNow() const { return module_.idle() ? S_OK : S_FALSE; }

RegScript InprocServer::records(const std::string& modulePath) const
{
    RegScript all;
    for (const ServerClass& c : classes_) {
        RegScript r = classRecords(*c.info, ServerKind::InProcess, modulePath);
        all.insert(all.end(), r.begin(), r.end());
    }
    // `extra` is optional, and calling an empty std::function would throw.
    if (extra_) {
        RegScript r = extra_(modulePath);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

HRESULT InprocServer::registerServer(const std::string& modulePath) const
{
    // modulePathOf returns an empty path on failure; without this test the classes would be
    // registered with no file to load.
    if (modulePath.empty())
        return SELFREG_E_CLASS;
    return applyRecords(records(modulePath));
}

HRESULT InprocServer::unregisterServer(const std::string& modulePath) const
{
    return removeRecords(records(modulePath));
}

std::string modulePathOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    // The main program's own entry has no name there.
    const std::string name = *info.dli_fname ? info.dli_fname : "/proc/self/exe";
    // With an error code, a path that cannot be resolved gives an empty string instead of an
    // exception.
    std::error_code ec;
    const auto path = std::filesystem::canonical(name, ec);
    return ec ? std::string() : path.string();
}

}  // namespace tn::com
