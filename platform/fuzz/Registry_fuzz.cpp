// Loads arbitrary bytes as a hive file. A hive that loads must survive a rewrite unchanged;
// one that does not load must report ERROR_BADDB and stay as it was.

#include "platform/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

using namespace tn::platform;
namespace fs = std::filesystem;

namespace {

using Model = std::map<std::string, std::map<std::string, RegValue>>;  // key path -> values

// Collects the values of a key and, by recursion, of the keys below it. A key without values still
// gets an entry, so losing one in a rewrite would show.
bool walk(Registry& reg, const RegKey& key, Model& out)
{
    auto& values = out[key.path];
    std::string name;
    RegValue v;
    // The harness's own root value is written between the two walks and would make them differ, so
    // it is left out.
    for (std::uint32_t i = 0; reg.enumValue(key, i, name, &v) == ERROR_SUCCESS; ++i)
        if (!(key.path.empty() && name == "__fuzz"))
            values[name] = v;
    for (std::uint32_t i = 0; reg.enumKey(key, i, name) == ERROR_SUCCESS; ++i) {
        RegKey sub;
        if (reg.openKey(key, name, sub) != ERROR_SUCCESS || !walk(reg, sub, out))
            return false;
    }
    return true;
}

const fs::path& folder()
{
    static const fs::path dir = [] {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "fuzz_registry-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path hive = folder() / "HKCU.reg";
    fs::remove(hive);
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before Registry opens it.
        std::ofstream(hive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    Registry reg(folder());
    RegKey probe;
    const LSTATUS rc = reg.openKey(HKEY_CURRENT_USER, "", probe);
    if (rc != ERROR_SUCCESS) {
        // A refused hive must refuse writes as well, and the file must keep its size.
        if (rc != ERROR_BADDB || reg.setDword(HKEY_CURRENT_USER, "__fuzz", 1) != ERROR_BADDB ||
            fs::file_size(hive) != size)
            std::abort();
        return 0;
    }
    Model before, after;
    if (!walk(reg, HKEY_CURRENT_USER, before) || reg.setDword(HKEY_CURRENT_USER, "__fuzz", 1) != ERROR_SUCCESS)
        std::abort();
    // A second Registry has none of the first one's memory, so `after` shows what reached the
    // file.
    Registry again(folder());
    if (!walk(again, HKEY_CURRENT_USER, after) || before != after)
        std::abort();
    return 0;
}
