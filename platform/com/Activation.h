#pragma once
// Finding and creating classes: ProgIDs, in-process servers (shared libraries loaded on
// demand), local servers (programs started with "-Embedding" and reached over a socket) and
// the elevation moniker.
//
// In-process creation looks up HKCR\CLSID\{clsid}\InprocServer32, loads that library once per
// process and asks its DllGetClassObject. Local creation looks up LocalServer32 and goes
// through LocalServer.h's activation. Safe from any thread; the objects themselves belong to
// the thread their class allows.

#include "platform/com/Object.h"

#include <string>

namespace tn::com {

// HKCR\<progId>\CLSID (following CurVer once when a version-independent ProgID has none).
// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);

// The class object of an in-process class (CLSCTX_INPROC_SERVER in `context`).
HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, const IID& iid, void** out);

// A new object of the class: in process when `context` allows it and the class has an
// InprocServer32, else from its local server when `context` allows that. REGDB_E_CLASSNOTREG
// when neither is registered for the context.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** out);

template <class I>
HRESULT CoCreateInstance(const CLSID& clsid, DWORD context, ComPtr<I>& out)
{
    return CoCreateInstance(clsid, nullptr, context, iidOf<I>, out.putVoid());
}

struct BIND_OPTS3 {
    DWORD cbStruct = sizeof(BIND_OPTS3);
    DWORD grfFlags = 0;
    DWORD grfMode = 0;
    DWORD dwTickCountDeadline = 0;
    DWORD dwTrackFlags = 0;
    DWORD dwClassContext = 0;
    LCID locale = 0;
    void* pServerInfo = nullptr;
    intptr_t hwnd = 0;
};

// Binds a moniker name. Only "Elevation:Administrator!new:{clsid}" is known (the word before
// "!" in any case): with CLSCTX_LOCAL_SERVER in the bind options it activates the class's
// local server, as the same user, when HKLM\Software\Classes\CLSID\{clsid}\Elevation has
// "Enabled" = 1, else CO_E_ELEVATION_DISABLED. Other names give MK_E_SYNTAX; missing options
// or another class context E_INVALIDARG.
HRESULT CoGetObject(std::u16string_view name, BIND_OPTS3* options, const IID& iid, void** out);

// Loads an in-process server library (once per process; later calls return the same handle).
// Null when it cannot be loaded or exports no DllGetClassObject.
void* CoLoadLibrary(const std::string& path);

// Unloads every loaded server library whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// Whether the library at `path` is loaded by this runtime now.
bool isLibraryLoaded(const std::string& path);

}  // namespace tn::com
