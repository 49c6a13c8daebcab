/*
 * Shows the music library as a folder tree beside a song list, edits and deletes the listed songs,
 * and runs the background scan that fills them. Library owns the records; rows_ ties each row id
 * of LibraryModel to a record, and LibraryListSource makes the cells from it at drawing time, so
 * the model and rows_ have to gain and lose ids together. A folder click, a search keystroke and
 * the end of a scan all refill the list through cxTreeList_FolderSelectionChanged. A scan calls
 * back into BeginUpdateUi, BuildFolderTree, ShowScannedRecord, CopyToLibraryPage and EndUpdateUi,
 * which return at once when the page is closing. InitLibraryPaths has to run before a scan, which
 * takes its folders and files from the paths set there. File paths and row texts are CP949 inside
 * the page and are converted for display or disk.
 */
#include "gui/library/TFormLibrary.h"

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "gui/library/TFormRename.h"
#include "gui/main/PageShell.h"
#include "gui/player/PlayerImages.h"
#include "gui/player/TFormPlayer.h"
#include "gui/search/TFormSearch.h"
#include "platform/Desktop.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "sharing/DiskText.h"
#include "shell/AnsiText.h"
#include "shell/PlayerCommand.h"
#include "shell/Settings.h"
#include "shell/Utility.h"
#include "ui/FileManager.h"
#include "ui/Prompt.h"
#include "ui/Text.h"

namespace tn::forms {

TFormLibrary* FormLibrary = nullptr;

using sharing::LibraryColumn;

// The song list's cells: made from the rows' records when drawn.
class LibraryListSource : public ui::TreeListSource {
public:
    // The icon is made once here, since cell() hands it out again for each row drawn.
    explicit LibraryListSource(TFormLibrary& page) : page_(page), song_(PlayerImage(4)) {}

    // Called by the view while it draws, so it must not add or remove rows itself. Roles other
    // than the text and the file name's icon get an empty value, which leaves the view to its
    // defaults.
    QVariant cell(ui::RowId row, int column, int role) const override {
        if (role == Qt::DecorationRole && column == sharing::kLibFileName) return song_;
        if (role != Qt::DisplayRole) return {};
        const std::string text = page_.rows_.Text(row, column);
        // A row can outlive its record when something else takes the song out of Library. Its text
        // is still returned for this drawing, and the row's removal is queued for later.
        if (!page_.rows_.Record(row)) page_.removeOrphanRows();
        return ui::FromAnsi(text);
    }

private:
    TFormLibrary& page_;
    QIcon song_;
};

namespace {

// The song list's column menu items, by column.
constexpr int kColumnOfMenuItem[] = {sharing::kLibTitle,    sharing::kLibArtist,  sharing::kLibAlbum, sharing::kLibTrack,
                                     sharing::kLibFileSize, sharing::kLibBitrate, sharing::kLibLength};

// Where each saved column flag and width belongs (Title..Filepath; Filename..Filepath).
constexpr int kColumnOfFlag[] = {sharing::kLibTitle,   sharing::kLibArtist, sharing::kLibAlbum, sharing::kLibFileSize,
                                 sharing::kLibBitrate, sharing::kLibLength, sharing::kLibFolder};
// Position i here is position i in ColumnWidth, not the column's place in the list. The track
// column is missing from both tables and has its own TrackWidth and TrackVisible: ColumnWidth[4]
// is therefore the file size, though the list shows the track in that place.
constexpr int kColumnOfWidth[] = {sharing::kLibFileName, sharing::kLibTitle,   sharing::kLibArtist,
                                  sharing::kLibAlbum,    sharing::kLibFileSize, sharing::kLibBitrate,
                                  sharing::kLibLength,   sharing::kLibFolder};

// Works on its own copy, because NormalizeFolderPath changes its argument. Callers append names
// straight to the result, as in DownloadFolder + "Tavenora/", so they rely on it ending in a
// slash.
std::string folderOf(std::string path) {
    NormalizeFolderPath(path);
    return path;
}

// Returns false both when the name has no UTF-8 form and when the folder cannot be made. The
// caller for the cache folder uses that to skip hiding it.
bool makeFolder(const std::string& cp949) {
    const auto utf8 = platform::cp949ToUtf8(cp949);
    return utf8 && platform::ensureDir(*utf8);
}

// File managers hide the names a folder's ".hidden" lists.
void hideInFolder(const std::string& folder, const std::string& name) {
    // The folder has to end in a slash, since the file name is appended directly.
    const auto utf8 = platform::cp949ToUtf8(folder + ".hidden");
    if (!utf8) return;
    std::ifstream in(*utf8);
    // A name already listed ends the work here, so calling this at each start leaves a single line
    // for it.
    for (std::string line; std::getline(in, line);)
        if (line == name) return;
    // Append mode keeps the lines others put in the file and creates the file when there is none.
    std::ofstream(*utf8, std::ios::app) << name << "\n";
}

QPushButton* button(QWidget* parent, const char* text) { return new QPushButton(ui::U(text), parent); }

QLabel* panel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameShape(QFrame::StyledPanel);
    label->setMinimumWidth(90);
    return label;
}

// Only a Yes gives true; every other answer cancels the command that asked. The id names the
// prompt in the prompt log and in scripted answers, so changing one breaks scripts that use it.
bool ask(QWidget* parent, const std::string& id, const char* text) {
    return ui::MessageBox(parent, id, ui::U(text), ui::PromptButtons::YesNo) == ui::PromptAnswer::Yes;
}

void tell(QWidget* parent, const std::string& id, const QString& text) { ui::MessageBox(parent, id, text); }

// The search window may not exist yet. Its index has to be told outright about edited tags,
// because such an edit reloads a record in place and neither adds to Library nor removes from it.
void invalidatePeerAnswers() {
    if (FormSearch) FormSearch->Search.QueryIndex.Invalidate();
}

}  // namespace

// OpenFolder and ShowFile are replaceable functions, which is why their callers test them before
// use. rows_ is bound to this page's own Library for its whole life.
TFormLibrary::TFormLibrary(QWidget* parent) : QWidget(parent), rows_(Library) {
    setWindowTitle(QStringLiteral("LIBRARY"));
    // A program folder whose path has no CP949 form leaves this name empty.
    LegacyLibraryFile =
        platform::utf8ToCp949((platform::programDir() / "mylib.data").string()).value_or(std::string());
    OpenFolder = [](const std::string& diskPath) { return platform::OpenWithDesktop(diskPath); };
    ShowFile = [this](const std::string& diskFile, const std::string& diskFolder) {
        // The answer comes later: the page may be gone by then.
        ui::ShowFileInFolder(QString::fromStdString(diskFile), [page = QPointer<TFormLibrary>(this), diskFolder] {
            // OpenFolder is looked up when the answer arrives, so a function put in its place
            // after construction is the one used.
            if (page && page->OpenFolder) page->OpenFolder(diskFolder);
        });
    };
    buildControls();
}

