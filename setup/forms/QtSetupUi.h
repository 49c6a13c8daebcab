#pragma once
// The install's windows and boxes on Qt: the setup program's SetupUi when a person answers
// (TAVENORA_PROMPT_ANSWERS or TAVENORA_PROMPT_LOG select the scripted one instead). One progress
// window serves the process's install objects one after another.
//
// UI thread only.

#include "setup/SetupUi.h"
#include "setup/forms/SetupDialogs.h"

#include <memory>

namespace tn::setup::forms {

class QtSetupUi : public SetupUi {
public:
    QtSetupUi();
    ~QtSetupUi() override;

    BoxAnswer MessageBox(std::string_view id, const std::string& text, const std::string& caption, BoxButtons buttons,
                         BoxOwner owner) override;
    int InstallPrompt(const std::string& targetName, const std::string& backgroundUrl) override;
    int Agreement(const std::string& agreeTextUrl, const std::string& backgroundUrl) override;
    void CreateProgress() override;
    void ShowProgress(const std::string& backgroundUrl) override;
    void HideProgress() override;
    void SetStatus(const std::string& text) override;
    void StepProgress(int step) override;

    // The progress window, once created.
    CProgressDialog* progress() const { return progress_.get(); }

private:
    std::unique_ptr<CProgressDialog> progress_;
};

}  // namespace tn::setup::forms
