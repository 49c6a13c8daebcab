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

// Makes `dir` (mode 0700) when missing and accepts it only as a real folder of ours that
// nobody else may write: a lock in a folder others control could be stolen or faked.
bool ensurePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 022) == 0;
}

// <runtime folder>/tavenora, shared with the other per-session files of our programs.
std::string runtimeDir() {
    const std::string dir = (specialFolder(SpecialFolder::Runtime) / "tavenora").string();
    ensureDir(std::filesystem::path(dir).parent_path());
    return ensurePrivateDir(dir) ? dir : std::string();
}

// Any name to a file name: safe characters stay, others become %XX. Very long names are
// cut and completed by a hash, so distinct names stay distinct.
std::string escapeName(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || (c == '.' && !out.empty())) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > 160) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        out.resize(140);
        out += '~';
        for (int i = 15; i >= 0; --i)
            out += hex[(h >> (i * 4)) & 15];
    }
    return out;
}

}  // namespace

// ---- NamedMutex ------------------------------------------------------------------------

NamedMutex::~NamedMutex() {
    close();
}

std::string NamedMutex::pathFor(const std::string& name) {
    const std::string dir = runtimeDir();
    if (dir.empty())
        return {};
    return dir + "/mutex-" + escapeName(name) + ".lock";
}

NamedMutex::Result NamedMutex::open(const std::string& name) {
    close();
    const std::string path = pathFor(name);
    if (path.empty()) {
        lastError_ = EACCES;
        return Result::Error;
    }
    // Close-on-exec: a child we start must not keep our lock after we are gone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        lastError_ = errno;
        return Result::Error;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        lastError_ = err;
        return err == EWOULDBLOCK ? Result::AlreadyExists : Result::Error;
    }
    fd_ = fd;
    lastError_ = 0;
    return Result::Created;
}

void NamedMutex::close() {
    // The file stays: removing it would race with a process that just opened it.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// ---- Process ---------------------------------------------------------------------------

Process::~Process() {
    if (pid_ > 0 && !status_)
        reap(false);  // collect a child that already ended; a running one is left alone
    if (pidFd_ >= 0)
        ::close(pidFd_);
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
    if (pidFd_ >= 0) {
        ::close(pidFd_);
        pidFd_ = -1;
    }
    pid_ = -1;
    status_.reset();
    if (argv.empty() || argv[0].empty()) {
        lastError_ = EINVAL;
        return false;
    }

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Our environment with the changes on top, in a stable order.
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
    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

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
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        lastError_ = rc;
        return false;
    }
    pid_ = pid;
    lastError_ = 0;
    pidFd_ = int(::syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: waitFor polls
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
    if (pidFd_ >= 0) {
        ::close(pidFd_);
        pidFd_ = -1;
    }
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
        if (pidFd_ >= 0) {
            pollfd pfd{pidFd_, POLLIN, 0};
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

}  // namespace tn::platform
