#pragma once
// The boxes of the setup program and the starter: every message box goes through one port, so
// the program can show them in windows while tests and headless runs answer them by script.
//
// The scripted form (the default while no window port is set) shows nothing. It takes the
// answer TAVENORA_PROMPT_ANSWERS ("id=answer,id=answer") gives the box's id, or else the box's
// default ("ok" for an OK box, "no" for a question, "cancel" for a consent dialog), and appends
// one line "id<TAB>answer<TAB>text" (UTF-8, line breaks written "\n") to TAVENORA_PROMPT_LOG.
// Without either variable the line goes to standard error instead.

#include <memory>
#include <string>
#include <string_view>

namespace tn::setup {

enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };
// Whose box it is: none, or the setup's progress window (the box stays above it).
enum class BoxOwner { None, Progress };

class PromptPort {
public:
    virtual ~PromptPort() = default;
    // A modal box. `text` and `caption` are CP949. UI thread.
    virtual BoxAnswer MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                                 BoxButtons buttons, BoxOwner owner) = 0;
};

// The scripted form described above. Any thread.
class ScriptedPrompts : public PromptPort {
public:
    BoxAnswer MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                         BoxButtons buttons, BoxOwner owner) override;
};

// The answer a script gives prompt `id` (or `defaultAnswer`), after logging the prompt with its
// CP949 text as the scripted form does. Any thread.
std::string AnswerByScript(std::string_view id, std::string_view cp949Text, std::string_view defaultAnswer);

// The process's port: the one set last, else a ScriptedPrompts. Set it on the UI thread before
// the first box; the caller keeps it alive while it is set (nullptr restores the default).
PromptPort& Prompts();
void SetPromptPort(PromptPort* port);

// Box captions.
inline constexpr char kProductCaption[] = "Tavenora";

}  // namespace tn::setup