TFormLibrary::~TFormLibrary() {
    // The update's calls still to come find the page closing and do nothing.
    closing_ = true;
    // The update holds this page as its view, so it is stopped and destroyed here while the page's
    // fields still exist. Leaving it to the fields' own destruction would let it call into a page
    // that is half gone.
    if (update_) update_->Stop();
    update_.reset();
    // The list goes with the widget, after this page's own fields: it may still be drawn.
    LibraryModel->setSource(nullptr);
}

// Creates the controls first and connects their signals last, so that no handler runs while a
// control it uses is still missing.
void TFormLibrary::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 2);
    outer->setSpacing(3);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter, 1);

    FolderModel = new ui::TreeListModel(this);
    FolderModel->setColumns({ui::TreeColumn{QString(), Qt::AlignLeft | Qt::AlignVCenter, 180, true}});
    cxTreeList_Folder = new ui::TreeList(splitter);
    cxTreeList_Folder->setTreeModel(FolderModel);
    cxTreeList_Folder->setHeaderShown(false);
    cxTreeList_Folder->setAutoWidth(true);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(3);
    auto* tools = new QHBoxLayout();
    SpeedButton_Update = button(right, "업데이트");
    SpeedButton_Rename = button(right, "마법사");
    SpeedButton_Play = button(right, "PLAY");
    SpeedButton_SongInfo = button(right, "가사정보");
    for (QPushButton* b : {SpeedButton_Update, SpeedButton_Rename, SpeedButton_Play, SpeedButton_SongInfo}) tools->addWidget(b);
    tools->addStretch(1);
    tools->addWidget(new QLabel(ui::U("검색 :"), right));
    EditSearch = new QLineEdit(right);
    EditSearch->setMinimumWidth(160);
    tools->addWidget(EditSearch);
    ButtonShowAllResults = button(right, "모든결과");
    tools->addWidget(ButtonShowAllResults);
    rightLayout->addLayout(tools);

    LibraryModel = new ui::TreeListModel(this);
    LibraryModel->setFlat(true);
    const auto left = Qt::AlignLeft | Qt::AlignVCenter, rightAligned = Qt::AlignRight | Qt::AlignVCenter;
    // The order must follow the LibraryColumn values: the cells, the row texts and the width and
    // visibility tables all address a column by that number.
    LibraryModel->setColumns({
        {ui::U("파일이름"), left, 150, true},
        {ui::U("제목"), left, 80, true},
        {ui::U("가수"), left, 80, true},
        {ui::U("앨범"), left, 42, true},
        {ui::U("트랙"), rightAligned, 36, true},
        {ui::U("크기"), rightAligned, 66, true},
        {ui::U("음질"), rightAligned, 36, true},
        {ui::U("시간"), rightAligned, 36, true},
        {ui::U("파일경로"), left, 100, false},
    });
    source_ = std::make_unique<LibraryListSource>(*this);
    LibraryModel->setSource(source_.get());
    cxTreeList_Library = new ui::TreeList(right);
    cxTreeList_Library->setTreeModel(LibraryModel);
    cxTreeList_Library->setRootIsDecorated(false);
    cxTreeList_Library->setMultiSelect(true);
    cxTreeList_Library->setRowSelect(true);
    cxTreeList_Library->setAutoWidth(true);
    rightLayout->addWidget(cxTreeList_Library, 1);

    auto* editor = new QGridLayout();
    EditFilename = new QLineEdit(right);
    EditTitle = new QLineEdit(right);
    EditArtist = new QLineEdit(right);
    EditAlbum = new QLineEdit(right);
    ComboBoxTrack = new QComboBox(right);
    ComboBoxTrack->setEditable(true);
    ComboBoxTrack->addItem(QString());
    // After the blank entry come 0 to 20, 22 entries in all. The box is editable, so higher track
    // numbers can still be typed.
    for (int i = 0; i <= 20; ++i) ComboBoxTrack->addItem(QString::number(i));
    ButtonSaveTag = button(right, "태그저장");
    SpeedButton_DeleteTag = button(right, "태그삭제");
    editor->addWidget(new QLabel(ui::U("파일이름"), right), 0, 0);
    editor->addWidget(EditFilename, 0, 1, 1, 5);
    editor->addWidget(ButtonSaveTag, 0, 6);
    editor->addWidget(new QLabel(ui::U("제목"), right), 1, 0);
    editor->addWidget(EditTitle, 1, 1);
    editor->addWidget(new QLabel(ui::U("가수"), right), 1, 2);
    editor->addWidget(EditArtist, 1, 3);
    editor->addWidget(new QLabel(ui::U("앨범"), right), 1, 4);
    editor->addWidget(EditAlbum, 1, 5);
    editor->addWidget(SpeedButton_DeleteTag, 1, 6);
    editor->addWidget(new QLabel(ui::U("트랙"), right), 2, 0);
    editor->addWidget(ComboBoxTrack, 2, 1);
    rightLayout->addLayout(editor);
    // The song side takes the extra width when the window grows; the folder tree keeps its own.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 600});

    auto* status = new QHBoxLayout();
    PanelStatusClient = panel(this);
    PanelStatusFiles = panel(this);
    PanelStatusUsers = panel(this);
    PanelStatusUsers->setText(UserCountText(0));
    status->addWidget(PanelStatusClient, 1);
    status->addWidget(PanelStatusFiles);
    status->addWidget(PanelStatusUsers);
    outer->addLayout(status);

    PopupRename = new QMenu(this);
    PMRenameA = PopupRename->addAction(QString());
    PMRenameB = PopupRename->addAction(QString());
    PMRenameC = PopupRename->addAction(QString());
    PMRenameD = PopupRename->addAction(QString());
    PopupRename->addSeparator();
    RenameType = PopupRename->addAction(ui::U("형식 만들기"));
    PopupList = new QMenu(this);
    PMPAdd = PopupList->addAction(ui::U("재생목록에 더하기"));
    PopupList->addSeparator();
    PMExplore = PopupList->addAction(ui::U("탐색"));
    PMDelete = PopupList->addAction(ui::U("삭제"));
    PopupList->addSeparator();
    PMSongInfo = PopupList->addAction(ui::U("가사정보"));
    PopupFolder = new QMenu(this);
    PMExploreF = PopupFolder->addAction(ui::U("탐색"));
    // The actions added to this menu must stay in the order of kColumnOfMenuItem and equal it in
    // number, seven each. Two loops run over the actions and index that table by position, so an
    // eighth action without an eighth entry would read past its end.
    PopupColumn = new QMenu(this);
    PMShowTitle = PopupColumn->addAction(ui::U("제목"));
    PMShowArtist = PopupColumn->addAction(ui::U("가수"));
    PMShowAlbum = PopupColumn->addAction(ui::U("앨범"));
    PMShowTrack = PopupColumn->addAction(ui::U("트랙"));
    PMShowFilesize = PopupColumn->addAction(ui::U("크기"));
    PMShowBitrate = PopupColumn->addAction(ui::U("음질"));
    PMShowLength = PopupColumn->addAction(ui::U("시간"));
    for (QAction* a : PopupColumn->actions()) {
        a->setCheckable(true);
        a->setChecked(true);
        // Connected to triggered, which a click emits and setChecked does not. ApplyColumnSettings
        // can therefore set the ticks without the settings being written back halfway through.
        connect(a, &QAction::triggered, this, &TFormLibrary::PMShowColumnClick);
    }

    connect(PMRenameA, &QAction::triggered, this, &TFormLibrary::PMRenameAClick);
    connect(PMRenameB, &QAction::triggered, this, &TFormLibrary::PMRenameBClick);
    connect(PMRenameC, &QAction::triggered, this, &TFormLibrary::PMRenameCClick);
    connect(PMRenameD, &QAction::triggered, this, &TFormLibrary::PMRenameDClick);
    connect(RenameType, &QAction::triggered, this, &TFormLibrary::RenameTypeClick);
    // The texts are read from RenameFormats each time the menu opens, so a format changed since
    // the last time shows its new text.
    connect(PopupRename, &QMenu::aboutToShow, this, [this] {
        QAction* items[] = {PMRenameA, PMRenameB, PMRenameC, PMRenameD};
        for (size_t i = 0; i < 4; ++i) items[i]->setText(ui::FromAnsi(RenameFormats[i]));
    });
    connect(PMPAdd, &QAction::triggered, this, &TFormLibrary::PMPAddClick);
    connect(PMExplore, &QAction::triggered, this, &TFormLibrary::PMExploreClick);
    connect(PMDelete, &QAction::triggered, this, &TFormLibrary::PMDeleteClick);
    connect(PMSongInfo, &QAction::triggered, this, &TFormLibrary::PMSongInfoClick);
    connect(PMExploreF, &QAction::triggered, this, &TFormLibrary::PMExploreFClick);
    connect(SpeedButton_Update, &QPushButton::clicked, this, &TFormLibrary::SpeedButton_UpdateClick);
    connect(SpeedButton_Rename, &QPushButton::clicked, this, &TFormLibrary::SpeedButton_RenameClick);
    connect(SpeedButton_Play, &QPushButton::clicked, this, [this] { SpeedButton_PlayClick(true); });
    connect(SpeedButton_SongInfo, &QPushButton::clicked, this, &TFormLibrary::SpeedButton_SongInfoClick);
    connect(ButtonSaveTag, &QPushButton::clicked, this, &TFormLibrary::ButtonSaveTagClick);
    connect(SpeedButton_DeleteTag, &QPushButton::clicked, this, &TFormLibrary::SpeedButton_DeleteTagClick);
    connect(ButtonShowAllResults, &QPushButton::clicked, this, &TFormLibrary::ButtonShowAllResultsClick);
    connect(EditSearch, &QLineEdit::textChanged, this, &TFormLibrary::EditSearchChange);
    // Code that changes the tree's selection itself sets focusing_ and refills the list on its
    // own. Without this test the list would be filled twice for one change.
    connect(cxTreeList_Folder->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!focusing_) cxTreeList_FolderSelectionChanged(true);
    });
    connect(cxTreeList_Folder, &ui::TreeList::rowMenuRequested, this,
            [this](const QPoint& pos, ui::RowId) { PopupFolder->popup(pos); });
    connect(cxTreeList_Library->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormLibrary::cxTreeList_LibrarySelectionChanged);
    connect(cxTreeList_Library, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { cxTreeList_LibraryDblClick(LibraryModel->idOf(index)); });
    connect(cxTreeList_Library, &ui::TreeList::headerMenuRequested, this,
            [this](const QPoint& pos, int) { cxTreeList_LibraryContextPopup(pos, true); });
    connect(cxTreeList_Library, &ui::TreeList::rowMenuRequested, this,
            [this](const QPoint& pos, ui::RowId) { cxTreeList_LibraryContextPopup(pos, false); });
    connect(cxTreeList_Library->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!columnsApplied_) return;  // the settings' widths are not shown yet
        // Hiding a column makes Qt report its width as 0. Skipping that keeps the last real width,
        // which the column needs when it is shown again.
        for (size_t i = 0; i < std::size(kColumnOfWidth); ++i)
            if (kColumnOfWidth[i] == column && width > 0) ColumnWidth[i] = width;
        if (column == sharing::kLibTrack && width > 0) TrackWidth = width;
    });
}

