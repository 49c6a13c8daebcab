#include "platform/Process.h"

#include "platform/Folders.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace tn::platform {

namespace {

// flock, again after an interruption.
int lockFile(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Takes an exclusive lock that others hold only for a moment, giving up after boundMs so a
// stopped holder cannot stop us for good.
bool lockBriefly(int fd, uint32_t boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Signals a host commonly ignores or handles, which a started program gets back at their
// default (SIGPIPE above all).
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                   SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM};

// argv and the environment as the exec calls take them: our environment with the options'
// changes on top, in a stable order. Made before any fork.
struct ExecVectors {
    std::vector<std::string> envStrings;
    std::vector<char*> args;
    std::vector<char*> envp;

    ExecVectors(const std::vector<std::string>& argv, const SpawnOptions& options) {
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::map<std::string, std::string> env;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq)
                env.emplace(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
        }
        for (const auto& [name, value] : options.env) {
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        envStrings.reserve(env.size());
        for (const auto& [name, value] : env)
            envStrings.push_back(name + "=" + value);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
};

}  // namespace

// ---- NamedMutex ------------------------------------------------------------------------

std::string NamedMutex::pathFor(const std::string& name) {
    const std::filesystem::path dir = privateRuntimeDir();
    if (dir.empty())
        return {};
    return (dir / ("mutex-" + escapeFileName(name) + ".lock")).string();
}

NamedMutex::Result NamedMutex::open(const std::string& name) {
    close();
    const std::string path = pathFor(name);
    if (path.empty()) {
        lastError_ = EACCES;
        return Result::Error;
    }
    // Close-on-exec: a child we start must not keep our lock after we are gone.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    UniqueFd gate(::open(std::filesystem::path(path).parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || !gate || !lockBriefly(gate.get(), 2000)) {
        lastError_ = errno;
        return Result::Error;
    }
    // Under the folder's lock no other opener tests or downgrades, so the exclusive test and
    // the shared lock after it act as one step.
    Result result = Result::Created;
    if (lockFile(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            lastError_ = errno;
            return Result::Error;
        }
        result = Result::AlreadyExists;
    }
    if (lockFile(fd.get(), LOCK_SH | LOCK_NB) != 0) {
        // Only a holder that keeps an exclusive lock (none of ours does) gets here.
        lastError_ = errno;
        return result == Result::AlreadyExists ? result : Result::Error;
    }
    fd_ = std::move(fd);
    lastError_ = 0;
    return result;
}

bool NamedMutex::keepAcrossExec() {
    if (!fd_) return false;
    const int flags = ::fcntl(fd_.get(), F_GETFD);
    return flags >= 0 && ::fcntl(fd_.get(), F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

void NamedMutex::close() {
    // The file stays: removing it would race with a process that just opened it.
    fd_.reset();
}

// ---- Process ---------------------------------------------------------------------------

Process::~Process() {
    if (pid_ > 0 && !status_)
        reap(false);  // collect a child that already ended; a running one is left alone
}

Process::Process(Process&& other) noexcept {
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        std::swap(pid_, other.pid_);
        std::swap(pidFd_, other.pidFd_);
        std::swap(status_, other.status_);
        std::swap(lastError_, other.lastError_);
    }
    return *this;
}

bool Process::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (pid_ > 0 && !status_) {
        lastError_ = EBUSY;  // still running the previous child
        return false;
    }
    pidFd_.reset();
    pid_ = -1;
    status_.reset();
    if (argv.empty() || argv[0].empty()) {
        lastError_ = EINVAL;
        return false;
    }

    const ExecVectors exec(argv, options);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int outFlags = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
    if (options.nullStdin)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), outFlags, 0644);
    if (!options.stderrPath.empty()) {
        if (options.stderrPath == options.stdoutPath)
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(), outFlags,
                                             0644);
    }
    // Relative output paths are ours, so the folder changes after the files are open.
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    // The child starts with no blocked signals and default handling of the ones a host
    // commonly ignores (SIGPIPE above all).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : kDefaultSignals)
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, exec.args[0], &actions, &attr, exec.args.data(),
                                exec.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        lastError_ = rc;
        return false;
    }
    pid_ = pid;
    lastError_ = 0;
    pidFd_.reset(int(::syscall(SYS_pidfd_open, pid, 0)));  // none on old kernels: waitFor polls
    return true;
}

