#pragma once
// The common dialogs on Qt: QFileDialog for the folder and open-file dialogs of
// platform/Dialogs.h. Install once on the UI thread, after the QApplication exists.

#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>

namespace tn::platform::qt {

class QtDialogProvider : public DialogProvider {
public:
    std::optional<std::filesystem::path> pickFolder(WindowHandle owner, const std::string& title,
                                                    const std::filesystem::path& initial) override;
    std::optional<std::filesystem::path> pickOpenFile(WindowHandle owner, const std::vector<FileFilter>& filters,
                                                      size_t selected) override;
};

// Makes the Qt dialogs the process's dialogs.
void installQtDialogs();

// One filter as a file dialog's name filter: the label, then its patterns written so that every
// dialog (Qt's own or the desktop's) matches them in any letter case ("*.jpg" -> "*.[jJ][pP][gG]").
QString nameFilterOf(const FileFilter& filter);
QStringList nameFiltersOf(const std::vector<FileFilter>& filters);

}  // namespace tn::platform::qt