// The saved columns are applied at the first show only; later shows keep what the user has changed
// since.
void TFormLibrary::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!columnsApplied_) ApplyColumnSettings();
}

// Puts the saved widths and flags on the list and brings the column menu's ticks in line with
// them. A width of 0 or less means none was saved and leaves the column's default.
void TFormLibrary::ApplyColumnSettings() {
    columnsApplied_ = true;
    const bool fit = cxTreeList_Library->autoWidth();
    // Automatic fitting is off while the widths go in one by one, since otherwise each step could
    // stretch the columns already set. The last line of the method restores the earlier state.
    cxTreeList_Library->setAutoWidth(false);
    for (size_t i = 0; i < std::size(kColumnOfWidth); ++i)
        if (ColumnWidth[i] > 0) cxTreeList_Library->setColumnWidth(kColumnOfWidth[i], ColumnWidth[i]);
    if (TrackWidth > 0) cxTreeList_Library->setColumnWidth(sharing::kLibTrack, TrackWidth);
    // The file name column has no flag in the table, so the settings cannot hide it.
    for (size_t i = 0; i < std::size(kColumnOfFlag); ++i) cxTreeList_Library->setColumnVisible(kColumnOfFlag[i], ColumnVisible[i]);
    cxTreeList_Library->setColumnVisible(sharing::kLibTrack, TrackVisible);
    const auto items = PopupColumn->actions();
    // The ticks are taken from what the list shows, not from the flags, so menu and list agree.
    for (int i = 0; i < items.size(); ++i) items[i]->setChecked(cxTreeList_Library->columnVisible(kColumnOfMenuItem[i]));
    cxTreeList_Library->setAutoWidth(fit);
}

// ---- paths ---------------------------------------------------------------------------------

