// A program with the setup's crash filter that crashes on purpose.
//
//   tn_setup_crash_child HELPER segv|abort|fpe|ill

#include "setup/CrashFilter.h"
#include "setup/RunLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both values are volatile, so they are read at run time and the compiler cannot work out the
// fault in advance and drop it.
volatile int g_zero = 0;
volatile uintptr_t g_nowhere = 16;

// A build with the sanitizer would report the division before the processor raises SIGFPE, so the
// check is off here.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a)
{
    return a / g_zero;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void writeNowhere()
{
    *reinterpret_cast<volatile int*>(g_nowhere) = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    tn::setup::ReportContext context;
    context.crashNotice = true;
    context.crashHelper = argv[1];
    // The exits 2, 3 and 4 stay below 128, which tells them from an end by signal.
    if (!tn::setup::InstallCrashFilter(context))
        return 3;
    const std::string kind = argv[2];
    tn::setup::WriteLog("Crash child is about to " + kind);
    if (kind == "segv")
        writeNowhere();
    else if (kind == "abort")
        std::abort();
    else if (kind == "fpe")
        return divide(7);
    else if (kind == "ill")
        __builtin_trap();
    return 4;
}
