/*
 * Answers prompts from environment variables when a run is scripted, and shows a real QMessageBox
 * otherwise. AnswerPrompt decides which: an empty optional means the user must be asked, a value
 * means the prompt is already answered and passed to the log. The variables are read afresh at
 * each prompt.
 */
#include "ui/Prompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>

#include "ui/Text.h"

namespace tn::ui {

namespace {

// A variable set to an empty text counts as not set.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The answer TAVENORA_PROMPT_ANSWERS scripts for id.
std::optional<QString> scriptedAnswer(const std::string& id) {
    const char* answers = env("TAVENORA_PROMPT_ANSWERS");
    if (!answers) return std::nullopt;
    const std::string all = answers;
    size_t pos = 0;
    // Entries are id=answer, separated by commas, and the first match wins. For id "dir" in
    // "save=yes,dir=/a=b", the second entry splits at its first "=", giving "/a=b"; an answer
    // cannot hold a comma.
    while (pos <= all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos) end = all.size();
        const std::string entry = all.substr(pos, end - pos);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && entry.compare(0, eq, id) == 0) return U(entry.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

void logPrompt(const std::string& id, const QString& answer, const QString& text) {
    const char* path = env("TAVENORA_PROMPT_LOG");
    if (!path) return;
    QString flat = text;
    // Line breaks in the text become a visible \n so that they do not split the log entry.
    flat.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    const std::string line = id + "\t" + Utf8(answer) + "\t" + Utf8(flat) + "\n";
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write: lines of several processes sharing the log do not interleave.
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

}  // namespace

QString ProductCaption() { return QStringLiteral("Tavenora"); }

bool PromptsAreScripted() { return env("TAVENORA_PROMPT_LOG") || env("TAVENORA_PROMPT_ANSWERS"); }

std::optional<QString> AnswerPrompt(const std::string& id, const QString& text, const QString& defaultAnswer) {
    if (!PromptsAreScripted()) return std::nullopt;
    // With only the log variable set, prompts still do not open: each takes its default answer.
    const QString answer = scriptedAnswer(id).value_or(defaultAnswer);
    logPrompt(id, answer, text);
    return answer;
}

PromptAnswer MessageBox(QWidget* parent, const std::string& id, const QString& text, PromptButtons buttons,
                        PromptIcon icon) {
    return MessageBox(parent, id, text, buttons, ProductCaption(), icon);
}

PromptAnswer MessageBox(QWidget* parent, const std::string& id, const QString& text, PromptButtons buttons,
                        const QString& caption, PromptIcon icon) {
    const bool yesNo = buttons == PromptButtons::YesNo;
    // A scripted question without an answer of its own counts as "no", although the dialog below
    // preselects yes.
    if (auto answer = AnswerPrompt(id, text, yesNo ? QStringLiteral("no") : QStringLiteral("ok"))) {
        if (!yesNo) return PromptAnswer::Ok;
        // Anything but "yes", in upper or lower case, is taken as No.
        return answer->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ? PromptAnswer::Yes : PromptAnswer::No;
    }
    const QMessageBox::Icon shown = icon == PromptIcon::Error ? QMessageBox::Critical
                                    : yesNo                    ? QMessageBox::Question
                                                               : QMessageBox::Information;
    QMessageBox box(shown, caption, text, QMessageBox::NoButton, parent);
    if (icon == PromptIcon::Error) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (!yesNo) {
        box.addButton(U("확인"), QMessageBox::AcceptRole);
        box.exec();
        return PromptAnswer::Ok;
    }
    QPushButton* yes = box.addButton(U("예"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(U("아니오"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape or closing the window then counts as clicking no, so clickedButton() gives a definite
    // answer.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? PromptAnswer::Yes : PromptAnswer::No;
}

}  // namespace tn::ui