void TFormLibrary::InitLibraryPaths() {
    // Tries the music folder, then the personal folder, then a folder under the home directory.
    // With a music folder of /home/u/music the results are /home/u/music/ for downloads,
    // /home/u/music/Tavenora/ for data and /home/u/music/Tavenora/Cache/ for the cache.
    std::string base = GetSpecialFolder(CSIDL_MYMUSIC);
    if (base.empty()) base = GetSpecialFolder(CSIDL_PERSONAL);
    if (!base.empty()) {
        DownloadFolder = folderOf(base);
        DataFolder = DownloadFolder + "Tavenora/";
    } else {
        // Without a special folder the data does not go below the downloads but to the user data
        // directory.
        DownloadFolder = folderOf(platform::utf8ToCp949(platform::homeDir().string()).value_or("/") + "/" +
                                  Ansi("내 음악"));
        DataFolder = folderOf(platform::utf8ToCp949(platform::userDataDir().string()).value_or(std::string()));
    }
    CacheFolder = DataFolder + "Cache/";
    // The order matters: the cache lies inside the data folder, and its name can be hidden only
    // once the data folder exists to hold the ".hidden" file.
    makeFolder(DownloadFolder);
    makeFolder(DataFolder);
    if (makeFolder(CacheFolder)) hideInFolder(DataFolder, "Cache");
    LibraryFile = DataFolder + "MusicLibrary.tndb";
    // The file stays ours to rewrite even when something made it read-only.
    if (const auto utf8 = platform::cp949ToUtf8(LibraryFile)) {
        // Only the owner's write bit is added, so a file of mode 0444 becomes 0644. A file that
        // does not exist yet, or something that is not a regular file, is left alone.
        struct stat st {};
        if (::stat(utf8->c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(utf8->c_str(), st.st_mode | S_IWUSR);
    }
}

// ---- folder tree ---------------------------------------------------------------------------

std::string TFormLibrary::folderNodePath(ui::RowId node) const {
    // Climbs from the node to just below the root, then joins the texts from the top down with a
    // slash after each. A node "live" under a node "/srv/music" gives "/srv/music/live/". The
    // download node has no entry in folderTexts_, so callers must deal with it before they come
    // here.
    std::vector<ui::RowId> chain;
    for (ui::RowId at = node; at && at != rootNode_; at = FolderModel->parentOf(at)) chain.push_back(at);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto text = folderTexts_.find(*it);
        path += (text == folderTexts_.end() ? std::string() : text->second) + "/";
    }
    return path;
}

// Returns an empty text when nothing valid is selected, "*" for the root, which stands for all
// files, and otherwise a folder path with its closing slash. The download node is answered from
// DownloadFolder, because its label is not a path.
std::string TFormLibrary::SelectedFolderPath() const {
    const auto selected = cxTreeList_Folder->selectedRows();
    if (selected.empty() || !FolderModel->contains(selected.front())) return {};
    const ui::RowId node = selected.front();
    if (node == rootNode_) return "*";
    if (node == downloadNode_) return BackslashToSlash(DownloadFolder);
    return folderNodePath(node);
}

// Adds the node and everything below it. The CP949 text is kept under the new row's id, so
// folderNodePath can build paths without converting the displayed text back.
void TFormLibrary::addFolderNodes(ui::RowId parent, const sharing::FolderNode& node) {
    const ui::RowId id = FolderModel->appendRow(parent, {ui::FromAnsi(node.text)});
    folderTexts_[id] = node.text;
    FolderModel->setCellData(id, 0, Qt::DecorationRole, style()->standardIcon(QStyle::SP_DirIcon));
    for (const auto& child : node.children) addFolderNodes(id, child);
}

// Refills the list exactly once, even when the node was selected already and the view would report
// no change. The flag silences the selection signal, and the direct call at the end does the work.
void TFormLibrary::focusFolderNode(ui::RowId node) {
    focusing_ = true;
    cxTreeList_Folder->selectRow(node);
    cxTreeList_Folder->scrollTo(FolderModel->indexOf(node));
    focusing_ = false;
    cxTreeList_FolderSelectionChanged(true);
}

// ---- the song list -------------------------------------------------------------------------

std::string TFormLibrary::RowText(ui::RowId row, int column) const { return rows_.Text(row, column); }

// Changes what the row shows and has it drawn again. The file on disk is not written here, so
// callers do this after the write has succeeded.
void TFormLibrary::SetRowText(ui::RowId row, int column, const std::string& text) {
    rows_.SetText(row, column, text);
    LibraryModel->rowChanged(row);
}

void TFormLibrary::RecordsChangedInPlace() { invalidatePeerAnswers(); }

// The model is emptied first, so the view has no row left to ask about when rows_ drops its
// entries.
void TFormLibrary::clearSongList() {
    LibraryModel->clear();
    rows_.Clear();
}

// The id comes from the model and is the key in rows_ too. The record must already belong to
// Library, because rows_ only refers to it.
ui::RowId TFormLibrary::appendRow(const CMP3Data* record) {
    const ui::RowId id = LibraryModel->appendRow(0);
    // The library's own record: the rows index what the library owns.
    rows_.Add(id, const_cast<CMP3Data*>(record));
    return id;
}

// Adds a row for a record that is already in Library and ignores null. The folder and search term
// are not tested here; the next refill applies them.
void TFormLibrary::AddLibraryRow(const CMP3Data* record) {
    if (!record) return;
    rows_.Sync();
    // Only a record the library holds gets a row (a download's record was just added: look from the end).
    bool held = false;
    // Compares addresses, not contents: a copy of a record in Library does not count as held.
    for (int i = Library.GetCount() - 1; i >= 0 && !held; --i) held = Library.GetRecord(i) == record;
    if (!held) return;
    appendRow(record);
    showFileCount();
}

// Many cells may find their records gone during one drawing, and the flag turns all those calls
// into one removal. If 20 rows lost their records, the first call queues the timer and the rest
// return at once.
void TFormLibrary::removeOrphanRows() {
    if (orphanCheckQueued_) return;
    orphanCheckQueued_ = true;
    // Not while the view draws: the rows go at the next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a record that disappears later can queue the next removal.
        orphanCheckQueued_ = false;
        const auto orphans = rows_.TakeOrphans();
        if (orphans.empty()) return;
        LibraryModel->removeRows(orphans);
        for (ui::RowId id : orphans) rows_.Remove(id);
        showFileCount();
    });
}

// Counts the rows on show, so the number shrinks with the chosen folder and the search term; it is
// not the size of Library.
void TFormLibrary::showFileCount() { PanelStatusFiles->setText(ui::U("파일수: ") + QString::number(LibraryModel->childCount())); }

void TFormLibrary::ShowUserCount(int count) { PanelStatusUsers->setText(UserCountText(count)); }

void TFormLibrary::clearTagEditor() {
    for (QLineEdit* e : {EditFilename, EditTitle, EditArtist, EditAlbum}) e->clear();
    ComboBoxTrack->setCurrentText(QString());
}

