// Child process for the process tests: `mutex NAME` opens the named mutex, prints the result
// and, when it got the mutex, holds it until killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/Process.h"

int main(int argc, char** argv) {
    using tn::platform::NamedMutex;
    if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) {
        NamedMutex m;
        const NamedMutex::Result r = m.open(argv[2]);
        std::printf("%s\n", r == NamedMutex::Result::Created         ? "created"
                            : r == NamedMutex::Result::AlreadyExists ? "exists"
                                                                     : "error");
        std::fflush(stdout);
        if (r != NamedMutex::Result::Created)
            return 1;
        for (;;)
            ::pause();
    }
    std::fprintf(stderr, "usage: %s mutex NAME\n", argv[0]);
    return 2;
}
