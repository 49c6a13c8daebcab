#pragma once
// The frame of an in-process server library: its classes, its four exported entry points
// and its registration.
//
// A server library defines one InprocServer (a static object) and exports it:
//
//   tn::com::ComModule g_module("TNCheck");
//   tn::com::InprocServer& server() {
//       static tn::com::InprocServer s(g_module, {{&kVersionCheckClass, &createObject<CVersionCheck>}});
//       return s;
//   }
//   TN_COM_EXPORT_INPROC_SERVER(server())
//
// The library is linked with tn_add_com_server (cmake/Tavenora.cmake), which exports only
// DllGetClassObject, DllCanUnloadNow, DllRegisterServer and DllUnregisterServer. The entry
// points may be called from any thread; the objects they make live by their class's threading
// model (apartment classes on their creator's thread).

#include "platform/com/Dispatch.h"
#include "platform/com/Registration.h"

#include <functional>
#include <string>
#include <vector>

namespace tn::com {

struct ServerClass {
    const CoClassInfo* info;
    ObjectCreator create;
};

class InprocServer {
public:
    // Records beyond the classes' own (type library, AppID, elevation...), built for the
    // library's path.
    using ExtraRecords = std::function<RegScript(const std::string& modulePath)>;

    InprocServer(ComModule& module, std::vector<ServerClass> classes, ExtraRecords extra = {});

    ComModule& module() const { return module_; }

    // DllGetClassObject: a class factory of one of the classes (CLASS_E_CLASSNOTAVAILABLE
    // for others).
    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** out);
    // DllCanUnloadNow: S_OK when the module has no object and no lock, else S_FALSE.
    HRESULT canUnloadNow() const;
    // Every record of the library at `modulePath`.
    RegScript records(const std::string& modulePath) const;
    HRESULT registerServer(const std::string& modulePath) const;
    HRESULT unregisterServer(const std::string& modulePath) const;

private:
    ComModule& module_;
    std::vector<ServerClass> classes_;
    ExtraRecords extra_;
};

// The absolute path of the loaded file (library or program) that holds `address`.
std::string modulePathOf(const void* address);

// Signatures of the four entry points.
using DllGetClassObjectFn = HRESULT (*)(const CLSID* clsid, const IID* iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

}  // namespace tn::com

#define TN_COM_EXPORT_INPROC_SERVER(server)                                                          \
    extern "C" __attribute__((visibility("default"))) ::tn::com::HRESULT DllGetClassObject(          \
        const ::tn::com::CLSID* clsid, const ::tn::com::IID* iid, void** out)                        \
    {                                                                                                \
        if (!clsid || !iid)                                                                          \
            return ::tn::com::E_INVALIDARG;                                                          \
        return (server).getClassObject(*clsid, *iid, out);                                           \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) ::tn::com::HRESULT DllCanUnloadNow()           \
    {                                                                                                \
        return (server).canUnloadNow();                                                              \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) ::tn::com::HRESULT DllRegisterServer()         \
    {                                                                                                \
        return (server).registerServer(                                                              \
            ::tn::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));             \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) ::tn::com::HRESULT DllUnregisterServer()       \
    {                                                                                                \
        return (server).unregisterServer(                                                            \
            ::tn::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));             \
    }
