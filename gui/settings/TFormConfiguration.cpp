/*
 * Loads the stored program settings, spreads them over the other windows, offers them for editing
 * in a tabbed dialog and gathers them up again at shutdown. The constructor runs applySettings, so
 * FormMain, FormLogin, FormLibrary, FormSearch, FormGive and FormPlayer must exist before the
 * dialog does. Most values then live in those windows or in the sharing server, and the controls
 * are a view of them: ShowWindow builds the controls on first use and refills them each time, and
 * the handlers write changes straight back. SaveSettingsAndLogout reads the live values, saves
 * them and then ends the session.
 */
#include "gui/settings/TFormConfiguration.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>
#include <initializer_list>

#include "gui/library/TFormLibrary.h"
#include "gui/library/TFormRename.h"
#include "gui/main/TFormLogin.h"
#include "gui/main/TFormMain.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "gui/transfer/TFormGive.h"
#include "platform/Text.h"
#include "sharing/MtpServer.h"
#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/Logout.h"
#include "ui/FolderPicker.h"
#include "ui/Fonts.h"
#include "ui/Hints.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

TFormConfiguration* FormConfiguration = nullptr;

namespace {

using ui::U;

// The fixed widths the search and library lists get at every start.
constexpr int kSearchFilesize = 4, kSearchBitrate = 5, kSearchLength = 6, kSearchQuantity = 7, kSearchSpeed = 8;
// Both sets are indexes into ColumnWidth, not pixel widths; applySettings writes the pixels into
// these slots, so ColumnWidth must be long enough to hold them.
constexpr int kLibraryFilesize = 4, kLibraryBitrate = 5, kLibraryLength = 6;

QGroupBox* group(QWidget* parent, const char* title) { return new QGroupBox(U(title), parent); }

// The skin list, refilled each time it drops down: a skin folder added meanwhile is offered.
class SkinComboBox : public QComboBox {
public:
    SkinComboBox(std::function<void()> dropDown, QWidget* parent) : QComboBox(parent), dropDown_(std::move(dropDown)) {}
    // The refill has to come before the base call, so that the popup opens on the new items.
    void showPopup() override {
        dropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> dropDown_;
};

}  // namespace

// Text is CP949 on the program's side and QString on the picker's, so it is converted both ways
// here. Callers treat an empty result as "leave everything as it is" and must test for it before
// using the folder.
std::string BrowseForFolder(QWidget* owner, const std::string& id, const std::string& title,
                            const std::string& initialFolder) {
    const QString chosen = ui::PickFolder(owner, id, ui::FromAnsi(title), ui::FromAnsi(initialFolder));
    // A folder CP949 cannot name is no choice: nothing changes.
    return ui::ToAnsi(chosen).value_or(std::string());
}

// The test is a substring search in both directions, with ASCII letters compared without case.
// "/Music" and "/music/rock" overlap because "/MUSIC" occurs in "/MUSIC/ROCK", whichever is passed
// first. An empty string occurs in every string, so callers rule it out beforehand.
bool FoldersOverlap(const std::string& a, const std::string& b) {
    const std::string ua = platform::asciiUpper(a), ub = platform::asciiUpper(b);
    return ua.find(ub) != std::string::npos || ub.find(ua) != std::string::npos;
}

TFormConfiguration::TFormConfiguration(const ProgramPaths& paths, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), paths_(paths) {
    setWindowTitle(U("설정"));
    setFixedSize(316, 396);
    // No control exists yet at this point, so applySettings may touch only data members and the
    // other windows; fillControls copies the values into the controls later.
    applySettings();
}

// PageControl doubles as the "already built" mark: the controls are created once, but refilled on
// each call because other code may have changed the values since.
void TFormConfiguration::MakeControls() {
    if (!PageControl) buildControls();
    fillControls();
}

// Every widget gets a Qt parent, so the dialog's destruction frees them all and nothing here is
// deleted by hand.
void TFormConfiguration::buildControls() {
    setFont(ui::Gulim(12));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    PageControl = new QTabWidget(this);
    outer->addWidget(PageControl);

    // ---- folders
    auto* folders = new QWidget(PageControl);
    auto* fl = new QVBoxLayout(folders);
    auto* libraryGroup = group(folders, "라이브러리 폴더 (공유 폴더)");
    auto* lg = new QGridLayout(libraryGroup);
    ListBoxLibrary = new QListWidget(libraryGroup);
    ListBoxLibrary->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui::SetHintsShown(ListBoxLibrary, true);  // its tip shows the full folder that was clicked
    ButtonAddToLibrary = new QPushButton(U("더하기"), libraryGroup);
    ButtonSubToLibrary = new QPushButton(U("빼기"), libraryGroup);
    lg->addWidget(ListBoxLibrary, 0, 0, 3, 1);
    lg->addWidget(ButtonAddToLibrary, 0, 1);
    lg->addWidget(ButtonSubToLibrary, 1, 1);
    fl->addWidget(libraryGroup, 1);
    auto* tip = new QLabel(U("<b>공유 많이~ 하기 TIP</b><br>1. 라이브러리 폴더에 저장 폴더를 추가!<br>"
                             "2. MP3가 많은 폴더를 라이브러리 폴더로 설정!<br>3. Tavenora를 계속 켜놓고 내 파일 공유~"),
                           folders);
    tip->setObjectName(QStringLiteral("PanelTip"));
    tip->setFrameShape(QFrame::StyledPanel);
    tip->setStyleSheet(QStringLiteral("background: #fffbe0; padding: 3px;"));
    fl->addWidget(tip);
    auto* saveGroup = group(folders, "저장 폴더");
    auto* sg = new QHBoxLayout(saveGroup);
    EditDirSave = new QLineEdit(saveGroup);
    EditDirSave->setReadOnly(true);
    // The path changes only through ButtonBrowseSClick, which also passes it on to the transfer
    // page; typing here would bypass that.
    EditDirSave->setEnabled(false);
    EditDirSave->setMaxLength(256);
    // Its hint, like every control's but the folder list's, is not shown: hints are off.
    EditDirSave->setAccessibleDescription(U("다른 사용자들로부터 다운로드받은 파일들이 저장되는 폴더입니다."));
    ButtonBrowseS = new QPushButton(U("찾기"), saveGroup);
    sg->addWidget(EditDirSave, 1);
    sg->addWidget(ButtonBrowseS);
    fl->addWidget(saveGroup);
    auto* skinGroup = group(folders, "껍데기");
    auto* kg = new QHBoxLayout(skinGroup);
    // The callback works on ComboBoxSkin itself, so it may run only once this assignment is done.
    // Capturing this is fine because the box is a descendant of the dialog and goes with it.
    ComboBoxSkin = new SkinComboBox([this] { ComboBoxSkinDropDown(); }, skinGroup);
    ButtonApplySkin = new QPushButton(U("적용"), skinGroup);
    kg->addWidget(ComboBoxSkin, 1);
    kg->addWidget(ButtonApplySkin);
    fl->addWidget(skinGroup);
    PageControl->addTab(folders, U("폴더"));

    // ---- transfers
    auto* p2p = new QWidget(PageControl);
    auto* pl = new QVBoxLayout(p2p);
    auto* connections = group(p2p, "동시접속");
    auto* cg = new QGridLayout(connections);
    EditMaxDownload = new QSpinBox(connections);
    EditMaxUpload = new QSpinBox(connections);
    for (QSpinBox* box : {EditMaxDownload, EditMaxUpload}) {
        // These bounds also limit what the two change handlers can pass on: a value of 0, which
        // would mean no transfers, cannot be entered.
        box->setRange(1, 16);
        if (auto* edit = box->findChild<QLineEdit*>()) edit->setReadOnly(true);  // the arrows only
    }
    cg->addWidget(new QLabel(U("최대 동시 다운로드 :"), connections), 0, 0);
    cg->addWidget(EditMaxDownload, 0, 1);
    cg->addWidget(new QLabel(U("최대 동시 업로드 :"), connections), 1, 0);
    cg->addWidget(EditMaxUpload, 1, 1);
    pl->addWidget(connections);
    auto* other = group(p2p, "기타");
    auto* og = new QGridLayout(other);
    ComboBoxSearchSpeed = new QComboBox(other);
    // The position in this list is the setting: searchSpeed_ holds the index, 0 for the slowest to
    // 3 for the fastest. Reordering or inserting items would change the meaning of values already
    // stored.
    for (const char* item : {"느리게 - 0.5배속", "보통 - 1배속", "빠르게 - 1.5배속", "아주 빠르게 - 2배속"})
        ComboBoxSearchSpeed->addItem(U(item));
    og->addWidget(new QLabel(U("검색 속도 :"), other), 0, 0);
    og->addWidget(ComboBoxSearchSpeed, 0, 1);
    auto* note = new QLabel(U("검색 속도가 너무 빠를 경우, 검색 결과가 오히려 적어지거나 공유기 작동에 문제를 일으킬 수 "
                              "있습니다."),
                            other);
    note->setWordWrap(true);
    og->addWidget(note, 1, 0, 1, 2);
    pl->addWidget(other);
    pl->addStretch(1);
    PageControl->addTab(p2p, QStringLiteral("P2P"));

    // ---- options
    auto* misc = new QWidget(PageControl);
    auto* ml = new QVBoxLayout(misc);
    auto* options = group(misc, "옵션");
    auto* ol = new QVBoxLayout(options);
    CheckBoxBanGetLibrary = new QCheckBox(U("놀러가기 금지."), options);
    CheckBoxShowSearchStatus = new QCheckBox(U("검색상황(챠트) 보여주기."), options);
    ol->addWidget(CheckBoxBanGetLibrary);
    ol->addWidget(CheckBoxShowSearchStatus);
    ml->addWidget(options);
    auto* repair = group(misc, "복구");
    auto* rl = new QHBoxLayout(repair);
    ButtonRepairWindowLocation = new QPushButton(U("창위치 복구"), repair);
    rl->addWidget(ButtonRepairWindowLocation);
    rl->addStretch(1);
    ml->addWidget(repair);
    ml->addStretch(1);
    PageControl->addTab(misc, U("기타"));

    // ---- about
    auto* about = new QWidget(PageControl);
    auto* al = new QVBoxLayout(about);
    auto* name = new QLabel(QStringLiteral("Tavenora"), about);
    name->setFont(ui::Gulim(22, true));
    name->setAlignment(Qt::AlignCenter);
    // The version is read once, when the controls are built; later calls of fillControls do not
    // refresh it.
    auto* version = new QLabel(U("버전 ") + ui::FromAnsi(FormLogin->Session.version), about);
    version->setObjectName(QStringLiteral("LabelVersion"));
    version->setAlignment(Qt::AlignCenter);
    al->addStretch(1);
    al->addWidget(name);
    al->addWidget(version);
    al->addStretch(2);
    PageControl->addTab(about, U("정보"));

    // The connections come after ranges and items are set. setRange(1, 16) moves a new spin box
    // from 0 to 1, and the first addItem moves a combo box from index -1 to 0; connected earlier,
    // those signals would overwrite the loaded transfer limits and searchSpeed_.
    connect(ButtonAddToLibrary, &QPushButton::clicked, this, &TFormConfiguration::ButtonAddToLibraryClick);
    connect(ButtonSubToLibrary, &QPushButton::clicked, this, &TFormConfiguration::ButtonSubToLibraryClick);
    connect(ListBoxLibrary, &QListWidget::itemClicked, this, &TFormConfiguration::ListBoxLibraryClick);
    connect(ButtonBrowseS, &QPushButton::clicked, this, &TFormConfiguration::ButtonBrowseSClick);
    connect(EditMaxDownload, &QSpinBox::valueChanged, this, &TFormConfiguration::EditMaxDownloadChange);
    connect(EditMaxUpload, &QSpinBox::valueChanged, this, &TFormConfiguration::EditMaxUploadChange);
    // The activated signal comes from a user's choice only, so refilling the list or selecting an
    // item from code does not count as choosing a skin.
    connect(ComboBoxSkin, &QComboBox::activated, this, &TFormConfiguration::ComboBoxSkinChange);
    connect(ButtonApplySkin, &QPushButton::clicked, this, &TFormConfiguration::ButtonApplySkinClick);
    // The clicked signal ignores setChecked, whereas toggled on the next box fires for it too;
    // that is why fillControls blocks signals on the ban box but not on this one.
    connect(CheckBoxShowSearchStatus, &QCheckBox::clicked, this, &TFormConfiguration::CheckBoxShowSearchStatusClick);
    connect(CheckBoxBanGetLibrary, &QCheckBox::toggled, this, &TFormConfiguration::CheckBoxBanGetLibraryClick);
    connect(ButtonRepairWindowLocation, &QPushButton::clicked, this,
            &TFormConfiguration::ButtonRepairWindowLocationClick);
    connect(ComboBoxSearchSpeed, &QComboBox::currentIndexChanged, this, [this](int index) { searchSpeed_ = index; });
}

// The order matters: default folders are set up first, then handed to the loader as context, and
// the loaded values replace them. Column widths must be complete before they are applied, and the
// pages are docked last.
void TFormConfiguration::applySettings() {
    SettingsContext context;
    // Without a primary screen the context keeps its initial screen size.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        context.screenWidth = screen->size().width();
        context.screenHeight = screen->size().height();
    }
    FormLibrary->InitLibraryPaths();
    context.downloadFolder = FormLibrary->DownloadFolder;
    context.dataFolder = FormLibrary->DataFolder;
    context.skins = SkinNames();
    // The whole record is kept because SaveSettingsAndLogout starts from it; a field that no
    // window hands back, such as scanThreads, is carried over that way.
    loaded_ = LoadProgramSettings(context);
    const ProgramSettings& s = loaded_;

