#pragma once
// Registration of classes and type libraries in the registry store.
//
// A registration is a list of records built from one description; unregistering removes the
// same records (their values, then every key of theirs that is left empty), so it takes away
// exactly what registering wrote. Class entries go to the per-user classes
// (HKCU\Software\Classes, seen through HKCR). Safe from any thread (the store is).

#include "platform/Registry.h"
#include "platform/com/Dispatch.h"

#include <optional>
#include <string>
#include <vector>

namespace tn::com {

// One entry a registration writes: a value, or with no value name a key alone.
struct RegRecord {
    platform::RootKey root = platform::RootKey::CurrentUser;
    std::string key;                       // below the root, '\'-separated
    std::optional<std::string> valueName;  // "" is the key's default value
    platform::RegValue value;
};
using RegScript = std::vector<RegRecord>;

// Below HKCU\Software\Classes (what HKCR merges in).
RegRecord classesKey(std::string key);
RegRecord classesString(std::string key, std::string name, std::string_view text);
RegRecord machineDword(std::string key, std::string name, uint32_t value);
RegRecord machineString(std::string key, std::string name, std::string_view text);

enum class ServerKind { InProcess, Local };

// HKCR\CLSID\{clsid} with its description, InprocServer32 (and ThreadingModel) or
// LocalServer32 naming `serverPath`, ProgID, VersionIndependentProgID, AppID, TypeLib and
// Programmable as the description has them; and the ProgID keys (CLSID, CurVer).
RegScript classRecords(const CoClassInfo& info, ServerKind kind, const std::string& serverPath);

struct TypeLibInfo {
    GUID libid;
    std::string_view version = "1.0";
    std::string_view helpString;
    std::vector<const DispatchTable*> interfaces;  // dual and event interfaces it declares
};

// HKCR\TypeLib\{libid}\<version> with the library's path, and HKCR\Interface\{iid} of each
// interface pointing back at it.
RegScript typeLibRecords(const TypeLibInfo& info, const std::string& path);

// Writes the records; SELFREG_E_CLASS when the store refuses one.
HRESULT applyRecords(const RegScript& records);
// Removes the records' values, then their keys and parents that are left empty. S_OK also
// when some were already gone; SELFREG_E_CLASS when the store fails.
HRESULT removeRecords(const RegScript& records);

// The "Elevation" entries of a class: HKLM\Software\Classes\CLSID\{clsid}\Elevation
// "Enabled" = 1.
RegRecord elevationRecord(const CLSID& clsid);

}  // namespace tn::com