// Refills the song list from Library for the selected folder and search term. With byUser true the
// search is cleared and the whole folder shows; a keystroke passes false to keep its text. With no
// folder selected, the list and the editor stay as they are.
void TFormLibrary::cxTreeList_FolderSelectionChanged(bool byUser) {
    const auto selected = cxTreeList_Folder->selectedRows();
    if (selected.empty()) return;
    if (byUser) {
        // Clearing the field sends textChanged, which would come back through EditSearchChange and
        // fill the list a second time.
        searchChangeSuppressed_ = true;
        EditSearch->clear();
        searchChangeSuppressed_ = false;
    }
    clearTagEditor();
    const std::string path = SelectedFolderPath();
    // Such a text leaves search without a value, which is different from an empty search: the list
    // stays empty instead of showing the whole folder.
    const auto search = ui::ToAnsi(EditSearch->text());  // a character CP949 has not matches nothing
    const std::string term = search ? sharing::TrimBlanks(*search) : std::string();
    // Held until the rows are bound to their records, so the view does not draw ids that rows_
    // does not know yet.
    cxTreeList_Library->beginUpdate();
    clearSongList();
    rows_.Sync();
    if (search) {
        // Kept between refills: a keystroke does not grow a list of 65,536 pointers again.
        shown_.clear();
        for (int i = 0; i < Library.GetCount(); ++i) {
            CMP3Data* r = Library.GetRecord(i);
            if (sharing::LibraryRowPasses(*r, path, term)) shown_.push_back(r);
        }
        // One insertion; the ids follow the first.
        const ui::RowId first = LibraryModel->appendRows(0, static_cast<int>(shown_.size()));
        // With three songs and a first id of 41, the rows 41, 42 and 43 get the records in Library
        // order.
        for (size_t i = 0; i < shown_.size(); ++i) rows_.Add(first + i, shown_[i]);
    }
    cxTreeList_Library->endUpdate();
    // Paths shorter than two characters are the empty one and "*", and neither names a folder
    // worth showing.
    PanelStatusClient->setText(path.size() < 2 ? QString() : ui::U("폴더: ") + ui::FromAnsi(path));
    showFileCount();
}

void TFormLibrary::EditSearchChange() {
    if (!searchChangeSuppressed_) cxTreeList_FolderSelectionChanged(false);
}

// Clearing a field that holds text triggers the refill through textChanged; when it is empty
// already, only the focus moves.
void TFormLibrary::ButtonShowAllResultsClick() {
    EditSearch->clear();
    EditSearch->setFocus();
}

// Fills the tag editor from a single selected row and empties it otherwise. With several rows only
// artist and album stay editable, and these are the two fields ButtonSaveTagClick writes for a
// group. The other fields then hold notices, not data.
void TFormLibrary::cxTreeList_LibrarySelectionChanged() {
    const auto selected = cxTreeList_Library->selectedRows();
    const bool several = selected.size() > 1;
    for (QWidget* w : std::initializer_list<QWidget*>{EditFilename, EditTitle, ComboBoxTrack}) w->setEnabled(!several);
    if (selected.size() == 1) {
        const ui::RowId row = selected.front();
        EditFilename->setText(ui::FromAnsi(RowText(row, sharing::kLibFileName)));
        EditTitle->setText(ui::FromAnsi(RowText(row, sharing::kLibTitle)));
        EditArtist->setText(ui::FromAnsi(RowText(row, sharing::kLibArtist)));
        EditAlbum->setText(ui::FromAnsi(RowText(row, sharing::kLibAlbum)));
        ComboBoxTrack->setCurrentText(ui::FromAnsi(RowText(row, sharing::kLibTrack)));
        PanelStatusClient->setText(ui::U("파일: ") +
                                   ui::FromAnsi(RowText(row, sharing::kLibFolder) + RowText(row, sharing::kLibFileName)));
        return;
    }
    clearTagEditor();
    if (several) {
        EditFilename->setText(ui::U("*** 여러개의 파일들이 선택되었습니다."));
        EditTitle->setText(ui::U("*** 가수와 앨범만 변경하실수 있습니다."));
    }
    PanelStatusClient->clear();
}

// Selects the song in the tree and the list and brings the page up. "/music/live/a.mp3" is split
// into "/music/live/" and "a.mp3"; a text without a slash has an empty folder. Returns false, with
// nothing changed, when Library does not hold the file.
bool TFormLibrary::LocateLibraryFile(const std::string& pathText) {
    const std::string path = BackslashToSlash(pathText);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!Library.FindByPath(folder, name)) return false;
    // The download folder is compared on its own, as its node has no path text that the search
    // below could match.
    if (downloadNode_ && folder == BackslashToSlash(DownloadFolder)) {
        focusFolderNode(downloadNode_);
    } else {
        // Tree order; only nodes without subfolders are candidates.
        std::vector<ui::RowId> pending{rootNode_};
        // Goes through the tree with a stack instead of recursion. Node 0 is the model's own top
        // and never matches, which also covers a tree that has not been built yet.
        while (!pending.empty()) {
            const ui::RowId node = pending.back();
            pending.pop_back();
            const int children = FolderModel->childCount(node);
            if (node && node != rootNode_ && children == 0 && folderNodePath(node) == folder) {
                focusFolderNode(node);
                break;
            }
            // Pushed last to first, so the first child is taken from the stack next and the tree
            // is visited from top to bottom.
            for (int i = children - 1; i >= 0; --i) pending.push_back(FolderModel->childAt(node, i));
        }
    }
    cxTreeList_Library->clearSelection();
    // Runs after the folder was focused, because that refill replaced the rows and cleared any
    // search that could hide the song. The result is still true when no row has the name, since
    // Library does know the file.
    for (int i = 0; i < LibraryModel->childCount(); ++i) {
        const ui::RowId row = LibraryModel->childAt(0, i);
        if (RowText(row, sharing::kLibFileName) == name) {
            cxTreeList_Library->selectRow(row);
            cxTreeList_Library->scrollTo(LibraryModel->indexOf(row));
            break;
        }
    }
    if (ShowLibraryPage) ShowLibraryPage();
    return true;
}

// Takes a song's rows off the list and leaves Library as it is. A row matches by its record or by
// its folder and name, so it is found even when the record has already gone.
void TFormLibrary::RemoveLibraryRows(const std::string& folder, const std::string& name) {
    rows_.Sync();
    const CMP3Data* record = Library.FindByPath(folder, name);
    std::vector<ui::RowId> gone;
    // The rows are collected first and removed afterwards, because removing one here would shift
    // the positions the loop still has to visit.
    for (int i = 0; i < LibraryModel->childCount(); ++i) {
        const ui::RowId row = LibraryModel->childAt(0, i);
        const CMP3Data* shown = rows_.Record(row);
        if ((record && shown == record) ||
            (RowText(row, sharing::kLibFolder) == folder && RowText(row, sharing::kLibFileName) == name))
            gone.push_back(row);
    }
    if (gone.empty()) return;
    LibraryModel->removeRows(gone);
    for (ui::RowId id : gone) rows_.Remove(id);
    showFileCount();
}

// ---- commands ------------------------------------------------------------------------------