    // Main window.
    FormMain->move(s.left, s.top);
    FormMain->resize(s.width, s.height);
    if (s.maximized) FormMain->showMaximized();

    // Folders: the library window's, the transfer page's and the player's.
    FormLibrary->DownloadFolder = s.dirSave;
    FormLibrary->LibraryFolders = s.dirLibrary;
    FormLibrary->DataFolder = s.dirConfiguration;
    FormPlayer->DirOpen = s.dirOpen;
    // This hands over DownloadFolder, so it has to follow the assignment above; ButtonBrowseSClick
    // repeats the call when the folder changes.
    FormGive->SetFolders(FormLibrary->DownloadFolder, FormLibrary->CacheFolder);

    // Search and library lists, then the widths that are fixed at every start.
    FormSearch->SetCompactColumns(s.displayMode);
    FormSearch->ColumnVisible = s.searchColumnVisible;
    FormSearch->ColumnWidth = s.searchColumnWidth;
    FormSearch->QuantityVisible = false;
    FormLibrary->ColumnVisible = s.libraryColumnVisible;
    FormLibrary->ColumnWidth = s.libraryColumnWidth;
    // These assignments must follow the copy of the stored widths, which would otherwise overwrite
    // them, and precede ApplyColumnSettings, which puts them to use. Whatever was stored for these
    // slots is therefore dropped at each start.
    FormSearch->ColumnWidth[kSearchFilesize] = 66;
    FormSearch->ColumnWidth[kSearchBitrate] = 36;
    FormSearch->ColumnWidth[kSearchLength] = 36;
    FormSearch->ColumnWidth[kSearchQuantity] = 36;
    FormSearch->ColumnWidth[kSearchSpeed] = 46;
    FormSearch->ApplyColumnSettings();
    FormLibrary->ColumnWidth[kLibraryFilesize] = 66;
    FormLibrary->ColumnWidth[kLibraryBitrate] = 36;
    FormLibrary->ColumnWidth[kLibraryLength] = 36;
    FormLibrary->TrackWidth = 36;

