#pragma once
// The install's windows as the install code sees them: its boxes, the install prompt, the
// agreement and the progress window. The Qt windows implement it; ScriptedSetupUi answers by
// script (see SetupPrompt.h) and keeps the progress window's state for whoever asks.
//
// UI thread only.

#include "setup/SetupPrompt.h"

#include <functional>
#include <string>
#include <vector>

namespace tn::setup {

class SetupUi : public PromptPort {
public:
    // The install prompt: 1 OK, 2 Cancel. CP949 texts.
    virtual int InstallPrompt(const std::string& targetName, const std::string& backgroundUrl) = 0;
    // The agreement: 1 when the user agreed and pressed OK, 2 otherwise.
    virtual int Agreement(const std::string& agreeTextUrl, const std::string& backgroundUrl) = 0;
    // Creates the progress window unless it exists; each install's window starts empty (range
    // 0 to 100, position 0).
    virtual void CreateProgress() = 0;
    // Loads its background from the address (the built-in one when it cannot) and shows it.
    virtual void ShowProgress(const std::string& backgroundUrl) = 0;
    // The install's last step has ended: the window goes.
    virtual void HideProgress() = 0;
    // The status line.
    virtual void SetStatus(const std::string& text) = 0;
    // Sets the bar's step, steps it once and redraws at once.
    virtual void StepProgress(int step) = 0;

    // What the user's close of the progress window (the window manager's, Escape) answers,
    // set by the install that waits in it; without one the close is ignored.
    std::function<void()> progressClosed;
};

class ScriptedSetupUi : public SetupUi {
public:
    BoxAnswer MessageBox(std::string_view id, const std::string& text, const std::string& caption, BoxButtons buttons,
                         BoxOwner owner) override;
    // Answered for "prompt" and "agree": "ok" is 1, anything else 2 (unanswered: cancel).
    int InstallPrompt(const std::string& targetName, const std::string& backgroundUrl) override;
    int Agreement(const std::string& agreeTextUrl, const std::string& backgroundUrl) override;
    void CreateProgress() override;
    void ShowProgress(const std::string& backgroundUrl) override;
    void HideProgress() override;
    void SetStatus(const std::string& text) override;
    void StepProgress(int step) override;

    bool progressCreated() const { return created_; }
    bool progressShown() const { return shown_; }
    int position() const { return position_; }
    const std::string& status() const { return status_; }

private:
    bool created_ = false;
    bool shown_ = false;
    int position_ = 0;
    std::string status_;
};

}  // namespace tn::setup
