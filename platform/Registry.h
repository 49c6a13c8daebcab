#pragma once
// The registry store: hives HKCU and HKLM as REGEDIT4 text files (UTF-8) in one folder, with
// HKCR as the merged view of HKLM\Software\Classes and HKCU\Software\Classes.
//
// The operations mirror the Win32 registry calls and return their result codes. Key and value
// names match case-insensitively (ASCII letters) and keep the case they were created with.
// Every call locks the hive file (flock) for its duration and re-reads the hive when another
// process changed it; every change rewrites the hive through a temporary file, fsync and
// rename, so it is durable when the call returns and a crash leaves the old or the new hive.
// A hive file that does not parse is never overwritten: calls on it fail with ERROR_BADDB.
//
// The plain calls take and return UTF-8; the *Ansi calls take and return CP949 and convert at
// this boundary (a text without a form in the other encoding fails instead of being mangled).
// Safe to use from any thread and from many processes at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tn::platform {

using LSTATUS = long;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_BADDB = 1009;                  // hive file does not parse
inline constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;     // hive could not be read or written
inline constexpr LSTATUS ERROR_KEY_DELETED = 1018;            // the open key was deleted
inline constexpr LSTATUS ERROR_NO_UNICODE_TRANSLATION = 1113; // text has no CP949 / UTF-8 form

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

enum class RootKey { None, ClassesRoot, CurrentUser, LocalMachine };

// An open key: a root and a path below it ("Software\TAVENORA"). A plain value; it stays
// valid until the key is deleted (then calls on it return ERROR_KEY_DELETED).
struct RegKey {
    RootKey root = RootKey::None;
    std::string path;  // UTF-8, components separated by '\'
};

inline const RegKey HKEY_CLASSES_ROOT{RootKey::ClassesRoot, {}};
inline const RegKey HKEY_CURRENT_USER{RootKey::CurrentUser, {}};
inline const RegKey HKEY_LOCAL_MACHINE{RootKey::LocalMachine, {}};

// A whole value. For REG_SZ and REG_EXPAND_SZ, `data` is the text without a terminating zero.
struct RegValue {
    std::uint32_t type = REG_NONE;
    std::string data;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// One value of a batch write.
struct RegNamedValue {
    std::string name;
    RegValue value;
};

class Registry {
public:
    // A store over the hives in `folder` (created on first use).
    explicit Registry(std::filesystem::path folder);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The store in registryDir() as the environment names it now (one store per folder).
    static Registry& standard();

    const std::filesystem::path& folder() const;

    // Keys. An empty subKey names `parent` itself.
    LSTATUS openKey(const RegKey& parent, std::string_view subKey, RegKey& result);
    // Creates the key and any missing parents; `created` tells whether the key was new.
    LSTATUS createKey(const RegKey& parent, std::string_view subKey, RegKey& result, bool* created = nullptr);
    // Deletes the key with all its subkeys and values. A root cannot be deleted.
    LSTATUS deleteKey(const RegKey& parent, std::string_view subKey);

    // RegQueryValueEx: `size` holds the buffer size in bytes and receives the value's size.
    // A null `data` asks for the size only. A buffer too small yields ERROR_MORE_DATA, the
    // needed size in *size and nothing copied. REG_SZ / REG_EXPAND_SZ sizes count the
    // terminating zero, which is copied too. `type` and `size` may be null.
    LSTATUS queryValue(const RegKey& key, std::string_view name, std::uint32_t* type, void* data,
                       std::uint32_t* size);
    LSTATUS getValue(const RegKey& key, std::string_view name, RegValue& value);

    // RegSetValueEx: REG_SZ / REG_EXPAND_SZ data is a text up to its first zero byte (a
    // terminating zero is optional); REG_DWORD takes 4 bytes; other types are kept as bytes.
    LSTATUS setValue(const RegKey& key, std::string_view name, std::uint32_t type, const void* data,
                     std::uint32_t size);
    LSTATUS setString(const RegKey& key, std::string_view name, std::string_view text,
                      std::uint32_t type = REG_SZ);
    LSTATUS setDword(const RegKey& key, std::string_view name, std::uint32_t value);

    LSTATUS deleteValue(const RegKey& key, std::string_view name);

    // Creates `subKey` of `key` when missing and sets every value in one rewrite of the hive:
    // all of them or, on any failure, none (nothing is written for a bad name or text).
    // Values are checked as setValue checks them; a batch that changes nothing writes nothing.
    LSTATUS setValues(const RegKey& key, std::string_view subKey, const std::vector<RegNamedValue>& values);

    // Enumeration by index, subkeys in case-insensitive name order, values in creation order.
    // ERROR_NO_MORE_ITEMS past the end.
    LSTATUS enumKey(const RegKey& key, std::uint32_t index, std::string& name);
    LSTATUS enumValue(const RegKey& key, std::uint32_t index, std::string& name, RegValue* value = nullptr);

    // CP949 variants: names, sub keys and REG_SZ / REG_EXPAND_SZ texts are CP949; sizes are CP949
    // byte counts. CP949 input that does not convert yields ERROR_INVALID_PARAMETER; stored text
    // without a CP949 form yields ERROR_NO_UNICODE_TRANSLATION.
    LSTATUS openKeyAnsi(const RegKey& parent, std::string_view subKey, RegKey& result);
    LSTATUS createKeyAnsi(const RegKey& parent, std::string_view subKey, RegKey& result, bool* created = nullptr);
    LSTATUS deleteKeyAnsi(const RegKey& parent, std::string_view subKey);
    LSTATUS queryValueAnsi(const RegKey& key, std::string_view name, std::uint32_t* type, void* data,
                           std::uint32_t* size);
    LSTATUS setValueAnsi(const RegKey& key, std::string_view name, std::uint32_t type, const void* data,
                         std::uint32_t size);
    LSTATUS deleteValueAnsi(const RegKey& key, std::string_view name);
    // Names, the sub key and REG_SZ / REG_EXPAND_SZ texts in CP949.
    LSTATUS setValuesAnsi(const RegKey& key, std::string_view subKey, const std::vector<RegNamedValue>& values);
    LSTATUS enumKeyAnsi(const RegKey& key, std::uint32_t index, std::string& name);
    LSTATUS enumValueAnsi(const RegKey& key, std::uint32_t index, std::string& name, RegValue* value = nullptr);

    // Conveniences: the stored value, or `fallback` when it is missing or of another type.
    std::string readString(const RegKey& key, std::string_view name, std::string_view fallback = {});
    std::uint32_t readDword(const RegKey& key, std::string_view name, std::uint32_t fallback = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tn::platform
