// Runs one install in this process, as the setup program's class does for a client, with the
// scripted windows (TAVENORA_PROMPT_ANSWERS / TAVENORA_PROMPT_LOG) and without the registry,
// link and PATH steps.
//
//   tn_setup_harness URL TARGET [EXECUTE PARAM] [--pause-after N PAUSEFILE]
//
// Prints "result=R" (StartSetup's pvlSuccessed) and ends 0 when the install succeeded. With
// --pause-after it writes PAUSEFILE after unpacking N entries and waits there to be killed.

#include "platform/Text.h"
#include "setup/CTNInstall.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args;
    long pauseAfter = -1;
    std::string pauseFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pause-after") == 0 && i + 2 < argc) {
            pauseAfter = std::strtol(argv[i + 1], nullptr, 10);
            pauseFile = argv[i + 2];
            i += 2;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 2 && args.size() != 4) {
        std::fprintf(stderr, "usage: tn_setup_harness URL TARGET [EXECUTE PARAM] [--pause-after N PAUSEFILE]\n");
        return 2;
    }
    auto wide = [](const std::string& s) { return tn::platform::utf8ToUtf16(s).value_or(u""); };
    tn::com::ComModule module("tn_setup_harness");
    auto install = tn::com::makeObject<tn::setup::CTNInstall>(module);
    long entries = 0;
    install->SetEntryObserver([&](const std::string&) {
        if (++entries == pauseAfter) {
            std::ofstream(pauseFile) << "paused\n";
            for (;;)
                ::pause();
        }
    });
    int32_t result = -1;
    const tn::com::HRESULT h = install->StartSetup(wide(args[1]), wide(args[0]), wide(args.size() == 4 ? args[2] : ""),
                                                   wide(args.size() == 4 ? args[3] : ""), &result);
    std::printf("hr=%08x result=%d\n", unsigned(h), result);
    return h == tn::com::S_OK && result == 0 ? 0 : 1;
}