bool Process::reap(bool block) {
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (r < 0)
        status_ = -1;  // collected elsewhere
    else if (WIFEXITED(st))
        status_ = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        status_ = 128 + WTERMSIG(st);
    else
        return false;  // stopped or continued: still alive
    pidFd_.reset();
    return true;
}

bool Process::isRunning() {
    if (pid_ <= 0 || status_)
        return false;
    return !reap(false);
}

std::optional<int> Process::waitFor(uint32_t timeoutMs) {
    if (status_ || pid_ <= 0)
        return status_;
    if (timeoutMs == kInfinite) {
        reap(true);
        return status_;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (reap(false))
            return status_;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        if (pidFd_) {
            pollfd pfd{pidFd_.get(), POLLIN, 0};
            ::poll(&pfd, 1, int(std::min<long long>(left, INT32_MAX)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
    }
}

bool Process::kill(int signal) {
    if (pid_ <= 0 || status_)
        return false;
    // Not yet collected, so the pid cannot belong to anyone else.
    return ::kill(pid_, signal) == 0;
}

std::optional<int> Process::terminate(uint32_t graceMs) {
    if (pid_ <= 0 || status_)
        return status_;
    kill(SIGTERM);
    if (auto st = waitFor(graceMs))
        return st;
    kill(SIGKILL);
    return waitFor(kInfinite);
}

// ---- SplitCommandLine, FindProgram, SpawnDetached ----------------------------------------

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty word of its own
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    int err = ENOENT;
    for (;;) {
        const size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
            err = EACCES;
        }
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    errno = err;
    return {};
}

namespace {

// The grandchild's part: only async-signal-safe calls from the fork to the exec. Reports
// errno through `report` when the program could not be started.
[[noreturn]] void execDetached(const char* program, const ExecVectors& exec,
                               const SpawnOptions& options, int report) {
    const int outFlags = O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC);
    auto redirect = [](int target, const char* path, int flags, mode_t mode) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd < 0 || ::dup2(fd, target) < 0)
            return false;
        ::close(fd);
        return true;
    };
    bool ok = ::setsid() >= 0;
    if (ok && options.nullStdin)
        ok = redirect(0, "/dev/null", O_RDONLY, 0);
    if (ok && !options.stdoutPath.empty())
        ok = redirect(1, options.stdoutPath.c_str(), outFlags, 0644);
    if (ok && !options.stderrPath.empty()) {
        ok = options.stderrPath == options.stdoutPath
                 ? ::dup2(1, 2) >= 0
                 : redirect(2, options.stderrPath.c_str(), outFlags, 0644);
    }
    if (ok && !options.workingDir.empty())
        ok = ::chdir(options.workingDir.c_str()) == 0;
    if (ok) {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig : kDefaultSignals)
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program, exec.args.data(), exec.envp.data());
    }
    const int err = errno;
    [[maybe_unused]] const ssize_t w = ::write(report, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options,
                   int* error) {
    int dummy = 0;
    int& err = error ? *error : dummy;
    if (argv.empty() || argv[0].empty()) {
        err = EINVAL;
        return false;
    }
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        err = errno;
        return false;
    }
    const ExecVectors exec(argv, options);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        err = errno;
        return false;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    const pid_t middle = ::fork();
    if (middle < 0) {
        err = errno;
        return false;
    }
    if (middle == 0) {
        // The middle process only forks again and ends, so init adopts the program.
        const pid_t pid = ::fork();
        if (pid == 0)
            execDetached(program.c_str(), exec, options, writeEnd.get());
        if (pid < 0) {
            const int e = errno;
            [[maybe_unused]] const ssize_t w = ::write(writeEnd.get(), &e, sizeof e);
        }
        ::_exit(0);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without a word: the exec closed the grandchild's end.
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(readEnd.get(), &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(sizeof childError)) {
        err = childError;
        return false;
    }
    if (n != 0) {
        err = EIO;
        return false;
    }
    err = 0;
    return true;
}

}  // namespace tn::platform
