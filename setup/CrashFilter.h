#pragma once
// The crash filter of the setup program and the starter: on a fatal signal it writes a crash
// text (program, fault address, the frame-pointer chain with each address's module) and hands
// it with the run log to the helper program tn-crash-report, which shows the apology when asked
// and posts the crash report. Then the signal goes on to what handled it before (by default the
// process ends).
//
// The handler runs on an alternate stack and does only async-signal-safe work: fixed buffers,
// /proc/self/maps read with plain reads, memory probed before it is read, the helper started
// with a raw fork and execve, and waited for at most kHelperWaitMs.

#include "setup/ErrorReport.h"

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace tn::setup {

inline constexpr uint32_t kAccessViolation = 0xC0000005;      // SIGSEGV, SIGBUS
inline constexpr uint32_t kIllegalInstruction = 0xC000001D;   // SIGILL
inline constexpr uint32_t kIntegerDivideByZero = 0xC0000094;  // SIGFPE
inline constexpr uint32_t kAbortCalled = 0x40000015;          // SIGABRT

inline constexpr size_t kCrashTextSize = 4096;
inline constexpr int kHelperWaitMs = 60000;

// The exception code a fatal signal stands for (0 for others).
uint32_t ExceptionCodeOf(int signal);

// Installs the filter for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, keeping what handled
// them before, and gives the calling thread an alternate stack when it has none. False when the
// helper program is missing. Main thread, at start.
bool InstallCrashFilter(const ReportContext& context);
// Puts the previous handlers back.
void RemoveCrashFilter();

// The handler itself.
void CrashFilter(int signal, siginfo_t* info, void* context);

// Writes the crash text of the signal context into buffer (NUL-terminated); false when there
// is no context. Async-signal-safe.
bool FormatCrashText(const void* context, char* buffer, size_t size);

// The module (mapped file) that holds `address`: its path, the 1-based index of the mapping
// among that file's mappings (its loaded segment) and the offset in it. False for an address in
// no file's mapping. Async-signal-safe.
bool GetAddressModule(uintptr_t address, char* path, size_t size, unsigned* section, uintptr_t* offset);

}  // namespace tn::setup
