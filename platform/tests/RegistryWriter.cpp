// Child process for the registry store's multi-process tests.
//   tn_registry_writer FOLDER distinct TAG COUNT   sets COUNT values TAG-0.. under HKCU\Software\Stress
//   tn_registry_writer FOLDER loop                 rewrites HKCU\Software\Crash "Payload" until killed

#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tn::platform;

// A payload that shows whether it was stored whole: "n:" then 20000 copies of one letter chosen by n.
std::string payload(unsigned n) { return std::to_string(n) + ":" + std::string(20000, char('a' + n % 26)); }

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    Registry reg(argv[1]);
    const std::string mode = argv[2];
    if (mode == "distinct" && argc == 5) {
        const std::string tag = argv[3];
        const int count = std::atoi(argv[4]);
        RegKey key;
        if (reg.createKey(HKEY_CURRENT_USER, "Software\\Stress", key) != ERROR_SUCCESS)
            return 3;
        for (int i = 0; i < count; ++i) {
            const LSTATUS rc = reg.setDword(key, tag + "-" + std::to_string(i), static_cast<std::uint32_t>(i));
            if (rc != ERROR_SUCCESS) {
                std::fprintf(stderr, "set %s-%d failed: %ld\n", tag.c_str(), i, rc);
                return 4;
            }
        }
        return 0;
    }
    if (mode == "loop") {
        RegKey key;
        if (reg.createKey(HKEY_CURRENT_USER, "Software\\Crash", key) != ERROR_SUCCESS)
            return 3;
        for (unsigned n = 0;; ++n)
            if (reg.setString(key, "Payload", payload(n)) != ERROR_SUCCESS)
                return 4;
    }
    return 2;
}
