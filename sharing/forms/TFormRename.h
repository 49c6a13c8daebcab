#pragma once
// The rename dialog of the library page (filled by the library page). UI thread only.

#include <QDialog>

namespace tn::forms {

class TFormRename : public QDialog {
    Q_OBJECT
public:
    explicit TFormRename(QWidget* parent = nullptr);
};

extern TFormRename* FormRename;

}  // namespace tn::forms
