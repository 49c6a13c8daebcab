#pragma once
// The run log of the setup program and the starter: the last few time-stamped steps, kept in
// memory and sent with every error report. One per process.
//
// Locked: any thread may write or read it. A copy of the whole log is also kept formatted, for
// the crash filter, which reads it from a signal handler.

#include <atomic>
#include <cstddef>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tn::setup {

class RunLog {
public:
    enum Level { Log = 0, Error = 1, Warning = 2 };

    // A text of this many bytes or more is refused.
    static constexpr size_t kMaxText = 260;
    // Big enough to format ten of the longest entries.
    static constexpr size_t kCrashCopySize = 4096;

    RunLog() = default;
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // The process's log.
    static RunLog& instance();

    // How many entries are kept (10 at start); older ones go first.
    void SetMaxLines(size_t maxLines);

    // Adds one entry, pushing out the oldest beyond the limit. A text of kMaxText bytes or more
    // is refused with a box ("로그 에러") and not stored: false.
    bool AddEntry(int level, std::string_view text);

    // The entries, oldest first, as "WORD : text\n" lines; an entry is left out, with all after
    // it, once the text so far + its text + its word + 4 would reach `size`.
    std::string FormatContent(size_t size) const;

    // The texts, oldest first.
    std::vector<std::string> Texts() const;

    // FormatContent(kCrashCopySize) as of the last change, NUL-terminated. Safe to read from a
    // signal handler (it never moves and always ends in NUL).
    const char* CrashCopy() const;

private:
    struct Entry {
        int level;
        std::string text;
    };
    std::string formatLocked(size_t size) const;
    void refreshCrashCopyLocked();

    mutable std::mutex mutex_;
    size_t maxLines_ = 10;
    std::deque<Entry> lines_;
    char crashCopy_[2][kCrashCopySize] = {};
    std::atomic<int> crashCurrent_{0};  // lock-free, so a signal handler may read it
};

// "%d-%02d-%02d %02d:%02d %d - [%s]": year, month, day, hour, minute, second (not padded) and
// the message.
std::string FormatLogLine(const std::tm& local, std::string_view message);

// Stamps `message` (CP949) with the local time and adds it to the process's log at level 0.
void WriteLog(std::string_view message);

}  // namespace tn::setup