    // Transfers.
    FormGive->LGHeight = s.lgHeight;
    FormGive->Queue.setMaxDownloads(s.maxDownload);
    sharing::mtp_set_max_uploads(s.maxUpload);
    searchSpeed_ = s.searchSpeed;
    // The flag is held twice: the member feeds the check box and the saved settings, while the
    // server gets its own copy to act on. CheckBoxBanGetLibraryClick updates both in the same way.
    banGetLibrary_ = s.banGetLibrary;
    sharing::mtp_set_ban_get_library(s.banGetLibrary);

    // Options: the search status panels follow their setting; tool-tip hints are off, whatever
    // was stored, in every window but the folder list of this one.
    applySearchStatus(s.searchStatus);
    // The element type is spelled out because the pointers are of different window classes and a
    // bare braced list could not deduce a common type. The folder list is created later, in
    // buildControls, which turns its hints on again.
    for (QWidget* window : std::initializer_list<QWidget*>{FormMain, FormSearch, FormGive, FormLibrary, FormPlayer, this})
        ui::SetHintsShown(window, false);
    FormLibrary->RenameFormats = s.renameFormats;
    FormLibrary->ScanThreads = s.scanThreads;

    // Tray icon and skin.
    const QString res = ui::FromAnsi(paths_.resDir) + QLatin1Char('/');
    FormMain->TrayAdd(QIcon(res + QStringLiteral("TrayOnline.png")), QIcon(res + QStringLiteral("TrayOffline.png")));
    skin_ = s.skin;
    FormPlayer->LoadSkin(s.skin);
    FormMain->LoadCaptionSkin(s.skin);

