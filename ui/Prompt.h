#pragma once
// Message boxes and the prompt hook every box and dialog of the programs goes through.
//
// Headless runs never wait for a person: with TAVENORA_PROMPT_LOG=FILE (or
// TAVENORA_PROMPT_ANSWERS) set, a prompt is not shown; it takes the answer that
// TAVENORA_PROMPT_ANSWERS ("id=answer,id=answer") scripts for its id, or else its default, and
// one line "id<TAB>answer<TAB>text" (UTF-8, line breaks as "\n") is appended to the log file.
// A yes/no box's default is "no"; a dialog's default is "" (cancelled).

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace tn::ui {

// The product name: the caption of every box.
QString ProductCaption();

enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };
// Error: the error icon, and the box stays above every other window.
enum class PromptIcon { Default, Error };

// True when prompts are answered without a person (the environment is read on every call).
bool PromptsAreScripted();

// Any thread. When prompts are scripted: logs the prompt and returns its answer (scripted or
// defaultAnswer). Otherwise nullopt: the caller asks the person.
std::optional<QString> AnswerPrompt(const std::string& id, const QString& text, const QString& defaultAnswer);

// UI thread. A modal box captioned "Tavenora": OK (returns Ok) or Yes/No (returns Yes or No).
PromptAnswer MessageBox(QWidget* parent, const std::string& id, const QString& text,
                        PromptButtons buttons = PromptButtons::Ok, PromptIcon icon = PromptIcon::Default);
// The same under its own caption.
PromptAnswer MessageBox(QWidget* parent, const std::string& id, const QString& text, PromptButtons buttons,
                        const QString& caption, PromptIcon icon = PromptIcon::Default);

}  // namespace tn::ui
