/*
 * Turns class and type library descriptions into lists of registry records, then writes or removes
 * such lists. The builders touch no registry: they only collect root, key, value name and data.
 * Applying walks a list in order and stops at the first failure. Removing takes the same kind of
 * list, deletes its values, then clears away those of its keys and their ancestors that are left
 * empty.
 */
#include "platform/com/Registration.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tn::com {

using platform::LSTATUS;
using platform::Registry;
using platform::RegKey;
using platform::RegValue;
using platform::RootKey;

namespace {

const std::string kClasses = "Software\\Classes\\";

RegValue text(std::string_view s) { return RegValue{platform::REG_SZ, std::string(s)}; }

RegKey rootOf(RootKey root)
{
    return root == RootKey::LocalMachine ? platform::HKEY_LOCAL_MACHINE : platform::HKEY_CURRENT_USER;
}

// Counts separators, so "Software\Classes\CLSID" gives 2; removal sorts by it.
int depth(const std::string& key) { return int(std::count(key.begin(), key.end(), '\\')); }

// Index 0 must report no more items for both subkeys and values. Any other outcome, errors
// included, counts as not empty, so removal leaves the key alone.
bool isEmptyKey(Registry& reg, const RegKey& key)
{
    std::string name;
    return reg.enumKey(key, 0, name) == platform::ERROR_NO_MORE_ITEMS &&
           reg.enumValue(key, 0, name) == platform::ERROR_NO_MORE_ITEMS;
}

}  // namespace

// No value name means that the key alone is wanted; an empty name, as many classesString calls
// pass, addresses the key's default value.
RegRecord classesKey(std::string key) { return RegRecord{RootKey::CurrentUser, kClasses + key, std::nullopt, {}}; }

RegRecord classesString(std::string key, std::string name, std::string_view value)
{
    return RegRecord{RootKey::CurrentUser, kClasses + key, std::move(name), text(value)};
}

RegRecord machineDword(std::string key, std::string name, uint32_t value)
{
    // Stored low byte first whatever the host's byte order: 1 becomes 01 00 00 00, and 0x0102
    // becomes 02 01 00 00.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return RegRecord{RootKey::LocalMachine, std::move(key), std::move(name), RegValue{platform::REG_DWORD, bytes}};
}

RegRecord machineString(std::string key, std::string name, std::string_view value)
{
    return RegRecord{RootKey::LocalMachine, std::move(key), std::move(name), text(value)};
}

RegScript classRecords(const CoClassInfo& info, ServerKind kind, const std::string& serverPath)
{
    const std::string clsid = formatGuid(info.clsid);
    const std::string key = "CLSID\\" + clsid;
    RegScript r;
    r.push_back(classesString(key, "", info.description));
    if (kind == ServerKind::InProcess) {
        r.push_back(classesString(key + "\\InprocServer32", "", serverPath));
        if (!info.threadingModel.empty())
            r.push_back(classesString(key + "\\InprocServer32", "ThreadingModel", info.threadingModel));
    } else {
        r.push_back(classesString(key + "\\LocalServer32", "", serverPath));
    }
    if (!info.progId.empty())
        r.push_back(classesString(key + "\\ProgID", "", info.progId));
    if (!info.versionIndependentProgId.empty())
        r.push_back(classesString(key + "\\VersionIndependentProgID", "", info.versionIndependentProgId));
    if (info.appId)
        r.push_back(classesString(key, "AppID", formatGuid(*info.appId)));
    if (info.typeLib)
        r.push_back(classesString(key + "\\TypeLib", "", formatGuid(*info.typeLib)));
    if (info.programmable)
        r.push_back(classesKey(key + "\\Programmable"));

    // The way back from a readable name to the class. With both names given, the
    // version-independent one also points to the versioned one through CurVer.
    if (!info.progId.empty()) {
        const std::string p(info.progId);
        r.push_back(classesString(p, "", info.description));
        r.push_back(classesString(p + "\\CLSID", "", clsid));
    }
    if (!info.versionIndependentProgId.empty()) {
        const std::string p(info.versionIndependentProgId);
        r.push_back(classesString(p, "", info.description));
        r.push_back(classesString(p + "\\CLSID", "", clsid));
        if (!info.progId.empty())
            r.push_back(classesString(p + "\\CurVer", "", info.progId));
    }
    return r;
}

