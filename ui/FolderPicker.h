#pragma once
// The folder picker (the shell's folder dialog), through the prompt hook: scripted runs get the
// path TAVENORA_PROMPT_ANSWERS gives for `id`, or "" (cancelled). UI thread.

#include <QString>

#include <string>

class QWidget;

namespace tn::ui {

// The chosen folder (native path), or an empty text when cancelled.
QString PickFolder(QWidget* parent, const std::string& id, const QString& title, const QString& initialFolder);

}  // namespace tn::ui
