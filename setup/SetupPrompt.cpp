/*
 * Answers the setup's boxes without a window and records each one. Prompts() hands out the port
 * set by SetPromptPort, or else a shared ScriptedPrompts, whose boxes go through AnswerByScript:
 * it looks up the answer, falls back to the default, and logs the line before returning. The
 * environment is read anew for each prompt.
 */
#include "setup/SetupPrompt.h"

#include "platform/Text.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tn::setup {

namespace {

// An empty variable counts as unset.
const char* env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The first entry with the id wins, and an entry without "=" is skipped. With
// "prompt=ok,agree=cancel" the id "agree" gives "cancel". No match and an empty value both give an
// empty text, which makes the caller use its default.
std::string scriptedAnswer(std::string_view id)
{
    const char* answers = env("TAVENORA_PROMPT_ANSWERS");
    if (!answers)
        return {};
    std::string_view all = answers;
    while (!all.empty()) {
        const size_t comma = all.find(',');
        const std::string_view entry = all.substr(0, comma);
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos && entry.substr(0, eq) == id)
            return std::string(entry.substr(eq + 1));
        if (comma == std::string_view::npos)
            break;
        all.remove_prefix(comma + 1);
    }
    return {};
}

// One line, every line break written "\n" (a "\r\n" pair as one).
std::string flatten(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        if (utf8[i] == '\r' || utf8[i] == '\n')
            out += "\\n";
        else
            out += utf8[i];
    }
    return out;
}

std::atomic<PromptPort*> g_port{nullptr};

}  // namespace

std::string AnswerByScript(std::string_view id, std::string_view cp949Text, std::string_view defaultAnswer)
{
    std::string answer = scriptedAnswer(id);
    if (answer.empty())
        answer = defaultAnswer;
    const auto utf8 = platform::cp949ToUtf8(cp949Text);
    const std::string line = std::string(id) + "\t" + answer + "\t" + flatten(utf8 ? *utf8 : std::string(cp949Text)) + "\n";
    if (const char* path = env("TAVENORA_PROMPT_LOG")) {
        const platform::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        // One write, so the lines of several processes sharing the log never interleave.
        if (fd && ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size()))
            return answer;
    }
    // Reached when no log is named, or when opening or writing it failed. A run with scripted
    // answers then stays quiet.
    if (!env("TAVENORA_PROMPT_ANSWERS"))
        std::fputs(line.c_str(), stderr);
    return answer;
}

BoxAnswer ScriptedPrompts::MessageBox(std::string_view id, const std::string& text, const std::string&, BoxButtons buttons,
                                      BoxOwner)
{
    // The prompt is still logged, but the scripted answer has no influence: an OK box can only end
    // in Ok. For a question, anything other than "yes" in any case means No.
    if (buttons == BoxButtons::Ok) {
        AnswerByScript(id, text, "ok");
        return BoxAnswer::Ok;
    }
    const std::string answer = AnswerByScript(id, text, "no");
    return platform::iequals(answer, "yes") ? BoxAnswer::Yes : BoxAnswer::No;
}

PromptPort& Prompts()
{
    static ScriptedPrompts scripted;
    PromptPort* port = g_port.load();
    return port ? *port : scripted;
}

void SetPromptPort(PromptPort* port)
{
    g_port.store(port);
}

}  // namespace tn::setup
