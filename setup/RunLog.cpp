/*
 * Keeps the process's recent log lines in memory for error reports. WriteLog stamps a message and
 * AddEntry stores it, dropping the oldest lines at the limit. Each stored entry also refreshes a
 * plain text copy that CrashCopy hands out without taking the mutex guarding the lines.
 */
#include "setup/RunLog.h"

#include "setup/SetupPrompt.h"
#include "shell/AnsiText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tn::setup {

namespace {

const char* levelWord(int level)
{
    switch (level) {
    case RunLog::Error:
        return "ERROR";
    case RunLog::Warning:
        return "WARNNING";
    default:
        return "LOG";
    }
}

}  // namespace

RunLog& RunLog::instance()
{
    static RunLog log;
    return log;
}

void RunLog::SetMaxLines(size_t maxLines)
{
    std::lock_guard lock(mutex_);
    maxLines_ = maxLines;
}

bool RunLog::AddEntry(int level, std::string_view text)
{
    // Checked before locking, so other threads can go on logging while the box is open.
    if (text.size() >= kMaxText) {
        Prompts().MessageBox("log", Ansi("로그는 260개 이상의 글자를 저장하지 못합니다."), Ansi("로그 에러"),
                             BoxButtons::Ok, BoxOwner::None);
        return false;
    }
    std::lock_guard lock(mutex_);
    // A lowered limit takes effect here, at the next entry; a limit of 0 empties the log and
    // stores nothing.
    while (!lines_.empty() && lines_.size() >= maxLines_)
        lines_.pop_front();
    if (maxLines_ > 0)
        lines_.push_back({level, std::string(text)});
    refreshCrashCopyLocked();
    return true;
}

std::string RunLog::FormatContent(size_t size) const
{
    std::lock_guard lock(mutex_);
    return formatLocked(size);
}

std::string RunLog::formatLocked(size_t size) const
{
    std::string out;
    for (const Entry& e : lines_) {
        const char* word = levelWord(e.level);
        // The 4 counts " : " and the newline. Whole lines are taken from the oldest on, and the
        // result stays shorter than size: "LOG : abc\n" is 10 bytes and needs a size of 11.
        if (out.size() + e.text.size() + std::strlen(word) + 4 >= size)
            break;
        out += word;
        out += " : ";
        out += e.text;
        out += '\n';
    }
    return out;
}

std::vector<std::string> RunLog::Texts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : lines_)
        out.push_back(e.text);
    return out;
}

// The caller must hold mutex_, so that two writers never fill the same copy.
void RunLog::refreshCrashCopyLocked()
{
    // Written into the copy nobody reads, then made the current one.
    const int next = 1 - crashCurrent_.load();
    const std::string text = formatLocked(kCrashCopySize);
    const size_t n = std::min(text.size(), kCrashCopySize - 1);
    std::memcpy(crashCopy_[next], text.data(), n);
    crashCopy_[next][n] = '\0';
    // The release store pairs with the acquire load in CrashCopy: whoever sees the new index also
    // sees the finished text.
    crashCurrent_.store(next, std::memory_order_release);
}

const char* RunLog::CrashCopy() const
{
    return crashCopy_[crashCurrent_.load(std::memory_order_acquire)];
}

std::string FormatLogLine(const std::tm& t, std::string_view message)
{
    char stamp[64];
    // Seconds follow a space without padding: 14:07:09 reads "14:07 9".
    std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d %d - [", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return stamp + std::string(message) + "]";
}

void WriteLog(std::string_view message)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    RunLog::instance().AddEntry(RunLog::Log, FormatLogLine(local, message));
}

}  // namespace tn::setup
