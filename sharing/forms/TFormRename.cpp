/*
 * Creates a floating tool window with a Korean title that stays above other windows.
 */
#include "sharing/forms/TFormRename.h"

#include "ui/Text.h"

namespace tn::forms {

TFormRename* FormRename = nullptr;

TFormRename::TFormRename(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ui::U("이름 바꾸기"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
}

}  // namespace tn::forms