    // The logged-out look.
    LoginSession& session = FormLogin->Session;
    // The flag is raised just before the call, so OnLoggedOut sees a session that was logged in,
    // and start-up takes its logged-out look from that function instead of repeating it here.
    session.loggedIn = true;
    OnLoggedOut(session);

    // Docking.
    FormMain->DockPages(FormSearch, FormGive, FormLibrary, FormPlayer);
    FormMain->SelectPage(0);
}

// The blockers last until the function returns. Without them, showing a value would run its change
// handler and write it back to the queue, the server or the members as though the user had changed
// it.
void TFormConfiguration::fillControls() {
    const QSignalBlocker a(EditMaxDownload), b(EditMaxUpload), c(CheckBoxBanGetLibrary), d(ComboBoxSearchSpeed);
    EditDirSave->setText(ui::FromAnsi(FormLibrary->DownloadFolder));
    ListBoxLibrary->clear();
    for (const auto& folder : FormLibrary->LibraryFolders) ListBoxLibrary->addItem(ui::FromAnsi(folder));
    EditMaxDownload->setMaximum(16);
    // The spin box clamps to 1..16. If the queue held 20, the box would show 16 while the queue
    // kept 20, since no signal goes out.
    EditMaxDownload->setValue(FormGive->Queue.maxDownloads());
    EditMaxUpload->setValue(sharing::mtp_get_max_uploads());
    ComboBoxSearchSpeed->setCurrentIndex(searchSpeed_);
    CheckBoxBanGetLibrary->setChecked(banGetLibrary_);
    CheckBoxShowSearchStatus->setChecked(searchStatus_);
    ComboBoxSkinDropDown();
    // This follows the refill, which may have kept another entry selected. If skin_ is not in the
    // list, findText gives -1 and the box shows no selection.
    ComboBoxSkin->setCurrentIndex(ComboBoxSkin->findText(ui::FromAnsi(skin_)));
}

