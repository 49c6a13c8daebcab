// A program the setup tests install, register, start and end.
//
//   PROGRAM -regserver          appends a line to PROGRAM.log; fails (exit 1) while the number
//                               of lines is at most the number in PROGRAM.fail (default 0)
//   PROGRAM --hold LIB READY    loads LIB, writes READY, then waits to be ended
//   PROGRAM --wait READY        writes READY, then waits to be ended
//   PROGRAM -UnregServer        appends "NAME unregserver" to the file TN_TEST_UNREG_LOG names
//                               (when it is set), then goes on as below
//   PROGRAM --stay              writes "--stay" to PROGRAM.started, then waits to be ended
//                               (a program the install starts that goes on running)
//   PROGRAM ARGS...             writes its arguments, one a line, to PROGRAM.started

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void writeAtomically(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".part";
    std::ofstream(temporary, std::ios::binary) << text;
    std::rename(temporary.c_str(), path.c_str());
}

[[noreturn]] void waitToBeEnded()
{
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char** argv)
{
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (argc >= 2 && std::strcmp(argv[1], "-regserver") == 0) {
        std::ofstream(self + ".log", std::ios::app) << "regserver\n";
        int lines = 0, fails = 0;
        std::ifstream log(self + ".log");
        for (std::string line; std::getline(log, line);)
            ++lines;
        std::ifstream(self + ".fail") >> fails;
        return lines <= fails ? 1 : 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--hold") == 0) {
        if (!::dlopen(argv[2], RTLD_NOW))
            return 3;
        writeAtomically(argv[3], "ready\n");
        waitToBeEnded();
    }
    if (argc >= 3 && std::strcmp(argv[1], "--wait") == 0) {
        writeAtomically(argv[2], "ready\n");
        waitToBeEnded();
    }
    if (argc >= 2 && std::strcmp(argv[1], "-UnregServer") == 0)
        if (const char* log = std::getenv("TN_TEST_UNREG_LOG"))
            std::ofstream(log, std::ios::app) << std::filesystem::path(self).filename().string() << " unregserver\n";
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";
    writeAtomically(self + ".started", args);
    if (argc == 2 && std::strcmp(argv[1], "--stay") == 0)
        waitToBeEnded();
    return 0;
}