RegScript typeLibRecords(const TypeLibInfo& info, const std::string& path)
{
    const std::string libid = formatGuid(info.libid);
    const std::string key = "TypeLib\\" + libid + "\\" + std::string(info.version);
    RegScript r;
    r.push_back(classesString(key, "", info.helpString));
    r.push_back(classesString(key + "\\0\\win32", "", path));
    r.push_back(classesString(key + "\\FLAGS", "", "0"));
    // The folder that holds the library: "/opt/app/a.tlb" gives "/opt/app".
    r.push_back(classesString(key + "\\HELPDIR", "", std::filesystem::path(path).parent_path().string()));
    for (const DispatchTable* table : info.interfaces) {
        const std::string itf = "Interface\\" + formatGuid(table->iid);
        r.push_back(classesString(itf, "", table->name));
        // Dual and event interfaces travel by their type library.
        r.push_back(classesString(itf + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}"));
        r.push_back(classesString(itf + "\\TypeLib", "", libid));
        r.push_back(classesString(itf + "\\TypeLib", "Version", info.version));
    }
    return r;
}

// Records before the failing one stay written, as nothing is rolled back. removeRecords with the
// same list can clear them, since it tolerates keys and values that were never made.
HRESULT applyRecords(const RegScript& records)
{
    Registry& reg = Registry::standard();
    for (const RegRecord& rec : records) {
        RegKey key;
        if (reg.createKey(rootOf(rec.root), rec.key, key) != platform::ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        if (!rec.valueName)
            continue;
        // The length comes from the string, not from a terminator, so the zero bytes inside a
        // DWORD are passed on too.
        const LSTATUS rc = reg.setValue(key, *rec.valueName, rec.value.type, rec.value.data.data(),
                                        uint32_t(rec.value.data.size()));
        if (rc != platform::ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

// Goes on after a failed deletion, so that as much as possible is removed, and reports the failure
// at the end.
HRESULT removeRecords(const RegScript& records)
{
    Registry& reg = Registry::standard();
    HRESULT result = S_OK;
    std::set<std::pair<RootKey, std::string>> keys;
    for (const RegRecord& rec : records) {
        // Adds the key and each ancestor: "Software\Classes\CLSID\X" yields four entries, the last
        // being "Software". The set merges ancestors shared between records.
        for (std::string k = rec.key; !k.empty();) {
            keys.emplace(rec.root, k);
            const size_t cut = k.rfind('\\');
            k = cut == std::string::npos ? std::string() : k.substr(0, cut);
        }
        if (!rec.valueName)
            continue;
        RegKey key;
        if (reg.openKey(rootOf(rec.root), rec.key, key) != platform::ERROR_SUCCESS)
            continue;
        const LSTATUS rc = reg.deleteValue(key, *rec.valueName);
        if (rc != platform::ERROR_SUCCESS && rc != platform::ERROR_FILE_NOT_FOUND)
            result = SELFREG_E_CLASS;
    }
    // Deepest first, so that a parent is looked at after its children went.
    std::vector<std::pair<RootKey, std::string>> ordered(keys.begin(), keys.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return depth(a.second) > depth(b.second); });
    for (const auto& [root, path] : ordered) {
        RegKey key;
        if (reg.openKey(rootOf(root), path, key) != platform::ERROR_SUCCESS)
            continue;
        // Shared keys such as CLSID stay while other classes are under them, and so does a key
        // holding values that the records don't name.
        if (!isEmptyKey(reg, key))
            continue;
        if (reg.deleteKey(rootOf(root), path) != platform::ERROR_SUCCESS)
            result = SELFREG_E_CLASS;
    }
    return result;
}

// machineDword adds no prefix, so the full path is spelled out here. Unlike the records of
// classRecords, this one goes under the local machine root.
RegRecord elevationRecord(const CLSID& clsid)
{
    return machineDword("Software\\Classes\\CLSID\\" + formatGuid(clsid) + "\\Elevation", "Enabled", 1);
}

}  // namespace tn::com
