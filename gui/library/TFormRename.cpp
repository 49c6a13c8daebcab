/*
 * Keeps working copies of four rename formats and hands them to the library page when they pass
 * the check, and renames the page's selected songs by a given format. A showing reloads the copies
 * from FormLibrary, a radio button puts one copy in the edit, and each change of the edit goes
 * back to the copy that Slot names. "적용" writes the four to the page together, while "취소" just
 * hides, so edits not applied are lost at the next showing.
 */
#include "gui/library/TFormRename.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cerrno>

#include "gui/library/TFormLibrary.h"
#include "sharing/LibraryPage.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

TFormRename* FormRename = nullptr;

TFormRename::TFormRename(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ui::U("파일이름 변경형식"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);

    auto* place = new QGroupBox(ui::U("메뉴위치"), this);
    auto* radios = new QHBoxLayout(place);
    // The four buttons share one parent, which makes Qt treat them as an exclusive group: checking
    // one unchecks the others.
    RadioButtonA = new QRadioButton(QStringLiteral("1"), place);
    RadioButtonB = new QRadioButton(QStringLiteral("2"), place);
    RadioButtonC = new QRadioButton(QStringLiteral("3"), place);
    RadioButtonD = new QRadioButton(QStringLiteral("4"), place);
    for (QRadioButton* r : {RadioButtonA, RadioButtonB, RadioButtonC, RadioButtonD}) radios->addWidget(r);
    RadioButtonA->setChecked(true);
    layout->addWidget(place);

    auto* format = new QGroupBox(ui::U("형식"), this);
    auto* formatLayout = new QVBoxLayout(format);
    EditFormat = new QLineEdit(format);
    formatLayout->addWidget(EditFormat);
    formatLayout->addWidget(new QLabel(ui::U("예제: [가수] 제목 (트랙) - 앨범"), format));
    formatLayout->addWidget(new QLabel(ui::U("참고: \\ / : * ? \" < > | 기호는 사용할 수 없습니다."), format));
    layout->addWidget(format);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ButtonApply = new QPushButton(ui::U("적용"), this);
    ButtonCancel = new QPushButton(ui::U("취소"), this);
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    connect(RadioButtonA, &QRadioButton::clicked, this, &TFormRename::RadioButtonAClick);
    connect(RadioButtonB, &QRadioButton::clicked, this, &TFormRename::RadioButtonBClick);
    connect(RadioButtonC, &QRadioButton::clicked, this, &TFormRename::RadioButtonCClick);
    connect(RadioButtonD, &QRadioButton::clicked, this, &TFormRename::RadioButtonDClick);
    // textChanged also fires for setText, so filling the edit from code runs EditFormatChange as
    // typing does; selectSlot relies on its own order for that.
    connect(EditFormat, &QLineEdit::textChanged, this, &TFormRename::EditFormatChange);
    connect(ButtonApply, &QPushButton::clicked, this, &TFormRename::ButtonApplyClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormRename::ButtonCancelClick);
}

void TFormRename::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TFormRename::FormShow() {
    // Without a library page the copies stay as they were, and the slot is still shown.
    if (FormLibrary)
        for (size_t i = 0; i < Formats.size(); ++i) Formats[i] = ui::FromAnsi(FormLibrary->RenameFormats[i]);
    selectSlot(Slot);
}

void TFormRename::selectSlot(int slot) {
    // Slot must change before the edit's text does, because setText calls EditFormatChange at
    // once. Going from slot 0 to slot 2 in the other order would write slot 2's text over the copy
    // of slot 0.
    Slot = slot;
    QRadioButton* radios[] = {RadioButtonA, RadioButtonB, RadioButtonC, RadioButtonD};
    // setChecked does not emit clicked, so this does not come back through the click handlers.
    radios[slot]->setChecked(true);
    EditFormat->setText(Formats[static_cast<size_t>(slot)]);
}

void TFormRename::RadioButtonAClick() { selectSlot(0); }
void TFormRename::RadioButtonBClick() { selectSlot(1); }
void TFormRename::RadioButtonCClick() { selectSlot(2); }
void TFormRename::RadioButtonDClick() { selectSlot(3); }

void TFormRename::EditFormatChange() { Formats[static_cast<size_t>(Slot)] = EditFormat->text(); }

void TFormRename::ButtonApplyClick() {
    std::array<std::string, 4> formats;
    // The slots that are not shown are checked too. The first bad one ends the method with the
    // dialog still open and the page's formats untouched.
    for (size_t i = 0; i < Formats.size(); ++i) {
        const auto format = ui::ToAnsi(Formats[i]);
        if (!format) {
            ui::MessageBox(this, "rename-format-text", ui::FromAnsi(sharing::RenameErrorText(EILSEQ)));
            return;
        }
        switch (sharing::CheckRenameFormat(*format)) {
            case sharing::RenameFormatProblem::NoTagWord:
                ui::MessageBox(this, "rename-format-word", ui::U("제목, 가수 또는 앨범이 형식안에 한개이상 존재하여야합니다."));
                return;
            case sharing::RenameFormatProblem::ForbiddenCharacter:
                ui::MessageBox(this, "rename-format-chars", ui::U("\\ / : * ? \" < > | 기호는 형식안에 쓰실 수 없습니다."));
                return;
            case sharing::RenameFormatProblem::Ok: break;
        }
        formats[i] = *format;
    }
    // Assigned as a whole after the loop, so the page never holds a mix of old and new formats.
    if (FormLibrary) FormLibrary->RenameFormats = formats;
    hide();
}

void TFormRename::ButtonCancelClick() { hide(); }

void TFormRename::RenameFiles(ui::TreeList* list, const std::string& format) {
    TFormLibrary* page = FormLibrary;
    if (!list || !page) return;
    // The selection is copied before the question, so the loop works on the rows that were
    // selected when the rename was asked for.
    const auto selected = list->selectedRows();
    if (selected.empty() ||
        ui::MessageBox(this, "rename-files", ui::U("파일이름을 바꾸시겠습니까?"), ui::PromptButtons::YesNo) != ui::PromptAnswer::Yes)
        return;
    for (ui::RowId row : selected) {
        const std::string folder = page->RowText(row, sharing::kLibFolder);
        const std::string old = page->RowText(row, sharing::kLibFileName);
        const sharing::RenameFields fields{page->RowText(row, sharing::kLibTitle), page->RowText(row, sharing::kLibArtist),
                                           page->RowText(row, sharing::kLibAlbum), page->RowText(row, sharing::kLibTrack)};
        const auto name = sharing::RenamedFileName(format, fields);
        // A song without a new name, or whose file could not be renamed, is passed over with its
        // row and record unchanged; the others go on.
        if (!name || !sharing::RenameLibraryFile(folder, old, *name)) continue;
        // The record still carries the old name here, so it is looked up by that and then loaded
        // again in place under the new one.
        if (CMP3Data* record = page->Library.FindByPath(folder, old)) record->LoadFromFile(folder, *name, false);
        page->SetRowText(row, sharing::kLibFileName, *name);
        // With several songs selected the name edit belongs to no single one, so it is left alone.
        if (selected.size() == 1) page->EditFilename->setText(ui::FromAnsi(*name));
    }
    // Called once after the loop, since the records were changed where they stand.
    page->RecordsChangedInPlace();
}

}  // namespace tn::forms
