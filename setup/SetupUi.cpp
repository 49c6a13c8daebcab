/*
 * Plays the install's windows without showing any: questions go to the prompt script, and the
 * progress calls only change fields that the accessors report.
 */
#include "setup/SetupUi.h"

#include "shell/AnsiText.h"

#include <algorithm>

namespace tn::setup {

BoxAnswer ScriptedSetupUi::MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                                      BoxButtons buttons, BoxOwner owner)
{
    return ScriptedPrompts().MessageBox(id, text, caption, buttons, owner);
}

int ScriptedSetupUi::InstallPrompt(const std::string& targetName, const std::string&)
{
    // The text must be CP949 for AnswerByScript, hence Ansi() around the literal. The answer is
    // compared exactly, so "OK" counts as cancel.
    return AnswerByScript("prompt", targetName + Ansi(" 프로그램을 설치하시겠습니까?"), "cancel") == "ok" ? 1 : 2;
}

int ScriptedSetupUi::Agreement(const std::string& agreeTextUrl, const std::string&)
{
    return AnswerByScript("agree", agreeTextUrl, "cancel") == "ok" ? 1 : 2;
}

void ScriptedSetupUi::CreateProgress()
{
    position_ = 0;
    created_ = true;
}

void ScriptedSetupUi::ShowProgress(const std::string&)
{
    shown_ = true;
}

void ScriptedSetupUi::HideProgress()
{
    shown_ = false;
}

void ScriptedSetupUi::SetStatus(const std::string& text)
{
    status_ = text;
}

void ScriptedSetupUi::StepProgress(int step)
{
    // The position stays within the bar's range: from 95, a step of 10 ends at 100.
    position_ = std::clamp(position_ + step, 0, 100);
}

}  // namespace tn::setup
