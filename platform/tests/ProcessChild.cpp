// Child process for the process tests.
//   mutex NAME       opens the named mutex, prints the result and, when it got the mutex
//                    first, holds it until killed (else ends with 1)
//   mutex-hold NAME  the same, but holds whatever it got
//   dlopen PATH      loads the library, prints "loaded" (or "failed") and waits to be killed
//   pause            prints "ready" and waits to be killed
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/Process.h"

namespace {

[[noreturn]] void waitForever() {
    for (;;)
        ::pause();
}

void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using tn::platform::NamedMutex;
    const bool hold = argc == 3 && std::strcmp(argv[1], "mutex-hold") == 0;
    if (argc == 3 && (hold || std::strcmp(argv[1], "mutex") == 0)) {
        NamedMutex m;
        const NamedMutex::Result r = m.open(argv[2]);
        say(r == NamedMutex::Result::Created         ? "created"
            : r == NamedMutex::Result::AlreadyExists ? "exists"
                                                     : "error");
        if (r != NamedMutex::Result::Created && !hold)
            return 1;
        waitForever();
    }
    if (argc == 3 && std::strcmp(argv[1], "dlopen") == 0) {
        say(::dlopen(argv[2], RTLD_NOW) ? "loaded" : "failed");
        waitForever();
    }
    if (argc == 2 && std::strcmp(argv[1], "pause") == 0) {
        say("ready");
        waitForever();
    }
    std::fprintf(stderr, "usage: %s mutex|mutex-hold NAME | dlopen PATH | pause\n", argv[0]);
    return 2;
}
