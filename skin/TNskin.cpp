// TNskin: the in-process server of the skin-window component.

#include "platform/com/ServerModule.h"
#include "skin/CSkinWindow.h"
#include "skin/SkinEventObjects.h"
#include "skin/resources/SkinModule.h"

namespace {

// The server is built on the first call and shared by the exported functions below. Each table
// entry pairs a class description with the function that creates its object, so a new creatable
// class needs an entry here.
tn::com::InprocServer& server()
{
    static tn::com::InprocServer s(
        tn::skin::SkinModule(),
        {{&tn::skin::SkinWindowClass(), &tn::com::createObject<tn::skin::CSkinWindow>},
         {&tn::skin::SkinQueryCloseParamClass(), &tn::com::createObject<tn::skin::CSkinQueryCloseParam>}},
        &tn::skin::SkinExtraRecords);
    return s;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) tn::com::HRESULT DllGetClassObject(const tn::com::CLSID* clsid,
                                                                                    const tn::com::IID* iid, void** out)
{
    // Both ids are dereferenced in the call below, so null has to be turned away first.
    if (!clsid || !iid)
        return tn::com::E_INVALIDARG;
    return server().getClassObject(*clsid, *iid, out);
}

// Once a widget was made, Qt keeps pointers into this library (its widget class, queued
// calls): it stays loaded.
extern "C" __attribute__((visibility("default"))) tn::com::HRESULT DllCanUnloadNow()
{
    // S_FALSE tells the host to keep the library loaded; the server's own answer counts only while
    // no widget has been made.
    return tn::skin::SkinMadeWidget() ? tn::com::S_FALSE : server().canUnloadNow();
}

extern "C" __attribute__((visibility("default"))) tn::com::HRESULT DllRegisterServer()
{
    // The address of a function in this library identifies the library's own file, not the program
    // that loaded it.
    return server().registerServer(tn::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));
}

extern "C" __attribute__((visibility("default"))) tn::com::HRESULT DllUnregisterServer()
{
    // Uses the same path lookup as registration, so both name the same module.
    return server().unregisterServer(tn::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));
}
