/*
 * Asks AnswerPrompt first, so a scripted run opens no dialog; the empty default answer reads as a
 * cancelled choice to the caller.
 */
#include "ui/FolderPicker.h"

#include <QFileDialog>

#include "ui/Prompt.h"

namespace tn::ui {

QString PickFolder(QWidget* parent, const std::string& id, const QString& title, const QString& initialFolder) {
    if (auto answer = AnswerPrompt(id, title, QString())) return *answer;
    return QFileDialog::getExistingDirectory(parent, title, initialFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

}  // namespace tn::ui
