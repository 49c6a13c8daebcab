/*
 * Answers the install's questions with boxes and modal dialogs, and keeps one progress window for
 * the install to report in. The prompt and the agreement live for a single call, while progress_
 * is made on first need and then reused. ShowProgress, SetStatus and StepProgress create it
 * themselves, so they may come before CreateProgress.
 */
#include "setup/forms/QtSetupUi.h"

#include "ui/Prompt.h"
#include "ui/Text.h"

#include <QApplication>
#include <QProgressBar>

namespace tn::setup::forms {

QtSetupUi::QtSetupUi() = default;
QtSetupUi::~QtSetupUi() = default;

BoxAnswer QtSetupUi::MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                                BoxButtons buttons, BoxOwner owner)
{
    // A box sits over the progress window only while that window is on screen; before it is made,
    // or after HideProgress, the box gets no parent.
    QWidget* parent = owner == BoxOwner::Progress && progress_ && progress_->isVisible() ? progress_.get() : nullptr;
    const ui::PromptAnswer answer =
        ui::MessageBox(parent, std::string(id), ui::FromAnsi(text),
                       buttons == BoxButtons::YesNo ? ui::PromptButtons::YesNo : ui::PromptButtons::Ok,
                       ui::FromAnsi(caption));
    switch (answer) {
    case ui::PromptAnswer::Yes: return BoxAnswer::Yes;
    case ui::PromptAnswer::No: return BoxAnswer::No;
    default: return BoxAnswer::Ok;
    }
}

int QtSetupUi::InstallPrompt(const std::string& targetName, const std::string& backgroundUrl)
{
    return ShowPromptDialog(QApplication::activeWindow(), targetName, backgroundUrl);
}

int QtSetupUi::Agreement(const std::string& agreeTextUrl, const std::string& backgroundUrl)
{
    return ShowAgreementDialog(QApplication::activeWindow(), *this, agreeTextUrl, backgroundUrl);
}

void QtSetupUi::CreateProgress()
{
    if (!progress_) {
        progress_ = std::make_unique<CProgressDialog>();
        // progressClosed is read at each close, not when the window is made, so a handler set
        // later is the one that runs.
        progress_->onClose = [this] {
            // A copy: the answer may end the install that set it.
            if (std::function<void()> answer = progressClosed)
                answer();
        };
    }
    // On a reused window only the bar is reset; the status line keeps its last text until
    // SetStatus.
    progress_->bar()->setValue(0);  // each install's window starts empty
}

void QtSetupUi::ShowProgress(const std::string& backgroundUrl)
{
    if (!progress_)
        CreateProgress();
    progress_->ShowWith(backgroundUrl);
}

void QtSetupUi::HideProgress()
{
    if (progress_)
        progress_->hide();
}

void QtSetupUi::SetStatus(const std::string& text)
{
    if (!progress_)
        CreateProgress();
    progress_->SetStatus(text);
}

void QtSetupUi::StepProgress(int step)
{
    if (!progress_)
        CreateProgress();
    progress_->Step(step);
}

}  // namespace tn::setup::forms
