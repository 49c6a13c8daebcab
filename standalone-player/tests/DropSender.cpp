// tn-lumeo-drop PATH: tells a running lumeo that the file is going, as the main program does
// before it deletes one (tn::PlayerDropFile). Exit status 0 once the player handled it, 1 when
// no player runs or it went away during the call, 2 on a wrong command line.

#include <cstdio>

#include "shell/PlayerCommand.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn-lumeo-drop PATH\n");
        return 2;
    }
    return tn::PlayerDropFile(argv[1]) ? 0 : 1;
}