void TFormLibrary::renameFromMenu(int slot) {
    // The slot is 0 to 3, one for each rename entry of the menu, and indexes RenameFormats
    // unchecked.
    if (FormRename) FormRename->RenameFiles(cxTreeList_Library, RenameFormats[static_cast<size_t>(slot)]);
}

void TFormLibrary::PMRenameAClick() { renameFromMenu(0); }
void TFormLibrary::PMRenameBClick() { renameFromMenu(1); }
void TFormLibrary::PMRenameCClick() { renameFromMenu(2); }
void TFormLibrary::PMRenameDClick() { renameFromMenu(3); }

void TFormLibrary::RenameTypeClick() {
    if (!FormRename) return;
    FormRename->show();
    FormRename->raise();
}

void TFormLibrary::SpeedButton_RenameClick() {
    PopupRename->popup(SpeedButton_Rename->mapToGlobal(QPoint(0, SpeedButton_Rename->height())));
}

// Appends the selected songs to the playlist in the order they were selected. With byButton true
// it also plays the first one added: if C was selected before A, playback starts with C. The menu
// and a double-click pass false and only append.
void TFormLibrary::SpeedButton_PlayClick(bool byButton) {
    if (!FormPlayer) return;
    PlaylistEntry* first = nullptr;
    bool added = false;
    FormPlayer->BeginUpdate();
    for (ui::RowId row : cxTreeList_Library->selectionOrder()) {
        const std::string folder = RowText(row, sharing::kLibFolder), name = RowText(row, sharing::kLibFileName);
        const CMP3Data* record = Library.FindByPath(folder, name);
        // A row whose song Library no longer knows is passed over; the others are still added.
        if (!record) continue;
        PlaylistEntry* entry =
            FormPlayer->AddPlaylistEntry(folder + name, RowText(row, sharing::kLibLength), record->GetFileID(), 4);
        if (!added) first = entry;
        added = true;
    }
    FormPlayer->EndUpdate();
    if (byButton && added) {
        FormPlayer->ScrollIntoView(first);
        FormPlayer->MarkCurrentEntry(first);
        FormPlayer->PlayCurrent();
    }
}

void TFormLibrary::PMPAddClick() { SpeedButton_PlayClick(false); }

// Row id 0 means the double-click hit no row.
void TFormLibrary::cxTreeList_LibraryDblClick(ui::RowId row) {
    if (row) SpeedButton_PlayClick(false);
}

// After a Yes, takes each song out of Library, the player, the playlist and the list, then moves
// the files to the trash in one call.
void TFormLibrary::PMDeleteClick() {
    const auto selected = cxTreeList_Library->selectionOrder();
    if (selected.empty() || !ask(this, "library-delete", "선택된 파일들을 휴지통에 버리시겠습니까?")) return;
    std::vector<std::filesystem::path> files;
    bool failed = false;
    cxTreeList_Library->beginUpdate();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const ui::RowId row = *it;
        // The folder and name are copied before anything is removed, since the row's text comes
        // from the record that Library.Remove takes away.
        const std::string folder = RowText(row, sharing::kLibFolder), name = RowText(row, sharing::kLibFileName);
        const std::string path = folder + name;
        // A path with no form on disk cannot go to the trash. It counts as a failure, but the song
        // still leaves the list.
        if (const auto disk = sharing::ToDiskPath(path))
            files.emplace_back(*disk);
        else
            failed = true;
        const CMP3Data* record = rows_.Record(row);
        Library.Remove(record ? record : Library.FindByPath(folder, name));
        // The player lets go of the file before it is moved, so a song being played is not held
        // open while it goes to the trash.
        PlayerDropFile(path);
        if (FormPlayer) FormPlayer->RemovePlaylistFile(path);
        LibraryModel->removeRow(row);
        rows_.Remove(row);
    }
    cxTreeList_Library->endUpdate();
    // One failure is enough for the message after the loop, which appears once however many files
    // stayed behind.
    for (const auto& result : platform::MoveToTrash(files)) failed = failed || result.status != platform::TrashStatus::Trashed;
    showFileCount();
    if (failed) tell(this, "library-delete-failed", ui::U("일부 파일들을 삭제할 수 없습니다."));
}

// Writes the editor's tag to the selected files. A single song can also be renamed and gets every
// field; a group gets only the artist and album.
void TFormLibrary::ButtonSaveTagClick() {
    const auto selected = cxTreeList_Library->selectionOrder();
    if (selected.empty() || !ask(this, "library-tag-save", "선택된 파일의 ID3 Tag를 변경하시겠습니까?")) return;
    const auto fileName = ui::ToAnsi(EditFilename->text()), title = ui::ToAnsi(EditTitle->text()),
               artist = ui::ToAnsi(EditArtist->text()), album = ui::ToAnsi(EditAlbum->text()),
               track = ui::ToAnsi(ComboBoxTrack->currentText());
    const bool one = selected.size() == 1;
    // An edit without a value holds characters CP949 lacks. For a group the file name, title and
    // track are not checked, because they are not written. The test comes before the loop, so a
    // refusal leaves every file untouched.
    if (!artist || !album || (one && (!fileName || !title || !track))) {
        tell(this, "library-tag-refused", ui::U("태그에 쓸 수 없는 글자가 있습니다."));
        return;
    }
    // ID3v1 fields hold 30 bytes: a double-byte character is never cut in two.
    auto field = [](const std::string& text) { return platform::CutAnsiText(text, 30); };
    for (ui::RowId row : selected) {
        const std::string folder = RowText(row, sharing::kLibFolder), name = RowText(row, sharing::kLibFileName);
        CMP3Data* record = rows_.Record(row);
        // The lookup uses the old name and so has to come before the rename.
        if (!record) record = Library.FindByPath(folder, name);
        if (one) {
            const std::string edited = StripFileNameChars(*fileName);
            // The cleaned name goes back into the field, so the user sees the name really used.
            EditFilename->setText(ui::FromAnsi(edited));
            if (edited != name) {
                // The rename comes before the tag, which is then written under the new name. When
                // it fails the method returns, and neither tag nor row has changed.
                const sharing::RenameResult renamed = sharing::RenameLibraryFile(folder, name, edited);
                if (!renamed) {
                    tell(this, "library-rename-failed",
                         ui::FromAnsi(Ansi("파일이름을 바꿀 수 없습니다: ") + edited + "\n" +
                                      sharing::RenameErrorText(renamed.error)));
                    return;
                }
                SetRowText(row, sharing::kLibFileName, edited);
            }
            // Each text is cut to whole characters: one Latin letter and 15 Hangul syllables take
            // 31 bytes in CP949, so 14 syllables are kept and 29 bytes used. The rows below get
            // the same cut text, so they show what the file holds.
            const long long size = WriteId3v1Tag(folder + edited, field(*title), field(*artist), field(*album), *track);
            // A negative size means the tag was not written, and the row keeps its old texts.
            if (size >= 0) {
                SetRowText(row, sharing::kLibTitle, field(*title));
                SetRowText(row, sharing::kLibArtist, field(*artist));
                SetRowText(row, sharing::kLibAlbum, field(*album));
                SetRowText(row, sharing::kLibTrack, *track);
                // An ID3v1 tag takes 128 bytes at the end of the file, so a file that had none
                // grows and its size has to be shown anew.
                SetRowText(row, sharing::kLibFileSize, std::to_string(size));
            }
            // Reloaded even when the tag could not be written, because the file may have a new
            // name by now.
            if (record) record->LoadFromFile(folder, edited, false);
            continue;
        }
        // The whole tag is written at once, so each song's own title and track are passed along
        // from its row; blank ones would erase them.
        const long long size = WriteId3v1Tag(folder + name, field(RowText(row, sharing::kLibTitle)), field(*artist),
                                             field(*album), RowText(row, sharing::kLibTrack));
        if (size >= 0) {
            SetRowText(row, sharing::kLibArtist, field(*artist));
            SetRowText(row, sharing::kLibAlbum, field(*album));
            SetRowText(row, sharing::kLibFileSize, std::to_string(size));
        }
        if (record) record->LoadFromFile(folder, name, false);
    }
    // The records were reloaded where they are, so the search index has to be told after the last
    // one.
    RecordsChangedInPlace();
}