void TFormConfiguration::ShowWindow() {
    MakeControls();
    // Centres the dialog on the main window. With that window at 0, 0 and 600 by 500, its centre
    // is 299, 249; taking off half of 316 by 396 puts the dialog at 141, 51.
    if (FormMain) move(FormMain->geometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
}

// All values are collected and saved before anything is hidden, cleared or logged out, because
// they are read from the live windows, queue and server. The result is true on every path.
bool TFormConfiguration::SaveSettingsAndLogout() {
    ProgramSettings s = loaded_;
    s.maximized = FormMain->isMaximized();
    const QRect g = FormMain->geometry();
    s.left = g.left();
    s.top = g.top();
    s.width = g.width();
    s.height = g.height();
    s.displayMode = FormSearch->DisplayMode;
    s.searchColumnVisible = FormSearch->ColumnVisible;
    s.searchColumnWidth = FormSearch->ColumnWidth;
    s.libraryColumnVisible = FormLibrary->ColumnVisible;
    s.libraryColumnWidth = FormLibrary->ColumnWidth;
    s.lgHeight = FormGive->LGHeight;
    s.dirSave = FormLibrary->DownloadFolder;
    s.dirLibrary = FormLibrary->LibraryFolders;
    s.dirConfiguration = FormLibrary->DataFolder;
    s.dirOpen = FormPlayer->DirOpen;
    s.maxDownload = FormGive->Queue.maxDownloads();
    s.maxUpload = sharing::mtp_get_max_uploads();
    s.searchSpeed = searchSpeed_;
    s.searchStatus = searchStatus_;
    s.banGetLibrary = banGetLibrary_;
    s.showHint = false;
    s.renameFormats = FormLibrary->RenameFormats;
    SaveProgramSettings(s);

    FormMain->TrayRemove();
    hide();
    FormMain->hide();
    FormLogin->hide();
    // Unlike the other windows used here, the rename window may not have been created.
    if (FormRename) FormRename->hide();
    // With the timer stopped first, its timeouts no longer arrive while the download list is
    // cleared and the session ended.
    FormMain->Timer->stop();
    FormGive->ClearDownloadList();
    Logout(FormLogin->Session);
    return true;
}

// ---- handlers ----------------------------------------------------------------------------------

std::vector<std::string> TFormConfiguration::SkinNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    const std::filesystem::path root = platform::cp949ToUtf8(paths_.skinRoot).value_or(paths_.skinRoot);
    // The error_code overloads keep file system errors from throwing: a missing folder yields an
    // empty list, and an error midway ends the list with the names found so far.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "." || name == "..") continue;
        // A name that CP949 cannot express is left out, as it could be neither stored nor loaded
        // under its own name.
        if (auto cp949 = platform::utf8ToCp949(name)) names.push_back(*cp949);
    }
    return names;
}

