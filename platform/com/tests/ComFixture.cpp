/*
 * Supports the COM tests: a shared module, a leak check when a fixture ends, server registration,
 * a text dump of the registry files, and waits for other processes. The waits share one polling
 * loop that gives up after a timeout.
 */
#include "platform/com/tests/ComFixture.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/ServerModule.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tn::comtest {

using namespace tn::com;

ComModule& testModule()
{
    static ComModule module("tests");
    return module;
}

ComTest::~ComTest()
{
    // Both calls come before the counts are read, so objects held only by the error information or
    // an unused library are not reported as leaks.
    SetErrorInfo(nullptr);
    CoFreeUnusedLibraries();
    const ModuleCounts counts = processModuleCounts();
    EXPECT_EQ(counts.objects, 0) << counts.busy;
    EXPECT_EQ(counts.locks, 0) << counts.busy;
}

HRESULT ComTest::registerServer(bool unregister)
{
    void* library = CoLoadLibrary(serverLibrary());
    if (!library)
        return CO_E_DLLNOTFOUND;
    // The lookup is by plain name, so the server must export both functions with C linkage.
    auto fn = reinterpret_cast<DllRegisterServerFn>(
        ::dlsym(library, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    return fn ? fn() : CO_E_ERRORINDLL;
}

std::string ComTest::storeDump() const
{
    std::string dump;
    for (const char* hive : {"HKCU.reg", "HKLM.reg"}) {
        const auto path = home.path() / "registry" / hive;
        dump += std::string(hive) + ":\n";
        // A hive with nothing in it is no different from none.
        if (std::filesystem::exists(path)) {
            // A file with only the REGEDIT4 header and blank lines adds nothing but its hive name.
            const std::string text = testkit::readFile(path);
            if (text.find_first_not_of(" \r\n", text.find("REGEDIT4") + 8) != std::string::npos)
                dump += text;
        }
    }
    return dump;
}

namespace {

template <class Fn>
bool waitFor(Fn done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so even a timeout of 0 tries it once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The process name may itself contain parentheses, so the last one counts: in "42 (a) b) Z 1"
    // the state is two characters after it. Z is a zombie, ended but not yet reaped by its parent,
    // and counts as gone.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

bool waitProcessEnd(pid_t pid, int timeoutMs)
{
    return waitFor([pid] { return processGone(pid); }, timeoutMs);
}

// Success means the file exists, not that its writer has finished.
bool waitFile(const std::string& path, int timeoutMs)
{
    return waitFor([&] { return std::filesystem::exists(path); }, timeoutMs);
}

}  // namespace tn::comtest