// Removes the ID3v1 tags after a Yes, then reloads each record from its file. A file whose removal
// fails keeps its row texts, and the loop goes on with the next.
void TFormLibrary::SpeedButton_DeleteTagClick() {
    const auto selected = cxTreeList_Library->selectionOrder();
    if (selected.empty() || !ask(this, "library-tag-remove", "선택된 파일들의 ID3 Tag를 제거하시겠습니까?")) return;
    for (ui::RowId row : selected) {
        const std::string folder = RowText(row, sharing::kLibFolder), name = RowText(row, sharing::kLibFileName);
        const long long size = RemoveId3v1Tag(folder + name);
        if (size >= 0) {
            // Relies on title, artist, album and track being neighbouring column numbers; a column
            // put between them would be blanked too.
            for (int c = sharing::kLibTitle; c <= sharing::kLibTrack; ++c) SetRowText(row, c, std::string());
            SetRowText(row, sharing::kLibFileSize, std::to_string(size));
        }
        CMP3Data* record = rows_.Record(row);
        if (!record) record = Library.FindByPath(folder, name);
        if (record) record->LoadFromFile(folder, name, false);
    }
    RecordsChangedInPlace();
}

// Shows only the song selected first, however many are selected. Nothing happens unless both the
// file and its folder have a path on disk.
void TFormLibrary::PMExploreClick() {
    const auto selected = cxTreeList_Library->selectionOrder();
    if (selected.empty()) return;
    const std::string folder = RowText(selected.front(), sharing::kLibFolder);
    const auto diskFolder = sharing::ToDiskPath(folder);
    const auto diskFile = sharing::ToDiskPath(folder + RowText(selected.front(), sharing::kLibFileName));
    if (diskFolder && diskFile && ShowFile) ShowFile(*diskFile, *diskFolder);
}

void TFormLibrary::PMExploreFClick() {
    const std::string path = SelectedFolderPath();
    // Neither an empty selection nor the root stands for a single folder that could be opened.
    if (path.empty() || path == "*") return;
    if (const auto disk = sharing::ToDiskPath(path))
        if (OpenFolder) OpenFolder(*disk);
}

void TFormLibrary::SpeedButton_SongInfoClick() {
    const auto selected = cxTreeList_Library->selectionOrder();
    if (selected.empty() || !FormPlayer) return;
    const CMP3Data* r = rows_.Record(selected.front());
    // The details come from the record and not from the row's texts, so a row without one has
    // nothing to show.
    if (!r) return;
    FormPlayer->OpenSongInfo(r->GetFileID(), r->GetFileSize(), r->GetLengthText(), r->GetTitle(), r->GetFileName(),
                             r->GetBitrateText());
}

void TFormLibrary::PMSongInfoClick() { SpeedButton_SongInfoClick(); }

// Applies the menu's ticks to the list, then reads the flags back from it, so the saved settings
// match what is visible. The folder column has a flag but no menu entry, and its state passes
// through unchanged.
void TFormLibrary::PMShowColumnClick() {
    const auto items = PopupColumn->actions();
    for (int i = 0; i < items.size(); ++i) cxTreeList_Library->setColumnVisible(kColumnOfMenuItem[i], items[i]->isChecked());
    for (size_t i = 0; i < std::size(kColumnOfFlag); ++i) ColumnVisible[i] = cxTreeList_Library->columnVisible(kColumnOfFlag[i]);
    TrackVisible = cxTreeList_Library->columnVisible(sharing::kLibTrack);
}

void TFormLibrary::cxTreeList_LibraryContextPopup(const QPoint& globalPos, bool onHeader) {
    (onHeader ? PopupColumn : PopupList)->popup(globalPos);
}

// ---- the update ----------------------------------------------------------------------------

void TFormLibrary::SpeedButton_UpdateClick() {
    // The same button starts and stops. running_ is the update the page regards as active, while
    // update_ owns the object until its thread has ended; after a stop, running_ is null while
    // update_ may still be finishing.
    if (running_) {
        StopLibraryUpdate();
        return;
    }
    if (update_ && !update_->Finished()) {
        // A stopped update has not ended yet: this one starts when it has.
        startPending_ = true;
        return;
    }
    startUpdate();
}

// Expects that no earlier update is still working, since it destroys the old object first.
// SpeedButton_UpdateClick and updateEnded make sure of that.
void TFormLibrary::startUpdate() {
    update_.reset();
    sharing::LibraryUpdateParams params;
    params.sharedFolders = LibraryFolders;
    params.downloadFolder = DownloadFolder;
    params.cacheFolder = CacheFolder;
    params.libraryFile = LibraryFile;
    params.legacyFile = LegacyLibraryFile;
    params.scanThreads = ScanThreads;
    update_ = std::make_unique<sharing::UpdateLibrary>(static_cast<sharing::LibraryUpdateView&>(*this), std::move(params));
    const sharing::UpdateLibrary* update = update_.get();
    // The handler destroys the update, which cannot be done from inside the update's own last
    // call. It is therefore put off to a later turn of the page's event loop.
    update_->OnTerminate = [this, update](platform::Thread&) {
        QTimer::singleShot(0, this, [this, update] { updateEnded(update); });
    };
    // Set before the start, so the mark is in place when the update's first call reaches the page.
    // If the start fails, both pointers are cleared and the page is idle again.
    running_ = update;
    if (!update_->Start()) {
        running_ = nullptr;
        update_.reset();
    }
}

