/*
 * Turns registry entries into live objects. A ProgID resolves to a CLSID, the CLSID's key under
 * HKCR gives a library path or a command, and creation then either loads the library and calls its
 * DllGetClassObject or passes the command to activateLocalServer. The out pointer is cleared
 * before any look-up. Loaded libraries sit in one process-wide table behind a mutex, keyed by
 * canonical path, which loading, look-up and unloading share.
 */
#include "platform/com/Activation.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/com/LocalServer.h"
#include "platform/com/ServerModule.h"

#include <dlfcn.h>

#include <cstddef>

#include <filesystem>
#include <mutex>
#include <vector>

namespace tn::com {

using platform::Registry;
using platform::RegKey;

namespace {

// ---- the libraries loaded in this process ------------------------------------------------

struct Library {
    std::string path;
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

struct LibraryTable {
    std::mutex mutex;
    std::vector<Library> libraries;
};

// Allocated once and never deleted, so calls made from static destructors at process exit still
// find a live table and mutex.
LibraryTable& libraries()
{
    static LibraryTable* t = new LibraryTable;
    return *t;
}

// Lets different spellings of one file, symbolic links included, share a table entry. A path that
// cannot be resolved is used as given.
std::string canonicalPath(const std::string& path)
{
    std::error_code ec;
    const auto p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

// The caller must hold the table's mutex while it uses the result: a push_back or erase can move
// or end the entry.
Library* findLibrary(LibraryTable& t, const std::string& path)
{
    for (Library& l : t.libraries)
        if (l.path == path)
            return &l;
    return nullptr;
}

// The default value of HKCR\<path> (empty when it has none).
std::string classesDefault(const std::string& path)
{
    RegKey key;
    Registry& reg = Registry::standard();
    if (reg.openKey(platform::HKEY_CLASSES_ROOT, path, key) != platform::ERROR_SUCCESS)
        return {};
    return reg.readString(key, "");
}

// HKCR\CLSID\{clsid}\<server> default value.
std::string serverOf(const CLSID& clsid, const char* server)
{
    return classesDefault("CLSID\\" + formatGuid(clsid) + "\\" + server);
}

bool keyExists(const std::string& path)
{
    RegKey key;
    return Registry::standard().openKey(platform::HKEY_CLASSES_ROOT, path, key) == platform::ERROR_SUCCESS;
}

HRESULT inprocClassObject(const std::string& path, const CLSID& clsid, const IID& iid, void** out)
{
    if (!CoLoadLibrary(path))
        return std::filesystem::exists(path) ? CO_E_ERRORINDLL : CO_E_DLLNOTFOUND;
    DllGetClassObjectFn get = nullptr;
    {
        auto& t = libraries();
        std::lock_guard lock(t.mutex);
        if (Library* l = findLibrary(t, canonicalPath(path)))
            get = l->getClassObject;
    }
    // Called with the lock released, so a server that itself loads another library does not
    // deadlock on the non-recursive mutex. A null pointer means the library left the table after
    // it was loaded.
    return get ? get(&clsid, &iid, out) : CO_E_ERRORINDLL;
}

}  // namespace

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (progId.empty())
        return CO_E_CLASSSTRING;
    std::string text = classesDefault(std::string(progId) + "\\CLSID");
    // An App.Doc without a CLSID whose CurVer says App.Doc.2 is resolved through App.Doc.2\CLSID;
    // a CurVer under that second key is not followed.
    if (text.empty()) {
        const std::string current = classesDefault(std::string(progId) + "\\CurVer");
        if (!current.empty())
            text = classesDefault(current + "\\CLSID");
    }
    const auto parsed = parseGuid(std::string_view(text));
    if (!parsed)
        return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid)
{
    const auto utf8 = platform::utf16ToUtf8(progId);
    if (!utf8) {
        if (clsid)
            *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return CLSIDFromProgID(std::string_view(*utf8), clsid);
}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    const std::string path = serverOf(clsid, "InprocServer32");
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    return inprocClassObject(path, clsid, iid, out);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A registered in-process server wins when both contexts are allowed, and its failure is
    // final: the local server is not tried after it.
    if ((context & CLSCTX_INPROC_SERVER) && !serverOf(clsid, "InprocServer32").empty()) {
        ComPtr<IClassFactory> factory;
        HRESULT h = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IClassFactory::kIid, factory.putVoid());
        if (FAILED(h))
            return h;
        return factory->CreateInstance(outer, iid, out);
    }
    if (context & CLSCTX_LOCAL_SERVER) {
        const std::string command = serverOf(clsid, "LocalServer32");
        if (!command.empty()) {
            if (outer)
                return CLASS_E_NOAGGREGATION;
            return activateLocalServer(clsid, command, iid, out);
        }
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoGetObject(std::u16string_view name, BIND_OPTS3* options, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    static constexpr std::u16string_view kPrefix = u"elevation:administrator!new:";
    if (name.size() <= kPrefix.size())
        return MK_E_SYNTAX;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kPrefix[i])
            return MK_E_SYNTAX;
    }
    const auto clsid = parseGuid(name.substr(kPrefix.size()));
    if (!clsid)
        return MK_E_SYNTAX;
    // cbStruct must cover dwClassContext before that field is read: six DWORDs, 24 bytes. The
    // later fields are not used.
    if (!options || options->cbStruct < offsetof(BIND_OPTS3, locale) ||
        !(options->dwClassContext & CLSCTX_LOCAL_SERVER))
        return E_INVALIDARG;

