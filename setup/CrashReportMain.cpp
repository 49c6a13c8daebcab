// tn-crash-report: sends the crash report of a program that crashed. Its crash filter starts
// this program and writes the crash text, a NUL and its run log to its standard input.
//
//   tn-crash-report --code XXXXXXXX --program PATH [--apology]
//
// With --apology the apology box comes first. Exit code 0 once the report went out (whatever
// the service answered), 2 for bad arguments.

#include "setup/ErrorReport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    std::optional<uint32_t> code;
    std::string program;
    bool apology = false;
    auto usage = [] {
        std::fprintf(stderr, "usage: tn-crash-report --code XXXXXXXX --program PATH [--apology]\n");
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--code") == 0 && hasValue) {
            char* end = nullptr;
            code = uint32_t(std::strtoul(argv[++i], &end, 16));
            if (!*argv[i] || *end)
                return usage();
        } else if (std::strcmp(argv[i], "--program") == 0 && hasValue) {
            program = argv[++i];
        } else if (std::strcmp(argv[i], "--apology") == 0) {
            apology = true;
        } else {
            return usage();
        }
    }
    if (!code || program.empty())
        return usage();
    // The crash text (at most 4 KiB), a NUL, then the log (at most 4 KiB).
    std::string input;
    char buffer[4096];
    while (input.size() < 3 * sizeof buffer) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            break;
        input.append(buffer, size_t(n));
    }
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::string log = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    tn::setup::PostCrashReport(*code, program, text, log, apology);
    return 0;
}
