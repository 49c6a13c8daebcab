#pragma once
// The rename dialog of the library page: edits the four rename formats (the captions of the
// page's rename menu items, setting "RenameFormat0".."3"), and renames the selected songs of
// the page's list by one of them (RenameFiles). A tool window on top, centred on the screen;
// the slot chosen stays between showings. UI thread only.

#include <QDialog>

#include <array>
#include <string>

#include "ui/TreeList.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tn::forms {

class TFormRename : public QDialog {
    Q_OBJECT
public:
    explicit TFormRename(QWidget* parent = nullptr);

    QRadioButton* RadioButtonA;
    QRadioButton* RadioButtonB;
    QRadioButton* RadioButtonC;
    QRadioButton* RadioButtonD;
    QLineEdit* EditFormat;
    QPushButton* ButtonApply;
    QPushButton* ButtonCancel;

    // The formats being edited (working copies of the menu captions) and the slot shown.
    std::array<QString, 4> Formats;
    int Slot = 0;

    // Renames the selected rows of the library page's list by the format (CP949), asking first.
    // A song whose format needs an empty tag keeps its name; a name that is taken is never
    // replaced, and the song then keeps its own name, row and record.
    void RenameFiles(ui::TreeList* list, const std::string& format);

public Q_SLOTS:
    void FormShow();
    void RadioButtonAClick();
    void RadioButtonBClick();
    void RadioButtonCClick();
    void RadioButtonDClick();
    void EditFormatChange();
    void ButtonApplyClick();
    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectSlot(int slot);
};

extern TFormRename* FormRename;

}  // namespace tn::forms
