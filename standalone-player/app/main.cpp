// lumeo [PATH | :LETTER ARGUMENT | /c]: the stand-alone player. A running copy takes the command
// line and this one ends; otherwise the window program beside it (lumeo-window) takes over this
// process, still holding the single-instance name. This part links no window code, so a hand-off
// costs what a small program costs.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "standalone-player/PlayerWinMain.h"

int main(int argc, char** argv) {
    using namespace tn::lumeo;
    const LumeoPaths paths = LumeoPaths::Standard();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return PlayerWinMain(args, paths, [&](const std::string& command, tn::platform::NamedMutex& instance) {
        instance.keepAcrossExec();
        std::string program = (paths.programDir / "lumeo-window").string();
        std::string run = "--run";
        std::string text = command;
        char* next[] = {program.data(), run.data(), text.data(), nullptr};
        ::execv(program.c_str(), next);
        std::fprintf(stderr, "lumeo: %s: %s\n", program.c_str(), std::strerror(errno));
        return 1;
    });
}
