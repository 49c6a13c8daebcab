// A plug-in for the loader's tests, built once per case: TN_TEST_OMIT leaves out one export,
// TN_TEST_REFUSE makes Initialize return null, TN_TEST_READONLY hands out its text from read-only
// memory (a host that writes into it faults). Every call appends its name to the file named by
// $TN_VIS_TEST_LOG, so a test sees what ran and in which order.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vis-plugins/include/tn_vis_plugin.h"

#define TN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef TN_TEST_READONLY
const char g_info[] = "Tester\nNobody\nplugins.example";
#else
char g_info[] = "Tester\nNobody\nplugins.example";
#endif

void Log(const char* what) {
    const char* path = std::getenv("TN_VIS_TEST_LOG");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

}  // namespace

#define TN_TEST_IS_Initialize 1
#define TN_TEST_IS_Analyze 2
#define TN_TEST_IS_Configure 3
#define TN_TEST_IS_Terminate 4
#define TN_TEST_CAT(a, b) a##b
#define TN_TEST_ID(name) TN_TEST_CAT(TN_TEST_IS_, name)
#ifdef TN_TEST_OMIT
#define TN_TEST_OMITTED TN_TEST_ID(TN_TEST_OMIT)
#else
#define TN_TEST_OMITTED 0
#endif

#if TN_TEST_OMITTED != 1
TN_TEST_EXPORT char* Initialize(TnWindowHandle, TnBitmapHandle) {
    Log("Initialize");
#ifdef TN_TEST_REFUSE
    return nullptr;
#else
    return const_cast<char*>(g_info);  // the interface's type; the text stays the plug-in's
#endif
}
#endif

#if TN_TEST_OMITTED != 2
TN_TEST_EXPORT int Analyze(const int16_t* samples, int count) {
    char line[64];
    std::snprintf(line, sizeof line, "Analyze %d %d", samples ? 1 : 0, count);
    Log(line);
    return 0;
}
#endif

#if TN_TEST_OMITTED != 3
TN_TEST_EXPORT void Configure() { Log("Configure"); }
#endif

#if TN_TEST_OMITTED != 4
TN_TEST_EXPORT void Terminate() {
    // The host must not have written into the text it was given.
    Log(std::strcmp(g_info, "Tester\nNobody\nplugins.example") == 0 ? "Terminate" : "Terminate: text overwritten");
}
#endif
