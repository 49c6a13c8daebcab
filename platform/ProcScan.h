#pragma once
// The user's running processes as /proc shows them, the files each one holds, and ending a
// process that is not our child. Every call reads /proc afresh; any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::platform {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parentPid = 0;
    // The program file, without the " (deleted)" the kernel adds once the file was removed
    // or replaced. Empty for a zombie, which has none left.
    std::string exePath;
    // Its last component; for a zombie the kernel's short name (at most 15 bytes).
    std::string exeName;
    // Ended, not yet collected by its parent.
    bool zombie = false;
    // Clock ticks after boot at which it started: tells the process seen from a later one
    // that got the same pid.
    uint64_t startTime = 0;
};

// Every process of our user whose program /proc lets us read (others are skipped), and our
// user's zombies, in pid order.
std::vector<ProcessEntry> ScanProcesses();

// One process of our user; nullopt when there is none or it cannot be read.
std::optional<ProcessEntry> ReadProcess(pid_t pid);

// The files a process holds: its program file first, then every file mapped into it
// (libraries and other mappings) in map order, each once, " (deleted)" cut off. Empty when
// the process is gone or cannot be read.
std::vector<std::string> ProcessFiles(pid_t pid);

// Ends a process that need not be our child: SIGTERM, up to boundMs for it to end (a zombie
// has ended), then SIGKILL and up to boundMs again. True once it has ended, also when it was
// gone already or its pid now belongs to a later process (which is left alone). False when
// we may not signal it or it outlived both waits.
bool EndProcess(const ProcessEntry& process, uint32_t boundMs = 3000);

// For a process about to end: kills (SIGKILL) the processes below it that run the program file
// named `program` (its last component), following only such processes down the tree, and waits
// up to boundMs until every thread of each is gone (only then are its files closed). Makes this
// process the reaper of its orphans, so a child forked between a look and a kill is found by
// the next look. Returns how many it ended. Any thread.
int EndDescendants(std::string_view program, uint32_t boundMs);

}  // namespace tn::platform