// Called after LibraryFolders itself has been edited. Rebuilding the rows from it keeps row i and
// folder i the same entry, which ButtonSubToLibraryClick relies on.
void TFormConfiguration::libraryFoldersChanged() {
    if (ListBoxLibrary) {
        ListBoxLibrary->clear();
        for (const auto& folder : FormLibrary->LibraryFolders) ListBoxLibrary->addItem(ui::FromAnsi(folder));
    }
    RegReadString("DirLibrary", JoinFolderLines(FormLibrary->LibraryFolders), true);
    // The question comes after the new list is in place, so answering No skips only the library
    // update, not the folder change.
    if (ui::MessageBox(this, "update-now", U("지금 업데이트 하시겠습니까?"), ui::PromptButtons::YesNo) ==
        ui::PromptAnswer::Yes) {
        FormMain->SelectPage(2);
        FormLibrary->SpeedButton_UpdateClick();
    }
}

void TFormConfiguration::ButtonAddToLibraryClick() {
    const std::string folder = BrowseForFolder(
        this, "library-folder",
        Ansi("MP3 파일들이 들어있는 폴더를 선택해주세요. 지정해주신 폴더안에 있는 MP3 파일들을 다른 사용자들과 공유합니다."),
        FormLibrary->DownloadFolder);
    if (folder.empty()) return;
    // A folder already in the list is refused here as well, because a string always contains
    // itself.
    for (const auto& listed : FormLibrary->LibraryFolders)
        if (FoldersOverlap(folder, listed)) {
            ui::MessageBox(this, "folder-overlap", U("폴더가 중복되었습니다."));
            return;
        }
    FormLibrary->LibraryFolders.push_back(folder);
    libraryFoldersChanged();
}

void TFormConfiguration::ButtonSubToLibraryClick() {
    if (!ListBoxLibrary) return;
    bool any = false;
    auto& folders = FormLibrary->LibraryFolders;
    // Going from the last row to the first keeps the remaining indexes valid. With rows 1 and 3 of
    // four selected, 3 is erased and then 1; in the other direction, erasing 1 would leave three
    // folders and index 3 past the end. The size check guards against a row without a folder.
    for (int i = ListBoxLibrary->count() - 1; i >= 0; --i)
        if (ListBoxLibrary->item(i)->isSelected() && size_t(i) < folders.size()) {
            folders.erase(folders.begin() + i);
            any = true;
        }
    // With nothing selected, the list is not rebuilt and the update question is not asked.
    if (any) libraryFoldersChanged();
}

void TFormConfiguration::ListBoxLibraryClick() {
    const auto selected = ListBoxLibrary->selectedItems();
    // A click that leaves no row selected keeps the previous tip.
    if (!selected.isEmpty()) ListBoxLibrary->setToolTip(selected.front()->text());
}

