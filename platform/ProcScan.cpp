/*
 * Reads processes out of /proc and ends them through pidfds. One reader parses a process's stat
 * line and program link into an entry, and the scan, the file list and the ending of descendants
 * all build on it. An entry is only a snapshot, so before a signal is sent the pid is pinned by a
 * pidfd and its start time compared with the entry's. The signal and the wait for the end then go
 * through that same pidfd. No state is kept between calls, but ending descendants leaves the
 * calling process a subreaper.
 */
#include "platform/ProcScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/UniqueFd.h"

namespace tn::platform {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string withoutDeleted(std::string path) {
    // The strict > leaves a path that is nothing but the suffix as it is, so the result is never
    // empty for a non-empty path. "/opt/a (deleted)" has 16 characters, 10 of them suffix, and is
    // cut to the 6 of "/opt/a".
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

std::optional<std::string> readLink(const std::string& path) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // readlink cuts a long target without an error and adds no terminator, so a completely filled
    // buffer counts as a failure and a shorter result is trimmed to n.
    if (n < 0 || size_t(n) >= buf.size())
        return std::nullopt;
    buf.resize(size_t(n));
    return buf;
}

std::optional<std::string> readSmall(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    // Copies to end of file instead of asking for a size first, since /proc files report a size of
    // 0.
    out << in.rdbuf();
    return out.str();
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Waits up to boundMs for a pidfd to report the end of its process.
bool waitEnded(int pidfd, uint32_t boundMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a poll restarted after EINTR waits only for the remainder.
    // Rounding up keeps a last fraction of a millisecond from becoming a busy poll, and a bound of
    // 0 still checks once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{pidfd, POLLIN, 0};
        const int rc = ::poll(&pfd, 1, int(std::clamp<long long>(left, 0, INT_MAX)));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

struct StatFields {
    std::string name;
    char state = 0;
    pid_t parentPid = 0;
    uint64_t startTime = 0;
};

// /proc/PID/stat: "pid (name) S ppid ..."; the name may hold anything, so the fields count
// from the last ')'.
std::optional<StatFields> readStat(pid_t pid) {
    const auto stat = readSmall(procPath(pid, "stat"));
    if (!stat)
        return std::nullopt;
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    // For "12 (a) b) S 7 ..." the first '(' and the last ')' give the name "a) b", and reading
    // goes on at "S 7": field 3 is the state, field 4 the parent. Skipping 17 more fields leaves
    // the start time, field 22, next.
    std::istringstream fields(stat->substr(close + 1));
    std::string state;
    long long ppid = 0;
    fields >> state >> ppid;
    std::string skip;
    for (int i = 0; i < 17 && fields; ++i)  // fields 5 to 21
        fields >> skip;
    unsigned long long start = 0;
    fields >> start;
    if (!fields || state.size() != 1)
        return std::nullopt;
    return StatFields{stat->substr(open + 1, close - open - 1), state[0], pid_t(ppid), start};
}

// The process now at the pid, pinned by a pidfd, when it is the one that was seen (its start
// time says so); none otherwise, with errno ESRCH when it is gone or the pid is another's.
UniqueFd pinSeen(const ProcessEntry& process) {
    // The pidfd is opened before stat is read. If the pid changes hands after the open, stat shows
    // another start time and the entry is refused; in the reverse order the check could pass and
    // the pidfd still refer to the newcomer.
    UniqueFd pidfd(int(::syscall(SYS_pidfd_open, process.pid, 0)));
    if (!pidfd)
        return pidfd;
    const auto now = readStat(process.pid);
    if (!now || now->startTime != process.startTime) {
        errno = ESRCH;
        return {};
    }
    return pidfd;
}

bool sendSignal(int pidfd, int sig) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

}  // namespace

std::optional<ProcessEntry> ReadProcess(pid_t pid) {
    struct stat st{};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 ||
        st.st_uid != ::geteuid())
        return std::nullopt;
    const auto stat = readStat(pid);
    if (!stat)
        return std::nullopt;
    ProcessEntry e;
    e.pid = pid;
    e.parentPid = stat->parentPid;
    e.startTime = stat->startTime;
    e.zombie = stat->state == 'Z';
    // A zombie has no program link left to read, so it is answered from stat before the link is
    // tried; otherwise it would be dropped as unreadable.
    if (e.zombie) {
        e.exeName = stat->name;
        return e;
    }
    auto exe = readLink(procPath(pid, "exe"));
    if (!exe)
        return std::nullopt;  // a kernel thread, or not ours to read
    e.exePath = withoutDeleted(std::move(*exe));
    e.exeName = lastComponent(e.exePath);
    return e;
}

std::vector<ProcessEntry> ScanProcesses() {
    std::vector<ProcessEntry> out;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            continue;
        // A process may end between the directory read and this call; it then yields no entry and
        // is skipped.
        if (auto e = ReadProcess(pid_t(std::stol(std::string(name)))))
            out.push_back(std::move(*e));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return out;
}

std::vector<std::string> ProcessFiles(pid_t pid) {
    std::vector<std::string> files;
    const auto entry = ReadProcess(pid);
    if (!entry || entry->zombie)
        return files;
    const auto maps = readSmall(procPath(pid, "maps"));
    if (!maps)
        return files;
    std::set<std::string> seen;
    auto add = [&](std::string path) {
        if (seen.insert(path).second)
            files.push_back(std::move(path));
    };
    // Added before the mappings so that it comes first; its own mappings are then dropped as
    // duplicates.
    add(entry->exePath);
    // "address perms offset dev inode    path": the path may hold blanks.
    std::istringstream lines(*maps);
    std::string line;
    while (std::getline(lines, line)) {
        size_t pos = 0;
        // Each round skips blanks and then one field, leaving pos at the blank after the inode. In
        // "7f00-7f10 r--p 0 08:01 42   /lib/x y.so" the rest from the '/' is the path, inner
        // blanks included. Mappings without a path, and names such as "[heap]", are passed over.
        for (int field = 0; field < 5 && pos != std::string::npos; ++field) {
            pos = line.find_first_not_of(' ', pos);
            pos = pos == std::string::npos ? pos : line.find(' ', pos);
        }
        if (pos == std::string::npos)
            continue;
        pos = line.find_first_not_of(' ', pos);
        if (pos != std::string::npos && line[pos] == '/')
            add(withoutDeleted(line.substr(pos)));
    }
    return files;
}

int EndDescendants(std::string_view program, uint32_t boundMs) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    int ended = 0;
    // A child forked after the scan is missing from this look's tree. Once its parent is killed it
    // is handed to this process, so the next look finds it directly below the root. The looks end
    // early when one kills nothing.
    for (int look = 0; look < 3; ++look) {
        std::multimap<pid_t, const ProcessEntry*> children;
        const std::vector<ProcessEntry> all = ScanProcesses();
        for (const ProcessEntry& e : all)
            if (!e.zombie && e.exeName == program)
                children.emplace(e.parentPid, &e);
        // Pinned by a pidfd and checked by start time, so a pid taken by a later process
        // between the look and the kill is left alone.
        std::vector<UniqueFd> killed;
        // The walk starts at this process, which is itself not signalled, and follows the parent
        // links of the snapshot, so killing a parent does not hide the children already listed.
        std::vector<pid_t> parents{::getpid()};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            const auto [first, last] = children.equal_range(parent);
            for (auto it = first; it != last; ++it) {
                const ProcessEntry& e = *it->second;
                // Queued whether or not the kill succeeds, so the children of a process that has
                // just gone are still visited.
                parents.push_back(e.pid);
                UniqueFd pidfd = pinSeen(e);
                if (pidfd && sendSignal(pidfd.get(), SIGKILL))
                    killed.push_back(std::move(pidfd));
            }
        }
        if (killed.empty())
            break;
        ended += int(killed.size());
        for (const UniqueFd& pidfd : killed) {
            // All waits of all looks share one deadline. Once it has passed, left is clamped to 0
            // and each remaining wait is a single check.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitEnded(pidfd.get(), uint32_t(std::max<long long>(left.count(), 0)));
        }
    }
    return ended;
}

// The same pidfd serves both signals and both waits, so SIGKILL cannot reach a later owner of the
// pid. Each wait has its own bound: with 3000 the call may take about 6000 ms. ESRCH at any step
// means the process has already ended, which counts as success.
bool EndProcess(const ProcessEntry& process, uint32_t boundMs) {
    const UniqueFd pidfd = pinSeen(process);
    if (!pidfd)
        return errno == ESRCH;  // gone, or its pid is another's now: left alone
    if (!sendSignal(pidfd.get(), SIGTERM))
        return errno == ESRCH;
    if (waitEnded(pidfd.get(), boundMs))
        return true;
    if (!sendSignal(pidfd.get(), SIGKILL))
        return errno == ESRCH;
    return waitEnded(pidfd.get(), boundMs);
}

}  // namespace tn::platform
