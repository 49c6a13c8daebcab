// lumeo-window: lumeo's window program. "lumeo" hands over to it as "--run COMMAND" once it is
// the one copy; started on its own it is lumeo in full.

#include <cstring>
#include <string>
#include <vector>

#include "standalone-player/PlayerWinMain.h"
#include "standalone-player/app/LumeoApp.h"

int main(int argc, char** argv) {
    using namespace tn::lumeo;
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return RunLumeoWindow(argv[2]);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return PlayerWinMain(args, LumeoPaths::Standard(),
                         [](const std::string& command, tn::platform::NamedMutex&) { return RunLumeoWindow(command); });
}
