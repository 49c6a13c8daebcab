/*
 * Spawns a program with its stdin and stdout joined to two pipes, exchanges newline-ended text
 * with it under time limits, and collects its exit status. Output is read in blocks into a buffer
 * that persists between calls, so bytes beyond one line wait there for the next read. The process
 * id doubles as the state: it is -1 before a start and again once the child has been reaped, which
 * is what the waiting and signalling code tests. Stderr is not redirected. Destruction ends a
 * child that is still running.
 */
#pragma once
// A child process with its stdin and stdout on pipes, for driving line-command hosts in tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tn::testing {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { terminate(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv with extra environment "NAME=value" entries on top of ours.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child; dup2 clears the flag on the
        // copies made as stdin and stdout. If the child inherited the write end of its own stdin,
        // it would never see end of input.
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            // Names are compared up to and including the '=', so "TZ=UTC" replaces an inherited
            // "TZ=..." but leaves "TZDIR=..." alone.
            for (const auto& mine : env)
                replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
            if (!replaced) envText.push_back(entry);
        }
        envText.insert(envText.end(), env.begin(), env.end());
        // These arrays point into the strings of argv and envText, so envText must be complete
        // first: a later push_back could move its strings and leave the pointers dangling.
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // argv[0] is used as a path as it stands; posix_spawn does not search PATH.
        const int rc = posix_spawn(&pid_, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next output line, waiting at most timeoutMs; nullopt on time-out or end of output.
    std::optional<std::string> readLine(int timeoutMs = 60000) {
        // One deadline covers the whole call, so output that trickles in without a newline cannot
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, where the remaining time decides
            // whether to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // Lines up to (not including) the "." that ends a reply.
    std::optional<std::vector<std::string>> reply(int timeoutMs = 60000) {
        std::vector<std::string> lines;
        for (;;) {
            // The limit applies to each line, not to the whole reply. On a time-out the lines
            // gathered so far are dropped.
            auto line = readLine(timeoutMs);
            if (!line) return std::nullopt;
            if (*line == ".") return lines;
            lines.push_back(*line);
        }
    }

    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // Waits for the exit status (128 + signal when a signal ended it); nullopt on time-out.
    std::optional<int> wait(int timeoutMs) {
        // After the child is reaped this returns the remembered status, so repeated calls agree;
        // without a started child it is nullopt.
        if (pid_ < 0) return status_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // A child ended by SIGKILL (9) gives 137.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            ::usleep(10000);
        }
    }

    // Asks with SIGTERM first and turns to SIGKILL after ten seconds. Resetting the descriptors to
    // -1 makes a second call harmless.
    void terminate() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!wait(10000)) {
                ::kill(pid_, SIGKILL);
                wait(10000);
            }
        }
        closeInput();
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // The pid check matters because kill() with -1 would signal every process the caller may
    // signal.
    bool signal(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// Runs argv to its end with no input, collecting its output lines when asked; its exit status,
// or -1 when it did not end within a minute.
inline int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::vector<std::string>* lines = nullptr) {
    ChildProcess child;
    if (!child.start(argv, env)) return -1;
    // Closing stdin first lets a child that reads to end of input finish. The output is then
    // drained even when nobody wants the lines, since a full pipe would block the child before it
    // could exit.
    child.closeInput();
    while (auto line = child.readLine())
        if (lines) lines->push_back(*line);
    return child.wait(60000).value_or(-1);
}

}  // namespace tn::testing