void TFormLibrary::updateEnded(const sharing::UpdateLibrary* update) {
    // The pointer is only compared, never followed. A finished update may already have been
    // replaced by a new one, and its late notice must not end that one.
    if (update_.get() != update) return;
    update_->WaitFor();  // it has run its last call; only its end is left
    update_.reset();
    // Several clicks while the old update was ending set the same flag, so one new update starts,
    // not one for each click.
    if (startPending_) {
        startPending_ = false;
        startUpdate();
    }
}

// Asks the active update to stop and waits a limited time for it. The object stays in update_
// until updateEnded, so it may still be finishing after this returns.
void TFormLibrary::StopLibraryUpdate() {
    // The wait below keeps handling events, and a second click on the button during it would enter
    // this method again.
    SpeedButton_Update->setEnabled(false);
    if (const sharing::UpdateLibrary* update = running_) {
        if (update_.get() == update) update_->Stop();
        // Waiting without handling the update's calls could hold up a thread that needs the page
        // to answer. The wait ends early when EndUpdateUi clears running_ or the thread is no
        // longer running.
        platform::UiDispatcher::instance().pumpUntil([&] { return running_ != update || !update->Running(); }, 2000);
        running_ = nullptr;
    }
    SpeedButton_Update->setEnabled(true);
}

// Switches off the commands that use or change the rows while a scan replaces them. The update
// button is left out, since it serves to stop the scan.
void TFormLibrary::setUpdateUiEnabled(bool enabled) {
    for (QPushButton* b : {SpeedButton_DeleteTag, SpeedButton_Rename, SpeedButton_Play, ButtonSaveTag}) b->setEnabled(enabled);
    if (EnableFolderButtons) EnableFolderButtons(enabled);
}

void TFormLibrary::BeginUpdateUi() {
    if (closing_) return;
    setUpdateUiEnabled(false);
    SpeedButton_Update->setText(ui::U("중지"));
    // The rows go before the records they refer to. Acknowledge follows each change the page
    // itself makes to Library, here and in the two methods that fill it.
    clearSongList();
    Library.Clear();
    rows_.Acknowledge();
    scannedCopies_.clear();
}

void TFormLibrary::BuildFolderTree(const std::vector<sharing::FolderNode>& sharedFolders) {
    if (closing_) return;
    // Emptying the tree changes its selection, and the flag keeps that from refilling the list in
    // the middle of a scan.
    focusing_ = true;
    FolderModel->clear();
    // The texts are keyed by row id and are worthless once those rows are gone.
    folderTexts_.clear();
    rootNode_ = FolderModel->appendRow(0, {ui::U("모든파일")});
    FolderModel->setCellData(rootNode_, 0, Qt::DecorationRole, style()->standardIcon(QStyle::SP_DriveHDIcon));
    downloadNode_ = FolderModel->appendRow(rootNode_, {ui::U("[다운로드 폴더]")});
    FolderModel->setCellData(downloadNode_, 0, Qt::DecorationRole, style()->standardIcon(QStyle::SP_ArrowDown));
    for (const auto& node : sharedFolders) addFolderNodes(rootNode_, node);
    cxTreeList_Folder->expand(FolderModel->indexOf(rootNode_));
    focusing_ = false;
}

// Adds a batch of scanned songs to Library and shows those that pass the folder and search, which
// are read once for the whole batch. An empty batch returns first, because the status line needs a
// last record.
void TFormLibrary::ShowScannedRecord(std::vector<sharing::ScannedRecord> records) {
    if (closing_ || records.empty()) return;
    const std::string path = SelectedFolderPath();
    const auto search = ui::ToAnsi(EditSearch->text());
    const std::string term = search ? sharing::TrimBlanks(*search) : std::string();
    rows_.Sync();
    cxTreeList_Library->beginUpdate();
    for (const auto& scanned : records) {
        ++FilesReported;
        // A record is passed over when the page already holds as many scanned copies as the count
        // that came with it. With 5 copies held, a count of 5 adds nothing and a count of 6 adds
        // one.
        if (static_cast<int>(scannedCopies_.size()) >= scanned.workingCount) continue;
        auto copy = std::make_unique<CMP3Data>(scanned.record);
        const CMP3Data* added = copy.get();
        if (!Library.Add(std::move(copy))) continue;
        // Remembers which records came from the scan, so CopyToLibraryPage can tell them from
        // songs added by others in the meantime.
        scannedCopies_.insert(added);
        if (search && sharing::LibraryRowPasses(*added, path, term)) appendRow(added);
    }
    cxTreeList_Library->endUpdate();
    rows_.Acknowledge();
    const CMP3Data& last = records.back().record;
    PanelStatusClient->setText(ui::U("파일등록중: ") + ui::FromAnsi(std::string(last.GetFolder()) + last.GetFileName()));
    showFileCount();
}

// Replaces the provisional records with the scan's final list and keeps songs added from
// elsewhere. If the scan found a and c while downloads added b and c, the result is a, c and b.
void TFormLibrary::CopyToLibraryPage(const CMP3Database& working) {
    if (closing_) return;
    // What others added meanwhile (a finished download) stays, unless the scan found the file too.
    std::vector<CMP3Data> others;
    // These are copied by value, because Library.Clear below destroys the originals.
    for (int i = 0; i < Library.GetCount(); ++i)
        if (!scannedCopies_.count(Library.GetRecord(i))) others.push_back(*Library.GetRecord(i));
    clearSongList();
    Library.Clear();
    std::unordered_set<std::string> paths;
    for (int i = 0; i < working.GetCount(); ++i) {
        Library.Add(std::make_unique<CMP3Data>(*working.GetRecord(i)));
        paths.insert(working.GetRecord(i)->GetPath());
    }
    // The insertion succeeds only for a path not seen before, so it drops the songs the scan also
    // found as well as repeats among the others.
    for (const CMP3Data& other : others)
        if (paths.insert(other.GetPath()).second) Library.Add(std::make_unique<CMP3Data>(other));
    rows_.Acknowledge();
    scannedCopies_.clear();
    // Selecting the top node refills the list, which was emptied above, with the new records. With
    // no tree there is nothing to select and the list stays empty.
    if (FolderModel->childCount() > 0) focusFolderNode(FolderModel->childAt(0, 0));
}

void TFormLibrary::EndUpdateUi(const sharing::UpdateLibrary& update) {
    if (closing_) return;
    setUpdateUiEnabled(true);
    SpeedButton_Update->setText(ui::U("업데이트"));
    PanelStatusClient->clear();
    // Only this update's own mark is cleared. StopLibraryUpdate may be waiting for exactly this
    // change.
    if (running_ == &update) running_ = nullptr;
    // The refill is held off, so clearing the search does not rebuild the list or empty the tag
    // editor.
    searchChangeSuppressed_ = true;
    EditSearch->clear();
    searchChangeSuppressed_ = false;
}

}  // namespace tn::forms