void TFormConfiguration::ButtonBrowseSClick() {
    std::string folder = BrowseForFolder(this, "save-folder", Ansi("다운로드 받은 MP3 파일들이 저장될 폴더를 선택해주세요."),
                                         FormLibrary->DownloadFolder);
    if (folder.empty()) return;
    // The save folder is kept with a closing slash: "/home/mp3" becomes "/home/mp3/", and "/"
    // stays as it is. Looking at the last byte is enough, because "/" is never the second byte of
    // a CP949 character. The empty case has returned above, as back() needs at least one
    // character.
    if (folder.back() != '/') folder += '/';
    FormLibrary->DownloadFolder = folder;
    FormGive->SetFolders(FormLibrary->DownloadFolder, FormLibrary->CacheFolder);
    if (EditDirSave) EditDirSave->setText(ui::FromAnsi(folder));
    RegReadString("DirSave", folder, true);
}

void TFormConfiguration::EditMaxDownloadChange() { FormGive->Queue.setMaxDownloads(EditMaxDownload->value()); }

// The server has the last word on the limit: the value is set, read back and shown, so the box
// displays what is really in force. The blocker keeps that correction from calling this handler
// again.
void TFormConfiguration::EditMaxUploadChange() {
    sharing::mtp_set_max_uploads(EditMaxUpload->value());
    const QSignalBlocker block(EditMaxUpload);
    EditMaxUpload->setValue(sharing::mtp_get_max_uploads());
}

// Clearing the box loses both index and text, so they are noted first. The text is tried before
// the index because added or removed skins shift positions.
void TFormConfiguration::ComboBoxSkinDropDown() {
    const int previous = ComboBoxSkin->currentIndex();
    const QString selected = ComboBoxSkin->currentText();
    const QSignalBlocker block(ComboBoxSkin);
    ComboBoxSkin->clear();
    for (const auto& name : SkinNames()) ComboBoxSkin->addItem(ui::FromAnsi(name));
    // The skin that was selected stays selected where the new list put it; a list without it
    // keeps the place.
    const int same = selected.isEmpty() ? -1 : ComboBoxSkin->findText(selected);
    if (same >= 0)
        ComboBoxSkin->setCurrentIndex(same);
    else if (previous < ComboBoxSkin->count())
        ComboBoxSkin->setCurrentIndex(previous);
}

// Choosing a skin records it but does not load it; ButtonApplySkinClick does the loading. A name
// that cannot be converted to CP949 leaves skin_ unchanged.
void TFormConfiguration::ComboBoxSkinChange() {
    if (auto name = ui::ToAnsi(ComboBoxSkin->currentText())) {
        skin_ = *name;
        RegReadString("Skin", *name, true);
    }
}

void TFormConfiguration::ButtonApplySkinClick() {
    if (auto name = ui::ToAnsi(ComboBoxSkin->currentText())) FormMain->LoadCaptionSkin(*name);
}

// Used both at start and by the check box, so the flag that gets saved and the two windows showing
// the status cannot drift apart.
void TFormConfiguration::applySearchStatus(bool on) {
    searchStatus_ = on;
    FormSearch->Panel_Chart->setVisible(on);
    FormGive->ShowSearchStatus(on);
}

void TFormConfiguration::CheckBoxShowSearchStatusClick() { applySearchStatus(CheckBoxShowSearchStatus->isChecked()); }

void TFormConfiguration::CheckBoxBanGetLibraryClick() {
    banGetLibrary_ = CheckBoxBanGetLibrary->isChecked();
    sharing::mtp_set_ban_get_library(banGetLibrary_);
}

void TFormConfiguration::ButtonRepairWindowLocationClick() {
    // The window leaves its maximized or minimized state first, so that the geometry set next
    // applies to the normal window. Nothing is stored here; SaveSettingsAndLogout picks up the new
    // place.
    FormMain->showNormal();
    FormMain->setGeometry(0, 0, 600, 500);
    FormMain->show();
    ui::MessageBox(this, "window-repaired", U("성공적으로 창위치가 복구되었습니다."));
}

}  // namespace tn::forms
