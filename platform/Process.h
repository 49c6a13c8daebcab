#pragma once
// Named mutexes (single-instance locks) and child processes.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"

namespace tn::platform {

// A named mutex, as the system's: the name "exists" while any object anywhere holds it. The
// first opener gets Created; every later opener gets AlreadyExists and holds the name too,
// so it stays existing until the last holder closed (or died: the kernel drops the locks
// however a process ends). A second open of the same name in the same process also sees
// AlreadyExists.
//
// A lock file in the runtime folder: an exclusive flock tests for other holders, after which
// every holder keeps a shared one. The test and the downgrade happen under a short lock of
// the folder, so two openers can never both see Created.
//
// One thread uses an object at a time; different objects may be used from any threads.
class NamedMutex {
public:
    enum class Result { Created, AlreadyExists, Error };

    NamedMutex() = default;
    ~NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens `name` (any text; it is escaped into a file name). Created: nobody held it
    // before. AlreadyExists: another holder has it; we hold it now too. Error: the lock file
    // could not be made or locked (errno in lastError()); nothing is held. Releases whatever
    // this object held before.
    Result open(const std::string& name);
    void close();
    // True after Created or AlreadyExists, until close().
    bool held() const { return bool(fd_); }
    // Lets a program that replaces itself (exec) keep holding the name; false when nothing is
    // held or the descriptor cannot be changed.
    bool keepAcrossExec();
    int lastError() const { return lastError_; }

    // The lock file of `name`, in the folder "tavenora" of the runtime folder (Folders.h;
    // made 0700 when missing). Empty when no private folder of ours can be had there.
    static std::string pathFor(const std::string& name);

private:
    UniqueFd fd_;
    int lastError_ = 0;
};

struct SpawnOptions {
    // Environment changes on top of ours: a value sets, nullopt removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // The child's working folder; empty keeps ours.
    std::string workingDir;
    // Files for the child's output (created 0644, truncated unless appendOutput); empty
    // inherits ours. The same path for both shares one file.
    std::string stdoutPath;
    std::string stderrPath;
    bool appendOutput = false;
    // Standard input from /dev/null instead of ours.
    bool nullStdin = true;
};

// One child process started from an argv vector, never through a shell. argv[0] without a
// '/' is looked up in PATH. Destroying the object leaves a running child alone.
class Process {
public:
    static constexpr uint32_t kInfinite = UINT32_MAX;

    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // Starts argv[0] with argv. False (errno in lastError()) when it could not be executed:
    // a missing program, a bad working folder or an output file that cannot be opened.
    bool spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

    pid_t pid() const { return pid_; }
    // Running and not yet collected.
    bool isRunning();

    // Waits until the child ends or timeoutMs passed. The exit code, or 128 + the signal
    // number when a signal ended it; nullopt on time-out or when nothing was started.
    // Once collected, the status is kept and returned again. -1 when someone else collected
    // the child (SIGCHLD ignored).
    std::optional<int> waitFor(uint32_t timeoutMs = kInfinite);
    std::optional<int> exitStatus() const { return status_; }

    // SIGTERM, wait up to graceMs, then SIGKILL. Returns the exit status.
    std::optional<int> terminate(uint32_t graceMs = 3000);
    // Sends a signal to the running child; false when it already ended.
    bool kill(int signal);

    int lastError() const { return lastError_; }

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    UniqueFd pidFd_;
    std::optional<int> status_;
    int lastError_ = 0;
};

// The program file `name` stands for: itself when it holds a '/', else the first executable
// regular file of that name in our PATH. Empty (errno set) when there is none. Any thread.
std::string FindProgram(const std::string& name);

// The words of a command line, split at blanks and tabs without a shell: double quotes group
// and are dropped ("" is an empty word of its own). Any thread.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts argv[0] (looked up in PATH without a '/') as a process of its own that nobody
// waits for: a double fork, so it never becomes our zombie, in a new session. True only when
// the program was executed (a close-on-exec pipe tells); false with errno in *error when it
// could not be, e.g. a missing program or working folder. Each argv element reaches the
// program as one argument, whatever it holds. Any thread.
bool SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                   int* error = nullptr);

}  // namespace tn::platform