    // The class must allow being created elevated.
    const std::string elevation = "Software\\Classes\\CLSID\\" + formatGuid(*clsid) + "\\Elevation";
    RegKey key;
    platform::RegValue enabled;
    Registry& reg = Registry::standard();
    // The flag must be a REG_DWORD equal to 1 under HKLM; a string "1" leaves elevation disabled.
    if (reg.openKey(platform::HKEY_LOCAL_MACHINE, elevation, key) != platform::ERROR_SUCCESS ||
        reg.getValue(key, "Enabled", enabled) != platform::ERROR_SUCCESS || enabled.type != platform::REG_DWORD ||
        reg.readDword(key, "Enabled") != 1)
        return CO_E_ELEVATION_DISABLED;

    // Everything is per user here: the elevated server is the same server as the same user.
    const std::string command = serverOf(*clsid, "LocalServer32");
    // A CLSID key without a command is a known class that cannot be started, a different error
    // from a class with no key.
    if (command.empty())
        return keyExists("CLSID\\" + formatGuid(*clsid)) ? CO_E_SERVER_EXEC_FAILURE : REGDB_E_CLASSNOTREG;
    return activateLocalServer(*clsid, command, iid, out);
}

void* CoLoadLibrary(const std::string& path)
{
    const std::string canonical = canonicalPath(path);
    auto& t = libraries();
    // Held across dlopen so two threads cannot both load and record one library. Its static
    // initialisers therefore run under the lock and must not call functions that take it.
    std::lock_guard lock(t.mutex);
    if (Library* l = findLibrary(t, canonical))
        return l->handle;
    // RTLD_NOW makes an unresolved function fail here instead of at a later call, and RTLD_LOCAL
    // keeps the servers' identically named exports apart.
    void* handle = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    Library l;
    l.path = canonical;
    l.handle = handle;
    l.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    l.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    if (!l.getClassObject) {
        ::dlclose(handle);
        return nullptr;
    }
    t.libraries.push_back(l);
    return handle;
}

void CoFreeUnusedLibraries()
{
    std::vector<void*> unload;
    {
        auto& t = libraries();
        std::lock_guard lock(t.mutex);
        for (auto it = t.libraries.begin(); it != t.libraries.end();) {
            // A library without DllCanUnloadNow stays loaded. The export runs with the mutex held,
            // so it must not call functions here that take it.
            if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unload.push_back(it->handle);
                it = t.libraries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Library destructors run inside dlclose and may use this table, so the handles are closed
    // after the lock is released.
    for (void* handle : unload)
        ::dlclose(handle);
}

bool isLibraryLoaded(const std::string& path)
{
    auto& t = libraries();
    std::lock_guard lock(t.mutex);
    return findLibrary(t, canonicalPath(path)) != nullptr;
}

}  // namespace tn::com
